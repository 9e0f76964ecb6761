// Echo, reverb and list mix: hand-computed impulse responses, the all-pass energy property, exact tail
// lengths and the cap fade.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "audio/soundobj/audio_convert.h"
#include "effects/dsp/dsp_delays.h"
#include "tests/effects/dsp/dsp_test_util.h"

namespace {

using dsp_test::Sink;
using dsp_test::Source;

// Keeps the length announced before processing beside the actual output, so that tests can compare
// the two.
struct EchoRun {
  std::vector<int32_t> out;  // working values
  int32_t predicted;
};

// Runs one echo from input to output. The same line, feedback, floor of 0.03 and limit go to the
// length prediction and to the kernel; if they differed, the predicted length would no longer
// describe the output.
EchoRun Echo(const std::vector<int32_t>& working, float rate, int channels, float seconds, float g1, float g2,
             float limit) {
  Source source(dsp_test::FromWorking(working), rate, channels);
  Sink sink(rate, channels);
  EchoLine* line = EchoLineCreate(source.get(), seconds);
  EchoRun run;
  run.predicted = EchoTailLength(source.get(), line, g2, 1, 0.03f, limit);
  EXPECT_EQ(AudioObjectEcho(line, source.get(), sink.get(), g1, g2, 1, 0.03f, limit), 0);
  EchoLineDestroy(line);
  run.out = dsp_test::ToWorking(sink.Values());
  return run;
}

// The impulse response by hand: echoes g1 x r_k at k D with r_1 = X, r_(k+1) = trunc(g2 r_k); the tail's
// c passes after the input, the last one fading over D - 1.
std::vector<int32_t> HandEcho(int32_t x, int32_t n, int32_t d, double g1, double g2, int32_t passes) {
  // The length counts interleaved values: the input's n, then one delay of d per tail pass.
  std::vector<int32_t> out(static_cast<size_t>(n + passes * d), 0);
  out[0] = x;
  int32_t r = x;
  // An impulse leaves non-zero values only at multiples of d, so the other positions keep their
  // zeros.
  for (int64_t j = d; j < static_cast<int64_t>(out.size()); j += d) {
    int32_t w = static_cast<int32_t>(g1 * r);
    if (j >= n) {
      int64_t pass = (j - n) / d;
      int64_t p = (j - n) % d;
      // Without feedback the single tail pass is not faded. Otherwise the last pass falls linearly
      // from 1 at p = 0 to 0 at p = d - 1. With n = 350, d = 100 and 5 passes, the echo at 800 has
      // p = 50 and is scaled by 49/99.
      if (g2 > 0 && pass == passes - 1)
        w = static_cast<int32_t>(w * static_cast<double>((d - 1) - p) / (d - 1));
    }
    out[j] = w;
    // The cast truncates on every round, so the rounding loss accumulates in the feedback;
    // computing x times a power of g2 directly could give different values.
    r = static_cast<int32_t>(g2 * r);
  }
  return out;
}

// The pass counts equal ln 0.03 / ln g rounded to the nearest integer: 5.06, 2.53 and 15.71 give
// 5, 3 and 16.
TEST(Echo, ImpulseResponseByHand) {
  const int32_t x = 1 << 20;
  struct Case {
    float g;
    int32_t passes;
  } cases[] = {{0.5f, 5}, {0.25f, 3}, {0.8f, 16}};
  for (const Case& c : cases) {
    // The input length is deliberately not a multiple of the delay here: with p = 0 the last echo
    // would have a fade factor of 1 and the fade would go untested.
    const int32_t n = 350, d = 100;
    std::vector<int32_t> in(n, 0);
    in[0] = x;
    EchoRun run = Echo(in, 1000, 1, 0.1f, c.g, c.g, 20);
    EXPECT_EQ(run.predicted, n + c.passes * d);
    EXPECT_EQ(run.out, HandEcho(x, n, d, c.g, c.g, c.passes)) << "feedback " << c.g;
  }
}

// 0.003 s at 1000 Hz is 3 samples, so the four inputs pass through unchanged and three zeros
// follow.
TEST(Echo, FeedbackZeroAddsOneDelayOfSilence) {
  std::vector<int32_t> in = {5, -7, 9, 11};
  EchoRun run = Echo(in, 1000, 1, 0.003f, 0, 0, 20);
  EXPECT_EQ(run.out, (std::vector<int32_t>{5, -7, 9, 11, 0, 0, 0}));
}

TEST(Echo, StereoDelayCountsBothChannels) {
  std::vector<int32_t> in = {1000, 2000, 0, 0};  // two frames
  EchoRun run = Echo(in, 1000, 2, 0.003f, 0.5f, 0.5f, 20);
  // The delay is 3 frames, or 6 interleaved values, and feedback 0.5 gives 5 passes: 4 + 30
  // values. The echoes at 6 and 7 show that left returns to left and right to right.
  ASSERT_EQ(run.out.size(), 4u + 5 * 6);
  EXPECT_EQ(run.out[6], 500);
  EXPECT_EQ(run.out[7], 1000);
}

TEST(Echo, TailStopsAtTheCapWithALinearFade) {
  const float rate = 8000;
  const int32_t n = 2000;
  std::vector<int32_t> in(n, 0);
  in[0] = 1 << 20;
  // Feedback 0.9 wants 33 passes of 800; the 0.3 s limit caps the output at 2000 + 2400.
  EchoRun run = Echo(in, rate, 1, 0.1f, 0.9f, 0.9f, 0.3f);
  const int32_t cap = 4400;
  ASSERT_EQ(run.predicted, cap);
  ASSERT_EQ(static_cast<int32_t>(run.out.size()), cap);
  // The hand model is built for the uncapped 33 passes, so its own closing fade lies far beyond
  // the cap and does not affect the values compared.
  std::vector<int32_t> hand = HandEcho(1 << 20, n, 800, 0.9, 0.9, 33);
  for (int32_t j = 0; j < cap; ++j) {
    int32_t expected = hand[j];
    // The cap fade covers the last 1000 samples. Echoes fall every 800, so the one at 3200 is
    // untouched and the one at 4000 is scaled by 400 / 1000 = 0.4.
    if (j >= n && j > cap - 1000)
      expected = static_cast<int32_t>(expected * static_cast<double>(cap - j) / 1000);
    ASSERT_EQ(run.out[j], expected) << j;
  }
}

// One microsecond at 44100 Hz is about 0.04 samples; the output still grows by 5 passes of 2.
TEST(Echo, TinyDelaysKeepALineOfTwo) {
  std::vector<int32_t> in(10, 3);
  EchoRun run = Echo(in, 44100, 1, 0.000001f, 0.5f, 0.5f, 20);
  EXPECT_EQ(run.out.size(), 10u + 5 * 2);
}

struct ReverbRun {
  std::vector<int32_t> out;
  int32_t predicted;
  std::vector<int32_t> lengths;
};

// Builds a reverb whose section lengths shrink by 0.78 each, then predicts and processes with the
// same gain, floor and gate. This helper takes gain before mix, while the kernel takes mix before
// gain.
ReverbRun RunReverb(const std::vector<int32_t>& working, float rate, int channels, int sections, float size,
                    float gain, float mix, float cutoff, float gate, float floor = 0.003f) {
  Source source(dsp_test::FromWorking(working), rate, channels);
  Sink sink(rate, channels);
  Reverb* reverb = ReverbCreateGeometric(source.get(), sections, size, 0.78f);
  ReverbRun run;
  // The lengths must be copied here, since the reverb is destroyed before the function returns.
  for (int k = 0; k < reverb->count; ++k) run.lengths.push_back(reverb->sections[k].length);
  run.predicted = ReverbTailLengthGeometric(source.get(), reverb, gain, 1.0f, 1, floor, gate);
  EXPECT_EQ(
      AudioObjectReverbGeometric(reverb, source.get(), sink.get(), mix, gain, 1.0f, 1, floor, gate, cutoff),
      0);
  ReverbDestroy(reverb);
  run.out = dsp_test::ToWorking(sink.Values());
  return run;
}

TEST(Reverb, DefaultSectionLengths) {
  std::vector<int32_t> in(10, 0);
  ReverbRun run = RunReverb(in, 44100, 1, 5, 0.3f, 0.9f, 0.5f, 10000, 0);
  // Multiplying step by step in single precision matters because the product is truncated to a
  // whole length, and another order or precision could land on the other side of an integer.
  float d = 0.3f;
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(run.lengths[k], static_cast<int32_t>(44100.0f * d)) << k;
    d *= 0.78f;
  }
  EXPECT_EQ(run.lengths[0], 13230);
  EXPECT_NEAR(44100 * 0.1110, run.lengths[4], 2);
}

TEST(Reverb, AllPassChainKeepsTheImpulseEnergy) {
  // No smoothing (cutoff at half the rate) and a fully wet mix: each section has |H| = 1, so the
  // impulse response carries the impulse's energy; the first output is (-g)^n x.
  const float rate = 8000;
  const int32_t x = 1 << 20;
  std::vector<int32_t> in(100, 0);
  in[0] = x;
  for (int n : {1, 3, 5}) {
    // A floor of 1e-7 lets the tail run until its energy is negligible.
    ReverbRun run = RunReverb(in, rate, 1, n, 0.05f, 0.7f, 1.0f, rate / 2, 60, 1e-7f);
    // Each section multiplies the first output by -0.7, so three give -0.343 x 1048576, about
    // -359662. The tolerance grows with n to allow for rounding in every section.
    EXPECT_NEAR(run.out[0], std::pow(-0.7, n) * x, n + 1.0);
    // The sum is kept in double because the impulse's square alone is 2^40, beyond 32 bits.
    double energy = 0;
    for (int32_t v : run.out) energy += static_cast<double>(v) * v;
    EXPECT_NEAR(energy / (static_cast<double>(x) * x), 1.0, 0.01) << n << " sections";
  }
}

// With these values e is 10413, well under the 100 s gate of 800000 samples, so the decay sets the
// length in the open case.
TEST(Reverb, TailLengthIsExact) {
  const float rate = 8000;
  std::vector<int32_t> in(500, 0);
  in[0] = 1 << 16;
  // Longest section 400 samples, gain 0.8: e = trunc(400 ln 0.003 / ln 0.8).
  const int32_t e =
      static_cast<int32_t>(400 * std::log(static_cast<double>(0.003f)) / std::log(static_cast<double>(0.8f)));
  ReverbRun open = RunReverb(in, rate, 1, 3, 0.05f, 0.8f, 0.5f, 2000, 100);
  EXPECT_EQ(open.predicted, 500 + e);
  EXPECT_EQ(static_cast<int32_t>(open.out.size()), 500 + e);
  // A gate shorter than that caps it: input + rate x gate.
  ReverbRun gated = RunReverb(in, rate, 1, 3, 0.05f, 0.8f, 0.5f, 2000, 0.5f);
  EXPECT_EQ(static_cast<int32_t>(gated.out.size()), 500 + 4000);
  EXPECT_EQ(gated.out.back(), 0);  // the last 1000 samples fade to nothing
  // Gain 0 or below: one section length; stereo doubles the ring.
  ReverbRun flat = RunReverb(in, rate, 1, 3, 0.05f, 0.0f, 0.5f, 2000, 100);
  // A gain of 0 has no usable logarithm, so the tail is a single section of 0.05 x 8000 = 400
  // samples.
  EXPECT_EQ(static_cast<int32_t>(flat.out.size()), 500 + 400);
  std::vector<int32_t> stereo(1000, 0);
  ReverbRun two = RunReverb(stereo, rate, 2, 3, 0.05f, 0.0f, 0.5f, 2000, 100);
  // 1000 stereo values are 500 frames; the section covers 400 frames, which is 800 interleaved
  // values.
  EXPECT_EQ(two.lengths[0], 800);
  EXPECT_EQ(static_cast<int32_t>(two.out.size()), 1000 + 800);
}

TEST(ListMix, LengthsSumsAndClips) {
  // In units of full scale the sources are 0.25, 0.25 and 0.5. The first is only half as long, so
  // the mix must take the longest length and go on summing the remaining two.
  Source a(std::vector<int32_t>(100, 1 << 29), 1000, 1);
  Source b(std::vector<int32_t>(200, 1 << 29), 1000, 1);
  Source c(std::vector<int32_t>(200, 1 << 30), 1000, 1);
  Sink sink(1000, 1);
  AudioObjectList* list = AudioObjectListCreate();
  AudioObjectListAdd(list, a.get());
  AudioObjectListAdd(list, b.get());
  AudioObjectListAdd(list, c.get());
  float peak = 0;
  int32_t clipped = 0;
  ASSERT_EQ(AudioObjectListMix(list, sink.get(), 1.0f, &peak, &clipped), 0);
  std::vector<int32_t> out = sink.Values();
  ASSERT_EQ(out.size(), 200u);
  EXPECT_EQ(out[0], 2147483647);  // 0.25 + 0.25 + 0.5 rounds up past full scale in single precision
  EXPECT_EQ(out[150], static_cast<int32_t>((0.25f + 0.5f) * 2147483647.0));
  // A sum of exactly 1.0 is not counted as clipped; only going above it is.
  EXPECT_EQ(clipped, 0);
  EXPECT_NEAR(peak, 1.0f, 1e-6);
  Sink other(1000, 1);
  // A gain of 1.5, a sink with another channel count and an empty list must each be refused as a
  // caller error.
  EXPECT_EQ(AudioObjectListMix(list, other.get(), 1.5f, nullptr, nullptr), kAudioCallerError);
  Sink stereo(1000, 2);
  EXPECT_EQ(AudioObjectListMix(list, stereo.get(), 1.0f, nullptr, nullptr), kAudioCallerError);
  AudioObjectListDestroy(list);
  AudioObjectList* empty = AudioObjectListCreate();
  EXPECT_EQ(AudioObjectListMix(empty, other.get(), 1.0f, nullptr, nullptr), kAudioCallerError);
  AudioObjectListDestroy(empty);
}

TEST(ListMix, SumAboveFullScaleClipsAndCounts) {
  Source a(std::vector<int32_t>(10, 2000000000), 1000, 1);
  Source b(std::vector<int32_t>(10, 2000000000), 1000, 1);
  Sink sink(1000, 1);
  AudioObjectList* list = AudioObjectListCreate();
  AudioObjectListAdd(list, a.get());
  AudioObjectListAdd(list, b.get());
  int32_t clipped = 0;
  ASSERT_EQ(AudioObjectListMix(list, sink.get(), 1.0f, nullptr, &clipped), 0);
  // Each source is at 0.93 of full scale, so every sum is 1.86. The count is per output sample,
  // giving 10 rather than 20, and the null peak pointer is accepted.
  EXPECT_EQ(clipped, 10);
  EXPECT_EQ(sink.Values()[3], 2147483647);
  AudioObjectListDestroy(list);
}

}  // namespace
