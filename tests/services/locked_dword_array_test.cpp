#include <gtest/gtest.h>

#include <algorithm>

#include "services/pools.h"

namespace {

// Brings an array to `size` values within exactly `capacity`.
void Shape(CLockedDWordArray& a, int32_t capacity, int32_t size) {
  a.SetSize(capacity);
  a.SetSize(size);
}

TEST(CLockedDWordArray, GrowthSteps) {
  struct Case {
    const char* what;
    int32_t capacity, size, growBy, newSize;
    int32_t expectedCapacity;
  };
  const Case cases[] = {
      {"an eighth of the size", 40, 40, 0, 41, 45},
      {"at least 4 from a single value", 1, 1, 0, 2, 5},
      {"at least 4 for small sizes", 20, 20, 0, 21, 24},
      {"at most 1024", 16000, 16000, 0, 16001, 17024},
      {"the grow step when one is set", 40, 40, 100, 41, 140},
      {"never less than the new size", 40, 40, 0, 200, 200},
      {"within capacity nothing is allocated", 40, 10, 0, 30, 40},
  };
  for (const Case& c : cases) {
    CLockedDWordArray a;
    Shape(a, c.capacity, c.size);
    a.SetSize(c.newSize, c.growBy);
    EXPECT_EQ(a.GetSize(), c.newSize) << c.what;
    EXPECT_EQ(a.GetCapacity(), c.expectedCapacity) << c.what;
  }
}

TEST(CLockedDWordArray, ValuesSurviveGrowthAndNewOnesAreZero) {
  CLockedDWordArray a;
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetGrowBy(), 0);
  EXPECT_EQ(a.GetOwningPool(), nullptr);
  a.SetSize(3);
  EXPECT_EQ(a.GetCapacity(), 3);
  EXPECT_TRUE(std::all_of(a.GetData(), a.GetData() + 3, [](DWORD v) { return v == 0; }));
  a.GetData()[0] = 1;
  a.GetData()[1] = 2;
  a.GetData()[2] = 3;

  a.SetSize(2);  // shrinking keeps the storage
  a.SetSize(3);  // and growing back clears what comes back
  EXPECT_EQ(a.GetData()[1], 2u);
  EXPECT_EQ(a.GetData()[2], 0u);

  a.SetSize(10, -1);
  EXPECT_EQ(a.GetCapacity(), 10);
  EXPECT_EQ(a.GetData()[0], 1u);
  EXPECT_TRUE(std::all_of(a.GetData() + 2, a.GetData() + 10, [](DWORD v) { return v == 0; }));

  a.SetSize(0, 7);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetGrowBy(), 7);
  EXPECT_THROW(a.SetSize(-1), std::invalid_argument);
}

}  // namespace
