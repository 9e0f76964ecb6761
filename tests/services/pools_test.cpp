/*
 * Checks CVGlobal, which hands out chunks of one reserved block, or separate global memory when it
 * was reserved with 0 bytes, and the pooled objects that live in it. Scripted tests compare the
 * whole chunk list after each allocation and free, in both memory modes. The object tests make
 * CurrentPool point at a pool, usually through a CPoolGuard, create objects with new, and follow
 * their destruction through a log of names. The last group installs a release hook and checks
 * which address ranges it is told about, and how often.
 */
#include "services/pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/widgets/answerer.h"
#include "platform/win/memory.h"
#include "resources/strings.h"
#include "services/messages.h"

namespace {

// A chunk seen from outside: its offset is counted from the block's start, so one expected list
// fits whatever address the block gets.
struct ChunkImage {
  size_t offset;
  DWORD size;
  bool inUse;
  bool operator==(const ChunkImage&) const = default;
};

// Lets a failed list comparison print offsets and sizes in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const ChunkImage& c) {
  return os << "{" << c.offset << ", " << c.size << (c.inUse ? ", used}" : ", free}");
}

// Copies the pool's list in its own order, which is the order in which chunks came into being and
// not that of their addresses.
std::vector<ChunkImage> Chunks(const CVGlobal& pool) {
  std::vector<ChunkImage> out;
  for (size_t i = 0; i < pool.GetChunkCount(); ++i) {
    const CVMemChunk& c = pool.GetChunk(i);
    // LastByte belongs to the chunk, so a chunk of one byte starts and ends at the same address.
    EXPECT_EQ(c.LastByte(), c.FirstByte() + c.Size() - 1);
    out.push_back({static_cast<size_t>(c.FirstByte() - pool.GetBlockAddress()), c.Size(), c.IsInUse() != 0});
  }
  return out;
}

// One step of a best-fit script: allocate `bytes` (expecting the chunk at `offset`, or nothing) or free
// the chunk at `offset` (expecting `freeResult`), then compare the whole chunk list.
struct Step {
  enum Kind { kAlloc, kFree } kind;
  DWORD bytes;
  std::optional<size_t> offset;
  int freeResult;
  std::vector<ChunkImage> after;
};

// Passing nullopt for the offset means the request must be refused.
Step Alloc(DWORD n, std::optional<size_t> at, std::vector<ChunkImage> after) {
  return {Step::kAlloc, n, at, 0, std::move(after)};
}
Step Free(size_t at, int result, std::vector<ChunkImage> after) {
  return {Step::kFree, 0, at, result, std::move(after)};
}

struct Script {
  const char* name;
  DWORD poolSize;
  std::vector<Step> steps;
};

// Short names for used and free, to keep the tables below readable.
constexpr bool U = true;
constexpr bool F = false;

// A split puts the remainder at the next multiple of 16: 5 bytes out of 256 leave a chunk at 16 of
// 240. If that start lies at or past the chunk's end there is no remainder and the chunk itself
// shrinks, so 10 out of 12 leaves a single chunk of 10. New remainders go to the end of the list:
// 90 bytes taken from a free 100 at offset 0 append a chunk at 96 of 4. Freeing changes the used
// mark and nothing else.
const Script kScripts[] = {
    {"split leaves an aligned remainder, exact fit takes it whole",
     256,
     {
         Alloc(5, 0, {{0, 5, U}, {16, 240, F}}),
         Alloc(240, 16, {{0, 5, U}, {16, 240, U}}),
         Alloc(1, std::nullopt, {{0, 5, U}, {16, 240, U}}),
     }},
    {"a chunk no larger than the request plus the gap leaves no remainder",
     12,
     {
         Alloc(10, 0, {{0, 10, U}}),
         Free(0, 1, {{0, 10, F}}),
         Alloc(4, 0, {{0, 4, U}}),
     }},
    {"a remainder past the gap becomes a chunk at the end of the list",
     24,
     {
         Alloc(10, 0, {{0, 10, U}, {16, 8, F}}),
         Alloc(8, 16, {{0, 10, U}, {16, 8, U}}),
     }},
    {"best fit takes the smallest, the first of equal sizes",
     512,
     {
         Alloc(100, 0, {{0, 100, U}, {112, 400, F}}),
         Alloc(50, 112, {{0, 100, U}, {112, 50, U}, {176, 336, F}}),
         Alloc(100, 176, {{0, 100, U}, {112, 50, U}, {176, 100, U}, {288, 224, F}}),
         Alloc(50, 288, {{0, 100, U}, {112, 50, U}, {176, 100, U}, {288, 50, U}, {352, 160, F}}),
         Free(0, 1, {{0, 100, F}, {112, 50, U}, {176, 100, U}, {288, 50, U}, {352, 160, F}}),
         Free(176, 1, {{0, 100, F}, {112, 50, U}, {176, 100, F}, {288, 50, U}, {352, 160, F}}),
         Alloc(90, 0, {{0, 90, U}, {112, 50, U}, {176, 100, F}, {288, 50, U}, {352, 160, F}, {96, 4, F}}),
         Alloc(4, 96, {{0, 90, U}, {112, 50, U}, {176, 100, F}, {288, 50, U}, {352, 160, F}, {96, 4, U}}),
         Free(112, 1, {{0, 90, U}, {112, 50, F}, {176, 100, F}, {288, 50, U}, {352, 160, F}, {96, 4, U}}),
         Alloc(
             40, 112,
             {{0, 90, U}, {112, 40, U}, {176, 100, F}, {288, 50, U}, {352, 160, F}, {96, 4, U}, {160, 2, F}}),
         Alloc(101, 352,
               {{0, 90, U},
                {112, 40, U},
                {176, 100, F},
                {288, 50, U},
                {352, 101, U},
                {96, 4, U},
                {160, 2, F},
                {464, 48, F}}),
     }},
    {"freed neighbours are not merged",
     256,
     {
         Alloc(64, 0, {{0, 64, U}, {64, 192, F}}),
         Alloc(64, 64, {{0, 64, U}, {64, 64, U}, {128, 128, F}}),
         Alloc(128, 128, {{0, 64, U}, {64, 64, U}, {128, 128, U}}),
         Free(0, 1, {{0, 64, F}, {64, 64, U}, {128, 128, U}}),
         Free(64, 1, {{0, 64, F}, {64, 64, F}, {128, 128, U}}),
         Alloc(100, std::nullopt, {{0, 64, F}, {64, 64, F}, {128, 128, U}}),
         Alloc(64, 0, {{0, 64, U}, {64, 64, F}, {128, 128, U}}),
     }},
    {"a request for no bytes still gets an address of its own",
     64,
     {
         Alloc(0, 0, {{0, 1, U}, {16, 48, F}}),
         Alloc(16, 16, {{0, 1, U}, {16, 16, U}, {32, 32, F}}),
         Free(0, 1, {{0, 1, F}, {16, 16, U}, {32, 32, F}}),
         Free(16, 1, {{0, 1, F}, {16, 16, F}, {32, 32, F}}),
     }},
    {"freeing: an inside address frees nothing, a second free still answers 1",
     256,
     {
         Alloc(32, 0, {{0, 32, U}, {32, 224, F}}),
         Free(8, 0, {{0, 32, U}, {32, 224, F}}),
         Free(0, 1, {{0, 32, F}, {32, 224, F}}),
         Free(0, 1, {{0, 32, F}, {32, 224, F}}),
         Alloc(300, std::nullopt, {{0, 32, F}, {32, 224, F}}),
     }},
};

// Every script runs on a block of committed pages and on a block of global memory. The parameter is the
// script's index, so that test names stay short; the script's own name is traced.
class BestFit : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(BestFit, ChunkListAfterEveryStep) {
  const auto& [index, globalMemoryMode] = GetParam();
  const Script& script = kScripts[index];
  SCOPED_TRACE(script.name);
  SetProductTitle("Plivex Studio Demo");
  plivex_widgets::Answerer answers;
  size_t refusals = 0;
  // The pool picks its mode while it is constructed, so the refusal has to be in force just for
  // that moment and is lifted before any memory is reserved.
  SetMemoryRefusals({.workingSet = globalMemoryMode});
  CVGlobal pool;
  SetMemoryRefusals({});
  ASSERT_EQ(pool.IsGlobalMemoryMode() != 0, globalMemoryMode);
  ASSERT_EQ(pool.ReserveMemoryPool(script.poolSize), 1);
  BYTE* base = pool.GetBlockAddress();
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(base) % kPoolChunkAlignment, 0u);
  ASSERT_EQ(Chunks(pool), (std::vector<ChunkImage>{{0, script.poolSize, F}}));

  for (size_t i = 0; i < script.steps.size(); ++i) {
    const Step& step = script.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (step.kind == Step::kAlloc) {
      // A refused request opens a message box, which blocks until answered, so the reply has to be
      // queued before the call.
      if (!step.offset) answers.MessageBox(IDOK);
      void* p = pool.VAlloc(step.bytes);
      if (step.offset) {
        EXPECT_EQ(p, base + *step.offset);
      } else {
        EXPECT_EQ(p, nullptr);
        ++refusals;
        // An assertion and not an expectation, because the lines below read the last recorded box.
        ASSERT_EQ(answers.Seen().size(), refusals);
        EXPECT_EQ(answers.Seen().back().text, LoadStringText(162));
        EXPECT_EQ(answers.Seen().back().caption, "Plivex Studio Demo");
      }
    } else {
      EXPECT_EQ(pool.VFree(base + *step.offset), step.freeResult);
    }
    EXPECT_EQ(Chunks(pool), step.after);
  }
  // Allocations and frees that succeed must not open a box.
  EXPECT_EQ(answers.Seen().size(), refusals);
  EXPECT_TRUE(answers.Errors().empty());
}

// Seven scripts in two modes make fourteen tests.
INSTANTIATE_TEST_SUITE_P(Scripts, BestFit,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kScripts)),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<BestFit::ParamType>& info) {
                           // The index counts combinations and not scripts: Case0CommittedPages
                           // and Case1GlobalMemory both run script 0.
                           return "Case" + std::to_string(info.index) +
                                  (std::get<1>(info.param) ? "GlobalMemory" : "CommittedPages");
                         });

TEST(Pool, ChunkStartsAreAlignedForAnyRequestSize) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(65536), 1);
  // The sizes 1, 8, 15 and so on up to 197 are mostly no multiples of the alignment, so starts
  // would drift if they were not rounded up.
  for (DWORD n = 1; n < 200; n += 7) {
    void* p = pool.VAlloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kPoolChunkAlignment, 0u) << n;
  }
}

TEST(Pool, ReservationRecordsPagesAndRefusesASecondBlock) {
  CVGlobal pool;
  EXPECT_FALSE(pool.IsGlobalMemoryMode());
  ASSERT_EQ(pool.ReserveMemoryPool(8192), 1);
  EXPECT_EQ(pool.GetPoolSize(), 8192u);
  EXPECT_EQ(pool.GetPageCount(), 3u);  // (8192 >> 12) + 1
  BYTE* block = pool.GetBlockAddress();
  EXPECT_EQ(pool.GetFirstPage(), static_cast<DWORD>(reinterpret_cast<uintptr_t>(block) / pool.GetPageSize()));
  EXPECT_NE(pool.GetFirstLockedPage(), 0u);
  // The pages start zero-filled.
  EXPECT_EQ(std::count(block, block + 8192, 0), 8192);

  // A second reservation is turned down and leaves the size, address and chunk list of the first
  // untouched.
  EXPECT_EQ(pool.ReserveMemoryPool(100), 0);
  EXPECT_EQ(pool.GetPoolSize(), 8192u);
  EXPECT_EQ(pool.GetBlockAddress(), block);
  EXPECT_EQ(pool.GetChunkCount(), 1u);

  EXPECT_EQ(pool.FreeMemoryPool(), 1);
  EXPECT_EQ(pool.GetPoolSize(), 0u);
  EXPECT_EQ(pool.GetBlockAddress(), nullptr);
  EXPECT_EQ(pool.GetChunkCount(), 0u);
  // Releasing a pool that holds nothing counts as success.
  EXPECT_EQ(pool.FreeMemoryPool(), 1);
}

// Pools made after others went start zero-filled and apart, whatever the old ones held.
TEST(Pool, PoolsAfterFreedPoolsStartZeroFilledAndApart) {
  constexpr DWORD kBytes = 200000;
  auto allZero = [](const BYTE* p, DWORD n) {
    return std::count(p, p + n, 0) == static_cast<std::ptrdiff_t>(n);
  };
  // Each round starts after the pools of the one before are gone: two were released by hand and
  // two by their destructors. Memory left dirty by either route would show up in the next round.
  for (int round = 0; round < 3; ++round) {
    std::vector<CVGlobal> pools(4);
    for (CVGlobal& pool : pools) {
      ASSERT_EQ(pool.ReserveMemoryPool(kBytes), 1) << round;
      EXPECT_TRUE(allZero(pool.GetBlockAddress(), kBytes)) << round;
    }
    for (size_t i = 0; i < pools.size(); ++i) {
      // The request equals the whole block, so it takes the single free chunk and starts at the
      // block's own address.
      auto* p = static_cast<BYTE*>(pools[i].VAlloc(kBytes));
      ASSERT_EQ(p, pools[i].GetBlockAddress()) << round;
      std::memset(p, static_cast<int>(0x40 + i), kBytes);
    }
    // Runs only after all four pools were filled, each with its own byte. If two blocks
    // overlapped, the later fill would have spoiled the earlier one.
    for (size_t i = 0; i < pools.size(); ++i) {
      const BYTE* p = pools[i].GetBlockAddress();
      EXPECT_EQ(std::count(p, p + kBytes, static_cast<BYTE>(0x40 + i)), kBytes) << round << " " << i;
    }
    for (size_t i = 0; i < pools.size(); i += 2) EXPECT_EQ(pools[i].FreeMemoryPool(), 1);
  }
}

TEST(Pool, RefusedPageLockStillReserves) {
  SetMemoryRefusals({.lock = true});
  CVGlobal pool;
  EXPECT_EQ(pool.ReserveMemoryPool(4096), 1);
  // Locking is a bonus: without it the pool reports that it is not resident, but still serves
  // requests.
  EXPECT_FALSE(pool.IsResident());
  EXPECT_NE(pool.VAlloc(100), nullptr);
}

TEST(Pool, FailedReservationCanBeRetried) {
  CVGlobal pool;
  SetMemoryRefusals({.virtualAlloc = true});
  EXPECT_EQ(pool.ReserveMemoryPool(4096), 0);
  // The failed attempt must leave nothing recorded, since a pool that already has a block refuses
  // to reserve.
  EXPECT_EQ(pool.GetPoolSize(), 0u);
  EXPECT_EQ(pool.GetBlockAddress(), nullptr);
  SetMemoryRefusals({});
  EXPECT_EQ(pool.ReserveMemoryPool(4096), 1);
  EXPECT_EQ(pool.GetPoolSize(), 4096u);
}

TEST(Pool, ResetMakesTheWholeBlockOneFreeChunk) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(1000), 1);
  BYTE* block = pool.GetBlockAddress();
  ASSERT_NE(pool.VAlloc(100), nullptr);
  ASSERT_NE(pool.VAlloc(200), nullptr);
  pool.ResetPool();
  EXPECT_EQ(Chunks(pool), (std::vector<ChunkImage>{{0, 1000, F}}));
  // A request for all 1000 bytes can succeed only if both earlier chunks are gone from the list.
  EXPECT_EQ(pool.VAlloc(1000), block);
}

TEST(EmptyPool, HandsOutZeroFilledGlobalMemory) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(0), 1);
  EXPECT_EQ(pool.GetBlockAddress(), nullptr);
  EXPECT_EQ(pool.GetPoolSize(), 0u);
  auto* p = static_cast<BYTE*>(pool.VAlloc(100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::count(p, p + 100, 0), 100);
  // Memory given out by an empty pool is tracked apart from the chunk list, which stays empty.
  EXPECT_EQ(pool.GetChunkCount(), 0u);
  // The pool forgets the address on the first free, so the next one answers 0. A chunk inside a
  // block differs: freeing it twice answers 1 both times.
  EXPECT_EQ(pool.VFree(p), 1);
  // Memory the pool did not hand out is never freed by it.
  EXPECT_EQ(pool.VFree(p), 0);
  int onStack = 0;
  EXPECT_EQ(pool.VFree(&onStack), 0);

  // Whatever is still out goes back with the pool.
  ASSERT_NE(pool.VAlloc(64), nullptr);
  EXPECT_EQ(pool.FreeMemoryPool(), 1);
}

TEST(EmptyPool, RefusedGlobalMemoryGivesNullAndItsBox) {
  CVGlobal pool;
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  // Set after the pool exists, so it hits the allocation alone. The box names the requested size
  // and has a caption of its own in place of the product title.
  SetMemoryRefusals({.globalAlloc = true});
  EXPECT_EQ(pool.VAlloc(100), nullptr);
  SetMemoryRefusals({});
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].kind, "message box");
  EXPECT_EQ(answers.Seen()[0].text, "GAlloc Failed on 100 bytes.");
  EXPECT_EQ(answers.Seen()[0].caption, "CVGlobal::VAlloc  Error");
  EXPECT_EQ(answers.Seen()[0].type, MB_OK);
  EXPECT_TRUE(answers.Errors().empty());
}

TEST(GlobalMemoryMode, ChosenWhenTheLockBudgetCannotBeRaised) {
  SetMemoryRefusals({.workingSet = true});
  CVGlobal pool;
  SetMemoryRefusals({});
  EXPECT_TRUE(pool.IsGlobalMemoryMode());
  EXPECT_TRUE(pool.IsNT());

  ASSERT_EQ(pool.ReserveMemoryPool(10000), 1);
  BYTE* block = pool.GetBlockAddress();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::count(block, block + 10000, 0), 10000);
  // In this mode the page count comes from the pages the block really touches. With 4096-byte
  // pages, 10000 bytes span 3 or 4 of them, depending on where the block starts. The expected
  // count is therefore worked out from the address.
  uintptr_t first = reinterpret_cast<uintptr_t>(block) / pool.GetPageSize();
  uintptr_t last = (reinterpret_cast<uintptr_t>(block) + 10000 - 1) / pool.GetPageSize();
  EXPECT_EQ(pool.GetPageCount(), last - first + 1);
  EXPECT_EQ(pool.ReserveMemoryPool(10000), 0);

  // Same chunk arithmetic as a locked block.
  EXPECT_EQ(pool.VAlloc(5), block);
  // The remainder starts at 16, which leaves 10000 - 16 = 9984 bytes.
  EXPECT_EQ(Chunks(pool), (std::vector<ChunkImage>{{0, 5, U}, {16, 9984, F}}));

  EXPECT_EQ(pool.FreeMemoryPool(), 1);
  EXPECT_EQ(pool.GetBlockAddress(), nullptr);
  EXPECT_EQ(pool.GetPoolSize(), 0u);
  EXPECT_EQ(pool.GetChunkCount(), 0u);

  // A count of 0 leaves the pool empty, handing out global memory, in this mode too.
  EXPECT_EQ(pool.ReserveMemoryPool(0), 1);
  EXPECT_EQ(pool.GetBlockAddress(), nullptr);
  void* p = pool.VAlloc(40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.VFree(p), 1);
}

TEST(GlobalMemoryMode, DirectReservationAndItsFailures) {
  CVGlobal pool;
  // Asked directly, 0 bytes is a failure, whereas ReserveMemoryPool(0) succeeds and gives an empty
  // pool.
  EXPECT_EQ(pool.GAllocMemoryPool(0), 0);
  EXPECT_EQ(pool.GetBlockAddress(), nullptr);
  EXPECT_EQ(pool.GetChunkCount(), 0u);

  SetMemoryRefusals({.globalAlloc = true});
  EXPECT_EQ(pool.GAllocMemoryPool(512), 0);
  SetMemoryRefusals({});
  EXPECT_EQ(pool.GetPoolSize(), 0u);
  EXPECT_EQ(pool.GetBlockAddress(), nullptr);

  ASSERT_EQ(pool.GAllocMemoryPool(512), 1);
  // Once a block is held, both ways of reserving refuse another.
  EXPECT_EQ(pool.GAllocMemoryPool(512), 0);
  EXPECT_EQ(pool.ReserveMemoryPool(512), 0);
  EXPECT_EQ(pool.VAlloc(512), pool.GetBlockAddress());
  EXPECT_EQ(pool.FreeMemoryPool(), 1);
  EXPECT_EQ(pool.GetPoolSize(), 0u);
}

// ---- pooled objects ----

std::vector<std::string>* g_log = nullptr;

// Writes its name to the log when destroyed, so the log shows which objects were destroyed, in
// what order, and whether one went twice.
class Probe : public CPooledObject {
 public:
  explicit Probe(std::string name) : m_Name(std::move(name)), m_Payload(64, 7) {}
  ~Probe() override {
    // The fixture's pools outlive TearDown, which clears the log pointer, and they destroy
    // whatever objects they still hold.
    if (g_log) g_log->push_back(m_Name);
  }
  const std::string& Name() const { return m_Name; }

 private:
  std::string m_Name;
  std::vector<int> m_Payload;  // heap memory that leaks unless the destructor runs
};

// Owns pooled objects made after it and deletes them itself.
class Owner : public Probe {
 public:
  explicit Owner(std::string name) : Probe(std::move(name)) {}
  ~Owner() override {
    // The children are deleted in this body, before the base destructor logs the owner, so their
    // names come first.
    for (Probe* child : m_Children) delete child;
  }
  void Adopt(Probe* child) { m_Children.push_back(child); }

 private:
  std::vector<Probe*> m_Children;
};

// Owns an object that is created as its constructor argument, which puts one pooled new inside
// another.
class Holder : public CPooledObject {
 public:
  explicit Holder(Probe* inner) : m_pInner(inner) {}
  ~Holder() override { delete m_pInner; }
  Probe* Inner() const { return m_pInner; }

 private:
  Probe* m_pInner;
};

struct Throws : CPooledObject {
  // The payload is already built when the exception leaves, so unwinding has both a member and the
  // pooled base to take down.
  Throws() : m_Payload(32, 1) { throw std::runtime_error("half built"); }
  std::vector<int> m_Payload;
};

struct Interface {
  virtual ~Interface() = default;
  std::string label = "a long enough label to live on the heap";
};
// Interface comes first among the bases, so the pooled part does not lie at the start of the
// allocation. Tracking has to cope with an object address that differs from the chunk address.
class Mixed : public Interface, public Probe {
 public:
  Mixed() : Probe("mixed") {}
};

class PooledObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &m_Log;
    ASSERT_EQ(m_Pool.ReserveMemoryPool(65536), 1);
    ASSERT_EQ(m_Other.ReserveMemoryPool(65536), 1);
  }
  void TearDown() override { g_log = nullptr; }

  bool InPool(const void* p, const CVGlobal& pool) const {
    auto* b = static_cast<const BYTE*>(p);
    return b >= pool.GetBlockAddress() && b < pool.GetBlockAddress() + pool.GetPoolSize();
  }

  // Declared before the pools and therefore destroyed after them.
  std::vector<std::string> m_Log;
  CVGlobal m_Pool;
  CVGlobal m_Other;
};

TEST_F(PooledObjects, LandInThePoolOfTheGuard) {
  // A pool other than null is made current first, to show that the guard brings back the earlier
  // pool and does not just clear the pointer.
  CurrentPool = &m_Other;
  Probe* p;
  {
    CPoolGuard guard(&m_Pool);
    EXPECT_EQ(CurrentPool, &m_Pool);
    p = new Probe("one");
  }
  EXPECT_EQ(CurrentPool, &m_Other);
  EXPECT_TRUE(InPool(p, m_Pool));
  EXPECT_EQ(p->GetOwningPool(), &m_Pool);
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 1u);
  EXPECT_EQ(m_Other.GetLiveObjectCount(), 0u);

  // Deleted while its pool is current: the chunk is free again.
  CPoolGuard guard(&m_Pool);
  // Kept apart because p must not be used once the object is deleted.
  void* chunk = p;
  delete p;
  EXPECT_EQ(m_Log, (std::vector<std::string>{"one"}));
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 0u);
  EXPECT_EQ(m_Pool.GetChunk(0).FirstByte(), chunk);
  EXPECT_TRUE(m_Pool.GetChunk(0).IsFree());
}

TEST_F(PooledObjects, ExceptionInsideTheGuardRestoresThePreviousPool) {
  CurrentPool = &m_Other;
  try {
    CPoolGuard guard(&m_Pool);
    new Probe("kept");
    throw std::runtime_error("load failed");
  } catch (const std::runtime_error&) {
  }
  // The guard was unwound before the handler ran. The object made inside stays alive, since the
  // guard switches pools and owns nothing.
  EXPECT_EQ(CurrentPool, &m_Other);
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 1u);
}

TEST_F(PooledObjects, ConstructorThatThrowsLeavesNothingAlive) {
  CPoolGuard guard(&m_Pool);
  EXPECT_THROW(new Throws, std::runtime_error);
  // When a constructor throws, C++ destroys the parts already built and hands the memory to the
  // matching operator delete, so no live object may remain counted.
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 0u);
  // The next object is still told apart correctly.
  Probe* p = new Probe("after");
  EXPECT_EQ(p->GetOwningPool(), &m_Pool);
  delete p;
}

TEST_F(PooledObjects, ReleaseDestroysEachLiveObjectOnce) {
  Probe* gone;
  {
    CPoolGuard guard(&m_Pool);
    new Probe("a");
    gone = new Probe("b");
    Owner* owner = new Owner("owner");
    owner->Adopt(new Probe("child1"));
    owner->Adopt(new Probe("child2"));
    new Probe("c");
    // Leaves a, owner, child1, child2 and c, the five counted below; the log is then cleared to
    // drop b.
    delete gone;
  }
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 5u);
  m_Log.clear();
  EXPECT_EQ(m_Pool.FreeMemoryPool(), 1);
  // Objects go in the order they were made. The owner deletes its two children itself, and the
  // pool must notice that they are gone when it would reach them, or their names would appear
  // twice.
  EXPECT_EQ(m_Log, (std::vector<std::string>{"a", "child1", "child2", "owner", "c"}));
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 0u);
  EXPECT_EQ(m_Pool.GetBlockAddress(), nullptr);
}

TEST_F(PooledObjects, ResetAndDestructionDestroyLiveObjects) {
  {
    CPoolGuard guard(&m_Pool);
    new Probe("x");
    // The holder deletes the inner object, yet the pool tracks both, so a reset has to destroy the
    // inner one just once.
    new Holder(new Probe("inner"));
  }
  m_Pool.ResetPool();
  EXPECT_EQ(m_Log, (std::vector<std::string>{"x", "inner"}));
  EXPECT_EQ(Chunks(m_Pool), (std::vector<ChunkImage>{{0, 65536, F}}));

  m_Log.clear();
  // Made on the heap so that the test decides when it dies.
  auto* pool = new CVGlobal;
  ASSERT_EQ(pool->ReserveMemoryPool(4096), 1);
  // Assigned directly, because a guard would put the earlier pointer back and hide that the pool
  // clears it on destruction.
  CurrentPool = pool;
  new Probe("last");
  delete pool;
  EXPECT_EQ(CurrentPool, nullptr);  // the current pool went away
  EXPECT_EQ(m_Log, (std::vector<std::string>{"last"}));
}

TEST_F(PooledObjects, NestedNewRegistersBoth) {
  CPoolGuard guard(&m_Pool);
  // The memory for the holder is taken first, then the inner object is allocated and built, and
  // the holder's constructor runs last. The pool must therefore match each object to its own chunk
  // while two allocations are open.
  Holder* h = new Holder(new Probe("nested"));
  EXPECT_EQ(h->GetOwningPool(), &m_Pool);
  EXPECT_EQ(h->Inner()->GetOwningPool(), &m_Pool);
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 2u);
  delete h;
  EXPECT_EQ(m_Pool.GetLiveObjectCount(), 0u);
}

TEST_F(PooledObjects, BaseAfterAnotherBaseIsStillTracked) {
  Mixed* m;
  {
    CPoolGuard guard(&m_Pool);
    m = new Mixed;
  }
  EXPECT_EQ(m->GetOwningPool(), &m_Pool);
  // The address seen through the first base has to lie in the block too, not only that of the
  // pooled part.
  EXPECT_TRUE(InPool(static_cast<Interface*>(m), m_Pool));
  EXPECT_EQ(m_Pool.FreeMemoryPool(), 1);
  EXPECT_EQ(m_Log, (std::vector<std::string>{"mixed"}));
}

TEST_F(PooledObjects, DeletedWhileAnotherPoolIsCurrentFreesNothing) {
  Probe* p;
  {
    CPoolGuard guard(&m_Pool);
    p = new Probe("elsewhere");
  }
  size_t otherChunks = m_Other.GetChunkCount();
  {
    CPoolGuard guard(&m_Other);
    delete p;
  }
  EXPECT_EQ(m_Log, (std::vector<std::string>{"elsewhere"}));
  // The destructor ran, but the memory is given back only when the object's own pool is current.
  // The chunk stays in use until that pool is reset or released.
  EXPECT_TRUE(m_Pool.GetChunk(0).IsInUse());
  EXPECT_EQ(m_Other.GetChunkCount(), otherChunks);
  m_Log.clear();
  m_Pool.ResetPool();
  // The object was struck from the live list when it was deleted, so the reset takes its chunk
  // back without destroying it again.
  EXPECT_TRUE(m_Log.empty());
}

TEST_F(PooledObjects, StackAndEmbeddedObjectsBelongToNoPool) {
  CPoolGuard guard(&m_Pool);
  size_t chunks = m_Pool.GetChunkCount();
  {
    // Built while a pool is current, yet it must not be registered: the pool would otherwise
    // destroy an object that the stack destroys as well.
    Probe onStack("stack");
    Holder* h = new Holder(nullptr);
    EXPECT_EQ(onStack.GetOwningPool(), nullptr);
    EXPECT_EQ(m_Pool.GetLiveObjectCount(), 1u);
    delete h;
  }
  EXPECT_EQ(m_Log, (std::vector<std::string>{"stack"}));
  // The holder's chunk was split off the free one, and freeing does not merge them, so one chunk
  // more remains.
  EXPECT_EQ(m_Pool.GetChunkCount(), chunks + 1);
}

TEST_F(PooledObjects, NoRoomGivesNullWithoutConstruction) {
  CVGlobal tiny;
  ASSERT_EQ(tiny.ReserveMemoryPool(8), 1);
  CPoolGuard guard(&tiny);
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  // The pool has 8 bytes, so the allocation yields null, and the new expression then skips the
  // constructor and gives null itself. Code that creates pooled objects has to check for that.
  Probe* p = new Probe("too big");
  EXPECT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(tiny.GetLiveObjectCount(), 0u);
  CurrentPool = nullptr;
  EXPECT_EQ(new Probe("no pool"), nullptr);
  EXPECT_EQ(VGlobalAlloc(16), nullptr);
}

TEST_F(PooledObjects, EmptyPoolObjectsUseGlobalMemoryAndGoWithThePool) {
  CVGlobal empty;
  ASSERT_EQ(empty.ReserveMemoryPool(0), 1);
  CPoolGuard guard(&empty);
  Probe* a = new Probe("freed");
  new Probe("left");
  EXPECT_EQ(a->GetOwningPool(), &empty);
  delete a;
  // Objects in separate global memory are counted like those in a block, and releasing the pool
  // destroys the one left over.
  EXPECT_EQ(empty.GetLiveObjectCount(), 1u);
  EXPECT_EQ(empty.FreeMemoryPool(), 1);
  EXPECT_EQ(m_Log, (std::vector<std::string>{"freed", "left"}));
}

// ---- what the release hook is told ----

struct Released {
  const void* first;
  size_t bytes;
  bool operator==(const Released&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Released& r) {
  return os << "{" << r.first << ", " << r.bytes << "}";
}

std::vector<Released>* g_released = nullptr;

// Reading the first and last byte would fault if the memory were already unmapped; volatile keeps
// the compiler from dropping the unused reads. The length must be at least 1.
void RecordRelease(const void* first, size_t bytes) {
  // The range is still there to be read while the hook runs.
  const auto* b = static_cast<const volatile BYTE*>(first);
  (void)b[0];
  (void)b[bytes - 1];
  g_released->push_back({first, bytes});
}

class PoolReleases : public PooledObjects {
 protected:
  void SetUp() override {
    // The base reserves the pools before the hook is installed, so nothing from the setup is
    // recorded.
    PooledObjects::SetUp();
    g_released = &m_Released;
    m_Previous = GetPoolReleaseHook();
    SetPoolReleaseHook(&RecordRelease);
  }
  void TearDown() override {
    // The hook has to go before the members do: the recorded list belongs to this class and is
    // destroyed before the base's pools, whose own release would otherwise still report to it.
    SetPoolReleaseHook(m_Previous);
    g_released = nullptr;
    PooledObjects::TearDown();
  }

  std::vector<Released> m_Released;
  PoolReleaseHook m_Previous = nullptr;
};

TEST_F(PoolReleases, EachChunkOnceThenTheWholeBlockOnce) {
  void* a = m_Pool.VAlloc(100);
  void* b = m_Pool.VAlloc(300);
  EXPECT_EQ(m_Pool.VFree(a), 1);
  EXPECT_EQ(m_Pool.VFree(a), 1);  // already free: nothing more goes
  EXPECT_EQ(m_Released, (std::vector<Released>{{a, 100}}));

  // A pooled object deleted in its own pool gives back its chunk; in another pool it gives back nothing.
  Probe* kept;
  void* chunk;
  {
    CPoolGuard guard(&m_Pool);
    Probe* p = new Probe("own");
    kept = new Probe("other");
    chunk = p;
    delete p;
  }
  ASSERT_EQ(m_Released.size(), 2u);
  EXPECT_EQ(m_Released[1].first, chunk);
  // Only a lower bound, as the test leaves open how much the pool adds to an object's size.
  EXPECT_GE(m_Released[1].bytes, sizeof(Probe));
  {
    CPoolGuard guard(&m_Other);
    delete kept;
  }
  // Deleting the object while another pool was current gave no memory back, so there is nothing to
  // report.
  EXPECT_EQ(m_Released.size(), 2u);

  // Reset and release tell of the block as a whole, before the objects still alive go.
  m_Released.clear();
  {
    CPoolGuard guard(&m_Pool);
    new Probe("alive");
    new Probe("alive too");
  }
  m_Pool.ResetPool();
  EXPECT_EQ(m_Released, (std::vector<Released>{{m_Pool.GetBlockAddress(), 65536}}));
  // The names are own, other, alive and alive too: the reset destroyed the last two but reported
  // the block once, without a range for each object.
  EXPECT_EQ(m_Log.size(), 4u);
  // Saved now because releasing the pool clears its block address.
  BYTE* block = m_Pool.GetBlockAddress();
  EXPECT_NE(m_Pool.VAlloc(64), nullptr);
  m_Released.clear();
  EXPECT_EQ(m_Pool.FreeMemoryPool(), 1);
  EXPECT_EQ(m_Released, (std::vector<Released>{{block, 65536}}));
  (void)b;
}

TEST_F(PoolReleases, GlobalMemoryOfAnEmptyPoolGoesBlockByBlock) {
  CVGlobal empty;
  ASSERT_EQ(empty.ReserveMemoryPool(0), 1);
  void* a = empty.VAlloc(40);
  void* b = empty.VAlloc(50);
  EXPECT_EQ(empty.VFree(a), 1);
  // The reported length is the 40 bytes that were asked for.
  EXPECT_EQ(m_Released, (std::vector<Released>{{a, 40}}));
  Probe* p;
  {
    CPoolGuard guard(&empty);
    p = new Probe("global");
  }
  m_Released.clear();
  EXPECT_EQ(empty.FreeMemoryPool(), 1);
  // What is left, each block once, none after the pool has let it go.
  std::vector<const void*> starts;
  for (const Released& r : m_Released) starts.push_back(r.first);
  // The order in which leftover blocks go is not part of the check, so both lists are sorted. Had
  // a been reported again, the list would be one entry too long.
  std::sort(starts.begin(), starts.end());
  std::vector<const void*> expected = {b, static_cast<void*>(p)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(starts, expected);
  EXPECT_EQ(m_Log, (std::vector<std::string>{"global"}));
}

}  // namespace
