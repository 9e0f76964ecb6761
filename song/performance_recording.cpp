/*
 * Records what changes in a song while it plays as a list of timed events, and plays that list
 * back. CSessionState takes a snapshot of tempo, slots and extra values; EmitChanges compares it
 * with the previous snapshot and inserts an event for each difference. CSessionList keeps the
 * events in time order and steps through them with cursor_ and current_, which must move together:
 * Rewind sets them, and PlayBack applies the events that are due and advances. The same list gives
 * the recording's length and is stored with the mix; reading it sorts the events, adapts version 1
 * and rewinds.
 */
#include "song/performance_recording.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "audio/synth/synth.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "song/direction_track.h"
#include "song/song.h"
#include "song/song_switches.h"
#include "song/trk.h"

PLIVEX_IMPLEMENT_SERIAL(CSessionState, CObject, 1)
PLIVEX_IMPLEMENT_SERIAL(CSessionList, CObList, 2)

namespace {

// Turns the standard allocation failure into the framework's memory exception, so callers get an
// event or an exception and need no null test.
template <class... Args>
CPlivexEvent* NewEvent(Args... args) {
  try {
    return new CPlivexEvent(args...);
  } catch (const std::bad_alloc&) {
    ThrowMemoryException();
  }
}

WORD TrackStateWord(const CTrk* track) {
  const CDirectionTrack* direction = track ? track->GetDirectionTrack() : nullptr;
  // A missing track or direction track reads as 0, the same as a slot with no state bit set.
  return direction ? direction->GetStateWord() : 0;
}

}  // namespace

// ---- CSessionState ----

CSessionState::CSessionState() { Reset(); }

void CSessionState::Reset() {
  version_ = kVersion;
  valid_ = 1;
  tempo_ = 0.0f;
  for (int i = 0; i < kSessionSlots; ++i) {
    states_[i] = 0;
    // The marker makes a first comparison against a reset state report pan, volume and transpose
    // as changed, even where the real value is 0.
    pans_[i] = volumes_[i] = transposes_[i] = kSessionUnseen;
  }
  extra_a_ = -1;
  extra_b_ = 99;
  extra_c_ = 99;
}

// Slots without a track are captured as zeros. The version and valid fields are not touched, and a
// null song leaves the whole snapshot as it was.
void CSessionState::Capture(CSong* song) {
  if (!song) return;
  tempo_ = song->GetTempo();
  for (int i = 0; i < kSessionSlots; ++i) {
    const CTrk* track = song->GetSlotTrack(i);
    pans_[i] = static_cast<SHORT>(track ? track->GetPan() : 0);
    volumes_[i] = static_cast<SHORT>(track ? track->GetVolume() : 0);
    transposes_[i] = static_cast<SHORT>(track ? track->GetTranspose() : 0);
    states_[i] = TrackStateWord(track);
  }
  extra_a_ = song->GetExtraValueA();
  extra_b_ = song->GetExtraValueB();
  extra_c_ = song->GetExtraValueC();
}

// Captures the song into this object, then adds an event for each difference from previous. The
// caller must keep the two snapshots apart: comparing an object with itself would find nothing
// after the capture.
void CSessionState::EmitChanges(DWORD tick, CSong* song, const CSessionState* previous, CSessionList* list) {
  if (!song || !previous || !list) return;
  Capture(song);
  // Every event goes in by its time: a back-stamped pan appended at the tail would put the list out
  // of order, so that playback applied it late and the length counted backwards.
  auto add = [list](CPlivexEvent* event) { list->InsertSorted(event); };

  if (tempo_ != previous->tempo_) add(NewEvent(tick, kEventTempo, static_cast<double>(tempo_)));
  for (int i = 0; i < kSessionSlots; ++i) {
    const SHORT slot = static_cast<SHORT>(i);
    const WORD word = states_[i];
    // At tick 0 a slot that merely has content, with its low byte empty, is the starting state and
    // gets no event; RepairVersion1 removes the same events from old lists. After tick 0 every
    // change of the word is recorded.
    if (word != previous->states_[i] && (tick > 0 || !(word & kStateContent) || (word & kStateLowByte)))
      add(NewEvent(tick, kEventSlotState, slot, word));
    if (pans_[i] != previous->pans_[i]) {
      const CTrk* track = song->GetSlotTrack(i);
      DWORD when = tick;
      // A track with auto-pan gets its pan event kAutoPanLead ticks early. The tick is unsigned,
      // so near the start it is held at 0 instead of wrapping to a huge time.
      if (track && track->GetAutoPanStep() != 0) when = tick <= kAutoPanLead ? 0 : tick - kAutoPanLead;
      add(NewEvent(when, kEventPan, slot, static_cast<WORD>(pans_[i])));
    }
    if (volumes_[i] != previous->volumes_[i])
      add(NewEvent(tick, kEventVolume, slot, static_cast<WORD>(volumes_[i])));
    if (transposes_[i] != previous->transposes_[i])
      add(NewEvent(tick, kEventTranspose, slot, static_cast<WORD>(transposes_[i])));
  }
  // When the song has ended, each active track gets a state without the active bit, which stops it
  // on play-back. A tempo of 0.0 then follows kEndMarkDelay ticks later as the end mark, so the
  // stops come before it.
  if (song->IsEnded()) {
    for (int i = 0; i < kSessionSlots; ++i) {
      const CTrk* track = song->GetSlotTrack(i);
      if (track && track->IsActive())
        add(NewEvent(tick, kEventSlotState, static_cast<SHORT>(i), kStateContent));
    }
    add(NewEvent(tick + kEndMarkDelay, kEventTempo, 0.0));
  }
  if (extra_a_ != previous->extra_a_) add(NewEvent(tick, kEventExtra, SHORT{0}, static_cast<WORD>(extra_a_)));
  if (extra_b_ != previous->extra_b_)
    add(NewEvent(tick, kEventExtraPair, SHORT{0}, static_cast<WORD>(extra_b_)));
  // The slot field tells the two values of this event type apart: 0 is extra_b_, 1 is extra_c_.
  if (extra_c_ != previous->extra_c_)
    add(NewEvent(tick, kEventExtraPair, SHORT{1}, static_cast<WORD>(extra_c_)));
}

// Copies the captured values but not version_ or valid_, which stay this object's own. A null or
// identical source changes nothing.
void CSessionState::CopyFrom(const CSessionState* other) {
  if (!other || other == this) return;
  tempo_ = other->tempo_;
  std::copy(std::begin(other->states_), std::end(other->states_), states_);
  std::copy(std::begin(other->pans_), std::end(other->pans_), pans_);
  std::copy(std::begin(other->volumes_), std::end(other->volumes_), volumes_);
  std::copy(std::begin(other->transposes_), std::end(other->transposes_), transposes_);
  extra_a_ = other->extra_a_;
  extra_b_ = other->extra_b_;
  extra_c_ = other->extra_c_;
}

// ---- CSessionList ----

CSessionList::CSessionList() : CObList(10) {}

CSessionList::~CSessionList() { DeleteAll(); }

// The cursor and current event point into the list, so they are cleared together with the events
// they would otherwise outlive.
void CSessionList::DeleteAll() {
  CObList::DeleteAll();
  cursor_ = nullptr;
  current_ = nullptr;
}

// Events at tick 0 only set the starting state, so a list holding nothing else gives 0. The mix
// writer uses this to choose the export-loop value.
BOOL CSessionList::HasTimedEvents() const {
  for (POSITION pos = GetHeadPosition(); pos;) {
    const auto* event = static_cast<const CPlivexEvent*>(GetNext(pos));
    if (event && event->GetTime() != 0) return 1;
  }
  return 0;
}

// Places the cursor without applying anything. With events at 0, 480 and 960, Rewind(500) stops at
// 960; the events passed over have no effect on the song, and ApplyStateAt can restore the slot
// states they led to.
void CSessionList::Rewind(DWORD position) {
  cursor_ = GetHeadPosition();
  if (position != 0) {
    for (POSITION pos = GetHeadPosition(); pos;) {
      const POSITION here = pos;
      const auto* event = static_cast<const CPlivexEvent*>(GetNext(pos));
      if (event && event->GetTime() >= position) {
        cursor_ = here;
        break;
      }
    }
  }
  current_ = cursor_ ? GetEvent(cursor_) : nullptr;
}

// Scans the whole list and keeps the last match, so of two events at one tick the later in the
// list wins. A slot with no event up to the tick gives 0.
void CSessionList::StateAt(SHORT slot, SHORT& out, DWORD tick) const {
  out = 0;
  for (POSITION pos = GetHeadPosition(); pos;) {
    const auto* event = static_cast<const CPlivexEvent*>(GetNext(pos));
    if (event && event->GetType() == kEventSlotState && event->GetSlot() == slot && event->GetTime() <= tick)
      out = static_cast<SHORT>(event->GetValue());
  }
}

// Rebuilds the slots' states for a start in the middle of the recording. Slots whose word lacks
// the content bit are left untouched; tempo, pan, volume and transpose are not restored here.
void CSessionList::ApplyStateAt(CSong* song, DWORD tick) const {
  if (!song) return;
  for (int i = 0; i < kSessionSlots; ++i) {
    SHORT state = 0;
    StateAt(static_cast<SHORT>(i), state, tick);
    const WORD word = static_cast<WORD>(state);
    CTrk* track = song->GetSlotTrack(i);
    if (!track || !(word & kStateContent)) continue;
    if (!(word & kStateActive)) {
      track->Stop();
      continue;
    }
    // The track must be engaged before the key, lock, silence and effect bits are laid over it.
    track->Engage();
    if (word & kStateKeyHeld) track->PressKey();
    if (word & kStateLocked) track->Lock();
    if (word & kStateSilenced) track->Silence();
    if (word & kStateFx) track->SetStateBit3();
  }
}

void CSessionList::Apply(CSong* song, const CPlivexEvent& event) {
  const SHORT slot = event.GetSlot();
  const WORD value = event.GetValue();
  // A slot number out of range gives no track. Slot events then do nothing, while tempo events
  // still work, as they do not need one.
  CTrk* track = CSong::InSlots(slot) ? song->GetSlotTrack(slot) : nullptr;
  CSynth* synth = song->GetSynth();
  switch (event.GetType()) {
    case kEventSlotState: {
      if (!track) return;
      const WORD now = TrackStateWord(track);
      if (!(now & kStateActive)) {
        // The track is already inactive, so an event that would stop it has nothing to do.
        if (!(value & kStateActive)) return;
        track->Engage();
        if (value & kStateLocked) track->Lock();
        if (value & kStateKeyHeld) {
          track->Stop();
          track->PressKey();
        }
        // The lock is set once more because Stop and PressKey may have run since the first call.
        if (value & kStateLocked) track->Lock();
        if (value & kStateSilenced) track->Silence();
        if (value & kStateFx) track->SetStateBit3();
        return;
      }
      if (!(value & kStateActive)) {
        track->Stop();
        return;
      }
      // Each bit is brought into line with the event, reading the word afresh after each change.
      auto has = [track](WORD bit) { return (TrackStateWord(track) & bit) != 0; };
      // For a track with its key held and no lock, an event with the lock bit but not the key bit
      // calls Lock and then ReleaseKey; bits that already agree cause no call.
      if ((value & kStateLocked) && !has(kStateLocked)) track->Lock();
      if (!(value & kStateLocked) && has(kStateLocked)) track->Unlock();
      if ((value & kStateKeyHeld) && !has(kStateKeyHeld)) track->PressKey();
      if (!(value & kStateKeyHeld) && has(kStateKeyHeld)) track->ReleaseKey();
      if ((value & kStateSilenced) && !has(kStateSilenced)) track->Silence();
      if (!(value & kStateSilenced) && has(kStateSilenced)) track->Unsilence();
      if ((value & kStateFx) && !has(kStateFx)) {
        if (CDirectionTrack* direction = track->GetDirectionTrack()) direction->SetStateBit3();
      }
      if (!(value & kStateFx) && has(kStateFx)) track->ClearStateBit3();
      return;
    }
    case kEventTempo: {
      const double bpm = event.GetFloatValue();
      if (bpm == 0.0) {
        // At the mark's own tick: a step that reaches it late must not move a wait for the downbeat
        // past the next beat, nor start a fade later than it was played.
        song->EndAt(event.GetTime());
        return;
      }
      if (synth) synth->Pump();
      // Out of the float range (or NaN) would be undefined to convert; SetTempo clamps the rest.
      song->SetTempo(std::isfinite(bpm) ? static_cast<float>(std::clamp(bpm, 0.0, 1000.0)) : 0.0f, 0);
      return;
    }
    case kEventPan:
    case kEventVolume:
    case kEventTranspose: {
      if (!track) return;
      // The song's pan, volume and transpose setters below take no slot, so the event's track is
      // made the current one first.
      song->SetCurrentTrackPointer(track);
      if (song_switches::PanelFollows() && synth) synth->Pump();
      // Pan and volume are capped, not cut to the low byte: 300 becomes 255 where a plain cast
      // would give 44. Transpose takes the whole word as signed, so a stored 65533 comes back as
      // -3.
      const BYTE byte = static_cast<BYTE>(std::min<WORD>(value, 255));
      if (event.GetType() == kEventPan) song->SetPan(byte, 0);
      if (event.GetType() == kEventVolume) song->SetVolume(byte, 0);
      if (event.GetType() == kEventTranspose) song->SetTranspose(static_cast<SHORT>(value), 0);
      return;
    }
    // The extra events that EmitChanges records arrive here and change nothing in the song.
    default:
      return;
  }
}

// Applies the events due by tick, at most maxCount in one call; the rest stay at the cursor for
// the next call. Returns 1 when at least one was applied.
int CSessionList::PlayBack(CSong* song, DWORD tick, SHORT maxCount) {
  if (!song || !current_ || current_->GetTime() > tick) return 0;
  SongProcessState& state = GetSongProcessState();
  int applied = 0;
  while (current_ && current_->GetTime() <= tick && applied < maxCount) {
    const CPlivexEvent& event = *current_;
    // An event that switches a slot off does not move the track panel to that slot.
    const bool turns_off = event.GetType() == kEventSlotState && !(event.GetValue() & kStateActive);
    if (song_switches::PanelFollows() && CSong::InSlots(event.GetSlot()) &&
        event.GetSlot() != state.lastShownSlot && !turns_off) {
      state.lastShownSlot = event.GetSlot();
      if (CSynth* synth = song->GetSynth()) synth->PumpAlt();
      if (CSongView* view = song->GetSongUI()) view->ShowTrackInfo(song->GetSlotTrack(event.GetSlot()));
    }
    Apply(song, event);
    ++applied;

    // The cursor moves on only after the event has been applied, and current_ is set from it at
    // once so that the two stay a pair.
    POSITION pos = cursor_;
    if (pos) GetNext(pos);
    cursor_ = pos;
    current_ = pos ? GetEvent(pos) : nullptr;
    if (!current_) {
      cursor_ = nullptr;
      // A list played to its end can end the song by itself, at the tick of this call, when no end
      // mark has done so.
      if (end_at_end_) song->EndAt(tick);
    }
  }
  return applied > 0 ? 1 : 0;
}

// Takes the event into the list behind all those of the same time, so events of one tick keep the
// order they were added in. In a list of 0, 480 and 960, a new 480 goes just before 960. Events
// usually arrive in order, so the tail is tried first.
void CSessionList::InsertSorted(CPlivexEvent* event) {
  if (!event) return;
  const DWORD time = event->GetTime();
  if (IsEmpty() || static_cast<const CPlivexEvent*>(GetTail())->GetTime() <= time) {
    AddTail(event);
    return;
  }
  for (POSITION pos = GetHeadPosition(); pos;) {
    const POSITION here = pos;
    const auto* other = static_cast<const CPlivexEvent*>(GetNext(pos));
    if (other && other->GetTime() > time) {
      InsertBefore(here, event);
      return;
    }
  }
  AddTail(event);
}

void CSessionList::InsertEndMark(DWORD tick) { InsertSorted(NewEvent(tick, kEventTempo, 0.0)); }

// Adds up the time between tempo events at 480 ticks to the beat. With 120 at tick 0, 60 at 1920
// and the end mark at 2880, that is 4 beats at 120 (2 s) plus 2 beats at 60 (2 s), 4 s in all. It
// rewinds the list first, so a play-back position held before the call is lost.
double CSessionList::DurationSeconds(float tempo) {
  Rewind(0);
  const double fallback = std::isfinite(tempo) && tempo > 0.0f ? tempo : 120.0;
  double t0 = 0.0;
  double bpm = fallback;
  double sum = 0.0;
  for (POSITION pos = GetHeadPosition(); pos;) {
    const auto* event = static_cast<const CPlivexEvent*>(GetNext(pos));
    if (!event) continue;
    const bool last = pos == nullptr;
    // Other event types do not change the tempo and are passed over, except the last event, whose
    // time closes the final stretch.
    if (event->GetType() != kEventTempo && !last) continue;
    const double time = event->GetTime();
    if (time > t0) sum += (time - t0) * (1.0 / 480.0) * 60.0 / bpm;
    t0 = std::max(t0, time);
    const double next = event->GetFloatValue();
    // The end mark's 0.0 (or a damaged value) would divide by zero for whatever follows it; the rest is
    // held to the range play-back gives the song, so a damaged tempo cannot make the length infinite.
    if (std::isfinite(next) && next > 0.0) bpm = std::clamp(next, double{kMinTempo}, double{kMaxTempo});
  }
  return std::max(sum, 1.0);
}

// Gives seconds * rate * bytesPerSample, doubled when stereo is 1: 10 s at 44100 with 2 bytes is
// 882000, or 1764000 in stereo. The fraction is cut before the doubling, so the stereo length
// stays even.
int32_t CSessionList::GetLengthInSamples(float tempo, int rate, SHORT bytesPerSample, int stereo) {
  double length = std::trunc(DurationSeconds(tempo) * rate * bytesPerSample);
  if (stereo == 1) length *= 2.0;
  // Written as a negated test so that a NaN also gives 0. Lengths beyond the int32_t range are
  // held at its maximum below.
  if (!(length > 0.0)) return 0;
  return length >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(length);
}

void CSessionList::SortByTime() {
  std::vector<CPlivexEvent*> events;
  events.reserve(static_cast<size_t>(GetCount()));
  bool ordered = true;
  for (POSITION pos = GetHeadPosition(); pos;) {
    auto* event = static_cast<CPlivexEvent*>(GetNext(pos));
    if (!events.empty() && event->GetTime() < events.back()->GetTime()) ordered = false;
    events.push_back(event);
  }
  if (ordered) return;
  // The sort is stable because events of one tick must be applied in the order they were stored.
  std::stable_sort(events.begin(), events.end(),
                   [](const CPlivexEvent* a, const CPlivexEvent* b) { return a->GetTime() < b->GetTime(); });
  // The events are unhooked without being deleted and put back in order. This leaves cursor_
  // pointing at a removed place, so a Rewind must follow, as it does in Serialize.
  RemoveAll();
  for (CPlivexEvent* event : events) AddTail(event);
}

// Brings a version-1 list to the present form: content-only states at tick 0 are dropped, and
// slots still active at the end get a stop event. The list must already be sorted, as the tail is
// taken for the latest event.
void CSessionList::RepairVersion1() {
  for (POSITION pos = GetHeadPosition(); pos;) {
    const POSITION here = pos;
    auto* event = static_cast<CPlivexEvent*>(GetNext(pos));
    const WORD word = event->GetValue();
    if (event->GetType() == kEventSlotState && event->GetTime() == 0 && (word & kStateContent) &&
        !(word & kStateLowByte)) {
      // GetNext has already moved pos on, so taking out the event at here does not disturb the
      // walk.
      RemoveAt(here);
      delete event;
    }
  }
  if (IsEmpty()) return;
  // Wider than a WORD so that -1 can mean that no event was seen; a word of 0 is a real state.
  int32_t last_word[kSessionSlots];
  std::fill(std::begin(last_word), std::end(last_word), -1);
  for (POSITION pos = GetHeadPosition(); pos;) {
    const auto* event = static_cast<const CPlivexEvent*>(GetNext(pos));
    if (event->GetType() == kEventSlotState && CSong::InSlots(event->GetSlot()))
      last_word[event->GetSlot()] = event->GetValue();
  }
  // The end is read before anything is inserted. For a list ending at tick 970 the stops go to
  // 960, the same distance EmitChanges leaves before its end mark.
  const DWORD end = static_cast<const CPlivexEvent*>(GetTail())->GetTime();
  // A list ending before tick 10 stops its slots at 0 rather than four billion ticks on.
  const DWORD stop = end >= kEndMarkDelay ? end - kEndMarkDelay : 0;
  for (int i = 0; i < kSessionSlots; ++i) {
    if (last_word[i] >= 0 && (last_word[i] & kStateActive))
      InsertSorted(NewEvent(stop, kEventSlotState, static_cast<SHORT>(i), kStateContent));
  }
}

void CSessionList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The framework's list form, written here: the owned-list helper stores through this very call.
    ar.WriteCount(static_cast<uint32_t>(GetCount()));
    for (POSITION pos = GetHeadPosition(); pos;) ar.WriteObject(GetNext(pos));
    // The version follows the events in the file, so the reader learns it only after the whole
    // list is in memory.
    version_ = kVersion;
    ar << version_;
    return;
  }
  // The framework's list reader appends; a recording read from a file replaces the one held.
  DeleteAll();
  SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CPlivexEvent));
  try {
    ar >> version_;
  } catch (...) {
    // A list whose end is missing is no recording.
    DeleteAll();
    throw;
  }
  // Sorting comes first, since RepairVersion1 and Rewind both rely on time order.
  SortByTime();
  if (version_ == kVersion) {
    valid_ = 1;
  } else if (version_ == 1) {
    RepairVersion1();
    valid_ = 1;
  } else {
    // A list of any other version keeps its events but is marked as not valid; the read itself
    // does not fail.
    valid_ = 0;
  }
  // Sorting and repairing replace or remove list places, so the cursor is set only after both.
  Rewind(0);
}
