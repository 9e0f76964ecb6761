// The pitch shift's resampling against libsox's `rate` on the same input.
#include "effects/dsp/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/soxio/sox_io.h"
#include "signal_support.h"

namespace {

using dsp_test::Channel;
using dsp_test::PeakNear;

// Energy left after the best fit of the two tones (least squares on sine and cosine), relative to it.
double Residual(const std::vector<double>& x, size_t from, size_t to, double rate) {
  std::vector<double> rest(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to));
  double total = 0;
  for (double v : rest) total += v * v;
  for (double f : {500.0, 2000.0}) {
    double c = 0, s = 0, cc = 0, ss = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
      const double w = 2 * dsp_test::kPi * f * static_cast<double>(i + from) / rate;
      c += rest[i] * std::cos(w), s += rest[i] * std::sin(w);
      cc += std::cos(w) * std::cos(w), ss += std::sin(w) * std::sin(w);
    }
    for (size_t i = 0; i < rest.size(); ++i) {
      const double w = 2 * dsp_test::kPi * f * static_cast<double>(i + from) / rate;
      rest[i] -= c / cc * std::cos(w) + s / ss * std::sin(w);
    }
  }
  double left = 0;
  for (double v : rest) left += v * v;
  return 10 * std::log10(left / total);
}

class ResampleAgainstSox : public ::testing::TestWithParam<double> {};

// Pitch shift resamples to rate x ratio and plays at the old rate: each tone moves to f / ratio. Both
// tones come out where libsox's converter puts them, and the lengths agree.
TEST_P(ResampleAgainstSox, TonesLandWhereSoxPutsThem) {
  const double ratio = GetParam();
  const double rate = 44100;
  const int frames = 30000;
  const std::vector<int32_t> input = dsp_test::Tones(frames, rate, {{500.0, 6000.0}, {2000.0, 6000.0}});
  dsp_test::Streams s(input, rate, 1);
  const double outRate = rate * ratio;
  ASSERT_EQ(AudioObjectResample(s.source, s.sink, static_cast<float>(outRate)), kAudioOk);
  const std::vector<double> ours = Channel(s.Output(), 1, 0);

  std::vector<int32_t> theirs32;
  ASSERT_TRUE(
      soxio::RunEffect(input.data(), input.size(), rate, 1, "rate", {std::to_string(outRate)}, 0, &theirs32));
  const std::vector<double> theirs = Channel(theirs32, 1, 0);
  EXPECT_NEAR(static_cast<double>(ours.size()), frames * ratio, 2.0);
  EXPECT_NEAR(static_cast<double>(theirs.size()), static_cast<double>(ours.size()), 2.0);

  const size_t from = 2000, to = std::min(ours.size(), theirs.size()) - 2000;
  for (double f : {500.0, 2000.0}) {
    // Played back at the old rate, a frequency f of the input is f / ratio.
    const double played = f / ratio;
    const double a = PeakNear(ours, from, to, f, 5.0, outRate) / ratio;
    const double b = PeakNear(theirs, from, to, f, 5.0, outRate) / ratio;
    EXPECT_NEAR(a, played, 0.5);
    EXPECT_NEAR(a, b, 0.3);
  }
  // Both tones at the level libsox gives them (ours is 64814/65536 of unity by design), and what is
  // left once the two tones are taken out at least 50 dB down in both.
  for (double f : {500.0, 2000.0}) {
    const double a = dsp_test::Goertzel(ours, from, to, f, outRate),
                 b = dsp_test::Goertzel(theirs, from, to, f, outRate);
    EXPECT_NEAR(20 * std::log10(a / b), 20 * std::log10(64814.0 / 65536.0), 0.1) << f;
  }
  EXPECT_LT(Residual(ours, from, to, outRate), -50.0);
  EXPECT_LT(Residual(theirs, from, to, outRate), -50.0);
}

INSTANTIATE_TEST_SUITE_P(Ratios, ResampleAgainstSox, ::testing::Values(0.5, 0.943874, 1.25, 1.5));

}  // namespace
