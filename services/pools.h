// Memory pools. A pool reserves one contiguous block, keeps it resident where the system allows, hands it
// out in chunks by best fit and takes a chunk back by marking it free; memory returns as a whole when the
// pool is reset or released. Pooled classes take their memory from `CurrentPool`, and a pool destroys the
// pooled objects still alive in it when it is reset, released or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/object.h"
#include "platform/win/win_types.h"

class CVGlobal;
class CPooledObject;

// Told of every range of pool memory just before it is given back or may be handed out again (a freed
// chunk, a reset or released block, a pooled object's global memory), on the thread that releases it.
// Whatever still reads the range (the mixer's voices) lets go of it before the call returns. One hook;
// null (the start) tells nobody.
using PoolReleaseHook = void (*)(const void* first, size_t bytes);
void SetPoolReleaseHook(PoolReleaseHook hook);
PoolReleaseHook GetPoolReleaseHook();

// Chunk starts are aligned for any object.
inline constexpr uintptr_t kPoolChunkAlignment = 16;

class CVMemChunk : public CObject {
 public:
  CVMemChunk() = default;
  ~CVMemChunk() override = default;
  void Serialize(CArchive&) override {}

  // Covers `size` bytes from `first` and marks the chunk free.
  void Set(BYTE* first, DWORD size);
  // Puts the chunk in use with exactly `n` bytes and returns the free chunk made of what is left after
  // it (from the next aligned address), or null when nothing is left.
  CVMemChunk* Split(DWORD n);
  void MarkFree() { m_InUse = 0; }
  BOOL IsInUse() const { return m_InUse != 0; }
  BOOL IsFree() const { return m_InUse == 0; }
  BYTE* FirstByte() const { return m_pFirstByte; }
  BYTE* LastByte() const { return m_pLastByte; }
  DWORD Size() const { return m_Size; }

 private:
  BYTE* m_pFirstByte = nullptr;
  BYTE* m_pLastByte = nullptr;
  DWORD m_Size = 0;
  WORD m_InUse = 0;
};

class CVGlobal : public CObject {
 public:
  CVGlobal();
  ~CVGlobal() override;
  CVGlobal(const CVGlobal&) = delete;
  CVGlobal& operator=(const CVGlobal&) = delete;
  void Serialize(CArchive&) override {}

  // 1 when the block is reserved, or when `n` is 0 (the pool then hands out global memory); 0 on failure,
  // after which the pool is empty and may be asked again.
  int ReserveMemoryPool(DWORD n);
  // Reserves the block as zero-filled global memory; 1 or 0.
  int GAllocMemoryPool(DWORD n);
  // Destroys the pooled objects still alive in the pool and releases the block; 1 on success (also when
  // there is no block), 0 when the pages cannot be given back.
  int FreeMemoryPool();
  // Destroys the pooled objects still alive in the pool and makes the whole block one free chunk.
  void ResetPool();
  // `n` bytes, not cleared (zero-filled global memory when the pool holds no block), or null.
  void* VAlloc(DWORD n);
  // 1 when a chunk starting at `p` (or global memory this pool handed out) was taken back, else 0.
  int VFree(void* p);

  int LoadVxD();
  int PageLock();
  int PageUnLock();
  int UnloadVxD(int closeFlag);

  DWORD GetPoolSize() const { return m_PoolSize; }
  DWORD GetPageCount() const { return m_PageCount; }
  DWORD GetPageSize() const { return m_PageSize; }
  DWORD GetFirstPage() const { return m_FirstPage; }
  DWORD GetFirstLockedPage() const { return m_FirstLockedPage; }
  BYTE* GetBlockAddress() const { return m_pBlock; }
  BOOL IsNT() const { return m_IsNT; }
  BOOL IsGlobalMemoryMode() const { return m_GlobalMemoryMode; }
  // True while the block's pages are locked in physical memory.
  bool IsResident() const { return m_Resident; }
  // Chunks in the order they were made.
  size_t GetChunkCount() const { return m_Chunks.size(); }
  const CVMemChunk& GetChunk(size_t i) const { return *m_Chunks[i]; }
  // Pooled objects alive in this pool.
  size_t GetLiveObjectCount() const { return m_LiveObjectCount; }
  // Pools that exist in the process now (a track's own pool left behind shows here).
  static size_t GetPoolCount();

 private:
  friend class CPooledObject;

  void DestroyLiveObjects();
  // The whole block and every global block are released as one: the objects torn down after this
  // report no ranges of their own.
  void ReportWholePool();
  void DeleteChunks();
  void FreeGlobalBlocks();
  void ClearPoolFields();
  void AppendWholeBlockChunk();
  void Register(CPooledObject* object);
  void Unregister(CPooledObject* object);
  void ReleaseObjectMemory(void* chunk);

  DWORD m_PoolSize = 0;
  DWORD m_PageCount = 0;
  DWORD m_PageSize = 0;
  DWORD m_FirstPage = 0;
  DWORD m_FirstLockedPage = 0;
  BYTE* m_pBlock = nullptr;
  BYTE* m_pLockAddress = nullptr;
  void* m_hGlobal = nullptr;
  char m_DriverName[128] = {};
  void* m_hDriver = nullptr;
  std::vector<CVMemChunk*> m_Chunks;
  BOOL m_IsNT = 0;
  BOOL m_GlobalMemoryMode = 0;

  bool m_Resident = false;
  // Global memory handed out while the pool holds no block, with its size, so that only those are ever
  // freed.
  std::unordered_map<void*, size_t> m_GlobalBlocks;
  CPooledObject* m_pFirstObject = nullptr;
  CPooledObject* m_pLastObject = nullptr;
  size_t m_LiveObjectCount = 0;
  bool m_Reported = false;
};

// The pool every pooled class takes its memory from. Start-up points it at the skin pool.
extern CVGlobal* CurrentPool;

// `VAlloc` of `CurrentPool`; null when there is no current pool or it has no room.
void* VGlobalAlloc(size_t n);
// Releases nothing: pooled memory goes back with its pool.
void VGlobalFree(void* p);

// Base of every pooled class. `new` takes the object from `CurrentPool` (null when the pool has no room,
// and the constructor does not run); `delete` runs the destructor, which hands the object's chunk back
// to `VFree` of `CurrentPool` (a no-op while another pool is current). An object that is still alive when
// its pool is reset, released or destroyed is destroyed by the pool, in the order the objects were
// allocated, so an owner allocated before the objects it owns (`new Owner(new Part)` included) deletes
// them itself. Objects on the stack or inside other objects belong to no pool. A base listed before this
// one must not hold pooled objects of its own as members.
class CPooledObject {
 public:
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t size, void* where) noexcept { return (void)size, where; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void*, void*) noexcept {}

  // The pool that made this object and will destroy it if it is still alive; null for an object that
  // was not made by `new`, and once it is destroyed.
  CVGlobal* GetOwningPool() const { return m_pOwningPool; }

 protected:
  CPooledObject() noexcept;
  CPooledObject(const CPooledObject&) noexcept : CPooledObject() {}
  CPooledObject& operator=(const CPooledObject&) noexcept { return *this; }
  virtual ~CPooledObject();

 private:
  friend class CVGlobal;

  CVGlobal* m_pOwningPool = nullptr;
  void* m_pChunk = nullptr;
  CPooledObject* m_pPrev = nullptr;
  CPooledObject* m_pNext = nullptr;
  uint64_t m_Serial = 0;
};

// Makes a pool current for its lifetime and puts the previous one back on every exit, exceptions
// included.
class CPoolGuard {
 public:
  explicit CPoolGuard(CVGlobal* pool) noexcept : m_pPrevious(CurrentPool) { CurrentPool = pool; }
  ~CPoolGuard() { CurrentPool = m_pPrevious; }
  CPoolGuard(const CPoolGuard&) = delete;
  CPoolGuard& operator=(const CPoolGuard&) = delete;

  CVGlobal* GetPrevious() const { return m_pPrevious; }

 private:
  CVGlobal* m_pPrevious;
};

// A growable array of 32-bit values kept with the real-time effect presets. Its storage comes from the
// ordinary heap. Archive form: the element count (CArchive::WriteCount), then the values as
// little-endian 32-bit words.
class CLockedDWordArray : public CObject {
  PLIVEX_DECLARE_SERIAL(CLockedDWordArray)

  CLockedDWordArray() = default;
  ~CLockedDWordArray() override;
  CLockedDWordArray(const CLockedDWordArray&) = delete;
  CLockedDWordArray& operator=(const CLockedDWordArray&) = delete;

  // New size `n`; `growBy` other than -1 becomes the grow step. New values are zero. A negative size
  // raises std::out_of_range, a failed allocation CMemoryException.
  void SetSize(int32_t n, int32_t growBy = -1);
  // Loading refuses a count that the rest of the input cannot hold (CArchiveException endOfFile).
  void Serialize(CArchive& ar) override;

  DWORD* GetData() { return m_pData; }
  const DWORD* GetData() const { return m_pData; }
  int32_t GetSize() const { return m_Size; }
  int32_t GetCapacity() const { return m_Capacity; }
  int32_t GetGrowBy() const { return m_GrowBy; }
  CVGlobal* GetOwningPool() const { return m_pOwningPool; }

 private:
  DWORD* m_pData = nullptr;
  int32_t m_Size = 0;
  int32_t m_Capacity = 0;
  int32_t m_GrowBy = 0;
  CVGlobal* m_pOwningPool = nullptr;
};
