/*
 * Checks the fixed table of skin entries: its numbering, its names and the rectangles where the
 * images go. Helper functions such as SkinLightEntry turn a control and its state into an entry
 * number, and E turns that number into the entry. The numbers are pinned first, because the
 * rectangle tests rely on them to compare looks, find overlaps and check the order of the meter
 * lamps.
 */
#include "ui/skin/skin_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The number must be from 1 to 343, because FindSkinEntry gives null outside that range and the
// result is dereferenced here.
const SkinEntry& E(int n) { return *FindSkinEntry(n); }

bool SameRect(const SkinEntry& a, const SkinEntry& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool Overlap(const SkinEntry& a, const SkinEntry& b) {
  // The comparisons are strict, so rectangles that only touch do not overlap: one that ends at x
  // 10 and one that starts at x 10 are apart.
  return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
}

TEST(SkinTable, NumbersNamesAndPlaces) {
  const auto& table = GetSkinTable();
  ASSERT_EQ(table.size(), 343u);
  std::set<std::string> names;
  for (int i = 0; i < kSkinEntryCount; ++i) {
    const SkinEntry& e = table[i];
    // Numbers start at 1 and follow the table order, so entry n sits at index n - 1.
    EXPECT_EQ(e.number, i + 1);
    // The length search stops at the size of the name field, so a name without a terminator gives
    // the full size and fails the check below.
    const size_t length = strnlen(e.name, kSkinNameSize);
    EXPECT_GT(length, 0u) << e.number;
    EXPECT_LT(length, static_cast<size_t>(kSkinNameSize)) << e.number;
    // Names must be unique except for "test" and those that begin with "unused", which may repeat.
    EXPECT_TRUE(names.insert(e.name).second || std::string(e.name).rfind("unused", 0) == 0 ||
                std::string(e.name) == "test")
        << "name used twice: " << e.name;
    EXPECT_GE(e.x, 0);
    EXPECT_GE(e.y, 0);
    EXPECT_LE(e.Right(), kSkinWidth) << e.number;
    EXPECT_LE(e.Bottom(), kSkinHeight) << e.number;
  }
  EXPECT_EQ(FindSkinEntry(0), nullptr);
  EXPECT_EQ(FindSkinEntry(344), nullptr);
}

TEST(SkinTable, EntryNumbersOfTheImageMap) {
  struct Case {
    int got, expected;
  };
  // The order inside each block is easy to get wrong. Light set 1 starts at 11, ahead of set 0 at
  // 27, and group 1 comes before group 0. Meter lamps count down, so lamp 9 is 131 and lamp 0 is
  // 140. Transport entries begin with the false look, but the remix, credits, main menu and
  // recording buttons begin with the true one.
  const Case cases[] = {
      {SkinLightEntry(1, 0), 11},
      {SkinLightEntry(0, 0), 27},
      {SkinLightEntry(2, 15), 58},
      {SkinLightEntry(3, 0), 59},
      {SkinLightEntry(4, 0), 75},
      {SkinLightEntry(5, 0), 91},
      {SkinLightEntry(6, 15), 122},
      {SkinMeterLampEntry(0, 9, false), 131},
      {SkinMeterLampEntry(0, 0, false), 140},
      {SkinMeterLampEntry(1, 9, false), 141},
      {SkinMeterLampEntry(1, 0, true), 170},
      {SkinTransportEntry(0, false), 171},
      {SkinTransportEntry(5, true), 182},
      {SkinGroupLampEntry(1, 0, false), 183},
      {SkinGroupLampEntry(1, 3, true), 190},
      {SkinGroupLampEntry(0, 0, false), 191},
      {SkinGroupLampEntry(0, 3, true), 198},
      {SkinBeatCounterEntry(1), 199},
      {SkinBeatCounterEntry(4), 202},
      {SkinBarCounterEntry(0), 229},
      {SkinBarCounterEntry(8), 237},
      {SkinBeatLightEntry(0), 238},
      {SkinBeatLightEntry(4), 242},
      {SkinRemixButtonEntry(0, true), 247},
      {SkinRemixButtonEntry(5, false), 258},
      {SkinCreditsButtonEntry(0, true), 263},
      {SkinCreditsButtonEntry(2, false), 268},
      {SkinMainMenuButtonEntry(0, true), 269},
      {SkinMainMenuButtonEntry(6, false), 282},
      {SkinRecordingButtonEntry(0, true), 283},
      {SkinRecordingButtonEntry(5, false), 294},
      {SkinInputMeterEntry(0), 319},
      {SkinInputMeterEntry(24), 343},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // Entry 1 and the 24 entries from 295 to 318 are the ones not loaded, which leaves 318 that are.
  for (int n = 1; n <= kSkinEntryCount; ++n)
    EXPECT_EQ(IsSkinEntryLoaded(n), n != 1 && !(n >= 295 && n <= 318)) << n;
}

// Looks that take turns in one place share its rectangle; so do the steps of one counter.
TEST(SkinTable, LooksOfOneControlShareTheirPlace) {
  // Set 0 is the reference for the other light sets, so 16 slots are each compared with every
  // later set.
  for (int slot = 0; slot < 16; ++slot)
    for (int set = 1; set < kSkinLightSetCount; ++set)
      EXPECT_TRUE(SameRect(E(SkinLightEntry(0, slot)), E(SkinLightEntry(set, slot)))) << slot << " " << set;
  // Pairs 123 to 125 with 127 to 129. Entries 126 and 130, which would be the fourth pair, are
  // single-pixel placeholders.
  for (int lit = 0; lit < 3; ++lit) EXPECT_TRUE(SameRect(E(123 + lit), E(127 + lit)));
  for (int meter = 0; meter < 2; ++meter)
    for (int lamp = 0; lamp < 10; ++lamp)
      EXPECT_TRUE(
          SameRect(E(SkinMeterLampEntry(meter, lamp, false)), E(SkinMeterLampEntry(meter, lamp, true))));
  for (int b = 0; b < 6; ++b) {
    EXPECT_TRUE(SameRect(E(SkinTransportEntry(b, false)), E(SkinTransportEntry(b, true))));
    EXPECT_TRUE(SameRect(E(SkinRemixButtonEntry(b, false)), E(SkinRemixButtonEntry(b, true))));
    EXPECT_TRUE(SameRect(E(SkinRecordingButtonEntry(b, false)), E(SkinRecordingButtonEntry(b, true))));
  }
  for (int group = 0; group < 2; ++group)
    for (int lamp = 0; lamp < 4; ++lamp)
      EXPECT_TRUE(
          SameRect(E(SkinGroupLampEntry(group, lamp, false)), E(SkinGroupLampEntry(group, lamp, true))));
  EXPECT_TRUE(SameRect(E(kSkinHelpOn), E(kSkinHelpOff)));
  EXPECT_TRUE(SameRect(E(kSkinQuitNormal), E(kSkinQuitPressed)));
  for (int b = 0; b < 3; ++b)
    EXPECT_TRUE(SameRect(E(SkinCreditsButtonEntry(b, false)), E(SkinCreditsButtonEntry(b, true))));
  for (int b = 0; b < 7; ++b)
    EXPECT_TRUE(SameRect(E(SkinMainMenuButtonEntry(b, false)), E(SkinMainMenuButtonEntry(b, true))));
  for (int beat = 2; beat <= 4; ++beat)
    EXPECT_TRUE(SameRect(E(SkinBeatCounterEntry(1)), E(SkinBeatCounterEntry(beat))));
  for (int bar = 1; bar <= 8; ++bar)
    EXPECT_TRUE(SameRect(E(SkinBarCounterEntry(0)), E(SkinBarCounterEntry(bar))));
  for (int v = 1; v <= 4; ++v) EXPECT_TRUE(SameRect(E(SkinBeatLightEntry(0)), E(SkinBeatLightEntry(v))));
  for (int s = 1; s < kSkinInputMeterSteps; ++s)
    EXPECT_TRUE(SameRect(E(SkinInputMeterEntry(0)), E(SkinInputMeterEntry(s))));
}

TEST(SkinTable, BackdropsFillTheSkinAndPlaceholdersAreNeverDrawn) {
  // Entry 9 is left out of this run because it is a placeholder, checked below.
  for (int n : {2, 3, 4, 5, 6, 7, 8, 10}) {
    EXPECT_EQ(E(n).x, 0);
    EXPECT_EQ(E(n).y, 0);
    EXPECT_EQ(E(n).width, kSkinWidth) << n;
    EXPECT_EQ(E(n).height, kSkinHeight) << n;
  }
  // Being one pixel in size is separate from being loaded: 9, 126 and 130 count as loaded entries,
  // while 1 and 295 to 318 do not.
  std::vector<int> small = {1, 9, 126, 130};
  for (int n = 203; n <= 228; ++n) small.push_back(n);
  for (int n = 243; n <= 246; ++n) small.push_back(n);
  for (int n = 295; n <= 318; ++n) small.push_back(n);
  for (int n : small) {
    EXPECT_EQ(E(n).width, 1) << n;
    EXPECT_EQ(E(n).height, 1) << n;
  }
}

// The hot areas of one screen never overlap, so every click has one meaning, and no control covers a
// rectangle where the studio writes text.
TEST(SkinTable, HotAreasAndTextsKeepApart) {
  // One look of each control is enough here, because the looks that take turns are checked above
  // to have the same rectangle.
  std::vector<int> remix;
  for (int slot = 0; slot < 16; ++slot) remix.push_back(SkinLightEntry(0, slot));
  for (int b = 0; b < 6; ++b)
    remix.push_back(SkinTransportEntry(b, true)), remix.push_back(SkinRemixButtonEntry(b, true));
  for (int n : {kSkinHelpOn, kSkinQuitNormal, kSkinLockLit, kSkinFxLit, kSkinSoloLit, SkinBeatCounterEntry(1),
                SkinBarCounterEntry(0), SkinBeatLightEntry(0)})
    remix.push_back(n);
  for (int meter = 0; meter < 2; ++meter)
    for (int lamp = 0; lamp < 10; ++lamp) remix.push_back(SkinMeterLampEntry(meter, lamp, false));
  for (int group = 0; group < 2; ++group)
    for (int lamp = 0; lamp < 4; ++lamp) remix.push_back(SkinGroupLampEntry(group, lamp, false));
  // Starting j after i compares each pair once and never an entry with itself. The list holds 64
  // entries, which makes 2016 pairs.
  for (size_t i = 0; i < remix.size(); ++i)
    for (size_t j = i + 1; j < remix.size(); ++j)
      EXPECT_FALSE(Overlap(E(remix[i]), E(remix[j]))) << remix[i] << " and " << remix[j];

  // Left, top, right, bottom of the panel texts (remixing studio only), then of the mix name and
  // progress line and of the title, which every screen may show.
  const int texts[7][4] = {{151, 336, 222, 359}, {369, 336, 441, 351}, {155, 316, 439, 334},
                           {150, 351, 220, 364}, {368, 351, 444, 368}, {155, 294, 437, 312},
                           {215, 13, 423, 30}};
  for (int i = 0; i < 7; ++i) {
    SkinEntry t{};
    t.x = static_cast<int16_t>(texts[i][0]), t.y = static_cast<int16_t>(texts[i][1]);
    // The texts are given by their edges but an entry holds a size, so the first one, from 151 to
    // 222 and 336 to 359, becomes 71 by 23.
    t.width = static_cast<int16_t>(texts[i][2] - texts[i][0]),
    t.height = static_cast<int16_t>(texts[i][3] - texts[i][1]);
    for (const SkinEntry& e : GetSkinTable()) {
      // Placeholders are not controls, and entries of the full skin width would overlap every
      // text.
      if (e.width <= 1 || e.width == kSkinWidth) continue;
      const bool remixOnly = e.role != SkinRole::kCreditsButton && e.role != SkinRole::kMainMenuButton &&
                             e.role != SkinRole::kRecordingButton && e.role != SkinRole::kInputMeter;
      // Texts 0 to 4 belong to the remixing studio, so controls of other screens may lie over
      // them. Texts 5 and 6 can appear on any screen and are held against every remaining entry.
      if (i >= 5 || remixOnly) {
        EXPECT_FALSE(Overlap(t, e)) << "entry " << e.number << " covers a text at " << t.x << "," << t.y;
      }
    }
  }

  // The main menu's Remixing and Recording buttons answer only 40 pixels inside their edges.
  for (int b : {5, 6}) {
    // Insets of 40 on two opposite sides take 80 pixels, so a button of exactly 80 would have no
    // area left that answers.
    EXPECT_GT(E(SkinMainMenuButtonEntry(b, true)).width, 80);
    EXPECT_GT(E(SkinMainMenuButtonEntry(b, true)).height, 80);
  }
}

TEST(SkinTable, MeterLampsRunFromTheBottomUp) {
  for (int meter = 0; meter < 2; ++meter)
    for (int lamp = 1; lamp < 10; ++lamp)
      EXPECT_LT(E(SkinMeterLampEntry(meter, lamp, false)).y, E(SkinMeterLampEntry(meter, lamp - 1, false)).y);
  // Meter 0 is the left one of the two.
  EXPECT_LT(E(SkinMeterLampEntry(0, 0, false)).x, E(SkinMeterLampEntry(1, 0, false)).x);
}

}  // namespace
