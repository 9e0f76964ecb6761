// Memory the pools stand on: page size, committed pages, page residency, the process's lock budget and
// fixed global memory. Residency is best effort; a refused lock leaves the pages usable.
#pragma once

#include <cstddef>

#include "platform/win/win_types.h"

struct SYSTEM_INFO {
  DWORD dwPageSize;
  DWORD dwAllocationGranularity;
  DWORD dwNumberOfProcessors;
};
void GetSystemInfo(SYSTEM_INFO* info);

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

// Zero-filled pages at an address chosen by the system; `address` must be null. Pages are never made
// executable, whatever `protect` asks.
void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect);
// Releases a whole allocation of VirtualAlloc (size 0, MEM_RELEASE).
BOOL VirtualFree(void* address, size_t size, DWORD freeType);
// Keeps pages resident from their first touch on; FALSE when the system refuses (lock budget
// exhausted).
BOOL VirtualLock(void* address, size_t size);
BOOL VirtualUnlock(void* address, size_t size);

// Makes room for `maximum` bytes of resident pages in the process's lock budget, as far as the system
// allows. FALSE only when the request cannot be made at all.
BOOL SetProcessWorkingSetSize(size_t minimum, size_t maximum);

using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
// Global memory: the handle is the address, movable or not. 16-byte aligned.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// A block of `bytes` holding the old contents; it may move only with GMEM_MOVEABLE (without it the
// call fails). Null on failure, the old block then left as it was. New bytes are not cleared.
HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, UINT flags);
void* GlobalLock(HGLOBAL handle);
BOOL GlobalUnlock(HGLOBAL handle);
// Null on success, the handle when it could not be freed.
HGLOBAL GlobalFree(HGLOBAL handle);

// Test hook: makes the matching calls fail as a system short of memory would, until switched off.
struct MemoryRefusals {
  bool virtualAlloc = false;
  bool globalAlloc = false;
  bool workingSet = false;
  bool lock = false;
};
void SetMemoryRefusals(const MemoryRefusals& refusals);
