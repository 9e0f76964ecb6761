#include "services/global_pools.h"

#include <gtest/gtest.h>

#include "app/state/shell_state.h"

namespace {

struct Held : CPooledObject {
  explicit Held(int* alive) : alive_(alive) { ++*alive_; }
  ~Held() override { --*alive_; }
  int* alive_;
};

TEST(GlobalPools, TwoPoolsForTheWholeRunEachHoldingItsOwnObjects) {
  // Nothing is reserved or current before start-up does it.
  EXPECT_NE(&SongPool, &SkinPool);
  EXPECT_EQ(SongPool.GetPoolSize(), 0u);
  EXPECT_EQ(SkinPool.GetPoolSize(), 0u);
  EXPECT_NE(CurrentPool, &SongPool);
  EXPECT_NE(CurrentPool, &SkinPool);

  ASSERT_EQ(SkinPool.ReserveMemoryPool(kSkinPoolSize), 1);
  ASSERT_EQ(SongPool.ReserveMemoryPool(static_cast<DWORD>(Shell().newMixPoolSize)), 1);
  EXPECT_EQ(SkinPool.GetPoolSize(), 0x80000u);
  EXPECT_EQ(SongPool.GetPoolSize(), 0x60000u);

  int skinAlive = 0, songAlive = 0;
  {
    CPoolGuard skin(&SkinPool);
    ASSERT_NE(new Held(&skinAlive), nullptr);
  }
  {
    CPoolGuard song(&SongPool);
    ASSERT_NE(new Held(&songAlive), nullptr);
    ASSERT_NE(new Held(&songAlive), nullptr);
  }
  EXPECT_EQ(SkinPool.GetLiveObjectCount(), 1u);
  EXPECT_EQ(SongPool.GetLiveObjectCount(), 2u);

  // A new mix throws the old song away with its pool; the studio screen stays.
  SongPool.ResetPool();
  EXPECT_EQ(songAlive, 0);
  EXPECT_EQ(skinAlive, 1);
  EXPECT_EQ(SkinPool.FreeMemoryPool(), 1);
  EXPECT_EQ(skinAlive, 0);
  EXPECT_EQ(SongPool.FreeMemoryPool(), 1);
}

// The pools outlive everything else in the program: one still holding its block and its objects when
// the program ends gives both back after the other statics are gone, without touching them.
TEST(GlobalPools, StillReservedWhenTheProgramEnds) {
  static int alive = 0;
  ASSERT_EQ(SongPool.ReserveMemoryPool(0x10000), 1);
  ASSERT_EQ(SkinPool.ReserveMemoryPool(0x10000), 1);
  CPoolGuard song(&SongPool);
  ASSERT_NE(new Held(&alive), nullptr);
  EXPECT_EQ(alive, 1);
}

}  // namespace
