// Performance recording: snapshot differences as events, playback onto the slots, seeking, the
// length for export and the file form with its version-1 repair.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "song/direction_track.h"
#include "song/performance_recording.h"
#include "song/song.h"
#include "song_test_support.h"

namespace {

using song_test::SongTest;
using Bytes = std::vector<uint8_t>;

// A flat copy of an event that can be written as a braced row. bpm defaults to 0.0, so rows that
// are not tempo events can leave it out.
struct Ev {
  DWORD time;
  SHORT type;
  SHORT slot;
  WORD value;
  double bpm = 0.0;
};

// Copies the events out in list order, so the tests can compare them by index without touching the
// list.
std::vector<Ev> Events(const CSessionList& list) {
  std::vector<Ev> out;
  for (POSITION pos = list.GetHeadPosition(); pos;) {
    const auto* e = static_cast<const CPlivexEvent*>(list.GetNext(pos));
    out.push_back({e->GetTime(), e->GetType(), e->GetSlot(), e->GetValue(), e->GetFloatValue()});
  }
  return out;
}

std::vector<Ev> OfType(const std::vector<Ev>& events, SHORT type) {
  std::vector<Ev> out;
  for (const Ev& e : events) {
    if (e.type == type) out.push_back(e);
  }
  return out;
}

// Tempo events carry a double and no slot or value, so they need the other constructor.
// InsertSorted places each one by its time.
void Add(CSessionList& list, const std::vector<Ev>& events) {
  for (const Ev& e : events) {
    list.InsertSorted(e.type == kEventTempo ? new CPlivexEvent(e.time, e.type, e.bpm)
                                            : new CPlivexEvent(e.time, e.type, e.slot, e.value));
  }
}

// The archive is closed before the bytes are taken, so that its buffer has reached the memory
// file.
Bytes Store(CSessionList& list) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  list.Serialize(ar);
  ar.Close();
  return mem.CopyContents();
}

void Load(CSessionList& list, const Bytes& bytes) {
  CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  list.Serialize(ar);
}

// Low byte first, the order in which the archive stores numbers.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
// One event takes 20 bytes: a version word of 1, four bytes of time, three half words and an
// eight-byte double. The double is fixed at 0.0, so a list built this way cannot carry a real
// tempo.
void PutEvent(Bytes& b, DWORD time, SHORT type, SHORT slot, WORD value) {
  Put16(b, 1);
  Put32(b, time);
  Put16(b, static_cast<uint16_t>(type));
  Put16(b, static_cast<uint16_t>(slot));
  Put16(b, value);
  for (int i = 0; i < 8; ++i) b.push_back(0);  // 0.0
}

// A list as a file holds it: the count, the class record with the first event, the others by class
// index, and the list's version word.
Bytes ListBytes(const std::vector<Ev>& events, uint16_t version) {
  Bytes b;
  Put16(b, static_cast<uint16_t>(events.size()));
  for (size_t i = 0; i < events.size(); ++i) {
    if (i == 0) {
      // 0xFFFF announces a class not seen before in the archive; its schema, the length of its
      // name and the name follow.
      Put16(b, 0xFFFF);
      Put16(b, 1);
      Put16(b, 12);
      for (char c : std::string("CPlivexEvent")) b.push_back(static_cast<uint8_t>(c));
    } else {
      // Later events refer back to that class: index 1 with the high bit set as the class mark.
      Put16(b, 0x8001);
    }
    PutEvent(b, events[i].time, events[i].type, events[i].slot, events[i].value);
  }
  Put16(b, version);
  return b;
}

// Equal times count as ordered; only a step backwards fails.
bool InTimeOrder(const std::vector<Ev>& events) {
  for (size_t i = 1; i < events.size(); ++i) {
    if (events[i].time < events[i - 1].time) return false;
  }
  return true;
}

using Recording = SongTest;

// Recording against an empty previous state writes out the whole state. Slot 0 is loaded but idle,
// and at tick 0 that is left out as the starting condition, so only the engaged slot 1 gives a
// state event.
TEST_F(Recording, TheFirstRecordingHoldsTheWholeStateButIdleLoadedSlots) {
  Place(0);            // loaded, idle: 0x100
  Place(1)->Engage();  // 0x101
  CSessionState previous, current;
  CSessionList list;
  current.EmitChanges(0, song_, &previous, &list);
  const std::vector<Ev> events = Events(list);
  const std::vector<Ev> states = OfType(events, kEventSlotState);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].slot, 1);
  EXPECT_EQ(states[0].value, 0x101);
  ASSERT_EQ(OfType(events, kEventTempo).size(), 1u);
  EXPECT_EQ(OfType(events, kEventTempo)[0].bpm, 120.0);
  EXPECT_EQ(OfType(events, kEventPan).size(), 16u);
  EXPECT_EQ(OfType(events, kEventVolume).size(), 16u);
  EXPECT_EQ(OfType(events, kEventTranspose).size(), 16u);
  // The extra values are compared against -1, 99 and 99.
  const std::vector<Ev> extra = OfType(events, kEventExtra);
  const std::vector<Ev> pair = OfType(events, kEventExtraPair);
  ASSERT_EQ(extra.size(), 1u);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0].slot, 0);
  EXPECT_EQ(pair[1].slot, 1);
  // One state, one tempo, 16 each of pan, volume and transpose, one extra and two pairs: 1 + 1 +
  // 48 + 1 + 2 = 53.
  EXPECT_EQ(events.size(), 53u);

  // The same loaded idle slot one tick later is recorded.
  CSessionState fresh;
  CSessionList later;
  // The leaving-out applies to tick 0 only: at tick 1 the idle 0x100 of slot 0 is written next to
  // the 0x101 of slot 1.
  current.EmitChanges(1, song_, &fresh, &later);
  EXPECT_EQ(OfType(Events(later), kEventSlotState).size(), 2u);
}

// Each step changes the song, emits the differences and then makes the current state the previous
// one. Without that last copy a change would be recorded again at each later step.
TEST_F(Recording, OnlyDifferencesAreRecordedAndAutoPanIsStampedEarly) {
  CTrk* a = Place(0);
  CTrk* b = Place(1);
  // With this auto-pan step a pan event is stamped 15 ticks before the tick it is noticed at: 100
  // becomes 85. At tick 10 the result would be below zero and is held at 0.
  a->SetAutoPanStep(5);
  // One pair of states writes each step into a list of its own, the other every step into one list.
  CSessionState previous, current, previous_all, current_all;
  CSessionList list;
  current.EmitChanges(0, song_, &previous, &list);
  previous.CopyFrom(&current);
  previous_all.CopyFrom(&current);
  // The first emission writes the full starting state; it is thrown away so that only the steps
  // are counted.
  list.DeleteAll();

  struct Step {
    DWORD tick;
    std::function<void()> change;
    std::vector<Ev> expected;
  };
  // The rows list the events in list order, so the early pan comes before the others of its step.
  // Tick 120 changes nothing and records nothing, and Engage followed by Lock in one step gives
  // one event with the combined word 0x103.
  const Step steps[] = {
      {10, [&] { a->SetPan(30), a->SetVolume(20); }, {{0, kEventPan, 0, 30}, {10, kEventVolume, 0, 20}}},
      {50, [&] { b->SetPan(40); }, {{50, kEventPan, 1, 40}}},  // no auto-pan: stamped as it is
      {90, [&] { b->SetVolume(33); }, {{90, kEventVolume, 1, 33}}},
      {100,
       [&] { a->SetPan(31), a->SetVolume(21), a->SetTranspose(-2); },
       {{85, kEventPan, 0, 31},
        {100, kEventVolume, 0, 21},
        {100, kEventTranspose, 0, static_cast<WORD>(-2)}}},
      {120, [&] {}, {}},
      {130, [&] { song_->SetTempo(100.0f, 0); }, {{130, kEventTempo, 0, 0, 100.0}}},
      {140, [&] { b->Engage(), b->Lock(); }, {{140, kEventSlotState, 1, 0x103}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.tick);
    CSessionList step_list;
    s.change();
    current.EmitChanges(s.tick, song_, &previous, &step_list);
    previous.CopyFrom(&current);
    const std::vector<Ev> got = Events(step_list);
    ASSERT_EQ(got.size(), s.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].time, s.expected[i].time) << i;
      EXPECT_EQ(got[i].type, s.expected[i].type) << i;
      EXPECT_EQ(got[i].slot, s.expected[i].slot) << i;
      EXPECT_EQ(got[i].value, s.expected[i].value) << i;
      EXPECT_EQ(got[i].bpm, s.expected[i].bpm) << i;
    }
    // Into one list the steps stay in time order: the pan stamped 85 goes before the volume that
    // an earlier step recorded at 90.
    current_all.EmitChanges(s.tick, song_, &previous_all, &list);
    previous_all.CopyFrom(&current_all);
  }
  // The steps add up to 2 + 1 + 1 + 3 + 0 + 1 + 1 = 9 events.
  ASSERT_EQ(list.GetCount(), 9);
  EXPECT_TRUE(InTimeOrder(Events(list)));
}

// Once the song has ended, the last emission writes a stop for the slot that was active and then a
// tempo event of 0.0, the end mark, 10 ticks later at 910. Slot 3 was loaded but idle and gives no
// event.
TEST_F(Recording, TheLastStepStopsActiveSlotsAndMarksTheEnd) {
  Place(0)->Engage();
  Place(3);
  CSessionState previous, current;
  // The state before the end goes into previous, so that only what ending the song changed is
  // recorded.
  current.Capture(song_);
  previous.CopyFrom(&current);
  song_->EndAt(900);  // no end preference: ends at once
  ASSERT_TRUE(song_->IsEnded());
  CSessionList list;
  current.EmitChanges(900, song_, &previous, &list);
  const std::vector<Ev> events = Events(list);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].time, 900u);
  EXPECT_EQ(events[0].type, kEventSlotState);
  EXPECT_EQ(events[0].slot, 0);
  EXPECT_EQ(events[0].value, kStateContent);
  EXPECT_EQ(events[1].time, 910u);
  EXPECT_EQ(events[1].type, kEventTempo);
  EXPECT_EQ(events[1].bpm, 0.0);
}

// A state event names the word a slot should reach, and playback gets there from whatever the slot
// is doing. Each case sets up a start, plays one event and compares the resulting word.
TEST_F(Recording, PlaybackBringsEachSlotToTheRecordedWord) {
  struct Case {
    const char* name;
    std::function<void(CTrk*)> before;
    WORD event;
    WORD after;
  };
  // As the cases show, 0x100 is a loaded slot, and the low bits add engaged (1), locked (2),
  // silenced (4), FX (8) and key held (0x10). FX is lost when an untransposed slot is engaged by
  // the event, giving 0x101 for 0x109, but it can be set on a slot that is already engaged.
  const Case cases[] = {
      {"engage", nullptr, 0x101, 0x101},
      {"engage locked", nullptr, 0x103, 0x103},
      {"engage with the key held", nullptr, 0x111, 0x111},
      {"engage locked and silenced", nullptr, 0x107, 0x107},
      {"engage with FX on a transposed track", [](CTrk* t) { t->SetTranspose(2); }, 0x109, 0x109},
      {"engage with FX needs a transposed track", nullptr, 0x109, 0x101},
      {"an idle word changes nothing", nullptr, 0x100, 0x100},
      {"stop", [](CTrk* t) { t->PressKey(); }, 0x100, 0x100},
      {"lock, then let the key go", [](CTrk* t) { t->PressKey(); }, 0x103, 0x103},
      {"unlock", [](CTrk* t) { t->Engage(), t->Lock(); }, 0x101, 0x101},
      {"FX set directly", [](CTrk* t) { t->Engage(); }, 0x109, 0x109},
      {"FX cleared", [](CTrk* t) { t->SetTranspose(3), t->Engage(), t->SetStateBit3(); }, 0x101, 0x101},
      {"silence", [](CTrk* t) { t->Engage(), t->Lock(); }, 0x107, 0x107},
      {"unsilence", [](CTrk* t) { t->Engage(), t->Lock(), t->Silence(); }, 0x103, 0x103},
      {"press under a lock", [](CTrk* t) { t->Engage(), t->Lock(); }, 0x113, 0x113},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTrk* track = Place(4);
    if (c.before) c.before(track);
    CSessionList list;
    Add(list, {{50, kEventSlotState, 4, c.event}});
    // The list holds a single event, and running out would otherwise end the mix before the word
    // is checked.
    list.SetEndAtEnd(0);
    list.Rewind(0);
    // An event is due once the tick reaches its time: nothing happens at 49, and the event at 50
    // is played at 50.
    EXPECT_EQ(list.PlayBack(song_, 49, kPlayBackPerStep), 0);
    EXPECT_EQ(list.PlayBack(song_, 50, kPlayBackPerStep), 1);
    EXPECT_EQ(track->GetDirectionTrack()->GetStateWord(), c.after);
  }
}

// Events up to and including the given tick are applied in one call. The end mark is a tempo of
// 0.0: it ends the song and is not set as a tempo.
TEST_F(Recording, PlaybackSetsTempoAndSlotValuesAndEndsAtTheEndMark) {
  CTrk* a = Place(2);
  CSessionList list;
  Add(list, {{0, kEventPan, 2, 11},
             {0, kEventVolume, 2, 44},
             {0, kEventTranspose, 2, static_cast<WORD>(-7)},
             {10, kEventTempo, 0, 0, 133.0},
             {20, kEventExtra, 0, 5},
             {30, kEventTempo, 0, 0, 0.0}});
  list.Rewind(0);
  list.PlayBack(song_, 10, kPlayBackPerStep);
  EXPECT_EQ(a->GetPan(), 11);
  EXPECT_EQ(a->GetVolume(), 44);
  EXPECT_EQ(a->GetTranspose(), -7);
  // Playing events for slot 2 also makes its track the current one.
  EXPECT_EQ(song_->GetCurrentTrack(), a);
  EXPECT_EQ(song_->GetTempo(), 133.0f);
  EXPECT_FALSE(song_->IsEnded());
  list.PlayBack(song_, 40, kPlayBackPerStep);
  EXPECT_TRUE(song_->IsEnded());
  EXPECT_EQ(list.GetCurrentEvent(), nullptr);
}

TEST_F(Recording, ThePanelFollowsThePlayedSlotWhenAsked) {
  song_test::RecordingView view;
  song_->SetSongUI(&view);
  Place(2);
  Place(3);
  Place(4)->Engage();
  // Loading and engaging the tracks may already have called the view; only calls made by playback
  // should count.
  view.Clear();
  CSessionList list;
  Add(list, {{0, kEventVolume, 2, 50},
             {1, kEventPan, 2, 20},
             {2, kEventSlotState, 4, 0x100},  // turning a slot off does not move the panel
             {3, kEventVolume, 3, 60},
             {4, kEventSlotState, 40, 0x101}});  // no such slot
  list.Rewind(0);
  list.PlayBack(song_, 10, kPlayBackPerStep);
  EXPECT_TRUE(view.calls.empty());  // the switch is off
  Engine().recorderSwitch = 1;
  // The first pass ran to the end of the list, so it has to go back before it can play again.
  list.Rewind(0);
  list.PlayBack(song_, 10, kPlayBackPerStep);
  // Slot 2 is reported once for its two events, since it is already shown when the pan arrives.
  // The switch-off and the slot number outside the range report nothing.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"trackInfo slot2", "trackInfo slot3"}));
  // The view is local to this test while the song belongs to the fixture, so it is detached before
  // it goes out of scope.
  song_->SetSongUI(nullptr);
}

// The last argument limits how many due events one call applies; the rest wait for the next call.
// The result tells whether something was played and is not a count: two applied events return 1,
// and so does the single one left over.
TEST_F(Recording, PlaybackAppliesAtMostTheCountItIsGiven) {
  Place(0);
  CSessionList list;
  Add(list, {{5, kEventVolume, 0, 10}, {6, kEventVolume, 0, 20}, {7, kEventVolume, 0, 30}});
  list.Rewind(0);
  EXPECT_EQ(list.PlayBack(song_, 100, 2), 1);
  EXPECT_EQ(song_->GetSlotTrack(0)->GetVolume(), 20);
  EXPECT_FALSE(song_->IsEnded());
  EXPECT_EQ(list.PlayBack(song_, 100, 2), 1);
  EXPECT_EQ(song_->GetSlotTrack(0)->GetVolume(), 30);
  // The list ran out: with end-at-end the mix ends.
  EXPECT_TRUE(song_->IsEnded());
  EXPECT_EQ(list.PlayBack(song_, 200, 2), 0);
}

// Rewind looks for the first event at or after a tick, whereas StateAt looks for the last state of
// a slot at or before one. At 300 the event stamped 300 already counts, so the state is 0x113.
TEST_F(Recording, RewindStateAtAndSeek) {
  CSessionList list;
  Add(list, {{100, kEventSlotState, 0, 0x111},
             {300, kEventSlotState, 0, 0x113},
             {500, kEventSlotState, 0, 0x103},
             {2000, kEventSlotState, 0, 0x100},
             {2010, kEventTempo, 0, 0, 0.0}});
  list.Rewind(301);
  EXPECT_EQ(list.GetCurrentEvent()->GetTime(), 500u);
  list.Rewind(500);
  EXPECT_EQ(list.GetCurrentEvent()->GetTime(), 500u);
  list.Rewind(5000);  // nothing that late: the first event
  EXPECT_EQ(list.GetCurrentEvent()->GetTime(), 100u);
  // The -1 shows that StateAt writes its result even when it finds no event: before tick 100, and
  // for slot 1, it gives 0.
  SHORT state = -1;
  list.StateAt(0, state, 99);
  EXPECT_EQ(state, 0);
  list.StateAt(0, state, 300);
  EXPECT_EQ(state, 0x113);
  list.StateAt(0, state, 1999);
  EXPECT_EQ(state, 0x103);
  list.StateAt(1, state, 1999);
  EXPECT_EQ(state, 0);
}

// Starting in the middle must put each slot into the state it had reached by then, without
// replaying the key presses one by one. Slot 0 comes up as 0x103 and slot 1 as 0x109, and the list
// then stands at the next event, 2000.
TEST_F(Recording, PlaybackFromAPositionStartsInTheRecordedState) {
  CTrk* a = Place(0);
  CTrk* b = Place(1);
  // Slot 1 has to be transposed, because FX would otherwise be dropped when the slot is engaged.
  b->SetTranspose(4);
  Add(*song_->GetRecording(), {{0, kEventSlotState, 1, 0x101},
                               {100, kEventSlotState, 0, 0x111},
                               {300, kEventSlotState, 0, 0x113},
                               {500, kEventSlotState, 0, 0x103},
                               {700, kEventSlotState, 1, 0x109},
                               {1000, kEventVolume, 0, 55},
                               {2000, kEventSlotState, 0, 0x100},
                               {2010, kEventTempo, 0, 0, 0.0}});
  song_->SetModeWord(kModePlayBack);
  song_->Play(kCodePlay, 1000, -1);
  EXPECT_FALSE(song_->IsWaitingForFirstKey());
  EXPECT_EQ(a->GetDirectionTrack()->GetStateWord(), 0x103);
  EXPECT_EQ(b->GetDirectionTrack()->GetStateWord(), 0x109);
  EXPECT_EQ(a->GetVolume(), 55);  // the event at the seek tick itself
  EXPECT_EQ(song_->GetCurrentTick(), 1000u);
  EXPECT_EQ(song_->Clock(), 1000u);
  EXPECT_EQ(song_->GetRecording()->GetCurrentEvent()->GetTime(), 2000u);
  clock_.clock().Advance(1050);  // tick 2009: the stop at 2000 is due, the end mark at 2010 not yet
  song_->RunQueuedCommands();
  EXPECT_EQ(song_->GetCurrentTick(), 2009u);
  EXPECT_TRUE(song_->IsPlaying());
  EXPECT_EQ(a->GetDirectionTrack()->GetStateWord(), 0x100);
  EXPECT_EQ(b->GetDirectionTrack()->GetStateWord(), 0x109);
}

TEST_F(Recording, LengthForExport) {
  CSessionList list;
  // An empty list counts as one second.
  EXPECT_EQ(list.DurationSeconds(120.0f), 1.0);
  Add(list, {{4800, kEventVolume, 0, 1}});
  // 4800 ticks are 10 beats, and at 120 BPM that is 5 seconds.
  EXPECT_DOUBLE_EQ(list.DurationSeconds(120.0f), 5.0);
  // The last two arguments scale the result: 2 and 1 give four times 5 * 44100, or 882000, while 1
  // and 0 give the plain 5 * 22050, or 110250.
  EXPECT_EQ(list.GetLengthInSamples(120.0f, 44100, 2, 1), 5 * 44100 * 2 * 2);
  EXPECT_EQ(list.GetLengthInSamples(120.0f, 22050, 1, 0), 5 * 22050);
  // A tempo change halfway: a second at 120, then two at 60.
  CSessionList changed;
  Add(changed, {{960, kEventTempo, 0, 0, 60.0}, {1920, kEventSlotState, 0, 0x100}});
  // 960 ticks at 120 BPM take one second, the next 960 at 60 BPM take two.
  EXPECT_DOUBLE_EQ(changed.DurationSeconds(120.0f), 3.0);
  // The end mark's 0.0 does not divide what follows it.
  CSessionList marked;
  Add(marked, {{960, kEventTempo, 0, 0, 0.0}, {1920, kEventSlotState, 0, 0x100}});
  EXPECT_DOUBLE_EQ(marked.DurationSeconds(120.0f), 2.0);
  // Tempos from a damaged file count as play-back plays them: held to 20..999 BPM.
  CSessionList slow;
  Add(slow, {{0, kEventTempo, 0, 0, 1e-30}, {480, kEventSlotState, 0, 0x100}});
  // 1e-30 is held to 20 BPM, so 480 ticks, one beat, take 60 / 20 = 3 seconds.
  EXPECT_DOUBLE_EQ(slow.DurationSeconds(120.0f), 3.0);
  CSessionList fast;
  Add(fast, {{0, kEventTempo, 0, 0, 1e30}, {999 * 480, kEventSlotState, 0, 0x100}});
  // 1e30 is held to 999 BPM, and 999 beats then take 60 seconds.
  EXPECT_DOUBLE_EQ(fast.DurationSeconds(120.0f), 60.0);
}

TEST_F(Recording, FileFormRoundTripsByteForByte) {
  CSessionList list;
  Add(list, {{0, kEventSlotState, 1, 0x111}, {480, kEventVolume, 3, 90}});
  const Bytes stored = Store(list);
  // The expected bytes are built by hand, which also fixes 2 as the version that storing writes.
  EXPECT_EQ(stored, ListBytes({{0, kEventSlotState, 1, 0x111}, {480, kEventVolume, 3, 90}}, 2));

  CSessionList loaded;
  Add(loaded, {{7, kEventPan, 0, 1}});  // what a list held before is replaced
  Load(loaded, stored);
  EXPECT_TRUE(loaded.IsValid());
  EXPECT_EQ(loaded.GetVersion(), 2);
  const std::vector<Ev> events = Events(loaded);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].time, 480u);
  EXPECT_EQ(events[1].value, 90);
  // Loading leaves the list at its first event, ready to play.
  EXPECT_EQ(loaded.GetCurrentEvent()->GetTime(), 0u);
  EXPECT_EQ(Store(loaded), stored);
}

// Two kinds of trouble are handled differently. An odd version or order is still read, marked
// invalid or sorted, while a record that cannot be read in full raises an exception and leaves the
// list empty.
TEST_F(Recording, DamagedAndOlderFiles) {
  {
    SCOPED_TRACE("an unknown version is read but marked invalid");
    CSessionList list;
    Load(list, ListBytes({{5, kEventVolume, 0, 1}}, 7));
    EXPECT_FALSE(list.IsValid());
    EXPECT_EQ(list.GetCount(), 1);
  }
  {
    SCOPED_TRACE("a list out of time order is put in order");
    CSessionList list;
    Load(list, ListBytes({{50, kEventVolume, 0, 1}, {35, kEventPan, 0, 2}, {60, kEventVolume, 0, 3}}, 2));
    EXPECT_TRUE(InTimeOrder(Events(list)));
    EXPECT_EQ(Events(list)[0].type, kEventPan);
  }
  {
    SCOPED_TRACE("a cut-off list raises the archive's end of file and keeps nothing");
    CSessionList list;
    Bytes bytes = ListBytes({{5, kEventVolume, 0, 1}, {6, kEventVolume, 0, 2}}, 2);
    // Eight bytes take away the list's version word and six bytes of the second event's double.
    // The first event was complete, yet it must not stay behind.
    bytes.resize(bytes.size() - 8);
    EXPECT_THROW(Load(list, bytes), CArchiveException);
    EXPECT_TRUE(list.IsEmpty());
  }
  {
    SCOPED_TRACE("a list without its version word keeps nothing");
    CSessionList list;
    Bytes bytes = ListBytes({{5, kEventVolume, 0, 1}}, 2);
    // Only the version word is missing here; both the events and their count are whole.
    bytes.resize(bytes.size() - 2);
    EXPECT_THROW(Load(list, bytes), CArchiveException);
    EXPECT_TRUE(list.IsEmpty());
  }
  {
    SCOPED_TRACE("an event of another version raises bad schema");
    CSessionList list;
    Bytes bytes = ListBytes({{5, kEventVolume, 0, 1}}, 2);
    // The index skips the count, the 0xFFFF mark, the class schema, the name length and the 12
    // letters of the name, 20 bytes in all.
    bytes[2 + 2 + 2 + 2 + 12] = 2;  // the event's own version word
    EXPECT_THROW(Load(list, bytes), CArchiveException);
  }
}

// Loading a version 1 list drops idle loaded slots at tick 0 and adds a stop for a slot that is
// still active at the end. A slot that already has its own stop gets no second one.
TEST_F(Recording, Version1ListsAreRepaired) {
  CSessionList list;
  Load(list, ListBytes({{0, kEventSlotState, 0, 0x100},  // an idle loaded slot at 0: dropped
                        {0, kEventSlotState, 1, 0x111},
                        {100, kEventSlotState, 2, 0x101},
                        {400, kEventSlotState, 2, 0x100},
                        {500, kEventSlotState, 1, 0x113},
                        {600, kEventVolume, 1, 40}},
                       1));
  EXPECT_TRUE(list.IsValid());
  const std::vector<Ev> events = Events(list);
  // Six events went in, one was dropped and one added, so the count is six again.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].slot, 1);  // the dropped event is gone
  // Slot 1 was left active: it stops 10 ticks before the last event. Slot 2 had stopped.
  EXPECT_EQ(events[4].time, 590u);
  EXPECT_EQ(events[4].type, kEventSlotState);
  EXPECT_EQ(events[4].slot, 1);
  EXPECT_EQ(events[4].value, kStateContent);
  EXPECT_EQ(events[5].time, 600u);

  // A list that ends before tick 10 stops its slots at 0, not four billion ticks on.
  CSessionList early;
  // The last event is at 4, so 10 ticks before it would wrap around in unsigned arithmetic; the
  // stop is held at 0. It still has to come after the start at the same tick, or the slot would be
  // left playing.
  Load(early, ListBytes({{0, kEventSlotState, 3, 0x101}, {4, kEventVolume, 3, 1}}, 1));
  const std::vector<Ev> e = Events(early);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].time, 0u);
  EXPECT_EQ(e[1].value, kStateContent);
  // Four ticks at 120 BPM are only a few milliseconds, but the length is given as one second, as
  // for an empty list.
  EXPECT_EQ(early.DurationSeconds(120.0f), 1.0);
}

}  // namespace
