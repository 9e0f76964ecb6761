#include "platform/win/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

MemoryRefusals g_refusals;

// Sizes of the live VirtualAlloc regions, which munmap needs and MEM_RELEASE does not pass. Never
// destroyed: pools that live for the whole program give their blocks back after every other static is
// gone.
std::mutex g_regionsMutex;
std::map<void*, size_t>& Regions() {
  static auto* regions = new std::map<void*, size_t>;
  return *regions;
}

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
  // Asked once: counting the processors reads a file, and every pool asks whenever it lets go of its
  // memory. The count is the one at start, as on Windows.
  static const SYSTEM_INFO kInfo = [] {
    SYSTEM_INFO s{};
    long page = sysconf(_SC_PAGESIZE);
    s.dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    s.dwAllocationGranularity = 65536;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    s.dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
    return s;
  }();
  *info = kInfo;
}

void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD /*protect*/) {
  if (address || size == 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE)) || g_refusals.virtualAlloc) {
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(g_regionsMutex);
  Regions()[p] = size;
  return p;
}

BOOL VirtualFree(void* address, size_t size, DWORD freeType) {
  if (!address || size != 0 || freeType != MEM_RELEASE) return FALSE;
  size_t length;
  {
    std::lock_guard<std::mutex> lock(g_regionsMutex);
    auto it = Regions().find(address);
    if (it == Regions().end()) return FALSE;
    length = it->second;
    Regions().erase(it);
  }
  return munmap(address, length) == 0 ? TRUE : FALSE;
}

BOOL VirtualLock(void* address, size_t size) {
  if (g_refusals.lock) return FALSE;
    // Pages become resident as they are first touched and stay so: a pool's reserve is mostly room that
    // is never written, and bringing all of it in up front is most of the cost of loading into it.
#ifdef MLOCK_ONFAULT
  if (mlock2(address, size, MLOCK_ONFAULT) == 0) return TRUE;
  if (errno != ENOSYS && errno != EINVAL) return FALSE;
#endif
  return mlock(address, size) == 0 ? TRUE : FALSE;
}

BOOL VirtualUnlock(void* address, size_t size) { return munlock(address, size) == 0 ? TRUE : FALSE; }

BOOL SetProcessWorkingSetSize(size_t /*minimum*/, size_t maximum) {
  if (g_refusals.workingSet) return FALSE;
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return FALSE;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < maximum) {
    rlim_t wanted = maximum;
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_MEMLOCK, &limit);  // a smaller budget only means fewer pages stay locked
  }
  return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (g_refusals.globalAlloc) return nullptr;
  // calloc and malloc give 16-byte alignment on this platform; a zero request still gets its own address.
  size_t n = bytes ? bytes : 1;
  return (flags & GMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, UINT flags) {
  if (g_refusals.globalAlloc || !handle || !(flags & GMEM_MOVEABLE)) return nullptr;
  return std::realloc(handle, bytes ? bytes : 1);
}

void* GlobalLock(HGLOBAL handle) { return handle; }

BOOL GlobalUnlock(HGLOBAL /*handle*/) { return TRUE; }

HGLOBAL GlobalFree(HGLOBAL handle) {
  std::free(handle);
  return nullptr;
}

void SetMemoryRefusals(const MemoryRefusals& refusals) { g_refusals = refusals; }
