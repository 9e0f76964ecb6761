#include "services/random.h"

#include <gtest/gtest.h>

TEST(Random, FollowsTheRuntimeSequence) {
  RandomSeed(1);
  // The first numbers of the C runtime's generator from its start state.
  EXPECT_EQ(RandomNext(), 41);
  EXPECT_EQ(RandomNext(), 18467);
  EXPECT_EQ(RandomNext(), 6334);
  RandomSeed(1);
  EXPECT_EQ(RandomNext(), 41);
  for (int i = 0; i < 1000; ++i) {
    const int r = RandomNext();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, kRandomMax);
  }
}
