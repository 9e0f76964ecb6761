// The studio-code dispatcher: slot states before, a sequence of codes, the slot states, lights and
// modifier words after.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "song/direction_track.h"
#include "song/plivex_event.h"
#include "song/song.h"
#include "song_test_support.h"

namespace {

using song_test::SongTest;

// The value half of a (code, value) pair: a slot or modifier code is sent once with D when its key
// goes down and once with U when it comes up.
constexpr int D = kKeyDown;
constexpr int U = kKeyUp;

// Slots 0, 1 and 8 hold tracks; every other slot is empty.
struct Slots {
  // Place returns these tracks, so a setup can change a slot's state directly before any code is
  // dispatched.
  CTrk* s0;
  CTrk* s1;
  CTrk* s8;
};

// One row of the table: a starting state, the codes sent in order, and what must be seen once the
// last code has been handled.
struct DispatchCase {
  const char* name;
  // Null when the three slots start stopped. It runs after the song has been started and the
  // recall sent.
  std::function<void(Slots&)> setup;
  std::vector<std::pair<int, int>> codes;
  // In these words 0x100 marks content, 0x001 active, 0x002 locked, 0x004 silenced by solo, 0x008
  // FX and 0x010 a held key. So 0x103 is active and locked, and 0x115 is active and held while
  // solo silences the others.
  std::array<WORD, 3> words;            // slots 0, 1, 8
  // The image follows from the word: 0x100 gives 7, a held 0x111 gives 1, 0x103 gives 2, 0x107
  // gives 3, 0x10B gives 4 and 0x115 gives 5. A held slot with FX, 0x119, still gives 1.
  std::array<int, 3> lights;            // their light images
  // Pairs of an index into the UI state array and the value expected there. An empty list checks
  // none of these words.
  std::vector<std::pair<int, int>> ui;  // further words of the UI state array
};

// Brings a slot to 0x103 by calling the track itself, so no lock key is seen by the dispatcher and
// no modifier counts as held when the codes begin.
void EngageLocked(CTrk* t) {
  t->Engage();
  t->Lock();
}

// Codes 0 to 8 in these rows are slot keys. The modifiers are 17 for lock, 18 for solo, 19 for FX,
// 20 for bank shift and 92 for one-shot. Bank shift pairs slot 0 with slot 8, which is why slot 8
// holds a track.
const DispatchCase kCases[] = {
    {"a key down engages while it is held",
     nullptr,
     {{0, D}},
     {0x111, 0x100, 0x100},
     {1, 7, 7},
     {{kSnapCurrentSlot, 0}}},
    {"the key up releases an unlocked slot", nullptr, {{0, D}, {0, U}}, {0x100, 0x100, 0x100}, {7, 7, 7}, {}},
    {"lock held while pressing locks the slot",
     nullptr,
     {{17, D}, {0, D}, {0, U}, {17, U}},
     {0x103, 0x100, 0x100},
     {2, 7, 7},
     {{kSnapLockHeld, 0}}},
    {"lock held while pressing unlocks a locked slot",
     [](Slots& s) { EngageLocked(s.s0); },
     {{17, D}, {0, D}, {17, U}, {0, U}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {}},
    {"lock pressed while a key is held locks that slot",
     nullptr,
     {{0, D}, {17, D}, {17, U}, {0, U}},
     {0x103, 0x100, 0x100},
     {2, 7, 7},
     {}},
    {"one-shot engages and locks; its key-up goes to the other bank",
     nullptr,
     {{92, D}, {0, D}, {0, U}},
     {0x103, 0x100, 0x100},
     {2, 7, 7},
     {}},
    {"one-shot stops a locked slot",
     [](Slots& s) { EngageLocked(s.s0); },
     {{92, D}, {0, D}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {}},
    {"solo silences every engaged slot",
     [](Slots& s) {
       // Both slots go from 0x103 to 0x107: solo adds the silenced bit and keeps active and
       // locked, so that releasing solo can restore them. Slot 8 is not engaged and keeps 0x100.
       EngageLocked(s.s0);
       EngageLocked(s.s1);
     },
     {{18, D}},
     {0x107, 0x107, 0x100},
     {3, 3, 7},
     {{kSnapSoloHeld, 1}, {kSnapSoloAny, 1}, {kSnapSoloLatched, 0}, {kSnapMasterMode, 7}}},
    {"releasing solo restores the slots",
     [](Slots& s) {
       EngageLocked(s.s0);
       EngageLocked(s.s1);
     },
     {{18, D}, {18, U}},
     {0x103, 0x103, 0x100},
     {2, 2, 7},
     {{kSnapSoloHeld, 0}, {kSnapSoloAny, 0}}},
    {"a slot pressed under solo sounds while its key is held",
     [](Slots& s) { EngageLocked(s.s0); },
     {{18, D}, {1, D}},
     {0x107, 0x115, 0x100},
     {3, 5, 7},
     {}},
    {"released under solo it goes, and solo gives back the rest",
     [](Slots& s) { EngageLocked(s.s0); },
     {{18, D}, {1, D}, {1, U}, {18, U}},
     {0x103, 0x100, 0x100},
     {2, 7, 7},
     {}},
    {"solo pressed with lock held stays latched",
     [](Slots& s) { EngageLocked(s.s0); },
     {{17, D}, {18, D}, {18, U}, {17, U}},
     {0x107, 0x100, 0x100},
     {3, 7, 7},
     {{kSnapSoloLatched, 1}, {kSnapSoloHeld, 0}, {kSnapSoloAny, 1}}},
    {"a repeated solo key-down and the key-up after it change nothing",
     [](Slots& s) { EngageLocked(s.s0); },
     {{18, D}, {18, D}, {18, U}},
     {0x107, 0x100, 0x100},
     {3, 7, 7},
     {{kSnapSoloHeld, 1}}},
    {"bank shift moves a held key to the other bank",
     nullptr,
     {{0, D}, {20, D}},
     {0x100, 0x100, 0x111},
     {7, 7, 1},
     {{kSnapBankHeld, 1}, {kSnapBankAny, 1}}},
    {"the key-up after the bank move releases the partner",
     nullptr,
     {{0, D}, {20, D}, {0, U}, {20, U}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {{kSnapBankHeld, 0}}},
    {"bank shift with lock held latches",
     nullptr,
     {{17, D}, {20, D}, {20, U}, {17, U}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {{kSnapBankLatched, 1}, {kSnapBankAny, 1}}},
    {"an excluded locked slot stops while the key is held",
     [](Slots& s) {
       EngageLocked(s.s1);
       // The exclusion belongs to the slot whose key is pressed: the first argument names the slot
       // to be stopped, here slot 1, and the second switches the exclusion on.
       s.s0->GetDirectionTrack()->SetExclusion(1, 1);
     },
     {{0, D}},
     {0x111, 0x100, 0x100},
     {1, 7, 7},
     {}},
    {"and comes back engaged and locked at the key-up",
     [](Slots& s) {
       EngageLocked(s.s1);
       s.s0->GetDirectionTrack()->SetExclusion(1, 1);
     },
     {{0, D}, {0, U}},
     {0x100, 0x103, 0x100},
     {7, 2, 7},
     {}},
    {"an excluded held slot lost its key and stays stopped",
     [](Slots& s) {
       // Held but not locked, slot 1 is at 0x111 here. The exclusion takes its key away, and
       // unlike a locked slot it doesn't come back when slot 0 is released.
       s.s1->PressKey();
       s.s0->GetDirectionTrack()->SetExclusion(1, 1);
     },
     {{0, D}, {0, U}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {}},
    {"FX sets FX on transposed slots and stays latched from the start",
     [](Slots& s) {
       // FX marks a slot only when it is transposed. Slot 0 ends at 0x10B, while slot 1, engaged
       // the same way but at transposition 0, stays at 0x103.
       s.s0->SetTranspose(3);
       EngageLocked(s.s0);
       EngageLocked(s.s1);
     },
     {{19, D}, {19, U}},
     {0x10B, 0x103, 0x100},
     {4, 2, 7},
     {{kSnapFxLatched, 1}, {kSnapFxHeld, 0}}},
    {"FX unlatched with lock clears at its key-up",
     [](Slots& s) {
       // FX is latched from the start, so pressing it with lock held takes the latch away. The FX
       // bit then goes with the FX key-up, which leaves 0x103.
       s.s0->SetTranspose(3);
       EngageLocked(s.s0);
     },
     {{17, D}, {19, D}, {17, U}, {19, U}},
     {0x103, 0x100, 0x100},
     {2, 7, 7},
     {{kSnapFxLatched, 0}, {kSnapFxAny, 0}}},
    {"a transposed slot pressed under latched FX plays with FX",
     [](Slots& s) { s.s0->SetTranspose(-2); },
     {{0, D}},
     {0x119, 0x100, 0x100},
     {1, 7, 7},
     {}},
    {"code 81 stops the master phrase",
     nullptr,
     {{81, D}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {{kSnapMasterMode, 7}}},
    {"code 82 starts it again",
     nullptr,
     {{81, D}, {82, 0}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {{kSnapMasterMode, 0}}},
    {"an empty slot's key only selects it",
     nullptr,
     {{5, D}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {{kSnapCurrentSlot, 5}}},
    {"codes the song does not handle change nothing",
     nullptr,
     {{3, 99}, {60, D}},
     {0x100, 0x100, 0x100},
     {7, 7, 7},
     {{kSnapCurrentSlot, 3}}},
};

using SongDispatcher = SongTest;

// Each row gets a new song and a cleared process state, because latches, held keys and slot words
// would otherwise carry over into the next row.
TEST_F(SongDispatcher, CodesChangeSlotStatesAndLights) {
  for (const DispatchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    delete song_;
    ResetSongProcessState();
    song_ = new CSong;
    Slots slots{Place(0), Place(1), Place(8)};
    song_->Play(kCodePlay, 0, -1);
    // Start the clock with a recall, so that the first slot key acts like every other.
    Dispatch(kCodeRecallFirst, D);
    ASSERT_FALSE(song_->IsWaitingForFirstKey());
    // This has to come after the recall, since a recall writes slot states from a stored snapshot
    // and could overwrite what the setup prepared.
    if (c.setup) c.setup(slots);
    for (const auto& [code, value] : c.codes) Dispatch(code, value);
    // Maps the three positions of words and lights to the slots they describe; index 2 is slot 8,
    // not slot 2.
    const int slot_ids[3] = {0, 1, 8};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Word(slot_ids[i]), c.words[i]) << "slot " << slot_ids[i];
      EXPECT_EQ(CPlivexEvent::GetStateImage(Word(slot_ids[i])), c.lights[i]) << "slot " << slot_ids[i];
    }
    for (const auto& [word, value] : c.ui) EXPECT_EQ(song_->GetUIState()[word], value) << "UI word " << word;
  }
}

// Follows the exclusion words of one track through a key-down and key-up. Besides the switch they
// carry what was stopped, which the key-up needs to put it back.
TEST_F(SongDispatcher, ExclusionWordsRememberWhatTheyStopped) {
  CTrk* a = Place(0);
  CTrk* b = Place(1);
  CTrk* c = Place(2);
  song_->Play(kCodePlay, 0, -1);
  Dispatch(kCodeRecallFirst, D);
  EngageLocked(b);
  c->PressKey();
  a->GetDirectionTrack()->SetExclusion(1, 1);
  a->GetDirectionTrack()->SetExclusion(2, 1);
  Dispatch(0, D);
  // The switch is 1. Stopping the locked slot adds 4, giving 5, and stopping the held slot adds 2,
  // giving 3.
  EXPECT_EQ(a->GetDirectionTrack()->GetExclusion(1), 5);
  EXPECT_EQ(a->GetDirectionTrack()->GetExclusion(2), 3);
  // A key that is held again when the excluding key goes up is pressed again.
  c->PressKey();
  Dispatch(0, U);
  // The key-up uses the remembered bits and clears them, leaving the plain switch for the next
  // press.
  EXPECT_EQ(a->GetDirectionTrack()->GetExclusion(1), 1);
  EXPECT_EQ(a->GetDirectionTrack()->GetExclusion(2), 1);
  EXPECT_EQ(Word(1), 0x103);
  EXPECT_EQ(Word(2), 0x111);
}

// Without a call to Play the key code is refused: the dispatcher returns 0 and neither the slot
// word nor the UI state changes.
TEST_F(SongDispatcher, NothingHappensWhileStopped) {
  Place(0);
  EXPECT_EQ(Dispatch(0, D), 0);
  EXPECT_EQ(song_->GetSlotTrack(0)->GetDirectionTrack()->GetStateWord(), 0x100);
  EXPECT_EQ(song_->GetUIState()[0], 0);
}

TEST_F(SongDispatcher, TheFirstLoadedSlotKeyStartsTheClock) {
  Place(3);
  // Record mode is set before the start, so the same key that starts the clock also has to set the
  // two recording flags checked below.
  song_->SetModeWord(kModeRecord);
  song_->Play(kCodePlay, 0, -1);
  ASSERT_TRUE(song_->IsWaitingForFirstKey());
  clock_.clock().Advance(700);
  song_->PushCommand(5, D);  // an empty slot does not start it
  song_->RunQueuedCommands();
  EXPECT_TRUE(song_->IsWaitingForFirstKey());
  // An empty slot's key selects that slot once the clock runs, but while the song waits it doesn't
  // even do that.
  EXPECT_EQ(song_->GetCurrentSlot(), 0);
  EXPECT_FALSE(song_->WasKeyPressedWhileRecording());

  clock_.clock().Advance(300);
  song_->PushCommand(3, D);
  song_->RunQueuedCommands();
  EXPECT_FALSE(song_->IsWaitingForFirstKey());
  // The 1000 ms spent waiting don't count: the clock starts at the moment of the key, so the tick
  // is 0.
  EXPECT_EQ(song_->GetClockStart(), clock_.clock().NowMs());
  EXPECT_EQ(song_->GetCurrentTick(), 0u);
  EXPECT_EQ(song_->GetCurrentSlot(), 3);
  EXPECT_EQ(Word(3), 0x111);
  EXPECT_TRUE(song_->WasKeyPressedWhileRecording());
  EXPECT_TRUE(song_->IsPerformanceRecorded());
  clock_.clock().Advance(500);
  song_->RunQueuedCommands();
  // At 120 beats a minute a beat lasts 500 ms, and a beat has 480 ticks, so 500 ms bring the song
  // exactly to tick 480.
  EXPECT_EQ(song_->GetCurrentTick(), 480u);
}

TEST_F(SongDispatcher, ARecallStartsTheClockAndStoreKeepsTheStates) {
  CTrk* a = Place(0);
  song_->Play(kCodePlay, 0, -1);
  clock_.clock().Advance(250);
  // Any recall code starts the clock, here the one for snapshot 2, which nobody has stored.
  Dispatch(kCodeRecallFirst + 2, D);
  EXPECT_FALSE(song_->IsWaitingForFirstKey());
  EXPECT_EQ(song_->GetClockStart(), clock_.clock().NowMs());

  EngageLocked(a);
  // The offset from the first store code is the snapshot number, and the recall codes count the
  // same way. Word 0 of the table is the state of slot 0.
  Dispatch(kCodeStoreFirst + 5, D);
  EXPECT_EQ(song_->GetStoredSnapshot(5)[0], 0x103);
  // Stopping drops the slot to 0x100, so the 0x103 checked at the end can only come from the
  // recall.
  a->Stop();
  Dispatch(kCodeRecallFirst + 5, D);
  EXPECT_EQ(Word(0), 0x103);
}

TEST_F(SongDispatcher, EndClearsTheLoopAndEndsAtTheNextStep) {
  Place(0);
  song_->Play(kCodePlay, 0, -1);
  // Set beforehand so that the check below shows the end code clearing it. One run of the queue is
  // enough to clear the flag and end the song.
  song_->SetLoopFlag(1);
  song_->PushCommand(kCodeEnd, D);
  song_->RunQueuedCommands();
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_FALSE(song_->GetLoopFlag());
  EXPECT_TRUE(song_->IsEnded());
}

}  // namespace
