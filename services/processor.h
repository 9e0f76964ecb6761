// Processor identification and clock measurement.
#pragma once

#include <cstdint>

// The one record of the processor, filled by GetCPUInfo.
struct ProcessorRecord {
  uint8_t hasCpuid;
  uint8_t notIntel;
  uint8_t type;  // family with CPUID; 0 8086, 2 80286, 3 80386, 4 later, without it
  uint8_t family;
  uint8_t model;
  uint8_t stepping;
  uint8_t kind;       // 0 primary processor, 1 OverDrive, 2 dual
  uint32_t features;  // CPUID leaf 1 EDX
  char vendor[13];
  uint8_t fpu, vme, de, pse, tsc, msr, pae, mce, cx8, apic, mtrr, pge, mca, cmov, mmx;
};

// Zero except the vendor text, twelve "-" until GetCPUInfo reads it.
extern ProcessorRecord ProcessorInfo;

struct ClockSpeed {
  uint32_t totalCycles;
  uint32_t totalMicroseconds;
  uint32_t rawMHz;
  uint32_t roundedMHz;
};

// What identification asks of the processor.
class ProcessorProbe {
 public:
  virtual ~ProcessorProbe() = default;
  // Whether the ID flag (bit 21) of the flags register can be toggled.
  virtual bool CanToggleIdFlag() = 0;
  // regs: EAX, EBX, ECX, EDX of the leaf.
  virtual void Cpuid(uint32_t leaf, uint32_t regs[4]) = 0;
  // The tests for processors without CPUID.
  virtual bool DivisionKeepsZeroFlag() = 0;
  virtual bool FlagsTopNibbleStaysSet() = 0;    // an 8086
  virtual bool FlagsTopNibbleStaysClear() = 0;  // an 80286
  virtual bool CanToggleAlignmentFlag() = 0;    // false on an 80386
};

// What the clock measurement reads: the performance counter and the time-stamp counter.
class ClockCounters {
 public:
  virtual ~ClockCounters() = default;
  // Ticks per second; false when there is no performance counter.
  virtual bool QueryFrequency(int64_t& ticksPerSecond) = 0;
  virtual int64_t QueryCounter() = 0;
  // Low 32 bits of the time-stamp counter.
  virtual uint32_t ReadTimeStamp() = 0;
};

ProcessorProbe& SystemProcessorProbe();
ClockCounters& SystemClockCounters();

// Identifies the processor into ProcessorInfo and returns its type byte.
uint8_t GetCPUInfo();
uint8_t GetCPUInfo(ProcessorProbe& probe);

// Sets speed.totalCycles to 0; -1 when ProcessorInfo says not Intel; otherwise measures the clock into
// `speed` when the processor has a time-stamp counter, and returns 0.
int32_t GetCpuSpeed(ClockSpeed& speed);
int32_t GetCpuSpeed(ClockSpeed& speed, ClockCounters& counters);

// Own CPUID queries for the voice mixer's MMX variant and the filter kernels' SSE path.
bool CpuHasMMX();
bool CpuHasSSE();
