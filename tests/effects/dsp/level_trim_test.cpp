#include "effects/dsp/level_trim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/effects/dsp/signal_support.h"

namespace {

using dsp_test::Streams;

constexpr double kRate = 44100;

// Silence, a tone of `amplitude` (16-bit units) from `from` to `to` seconds, silence to `total`.
std::vector<int32_t> Take(double from, double to, double total, double amplitude) {
  std::vector<int32_t> v(static_cast<size_t>(total * kRate), 0);
  for (size_t i = static_cast<size_t>(from * kRate); i < static_cast<size_t>(to * kRate) && i < v.size(); ++i)
    v[i] =
        static_cast<int32_t>(std::lround(amplitude * std::sin(2 * dsp_test::kPi * 440 * i / kRate))) * 65536;
  return v;
}

std::vector<int32_t> Constant(size_t n, int16_t value) { return std::vector<int32_t>(n, value * 65536); }

// Records what the level kernels hand the limiter; passes the values through.
struct Recorded {
  std::vector<TrimLimit> limits;
  std::vector<int32_t> counts;
  int32_t firstValue = 0;
};
Recorded g_recorded;
int32_t RecordingLimiter(const TrimLimit& limit, int32_t* values, int32_t count) {
  if (g_recorded.counts.empty() && count > 0) g_recorded.firstValue = values[0];
  g_recorded.limits.push_back(limit);
  g_recorded.counts.push_back(count);
  return 0;
}
class LimiterSeam : public ::testing::Test {
 protected:
  LimiterSeam() {
    g_recorded = Recorded{};
    SetTrimLimiter(RecordingLimiter);
  }
  ~LimiterSeam() override { SetTrimLimiter(nullptr); }
};

// W = 4410, H = 2205: the sound starts at centre 88200 and the first quiet centre after it is 222705.
TEST(TrimSilence, KeepsTheSoundWithItsLeadInAndLeadOut) {
  Streams s(Take(2.0, 5.0, 7.0, 16384), kRate, 1);
  double mean = 0;
  ASSERT_EQ(AudioObjectTrimSilence(s.source, s.sink, 0.01, 0.1, 0.2, 0.5, 0.0, &mean), kAudioOk);
  const int32_t begin = 88200 - 8820, end = 222705 + 22050;
  const std::vector<int32_t> out = s.Output();
  ASSERT_EQ(out.size(), static_cast<size_t>(end - begin));
  // The kept span is the take's, faded over 100 samples at each edge (lead-in and lead-out are longer).
  EXPECT_EQ(out[0], 0);
  for (size_t i = 100; i < out.size() - 100; i += 997) EXPECT_NEAR(out[i] >> 16, s.stored[begin + i], 1) << i;
  EXPECT_NEAR(mean, 0.5 / std::sqrt(2.0), 0.02);
}

TEST(TrimSilence, SoundToTheEndAndShortLeadInFades) {
  struct Case {
    double leadIn;
    int fade;
  };
  for (const Case& c : {Case{0.0, 100}, Case{0.001, 44}}) {
    SCOPED_TRACE(c.fade);
    Streams s(Constant(20000, 8192), kRate, 1);
    ASSERT_EQ(AudioObjectTrimSilence(s.source, s.sink, 0.01, 0.1, c.leadIn, 0.2, 0.0, nullptr), kAudioOk);
    const std::vector<int32_t> out = s.Output();
    const int32_t begin = std::max(2205 - static_cast<int32_t>(c.leadIn * kRate), 0);
    ASSERT_EQ(out.size(), static_cast<size_t>(20000 - begin));  // everything to the last sample
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[c.fade / 2] >> 16, 4096, 100);
    EXPECT_EQ(out[c.fade] >> 16, 8192);
    EXPECT_EQ(out.back() >> 16, 8192 / 100);  // the last kept sample gets 1/100
  }
}

TEST(TrimSilence, MeasuringOnlyAndSilenceAndNormalising) {
  {
    Streams s(Take(0.5, 1.5, 2.0, 8192), kRate, 1);
    double mean = -1;
    ASSERT_EQ(AudioObjectTrimSilence(s.source, nullptr, 0.01, 0.1, 0.2, 0.5, 0.5, &mean), kAudioOk);
    EXPECT_NEAR(mean, 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(AudioObjectGetLength(s.sink), 0);
  }
  {
    Streams s(Constant(10000, 0), kRate, 1);
    double mean = -1;
    ASSERT_EQ(AudioObjectTrimSilence(s.source, s.sink, 0.01, 0.1, 0.2, 0.5, 0.5, &mean), kAudioOk);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(AudioObjectGetLength(s.sink), 10000);  // never above the threshold: written whole
  }
  {
    // Twice the measured mean doubles the kept samples.
    Streams m(Take(0.5, 1.5, 2.0, 8192), kRate, 1);
    double mean = 0;
    ASSERT_EQ(AudioObjectTrimSilence(m.source, nullptr, 0.01, 0.1, 0.2, 0.5, 0, &mean), kAudioOk);
    Streams s(Take(0.5, 1.5, 2.0, 8192), kRate, 1);
    ASSERT_EQ(AudioObjectTrimSilence(s.source, s.sink, 0.01, 0.1, 0.2, 0.5, 2 * mean, nullptr), kAudioOk);
    const std::vector<int32_t> out = s.Output();
    const int32_t begin = 22050 - 8820;
    for (size_t i = 5000; i < 30000; i += 1009) EXPECT_NEAR(out[i] >> 16, 2 * s.stored[begin + i], 2) << i;
  }
  Streams s(Constant(100, 0), kRate, 1);
  EXPECT_EQ(AudioObjectTrimSilence(s.source, s.sink, 0.01, 0.0, 0.2, 0.5, 0, nullptr), kAudioCallerError);
}

TEST_F(LimiterSeam, TrimAndGainHandTheWorkingRangeToTheLimiter) {
  Streams s(Constant(1000, 16384), kRate, 1);
  ASSERT_EQ(AudioObjectGainLimit(s.source, s.sink, 2.0f), kAudioOk);
  ASSERT_EQ(g_recorded.limits.size(), 1u);
  EXPECT_EQ(g_recorded.limits[0].gain, 2.0f);
  EXPECT_EQ(g_recorded.limits[0].knee, 0);
  EXPECT_EQ(g_recorded.limits[0].ceiling, kTrimCeiling);
  EXPECT_EQ(g_recorded.counts[0], 1000);
  EXPECT_EQ(g_recorded.firstValue, 16384 * 256);  // right 8

  g_recorded = Recorded{};
  Streams t(Take(2.0, 5.0, 7.0, 16384), kRate, 1);
  ASSERT_EQ(AudioObjectTrimSilence(t.source, t.sink, 0.01, 0.1, 0.2, 0.5, 0.0, nullptr), kAudioOk);
  ASSERT_EQ(g_recorded.limits.size(), 1u);
  EXPECT_EQ(g_recorded.limits[0].gain, 1.0f);
  EXPECT_EQ(g_recorded.counts[0], 244755 - 79380);  // the kept span only
}

// Gain 2 on a take peaking at half scale reaches full scale and goes no further.
TEST(GainLimit, ReachesFullScaleWithoutGoingPast) {
  Streams s(Take(0.0, 0.2, 0.2, 16384), kRate, 1);
  ASSERT_EQ(AudioObjectGainLimit(s.source, s.sink, 2.0f), kAudioOk);
  const std::vector<int32_t> out = s.Output();
  ASSERT_EQ(out.size(), s.stored.size());
  int64_t peak = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int64_t>(out[i])));
    // Never wrapped round; inside a bent run the sine bend rises at most pi/2 times as steeply as the
    // gain (its peak lands on the ceiling, which the run's peak passes).
    ASSERT_EQ(out[i] > 0, s.stored[i] > 0) << i;
    ASSERT_LE(std::abs(out[i] >> 16), std::ceil(M_PI * std::abs(s.stored[i])) + 1) << i;
  }
  EXPECT_GE(peak, 32766 * 65536);
}

TEST_F(LimiterSeam, StreamLimitHoldsARunBackUntilItIsComplete) {
  StreamLimitState* state = nullptr;
  // Loud throughout: no frame ends a run, so nothing is final before the flush.
  Streams s(Constant(2500, 20000), kRate, 1);
  ASSERT_EQ(AudioObjectStreamLimit(s.source, s.sink, 1.0f, &state, 0), kAudioOk);
  EXPECT_EQ(AudioObjectGetLength(s.sink), 0);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(AudioObjectStreamLimit(nullptr, s.sink, 1.0f, &state, 1), kAudioOk);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(AudioObjectGetLength(s.sink), 2500);
  ASSERT_FALSE(g_recorded.counts.empty());
  EXPECT_EQ(g_recorded.counts.back(), 2500);  // the run limited whole
  EXPECT_EQ(g_recorded.limits.back().knee, 3355442);
  EXPECT_EQ(s.Output()[1234] >> 16, 20000);
}

TEST(StreamLimit, QuietStereoPassesThroughWithItsGain) {
  StreamLimitState* state = nullptr;
  std::vector<int32_t> in;
  for (int i = 0; i < 3001; ++i) in.insert(in.end(), {(i % 100) * 65536, -(i % 50) * 65536});
  Streams s(in, kRate, 2);
  float seen = 0;
  static float* progress = nullptr;
  progress = &seen;
  s.source->progress = [](float f) { *progress = f; };
  ASSERT_EQ(AudioObjectStreamLimit(s.source, s.sink, 2.0f, &state, 0), kAudioOk);
  ASSERT_EQ(AudioObjectStreamLimit(nullptr, s.sink, 2.0f, &state, 1), kAudioOk);
  const std::vector<int32_t> out = s.Output();
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); i += 7) EXPECT_EQ(out[i] >> 16, 2 * (in[i] >> 16)) << i;
  EXPECT_FLOAT_EQ(seen, 1.0f);
  StreamLimitRelease(&state);
}

}  // namespace
