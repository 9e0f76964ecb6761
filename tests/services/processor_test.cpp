/*
 * Runs processor detection and clock-speed measurement against scripted fakes, so that several
 * processor generations and counter behaviours can be checked on one machine. A FakeProbe goes
 * into GetCPUInfo, which writes what it finds to the global ProcessorInfo. A FakeCounters goes
 * into GetCpuSpeed, which consults that record before it fills a ClockSpeed. The record outlives
 * each test, so what one test leaves there is seen by the next and the order of the tests matters.
 */
#include "services/processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the characters in memory order, the way CPUID packs text into a register. Four characters
// must be readable; a closing NUL is not needed.
uint32_t Word(const char* four) {
  uint32_t w;
  std::memcpy(&w, four, 4);
  return w;
}

class FakeProbe : public ProcessorProbe {
 public:
  bool cpuid = true;
  uint32_t highestLeaf = 1;
  const char* vendor = "GenuineIntel";
  uint32_t leaf1Eax = 0;
  uint32_t leaf1Edx = 0;
  bool divisionKeepsZero = false, stuckSet = false, stuckClear = false, toggleAc = true;
  // Keeps the leaves in the order asked, so a test can prove that one was not requested.
  std::vector<uint32_t> leavesAsked;

  bool CanToggleIdFlag() override { return cpuid; }
  void Cpuid(uint32_t leaf, uint32_t regs[4]) override {
    leavesAsked.push_back(leaf);
    if (leaf == 0) {
      regs[0] = highestLeaf;
      // CPUID hands out the vendor text in the order EBX, EDX, ECX, hence index 3 before index 2:
      // "Genu", "ineI", "ntel". The vendor string must have at least twelve characters.
      regs[1] = Word(vendor);
      regs[3] = Word(vendor + 4);
      regs[2] = Word(vendor + 8);
    } else {
      regs[0] = leaf1Eax;
      regs[1] = regs[2] = 0;
      regs[3] = leaf1Edx;
    }
  }
  bool DivisionKeepsZeroFlag() override { return divisionKeepsZero; }
  bool FlagsTopNibbleStaysSet() override { return stuckSet; }
  bool FlagsTopNibbleStaysClear() override { return stuckClear; }
  bool CanToggleAlignmentFlag() override { return toggleAc; }
};

// Holds only while nothing in the process has called GetCPUInfo yet, so it has to run ahead of the
// tests below.
TEST(ProcessorInfo, StartsEmptyWithDashesForTheVendor) {
  EXPECT_STREQ(ProcessorInfo.vendor, "------------");
  EXPECT_EQ(ProcessorInfo.type, 0);
  EXPECT_EQ(ProcessorInfo.features, 0u);
}

TEST(GetCPUInfo, LeafOneFieldsAndFeatureBytes) {
  FakeProbe probe;
  // Packs to 0xFFFF26A5: kind in bits 12-13, family in 8-11, model in 4-7, stepping in 0-3. The
  // set upper half must not leak into any of these fields.
  probe.leaf1Eax = (2u << 12) | (6u << 8) | (0xAu << 4) | 5u | 0xFFFF0000u;
  probe.leaf1Edx = 0x0080F3FFu;
  EXPECT_EQ(GetCPUInfo(probe), 6);
  const ProcessorRecord& info = ProcessorInfo;
  EXPECT_EQ(info.hasCpuid, 1);
  // A matching vendor does not clear this byte, so the 0 is its starting value and this test must
  // run before one that sets it.
  EXPECT_EQ(info.notIntel, 0);
  EXPECT_STREQ(info.vendor, "GenuineIntel");
  EXPECT_EQ(info.type, 6);
  EXPECT_EQ(info.family, 6);
  EXPECT_EQ(info.model, 0xA);
  EXPECT_EQ(info.stepping, 5);
  EXPECT_EQ(info.kind, 2);
  EXPECT_EQ(info.features, 0x0080F3FFu);
}

TEST(GetCPUInfo, EachFeatureByteFollowsItsBit) {
  struct Feature {
    int bit;
    uint8_t ProcessorRecord::*byte;
  };
  const Feature features[] = {
      {0, &ProcessorRecord::fpu},  {1, &ProcessorRecord::vme},   {2, &ProcessorRecord::de},
      {3, &ProcessorRecord::pse},  {4, &ProcessorRecord::tsc},   {5, &ProcessorRecord::msr},
      {6, &ProcessorRecord::pae},  {7, &ProcessorRecord::mce},   {8, &ProcessorRecord::cx8},
      {9, &ProcessorRecord::apic}, {12, &ProcessorRecord::mtrr}, {13, &ProcessorRecord::pge},
      {14, &ProcessorRecord::mca}, {15, &ProcessorRecord::cmov}, {23, &ProcessorRecord::mmx},
  };
  // One bit is set per round and the whole table is checked, so swapped bytes and a byte left over
  // from the round before fail too.
  for (const Feature& f : features) {
    FakeProbe probe;
    probe.leaf1Edx = 1u << f.bit;
    GetCPUInfo(probe);
    for (const Feature& g : features) {
      EXPECT_EQ(ProcessorInfo.*g.byte, g.bit == f.bit ? 1 : 0)
          << "edx bit " << f.bit << ", byte of bit " << g.bit;
    }
  }
}

TEST(GetCPUInfo, AnotherVendorIsNotIntelAndNoLeafOneLeavesTypeZero) {
  FakeProbe probe;
  probe.vendor = "AuthenticAMD";
  probe.highestLeaf = 0;
  EXPECT_EQ(GetCPUInfo(probe), 0);
  EXPECT_EQ(ProcessorInfo.notIntel, 1);
  EXPECT_STREQ(ProcessorInfo.vendor, "AuthenticAMD");
  // With 0 as the highest leaf, leaf 1 must not be asked for, and the features must read 0 even
  // when an earlier test had filled them.
  EXPECT_EQ(probe.leavesAsked, std::vector<uint32_t>{0});
  EXPECT_EQ(ProcessorInfo.features, 0u);

  // One differing character is enough; an equal text leaves the byte as it was.
  FakeProbe almost;
  almost.vendor = "GenuineIntex";
  // The first probe left a 1 here. Clearing it by hand lets the last character alone prove that it
  // sets the byte.
  ProcessorInfo.notIntel = 0;
  GetCPUInfo(almost);
  EXPECT_EQ(ProcessorInfo.notIntel, 1);
  FakeProbe intel;
  GetCPUInfo(intel);
  EXPECT_EQ(ProcessorInfo.notIntel, 1);
}

TEST(GetCPUInfo, ProcessorsWithoutCpuidByGeneration) {
  struct Case {
    bool stuckSet, stuckClear, toggleAc, divisionKeepsZero;
    uint8_t type, notIntel;
  };
  // The top-nibble checks decide first: rows one and two give 0 and 2 although toggleAc is true,
  // which gives 4 in the last row. The 80386 row expects notIntel back at 0 after the 80286 row
  // set it, so this path does clear the byte.
  const Case cases[] = {
      {true, false, true, false, 0, 0},    // 8086
      {false, true, true, true, 2, 1},     // 80286, the division test failing
      {false, false, false, false, 3, 0},  // 80386
      {false, false, true, false, 4, 0},   // later
  };
  for (const Case& c : cases) {
    FakeProbe probe;
    probe.cpuid = false;
    probe.stuckSet = c.stuckSet;
    probe.stuckClear = c.stuckClear;
    probe.toggleAc = c.toggleAc;
    probe.divisionKeepsZero = c.divisionKeepsZero;
    EXPECT_EQ(GetCPUInfo(probe), c.type);
    EXPECT_EQ(ProcessorInfo.hasCpuid, 0);
    EXPECT_EQ(ProcessorInfo.notIntel, c.notIntel);
    EXPECT_TRUE(probe.leavesAsked.empty());
  }
}

// Reads the real processor, so it passes only on a machine that has all of these features.
TEST(GetCPUInfo, ThisProcessorHasCpuidMmxAndSse) {
  GetCPUInfo();
  EXPECT_EQ(ProcessorInfo.hasCpuid, 1);
  EXPECT_STRNE(ProcessorInfo.vendor, "------------");
  EXPECT_EQ(ProcessorInfo.mmx, 1);
  EXPECT_EQ(ProcessorInfo.tsc, 1);
  EXPECT_TRUE(CpuHasMMX());
  EXPECT_TRUE(CpuHasSSE());
}

// A 10 MHz counter that moves 1000 ticks per read, so every pass lasts exactly 100 microseconds, and a
// time-stamp counter that moves by the pass's scripted cycle count between its two reads.
class FakeCounters : public ClockCounters {
 public:
  // The script needs at least one entry, because its last one is repeated for passes beyond its
  // end.
  explicit FakeCounters(std::vector<uint32_t> cycles, int64_t frequency = 10000000)
      : m_Cycles(std::move(cycles)), m_Frequency(frequency) {}
  bool hasCounter = true;

  bool QueryFrequency(int64_t& f) override {
    f = m_Frequency;
    return hasCounter;
  }
  int64_t QueryCounter() override { return m_Counter += 1000; }
  uint32_t ReadTimeStamp() override {
    // The first read of a pair returns the stamp unchanged and the second adds the cycles. In the
    // first pair m_Reads is 2 by then, so pass is 2 / 2 - 1 = 0. Adding 23346 to 0xFFFFF000 wraps
    // to 19250, yet the unsigned difference is still 23346.
    if (m_Reads++ % 2 == 1) {
      size_t pass = m_Reads / 2 - 1;
      m_Stamp += pass < m_Cycles.size() ? m_Cycles[pass] : m_Cycles.back();
    }
    return m_Stamp;
  }
  int Passes() const { return m_Reads / 2; }

 private:
  std::vector<uint32_t> m_Cycles;
  int64_t m_Frequency;
  int64_t m_Counter = 0;
  uint32_t m_Stamp = 0xFFFFF000u;  // wraps during the passes
  int m_Reads = 0;
};

class CpuSpeed : public ::testing::Test {
 protected:
  // GetCpuSpeed measures only with these two values, and earlier tests may have left others.
  void SetUp() override {
    ProcessorInfo.notIntel = 0;
    ProcessorInfo.tsc = 1;
  }
  // Four different values, so a field that was not written can be told from one that was set to 0.
  ClockSpeed Untouched() const { return {77, 88, 99, 111}; }
};

TEST_F(CpuSpeed, PassesStopWhenThreeSpeedsAgree) {
  struct Case {
    const char* what;
    std::vector<uint32_t> cycles;
    int passes;
  };
  // A pass of 23346 cycles in 100 microseconds counts as 233 MHz. Speeds 300, 301, 302 lie within
  // 1 of their mean 301 and stop at pass 5; 300, 301, 303 do not, and the run goes on to the limit
  // of 20. In the last row 233, 233, 235 disagree, and three equal speeds are first reached with
  // passes 4 to 6.
  const Case cases[] = {
      {"three equal speeds", {23346}, 3},
      {"speeds that keep wandering",
       {10000, 20000, 10000, 20000, 10000, 20000, 10000, 20000, 10000, 20000,
        10000, 20000, 10000, 20000, 10000, 20000, 10000, 20000, 10000, 20000},
       20},
      {"agreement within 1 MHz of the mean", {10000, 20000, 30000, 30100, 30200}, 5},
      {"one past the bound",
       {30000,  30100,  30300,  50000,  60000,  70000,  80000,  90000,  100000, 110000,
        120000, 130000, 140000, 150000, 160000, 170000, 180000, 190000, 200000, 210000},
       20},
      // 23350/100 stays 233 (a remainder of exactly half) while 23451/100 goes up to 235.
      {"pass speeds rounded to the nearest MHz", {23350, 23350, 23451, 23350}, 6},
  };
  for (const Case& c : cases) {
    FakeCounters counters(c.cycles);
    ClockSpeed speed = Untouched();
    EXPECT_EQ(GetCpuSpeed(speed, counters), 0) << c.what;
    EXPECT_EQ(counters.Passes(), c.passes) << c.what;
    EXPECT_EQ(speed.totalMicroseconds, 100u * c.passes) << c.what;
  }
}

TEST_F(CpuSpeed, TotalsAndRoundedMegahertz) {
  struct Case {
    uint32_t cycles;  // per 100-microsecond pass, three equal passes
    uint32_t raw, rounded;
  };
  const Case cases[] = {
      {23346, 233, 233},  // 233.46
      {23356, 233, 234},  // 233.56
      {23355, 233, 233},  // 233.55: a hundredths digit of 5 does not lift the tenths to 6
      {23360, 233, 234},  // 233.60
      {23300, 233, 233},
  };
  // Three passes of 23356 cycles total 70068 over 300 microseconds, or 233.56: the raw figure
  // drops the fraction, the rounded one goes to 234. At 233.46 both stay 233.
  for (const Case& c : cases) {
    FakeCounters counters({c.cycles});
    ClockSpeed speed = Untouched();
    ASSERT_EQ(GetCpuSpeed(speed, counters), 0);
    EXPECT_EQ(speed.totalCycles, 3 * c.cycles) << c.cycles;
    EXPECT_EQ(speed.totalMicroseconds, 300u);
    EXPECT_EQ(speed.rawMHz, c.raw) << c.cycles;
    EXPECT_EQ(speed.roundedMHz, c.rounded) << c.cycles;
  }
}

TEST_F(CpuSpeed, NotIntelNoTimeStampOrNoCounterMeasuresNothing) {
  FakeCounters counters({23346});
  ClockSpeed speed = Untouched();
  ProcessorInfo.notIntel = 1;
  EXPECT_EQ(GetCpuSpeed(speed, counters), -1);
  EXPECT_EQ(speed.totalCycles, 0u);
  EXPECT_EQ(speed.totalMicroseconds, 88u);
  EXPECT_EQ(speed.rawMHz, 99u);
  EXPECT_EQ(speed.roundedMHz, 111u);

  ProcessorInfo.notIntel = 0;
  ProcessorInfo.tsc = 0;
  speed = Untouched();
  // A return of 0 does not prove that a measurement took place; totalCycles being 0 is what shows
  // it here.
  EXPECT_EQ(GetCpuSpeed(speed, counters), 0);
  EXPECT_EQ(speed.totalCycles, 0u);
  EXPECT_EQ(speed.rawMHz, 99u);

  ProcessorInfo.tsc = 1;
  counters.hasCounter = false;
  speed = Untouched();
  EXPECT_EQ(GetCpuSpeed(speed, counters), 0);
  EXPECT_EQ(speed.totalCycles, 0u);
  EXPECT_EQ(speed.totalMicroseconds, 88u);
  // The same counters served all three calls, so this covers each of the refusals.
  EXPECT_EQ(counters.Passes(), 0);
}

// At 2 GHz the 1000 ticks of a pass last half a microsecond, which counts as 0 whole microseconds.
// Each pass then has speed 0, and three equal zeros end the run.
TEST_F(CpuSpeed, CounterFasterThanOneGigahertzNeitherDividesByZeroNorHangs) {
  FakeCounters counters({23346}, 2000000000);
  ClockSpeed speed = Untouched();
  EXPECT_EQ(GetCpuSpeed(speed, counters), 0);
  EXPECT_EQ(speed.totalMicroseconds, 0u);
  EXPECT_EQ(speed.rawMHz, 0u);
  EXPECT_EQ(speed.roundedMHz, 0u);
  EXPECT_EQ(counters.Passes(), 3);
}

}  // namespace
