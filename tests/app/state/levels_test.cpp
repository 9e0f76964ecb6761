#include "app/state/levels.h"

#include <gtest/gtest.h>

namespace {

TEST(LevelTables, VolumeTablesAtTheEndsAndInside) {
  const LevelTableSet& t = LevelTables();
  struct Entry {
    int n;
    uint16_t linear;
    int16_t gain;
  };
  // linear = trunc(n / 127 x 32767); gain = trunc(14.04148754 x log2(linear / 32767) x 1024 / 3):
  // 516 gives log2 = -5.98873, so -28702.9; 774 gives -25899.3; 32508 gives -54.87.
  const Entry entries[] = {
      {0, 0, -32768},     {1, 258, -32768},   {2, 516, -28702},  {3, 774, -25899},
      {124, 31992, -165}, {125, 32250, -109}, {126, 32508, -54}, {127, 32767, 0},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(t.linearVolume[e.n], e.linear) << e.n;
    EXPECT_EQ(t.volumeGain[e.n], e.gain) << e.n;
  }
}

TEST(LevelTables, PanTablesWithTheirFixedEntries) {
  const LevelTableSet& t = LevelTables();
  struct Entry {
    int n;
    int32_t linear;
    int16_t gain;
  };
  // Left of the middle the gain of 32768 - |d| is negated; entries 0, 64 and 127 are fixed whatever the
  // formula gives (+32768, -54 and -32768 there).
  const Entry entries[] = {
      {0, 0, 32767},  {1, 516, 28689},   {2, 1032, 23903},     {63, 32509, 54},
      {64, 33025, 0}, {65, 33541, -165}, {126, 65018, -28689}, {127, 65535, -32767},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(t.linearPan[e.n], e.linear) << e.n;
    EXPECT_EQ(t.panGain[e.n], e.gain) << e.n;
  }
  for (int n = 1; n <= 62; ++n) EXPECT_EQ(t.panGain[n], -t.panGain[127 - n]) << n;
}

TEST(LevelTables, RebuildingGivesTheSameValues) {
  LevelTableSet before = LevelTables();
  BuildLevelTables();
  const LevelTableSet& after = LevelTables();
  EXPECT_EQ(before.linearVolume, after.linearVolume);
  EXPECT_EQ(before.volumeGain, after.volumeGain);
  EXPECT_EQ(before.linearPan, after.linearPan);
  EXPECT_EQ(before.panGain, after.panGain);
}

TEST(LinearToMixerGain, EndsAndInteriorPoints) {
  struct Case {
    uint16_t linear;
    int16_t gain;
  };
  // 32766 is -0.211 before truncation toward zero; half scale (16384) is log2 -0.999956, so -4792.6.
  const Case cases[] = {{0, -32768}, {269, -32768}, {270, -32768}, {516, -28702}, {16384, -4792},
                        {32766, 0},  {32767, 0},    {40000, 0},    {65535, 0}};
  for (const Case& c : cases) EXPECT_EQ(LinearToMixerGain(c.linear), c.gain) << c.linear;
}

}  // namespace
