// The two-pole resonant filter and its stream kernels: coefficients, analytic response, libsox's
// biquad on the same coefficients, the guards, the sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "effects/dsp/dsp_filters.h"
#include "tests/effects/dsp/dsp_test_util.h"
#include "tests/support/test_support.h"

namespace {

using dsp_test::Sink;
using dsp_test::Source;

std::vector<int32_t> RunFilter(const std::vector<int32_t>& in, float rate, int kind, float f, float q,
                               float gain, int channels = 1) {
  Source source(in, rate, channels);
  Sink sink(rate, channels);
  EXPECT_EQ(AudioObjectFilter(source.get(), sink.get(), kind, f, q, gain), 0);
  return sink.Values();
}

// The stream kernel runs FilterStep value by value on each channel, then the limiter: every kind, one
// and two channels, quiet, clipping and blowing up.
TEST(FilterResponse, TheStreamKernelIsFilterStepValueByValue) {
  std::vector<int32_t> in(6000);
  uint32_t noise = 7;
  for (size_t i = 0; i < in.size(); ++i) {
    noise = noise * 214013u + 2531011u;
    const double v =
        0.6 * std::sin(static_cast<double>(i) * 0.05) + ((noise >> 16) & 0x7FFF) / 65536.0 - 0.25;
    in[i] = static_cast<int32_t>(v * 2147483647.0 * 0.9);
  }
  for (const int kind : {kFilterLow, kFilterBand, kFilterHigh, 9}) {
    for (const int channels : {1, 2}) {
      // An infinite gain sends the recursion to infinity and NaN, where it starts again.
      for (const float gain : {0.3f, 3.0f, std::numeric_limits<float>::infinity()}) {
        std::vector<int32_t> expected = dsp_test::ToWorking(in);
        for (int c = 0; c < channels; ++c) {
          FilterState state;
          FilterInit(&state, kind);
          FilterSetCoefficients(1000.0f / 44100, 2.0f, gain, &state);
          for (size_t i = static_cast<size_t>(c); i < expected.size(); i += static_cast<size_t>(channels))
            expected[i] = FilterStep(static_cast<float>(expected[i]), &state);
        }
        SoftLimitState limit = SoftLimitDefault();
        AudioSoftLimit(&limit, expected.data(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(RunFilter(in, 44100, kind, 1000, 2.0f, gain, channels), dsp_test::FromWorking(expected))
            << kind << " " << channels << " " << gain;
      }
    }
  }
}

TEST(FilterCoefficients, QuarterRateLowPass) {
  FilterState s;
  FilterInit(&s, kFilterLow);
  FilterSetCoefficients(0.25f, 1.0f, 0.8f, &s);
  const float r = std::exp(-static_cast<float>(M_PI) / 4);
  EXPECT_NEAR(s.a1, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(s.a2, r * r);
  EXPECT_NEAR(s.b0, 0.8f * (1 + r * r), 1e-6);
  // Kinds outside 0..2 keep their coefficients and give 0.
  FilterState odd{9, 0, 0, 1, 2, 3};
  FilterSetCoefficients(0.1f, 1.0f, 1.0f, &odd);
  EXPECT_EQ(odd.b0, 3.0f);
  EXPECT_EQ(FilterStep(100.0f, &odd), 0);
}

TEST(FilterResponse, LowPassDcGainIsTheGain) {
  for (float gain : {1.0f, 0.5f, 1.75f}) {
    std::vector<int32_t> in(20000, 1000000 << 8);
    std::vector<int32_t> out = dsp_test::ToWorking(RunFilter(in, 44100, kFilterLow, 1000, 2.0f, gain));
    EXPECT_EQ(out.back(), static_cast<int32_t>(1000000 * gain)) << gain;
  }
}

TEST(FilterResponse, BandAndHighStepResponsesSettleToZero) {
  for (int kind : {kFilterBand, kFilterHigh}) {
    std::vector<int32_t> in(20000, 1000000 << 8);
    std::vector<int32_t> out = dsp_test::ToWorking(RunFilter(in, 44100, kind, 1000, 2.0f, 1.0f));
    EXPECT_NE(out[5], 0);
    EXPECT_LE(std::abs(out.back()), 1) << kind;
  }
}

// |H(e^jw)| of the recursion and the output difference of each kind.
double Magnitude(int kind, float fn, float q, float gain, double f_over_rate) {
  FilterState s;
  FilterInit(&s, kind);
  FilterSetCoefficients(fn, q, gain, &s);
  std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f_over_rate);
  std::complex<double> h = static_cast<double>(s.b0) /
                           (1.0 - static_cast<double>(s.a1) * z1 + static_cast<double>(s.a2) * z1 * z1);
  if (kind == kFilterBand) h *= 1.0 - z1;
  if (kind == kFilterHigh) h *= (1.0 - z1) * (1.0 - z1);
  return std::abs(h);
}

TEST(FilterResponse, SineAmplitudeMatchesTheAnalyticMagnitude) {
  const float rate = 44100;
  for (int kind : {kFilterLow, kFilterBand, kFilterHigh}) {
    for (double f : {200.0, 1000.0, 2500.0, 8000.0}) {
      const double amplitude = 1.0e6;
      std::vector<int32_t> in = dsp_test::Sine(44100, rate, f, amplitude * 256);
      std::vector<int32_t> out = dsp_test::ToWorking(RunFilter(in, rate, kind, 2000, 3.0f, 1.0f));
      // RMS over the second half (whole periods are not needed at this length).
      double sum = 0;
      size_t n = 0;
      for (size_t i = out.size() / 2; i < out.size(); ++i, ++n) sum += static_cast<double>(out[i]) * out[i];
      double measured = std::sqrt(2 * sum / n);
      double expected = amplitude * Magnitude(kind, 2000 / rate, 3.0f, 1.0f, f / rate);
      EXPECT_NEAR(measured, expected, expected * 0.01 + 2) << "kind " << kind << " at " << f << " Hz";
    }
  }
}

TEST(FilterResponse, AgreesWithSoxBiquadWithinTwoLsb) {
  const float rate = 44100;
  const auto dir = plivex_test::MakeTempDir("biquad");
  // Two tones and a little noise at a quarter of full scale, 16-bit values.
  std::vector<int32_t> in(22050);
  uint32_t seed = 7;
  for (size_t i = 0; i < in.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    double noise = ((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
    double v = 4000 * std::sin(2 * M_PI * 440 * i / rate) + 3000 * std::sin(2 * M_PI * 3100 * i / rate) +
               1500 * noise;
    in[i] = static_cast<int32_t>(v) << 16;
  }
  const std::string input = (dir / "in.raw").string();
  dsp_test::WriteRaw32(input, in);
  struct Case {
    int kind;
    float f, q, gain;
  } cases[] = {{kFilterLow, 1000, 1, 1},     {kFilterLow, 5000, 4, 0.7f}, {kFilterBand, 800, 2, 1},
               {kFilterBand, 3000, 6, 1.3f}, {kFilterHigh, 2000, 1, 1},   {kFilterHigh, 400, 3, 0.9f}};
  for (const Case& c : cases) {
    FilterState s;
    FilterInit(&s, c.kind);
    FilterSetCoefficients(c.f / rate, c.q, c.gain, &s);
    double b0 = s.b0, b1 = 0, b2 = 0;
    if (c.kind == kFilterBand) b1 = -b0;
    if (c.kind == kFilterHigh) b1 = -2 * b0, b2 = b0;
    char coefficients[256];
    std::snprintf(coefficients, sizeof coefficients, "%.9g %.9g %.9g 1 %.9g %.9g", b0, b1, b2,
                  -static_cast<double>(s.a1), static_cast<double>(s.a2));
    const std::string output = (dir / "out.raw").string();
    ASSERT_TRUE(dsp_test::RunSox("-D -t s32 -r 44100 -c 1 '" + input + "' -t s32 '" + output + "' biquad " +
                                 coefficients));
    std::vector<int32_t> theirs = dsp_test::ReadRaw32(output);
    std::vector<int32_t> ours = RunFilter(in, rate, c.kind, c.f, c.q, c.gain);
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      worst = std::max(worst, std::abs((ours[i] >> 16) - (theirs[i] >> 16)));
    }
    EXPECT_LE(worst, 2) << "kind " << c.kind << " at " << c.f << " Hz";
  }
}

TEST(FilterGuards, ZeroResonanceAndZeroFrequencyStayFinite) {
  std::vector<int32_t> in = dsp_test::Sine(44100, 44100, 300, 2.0e6 * 256);
  struct Case {
    int kind;
    float f, q;
  } cases[] = {{kFilterHigh, 0, 1},  {kFilterHigh, 0, 0},   {kFilterLow, 0, 0},     {kFilterBand, 0, 0},
               {kFilterLow, 500, 0}, {kFilterLow, 500, -3}, {kFilterHigh, 30000, 1}};
  for (const Case& c : cases) {
    std::vector<int32_t> out = dsp_test::ToWorking(RunFilter(in, 44100, c.kind, c.f, c.q, 1.0f));
    for (int32_t v : out) ASSERT_LE(std::abs(v), kWorkingCeiling);
    if (c.kind == kFilterHigh && c.f == 0 && c.q > 0) {
      // A high pass at 0 Hz passes the signal as it is.
      std::vector<int32_t> dry = dsp_test::ToWorking(in);
      for (size_t i = 0; i < out.size(); i += 997) EXPECT_NEAR(out[i], dry[i], 1) << i;
    }
  }
}

TEST(FilterSweep, FrequencyRisesByTheExponentialFactorPerSample) {
  const float rate = 44100;
  const float m = std::exp(std::log(100.0f) / 44100.0f);
  EXPECT_NEAR(m, std::pow(100.0, 1.0 / 44100), 1e-7);
  // A narrow band pass swept from 100 Hz to 10 kHz over 44101 samples crosses 1 kHz half-way
  // (100 x 100^(22050/44100)): a 1 kHz tone comes through loudest there.
  std::vector<int32_t> tone = dsp_test::Sine(44101, rate, 1000, 1.0e6 * 256);
  Source source(tone, rate, 1);
  Sink sink(rate, 1);
  ASSERT_EQ(AudioObjectFilterSweep(source.get(), sink.get(), kFilterBand, 100, 10000, 30, 1.0f), 0);
  std::vector<int32_t> out = sink.Values();
  ASSERT_EQ(out.size(), tone.size());
  size_t loudest = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (std::abs(out[i]) > std::abs(out[loudest])) loudest = i;
  }
  EXPECT_NEAR(static_cast<double>(loudest), 22050, 600);  // 600 samples is 3 % in frequency
  // With equal ends the sweep is the fixed filter.
  Source again(tone, rate, 1);
  Source fixed_source(tone, rate, 1);
  Sink flat(rate, 1), fixed(rate, 1);
  ASSERT_EQ(AudioObjectFilterSweep(again.get(), flat.get(), kFilterBand, 1000, 1000, 20, 0.3f), 0);
  ASSERT_EQ(AudioObjectFilter(fixed_source.get(), fixed.get(), kFilterBand, 1000, 20, 0.3f), 0);
  EXPECT_EQ(flat.Values(), fixed.Values());
}

TEST(FilterSweep, DegenerateEndsAndOneSample) {
  for (auto ends : {std::pair{0.0f, 500.0f}, std::pair{500.0f, -20.0f}, std::pair{NAN, 100.0f}}) {
    Source source(dsp_test::Sine(1000, 44100, 300, 1e8), 44100, 1);
    Sink sink(44100, 1);
    ASSERT_EQ(AudioObjectFilterSweep(source.get(), sink.get(), kFilterLow, ends.first, ends.second, 1, 1), 0);
    EXPECT_EQ(sink.Values().size(), 1000u);
  }
  Source one({1 << 20}, 44100, 1);
  Sink sink(44100, 1);
  ASSERT_EQ(AudioObjectFilterSweep(one.get(), sink.get(), kFilterLow, 100, 1000, 1, 1), 0);
  EXPECT_EQ(sink.Values().size(), 1u);
}

TEST(Wah, CentrePlusDepthAboveHalfTheRateHoldsAtHalfTheRate) {
  // fn is clamped at 0.5: a wah over 20 kHz +- 15 kHz at 22050 Hz spends the upper half of its cycle
  // at the Nyquist coefficients, where the low pass is still bounded and finite.
  std::vector<int32_t> in = dsp_test::Sine(22050, 22050, 1000, 1e6 * 256);
  Source source(in, 22050, 1);
  Sink sink(22050, 1);
  float phase = 0.0f;
  ASSERT_EQ(AudioObjectWah(source.get(), sink.get(), kFilterLow, 20000, 2, 1, 2, 15000, &phase, kLfoSine), 0);
  EXPECT_EQ(sink.Values().size(), in.size());
  EXPECT_NE(phase, 0.0f);  // the phase comes back advanced
  FilterState a, b;
  FilterInit(&a, kFilterLow);
  FilterInit(&b, kFilterLow);
  FilterSetCoefficients(0.5f, 2, 1, &a);
  FilterSetCoefficients(std::clamp(35000.0f / 22050.0f, 0.0f, 0.5f), 2, 1, &b);
  EXPECT_EQ(a.b0, b.b0);
}

TEST(EnvelopeFilter, LoudPassagesOpenTheFilter) {
  // A quiet then loud 5 kHz tone through an envelope low pass from 100 Hz with a 10 kHz range: the loud
  // part passes relatively more.
  const float rate = 44100;
  std::vector<int32_t> in = dsp_test::Sine(44100, rate, 5000, 1.0);
  for (size_t i = 0; i < in.size(); ++i) {
    double a = i < 22050 ? 0.01 : 0.5;
    in[i] = static_cast<int32_t>(a * 2147483647.0 * std::sin(2 * M_PI * 5000 * i / rate));
  }
  Source source(in, rate, 1);
  Sink sink(rate, 1);
  ASSERT_EQ(AudioObjectEnvelopeFilter(source.get(), sink.get(), kFilterLow, 100, 1, 1, 10000), 0);
  std::vector<int32_t> out = sink.Values();
  auto ratio = [&](size_t from, size_t to) {
    double o = 0, x = 0;
    for (size_t i = from; i < to; ++i) {
      o += std::fabs(static_cast<double>(out[i]));
      x += std::fabs(static_cast<double>(in[i]));
    }
    return o / x;
  };
  EXPECT_GT(ratio(33000, 44100), 2 * ratio(11000, 22050));
}

}  // namespace
