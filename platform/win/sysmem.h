// Installed memory as the 32-bit system reported it.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

// Sizes in bytes, each capped at 0xFFFFFFFF as on a 32-bit system: a machine with more than 4 GiB
// reports 4 GiB - 1, which keeps every figure derived from it within the widths that hold it.
struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent in use
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

// Tests: report `totalBytes` of physical memory (all of it free); 0 goes back to the machine's figures.
void SetPhysicalMemoryOverride(uint64_t totalBytes);
