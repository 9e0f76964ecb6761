/*
 * Turns the time of a slot and its current play mode into MIDI events, one GetEvents call at a
 * time. The key, lock and silence methods emit nothing: they change the state word and play_mode_,
 * and the next GetEvents acts on them. That call converts the tick to phrase time, deals with a
 * release first, and otherwise hands a shared Call to ReplayModes, EchoModes or PlainModes by
 * trigger mode. These walk the phrase through next_ and next_time_, which Advance moves on, and
 * mix in the slot phrase by way of scratch_. Replayed notes are held apart in pending_offs_ until
 * Flush ends them.
 */
#include "song/direction_track.h"

#include "platform/framework/archive.h"

PLIVEX_IMPLEMENT_SERIAL(CDirectionTrack, CTrack, 9)

namespace {

constexpr BYTE kNoteOffCommand = 0x80;
constexpr BYTE kReleaseVelocity = 64;
constexpr DWORD kDefaultGrid = 240;
// Bytes a copy of a direction track needs beyond its phrase buffer.
constexpr DWORD kDirectionObjectBytes = 1004;

// The channel is masked off, so 0x93 counts as a note-on; the velocity is not looked at.
bool IsNoteOn(BYTE status) { return (status & 0xF0) == 0x90; }
bool IsNoteOff(BYTE status) { return (status & 0xF0) == kNoteOffCommand; }

int ResultFor(int events) { return events == 0 ? 0 : (events == 1 ? 1 : 2); }

}  // namespace

// What one GetEvents call works with.
struct CDirectionTrack::Call {
  CMidiEventBuffer& out;
  int capacity;
  // Phrase time as worked out by PhraseTime, not the tick the caller passed.
  DWORD t;
  CTrack* phrase;
  CTrack* echo;
  // Kept up by hand at each append whose events should count in the result; Release asks the
  // buffer for its message count instead.
  int events;
};

CDirectionTrack::CDirectionTrack() { SetDefaults(); }

// The state word and the phrase switch are not touched here.
void CDirectionTrack::SetDefaults() {
  last_chord_.Reset(0, 1, 480);
  pending_offs_.Reset(0, 1, 480);
  replay_pending_ = 0;
  chord_start_ = replay_time_ = last_captured_ = capture_start_ = wait_left_ = 0;
  name_ = "username";
  slot_number_ = 0;
  trigger_mode_ = 1;
  reserved_[0] = reserved_[1] = 0;
  phrase_mode_ = 0;
  hold_time_ = 0;
  grid_ = kDefaultGrid;
  chord_window_ = 120;
  capture_gap_ = 960;
  for (SHORT& word : exclusion_) word = 0;
  locked_copy_ = recapture_ = waiting_ = fx_copy_ = 0;
  wait_target_ = 0;
  chord_notes_ = 0;
}

void CDirectionTrack::CopySettings(const CDirectionTrack& other) {
  // The base class copies its own settings, so this track's gain is put aside and restored
  // afterwards.
  const double gain = gain_;
  CTrack::CopySettings(other);
  gain_ = gain;
  name_ = other.name_;
  slot_number_ = other.slot_number_;
  trigger_mode_ = other.trigger_mode_;
  reserved_[0] = other.reserved_[0];
  reserved_[1] = other.reserved_[1];
  phrase_mode_ = other.phrase_mode_;
  hold_time_ = other.hold_time_;
  grid_ = other.grid_;
  chord_window_ = other.chord_window_;
  capture_gap_ = other.capture_gap_;
  for (int i = 0; i < kExclusionCount; ++i) exclusion_[i] = other.exclusion_[i];
  state_.CopyFrom(other.state_);
}

void CDirectionTrack::Start(DWORD tick) {
  last_chord_.Reset(0, 1, 480);
  pending_offs_.Reset(0, 1, 480);
  chord_notes_ = 0;
  replay_pending_ = 0;
  CTrack::Start(tick);
  if (!data_) return;
  // The chord memory is seeded with the phrase's first note, so that a press made before anything
  // has played still has a note to replay. A status of 0 means that the phrase has no note-on.
  BYTE first[3] = {0, 0, 0};
  data_->FirstNoteOn(first[0], first[1], first[2]);
  if (first[0] == 0) return;
  // The command stays and the channel is replaced: 0x93 with remap channel 5 becomes 0x95.
  first[0] = static_cast<BYTE>((first[0] & 0xF0) | (remap_channel_ & 0x0F));
  first[1] &= 0x7F;
  first[2] &= 0x7F;
  last_chord_.WriteShortEvent(0, first);
  chord_notes_ = 1;
}

DWORD CDirectionTrack::GetMemorySize() const {
  return (data_ ? data_->GetBufferSize() : 0) + kDirectionObjectBytes;
}

// ---- slot state ----

void CDirectionTrack::Engage() {
  state_.SetActive();
  play_mode_ = kPlayOn;
}

void CDirectionTrack::Stop() {
  // The state is cleared at once, but sounding notes end in the next GetEvents, which sees
  // kPlayRelease.
  state_.ClearLowByte();
  play_mode_ = kPlayRelease;
  locked_copy_ = 0;
  fx_copy_ = 0;
}

void CDirectionTrack::PressKey() {
  state_.SetKeyHeld();
  // A press on a slot that is already active and audible only marks the key as held; it does not
  // restart the slot.
  if (!state_.IsActive() || state_.IsSilenced()) {
    state_.SetActive();
    play_mode_ = kPlayStart;
  }
}

void CDirectionTrack::ReleaseKey() {
  state_.ClearKeyHeld();
  // An unlocked slot ends with its key. A locked one plays on, unless it is silenced: then its
  // notes are released while it stays active and locked.
  if (!state_.IsLocked()) {
    play_mode_ = kPlayRelease;
    state_.ClearLowByte();
  } else if (state_.IsSilenced()) {
    play_mode_ = kPlayRelease;
  }
}

void CDirectionTrack::Lock() {
  if (!state_.IsActive()) return;
  state_.SetLocked();
  locked_copy_ = 1;
}

void CDirectionTrack::Unlock() {
  if (!state_.IsActive()) return;
  state_.ClearLocked();
  locked_copy_ = 0;
}

void CDirectionTrack::Silence() {
  if (!state_.IsActive()) return;
  state_.SetSilenced();
  // While the key is held the play mode is left alone; ReleaseKey then does the releasing for a
  // locked slot.
  if (state_.IsLocked() && !state_.IsKeyHeld()) play_mode_ = kPlayRelease;
}

void CDirectionTrack::Unsilence() {
  if (!state_.IsActive()) return;
  state_.ClearSilenced();
  if (state_.IsLocked()) play_mode_ = kPlayOn;
}

void CDirectionTrack::SetStateBit3() {
  if (!state_.IsActive()) return;
  state_.SetFx();
  fx_copy_ = 1;
}

void CDirectionTrack::ClearStateBit3() {
  if (!state_.IsActive()) return;
  state_.ClearFx();
  fx_copy_ = 0;
}

// ---- the pieces of a walk ----

bool CDirectionTrack::Due(const Call& c) const { return !ended_ && next_time_ <= c.t; }

void CDirectionTrack::ResetChord() {
  last_chord_.Reset(0, 1, 480);
  chord_notes_ = 0;
}

void CDirectionTrack::RememberNote(DWORD t) {
  // Outside the chord modes each note replaces the one before. In modes 3 and 4 notes gather for
  // chord_window_ ticks from the first: with a window of 120 and a start at 1000, a note at 1120
  // joins and one at 1121 begins a new chord.
  if (trigger_mode_ != 3 && trigger_mode_ != 4) {
    ResetChord();
  } else if (t - chord_start_ > chord_window_) {
    ResetChord();
    chord_start_ = t;
  }
  next_[0] = static_cast<BYTE>((next_[0] & 0xF0) | (remap_channel_ & 0x0F));
  if (chord_notes_ >= kMaxChordNotes) return;
  // Time 0 is enough, because Replay sends the whole chord at once and ignores the stored times.
  last_chord_.WriteShortEvent(0, next_);
  ++chord_notes_;
}

bool CDirectionTrack::Emit(Call& c, bool remember) {
  next_[0] = static_cast<BYTE>((next_[0] & 0xF0) | (remap_channel_ & 0x0F));
  // A refused event is not advanced past, so it stays in next_ and is tried again at the next
  // call.
  if (c.out.Size() > c.capacity) return false;
  TrackHeldNote(next_);
  c.out.Append(next_);
  ++c.events;
  if (remember && IsNoteOn(next_[0])) RememberNote(c.t);
  Advance();
  return true;
}

bool CDirectionTrack::EmitPlain(Call& c) {
  if (!Emit(c, false)) return false;
  // PlainModes relies on this change: a mode still at kPlayStart after its walk means that nothing
  // was emitted.
  if (play_mode_ == kPlayStart) play_mode_ = kPlayOn;
  return true;
}

void CDirectionTrack::EmitDue(Call& c) {
  while (Due(c) && EmitPlain(c)) {
  }
}

void CDirectionTrack::SkipDue(const Call& c) {
  while (Due(c)) Advance();
}

void CDirectionTrack::RememberDue(const Call& c) {
  // Muted notes still enter the chord memory, so a later press replays what the phrase has just
  // reached.
  while (Due(c)) {
    if (IsNoteOn(next_[0])) RememberNote(c.t);
    Advance();
  }
}

void CDirectionTrack::Replay(Call& c) {
  replay_time_ = c.t;
  // The header must be complete and the position back at the first event before the chord can be
  // read.
  last_chord_.FinishTrack();
  pending_offs_.Reset(0, 1, 480);
  DWORD time = 0;
  BYTE note[3];
  if (last_chord_.Rewind() == 0) {
    while (last_chord_.ReadShortEvent(time, note) == 0) {
      if (!IsNoteOn(note[0])) continue;
      c.out.Append(note);
      ++c.events;
      // Each note-on gets its note-off now, for Flush to send later: 0x95 60 100 gives 0x85 60
      // 100, or kRingOn as the last byte when the marker is 1. Replayed notes do not pass through
      // TrackHeldNote, so ReleaseHeldNotes cannot be relied on to end them.
      const BYTE off[3] = {static_cast<BYTE>(kNoteOffCommand | (note[0] & 0x0F)), note[1],
                           note_off_marker_ == 1 ? kRingOn : note[2]};
      pending_offs_.WriteShortEvent(0, off);
    }
  }
  // Set even for an empty chord, so the hold time applies in that case too.
  replay_pending_ = 1;
}

void CDirectionTrack::Flush(Call& c) {
  pending_offs_.FinishTrack();
  DWORD time = 0;
  BYTE off[3];
  if (pending_offs_.Rewind() == 0) {
    while (pending_offs_.ReadShortEvent(time, off) == 0) {
      c.out.Append(off);
      ++c.events;
    }
  }
  replay_pending_ = 0;
}

void CDirectionTrack::PhraseSilent(Call& c) {
  if (!c.phrase) return;
  c.phrase->SetPlayMode(kPlayIdle);
  // The events stay in scratch_ and are not appended; the slot phrase is only asked to keep up
  // with the time.
  c.phrase->GetEvents(c.t, scratch_, c.capacity);
}

CDirectionTrack::PhraseFit CDirectionTrack::PhrasePlays(Call& c, bool flush) {
  if (!c.phrase) return PhraseFit::kNothing;
  c.phrase->SetPlayMode(kPlayOn);
  const int result = c.phrase->GetEvents(c.t, scratch_, c.capacity);
  if (result != 1 && result != 2) return PhraseFit::kNothing;
  // Replayed notes end only once the slot phrase has something to play, and before its events are
  // appended.
  if (flush && replay_pending_) Flush(c);
  if (c.out.Size() + scratch_.Size() > c.capacity) return PhraseFit::kDidNotFit;
  TrackHeldNote(scratch_.GetMessage(0));
  c.out.Append(scratch_);
  c.events += scratch_.GetMessageCount();
  return PhraseFit::kAppended;
}

void CDirectionTrack::GuardedWalk(Call& c, bool remember) {
  while (Due(c)) {
    if (replay_pending_) {
      // For hold_time_ ticks after a replay the phrase is remembered but not heard. With a replay
      // at 960 and a hold of 120 this covers 960 to 1079; a hold of 0 switches it off.
      if (c.t - replay_time_ < hold_time_) {
        RememberDue(c);
        return;
      }
      // After the hold a note-off does not end the replay: it is dropped and the walk pauses until
      // the next call. Any other event flushes the replayed notes and is then emitted.
      if (IsNoteOff(next_[0])) {
        Advance();
        return;
      }
      Flush(c);
    }
    if (!Emit(c, remember)) return;
  }
}

void CDirectionTrack::FillWalk(Call& c) {
  while (Due(c)) {
    if (replay_pending_) {
      if (c.t - replay_time_ < hold_time_) {
        RememberDue(c);
        break;
      }
      if (IsNoteOff(next_[0])) {
        Advance();
        break;
      }
      Flush(c);
    }
    // The slot phrase's held notes end before the first direction event goes out, so the two do
    // not overlap.
    if (c.phrase) c.events += c.phrase->ReleaseHeldNotes(c.out);
    play_mode_ = kPlayOn;
    if (!Emit(c, false)) break;
  }
  // Still filling means that no direction event got through in this call, so the slot phrase keeps
  // the slot.
  if (play_mode_ == kPlayFill) PhrasePlays(c, true);
}

void CDirectionTrack::StartWait(DWORD t, DWORD left) {
  wait_left_ = left;
  wait_target_ = t + left;
  waiting_ = 1;
}

// The signed difference survives a wrap of the tick counter: at 0xFFFFFFF0 with a target of 0x10
// it is -32, so the wait goes on.
bool CDirectionTrack::WaitOver(DWORD t) const { return static_cast<int32_t>(t - wait_target_) >= 0; }

// ---- GetEvents ----

int CDirectionTrack::GetEvents(DWORD tick, CMidiEventBuffer& buffer, int capacity, CTrack* phrase,
                               CTrack* echo) {
  buffer.Clear();
  DWORD t = 0;
  if (!PhraseTime(tick, t)) return 0;
  if (ended_) {
    play_mode_ = kPlayIdle;
    return -1;
  }
  Call c{buffer, capacity, t, phrase, echo, 0};
  if (play_mode_ == kPlayRelease) return Release(c);
  // The quantized modes divide by the grid, so it must not be 0.
  if (grid_ == 0) grid_ = kDefaultGrid;
  if (trigger_mode_ >= 1 && trigger_mode_ <= 4) return ReplayModes(c);
  if (trigger_mode_ >= 5 && trigger_mode_ <= 8) return EchoModes(c);
  return PlainModes(c);
}

int CDirectionTrack::Release(Call& c) {
  // Going idle first makes the release happen once; the next call finds nothing left to release.
  play_mode_ = kPlayIdle;
  ReleaseHeldNotes(c.out);
  if (replay_pending_) Flush(c);
  if (PhraseMode() != 0 && c.phrase) c.phrase->ReleaseHeldNotes(c.out);
  if ((trigger_mode_ == 5 || trigger_mode_ == 6) && c.echo) c.echo->SetPlayMode(kPlayRelease);
  // Must follow the appends above, so that note-offs from every source get the same release value.
  c.out.SetData2From(0, release_marker_ == 1 ? kRingOn : kReleaseVelocity);
  return ResultFor(c.out.GetMessageCount());
}

int CDirectionTrack::ReplayModes(Call& c) {
  const WORD phrase_mode = PhraseMode();
  if (play_mode_ == kPlayStart) {
    if (replay_pending_) return 0;
    if (trigger_mode_ == 2 || trigger_mode_ == 4) {
      // Ranges from 1 to grid_. With a grid of 240, tick 500 gives 220, while tick 480, on the
      // line, gives 240.
      const DWORD left = grid_ - (c.t % grid_);
      if (waiting_) {
        if (!WaitOver(c.t)) return 0;
        waiting_ = 0;
      } else {
        // If the phrase brings a note of its own before the grid line, nothing is replayed and the
        // phrase simply goes on. Signed 64-bit arithmetic keeps an earlier note time negative
        // instead of huge.
        const int64_t d = static_cast<int64_t>(NextNoteTime()) - next_time_;
        if (d <= static_cast<int64_t>(left)) {
          play_mode_ = kPlayOn;
          return 0;
        }
        // These phrase modes start no wait: either the slot phrase has a note in time and takes
        // over, or the replay follows at once. The other modes wait, unless the press fell on a
        // grid line.
        if (phrase_mode == 1 || phrase_mode == 4) {
          if (c.phrase &&
              static_cast<int64_t>(c.phrase->NextNoteTime()) - next_time_ <= static_cast<int64_t>(left)) {
            play_mode_ = kPlayFill;
            return 0;
          }
        } else if (left != grid_) {
          StartWait(c.t, left);
          return 0;
        }
      }
    }
    Replay(c);
    // Direction events due at the press are dropped, because the replay takes their place.
    SkipDue(c);
    play_mode_ = phrase_mode == 4 ? kPlayFill : kPlayOn;
    return ResultFor(c.events);
  }

  if (play_mode_ == kPlayOn || play_mode_ == kPlayFill) {
    switch (phrase_mode) {
      case 0:
        GuardedWalk(c, true);
        break;
      case 1:
        GuardedWalk(c, false);
        if (locked_copy_)
          PhraseSilent(c);
        else
          PhrasePlays(c, true);
        break;
      case 2:
        if (locked_copy_) {
          // Leaving before SkipDue keeps the direction phrase's due events for the next call.
          if (PhrasePlays(c, false) == PhraseFit::kDidNotFit) return 0;
          SkipDue(c);
        } else {
          GuardedWalk(c, false);
          PhraseSilent(c);
        }
        break;
      default:  // 3, 4, 5
        if (play_mode_ == kPlayOn) {
          GuardedWalk(c, false);
          PhraseSilent(c);
        } else {
          FillWalk(c);
        }
        break;
    }
    return ResultFor(c.events);
  }

  // An idle slot stays quiet, but its phrase and chord memory keep moving, ready for the next
  // press.
  RememberDue(c);
  if (phrase_mode != 0) PhraseSilent(c);
  return 0;
}

void CDirectionTrack::Capture(Call& c) {
  recapture_ = 0;
  // Captured times count from here. Events at 1000, 1240 and 1480, then one at 2440 with a gap of
  // 960, give a piece at 0, 240 and 480 with a loop length of 480.
  last_captured_ = capture_start_ = next_time_;
  CMemMidiFile* piece = c.echo->GetMidiFile();
  if (!piece) return;
  piece->Reset(0, 1, 480);
  // A looping phrase without a pause as long as the gap would be captured for ever: one pass at most.
  while (!ended_ && next_time_ - last_captured_ < capture_gap_ &&
         (loop_length_ == 0 || next_time_ - capture_start_ < loop_length_)) {
    next_[0] = static_cast<BYTE>((next_[0] & 0xF0) | (remap_channel_ & 0x0F));
    piece->WriteShortEvent(next_time_ - capture_start_, next_);
    last_captured_ = next_time_;
    Advance();
  }
  piece->FinishTrack();
  c.echo->SetLoopLength(last_captured_ - capture_start_);
  // A slot already playing goes back to kPlayStart, so that EchoModes starts the new piece in
  // place of the old one.
  if (play_mode_ == kPlayOn) {
    c.echo->SetLoopStart(c.t);
    play_mode_ = kPlayStart;
  }
}

int CDirectionTrack::EchoModes(Call& c) {
  if (!c.echo) return 0;
  const WORD phrase_mode = PhraseMode();
  if (recapture_ == 1 || (!ended_ && c.t >= next_time_)) Capture(c);
  if (phrase_mode != 0 && locked_copy_ == 0) PhraseSilent(c);

  if (play_mode_ == kPlayOn) {
    // The echo track carries the slot unless it is locked with a phrase mode set; then the slot
    // phrase is played instead.
    if (locked_copy_ == 0 || phrase_mode == 0) return kEchoCarries;
    if (!c.phrase) return 0;
    c.phrase->SetPlayMode(kPlayOn);
    const int result = c.phrase->GetEvents(c.t, scratch_, c.capacity);
    if (result != 1 && result != 2) return result;
    if (replay_pending_) Flush(c);
    // Note-offs flushed here still reach the synthesiser when the phrase's events do not fit.
    if (c.out.Size() + scratch_.Size() > c.capacity) return ResultFor(c.events);
    TrackHeldNote(scratch_.GetMessage(0));
    c.out.Append(scratch_);
    return result;
  }

  if (play_mode_ == kPlayStart) {
    if (trigger_mode_ == 6 || trigger_mode_ == 8) {
      if (!waiting_) {
        // A start on a grid line waits for a whole grid here: tick 480 with a grid of 240 waits
        // until 720.
        StartWait(c.t, grid_ - (c.t % grid_));
        return 0;
      }
      if (!WaitOver(c.t)) return 0;
      waiting_ = 0;
    }
    if ((trigger_mode_ == 7 || trigger_mode_ == 8) && release_marker_ == 0 &&
        c.echo->GetPlayMode() == kPlayOn) {
      // An echo still sounding is released first. The play mode stays at kPlayStart, so a later
      // call does the restart.
      c.echo->SetPlayMode(kPlayRelease);
      return kEchoCarries;
    }
    c.echo->SetPlayMode(kPlayOn);
    c.echo->Start(c.t);
    if (trigger_mode_ == 5 || trigger_mode_ == 7) play_mode_ = kPlayOn;
    return kEchoCarries;
  }
  return 0;
}

int CDirectionTrack::PlainModes(Call& c) {
  const WORD phrase_mode = PhraseMode();
  if (play_mode_ == kPlayIdle) {
    // Both phrases keep pace while idle, so the slot comes back in at the right place.
    SkipDue(c);
    PhraseSilent(c);
    return 0;
  }
  switch (phrase_mode) {
    case 0:
      EmitDue(c);
      break;
    case 1:
      EmitDue(c);
      if (!locked_copy_) PhrasePlays(c, false);
      break;
    case 2:
      if (!locked_copy_) {
        EmitDue(c);
        PhraseSilent(c);
      } else {
        if (PhrasePlays(c, false) == PhraseFit::kDidNotFit) return 0;
        SkipDue(c);
      }
      break;
    case 3:
      return 0;
    default: {  // 4, 5
      while (Due(c)) {
        if (play_mode_ == kPlayFill) {
          // The slot phrase's notes end before the direction phrase takes over.
          if (c.phrase) {
            c.phrase->SetPlayMode(kPlayIdle);
            c.events += c.phrase->ReleaseHeldNotes(c.out);
          }
          play_mode_ = kPlayOn;
        }
        if (!EmitPlain(c)) break;
      }
      // The slot phrase goes on filling for as long as nothing of the direction phrase came due.
      if (play_mode_ == kPlayStart) {
        play_mode_ = kPlayFill;
        if (c.phrase) c.phrase->SetPlayMode(kPlayOn);
      } else if (play_mode_ != kPlayFill && c.phrase) {
        c.phrase->SetPlayMode(kPlayIdle);
      }
      if (!c.phrase) break;
      const int result = c.phrase->GetEvents(c.t, scratch_, c.capacity);
      // Outside filling, the call above merely moves the idle slot phrase along and its events are
      // discarded.
      if (play_mode_ == kPlayFill && (result == 1 || result == 2)) {
        c.out.Append(scratch_);
        c.events += scratch_.GetMessageCount();
      }
      break;
    }
  }
  return ResultFor(c.events);
}

// ---- stream ----

void CDirectionTrack::Serialize(CArchive& ar) {
  // The base part comes first and decides loaded_. The fields after it have no tags, so both
  // directions must keep the same order and types.
  CTrack::Serialize(ar);
  if (ar.IsStoring()) {
    ar << name_ << slot_number_ << trigger_mode_ << reserved_[0] << reserved_[1] << phrase_mode_ << hold_time_
       << grid_ << chord_window_ << capture_gap_;
    for (SHORT word : exclusion_) ar << word;
    return;
  }
  if (!loaded_) return;
  ar >> name_ >> slot_number_ >> trigger_mode_ >> reserved_[0] >> reserved_[1] >> phrase_mode_ >>
      hold_time_ >> grid_ >> chord_window_ >> capture_gap_;
  for (SHORT& word : exclusion_) ar >> word;
}
