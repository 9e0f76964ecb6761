/*
 * Plays one in-memory MIDI phrase on the song clock and hands on the events that fall due. One
 * event is kept read ahead: Advance puts it in next_ and its song time in next_time_, and
 * GetEvents takes it once the asked tick has reached it. loop_start_ is the tick at which the
 * current pass began, and Advance moves it on when the phrase runs out. A new track counts as
 * ended, so Start normally comes before GetEvents. Playing, Seek and TruncateAt share the read
 * position inside data_, so a cut made during play disturbs the playing.
 */
#include "song/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "song/mem_midi_file.h"

PLIVEX_IMPLEMENT_SERIAL(CTrack, CObject, 9)

namespace {

constexpr BYTE kNoteOnCommand = 0x90;
constexpr BYTE kNoteOffCommand = 0x80;
constexpr BYTE kReleaseVelocity = 64;
// Bytes a copy of a part needs beyond its phrase buffer.
constexpr DWORD kTrackObjectBytes = 356;
constexpr DWORD kLastTick = 0xFFFFFFFF;

bool IsNoteOn(BYTE status) { return (status & 0xF0) == kNoteOnCommand; }
bool IsNoteOff(BYTE status) { return (status & 0xF0) == kNoteOffCommand; }

BYTE ClampData(int value) { return static_cast<BYTE>(std::clamp(value, 0, 127)); }

}  // namespace

// ---- CMidiEventBuffer ----

void CMidiEventBuffer::Append(BYTE status, BYTE data1, BYTE data2) {
  bytes_.push_back(status);
  bytes_.push_back(data1);
  bytes_.push_back(data2);
}

void CMidiEventBuffer::Append(const CMidiEventBuffer& other) {
  bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
}

void CMidiEventBuffer::SetData2From(int first, BYTE value) {
  // A negative first counts as 0, and one past the last message changes nothing.
  for (int i = std::max(first, 0); i < GetMessageCount(); ++i) GetMessage(i)[2] = value;
}

// ---- CTrack ----

CTrack::CTrack() : data_(new CMemMidiFile) { ClearHeldNotes(); }

// Frees whatever phrase the track holds now, so a phrase given to SetMidiFile must not be freed
// elsewhere or shared by two tracks.
CTrack::~CTrack() { delete data_; }

void CTrack::ClearHeldNotes() {
  for (HeldNote& h : held_) h = {kFreeNote, 0};
  held_count_ = 0;
}

// The result is never 0: a missing phrase and a zero or negative division give 480, so the loop
// functions can divide by it.
DWORD CTrack::Division() const {
  const SHORT division = data_ ? data_->GetDivision() : 0;
  return division > 0 ? static_cast<DWORD>(division) : 480u;
}

bool CTrack::PhraseTime(DWORD tick, DWORD& t) const {
  // With an offset of -100, tick 50 returns false and tick 150 gives phrase time 50. Without this
  // test the unsigned sum below would wrap to a huge time and make later events fall due at once.
  if (time_offset_ < 0 && static_cast<int64_t>(tick) < -static_cast<int64_t>(time_offset_)) return false;
  t = tick + static_cast<DWORD>(time_offset_);
  return true;
}

bool CTrack::ReadNext(DWORD& time) {
  if (!data_ || data_->ReadShortEvent(time, next_) != 0) return false;
  // Data bytes with bit 7 set would read as status bytes downstream, and a note of 128 as a free
  // held entry.
  next_[1] = ClampData(next_[1]);
  next_[2] = ClampData(next_[2]);
  return true;
}

DWORD CTrack::Swing(DWORD t, WORD swing) {
  if (swing == 50 || swing == 0) return t;
  // The off-beat windows lie inside each beat, centred a half beat in, so they repeat every beat
  // whatever the number of beats in a bar.
  constexpr DWORD kBeat = 480;
  constexpr DWORD kHalf = kBeat / 2;
  constexpr DWORD kReach = kHalf / 2;
  // Swing 75 gives 25 * 0.02 * 120 = 60 ticks late, and swing 25 the same amount early.
  const auto shift = static_cast<int32_t>((swing - 50.0) * 0.02 * kReach);
  const DWORD position = t % kBeat;
  // Both ends are open, so positions 121 to 359 of a beat move while 120 and 360 stay. An early
  // shift is always less than 120 ticks, because swing 0 has returned above, so the time cannot
  // drop below zero.
  if (kHalf - kReach < position && position < kHalf + kReach) return t + static_cast<DWORD>(shift);
  return t;
}

void CTrack::Start(DWORD tick) {
  loop_start_ = tick;
  ClearHeldNotes();
  if (!data_ || data_->Rewind() != 0) {
    loop_ = 0;
    ended_ = 1;
    next_time_ = kEndedTime;
    return;
  }
  // Cleared before Advance, which sets it again when the phrase has no event to give.
  ended_ = 0;
  Advance();
}

void CTrack::Advance() {
  DWORD time = 0;
  if (!ReadNext(time)) {
    // A phrase of no length would come round again at the same tick for ever, and data whose first
    // event is cut off never yield one: both end here.
    // A pass that would begin beyond the last tick the clock can reach ends the phrase too.
    bool again = false;
    // With a loop length of 1920, a pass that began at 0 is followed by one that begins at 1920,
    // and an event at phrase time 0 then falls due at tick 1920.
    if (loop_ == 1 && loop_length_ > 0 && data_ && loop_start_ <= kLastTick - loop_length_) {
      loop_start_ += loop_length_;
      again = data_->Rewind() == 0 && ReadNext(time);
    }
    if (!again) {
      next_time_ = kEndedTime;
      ended_ = 1;
      return;
    }
  }
  // Swing works on phrase time, before loop_start_ is added, so off-beats are counted from the
  // start of the pass. Only note-ons move; a note-off keeps its written time.
  if (IsNoteOn(next_[0])) time = Swing(time, swing_);
  if (time > kLastTick - loop_start_) {
    next_time_ = kEndedTime;
    ended_ = 1;
    return;
  }
  next_time_ = time + loop_start_;
  next_[2] = ClampData(next_[2] + velocity_offset_);
  // Has to follow the clamp: kRingOn is 128, one above the top data value, and would be cut to
  // 127.
  if (note_off_marker_ == 1 && IsNoteOff(next_[0])) next_[2] = kRingOn;
}

namespace {

int ResultFor(int events) { return events == 0 ? 0 : (events == 1 ? 1 : 2); }

}  // namespace

int CTrack::GetEvents(DWORD tick, CMidiEventBuffer& buffer, int capacity) {
  buffer.Clear();
  DWORD t = 0;
  if (!PhraseTime(tick, t)) return 0;
  // The call that hands on the last events still returns their count; the end is reported by the
  // call after it.
  if (ended_) {
    play_mode_ = kPlayIdle;
    return -1;
  }
  // A release takes the whole call. Phrase events that are due wait for the next one, which drops
  // them silently unless the caller has changed the mode from idle.
  if (play_mode_ == kPlayRelease) {
    play_mode_ = kPlayIdle;
    const int released = ReleaseHeldNotes(buffer);
    if (release_marker_ == 1) buffer.SetData2From(0, kRingOn);
    return ResultFor(released);
  }
  int events = 0;
  while (!ended_ && next_time_ <= t) {
    // In idle mode due events are read and dropped, so the phrase keeps its place in the song and
    // can come back in at the right event.
    if (play_mode_ != kPlayIdle) {
      // The event not taken stays in next_ for the next call. With the default capacity, 41
      // messages are 123 bytes and let one more in; 42 are 126 and stop the loop.
      if (buffer.Size() > capacity) break;
      // Changed in next_ itself, so TrackHeldNote stores the channel that was sent and a later
      // release goes out on it.
      if (remap_on_) next_[0] = static_cast<BYTE>((next_[0] & 0xF0) | (remap_channel_ & 0x0F));
      buffer.Append(next_);
      ++events;
      TrackHeldNote(next_);
    }
    Advance();
  }
  return ResultFor(events);
}

void CTrack::Seek(DWORD tick) {
  if (loop_length_ == 0 || !data_) return;
  // With a loop of 1920, tick 5000 lies in the pass that began at 3840, at phrase time 1160.
  loop_start_ = loop_length_ * (tick / loop_length_);
  data_->Rewind();
  const DWORD r = tick % loop_length_;
  DWORD time = 0;
  if (r == 0) {
    if (ReadNext(time)) next_time_ = loop_start_;
    return;
  }
  // Events before that position are dropped unsent, so a note that began earlier is not sounded
  // part way through.
  while (ReadNext(time)) {
    if (time >= r) {
      next_time_ = time + loop_start_;
      return;
    }
  }
  data_->Rewind();
}

DWORD CTrack::NextNoteTime() {
  if (IsNoteOn(next_[0])) return next_time_;
  if (!data_) return next_time_;
  return data_->NextNoteOnTime() + loop_start_;
}

void CTrack::TrackHeldNote(const BYTE message[3]) {
  if (IsNoteOn(message[0])) {
    for (HeldNote& h : held_) {
      if (h.note == kFreeNote) {
        h = {message[1], static_cast<BYTE>(message[0] & 0x0F)};
        ++held_count_;
        return;
      }
    }
    // All entries are in use: the note still sounds but is not remembered, so a release will not
    // end it.
    return;
  }
  if (IsNoteOff(message[0])) {
    for (HeldNote& h : held_) {
      if (h.note != kFreeNote && h.note == message[1]) {
        h.note = kFreeNote;
        --held_count_;
        return;
      }
    }
  }
}

int CTrack::ReleaseHeldNotes(CMidiEventBuffer& buffer) {
  int written = 0;
  for (HeldNote& h : held_) {
    if (h.note == kFreeNote) continue;
    buffer.Append(static_cast<BYTE>(kNoteOffCommand | h.channel), h.note, kReleaseVelocity);
    h.note = kFreeNote;
    if (held_count_ > 0) --held_count_;
    ++written;
  }
  return written;
}

// ---- loop length ----

void CTrack::UpdateLoopLength() { SetLoopFromEndTime(data_ ? data_->GetLastEventTime() : 0); }

void CTrack::SetLoopFromEndTime(DWORD t) {
  if (t == 0) {
    loop_length_ = 0;
    return;
  }
  const DWORD division = Division();
  // Rounds up to whole beats from t - 1, so an event one tick past a bar does not lengthen the
  // loop. At 480 ticks and 4 beats per bar, t = 1921 gives 4 beats and one bar; t = 1922 gives 5
  // beats and so two bars.
  DWORD beats = (t - 1 + division - 1) / division;
  if (beats == 0) beats = 1;
  const DWORD bars = (beats + beats_per_bar_ - 1) / beats_per_bar_;
  loop_length_ = division * beats_per_bar_ * bars;
}

void CTrack::SetLoopLengthBars(DWORD bars, DWORD beats_per_bar) {
  // A bar of no beats would leave nothing to divide by.
  beats_per_bar_ = beats_per_bar == 0 ? 4 : beats_per_bar;
  loop_length_ = Division() * bars * beats_per_bar_;
}

int CTrack::GetLoopLengthBeats() const {
  // Rounds to the nearest beat: at 480 ticks per beat, a loop of 1000 is 2 beats and one of 1200
  // is 3.
  return static_cast<int>(std::floor(static_cast<double>(loop_length_) / Division() + 0.5));
}

int CTrack::GetMidiLengthBeats() {
  const DWORD last = data_ ? data_->GetLastEventTime() : 0;
  if (last == 0) return 0;
  const DWORD division = Division();
  const DWORD beats = (last - 1 + division - 1) / division;
  return beats == 0 ? 1 : static_cast<int>(beats);
}

void CTrack::SetLoopLengthBeats(int beats) {
  if (beats <= 0) beats = 1;
  loop_length_ = static_cast<DWORD>(beats) * Division();
}

CMemMidiFile* CTrack::TruncateAt(DWORD t) {
  if (!data_) return nullptr;
  auto* cut = new CMemMidiFile;
  if (!cut) return nullptr;
  cut->Reset(0, 1, 480);
  // Counted rather than flagged, so a note started twice before the cut gets two note-offs.
  int sounding[128] = {};
  bool stopped = false;
  BYTE stop_status = 0;
  DWORD time = 0;
  BYTE bytes[3];
  if (data_->Rewind() == 0) {
    while (data_->ReadShortEvent(time, bytes) == 0) {
      if (time >= t) {
        stopped = true;
        stop_status = bytes[0];
        break;
      }
      cut->WriteShortEvent(time, bytes);
      const BYTE note = bytes[1] & 0x7F;
      if (IsNoteOn(bytes[0])) {
        ++sounding[note];
      } else if (IsNoteOff(bytes[0]) && sounding[note] > 0) {
        --sounding[note];
      }
    }
  }
  if (stopped) {
    const BYTE off[3] = {static_cast<BYTE>(kNoteOffCommand | (stop_status & 0x0F)), 0, kReleaseVelocity};
    for (int note = 0; note < 128; ++note) {
      for (int i = 0; i < sounding[note]; ++i) {
        const BYTE message[3] = {off[0], static_cast<BYTE>(note), off[2]};
        // t - 1 cannot wrap: with t at 0 the first event already stops the copying, so no note has
        // been counted.
        cut->WriteShortEvent(t - 1, message);
      }
    }
    cut->FinishTrack();
  }
  // data_ is not replaced here. The caller receives the new phrase and has to put it in place,
  // though the loop length already fits it.
  loop_length_ = t;
  return cut;
}

// ---- data and copies ----

void CTrack::ClearMidi() {
  if (data_) data_->Reset(0, 1, 480);
}

BOOL CTrack::HasData() const { return data_ ? data_->HasData() : 0; }

DWORD CTrack::GetMemorySize() const { return (data_ ? data_->GetBufferSize() : 0) + kTrackObjectBytes; }

// Leaves the play position, play mode and held notes alone; the phrase itself goes through
// CopyMidiData.
void CTrack::CopySettings(const CTrack& other) {
  remap_channel_ = other.remap_channel_;
  loop_ = other.loop_;
  loop_length_ = other.loop_length_;
  remap_on_ = other.remap_on_;
  velocity_offset_ = other.velocity_offset_;
  note_off_marker_ = other.note_off_marker_;
  release_marker_ = other.release_marker_;
  loaded_ = other.loaded_;
  time_offset_ = other.time_offset_;
  gain_ = other.gain_;
  swing_ = other.swing_;
}

void CTrack::CopyMidiData(const CTrack& other) {
  // An empty source leaves this track's phrase as it is rather than clearing it.
  if (!data_ || !other.data_ || !other.data_->HasData()) return;
  const std::vector<uint8_t> bytes = other.data_->CopyContents();
  data_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void CTrack::Serialize(CArchive& ar) {
  if (!data_) ThrowMemoryException();
  data_->Serialize(ar);
  if (ar.IsStoring()) {
    // The reading side below takes these fields in the same order and widths, so a change here has
    // to be made there too.
    ar << remap_channel_ << static_cast<BYTE>(loop_) << loop_length_ << static_cast<BYTE>(remap_on_)
       << static_cast<WORD>(velocity_offset_) << static_cast<BYTE>(note_off_marker_)
       << static_cast<BYTE>(release_marker_);
    return;
  }
  loaded_ = 0;
  if (!data_->IsLoaded()) return;
  BYTE channel = 0, loop = 0, remap_on = 0, note_off_marker = 0, release_marker = 0;
  WORD velocity_offset = 0;
  DWORD loop_length = 0;
  ar >> channel >> loop >> loop_length >> remap_on >> velocity_offset >> note_off_marker >> release_marker;
  SetRemapChannel(channel);
  loop_ = loop;
  loop_length_ = loop_length;
  remap_on_ = remap_on;
  // The cast restores the sign: an offset of -5 is stored as 65531.
  velocity_offset_ = static_cast<SHORT>(velocity_offset);
  note_off_marker_ = note_off_marker;
  release_marker_ = release_marker;
  loaded_ = 1;
}
