// The modulated-delay engine: a fixed tap at depth 0, the tap fade at the end, a pass-through without
// taps, and sweeps that never leave the line.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "effects/dsp/dsp_modulation.h"
#include "services/random.h"
#include "tests/effects/dsp/dsp_test_util.h"

namespace {

using dsp_test::Sink;
using dsp_test::Source;

std::vector<int32_t> Modulate(const std::vector<int32_t>& working, float rate, int channels, int voices,
                              float feedback, float depth, float max_delay, float amplitude, float lfo,
                              int waveform, float line_depth) {
  Source source(dsp_test::FromWorking(working), rate, channels);
  Sink sink(rate, channels);
  DelayLine* line = DelayLineCreate(source.get(), line_depth, max_delay);
  float phase = static_cast<float>(M_PI / 2);
  EXPECT_EQ(AudioObjectModulatedDelay(line, source.get(), sink.get(), voices, feedback, depth, max_delay,
                                      amplitude, lfo, &phase, waveform),
            0);
  DelayLineDestroy(line);
  return dsp_test::ToWorking(sink.Values());
}

TEST(ModulatedDelay, DepthZeroIsAFixedTapWithFeedback) {
  // 10.25 frames at 1024 Hz: weights 0.75 at 10 frames and 0.25 at 11, recirculating with the feedback.
  const float rate = 1024;
  const float delay = 10.25f / 1024;
  const int32_t x = 1 << 20;
  std::vector<int32_t> in(100, 0);
  in[0] = x;
  const double fb = 0.5;
  std::vector<int32_t> out =
      Modulate(in, rate, 1, 2, static_cast<float>(fb), 0.0f, delay, 0, 3, kLfoSine, 0.0f);
  // The line by hand: L[i] = trunc(x_i + fb y_i), y_i = trunc(L[i-10] + (L[i-11] - L[i-10]) 0.25).
  std::vector<int32_t> line(100, 0), expected(100, 0);
  for (int i = 0; i < 100; ++i) {
    int32_t a = i >= 10 ? line[i - 10] : 0;
    int32_t b = i >= 11 ? line[i - 11] : 0;
    int32_t y = static_cast<int32_t>(a + (b - a) * 0.25);
    line[i] = static_cast<int32_t>(in[i] + y * fb);
    if (i >= 90) y = static_cast<int32_t>(y * (1 - (i - 90) / 10.0));
    expected[i] = in[i] + y;
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out[10], static_cast<int32_t>(0.75 * x));
  EXPECT_EQ(out[11], static_cast<int32_t>(0.25 * x));
}

TEST(ModulatedDelay, LastTenFramesFadeTheTapsNotTheDrySignal) {
  std::vector<int32_t> in(64, 1000);
  std::vector<int32_t> out = Modulate(in, 1000, 1, 2, 0, 0, 0.005f, 0, 1, kLfoSine, 0);
  EXPECT_EQ(out[50], 2000);
  EXPECT_EQ(out[54], 1000 + 1000 * 0 + static_cast<int32_t>(1000 * (1 - 0 / 10.0)));
  EXPECT_EQ(out[58], 1000 + static_cast<int32_t>(1000 * (1 - 4 / 10.0)));
  EXPECT_EQ(out[63], 1000 + static_cast<int32_t>(1000 * (1 - 9 / 10.0)));
}

TEST(ModulatedDelay, OneVoiceHasNoTaps) {
  std::vector<int32_t> in = {5, -6, 7, 100000, -8};
  EXPECT_EQ(Modulate(in, 44100, 1, 1, 0.5f, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1), in);
  EXPECT_EQ(Modulate(in, 44100, 1, 0, 0.5f, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1), in);
  // The lowest count there is has no taps either, rather than one less than it.
  EXPECT_EQ(Modulate(in, 44100, 1, INT32_MIN, 0.5f, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1), in);
}

TEST(ModulatedDelay, ManyTapsWeighAsOne) {
  // Nine taps on one frame with the mean fed back at 0.9: the line settles at 10 times a constant
  // input, the taps' mean with it; a wet part of 0.1 adds one times the input on top.
  std::vector<int32_t> in(4000, 1000);
  std::vector<int32_t> out = Modulate(in, 8000, 1, 10, 0.9f, 0, 0.0f, 0, 1, kLfoSine, 0);
  EXPECT_NEAR(out[3000], 1000 + 10000, 150);  // wet 1: the whole mean, less what the taps truncate
  Source source(dsp_test::FromWorking(in), 8000, 1);
  Sink sink(8000, 1);
  DelayLine* line = DelayLineCreate(source.get(), 0, 0.0f);
  ASSERT_EQ(AudioObjectModulatedDelay(line, source.get(), sink.get(), 10, 0.9f, 0, 0.0f, 0, 1, nullptr,
                                      kLfoSine, 0.1f),
            0);
  DelayLineDestroy(line);
  EXPECT_NEAR(dsp_test::ToWorking(sink.Values())[3000], 2000, 20);
}

TEST(ModulatedDelay, VoicesAboveTenGiveNineTaps) {
  // Each tap's two random-glide LFOs draw a target on their first step: the draws count the taps.
  auto draws = [](int voices) {
    RandomSeed(1);
    Modulate({1000}, 44100, 1, voices, 0, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1);
    const int next = RandomNext();
    RandomSeed(1);
    int k = 0;
    while (RandomNext() != next && k < 100) ++k;
    return k;
  };
  EXPECT_EQ(draws(16), 18);
  EXPECT_EQ(draws(10), 18);
  EXPECT_EQ(draws(4), 6);
  EXPECT_EQ(draws(1), 0);
}

TEST(ModulatedDelay, SweepsStayInsideTheLine) {
  // Depths beyond 1, a zero delay, many voices and stereo: reads stay in the line (checked by the
  // sanitizers) and the output stays within the working range.
  std::vector<int32_t> in = dsp_test::Sine(3000, 8000, 440, 4.0e6, 2);
  for (float depth : {0.0f, 1.0f, 3.0f, -2.0f}) {
    for (float delay : {0.0f, 0.001f, 0.1f}) {
      std::vector<int32_t> out = Modulate(in, 8000, 2, 16, 0.9f, depth, delay, 2.0f, 5.0f, kLfoSine, depth);
      ASSERT_EQ(out.size(), in.size());
      for (int32_t v : out) ASSERT_LE(std::abs(v), kWorkingCeiling);
      out = Modulate(in, 8000, 2, 16, 0.9f, depth, delay, 0.5f, 5.0f, kLfoRandom, depth);
      ASSERT_EQ(out.size(), in.size());
    }
  }
}

TEST(DelayLine, LengthFollowsRateDelayAndDepth) {
  Source mono(std::vector<int32_t>(4), 44100, 1);
  Source stereo(std::vector<int32_t>(4), 44100, 2);
  DelayLine* a = DelayLineCreate(mono.get(), 1.0f, 0.01f);
  DelayLine* b = DelayLineCreate(stereo.get(), 1.0f, 0.01f);
  DelayLine* c = DelayLineCreate(mono.get(), 0.0f, 0.0f);
  EXPECT_EQ(a->length, static_cast<int32_t>(44100 * 0.01f * 2.0 + 1));
  EXPECT_EQ(b->length, 2 * a->length);
  EXPECT_EQ(c->length, 2);
  DelayLineDestroy(a);
  DelayLineDestroy(b);
  DelayLineDestroy(c);
}

TEST(Smooth, OnePoleCopy) {
  Source source({1000, 1000, 1000}, 44100, 1);
  Sink sink(44100, 1);
  ASSERT_EQ(AudioObjectSmooth(source.get(), sink.get(), -1.0f), 0);  // k = 1: holds the start state
  EXPECT_EQ(sink.Values(), (std::vector<int32_t>{0, 0, 0}));
  Source again({1000, 1000}, 44100, 1);
  Sink open(44100, 1);
  ASSERT_EQ(AudioObjectSmooth(again.get(), open.get(), 30000.0f), 0);  // k = 0: a copy
  EXPECT_EQ(open.Values(), (std::vector<int32_t>{1000, 1000}));
}

}  // namespace
