// The MIDI-rewriting effects: every rewrite reads a part's phrase into items, changes them, sorts them
// by time and writes a new format-0 phrase at 480 ticks per quarter note in the track's pool.
#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/kernel_operations.h"
#include "effects/processor.h"
#include "effects/strings.h"
#include "services/pools.h"
#include "services/random.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/midi_event.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/trk.h"

namespace {

constexpr BYTE kNoteOn = 0x90;
constexpr BYTE kNoteOff = 0x80;
// Four quarter notes of 480 ticks, so a bar here is a 4/4 bar.
constexpr uint32_t kBarTicks = 1920;
// Echoes one note may get, whatever a track file stores as its trigger count.
constexpr int32_t kMostEchoes = 1000;
// Widest audio ratio a rebuild is sized for (twelve octaves either way).
constexpr double kWidestRatio = 4096.0;

// One short MIDI message at its tick from the start of the phrase; data bytes the message lacks
// are 0.
struct Item {
  uint32_t time;
  BYTE status, data1, data2;
};

// Accepts note-on and note-off on any channel. A note-on with velocity 0 still counts as a
// note-on.
bool IsNote(BYTE status) {
  const BYTE command = status & 0xF0;
  return status < 0xF0 && (command == kNoteOn || command == kNoteOff);
}

// One draw of the generator as a fraction 0..1.
double Draw() { return static_cast<double>(RandomNext()) / kRandomMax; }

// Drops the fraction and saturates, because converting an out-of-range double to an integer is
// undefined. The negated test also sends NaN to 0; 7.9 gives 7 and -3 gives 0.
uint32_t Tick(double t) {
  if (!(t > 0.0)) return 0;
  return t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}

// The part's events as items; false when the part has no phrase or the phrase no data.
bool ReadItems(CTrack* part, std::vector<Item>& items) {
  items.clear();
  CMemMidiFile* file = part ? part->GetMidiFile() : nullptr;
  if (!file || file->Rewind() != 0) return false;
  CMidiEvent event;
  while (file->ReadEvent(event) == 0) {
    SHORT length = 0;
    event.GetBytes(length, nullptr);
    BYTE bytes[3] = {0, 0, 0};
    // Events longer than three bytes do not fit an Item and are dropped, so they do not survive a
    // rewrite. The length is asked for first to keep the second call within the buffer.
    if (length < 1 || length > 3) continue;
    event.GetBytes(length, bytes);
    items.push_back(Item{event.GetTime(), bytes[0], bytes[1], bytes[2]});
  }
  return true;
}

// A phrase has to live in the same pool as its track; a track without a pool of its own uses the
// current one.
CVGlobal* TrackPool(const CTrk& track) {
  return track.HasOwnPool() && track.GetMemoryPool() ? track.GetMemoryPool() : CurrentPool;
}

void SortItems(std::vector<Item>& items) {
  // The sort is stable so that events on the same tick keep their order, for instance a note-off
  // written before the next note-on of the same key.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.time < b.time; });
}

// The old phrase goes, the sorted items become the part's new phrase. 0, or 0xFFFF when the track's
// pool has no room for it (the part is then left with its old phrase).
uint16_t InstallItems(CTrk& track, CTrack* part, const std::vector<Item>& items) {
  CPoolGuard guard(TrackPool(track));
  CMemMidiFile* old = part->GetMidiFile();
  part->SetMidiFile(nullptr);
  delete old;
  auto* file = new CMemMidiFile;
  if (!file) return kEffectFailed;
  file->Reset(0, 1, 480);
  // Items carry absolute times and are written as they come, so callers sort them first.
  for (const Item& item : items) {
    const BYTE bytes[3] = {item.status, item.data1, item.data2};
    file->WriteShortEvent(item.time, bytes);
  }
  file->FinishTrack();
  file->SetLoaded(1);
  part->SetMidiFile(file);
  return 0;
}

// The length in ticks of the first sample whose key range holds `note` (0 when none does, the search
// ending at the first empty slot).
uint32_t SliceTicks(const CTrk& track, int note) {
  for (int i = 0; i < track.GetSampleCount(); ++i) {
    const CSample* s = track.GetSample(i);
    if (!s) break;
    // Both ends of the key range are included, and where ranges overlap the lowest sample index
    // wins.
    if (note >= s->GetLowKey() && note <= s->GetHighKey()) return s->GetCurrentLength();
  }
  return 0;
}

// Passes each note event's time through move, along with the tick length of the sample its key
// plays, the loop length and whether it is a note-on. Events that are not notes are left out of
// the new phrase. A missing or empty part counts as success and stays as it is.
template <typename Move>
uint16_t RewriteNotes(CTrk& track, CTrack* part, Move move) {
  std::vector<Item> items;
  if (!ReadItems(part, items)) return 0;
  const int64_t loop = part->GetLoopLength();
  std::vector<Item> kept;
  kept.reserve(items.size());
  for (Item item : items) {
    if (!IsNote(item.status)) continue;
    const int64_t f = SliceTicks(track, item.data1);
    item.time = Tick(
        static_cast<double>(move(static_cast<int64_t>(item.time), f, loop, (item.status & 0xF0) == kNoteOn)));
    kept.push_back(item);
  }
  SortItems(kept);
  return InstallItems(track, part, kept);
}

// Shared by all processors. It may be null, in which case PitchedDelay reserves no room for a
// tail.
CDSPProcessor::TailGrowth g_tail_growth = DelayTailGrowthOf;

// One random pitch step per stereo pair: the second sample of a pair takes its partner's.
bool FollowsPartner(const CTrk& track, int i) {
  const CSample* s = track.GetSample(i);
  // The first sample of a pair has an even index and answers false, so it draws the step that the
  // odd one then reuses.
  return i % 2 == 1 && s && s->IsStereo() && s->GetPartner() == track.GetSample(i - 1);
}

}  // namespace

void CDSPProcessor::SetDelayTailGrowth(TailGrowth growth) { g_tail_growth = growth; }

// ---- MIDI Delay and Multi-Trigger ----

uint32_t CDSPProcessor::EstimateMidiGrowth(CTrack* part, int32_t triggers) {
  std::vector<Item> items;
  uint64_t notes = 0;
  if (ReadItems(part, items))
    for (const Item& item : items) notes += IsNote(item.status) ? 1 : 0;
  // Three bytes for each echo of each note event, plus a fixed 236. Four notes, on and off, with
  // 10 triggers give 3 * 10 * 8 + 236 = 476. The sum is made in 64 bits and capped at the largest
  // signed 32-bit value.
  const uint64_t bytes = 3ull * static_cast<uint64_t>(std::max(triggers, 0)) * notes + 236;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0x7FFFFFFF));
}

// Moves the track to a pool with room for the echoes of both parts before either is rewritten,
// since InstallItems allocates the new phrases from the track's pool. A part that does not exist
// is passed over by MidiDelayPart. An early return can leave the first part already rewritten.
uint16_t CDSPProcessor::MidiDelay(CTrk& track, int32_t delayTicks, double feedback, int32_t triggers,
                                  int32_t tailMode, int32_t volumeMode, int32_t delayMode) {
  // With the count worked out from the feedback a note gets up to ten echoes.
  const int32_t room = triggers > 0 ? triggers : 10;
  const uint64_t extra = static_cast<uint64_t>(EstimateMidiGrowth(track.GetTrack(), room)) +
                         EstimateMidiGrowth(track.GetDirectionTrack(), room);
  if (const uint16_t status =
          CopyTrackToNewPool(track, static_cast<uint32_t>(std::min<uint64_t>(extra, 0x7FFFFFFF))))
    return status;
  LinkStereoPairs(track, track.GetSampleCount());
  for (CTrack* part :
       {static_cast<CTrack*>(track.GetTrack()), static_cast<CTrack*>(track.GetDirectionTrack())})
    if (const uint16_t status =
            MidiDelayPart(track, part, delayTicks, feedback, triggers, tailMode, volumeMode, delayMode))
      return status;
  if (tailMode == 1 && track.GetDirectionTrack()) track.GetDirectionTrack()->UpdateLoopLength();
  if (track.GetTrack()) track.GetTrack()->SetNoteOffMarker(1);
  if (track.GetDirectionTrack()) track.GetDirectionTrack()->SetNoteOffMarker(1);
  // The echoes are notes without a sample of their own, so the one-sample-per-note layout no
  // longer holds.
  track.SetExpanded(0);
  return 0;
}

uint16_t CDSPProcessor::MidiDelayPart(CTrk& track, CTrack* part, int32_t d, double b, int32_t triggers,
                                      int32_t tailMode, int32_t volumeMode, int32_t delayMode) {
  std::vector<Item> items;
  if (!ReadItems(part, items)) return 0;
  // Seeding with the delay makes the random modes repeatable: the same delay starts the same
  // sequence, and both parts start it afresh.
  RandomSeed(static_cast<uint32_t>(d));
  const int64_t loop = part->GetLoopLength();
  std::vector<Item> out;
  out.reserve(items.size() * 2);
  int32_t inForce = 0;  // the count the feedback gave, once it gave one
  for (const Item& item : items) {
    out.push_back(item);
    if (!IsNote(item.status)) continue;
    const double v = item.data2;
    int32_t c = std::min(triggers, kMostEchoes);
    const bool fromFeedback = triggers == 0;
    if (fromFeedback) {
      if (inForce == 0) {
        // Counts the echoes until the velocity would fall below 12, at most ten. Velocity 100 with
        // feedback 0.5 passes 100, 50, 25 and 12.5 and stops at 6.25, giving 4. Later note events
        // reuse that count; a result of 0 is not kept, so the next note event works it out again.
        int32_t n = 0;
        while (n < 10 && !(v * std::pow(b, n) < 12.0)) ++n;
        inForce = n;
      }
      c = inForce;
    }
    double h = item.time;
    double w = v;
    for (int32_t k = 1; k <= c; ++k) {
      // The amount taken off the velocity for this echo. Volume mode 1 takes a random 0 to 32 and
      // mode 2 nothing. With a given count the steps are even: velocity 100 and three echoes give
      // 88 / 4 = 22, so 78, 56, 34. With feedback the level is multiplied by b to the power k each
      // time: 100 at 0.5 gives 50, then 12.5.
      double step;
      if (volumeMode == 1)
        step = Draw() * 32.0;
      else if (volumeMode == 2)
        step = 0.0;
      else if (fromFeedback)
        step = w - w * std::pow(b, k);
      else
        step = (v - 12.0) / (c + 1);
      // Delay mode 1 draws a new whole distance from 0 to d for each echo; the echoes add up, each
      // measured from the one before.
      const double distance = delayMode == 1 ? std::trunc(Draw() * d) : d;
      h += distance;
      // An echo exactly on the loop end stays. Past it, tail mode 0 drops the echo, mode 2 wraps
      // it by one loop length, and otherwise it stays beyond the end. In a loop of 7680, an echo
      // at 7840 wraps to 160, and the next is counted from there.
      if (h > static_cast<double>(loop)) {
        if (tailMode == 0) continue;
        if (tailMode == 2) h -= static_cast<double>(loop);
      }
      w = w - step > 0.0 ? w - step : 0.0;  // a feedback no number can say (NaN) fades to 0 too
      out.push_back(Item{Tick(h), item.status, item.data1, static_cast<BYTE>(std::min(w, 127.0))});
    }
  }
  // Echoes were appended straight after their source note, so they must be put in time order
  // before writing.
  SortItems(out);
  return InstallItems(track, part, out);
}

// ---- Reverse rewrites ----

uint16_t CDSPProcessor::MirrorNoteTimes(CTrk& track, CTrack* part) {
  // Mirrors each note about the loop, with f the length of its slice. With loop 1920 and f 480, a
  // note from 0 to 480 gets its note-on at 1920 - 480 - 0 = 1440 and its note-off at 1920 + 480 -
  // 480 = 1920, so on still comes before off. Negative results become 0.
  return RewriteNotes(track, part, [](int64_t t, int64_t f, int64_t loop, bool on) {
    return std::max<int64_t>(on ? loop - f - t : loop + f - t, 0);
  });
}

uint16_t CDSPProcessor::AlignReversedAttacks(CTrk& track, CTrack* part) {
  // Starts each note one slice length earlier, so that the end of the slice falls where the note
  // used to begin. A time before 0 wraps to the loop's end: with loop 1920 and f 480, tick 480
  // moves to 0 and tick 0 to 1440.
  return RewriteNotes(track, part, [](int64_t t, int64_t f, int64_t loop, bool) {
    const int64_t moved = t - f;
    return moved < 0 ? moved + loop : moved;
  });
}

// ---- the pitched-delay family ----

uint16_t CDSPProcessor::PitchedDelay(CTrk& track, double delaySeconds, double feedback, int32_t,
                                     const double*) {
  RebuildSpec spec;
  spec.statusText = kStrPitchedDelay;
  // The tail is sized for at most 20 seconds, whatever the feedback.
  spec.poolBytes = PoolBytes(track, g_tail_growth ? g_tail_growth(track, delaySeconds, feedback, 20.0) : 0);
  spec.finishRebuild = true;
  return Rebuild(track, spec, [](CSample* sample, CSample** out) -> uint16_t {
    *out = sample ? sample->Clone(nullptr, 0, 0) : nullptr;
    return *out ? 0 : kEffectFailed;
  });
}

// ---- Beat Twister ----

uint16_t CDSPProcessor::BeatTwister(CTrk& track, bool shuffle, double randomTicks, int32_t pitchUp,
                                    int32_t pitchDown, double minVolume, bool timeStretch) {
  if (pitchUp > 0 || pitchDown > 0) {
    const int32_t up = std::max(pitchUp, 0), down = std::max(pitchDown, 0);
    const double widest = std::pow(2.0, std::max(up, down) / 12.0);
    // 4096 is 144 semitones. The negated test also refuses infinity, and it runs before the pool
    // is sized from the ratio.
    if (!(widest <= kWidestRatio)) return kEffectFailed;
    RebuildSpec spec;
    spec.statusText = kStrBeatTwister;
    // Room for the pitched copy and, while it is stretched back, the stretched one beside it.
    spec.poolBytes = RatioPoolBytes(track, widest + (timeStretch ? 1.0 : 0.0));
    spec.relinkStereo = true;
    int index = 0;
    int previousStep = 0;
    const uint16_t status = Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
      const int i = index++;
      int h = previousStep;
      // Truncation is towards zero: with up and down both 2, a draw of 0.9 gives 1.6 and so 1, and
      // a draw of 0.4 gives -0.4 and so 0. The second channel of a pair keeps the previous step,
      // which relies on the samples being visited in index order.
      if (!FollowsPartner(track, i)) h = static_cast<int>(std::trunc(Draw() * (up + down) - down));
      previousStep = h;
      CSample* pitched = nullptr;
      if (const uint16_t st = PitchShiftWorker(sample, std::pow(2.0, -h / 12.0), &pitched)) return st;
      if (!timeStretch) {
        *out = pitched;
        return 0;
      }
      // The two ratios are reciprocal, so the sample returns to about its old length at the new
      // pitch. For 12 semitones up they are 0.5 and then 2. The intermediate copy is deleted
      // whether or not the stretch succeeds.
      const uint16_t st = TimeStretchWorker(pitched, std::pow(2.0, h / 12.0), 1, out);
      delete pitched;
      return st;
    });
    if (status) return status;
  }
  for (CTrack* part :
       {static_cast<CTrack*>(track.GetTrack()), static_cast<CTrack*>(track.GetDirectionTrack())})
    if (const uint16_t status = BeatTwisterPart(track, part, shuffle, randomTicks, minVolume)) return status;
  if (track.GetTrack()) track.GetTrack()->SetNoteOffMarker(1);
  if (track.GetDirectionTrack()) track.GetDirectionTrack()->SetNoteOffMarker(1);
  // The shuffled and moved notes no longer match the samples in note order.
  track.SetExpanded(0);
  return 0;
}

uint16_t CDSPProcessor::BeatTwisterPart(CTrk& track, CTrack* part, bool shuffle, double randomTicks,
                                        double minVolume) {
  std::vector<Item> items;
  if (!ReadItems(part, items)) return 0;
  const double loop = part->GetLoopLength();
  // The random shift never exceeds one loop length, and NaN means no shift.
  const double reach = std::isnan(randomTicks) ? 0.0 : std::min(randomTicks, loop);
  std::vector<BYTE> shuffled;
  if (shuffle) {
    std::vector<BYTE> notes;
    for (const Item& item : items)
      if ((item.status & 0xF0) == kNoteOn && item.status < 0xF0) notes.push_back(item.data1);
    // Draws the keys without putting them back, so the result is a permutation: each key occurs as
    // often as before.
    while (!notes.empty()) {
      size_t index = static_cast<size_t>(std::floor(Draw() * static_cast<double>(notes.size())));
      // A draw of exactly 1 would point one past the end.
      if (index >= notes.size()) index = notes.size() - 1;
      shuffled.push_back(notes[index]);
      notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  size_t next = 0;
  // The minimum volume is a percentage of 127: 50 gives 63.5, and velocities are then drawn
  // between that and 127.
  const double floor = minVolume * 0.01 * 127.0;
  for (Item& item : items) {
    if ((item.status & 0xF0) != kNoteOn || item.status >= 0xF0) continue;
    if (shuffle && next < shuffled.size()) item.data1 = shuffled[next++];
    // The shift runs from -reach to +reach in whole ticks: with reach 30, a draw of 0.25 gives
    // -15. The result is held within the loop.
    const double t = static_cast<double>(item.time) + std::trunc((2.0 * Draw() - 1.0) * reach);
    item.time = Tick(std::clamp(t, 0.0, loop));
    double velocity = floor + (127.0 - floor) * Draw();
    if (std::isnan(velocity)) velocity = 127.0;
    // The lower limit is 1 because a note-on with velocity 0 means note-off in MIDI.
    item.data2 = static_cast<BYTE>(std::clamp(velocity, 1.0, 127.0));
  }
  SortItems(items);
  return InstallItems(track, part, items);
}

// ---- Time Adapter ----

uint16_t CDSPProcessor::TimeAdapter(CTrk& track, double factor, int32_t pitchShift, int32_t timeStretch,
                                    double tempo) {
  if (!(factor > 0.0) || !std::isfinite(factor)) return kEffectFailed;
  if (pitchShift || timeStretch) {
    // The ratio for the audio also takes in the change of tempo: factor 2 on a track at 120 BPM
    // played at 240 gives 1. The phrase is scaled by the factor alone, since ticks already follow
    // the tempo. A tempo of 0 gives infinity or NaN here, which the range test refuses.
    const double g = factor * track.GetTempo() / tempo;
    if (!(g >= 1.0 / kWidestRatio && g <= kWidestRatio)) return kEffectFailed;
    RebuildSpec spec;
    spec.statusText = kStrTimeAdapter;
    spec.poolBytes = RatioPoolBytes(track, std::max(g, 1.0 / g));
    const uint16_t status = Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
      const uint16_t st =
          pitchShift ? PitchShiftWorker(sample, g, out) : TimeStretchWorker(sample, g, 1, out);
      // The new sample has another length, so its sync loop is scaled by the same ratio and tempo
      // sync is switched off. When both flags are set, the pitch shift is the one that runs.
      if (st == 0 && *out) {
        (*out)->SetTempoSync(0);
        (*out)->SetSyncLoop(Tick(std::trunc((*out)->GetSyncLoop() * g)));
      }
      return st;
    });
    if (status) return status;
  }
  if (const uint16_t status = TimeScalePart(track, track.GetTrack(), factor)) return status;
  return TimeScalePart(track, track.GetDirectionTrack(), factor);
}

uint16_t CDSPProcessor::TimeScalePart(CTrk& track, CTrack* part, double factor) {
  std::vector<Item> items;
  if (!ReadItems(part, items)) return 0;
  for (Item& item : items) item.time = Tick(std::trunc(item.time * factor));
  SortItems(items);
  // A last event less than 10 ticks past a bar line is pulled back onto it, so rounding does not
  // lengthen the phrase: 3845 becomes 3840.
  if (!items.empty() && items.back().time % kBarTicks < 10)
    items.back().time -= items.back().time % kBarTicks;
  if (const uint16_t status = InstallItems(track, part, items)) return status;
  // Measured from the phrase just installed, so this has to follow InstallItems.
  part->SetLoopLengthBeats(part->GetMidiLengthBeats());
  return 0;
}
