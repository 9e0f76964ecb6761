// The AVX2 kernels against the frame-by-frame ones, on random jobs: unaligned starts, odd steps, steps on
// both sides of each window switch, runs of every length, positions at the fetch limit, beyond it and
// wrapping at 2^32, ramps that dip below zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/mixer/mixer_kernels.h"

namespace {

struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
  }
  uint32_t Wide() { return (Next() << 17) ^ (Next() << 2) ^ Next(); }
  int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Wide() % uint32_t(hi - lo + 1)); }
};

struct Case {
  std::vector<int16_t> data;
  std::vector<MixRun> runs;
  MixJob job{};
  int32_t frames = 0;
};

// Runs as the voice control makes them: one ramped sub-block of 8 or 16 frames, or held sub-blocks back
// to back (8 to 64 frames) at fixed gains.
MixRun RandomRun(Lcg& rng, uint32_t length) {
  MixRun r{};
  const uint32_t kind = rng.Next() % 8;
  // Starts anywhere, including past the fetch limit, a few samples short of it, and just below 2^32 so
  // that the integer position wraps inside the run.
  uint64_t index;
  if (kind == 0) {
    index = length - 2 - static_cast<uint32_t>(rng.Range(0, 24));
  } else if (kind == 1) {
    index = 0xFFFFFFFFu - static_cast<uint32_t>(rng.Range(0, 40));
  } else {
    index = static_cast<uint32_t>(rng.Range(0, static_cast<int32_t>(length + 40)));
  }
  r.position = (index << 32) | rng.Wide();
  r.gainLeft = rng.Range(0, 32767);
  r.gainRight = rng.Range(0, 32767);
  if (rng.Next() % 2 == 0) {
    const int shift = rng.Next() % 2 == 0 ? 2 : 3;  // 22050 or 44100 Hz
    r.frames = 2 << shift;
    // From one linear gain towards the next; near zero the ramp dips a few steps below it.
    if (rng.Next() % 4 == 0) {
      r.gainLeft = rng.Range(0, 9);
      r.gainRight = rng.Range(0, 9);
    }
    const int32_t targetLeft = rng.Next() % 4 == 0 ? 0 : rng.Range(0, 32767);
    const int32_t targetRight = rng.Next() % 4 == 0 ? 0 : rng.Range(0, 32767);
    r.incLeft = static_cast<int16_t>(targetLeft - r.gainLeft) >> shift;
    r.incRight = static_cast<int16_t>(targetRight - r.gainRight) >> shift;
  } else {
    r.frames = 8 * rng.Range(1, 8);
  }
  return r;
}

Case RandomCase(Lcg& rng) {
  Case c;
  const uint32_t length = static_cast<uint32_t>(rng.Range(80, 3000));
  c.data.resize(length);
  for (auto& s : c.data) s = static_cast<int16_t>(rng.Wide());
  c.job.data = c.data.data();
  c.job.fetchLimit = length - 2;
  // Steps from a crawl to far beyond the windows, and exactly at the window switches 2 and 6.
  const uint32_t kinds = rng.Next() % 9;
  uint64_t step;
  if (kinds == 0) {
    step = uint64_t{1} << 32;
  } else if (kinds == 1) {
    step = (uint64_t{2} << 32) - 1;
  } else if (kinds == 2) {
    step = uint64_t{2} << 32;
  } else if (kinds == 3) {
    step = (uint64_t{2} << 32) + 1;
  } else if (kinds == 4) {
    step = (static_cast<uint64_t>(rng.Range(5, 6)) << 32) | (rng.Next() % 2 == 0 ? 0u : rng.Wide());
  } else if (kinds == 5) {
    step = (static_cast<uint64_t>(rng.Range(0, 40)) << 32) | rng.Wide();
  } else if (kinds == 6) {
    step = (static_cast<uint64_t>(rng.Range(2, 5)) << 32) | rng.Wide();
  } else if (kinds == 7) {
    step = rng.Next() % 2 == 0 ? 0 : rng.Wide();  // standing still or a crawl
  } else {
    step = (static_cast<uint64_t>(rng.Range(0, 1)) << 32) | rng.Wide();
  }
  c.job.step = step;
  const int32_t count = rng.Range(1, 4);
  for (int i = 0; i < count; ++i) {
    c.runs.push_back(RandomRun(rng, length));
    c.frames += c.runs.back().frames;
  }
  c.job.count = count;
  c.job.runs = c.runs.data();
  c.job.rightOffset = c.frames + rng.Range(0, 3);
  return c;
}

std::vector<int32_t> RunKernel(MixKernel kernel, const Case& c) {
  std::vector<int32_t> acc(static_cast<size_t>(c.job.rightOffset + c.frames), 1000);
  kernel(c.job, acc.data());
  return acc;
}

TEST(MixKernels, Avx2MatchesFrameByFrame) {
  if (!MixAvx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
  Lcg rng{12345};
  for (int n = 0; n < 20000; ++n) {
    const Case c = RandomCase(rng);
    ASSERT_EQ(RunKernel(MixPlainScalar, c), RunKernel(MixPlainAvx2, c)) << "plain, case " << n;
    ASSERT_EQ(RunKernel(MixInterpolatingScalar, c), RunKernel(MixInterpolatingAvx2, c))
        << "interpolating, case " << n;
  }
}

TEST(MixKernels, MonoKernelsAddTheLeftSumsOnly) {
  Lcg rng{777};
  for (int n = 0; n < 200; ++n) {
    Case c = RandomCase(rng);
    std::vector<int32_t> mono(static_cast<size_t>(c.frames), 1000);
    for (const bool interpolate : {false, true}) {
      std::vector<int32_t> stereo = RunKernel(interpolate ? MixInterpolatingScalar : MixPlainScalar, c);
      std::vector<int32_t> m = mono;
      (interpolate ? MixInterpolatingMonoScalar : MixPlainMonoScalar)(c.job, m.data());
      stereo.resize(static_cast<size_t>(c.frames));
      ASSERT_EQ(m, stereo) << interpolate << " case " << n;
    }
  }
}

TEST(MixKernels, FetchHoldsAtTheLimit) {
  // Samples beyond the limit's pair are poison; a voice racing past its end at a huge step never sees them.
  std::vector<int16_t> data(200, 0);
  for (size_t i = 101; i < data.size(); ++i) data[i] = 30000;
  const MixRun run{uint64_t{90} << 32, 16, 32767, 32767, 0, 0};
  MixJob job{};
  job.data = data.data();
  job.fetchLimit = 99;  // pair (99, 100) is the last one read
  job.step = uint64_t{37} << 32;
  job.rightOffset = 16;
  job.count = 1;
  job.runs = &run;
  for (MixKernel k : {MixPlainScalar, MixInterpolatingScalar, MixPlainAvx2, MixInterpolatingAvx2}) {
    if ((k == MixPlainAvx2 || k == MixInterpolatingAvx2) && !MixAvx2Available()) continue;
    std::vector<int32_t> acc(32, 0);
    k(job, acc.data());
    for (int32_t v : acc) EXPECT_EQ(v, 0);
  }
}

}  // namespace
