// The records shared with the real-time kernels: soft limiter, LFO, one-pole smoother, soft clip,
// sweeping delay and distortion.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "services/random.h"
#include "tests/effects/dsp/dsp_test_util.h"

namespace {

using dsp_test::Sink;
using dsp_test::Source;

std::vector<int32_t> Limit(std::vector<int32_t> v, SoftLimitState* state = nullptr) {
  SoftLimitState local = SoftLimitDefault();
  AudioSoftLimit(state ? state : &local, v.data(), static_cast<int32_t>(v.size()));
  return v;
}

TEST(SoftLimit, PropertyTable) {
  const int32_t c = kWorkingCeiling;
  struct Case {
    std::vector<int32_t> in;
    std::vector<int32_t> out;
  } cases[] = {
      // A run whose peak stays at or below the ceiling is untouched.
      {{0, 100, -8388607, 5, 0}, {0, 100, -8388607, 5, 0}},
      // The peak lands on the ceiling; half the peak on trunc(c sin(pi/4)).
      {{0, 16777214, 8388607, 0}, {0, c, static_cast<int32_t>(c * std::sin(M_PI / 4)), 0}},
      // Runs end at exact zeros: the second run is judged on its own peak.
      {{16777214, 0, 1000}, {c, 0, 1000}},
      // Negative peaks bend symmetrically.
      {{-16777214, -8388607}, {-c, -static_cast<int32_t>(c * std::sin(M_PI / 4))}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Limit(k.in), k.out);
  }
}

TEST(SoftLimit, StaysWithinCeilingAndCountsTouchedSamples) {
  std::vector<int32_t> v;
  for (int i = 0; i < 5000; ++i) v.push_back(static_cast<int32_t>(3.0e7 * std::sin(i * 0.01)));
  SoftLimitState state = SoftLimitDefault();
  std::vector<int32_t> out = Limit(v, &state);
  int32_t touched = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_LE(std::abs(out[i]), kWorkingCeiling);
    if (out[i] != v[i]) ++touched;
  }
  EXPECT_GT(state.limited, 0);
  EXPECT_GE(state.limited, touched);  // a bent run counts all its samples, the zero that ends it too
  // Every bent run keeps its shape: no sample grows in magnitude.
  for (size_t i = 0; i < v.size(); ++i) EXPECT_LE(std::abs(out[i]), std::abs(v[i]));
}

TEST(SoftLimit, FirstBlockFlagLeavesTheOpeningRunAndClears) {
  SoftLimitState state = SoftLimitDefault();
  state.first_block = 1;
  std::vector<int32_t> out = Limit({16777214, 9000000, 0, 16777214}, &state);
  EXPECT_EQ(out[0], kWorkingCeiling);  // not bent, only clipped
  EXPECT_EQ(out[1], kWorkingCeiling);
  EXPECT_EQ(out[3], kWorkingCeiling);
  EXPECT_EQ(state.first_block, 0);
}

// Values all within the ceiling pass as they are, and the first block's mark goes only where the run at
// the first value would have taken it.
TEST(SoftLimit, NothingBeyondTheCeilingLeavesTheValues) {
  struct Row {
    std::vector<int32_t> in;
    int32_t knee;
    int32_t firstBlockAfter;
  };
  const Row rows[] = {
      {{5, 0, -kWorkingCeiling, kWorkingCeiling}, 0, 0},
      {{0, 5, 7}, 0, 1},
      {{5, 20, 7}, 10, 1},
      {{-11, 20, 7}, 10, 0},
  };
  for (const Row& r : rows) {
    SoftLimitState state = SoftLimitDefault();
    state.first_block = 1;
    state.knee = r.knee;
    EXPECT_EQ(Limit(r.in, &state), r.in);
    EXPECT_EQ(state.first_block, r.firstBlockAfter) << r.in[0];
    EXPECT_EQ(state.limited, 0);
  }
}

TEST(SoftLimit, HandlesTheMostNegativeValue) {
  std::vector<int32_t> out = Limit({INT32_MIN, 0});
  EXPECT_EQ(out[0], -kWorkingCeiling);
}

TEST(DenormalGuard, FlushesInsideAndRestoresAfter) {
  const unsigned before = _mm_getcsr();
  {
    DenormalGuard guard;
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    volatile float tiny = 1e-30f;
    volatile float product = tiny * 1e-10f;  // a denormal result becomes zero
    EXPECT_EQ(product, 0.0f);
  }
  EXPECT_EQ(_mm_getcsr(), before);
}

TEST(Lfo, SineAndRectifiedStartValues) {
  LfoState s;
  LfoInitSine(&s, 1.0f, 44100.0f, static_cast<float>(M_PI / 2));
  EXPECT_FLOAT_EQ(LfoStep(&s), 1.0f);
  LfoInitRectifiedSine(&s, 1.0f, 44100.0f, 0.0f);
  EXPECT_FLOAT_EQ(LfoStep(&s), 0.0f);
  // A quarter period later the rectified sine is at its top.
  LfoInitRectifiedSine(&s, 1.0f, 4.0f, 0.0f);
  LfoStep(&s);
  EXPECT_NEAR(LfoStep(&s), 1.0f, 1e-6);
  LfoState bad{0, 0, 0, 0, 7};
  EXPECT_EQ(LfoStep(&bad), 0.0f);
}

TEST(Lfo, RandomGlideReachesEachTargetAfterRateOverFrequencySteps) {
  RandomSeed(1);
  LfoState s;
  LfoInitRandom(&s, 1.0f, 44100.0f);
  float first = LfoStep(&s);
  float target = s.target;
  EXPECT_FLOAT_EQ(target, 41.0f / 32767.0f);  // the generator's first number from seed 1
  EXPECT_GT(first, 0.0f);
  int steps = 1;
  while (s.target == target && steps < 50000) {
    LfoStep(&s);
    ++steps;
  }
  // The new target is drawn on the step after the glide arrived; the single-precision glide may arrive
  // a few steps late.
  EXPECT_NEAR(steps, 44101, 5);
  EXPECT_NEAR(s.target, 18467.0f / 32767.0f, 1e-6);
}

TEST(OnePole, CoefficientRule) {
  EXPECT_EQ(OnePoleCoefficient(22050.0f, 44100.0f), 0.0f);
  EXPECT_EQ(OnePoleCoefficient(30000.0f, 44100.0f), 0.0f);
  EXPECT_FLOAT_EQ(OnePoleCoefficient(10000.0f, 44100.0f), 1.0f - 20000.0f / 44100.0f);
  EXPECT_EQ(OnePoleCoefficient(-1.0f, 44100.0f), 1.0f);
  float state = 2.0f;
  EXPECT_FLOAT_EQ(OnePoleSmooth(10.0f, &state, 0.25f), 0.75f * 10.0f + 0.25f * 2.0f);
}

TEST(RealTimeSoftClip, KneeAndLimitPoints) {
  RealTimeSoftClipInit();
  EXPECT_EQ(RealTimeSoftClip(7968934), 7968934);
  EXPECT_EQ(RealTimeSoftClip(9227188), 8388352);
  EXPECT_EQ(RealTimeSoftClip(8000000), 7979289);
  EXPECT_EQ(RealTimeSoftClip(8598060), 8178642);
  EXPECT_EQ(RealTimeSoftClip(-8000000), -7979289);
}

TEST(Distortion, DriveClampGainAndSaturation) {
  struct Case {
    int32_t in;
    double drive, gain;
    int32_t out;
  } cases[] = {
      {1 << 29, 8, 0.2, static_cast<int32_t>(2147483648.0 * 0.2)},
      {1 << 29, 8, 3, 2147483647},
      {-(1 << 29), 8, 3, INT32_MIN},
      {1000, 2, 0.5, 1000},
  };
  for (const Case& k : cases) {
    int32_t v = k.in;
    DistortValues(&v, 1, k.drive, k.gain);
    EXPECT_EQ(v, k.out) << k.in << " x " << k.drive << " x " << k.gain;
  }
}

// One sweeping-delay block at a time, as the offline Delay Sweep runs it.
std::vector<int32_t> SweepBlocks(const std::vector<int32_t>& in, int block, const std::vector<float>& delays,
                                 float greatest, float feedback, float rate) {
  DelaySweepState* state = nullptr;
  std::vector<int32_t> out;
  for (size_t b = 0; b * block < in.size(); ++b) {
    std::vector<int32_t> part(in.begin() + b * block, in.begin() + std::min(in.size(), (b + 1) * block));
    Source source(part, rate, 1);
    Sink sink(rate, 1);
    EXPECT_EQ(DelaySweepProcess(&state, source.get(), sink.get(), 1.0f, feedback, 0, 0.03f, 20.0f,
                                delays[std::min(b, delays.size() - 1)], greatest, nullptr, 0),
              0);
    std::vector<int32_t> got = sink.Values();
    out.insert(out.end(), got.begin(), got.end());
  }
  DelaySweepStateDestroy(state);
  return out;
}

TEST(DelaySweep, ConstantDelayIsAPlainFeedbackDelay) {
  const float rate = 1000.0f;
  std::vector<int32_t> in(1024, 0);
  in[3] = 100000 << 8;
  std::vector<int32_t> out = dsp_test::ToWorking(SweepBlocks(in, 128, {0.05f}, 0.05f, 0.5f, rate));
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out[3], 100000);
  EXPECT_EQ(out[53], 100000);
  EXPECT_EQ(out[103], 50000);
  EXPECT_EQ(out[153], 25000);
  EXPECT_EQ(out[52], 0);
  EXPECT_EQ(out[54], 0);
}

TEST(DelaySweep, ADelayChangeGlidesWithoutAStep) {
  const float rate = 1000.0f;
  std::vector<int32_t> in(512);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>(i * 1000) << 8;  // a ramp
  std::vector<int32_t> out =
      dsp_test::ToWorking(SweepBlocks(in, 128, {0.01f, 0.02f, 0.02f, 0.02f}, 0.05f, 0.0f, rate));
  // The wet part (out - dry) steps from 10 ms to 20 ms at frame 128; the curve keeps each frame's change
  // within the ramp's slope of the two neighbouring delays.
  int32_t prev = out[127] - (127 * 1000);
  for (int i = 128; i < 136; ++i) {
    int32_t wet = out[i] - i * 1000;
    EXPECT_LE(std::abs(wet - prev), 3000) << i;
    prev = wet;
  }
}

TEST(DelaySweep, ZeroDelaysStayInsideTheRing) {
  std::vector<int32_t> in(300, 5 << 8);
  std::vector<int32_t> out = SweepBlocks(in, 128, {0.0f}, 0.0f, 1.0f, 44100.0f);
  EXPECT_EQ(out.size(), in.size());
}

}  // namespace
