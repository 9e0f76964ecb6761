// The rendered output of a table of voice kinds, pinned to the figures the mixer gave before its block
// loops were rewritten for speed: a faster loop must give every block, and every peak, bit for bit.
// Each row renders the same voices through the AVX2 and the frame-by-frame kernels; both must reach the
// pinned hash of the blocks and peaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/audio/mixer/mixer_test_util.h"

namespace {

// Noise with a slow ramp under it, so that every tap, weight and gain shows in the sums.
std::vector<int16_t> Noise(uint32_t length, uint32_t seed) {
  std::vector<int16_t> d(length + kMixerReadAhead + 1);
  uint32_t s = seed;
  for (uint32_t i = 0; i < d.size(); ++i) {
    s = s * 1664525u + 1013904223u;
    d[i] = static_cast<int16_t>(static_cast<int32_t>(s >> 17) - 16384 + static_cast<int32_t>(i % 700) * 20);
  }
  return d;
}

struct Kind {
  const char* name;
  bool odd;           // format 0 at an odd address (read as 16-bit wherever it lies)
  uint16_t loopFlag;  // 0 one-shot, 1 or 2 looping
  uint32_t start, loopStart, loopEnd, end;
  uint32_t pitch;  // 16.16
  int16_t gain, pan;
  bool envelope;         // an attack and a decay under way, else held at full level
  uint32_t startOffset;  // frames after the next block's first (MixerSetStartFrame); 0 on the grid
  int stopAfter;         // blocks before MixerStopSample; 0 never
  uint64_t hash;         // of the blocks and peaks of both variants at both rates, and the 16 tracks
};

// clang-format off
const Kind kKinds[] = {
  {"unit pitch, held",              false, 0, 0, 0, 0, 5000, 0x10000, 0, 0, false, 0, 0, 0x7675cfc16beefebd},
  {"unit pitch, odd address",       true,  0, 3, 0, 0, 5000, 0x10000, -300, 900, false, 0, 0, 0xcdf05f62bf1d379b},
  {"half pitch, panned left",       false, 0, 10, 0, 0, 5000, 0x8000, -1000, -1500, false, 0, 0, 0x5e239778f9288c1e},
  {"non-integer down",              false, 0, 7, 0, 0, 5000, 0xB505, -200, 2500, false, 0, 0, 0x3650416867ea13d9},
  {"non-integer up, halves",        false, 0, 1, 0, 0, 9000, 0x1C9F3, 0, -700, false, 0, 0, 0x23dc32795e6449c6},
  {"exactly two",                   false, 0, 0, 0, 0, 9000, 0x20000, -2048, 0, false, 0, 0, 0x398837ea807cc09e},
  {"quarters",                      true,  0, 5, 0, 0, 20000, 0x2E6A1, -512, 300, false, 0, 0, 0xcc938d6704b212d6},
  {"gather, far up",                false, 0, 0, 0, 0, 40000, 0x71234, -100, 0, false, 0, 0, 0xf199a9e13ff339bc},
  {"crawl",                         false, 0, 0, 0, 0, 3000, 0x0123, 0, 0, false, 0, 0, 0x663f6924a0072449},
  {"loop inside the block",         false, 2, 0, 300, 420, 4000, 0x10000, 0, 500, false, 0, 0, 0xe88b51f5b3603799},
  {"short loop, fractional",        false, 2, 20, 100, 151, 4000, 0x1A3D7, -700, -200, false, 0, 0, 0x32a60fe4cacea79e},
  {"loop played out when stopped",  false, 1, 0, 200, 900, 1500, 0x13333, 0, 0, false, 0, 6, 0x8d9edc80aa7042a3},
  {"ends inside a block",           false, 0, 0, 0, 0, 777, 0x10000, 0, 0, false, 0, 0, 0x4d87264afde8adc3},
  {"ends inside, fractional",       false, 0, 3, 0, 0, 901, 0x17AE1, -300, 1200, false, 0, 0, 0xe6ab2507b79eeeb5},
  {"envelope, quiet side",          false, 0, 0, 0, 0, 20000, 0xE000, 0, 6000, true, 0, 0, 0x53b5b799669a90},
  {"envelope, released",            false, 2, 0, 500, 3000, 3000, 0x12000, -100, -300, true, 0, 9, 0x417da60b09aabdab},
  {"starts inside a block",         false, 0, 0, 0, 0, 5000, 0x10000, 0, 0, false, 13, 0, 0x860f2d58b87183bd},
  {"starts next block, fractional", false, 2, 4, 50, 2000, 2000, 0x15555, -400, 800, true, 64 + 37, 0, 0x309fa2b6c92ed677},
};
// clang-format on

constexpr int kBlocks = 48;
constexpr int kVoicesPerKind = 3;  // each a little later into the sample, and a little quieter

void Hash(uint64_t& h, uint32_t value) {
  for (int b = 0; b < 4; ++b) h = (h ^ ((value >> (8 * b)) & 0xFF)) * 1099511628211ull;
}

// The blocks and peaks of one kind at one rate and variant, all its voices together; at rate 0 the
// 16 mono tracks instead (44100 Hz).
void Render(const Kind& k, const std::vector<int16_t>& data, int32_t rate, bool mmx, uint64_t& h) {
  MixerClose();
  MixerOpen(16, rate == 0 ? 44100 : rate);
  // The variant outlives a close.
  if (mmx) {
    MixerEnableMMX();
  } else {
    MixerDisableMMX();
  }
  mixer_test::RenderBlocks(1);
  const auto pointer =
      reinterpret_cast<const int16_t*>(reinterpret_cast<const unsigned char*>(data.data()) + (k.odd ? 1 : 0));
  for (int v = 0; v < kVoicesPerKind; ++v) {
    MixerSample s{};
    s.data = pointer;
    s.format = k.odd ? 0 : 1;
    s.loopFlag = k.loopFlag;
    s.start = k.start + static_cast<uint32_t>(v) * 5;
    s.loopStart = k.loopStart;
    s.loopEnd = k.loopEnd;
    s.end = k.end;
    s.pitch = k.pitch + static_cast<uint32_t>(v) * (k.pitch == 0x10000 ? 0 : 0x35);
    s.sampleGain = static_cast<int16_t>(k.gain - v * 150);
    s.pan = k.pan;
    if (k.envelope) {
      s.envelopeStart = static_cast<int16_t>(0xB000);
      s.rate1 = 0x1800;
      s.target1 = 0;
      s.rate2 = 0x300;
      s.target2 = -2500;
      s.rate3 = 0x900;
      s.target3 = static_cast<int16_t>(0x8000);
    }
    if (k.startOffset != 0)
      MixerSetStartFrame(MixerStreamFrames() + k.startOffset + static_cast<uint32_t>(v));
    MixerPlaySample(&s, 1);
  }
  MixerSetStartFrame(0);
  const int32_t samples = rate == 0 ? 16 * 64 : MixerFramesPerBlock() * 2;
  std::vector<int16_t> out(static_cast<size_t>(samples));
  for (int b = 0; b < kBlocks; ++b) {
    if (k.stopAfter != 0 && b == k.stopAfter) MixerStopSample(0, 1);
    if (rate == 0) {
      MixerSynthesize16Tracks(out.data(), 64);
    } else {
      MixerSynthesizeBlock(out.data());
    }
    for (int16_t x : out) Hash(h, static_cast<uint16_t>(x));
    Hash(h, MixerLeftPeak());
    Hash(h, MixerRightPeak());
  }
  Hash(h, static_cast<uint32_t>(MixerActiveVoices()));
}

TEST(MixerOutputPin, EveryVoiceKindRendersAsBefore) {
  mixer_test::MixerReset reset;
  const std::vector<int16_t> data = Noise(40000 + 8 * 64 * 64, 99);
  for (const Kind& k : kKinds) {
    for (const bool scalar : {false, true}) {
      MixerUseScalarKernels(scalar);
      uint64_t h = 1469598103934665603ull;
      for (const int32_t rate : {44100, 22050, 0}) {
        for (const bool mmx : {false, true}) Render(k, data, rate, mmx, h);
      }
      EXPECT_EQ(h, k.hash) << k.name << (scalar ? ", frame by frame" : ", AVX2") << ": 0x" << std::hex << h;
    }
  }
  MixerUseScalarKernels(false);
}

}  // namespace
