#include "platform/win/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

MemoryRefusals g_refusals;

// The live VirtualAlloc regions by base: their sizes, which munmap needs and MEM_RELEASE does not
// pass, and whether VirtualLock holds the whole region. Never destroyed: pools that live for the whole
// program give their blocks back after every other static is gone.
struct Region {
  size_t size;
  bool locked;
};
std::mutex g_regionsMutex;
std::map<void*, Region>& Regions() {
  static auto* regions = new std::map<void*, Region>;
  return *regions;
}

// Locked regions given back, kept for the next requests of about their size: loading a mix frees the
// old one's pools and asks for the same sizes again, and a kept region spares the new pool mapping,
// locking and faulting in its pages one by one. They are zeroed when kept. Not with AddressSanitizer,
// where an unmapped region is what shows a read of a pool that has gone.
#if defined(__SANITIZE_ADDRESS__)
#define PLIVEX_KEEP_SPARE_REGIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLIVEX_KEEP_SPARE_REGIONS 0
#endif
#endif
#ifndef PLIVEX_KEEP_SPARE_REGIONS
#define PLIVEX_KEEP_SPARE_REGIONS 1
#endif

struct Spare {
  void* base;
  size_t size;
};
constexpr size_t kMaxSpares = 32;
constexpr size_t kMaxSpareBytes = size_t{16} << 20;
std::vector<Spare>& Spares() {
  static auto* spares = new std::vector<Spare>;
  return *spares;
}
size_t g_spareBytes = 0;

// Zeroes the pages of a locked region that were touched: the others are still the kernel's zero pages.
void ZeroTouchedPages(void* base, size_t size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  const size_t pages = (size + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  auto* bytes = static_cast<unsigned char*>(base);
  if (mincore(base, pages * page, resident.data()) != 0) {
    std::memset(bytes, 0, pages * page);
    return;
  }
  for (size_t i = 0; i < pages;) {
    if (!(resident[i] & 1)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < pages && (resident[end] & 1)) ++end;
    std::memset(bytes + i * page, 0, (end - i) * page);
    i = end;
  }
}

// Caller holds g_regionsMutex.
void DropSpareLocked(size_t i) {
  Spare s = Spares()[i];
  Spares().erase(Spares().begin() + static_cast<std::ptrdiff_t>(i));
  g_spareBytes -= s.size;
  munmap(s.base, s.size);
}

// Caller holds g_regionsMutex. Keeps a region given back when it is locked and there is room.
bool KeepSpareLocked(void* base, const Region& region) {
  if (!PLIVEX_KEEP_SPARE_REGIONS || !region.locked || region.size > kMaxSpareBytes) return false;
  ZeroTouchedPages(base, region.size);
  while (!Spares().empty() && (Spares().size() >= kMaxSpares || g_spareBytes + region.size > kMaxSpareBytes))
    DropSpareLocked(0);  // the oldest
  Spares().push_back({base, region.size});
  g_spareBytes += region.size;
  return true;
}

// Caller holds g_regionsMutex. The smallest kept region that holds `size` bytes without wasting more
// than a quarter of it.
void* TakeSpareLocked(size_t size) {
  size_t best = Spares().size();
  for (size_t i = 0; i < Spares().size(); ++i) {
    const size_t have = Spares()[i].size;
    if (have < size || have - size > size / 4) continue;
    if (best == Spares().size() || have < Spares()[best].size) best = i;
  }
  if (best == Spares().size()) return nullptr;
  Spare s = Spares()[best];
  Spares().erase(Spares().begin() + static_cast<std::ptrdiff_t>(best));
  g_spareBytes -= s.size;
  Regions()[s.base] = Region{s.size, true};
  return s.base;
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
  {
    std::lock_guard<std::mutex> lock(g_regionsMutex);
    if (void* kept = TakeSpareLocked(size)) return kept;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::lock_guard<std::mutex> lock(g_regionsMutex);
  if (p == MAP_FAILED && !Spares().empty()) {
    while (!Spares().empty()) DropSpareLocked(0);
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  if (p == MAP_FAILED) return nullptr;
  Regions()[p] = Region{size, false};
  return p;
}

BOOL VirtualFree(void* address, size_t size, DWORD freeType) {
  if (!address || size != 0 || freeType != MEM_RELEASE) return FALSE;
  size_t length;
  {
    std::lock_guard<std::mutex> lock(g_regionsMutex);
    auto it = Regions().find(address);
    if (it == Regions().end()) return FALSE;
    const Region region = it->second;
    Regions().erase(it);
    if (KeepSpareLocked(address, region)) return TRUE;
    length = region.size;
  }
  // Unmapping unlocks too.
  return munmap(address, length) == 0 ? TRUE : FALSE;
}

namespace {

// Caller holds g_regionsMutex. The region that holds `address`, if any.
Region* RegionAtLocked(void* address, void** base) {
  auto it = Regions().upper_bound(address);
  if (it == Regions().begin()) return nullptr;
  --it;
  if (static_cast<char*>(address) >= static_cast<char*>(it->first) + it->second.size) return nullptr;
  if (base) *base = it->first;
  return &it->second;
}

int LockPages(void* address, size_t size) {
  // Pages become resident as they are first touched and stay so: a pool's reserve is mostly room that
  // is never written, and bringing all of it in up front is most of the cost of loading into it.
#ifdef MLOCK_ONFAULT
  if (mlock2(address, size, MLOCK_ONFAULT) == 0) return 0;
  if (errno != ENOSYS && errno != EINVAL) return errno;
#endif
  return mlock(address, size) == 0 ? 0 : errno;
}

}  // namespace

BOOL VirtualLock(void* address, size_t size) {
  if (g_refusals.lock) return FALSE;
  std::lock_guard<std::mutex> lock(g_regionsMutex);
  void* base = nullptr;
  Region* region = RegionAtLocked(address, &base);
  if (region && region->locked &&
      size <= region->size - static_cast<size_t>(static_cast<char*>(address) - static_cast<char*>(base)))
    return TRUE;  // a kept region, still locked
  const bool whole = region && base == address && size >= region->size;
  int err = LockPages(address, size);
  if ((err == ENOMEM || err == EAGAIN) && !Spares().empty()) {
    // The kept regions hold part of the lock budget; a live block comes first.
    while (!Spares().empty()) DropSpareLocked(0);
    err = LockPages(address, size);
  }
  if (err != 0) return FALSE;
  if (whole) region->locked = true;
  return TRUE;
}

BOOL VirtualUnlock(void* address, size_t size) {
  std::lock_guard<std::mutex> lock(g_regionsMutex);
  if (Region* region = RegionAtLocked(address, nullptr)) region->locked = false;
  return munlock(address, size) == 0 ? TRUE : FALSE;
}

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
