/*
 * Fills the Win32 memory status from Linux sysinfo, or from a nonzero override that stands for
 * both total and available memory and leaves swap at zero.
 */
#include "platform/win/sysmem.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<uint64_t> g_override{0};

// Stops at 0xFFFFFFFF, since a plain cast would wrap and report exactly 4 GiB as 0.
DWORD Cap(uint64_t v) { return static_cast<DWORD>(std::min<uint64_t>(v, 0xFFFFFFFFull)); }

}  // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (!status) return;
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  uint64_t total = 0, avail = 0, swapTotal = 0, swapFree = 0;
  if (uint64_t ov = g_override.load()) {
    total = avail = ov;
  } else {
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
      uint64_t unit = si.mem_unit ? si.mem_unit : 1;
      total = static_cast<uint64_t>(si.totalram) * unit;
      avail = static_cast<uint64_t>(si.freeram + si.bufferram) * unit;
      swapTotal = static_cast<uint64_t>(si.totalswap) * unit;
      swapFree = static_cast<uint64_t>(si.freeswap) * unit;
    }
  }
  // With 8 GiB in total and 2 available, 200 / 8 gives 25, so the load is 75. A zero total, as
  // when sysinfo fails, gives 0.
  status->dwMemoryLoad = total ? static_cast<DWORD>(100 - std::min<uint64_t>(100, avail * 100 / total)) : 0;
  status->dwTotalPhys = Cap(total);
  status->dwAvailPhys = Cap(avail);
  status->dwTotalPageFile = Cap(total + swapTotal);
  status->dwAvailPageFile = Cap(avail + swapFree);
  status->dwTotalVirtual = 0x7FFE0000u;  // the 2 GiB user space of a 32-bit process
  status->dwAvailVirtual = 0x7FFE0000u;
}

void SetPhysicalMemoryOverride(uint64_t totalBytes) { g_override.store(totalBytes); }
