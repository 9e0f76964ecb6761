/*
 * Checks the page allocator and the global heap calls by acting as their caller: allocate, fill
 * with a known byte, release or resize, then look at what comes back. The page tests cover zero
 * filling, the strict terms for releasing and the reuse of released regions, locked or not. The
 * heap tests cover alignment, requests for no bytes and resizing. Refusals are switched on through
 * SetMemoryRefusals, a setting shared by the calls that follow, so each test that uses it clears
 * it again before going on.
 */
#include "platform/win/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(VirtualMemory, CommittedPagesAreZeroPageAlignedAndReleasedOnlyWhole) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  ASSERT_GT(info.dwPageSize, 0u);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);

  // Deliberately not a whole number of pages: with 4096-byte pages this is 12388 bytes, reaching
  // 100 bytes into a fourth page.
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
  // Each row breaks one rule. The first names the address of a region that is still live.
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
  // An address inside the region is not its base, so it is refused, as is the stack address below,
  // which was not allocated here at all.
  EXPECT_FALSE(VirtualFree(p + info.dwPageSize, 0, MEM_RELEASE));
  int onStack = 0;
  EXPECT_FALSE(VirtualFree(&onStack, 0, MEM_RELEASE));
  // Succeeds because the refused attempts above left the region live. The second release then
  // fails, as the base no longer names an allocation.
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(VirtualMemory, LockIsBestEffortAndRefusalsAreReported) {
  void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(SetProcessWorkingSetSize(10485760, 10485760));
  // The system may limit how much memory a process can lock, so a failure here is accepted, and
  // unlocking is checked only after a lock that worked.
  if (VirtualLock(p, 4096)) {
    EXPECT_TRUE(VirtualUnlock(p, 4096));
  }

  // p was allocated before the refusals begin, so the lock below is turned down for a valid
  // region, whatever the first attempt gave.
  SetMemoryRefusals({.virtualAlloc = true, .workingSet = true, .lock = true});
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_FALSE(SetProcessWorkingSetSize(10485760, 10485760));
  EXPECT_FALSE(VirtualLock(p, 4096));
  // An empty setting lifts all refusals, which later allocations depend on.
  SetMemoryRefusals({});
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

// A region given back may be handed out again: it comes back zero-filled, apart from every live one,
// and releasing it still works exactly once.
TEST(VirtualMemory, RegionsGivenBackComeBackZeroFilledAndApart) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  const size_t pages = 8;
  // Falls 100 bytes short of eight pages, so the last page has a tail beyond the requested size.
  // With 4096-byte pages that is 32668 bytes out of 32768.
  const size_t size = pages * page - 100;
  auto zero = [&](const BYTE* p, size_t n) {
    return std::count(p, p + n, 0) == static_cast<std::ptrdiff_t>(n);
  };
  auto filled = [&](const BYTE* p, size_t n, BYTE v) {
    return std::count(p, p + n, v) == static_cast<std::ptrdiff_t>(n);
  };

  // One history for a region before it is released, and the size of the next request, which may or
  // may not be served from it.
  struct Case {
    const char* what;
    bool lock;          // locked before it is given back
    bool unlock;        // and unlocked again
    size_t againBytes;  // the size asked for next
  };
  const Case cases[] = {
      {"locked, the same size again", true, false, size},
      {"locked, a smaller size", true, false, size - page},
      {"locked, a larger size", true, false, size + 3 * page},
      {"unlocked again first", true, true, size},
      {"never locked", false, false, size},
  };
  for (const Case& c : cases) {
    auto* old = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(old, nullptr) << c.what;
    if (c.lock) ASSERT_TRUE(VirtualLock(old, size)) << c.what;
    // Dirties the tail past the requested size too. A later region must be zero up to its page
    // end, so clearing only the requested bytes would show up.
    std::memset(old, 0x5A, pages * page);  // the whole last page too
    if (c.unlock) ASSERT_TRUE(VirtualUnlock(old, size)) << c.what;
    ASSERT_TRUE(VirtualFree(old, 0, MEM_RELEASE)) << c.what;
    EXPECT_FALSE(VirtualFree(old, 0, MEM_RELEASE)) << c.what;

    auto* again = static_cast<BYTE*>(VirtualAlloc(nullptr, c.againBytes, MEM_COMMIT, PAGE_READWRITE));
    // Allocated while again is still live, so the two must not share memory even if one of them
    // reuses the old region.
    auto* other = static_cast<BYTE*>(VirtualAlloc(nullptr, c.againBytes, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(again, nullptr) << c.what;
    ASSERT_NE(other, nullptr) << c.what;
    EXPECT_NE(again, other) << c.what;
    // Rounds up to whole pages: 32668 + 4095 is 36763, which holds 8 pages of 4096, giving 32768.
    const size_t rounded = (c.againBytes + page - 1) / page * page;
    EXPECT_TRUE(zero(again, rounded)) << c.what;
    EXPECT_TRUE(zero(other, rounded)) << c.what;
    EXPECT_EQ(Address(again) % page, 0u) << c.what;
    // Locking a region that may still be locked, all of it or part, and unlocking it, work as ever.
    EXPECT_TRUE(VirtualLock(again, c.againBytes)) << c.what;
    EXPECT_TRUE(VirtualLock(again + page, page)) << c.what;
    EXPECT_TRUE(VirtualUnlock(again + page, page)) << c.what;
    std::memset(again, 0x11, rounded);
    std::memset(other, 0x22, rounded);
    // Read only after both regions are written: if they overlapped, the 0x22 fill would have
    // overwritten part of this one.
    EXPECT_TRUE(filled(again, rounded, 0x11)) << c.what;
    EXPECT_TRUE(filled(other, rounded, 0x22)) << c.what;
    EXPECT_FALSE(VirtualFree(again + page, 0, MEM_RELEASE)) << c.what;
    EXPECT_TRUE(VirtualFree(again, 0, MEM_RELEASE)) << c.what;
    EXPECT_TRUE(VirtualFree(other, 0, MEM_RELEASE)) << c.what;
    EXPECT_FALSE(VirtualFree(again, 0, MEM_RELEASE)) << c.what;
  }

  // Many regions given back at once, more than are kept: every one asked for again is zero-filled and
  // its own.
  std::vector<BYTE*> live;
  for (int i = 0; i < 40; ++i) {
    auto* p = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(VirtualLock(p, size));
    std::memset(p, 0x77, size);
    live.push_back(p);
  }
  for (BYTE* p : live) ASSERT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  // The old addresses may be handed out again, so they are forgotten here. From now on the list
  // holds only regions of the second round, which are all live at once.
  live.clear();
  for (int i = 0; i < 40; ++i) {
    auto* p = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(zero(p, size)) << i;
    EXPECT_EQ(std::find(live.begin(), live.end(), p), live.end()) << i;
    // The values 1 to 40 differ for each region and are never 0, so the check after the loop would
    // reveal both an overlap and a region cleared too late.
    std::memset(p, i + 1, size);
    live.push_back(p);
  }
  for (size_t i = 0; i < live.size(); ++i) EXPECT_TRUE(filled(live[i], size, static_cast<BYTE>(i + 1))) << i;
  for (BYTE* p : live) EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(GlobalMemory, ZeroFilledAlignedAndEveryRequestItsOwnAddress) {
  auto* a = static_cast<BYTE*>(GlobalAlloc(GMEM_ZEROINIT, 1000));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Address(a) % 16, 0u);
  EXPECT_EQ(std::count(a, a + 1000, 0), 1000);
  // The handle and the pointer are the same address here, so locking returns its argument.
  EXPECT_EQ(GlobalLock(a), a);
  EXPECT_TRUE(GlobalUnlock(a));

  // Requests for no bytes still succeed, and each gets its own address that has to be freed.
  void* empty1 = GlobalAlloc(GMEM_FIXED, 0);
  void* empty2 = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty1, nullptr);
  ASSERT_NE(empty2, nullptr);
  EXPECT_NE(empty1, empty2);

  // GlobalFree reports success by returning null.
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
  // After three refused calls the block still belongs to the caller with its 64 bytes unchanged. A
  // refusal must neither free nor alter it.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], i);

  // Once this succeeds the old pointer must no longer be used, as the block may have moved. Only
  // the newest pointer is carried on, so a single free at the end is enough.
  auto* grown = static_cast<BYTE*>(GlobalReAlloc(block, 100000, GMEM_MOVEABLE));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(grown[i], i);
  // Shrinking keeps the bytes that still fit, here the first 8.
  auto* shrunk = static_cast<BYTE*>(GlobalReAlloc(grown, 8, GMEM_MOVEABLE));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shrunk[i], i);
  EXPECT_EQ(GlobalFree(shrunk), nullptr);
}

}  // namespace
