#include "services/pools.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/memory.h"
#include "resources/format.h"
#include "services/messages.h"

CVGlobal* CurrentPool = nullptr;

namespace {

constexpr DWORD kWorkingSetBytes = 10485760;  // 10 MiB
constexpr const char* kDriverName = "\\\\.\\STUDIO.VXD";

// String ids of the pool's messages.
constexpr UINT kGAllocFailedId = 160;
constexpr UINT kNoRoomId = 162;

// The pool's own boxes: owned by the main window, with an OK button.
void ShowPoolBox(const std::string& text, const char* caption) {
  MessageBox(GetMessagesMainWindow(), text.c_str(), caption, MB_OK);
}

DWORD SystemPageSize() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwPageSize ? info.dwPageSize : 4096;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Objects between their allocation and their base constructor: `new` records the chunk here and the
// constructor of the pooled base claims it, which tells a pooled object from one on the stack or
// embedded in another. Nested `new` expressions can leave several waiting.
struct PendingObject {
  void* chunk;
  size_t size;
  CVGlobal* pool;
  uint64_t serial;
};
constexpr size_t kMaxPending = 64;
thread_local PendingObject t_pending[kMaxPending];
thread_local size_t t_pendingCount = 0;
// Allocation order, which puts an object made by `new Holder(new Part)` before its part.
std::atomic<uint64_t> g_nextSerial{1};

// Global memory of a pooled object goes back only once its destructor has finished with it: when
// `delete` reaches the pooled `operator delete`, or when a pool's teardown has destroyed the object.
thread_local void* t_deferredFree = nullptr;

void DeferGlobalFree(void* p) {
  if (t_deferredFree) GlobalFree(t_deferredFree);  // left by a destructor called by hand
  t_deferredFree = p;
}

void FinishDeferredFree(void* p) {
  if (p && t_deferredFree == p) {
    t_deferredFree = nullptr;
    GlobalFree(p);
  }
}

std::atomic<PoolReleaseHook> g_releaseHook{nullptr};

void ReportRelease(const void* first, size_t bytes) {
  if (!first || bytes == 0) return;
  if (PoolReleaseHook hook = g_releaseHook.load(std::memory_order_acquire)) hook(first, bytes);
}

void DropPending(size_t i) {
  for (size_t j = i + 1; j < t_pendingCount; ++j) t_pending[j - 1] = t_pending[j];
  --t_pendingCount;
}

}  // namespace

void SetPoolReleaseHook(PoolReleaseHook hook) { g_releaseHook.store(hook, std::memory_order_release); }
PoolReleaseHook GetPoolReleaseHook() { return g_releaseHook.load(std::memory_order_acquire); }

// ---- CVMemChunk ----

void CVMemChunk::Set(BYTE* first, DWORD size) {
  m_pFirstByte = first;
  m_Size = size;
  m_pLastByte = reinterpret_cast<BYTE*>(Address(first) + size - 1);
  m_InUse = 0;
}

CVMemChunk* CVMemChunk::Split(DWORD n) {
  DWORD left = m_Size - n;
  uintptr_t rest = Address(m_pFirstByte) + n;
  uintptr_t alignedRest = (rest + kPoolChunkAlignment - 1) & ~(kPoolChunkAlignment - 1);
  DWORD gap = static_cast<DWORD>(alignedRest - rest);

  m_Size = n;
  m_pLastByte = reinterpret_cast<BYTE*>(Address(m_pFirstByte) + n - 1);
  m_InUse = 1;

  if (left <= gap) return nullptr;  // the bytes before the next aligned start are lost until a reset
  auto* remainder = new CVMemChunk;
  remainder->Set(reinterpret_cast<BYTE*>(alignedRest), left - gap);
  return remainder;
}

// ---- CVGlobal ----

static std::atomic<size_t> g_poolCount{0};

size_t CVGlobal::GetPoolCount() { return g_poolCount.load(); }

CVGlobal::CVGlobal() {
  ++g_poolCount;
  m_PageSize = SystemPageSize();
  std::strncpy(m_DriverName, kDriverName, sizeof m_DriverName - 1);
  // This system keeps blocks resident by locking their pages, the way the NT family does with an
  // enlarged working set; there is no page-locking driver. Without a lock budget the pool falls back
  // to plain global memory; there is no thread token to raise the budget with.
  m_IsNT = 1;
  m_GlobalMemoryMode = 1;
  if (SetProcessWorkingSetSize(kWorkingSetBytes, kWorkingSetBytes)) m_GlobalMemoryMode = 0;
}

CVGlobal::~CVGlobal() {
  FreeMemoryPool();
  DestroyLiveObjects();
  DeleteChunks();
  FreeGlobalBlocks();
  if (CurrentPool == this) CurrentPool = nullptr;
  --g_poolCount;
}

int CVGlobal::ReserveMemoryPool(DWORD n) {
  if (m_PoolSize != 0) return 0;
  // Tested before the mode so that a count of 0 always leaves an empty pool handing out global memory.
  if (n == 0) {
    m_pBlock = nullptr;
    return 1;
  }
  if (m_GlobalMemoryMode) return GAllocMemoryPool(n);

  m_PoolSize = n;
  m_PageCount = (n >> 12) + 1;
  if (!LoadVxD() || !PageLock()) {
    // Forget the recorded size so that the pool can be asked again.
    m_PoolSize = 0;
    m_PageCount = 0;
    return 0;
  }
  m_pLockAddress = m_pBlock;
  m_FirstPage = static_cast<DWORD>(Address(m_pBlock) / m_PageSize);
  AppendWholeBlockChunk();
  return 1;
}

int CVGlobal::GAllocMemoryPool(DWORD n) {
  if (m_PoolSize != 0 || n == 0) return 0;
  void* handle = GlobalAlloc(GMEM_ZEROINIT, n);
  if (!handle) {
    ClearPoolFields();
    m_PageSize = SystemPageSize();
    return 0;
  }
  m_hGlobal = handle;
  m_pBlock = static_cast<BYTE*>(GlobalLock(handle));
  m_pLockAddress = m_pBlock;
  uintptr_t first = Address(m_pBlock) / m_PageSize;
  uintptr_t last = (Address(m_pBlock) + n - 1) / m_PageSize;
  m_FirstPage = static_cast<DWORD>(first);
  m_PageCount = static_cast<DWORD>(last - first + 1);
  m_PoolSize = n;
  AppendWholeBlockChunk();
  return 1;
}

int CVGlobal::FreeMemoryPool() {
  if (m_hGlobal) {
    ReportWholePool();
    DestroyLiveObjects();
    DeleteChunks();
    FreeGlobalBlocks();
    GlobalUnlock(m_hGlobal);
    GlobalFree(m_hGlobal);
    ClearPoolFields();
    m_PageSize = SystemPageSize();
    m_Reported = false;
    return 1;
  }
  if (!m_pBlock) {
    ReportWholePool();
    DestroyLiveObjects();
    FreeGlobalBlocks();
    m_Reported = false;
    return 1;
  }
  if (!LoadVxD()) return 0;
  ReportWholePool();
  // The objects go while their memory is still there.
  DestroyLiveObjects();
  m_Reported = false;
  if (!PageUnLock() || !UnloadVxD(1)) return 0;
  DeleteChunks();
  FreeGlobalBlocks();
  ClearPoolFields();
  m_PageSize = SystemPageSize();
  return 1;
}

void CVGlobal::ResetPool() {
  ReportWholePool();
  DestroyLiveObjects();
  DeleteChunks();
  FreeGlobalBlocks();
  if (m_pBlock) AppendWholeBlockChunk();
  m_Reported = false;
}

void* CVGlobal::VAlloc(DWORD n) {
  if (!m_pBlock) {
    void* p = GlobalAlloc(GMEM_ZEROINIT, n);
    if (!p) {
      ShowPoolBox(FormatStringId(kGAllocFailedId, {n}), "CVGlobal::VAlloc  Error");
      return nullptr;
    }
    m_GlobalBlocks.emplace(p, n);
    return p;
  }

  // A request for no bytes still gets a byte of its own, so no two blocks handed out share a start.
  if (n == 0) n = 1;
  // Best fit; the first of equal sizes wins.
  CVMemChunk* best = nullptr;
  for (CVMemChunk* chunk : m_Chunks) {
    if (chunk->IsFree() && chunk->Size() >= n && (!best || chunk->Size() < best->Size())) best = chunk;
  }
  if (!best) {
    ShowMessage(kNoRoomId);
    return nullptr;
  }
  if (CVMemChunk* remainder = best->Split(n)) m_Chunks.push_back(remainder);
  return best->FirstByte();
}

int CVGlobal::VFree(void* p) {
  if (m_pBlock) {
    for (CVMemChunk* chunk : m_Chunks) {
      if (chunk->FirstByte() == p) {
        // A chunk in use may be freed twice; only the first time gives it up.
        if (chunk->IsInUse() && !m_Reported) ReportRelease(chunk->FirstByte(), chunk->Size());
        chunk->MarkFree();
        return 1;
      }
    }
  }
  // Global memory is given back only when this pool handed it out.
  auto it = m_GlobalBlocks.find(p);
  if (it == m_GlobalBlocks.end()) return 0;
  if (!m_Reported) ReportRelease(it->first, it->second);
  m_GlobalBlocks.erase(it);
  GlobalFree(p);
  return 1;
}

int CVGlobal::LoadVxD() {
  // Pages are locked by the system itself; there is no driver to open.
  if (m_IsNT || m_GlobalMemoryMode) return 1;
  return m_hDriver ? 1 : 0;
}

int CVGlobal::PageLock() {
  if (m_PoolSize == 0) return 1;
  // Readable and writable only: nothing in a pool is ever run as code.
  void* block = VirtualAlloc(nullptr, m_PoolSize, MEM_COMMIT, PAGE_READWRITE);
  if (!block) return 0;
  m_pBlock = static_cast<BYTE*>(block);
  m_pLockAddress = m_pBlock;
  m_FirstLockedPage = static_cast<DWORD>((Address(block) + m_PageSize - 1) / m_PageSize);
  // Residency is best effort: a refused lock leaves an ordinary block.
  m_Resident = VirtualLock(block, m_PoolSize) != 0;
  return 1;
}

int CVGlobal::PageUnLock() {
  if (!m_pBlock || m_PageCount == 0) return 1;
  // Releasing the block unlocks it; a block given back still locked may be kept for the next pool.
  m_Resident = false;
  return VirtualFree(m_pBlock, 0, MEM_RELEASE) ? 1 : 0;
}

int CVGlobal::UnloadVxD(int closeFlag) {
  if (closeFlag == 0 || m_IsNT || m_GlobalMemoryMode) return 1;
  m_hDriver = nullptr;
  return 1;
}

void CVGlobal::ReportWholePool() {
  if (m_Reported) return;
  m_Reported = true;
  if (m_pBlock) ReportRelease(m_pBlock, m_PoolSize);
  for (const auto& [block, bytes] : m_GlobalBlocks) ReportRelease(block, bytes);
}

void CVGlobal::DestroyLiveObjects() {
  // Destroying an object unlinks it, and its destructor may delete others of this pool along the way.
  while (CPooledObject* object = m_pFirstObject) {
    void* chunk = object->m_pChunk;
    object->~CPooledObject();
    FinishDeferredFree(chunk);
  }
}

void CVGlobal::ReleaseObjectMemory(void* chunk) {
  if (m_pBlock) {
    for (CVMemChunk* c : m_Chunks) {
      if (c->FirstByte() == chunk) {
        if (c->IsInUse() && !m_Reported) ReportRelease(c->FirstByte(), c->Size());
        c->MarkFree();
        return;
      }
    }
  }
  auto it = m_GlobalBlocks.find(chunk);
  if (it == m_GlobalBlocks.end()) return;
  if (!m_Reported) ReportRelease(it->first, it->second);
  m_GlobalBlocks.erase(it);
  DeferGlobalFree(chunk);
}

void CVGlobal::DeleteChunks() {
  for (CVMemChunk* chunk : m_Chunks) delete chunk;
  m_Chunks.clear();
}

void CVGlobal::FreeGlobalBlocks() {
  for (const auto& entry : m_GlobalBlocks) GlobalFree(entry.first);
  m_GlobalBlocks.clear();
}

void CVGlobal::ClearPoolFields() {
  m_PoolSize = 0;
  m_PageCount = 0;
  m_FirstPage = 0;
  m_FirstLockedPage = 0;
  m_pBlock = nullptr;
  m_pLockAddress = nullptr;
  m_hGlobal = nullptr;
  m_Resident = false;
}

void CVGlobal::AppendWholeBlockChunk() {
  auto* chunk = new CVMemChunk;
  chunk->Set(m_pBlock, m_PoolSize);
  m_Chunks.push_back(chunk);
}

void CVGlobal::Register(CPooledObject* object) {
  // Kept in allocation order; an object usually arrives last, or just before the parts it was given.
  CPooledObject* before = m_pLastObject;
  while (before && before->m_Serial > object->m_Serial) before = before->m_pPrev;
  object->m_pOwningPool = this;
  object->m_pPrev = before;
  object->m_pNext = before ? before->m_pNext : m_pFirstObject;
  if (object->m_pNext) {
    object->m_pNext->m_pPrev = object;
  } else {
    m_pLastObject = object;
  }
  if (before) {
    before->m_pNext = object;
  } else {
    m_pFirstObject = object;
  }
  ++m_LiveObjectCount;
}

void CVGlobal::Unregister(CPooledObject* object) {
  if (object->m_pPrev) {
    object->m_pPrev->m_pNext = object->m_pNext;
  } else {
    m_pFirstObject = object->m_pNext;
  }
  if (object->m_pNext) {
    object->m_pNext->m_pPrev = object->m_pPrev;
  } else {
    m_pLastObject = object->m_pPrev;
  }
  object->m_pPrev = object->m_pNext = nullptr;
  object->m_pOwningPool = nullptr;
  --m_LiveObjectCount;
}

// ---- allocation of pooled objects ----

void* VGlobalAlloc(size_t n) {
  if (!CurrentPool || n > 0xFFFFFFFFu) return nullptr;
  return CurrentPool->VAlloc(static_cast<DWORD>(n));
}

void VGlobalFree(void*) {}

void* CPooledObject::operator new(size_t size) noexcept {
  CVGlobal* pool = CurrentPool;
  void* p = VGlobalAlloc(size);
  if (p && t_pendingCount < kMaxPending)
    t_pending[t_pendingCount++] = {p, size, pool, g_nextSerial.fetch_add(1, std::memory_order_relaxed)};
  return p;
}

void CPooledObject::operator delete(void* p) noexcept {
  // Reached after a normal destruction, or when a constructor threw before the base claimed its chunk.
  for (size_t i = t_pendingCount; i-- > 0;) {
    if (t_pending[i].chunk == p) {
      DropPending(i);
      break;
    }
  }
  FinishDeferredFree(p);
  VGlobalFree(p);
}

CPooledObject::CPooledObject() noexcept {
  uintptr_t self = Address(this);
  for (size_t i = t_pendingCount; i-- > 0;) {
    const PendingObject& pending = t_pending[i];
    uintptr_t start = Address(pending.chunk);
    if (self >= start && self < start + pending.size) {
      m_pChunk = pending.chunk;
      m_Serial = pending.serial;
      pending.pool->Register(this);
      DropPending(i);
      return;
    }
  }
}

CPooledObject::~CPooledObject() {
  if (m_pOwningPool) m_pOwningPool->Unregister(this);
  // What VFree of the current pool does with the object's own address, with global memory given back
  // only after the destructor is done with it.
  if (m_pChunk && CurrentPool) CurrentPool->ReleaseObjectMemory(m_pChunk);
}

// ---- CLockedDWordArray ----

PLIVEX_IMPLEMENT_SERIAL(CLockedDWordArray, CObject, 0)

namespace {

DWORD* NewValues(int32_t count) {
  auto* p = new (std::nothrow) DWORD[static_cast<size_t>(count)];
  if (!p) ThrowMemoryException();
  return p;
}

}  // namespace

CLockedDWordArray::~CLockedDWordArray() { delete[] m_pData; }

void CLockedDWordArray::SetSize(int32_t n, int32_t growBy) {
  if (n < 0) throw std::out_of_range("CLockedDWordArray::SetSize: negative size");
  if (growBy != -1) m_GrowBy = growBy;
  if (n == 0) {
    delete[] m_pData;
    m_pData = nullptr;
    m_Size = m_Capacity = 0;
    return;
  }
  if (!m_pData) {
    m_pData = NewValues(n);
    std::fill(m_pData, m_pData + n, 0u);
    m_Size = m_Capacity = n;
    return;
  }
  if (n <= m_Capacity) {
    if (n > m_Size) std::fill(m_pData + m_Size, m_pData + n, 0u);
    m_Size = n;
    return;
  }
  int32_t step = m_GrowBy;
  if (step == 0) step = std::clamp(m_Size / 8, 4, 1024);
  int64_t wanted = std::max<int64_t>(n, static_cast<int64_t>(m_Capacity) + step);
  int32_t capacity = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
  DWORD* data = NewValues(capacity);
  std::copy(m_pData, m_pData + m_Size, data);
  std::fill(data + m_Size, data + n, 0u);
  delete[] m_pData;
  m_pData = data;
  m_Capacity = capacity;
  m_Size = n;
}

void CLockedDWordArray::Serialize(CArchive& ar) {
  constexpr uint32_t kValuesPerPiece = 1024;
  uint8_t bytes[kValuesPerPiece * 4];
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<uint32_t>(m_Size));
    for (int32_t i = 0; i < m_Size;) {
      uint32_t n = std::min<uint32_t>(kValuesPerPiece, static_cast<uint32_t>(m_Size - i));
      for (uint32_t j = 0; j < n; ++j) {
        DWORD v = m_pData[i + j];
        for (int b = 0; b < 4; ++b) bytes[j * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
      }
      ar.Write(bytes, n * 4);
      i += static_cast<int32_t>(n);
    }
    return;
  }
  uint32_t count = ar.ReadCount(4);
  if (count > static_cast<uint32_t>(INT32_MAX)) ThrowArchiveException(CArchiveException::endOfFile);
  SetSize(static_cast<int32_t>(count));
  for (uint32_t i = 0; i < count;) {
    uint32_t n = std::min(kValuesPerPiece, count - i);
    ar.ReadExact(bytes, n * 4);
    for (uint32_t j = 0; j < n; ++j) {
      const uint8_t* b = bytes + j * 4;
      m_pData[i + j] = static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 |
                       static_cast<DWORD>(b[2]) << 16 | static_cast<DWORD>(b[3]) << 24;
    }
    i += n;
  }
}
