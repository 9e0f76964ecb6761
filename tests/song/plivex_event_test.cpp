/*
 * Checks the packed slot-state word and the event that carries it. Tables of words with expected
 * light numbers are widened with bits that must not matter and passed to the static light lookup.
 * A second table runs one bit operation per row on a fresh event and compares the whole word
 * afterwards. The remaining tests cover the flag getters, the constructors, the two setters and
 * copying, where each setter must leave the other's value alone.
 */
#include "song/plivex_event.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Light states of every combination of the bits that decide them. For an active slot only key held,
// locked, silenced and FX count; for an idle one only content and selected.
struct ImageCase {
  WORD word;
  int image;
};

// Bit 0x01 is active, 0x02 locked, 0x04 silenced, 0x08 FX and 0x10 key held. With the key up,
// locked matters only while silenced is clear: 0x03 gives 2, adding FX (0x0B) gives 4, and adding
// silenced (0x0F) falls back to 3, the same as unlocked.
const ImageCase kActiveImages[] = {
    // key held: silenced decides
    {0x11, 1},
    {0x13, 1},
    {0x19, 1},
    {0x1B, 1},
    {0x15, 5},
    {0x17, 5},
    {0x1D, 5},
    {0x1F, 5},
    // key up
    {0x01, 3},
    {0x09, 3},
    {0x05, 3},
    {0x0D, 3},
    {0x03, 2},
    {0x0B, 4},
    {0x07, 3},
    {0x0F, 3},
};

// Content is 0x100 and selected is 0x200, so the image is 6 plus those two bits read as a number
// from 0 to 3.
const ImageCase kIdleImages[] = {
    {0x000, 6},
    {0x100, 7},
    {0x200, 8},
    {0x300, 9},
};

TEST(SlotStateWord, LightStateOverEveryWordThatMatters) {
  // Bits that never change the light: the unnamed ones of the low byte and the high byte.
  const WORD kNoise[] = {0x0000, 0x0020, 0x0040, 0x0080, 0x00E0, 0x0400, 0x8000, 0xFCE0};
  for (const ImageCase& c : kActiveImages) {
    for (WORD upper : {0x000, 0x100, 0x200, 0x300}) {
      for (WORD noise : kNoise) {
        // For example 0x0B, 0x200 and 0x8000 combine to 0x820B, which must still give 4.
        const WORD word = static_cast<WORD>(c.word | upper | noise);
        EXPECT_EQ(CPlivexEvent::GetStateImage(word), c.image) << std::hex << word;
      }
    }
  }
  for (const ImageCase& c : kIdleImages) {
    // An idle slot keeps its light whatever its other low bits say.
    for (WORD low = 0; low < 0x20; low += 2) {
      // The even steps of low keep the active bit clear while the four flags above it take all 16
      // combinations.
      for (WORD noise : kNoise) {
        const WORD word = static_cast<WORD>(c.word | low | noise);
        if (word & kStateActive) continue;
        EXPECT_EQ(CPlivexEvent::GetStateImage(word), c.image) << std::hex << word;
      }
    }
  }
  // The member overload reads the event's own value: 0x10B is active, locked and FX with content,
  // hence 4.
  CPlivexEvent e(0, kEventSlotState, 3, 0x10B);
  EXPECT_EQ(e.GetStateImage(), 4);
}

// Both words are given whole, so a row also fails if its operation disturbs a neighbouring bit.
struct BitCase {
  const char* name;
  std::function<void(CPlivexEvent&)> op;
  WORD before;
  WORD after;
};

TEST(SlotStateWord, BitOperations) {
  const BitCase cases[] = {
      {"SetActive", &CPlivexEvent::SetActive, 0x300, 0x301},
      {"ClearLowByte", &CPlivexEvent::ClearLowByte, 0x3FF, 0x300},
      {"SetContent", &CPlivexEvent::SetContent, 0x013, 0x113},
      {"ClearContent", &CPlivexEvent::ClearContent, 0x313, 0x213},
      {"SetSelected", &CPlivexEvent::SetSelected, 0x100, 0x300},
      {"ClearSelected", &CPlivexEvent::ClearSelected, 0x301, 0x101},
      {"SetKeyHeld idle", &CPlivexEvent::SetKeyHeld, 0x100, 0x110},
      {"ClearKeyHeld", &CPlivexEvent::ClearKeyHeld, 0x117, 0x107},
      {"ClearAll", &CPlivexEvent::ClearAll, 0xFFFF, 0xFC00},
      // Locked, silenced and FX follow only an active slot.
      {"SetLocked active", &CPlivexEvent::SetLocked, 0x101, 0x103},
      {"SetLocked idle", &CPlivexEvent::SetLocked, 0x100, 0x100},
      {"ClearLocked active", &CPlivexEvent::ClearLocked, 0x10F, 0x10D},
      {"ClearLocked idle", &CPlivexEvent::ClearLocked, 0x10E, 0x10E},
      {"SetSilenced active", &CPlivexEvent::SetSilenced, 0x001, 0x005},
      {"SetSilenced idle", &CPlivexEvent::SetSilenced, 0x310, 0x310},
      {"ClearSilenced active", &CPlivexEvent::ClearSilenced, 0x01D, 0x019},
      {"ClearSilenced idle", &CPlivexEvent::ClearSilenced, 0x01C, 0x01C},
      {"SetFx active", &CPlivexEvent::SetFx, 0x113, 0x11B},
      {"SetFx idle", &CPlivexEvent::SetFx, 0x112, 0x112},
      {"ClearFx active", &CPlivexEvent::ClearFx, 0x10B, 0x103},
      {"ClearFx idle", &CPlivexEvent::ClearFx, 0x10A, 0x10A},
  };
  for (const BitCase& c : cases) {
    // Time 7 and slot 2 are nonzero so that an operation resetting either one is noticed.
    CPlivexEvent e(7, kEventSlotState, 2, c.before);
    c.op(e);
    EXPECT_EQ(e.GetValue(), c.after) << c.name;
    EXPECT_EQ(e.GetTime(), 7u) << c.name;
    EXPECT_EQ(e.GetSlot(), 2) << c.name;
  }
}

// Comparing with 1 rejects a getter that returns the masked bit, such as 0x10 for key held.
TEST(SlotStateWord, TestsReadTheirBitAsZeroOrOne) {
  CPlivexEvent e(0, kEventSlotState, 0, 0x31F);
  EXPECT_EQ(e.IsActive(), 1);
  EXPECT_EQ(e.IsLocked(), 1);
  EXPECT_EQ(e.IsSilenced(), 1);
  EXPECT_EQ(e.IsFx(), 1);
  EXPECT_EQ(e.IsKeyHeld(), 1);
  CPlivexEvent idle(0, kEventSlotState, 0, 0x300);
  EXPECT_EQ(idle.IsActive() + idle.IsLocked() + idle.IsSilenced() + idle.IsFx() + idle.IsKeyHeld(), 0);
}

TEST(PerformanceEvent, ConstructorsSettersAndCopy) {
  CPlivexEvent blank;
  EXPECT_EQ(blank.GetVersion(), 1);
  EXPECT_EQ(blank.IsValid(), 1);
  EXPECT_EQ(blank.GetType(), 0);
  EXPECT_EQ(blank.GetSlot(), 0);
  EXPECT_EQ(blank.GetValue(), 0);
  EXPECT_EQ(blank.GetFloatValue(), 0.0);
  EXPECT_EQ(blank.GetTime(), 0u);

  CPlivexEvent tempo(960, kEventTempo, 132.5);
  EXPECT_EQ(tempo.GetTime(), 960u);
  EXPECT_EQ(tempo.GetType(), kEventTempo);
  EXPECT_EQ(tempo.GetFloatValue(), 132.5);
  EXPECT_EQ(tempo.GetSlot(), 0);

  CPlivexEvent pan(10, kEventPan, 15, 127);
  pan.SetFloatValue(20, kEventTempo, 90.0);
  EXPECT_EQ(pan.GetTime(), 20u);
  EXPECT_EQ(pan.GetType(), kEventTempo);
  EXPECT_EQ(pan.GetSlot(), 15);  // left as it was
  EXPECT_EQ(pan.GetValue(), 127);
  // As a WORD, -24 is stored as 0xFFE8, and reading it back through SHORT restores the sign.
  pan.SetSlotValue(30, kEventTranspose, 4, static_cast<WORD>(-24));
  EXPECT_EQ(static_cast<SHORT>(pan.GetValue()), -24);
  EXPECT_EQ(pan.GetFloatValue(), 90.0);

  // By now the source differs from a blank event in each field compared below, so a field left
  // uncopied would show.
  CPlivexEvent copy;
  copy.CopyFrom(pan);
  EXPECT_EQ(copy.GetTime(), 30u);
  EXPECT_EQ(copy.GetType(), kEventTranspose);
  EXPECT_EQ(copy.GetSlot(), 4);
  EXPECT_EQ(copy.GetValue(), pan.GetValue());
  EXPECT_EQ(copy.GetFloatValue(), 90.0);
}

}  // namespace
