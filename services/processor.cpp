#include "services/processor.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

ProcessorRecord ProcessorInfo = {0, 0, 0, 0, 0, 0, 0, 0, "------------", 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0};

namespace {

constexpr uint32_t kMmxBit = 1u << 23;
constexpr uint32_t kSseBit = 1u << 25;

class SystemProbe final : public ProcessorProbe {
 public:
  bool CanToggleIdFlag() override {
    constexpr unsigned long long kIdFlag = 1ull << 21;
    unsigned long long before = __readeflags();
    __writeeflags(before ^ kIdFlag);
    unsigned long long after = __readeflags();
    __writeeflags(before);
    return ((before ^ after) & kIdFlag) != 0;
  }
  void Cpuid(uint32_t leaf, uint32_t regs[4]) override {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(leaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
  }
  // Every processor this runs on has CPUID, so these are never asked; they answer as a later processor.
  bool DivisionKeepsZeroFlag() override { return false; }
  bool FlagsTopNibbleStaysSet() override { return false; }
  bool FlagsTopNibbleStaysClear() override { return false; }
  bool CanToggleAlignmentFlag() override { return true; }
};

// The performance counter runs at 10 MHz from the monotonic clock.
class SystemCounters final : public ClockCounters {
 public:
  bool QueryFrequency(int64_t& ticksPerSecond) override {
    ticksPerSecond = 10000000;
    return true;
  }
  int64_t QueryCounter() override {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
  }
  uint32_t ReadTimeStamp() override { return static_cast<uint32_t>(__rdtsc()); }
};

uint8_t Bit(uint32_t word, int bit) { return static_cast<uint8_t>((word >> bit) & 1); }

// cycles / micros to the nearest whole number, a remainder above half going up.
uint64_t RoundedQuotient(uint64_t cycles, uint64_t micros) {
  uint64_t q = cycles / micros;
  if ((cycles % micros) * 2 > micros) ++q;
  return q;
}

bool LastThreeAgree(const uint64_t* m) {
  int64_t sum = static_cast<int64_t>(m[0] + m[1] + m[2]);
  for (int i = 0; i < 3; ++i) {
    if (std::llabs(3 * static_cast<int64_t>(m[i]) - sum) > 3) return false;
  }
  return true;
}

void MeasureClock(ClockSpeed& speed, ClockCounters& counters) {
  int64_t frequency = 0;
  if (!counters.QueryFrequency(frequency) || frequency <= 0) return;
  int64_t tenth = frequency / 10;
  if (tenth == 0) return;  // too slow a counter to time a pass with

  constexpr int kMaxPasses = 20;
  uint64_t speeds[kMaxPasses + 1] = {};
  uint64_t totalCycles = 0;
  uint64_t totalMicros = 0;
  for (int k = 1; k <= kMaxPasses; ++k) {
    int64_t start = counters.QueryCounter();
    int64_t from;
    do {
      from = counters.QueryCounter();
    } while (from - start < 50);
    uint32_t c0 = counters.ReadTimeStamp();
    int64_t to;
    do {
      to = counters.QueryCounter();
    } while (to - from < 1000);
    uint32_t c1 = counters.ReadTimeStamp();

    uint32_t cycles = c1 - c0;
    uint64_t micros = static_cast<uint64_t>(to - from) * 100000 / static_cast<uint64_t>(tenth);
    totalCycles += cycles;
    totalMicros += micros;
    // A pass shorter than a microsecond (a counter above 1 GHz) gives no speed of its own.
    speeds[k] = micros ? RoundedQuotient(cycles, micros) : 0;
    if (k >= 3 && LastThreeAgree(&speeds[k - 2])) break;
  }

  uint64_t raw = 0;
  uint64_t rounded = 0;
  if (totalMicros) {
    raw = totalCycles / totalMicros;
    uint64_t tenths = totalCycles * 10 / totalMicros;
    uint64_t hundredths = totalCycles * 100 / totalMicros - 10 * tenths;
    if (hundredths >= 6) ++tenths;
    rounded = tenths - 10 * raw >= 6 ? raw + 1 : raw;
  }
  speed.totalCycles = static_cast<uint32_t>(totalCycles);
  speed.totalMicroseconds = static_cast<uint32_t>(totalMicros);
  speed.rawMHz = static_cast<uint32_t>(raw);
  speed.roundedMHz = static_cast<uint32_t>(rounded);
}

bool Leaf1EdxHas(uint32_t bit) {
  ProcessorProbe& probe = SystemProcessorProbe();
  if (!probe.CanToggleIdFlag()) return false;
  uint32_t regs[4];
  probe.Cpuid(0, regs);
  if (regs[0] < 1) return false;
  probe.Cpuid(1, regs);
  return (regs[3] & bit) != 0;
}

}  // namespace

ProcessorProbe& SystemProcessorProbe() {
  static SystemProbe probe;
  return probe;
}

ClockCounters& SystemClockCounters() {
  static SystemCounters counters;
  return counters;
}

uint8_t GetCPUInfo() { return GetCPUInfo(SystemProcessorProbe()); }

uint8_t GetCPUInfo(ProcessorProbe& probe) {
  ProcessorRecord& info = ProcessorInfo;
  info.hasCpuid = probe.CanToggleIdFlag() ? 1 : 0;
  if (!info.hasCpuid) {
    info.notIntel = probe.DivisionKeepsZeroFlag() ? 1 : 0;
    info.type = probe.FlagsTopNibbleStaysSet() ? 0 : 0xFF;
    if (info.type == 0xFF) info.type = probe.FlagsTopNibbleStaysClear() ? 2 : 0xFF;
    if (info.type == 0xFF) info.type = probe.CanToggleAlignmentFlag() ? 0xFF : 3;
    if (info.type == 0xFF) info.type = 4;
    return info.type;
  }

  uint32_t regs[4];
  probe.Cpuid(0, regs);
  uint32_t highestLeaf = regs[0];
  std::memcpy(info.vendor + 0, &regs[1], 4);
  std::memcpy(info.vendor + 4, &regs[3], 4);
  std::memcpy(info.vendor + 8, &regs[2], 4);
  info.vendor[12] = '\0';
  static const char kIntel[] = "GenuineIntel";
  for (int i = 0; i < 12; ++i) {
    if (info.vendor[i] != kIntel[i]) {
      info.notIntel = 1;
      break;
    }
  }

  if (highestLeaf >= 1) {
    probe.Cpuid(1, regs);
    uint32_t eax = regs[0];
    uint32_t edx = regs[3];
    info.stepping = static_cast<uint8_t>(eax & 0xF);
    info.model = static_cast<uint8_t>((eax >> 4) & 0xF);
    info.family = static_cast<uint8_t>((eax >> 8) & 0xF);
    info.type = info.family;
    info.kind = static_cast<uint8_t>((eax >> 12) & 0x3);
    info.features = edx;
    info.fpu = Bit(edx, 0);
    info.vme = Bit(edx, 1);
    info.de = Bit(edx, 2);
    info.pse = Bit(edx, 3);
    info.tsc = Bit(edx, 4);
    info.msr = Bit(edx, 5);
    info.pae = Bit(edx, 6);
    info.mce = Bit(edx, 7);
    info.cx8 = Bit(edx, 8);
    info.apic = Bit(edx, 9);
    info.mtrr = Bit(edx, 12);
    info.pge = Bit(edx, 13);
    info.mca = Bit(edx, 14);
    info.cmov = Bit(edx, 15);
    info.mmx = Bit(edx, 23);
  }
  return info.type;
}

int32_t GetCpuSpeed(ClockSpeed& speed) { return GetCpuSpeed(speed, SystemClockCounters()); }

int32_t GetCpuSpeed(ClockSpeed& speed, ClockCounters& counters) {
  speed.totalCycles = 0;
  if (ProcessorInfo.notIntel) return -1;
  if (ProcessorInfo.tsc) MeasureClock(speed, counters);
  return 0;
}

bool CpuHasMMX() { return Leaf1EdxHas(kMmxBit); }

bool CpuHasSSE() { return Leaf1EdxHas(kSseBit); }
