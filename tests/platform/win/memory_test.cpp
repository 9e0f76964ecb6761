#include "platform/win/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(VirtualMemory, CommittedPagesAreZeroPageAlignedAndReleasedOnlyWhole) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  ASSERT_GT(info.dwPageSize, 0u);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);

  const size_t size = 3 * info.dwPageSize + 100;
  auto* p = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Address(p) % info.dwPageSize, 0u);
  EXPECT_EQ(std::count(p, p + size, 0), static_cast<std::ptrdiff_t>(size));
  std::memset(p, 0x5A, size);  // the whole range is writable

  // Requests the stand-in cannot honour are refused rather than half done.
  struct Refused {
    const char* what;
    void* address;
    size_t size;
    DWORD type;
  };
  const Refused refused[] = {
      {"a chosen address", p, 4096, MEM_COMMIT},
      {"no bytes", nullptr, 0, MEM_COMMIT},
      {"neither commit nor reserve", nullptr, 4096, MEM_RELEASE},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(VirtualAlloc(r.address, r.size, r.type, PAGE_READWRITE), nullptr) << r.what;

  // Releasing takes the base of an allocation, a size of 0 and MEM_RELEASE, and works once.
  EXPECT_FALSE(VirtualFree(p, size, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_COMMIT));
  EXPECT_FALSE(VirtualFree(p + info.dwPageSize, 0, MEM_RELEASE));
  int onStack = 0;
  EXPECT_FALSE(VirtualFree(&onStack, 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(VirtualMemory, LockIsBestEffortAndRefusalsAreReported) {
  void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(SetProcessWorkingSetSize(10485760, 10485760));
  if (VirtualLock(p, 4096)) {
    EXPECT_TRUE(VirtualUnlock(p, 4096));
  }

  SetMemoryRefusals({.virtualAlloc = true, .workingSet = true, .lock = true});
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_FALSE(SetProcessWorkingSetSize(10485760, 10485760));
  EXPECT_FALSE(VirtualLock(p, 4096));
  SetMemoryRefusals({});
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(GlobalMemory, ZeroFilledAlignedAndEveryRequestItsOwnAddress) {
  auto* a = static_cast<BYTE*>(GlobalAlloc(GMEM_ZEROINIT, 1000));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Address(a) % 16, 0u);
  EXPECT_EQ(std::count(a, a + 1000, 0), 1000);
  EXPECT_EQ(GlobalLock(a), a);
  EXPECT_TRUE(GlobalUnlock(a));

  void* empty1 = GlobalAlloc(GMEM_FIXED, 0);
  void* empty2 = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty1, nullptr);
  ASSERT_NE(empty2, nullptr);
  EXPECT_NE(empty1, empty2);

  EXPECT_EQ(GlobalFree(a), nullptr);
  EXPECT_EQ(GlobalFree(empty1), nullptr);
  EXPECT_EQ(GlobalFree(empty2), nullptr);

  SetMemoryRefusals({.globalAlloc = true});
  EXPECT_EQ(GlobalAlloc(GMEM_ZEROINIT, 16), nullptr);
  SetMemoryRefusals({});
}

TEST(GlobalMemory, ReallocationKeepsTheContentsAndFailsWithoutTouchingTheOldBlock) {
  auto* block = static_cast<BYTE*>(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<BYTE>(i);

  // A fixed block may not move, so growing it is refused; so is any request while memory is refused.
  EXPECT_EQ(GlobalReAlloc(block, 4096, GMEM_FIXED), nullptr);
  SetMemoryRefusals({.globalAlloc = true});
  EXPECT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE), nullptr);
  SetMemoryRefusals({});
  EXPECT_EQ(GlobalReAlloc(nullptr, 4096, GMEM_MOVEABLE), nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], i);

  auto* grown = static_cast<BYTE*>(GlobalReAlloc(block, 100000, GMEM_MOVEABLE));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(grown[i], i);
  auto* shrunk = static_cast<BYTE*>(GlobalReAlloc(grown, 8, GMEM_MOVEABLE));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shrunk[i], i);
  EXPECT_EQ(GlobalFree(shrunk), nullptr);
}

}  // namespace
