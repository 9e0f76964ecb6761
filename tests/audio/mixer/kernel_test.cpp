// The AVX2 kernels against the frame-by-frame ones, on random jobs: unaligned starts, odd steps, steps on
// both sides of the permute/gather switch, positions at the fetch limit and beyond, negative ramps.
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
  std::vector<MixSubBlock> blocks;
  MixJob job{};
};

Case RandomCase(Lcg& rng) {
  Case c;
  const uint32_t length = static_cast<uint32_t>(rng.Range(80, 3000));
  c.data.resize(length);
  for (auto& s : c.data) s = static_cast<int16_t>(rng.Wide());
  c.job.data = c.data.data();
  c.job.fetchLimit = length - 2;
  // Steps from a crawl to far beyond the permute window, and exactly 1 and 2.
  const uint32_t kinds = rng.Next() % 6;
  uint64_t step;
  if (kinds == 0) {
    step = uint64_t{1} << 32;
  } else if (kinds == 1) {
    step = (uint64_t{2} << 32) - 1;
  } else if (kinds == 2) {
    step = uint64_t{2} << 32;
  } else if (kinds == 3) {
    step = (static_cast<uint64_t>(rng.Range(0, 40)) << 32) | rng.Wide();
  } else {
    step = (static_cast<uint64_t>(rng.Range(0, 1)) << 32) | rng.Wide();
  }
  c.job.step = step;
  // Sub-blocks of 4 or 8 pairs, or a held voice's whole block as one run of 16 or 32.
  const int32_t pairs[] = {4, 8, 16, 32};
  c.job.pairs = pairs[rng.Next() % 4];
  c.job.count = c.job.pairs > 8 ? 1 : rng.Range(1, 4);
  for (int i = 0; i < c.job.count; ++i) {
    MixSubBlock b{};
    // Starts anywhere, including past the fetch limit.
    b.position = (static_cast<uint64_t>(rng.Range(0, static_cast<int32_t>(length + 40))) << 32) | rng.Wide();
    // Ramps as the voice control makes them: from one linear gain towards the next, in 16 bits.
    const int shift = c.job.pairs == 4 ? 2 : 3;
    b.gainLeft = rng.Range(0, 32767);
    b.gainRight = rng.Range(0, 32767);
    b.incLeft = static_cast<int16_t>(rng.Range(0, 32767) - b.gainLeft) >> shift;
    b.incRight = static_cast<int16_t>(rng.Range(0, 32767) - b.gainRight) >> shift;
    if (c.job.pairs > 8) b.incLeft = b.incRight = 0;  // a run is held at its gains
    c.blocks.push_back(b);
  }
  c.job.blocks = c.blocks.data();
  return c;
}

std::vector<int32_t> RunKernel(MixKernel kernel, const Case& c) {
  std::vector<int32_t> acc(static_cast<size_t>(c.job.count) * c.job.pairs * 4, 1000);
  kernel(c.job, acc.data());
  return acc;
}

TEST(MixKernels, Avx2MatchesFrameByFrame) {
  if (!MixAvx2Available()) GTEST_SKIP() << "no AVX2 on this processor";
  Lcg rng{12345};
  for (int n = 0; n < 4000; ++n) {
    const Case c = RandomCase(rng);
    ASSERT_EQ(RunKernel(MixPlainScalar, c), RunKernel(MixPlainAvx2, c)) << "plain, case " << n;
    ASSERT_EQ(RunKernel(MixInterpolatingScalar, c), RunKernel(MixInterpolatingAvx2, c))
        << "interpolating, case " << n;
  }
}

TEST(MixKernels, FetchHoldsAtTheLimit) {
  // Samples beyond the limit's pair are poison; a voice racing past its end at a huge step never sees them.
  std::vector<int16_t> data(200, 0);
  for (size_t i = 101; i < data.size(); ++i) data[i] = 30000;
  const MixSubBlock block{uint64_t{90} << 32, 32767, 32767, 0, 0};
  MixJob job{};
  job.data = data.data();
  job.fetchLimit = 99;  // pair (99, 100) is the last one read
  job.step = uint64_t{37} << 32;
  job.pairs = 8;
  job.count = 1;
  job.blocks = &block;
  for (MixKernel k : {MixPlainScalar, MixInterpolatingScalar, MixPlainAvx2, MixInterpolatingAvx2}) {
    if ((k == MixPlainAvx2 || k == MixInterpolatingAvx2) && !MixAvx2Available()) continue;
    std::vector<int32_t> acc(32, 0);
    k(job, acc.data());
    for (int32_t v : acc) EXPECT_EQ(v, 0);
  }
}

}  // namespace
