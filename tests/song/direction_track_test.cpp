/*
 * Drives the gesture engine with scripted key operations and ticks, then compares its return
 * value, the messages in the buffer and the resulting play modes. A direction track is filled and
 * given its modes before Start, because Start already reads the phrase; most tests then set it
 * idle so that the first press is the gesture under test. GetEvents takes ticks that do not go
 * backwards, plus a slot phrase that may play along and an echo track. In trigger modes 5 to 7 the
 * engine copies a piece of its phrase into the echo track, which then delivers the notes through
 * its own GetEvents.
 */
#include "song/direction_track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "track_test_support.h"

namespace {

using track_test::Ev;
using track_test::Fill;
using track_test::Messages;
using track_test::Msg;

// A status byte holds the command in its high nibble and the channel in its low one, so these two
// are on channel 0 and the kOn2 and kOff2 forms differ only by the remapped channel.
constexpr BYTE kOn = 0x90;
constexpr BYTE kOff = 0x80;
// Players in these tests are on channel 2.
constexpr BYTE kOn2 = 0x92;
constexpr BYTE kOff2 = 0x82;

class DirectionTrackTest : public ::testing::Test, public track_test::PoolTest {};

// One call of the gesture engine at `tick`, after the slot-state operations in `acts`: P press,
// R release, L lock, U unlock, S stop, E engage.
struct Step {
  DWORD tick;
  const char* acts;
  // Checked apart from the number of messages, because the two can differ: the release at tick 60
  // under plain phrase mode 1 returns 2 while three note-offs are in the buffer.
  int result;
  std::vector<Msg> heard;
};

// One table row: the settings and phrases for a fresh set of tracks, the calls to make on them,
// and the play mode the direction track must be left in.
struct Gesture {
  const char* name;
  WORD trigger;
  WORD phrase_mode;
  // Length in ticks during which a replay shuts out the phrase. A press at 260 with a hold of 200
  // covers everything up to 460, so the note-on at 400 is dropped and the one at 960 sounds again.
  DWORD hold;
  std::vector<Ev> direction;
  std::vector<Ev> phrase;
  std::vector<Step> steps;
  WORD play_mode_after;
};

// Applies the letters from left to right, and the order counts: "PL" must press first, since Lock
// does nothing on a slot that is not active.
void Act(CDirectionTrack& d, const char* acts) {
  for (const char* a = acts; *a; ++a) {
    switch (*a) {
      case 'P':
        d.PressKey();
        break;
      case 'R':
        d.ReleaseKey();
        break;
      case 'L':
        d.Lock();
        break;
      case 'U':
        d.Unlock();
        break;
      case 'S':
        d.Stop();
        break;
      case 'E':
        d.Engage();
        break;
    }
  }
}

// Phrases of the table, on channel 0 (the players move them to channel 2).
const std::vector<Ev> kNotes = {{0, kOn, 60, 100},   {100, kOff, 60, 64}, {240, kOn, 64, 100},
                                {340, kOff, 64, 64}, {960, kOn, 67, 100}, {1060, kOff, 67, 64}};
// The second note follows the first by 60 ticks, close enough for the default chord window:
// trigger 3 replays both, while trigger 1 replays just the later one.
const std::vector<Ev> kChord = {
    {0, kOn, 60, 100}, {60, kOn, 64, 100}, {400, kOff, 60, 64}, {400, kOff, 64, 64}};
// After the first note-off at 150 the next event is a note-on at 400. A press at 100 therefore
// waits for the grid line at 240, while a press at 300 finds that note-on next and leaves it to
// the phrase.
const std::vector<Ev> kGridPhrase = {
    {0, kOn, 60, 100}, {150, kOff, 60, 64}, {400, kOn, 62, 100}, {450, kOff, 62, 64}};
// With the replay held from 260 to 460, the note at 400 falls inside the hold, its note-off at 500
// falls after it, and the note at 960 is the first that can sound.
const std::vector<Ev> kHoldPhrase = {{0, kOn, 60, 100},   {100, kOff, 60, 64}, {240, kOn, 64, 100},
                                     {300, kOff, 64, 64}, {400, kOn, 65, 100}, {500, kOff, 65, 64},
                                     {960, kOn, 67, 100}};
const std::vector<Ev> kSlotPhrase = {{0, kOn, 72, 100}, {120, kOff, 72, 64}};
// Note 74 has no note-off of its own, so it is still ringing when the direction note arrives at
// 480 and the engine itself has to end it.
const std::vector<Ev> kFillPhrase = {{0, kOn, 72, 100}, {100, kOff, 72, 64}, {200, kOn, 74, 100}};
// The gap before 480 gives phrase mode 4 room to fill with the slot phrase.
const std::vector<Ev> kLateNote = {{480, kOn, 60, 100}, {600, kOff, 60, 64}};
// Lies between the press at 100 and the grid line at 240, so the slot phrase gets in before the
// quantized replay is due.
const std::vector<Ev> kLateSlotNote = {{160, kOn, 72, 100}};

// Rows with trigger 0 let the phrase mode choose what plays; triggers 1 and 3 replay on the press,
// and 2 and 4 line the replay up with a grid of 240 ticks. A replayed note cut off by the next one
// gets a note-off with the velocity of its note-on, 100, whereas a key release sends 128.
TEST_F(DirectionTrackTest, EveryGestureModeInOneTable) {
  const Gesture gestures[] = {
      {"trigger 1 replays the newest note, holds it to the next note, releases ringing",
       1,
       0,
       0,
       kNotes,
       {},
       {{200, "", 0, {}},
        {250, "", 0, {}},
        {300, "P", 1, {{kOn2, 64, 100}}},
        {340, "", 0, {}},  // the replayed note's own note-off is passed over
        {960, "", 2, {{kOff2, 64, 100}, {kOn2, 67, 100}}},
        {1000, "R", 1, {{kOff2, 67, 128}}}},
       kPlayIdle},
      {"trigger 1 keeps only the last of two close notes",
       1,
       0,
       0,
       kChord,
       {},
       {{130, "", 0, {}}, {200, "P", 1, {{kOn2, 64, 100}}}},
       kPlayOn},
      {"trigger 3 replays the chord",
       3,
       0,
       0,
       kChord,
       {},
       {{130, "", 0, {}}, {200, "P", 2, {{kOn2, 60, 100}, {kOn2, 64, 100}}}},
       kPlayOn},
      {"trigger 2 waits for the grid line when the next note is far",
       2,
       0,
       0,
       kGridPhrase,
       {},
       {{50, "", 0, {}},
        {100, "P", 0, {}},
        {239, "", 0, {}},
        {240, "", 1, {{kOn2, 60, 100}}},
        {400, "", 2, {{kOff2, 60, 100}, {kOn2, 62, 100}}}},
       kPlayOn},
      {"trigger 2 lets the phrase go on when its next event is a note-on",
       2,
       0,
       0,
       kGridPhrase,
       {},
       {{200, "", 0, {}}, {300, "P", 0, {}}, {400, "", 1, {{kOn2, 62, 100}}}},
       kPlayOn},
      {"trigger 4 on a grid line replays at once",
       4,
       0,
       0,
       kChord,
       {},
       {{130, "", 0, {}}, {480, "P", 2, {{kOn2, 60, 100}, {kOn2, 64, 100}}}},
       kPlayOn},
      {"hold time swallows what comes while the replay holds",
       1,
       0,
       200,
       kHoldPhrase,
       {},
       {{250, "", 0, {}},
        {260, "P", 1, {{kOn2, 64, 100}}},
        {420, "", 0, {}},
        {960, "", 0, {}},  // after the hold a note-off still waits
        {961, "", 2, {{kOff2, 64, 100}, {kOn2, 67, 100}}}},
       kPlayOn},
      {"trigger 1 with phrase mode 1 plays the slot phrase along",
       1,
       1,
       0,
       kNotes,
       kSlotPhrase,
       {{50, "", 0, {}}, {60, "P", 1, {{kOn2, 60, 100}}}, {120, "", 2, {{kOff2, 60, 100}, {kOff2, 72, 64}}}},
       kPlayOn},
      {"trigger 2 with phrase mode 1 lets a close slot-phrase note fill",
       2,
       1,
       0,
       kGridPhrase,
       kLateSlotNote,
       {{50, "", 0, {}}, {100, "P", 0, {}}, {160, "", 2, {{kOff2, 60, 64}, {kOn2, 72, 100}}}},
       kPlayFill},
      {"plain phrase mode 0 plays the phrase as it stands",
       0,
       0,
       0,
       kNotes,
       {},
       {{50, "", 0, {}},
        {100, "P", 1, {{kOff2, 60, 64}}},
        {240, "", 1, {{kOn2, 64, 100}}},
        {300, "R", 1, {{kOff2, 64, 128}}},
        {960, "", 0, {}}},
       kPlayIdle},
      {"plain phrase mode 1 adds the slot phrase and a release ends both",
       0,
       1,
       0,
       kNotes,
       kSlotPhrase,
       {{0, "P", 2, {{kOn2, 60, 100}, {kOn2, 72, 100}}},
        {60, "R", 2, {{kOff2, 60, 128}, {kOff2, 72, 128}, {kOff2, 72, 128}}}},
       kPlayIdle},
      {"plain phrase mode 2 while locked plays only the slot phrase",
       0,
       2,
       0,
       kNotes,
       kSlotPhrase,
       {{0, "PL", 1, {{kOn2, 72, 100}}}, {120, "", 1, {{kOff2, 72, 64}}}, {240, "", 0, {}}},
       kPlayStart},
      {"plain phrase mode 2 unlocked plays only the direction phrase",
       0,
       2,
       0,
       kNotes,
       kSlotPhrase,
       {{0, "P", 1, {{kOn2, 60, 100}}}, {120, "", 1, {{kOff2, 60, 64}}}},
       kPlayOn},
      {"plain phrase mode 3 touches nothing",
       0,
       3,
       0,
       kNotes,
       kSlotPhrase,
       {{0, "P", 0, {}}, {500, "", 0, {}}},
       kPlayStart},
      {"plain phrase mode 4 fills with the slot phrase until the next direction note",
       0,
       4,
       0,
       kLateNote,
       kFillPhrase,
       {{10, "P", 1, {{kOn2, 72, 100}}},
        {250, "", 2, {{kOff2, 72, 64}, {kOn2, 74, 100}}},
        {480, "", 2, {{kOff2, 74, 64}, {kOn2, 60, 100}}},
        {600, "", 1, {{kOff2, 60, 64}}}},
       kPlayOn},
      {"idle walks silently", 0, 0, 0, kNotes, kSlotPhrase, {{100, "", 0, {}}, {1000, "", 0, {}}}, kPlayIdle},
  };
  // Tracks and buffer are built anew for each row, so no cursor, play mode or ringing note leaks
  // from one gesture into the next.
  for (const Gesture& g : gestures) {
    CDirectionTrack d;
    CTrack p;
    CTrack e;
    Fill(d, g.direction);
    Fill(p, g.phrase);
    // The cast gives both list elements the same type, which the deduction of the braced list
    // needs. The echo track is left out because no row uses a trigger above 4.
    for (CTrack* t : {static_cast<CTrack*>(&d), &p}) {
      // One pass outlasts the latest step at tick 1000, so no row meets the wrap of the loop.
      t->SetLoopLength(1920);
      t->SetRemapChannel(2);
    }
    d.SetTriggerMode(g.trigger);
    d.SetPhraseMode(g.phrase_mode);
    d.SetHoldTime(g.hold);
    d.Start(0);
    // Idle makes the phrase advance silently until a step presses the key. That walk matters,
    // since a replay uses the notes already passed.
    d.SetPlayMode(kPlayIdle);
    p.Start(0);
    p.SetPlayMode(kPlayIdle);
    e.SetPlayMode(kPlayIdle);
    CMidiEventBuffer buffer;
    for (const Step& s : g.steps) {
      // The operations come before the call at the same tick, so a press is answered by that very
      // call and not by the next one.
      Act(d, s.acts);
      const int result = d.GetEvents(s.tick, buffer, CTrack::kEventCapacity, &p, &e);
      EXPECT_EQ(result, s.result) << g.name << " at " << s.tick;
      // The buffer is shared by the steps of a row, yet only the new messages are expected, so
      // each call has to start by dropping what the last one left.
      EXPECT_EQ(Messages(buffer), s.heard) << g.name << " at " << s.tick;
    }
    EXPECT_EQ(d.GetPlayMode(), g.play_mode_after) << g.name;
  }
}

// Note 60 starts at 0 and is released at 10, well before its own note-off at 100, so the single
// message at 10 can only come from the release. It stays on channel 0 as no remap channel is set.
TEST_F(DirectionTrackTest, ReleaseMarkerChoosesRingingOrEndingNoteOffs) {
  for (BOOL marker : {1, 0}) {
    CDirectionTrack d;
    CTrack p;
    CTrack e;
    Fill(d, kNotes);
    d.SetLoopLength(1920);
    d.SetTriggerMode(0);
    d.SetReleaseMarker(marker);
    d.Start(0);
    d.PressKey();
    CMidiEventBuffer buffer;
    d.GetEvents(0, buffer, CTrack::kEventCapacity, &p, &e);
    d.ReleaseKey();
    EXPECT_EQ(d.GetEvents(10, buffer, CTrack::kEventCapacity, &p, &e), 1);
    // A marker gives 128, which is outside the seven-bit range of a MIDI data byte and so cannot
    // be mistaken for a velocity from the phrase; without one the note-off carries 64. The cast is
    // needed because braces forbid narrowing an int.
    EXPECT_EQ(Messages(buffer), (std::vector<Msg>{{kOff, 60, BYTE(marker ? 128 : 64)}}));
  }
}

TEST_F(DirectionTrackTest, ReplayAndFlushAreNeverCutByTheCapacity) {
  CDirectionTrack d;
  CTrack p;
  CTrack e;
  std::vector<Ev> chord;
  // Forty keys, 40 to 79, all at tick 0: more than the capacity of 10 passed below.
  for (int i = 0; i < 40; ++i) chord.push_back({0, kOn, static_cast<BYTE>(40 + i), 100});
  Fill(d, chord);
  d.SetLoopLength(1920);
  d.SetTriggerMode(3);
  // The widest possible window keeps notes from being left out of the chord for their age, so only
  // the chord limit can shorten it.
  d.SetChordWindow(0xFFFFFFFF);
  d.Start(0);
  d.SetPlayMode(kPlayIdle);
  CMidiEventBuffer buffer;
  d.GetEvents(1, buffer, 10, &p, &e);
  d.PressKey();
  // The result stays 2 even though the whole chord is in the buffer, so a caller must take the
  // number of messages from the buffer.
  EXPECT_EQ(d.GetEvents(2, buffer, 10, &p, &e), 2);
  // The first note-on from the start and the remembered notes, up to the chord limit.
  EXPECT_EQ(buffer.GetMessageCount(), CDirectionTrack::kMaxChordNotes);
  d.ReleaseKey();
  EXPECT_EQ(d.GetEvents(3, buffer, 10, &p, &e), 2);
  EXPECT_EQ(buffer.GetMessageCount(), CDirectionTrack::kMaxChordNotes);  // the pending note-offs
}

// Sets up a phrase whose next call captures a piece into the echo track. Tests read notes from e_
// itself, because d_ only reports that the echo carries them.
class EchoTest : public DirectionTrackTest {
 protected:
  // 60 at 0..100, 62 at 480..580, then a pause longer than the capture gap before 64 at 3000.
  void SetUp() override {
    Fill(d_, {{0, kOn, 60, 100},
              {100, kOff, 60, 64},
              {480, kOn, 62, 100},
              {580, kOff, 62, 64},
              {3000, kOn, 64, 100},
              {3100, kOff, 64, 64}});
    // Times continue past the end of a pass: the first note of the second pass is due at 3840.
    d_.SetLoopLength(3840);
    d_.SetRemapChannel(2);
    d_.Start(0);
    d_.SetPlayMode(kPlayIdle);
    // Requests a capture at the next call, which sets the flag back to 0 once the piece is taken.
    d_.SetRecapture(1);
    e_.SetPlayMode(kPlayIdle);
  }
  int Call(DWORD tick) { return d_.GetEvents(tick, buffer_, CTrack::kEventCapacity, &p_, &e_); }

  CDirectionTrack d_;
  // Stays empty, so nothing in these tests can come from a slot phrase.
  CTrack p_;
  CTrack e_;
  CMidiEventBuffer buffer_;
};

// The silence of 2420 ticks between 580 and 3000 ends the first piece, whereas the 740 ticks from
// 3100 to the wrap at 3840 do not end the second. The default capture gap therefore lies between
// these two.
TEST_F(EchoTest, CaptureTakesThePieceUpToTheFirstLongPause) {
  d_.SetTriggerMode(5);
  EXPECT_EQ(Call(0), 0);
  // The captured events are already on channel 2, so the remap is applied while copying and not
  // when the echo plays.
  EXPECT_EQ(track_test::Events(*e_.GetMidiFile()),
            (std::vector<Ev>{
                {0, kOn2, 60, 100}, {100, kOff2, 60, 64}, {480, kOn2, 62, 100}, {580, kOff2, 62, 64}}));
  // The length runs from the first event of the piece to its last one; the pause behind it is not
  // part of the loop.
  EXPECT_EQ(e_.GetLoopLength(), 580u);
  EXPECT_EQ(d_.GetNextEventTime(), 3000u);
  EXPECT_EQ(d_.GetRecapture(), 0);

  d_.PressKey();
  EXPECT_EQ(Call(10), CDirectionTrack::kEchoCarries);
  EXPECT_EQ(d_.GetPlayMode(), kPlayOn);
  EXPECT_EQ(e_.GetPlayMode(), kPlayOn);
  EXPECT_TRUE(buffer_.IsEmpty());
  EXPECT_EQ(e_.GetEvents(10, buffer_), 1);  // the piece starts at the press
  EXPECT_EQ(Call(20), CDirectionTrack::kEchoCarries);

  // The next due event captures the next piece, which runs on into the next pass of the phrase
  // until the pause, and restarts it.
  EXPECT_EQ(Call(3000), CDirectionTrack::kEchoCarries);
  // Times are counted from the start of the piece. The note at 0 in the second pass is due at
  // 3840, so it lands at 3840 - 3000 = 840, and the last note-off at 3840 + 580 - 3000 = 1420.
  EXPECT_EQ(track_test::Events(*e_.GetMidiFile()), (std::vector<Ev>{{0, kOn2, 64, 100},
                                                                    {100, kOff2, 64, 64},
                                                                    {840, kOn2, 60, 100},
                                                                    {940, kOff2, 60, 64},
                                                                    {1320, kOn2, 62, 100},
                                                                    {1420, kOff2, 62, 64}}));
  EXPECT_EQ(e_.GetLoopLength(), 1420u);
  EXPECT_EQ(d_.GetNextEventTime(), 3840u + 3000);
  EXPECT_EQ(e_.GetLoopStart(), 3000u);

  d_.ReleaseKey();
  // The release reaches the echo track only through the next call of the engine.
  Call(3010);
  EXPECT_EQ(e_.GetPlayMode(), kPlayRelease);
}

// The press at 100 has 140 ticks to wait for the line at 240. After each start the engine returns
// to kPlayStart, so a held key starts the echo again at 480.
TEST_F(EchoTest, QuantizedEchoStartsOnEachGridLineWhileHeld) {
  d_.SetTriggerMode(6);
  Call(0);
  d_.PressKey();
  EXPECT_EQ(Call(100), 0);
  EXPECT_EQ(d_.GetWaitLeft(), 140u);
  EXPECT_EQ(Call(239), 0);
  EXPECT_EQ(Call(240), CDirectionTrack::kEchoCarries);
  EXPECT_EQ(e_.GetLoopStart(), 240u);
  EXPECT_EQ(d_.GetPlayMode(), kPlayStart);
  // A start on a grid line waits a whole grid for the next.
  EXPECT_EQ(Call(240), 0);
  EXPECT_EQ(Call(479), 0);
  EXPECT_EQ(Call(480), CDirectionTrack::kEchoCarries);
  EXPECT_EQ(e_.GetLoopStart(), 480u);
}

// A second press finds the echo still playing. The engine first puts it into release and stays in
// kPlayStart; only when the echo has let its notes go and is idle does the next call start it, at
// tick 32 and not at the press.
TEST_F(EchoTest, OneShotWithoutRingingReleasesTheEchoBeforeStartingAgain) {
  d_.SetTriggerMode(7);
  d_.SetReleaseMarker(0);
  Call(0);
  d_.PressKey();
  EXPECT_EQ(Call(10), CDirectionTrack::kEchoCarries);
  EXPECT_EQ(e_.GetPlayMode(), kPlayOn);
  d_.ReleaseKey();
  Call(20);
  d_.PressKey();
  EXPECT_EQ(Call(30), CDirectionTrack::kEchoCarries);
  EXPECT_EQ(e_.GetPlayMode(), kPlayRelease);
  EXPECT_EQ(d_.GetPlayMode(), kPlayStart);
  e_.GetEvents(31, buffer_);  // the echo lets its notes go
  EXPECT_EQ(e_.GetPlayMode(), kPlayIdle);
  EXPECT_EQ(Call(32), CDirectionTrack::kEchoCarries);
  EXPECT_EQ(e_.GetPlayMode(), kPlayOn);
  EXPECT_EQ(e_.GetLoopStart(), 32u);
}

// Eight notes stand 240 ticks apart, and the step from 1680 over the wrap to 1920 is 240 as well,
// so no pause would ever end the piece. The capture must stop by itself after one pass, or it
// would not finish.
TEST_F(EchoTest, CaptureOfALoopWithoutPausesStopsAfterOnePass) {
  std::vector<Ev> dense;
  for (DWORD t = 0; t < 1920; t += 240) dense.push_back({t, kOn, 60, 100});
  Fill(d_, dense);
  d_.SetLoopLength(1920);
  d_.Start(0);
  d_.SetTriggerMode(5);
  d_.SetRecapture(1);
  Call(0);
  EXPECT_EQ(track_test::Events(*e_.GetMidiFile()).size(), 8u);
  EXPECT_EQ(e_.GetLoopLength(), 1680u);
  EXPECT_EQ(d_.GetNextEventTime(), 1920u);
}

// The only event is both first and last, which gives a loop length of 0. Such a loop has no time
// to advance by, so the echo plays it once and then reports -1, however late the tick.
TEST_F(EchoTest, APieceOfOneEventPlaysOncePerStart) {
  Fill(d_, {{0, kOn, 60, 100}});
  d_.SetLoopLength(1920);
  d_.Start(0);
  d_.SetTriggerMode(5);
  d_.SetRecapture(1);
  Call(0);
  EXPECT_EQ(e_.GetLoopLength(), 0u);
  e_.Start(0);
  e_.SetPlayMode(kPlayOn);
  EXPECT_EQ(e_.GetEvents(0, buffer_), 1);
  EXPECT_EQ(e_.GetEvents(100000, buffer_), -1);
}

// Needs no events, since only the state word and the play mode are followed. The calls build on
// each other, so moving one changes what the later lines must expect.
TEST_F(DirectionTrackTest, SlotStateOperations) {
  CDirectionTrack d;
  d.PressKey();
  EXPECT_EQ(d.GetStateWord(), kStateActive | kStateKeyHeld);
  EXPECT_EQ(d.GetPlayMode(), kPlayStart);
  d.Lock();
  EXPECT_EQ(d.GetLockedCopy(), 1);
  d.SetStateBit3();
  EXPECT_EQ(d.GetFxCopy(), 1);
  d.ReleaseKey();  // locked: keeps playing
  EXPECT_EQ(d.GetStateWord(), kStateActive | kStateLocked | kStateFx);
  d.SetPlayMode(kPlayOn);
  d.Silence();  // locked and the key up: released
  EXPECT_EQ(d.GetPlayMode(), kPlayRelease);
  d.Unsilence();
  EXPECT_EQ(d.GetPlayMode(), kPlayOn);
  EXPECT_EQ(d.IsSilenced(), 0);
  // Set just before Stop to show that Stop clears the active, locked and effect bits but leaves
  // the content bit alone.
  d.GetState().SetContent();
  d.Stop();
  EXPECT_EQ(d.GetStateWord(), kStateContent);
  EXPECT_EQ(d.GetLockedCopy(), 0);
  EXPECT_EQ(d.GetFxCopy(), 0);
  d.Lock();  // not active: nothing
  EXPECT_EQ(d.IsLocked(), 0);
  d.Engage();
  EXPECT_EQ(d.GetPlayMode(), kPlayOn);
  EXPECT_EQ(d.IsActive(), 1);
  d.Silence();
  d.PressKey();  // silenced: starts again
  EXPECT_EQ(d.GetPlayMode(), kPlayStart);
}

// Settings and events are copied by separate calls. Each setting gets a value of its own, so a
// mixed-up pair of fields would show; the gain of 0.1 must not arrive, and the copy keeps 0.8.
TEST_F(DirectionTrackTest, CopyTakesGesturesButNotTheGain) {
  CDirectionTrack source;
  Fill(source, kNotes);
  source.SetGain(0.1);
  source.SetName("Bass");
  source.SetTriggerMode(6);
  source.SetPhraseMode(4);
  source.SetHoldTime(30);
  source.SetGrid(120);
  source.SetChordWindow(10);
  source.SetCaptureGap(20);
  source.SetExclusion(3, 1);
  source.SetSwing(70);
  source.GetState().SetContent();
  CDirectionTrack copy;
  copy.CopySettings(source);
  copy.CopyMidiData(source);
  EXPECT_EQ(copy.GetGain(), 0.8);
  EXPECT_EQ(copy.GetName(), CString("Bass"));
  EXPECT_EQ(copy.GetTriggerMode(), 6);
  EXPECT_EQ(copy.GetPhraseMode(), 4);
  EXPECT_EQ(copy.GetHoldTime(), 30u);
  EXPECT_EQ(copy.GetGrid(), 120u);
  EXPECT_EQ(copy.GetChordWindow(), 10u);
  EXPECT_EQ(copy.GetCaptureGap(), 20u);
  EXPECT_EQ(copy.GetExclusion(3), 1);
  EXPECT_EQ(copy.GetSwing(), 70);
  EXPECT_EQ(copy.HasContent(), 1);
  EXPECT_EQ(copy.GetMemorySize(), copy.GetMidiFile()->GetBufferSize() + 1004);
  EXPECT_EQ(track_test::Events(*copy.GetMidiFile()).size(), kNotes.size());
}

// The controller at 0 is skipped and the note-on at 100 is stored at time 0, already remapped:
// 0x90 with channel 9 gives 0x99. A press at tick 0 can therefore replay a note the phrase has not
// reached yet.
TEST_F(DirectionTrackTest, StartPutsTheFirstNoteOnInTheLastChord) {
  CDirectionTrack d;
  Fill(d, {{0, 0xB0, 7, 100}, {100, kOn, 62, 90}});
  d.SetRemapChannel(9);
  d.SetLoopLength(1920);
  d.Start(0);
  EXPECT_EQ(track_test::Events(d.GetLastChordTrack()), (std::vector<Ev>{{0, 0x99, 62, 90}}));
  d.PressKey();
  CMidiEventBuffer buffer;
  CTrack p, e;
  EXPECT_EQ(d.GetEvents(0, buffer, CTrack::kEventCapacity, &p, &e), 1);
  EXPECT_EQ(Messages(buffer), (std::vector<Msg>{{0x99, 62, 90}}));
  EXPECT_TRUE(d.IsReplayPending());
}

}  // namespace
