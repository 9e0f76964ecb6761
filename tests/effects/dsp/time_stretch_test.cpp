#include "effects/dsp/time_stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "signal_support.h"

namespace {

using dsp_test::Channel;
using dsp_test::PeakNear;
using dsp_test::Rms;
using dsp_test::Streams;
using dsp_test::Tones;

TEST(TimeStretchLayout, SizesFollowTheRate) {
  const TimeStretchLayout at44 = TimeStretchLayoutFor(44100, 2.0);
  EXPECT_EQ(at44.unit, 881);  // 0.02f x 44100 is just below 882
  EXPECT_EQ(at44.search, 881);
  EXPECT_EQ(at44.segment, 3524);
  EXPECT_EQ(at44.half, 440);
  EXPECT_EQ(at44.buffer, 6167);
  EXPECT_EQ(TimeStretchLayoutFor(44100, 0.5).buffer, 11453);
  EXPECT_EQ(TimeStretchLayoutFor(22050, 1.0).unit, 440);
}

struct Case {
  double factor;
  int mode;
  int channels;
};

class TimeStretchCases : public ::testing::TestWithParam<Case> {};

// The output length is exact, a tone keeps its pitch and its level, and the end fades out.
TEST_P(TimeStretchCases, KeepsPitchAndLevelAtTheExactLength) {
  const Case c = GetParam();
  const double rate = 44100;
  const int frames = 44100;
  Streams s(Tones(frames, rate, {{440.0, 8000.0}}, c.channels), rate, c.channels);
  ASSERT_EQ(AudioObjectTimeStretch(s.source, s.sink, c.factor, c.mode), kAudioOk);
  const std::vector<int32_t> out = s.Output();
  const size_t m = static_cast<size_t>(std::trunc(frames * c.factor + 0.5));
  ASSERT_EQ(out.size(), m * c.channels);
  for (int ch = 0; ch < c.channels; ++ch) {
    const std::vector<double> x = Channel(out, c.channels, ch);
    const size_t from = 4000, to = m - 4000;
    EXPECT_NEAR(PeakNear(x, from, to, 440.0, 15.0, rate), 440.0, 1.0);
    const double level = 20 * std::log10(Rms(x, from, to) / (8000.0 / std::sqrt(2.0)));
    EXPECT_NEAR(level, 0.0, 1.0);
    // The last 99 frames fade linearly: the final one is at most 1/100 of full level.
    EXPECT_LE(std::fabs(x[m - 1]), 8000.0 / 100 + 1);
    EXPECT_LE(std::fabs(x[m - 50]), 8000.0 * 0.51 + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Factors, TimeStretchCases,
                         ::testing::Values(Case{0.5, 1, 1}, Case{0.9, 1, 2}, Case{1.0, 1, 1}, Case{1.1, 1, 2},
                                           Case{2.0, 1, 1}, Case{0.5, 0, 1}, Case{2.0, 0, 2},
                                           Case{1.3, 0, 1}));

TEST(TimeStretch, RefusesWhatItCannotStretch) {
  Streams s(Tones(1000, 44100, {{440.0, 1000.0}}), 44100, 1);
  EXPECT_EQ(AudioObjectTimeStretch(s.source, s.sink, 0.0, 1), kAudioCallerError);
  EXPECT_EQ(AudioObjectTimeStretch(s.source, s.sink, -1.0, 1), kAudioCallerError);
  EXPECT_EQ(AudioObjectTimeStretch(s.source, s.sink, std::nan(""), 1), kAudioCallerError);
  EXPECT_EQ(AudioObjectTimeStretch(s.source, s.sink, 1e12, 1), kAudioCallerError);
  EXPECT_EQ(AudioObjectTimeStretch(nullptr, s.sink, 1.5, 1), kAudioCallerError);
  // A 24-bit source is not one the stretcher reads.
  AudioFormat* wide = AudioFormatCreate();
  AudioFormatSet(wide, 44100, 3, kAudioEncodingSigned, 1);
  std::vector<uint8_t> bytes(3000, 0);
  AudioObject* source = AudioObjectCreateFromBuffer(wide, bytes.data(), 1000);
  EXPECT_EQ(AudioObjectTimeStretch(source, s.sink, 1.5, 1), kAudioFailure);
  AudioObjectDestroy(source);
  AudioFormatDestroy(wide);
}

TEST(TimeStretch, ShortAndEmptySourcesGiveTheirExactLengths) {
  for (int frames : {0, 1, 100, 3000}) {
    Streams s(Tones(frames, 22050, {{300.0, 1000.0}}), 22050, 1);
    ASSERT_EQ(AudioObjectTimeStretch(s.source, s.sink, 0.37, 1), kAudioOk);
    EXPECT_EQ(AudioObjectGetLength(s.sink), static_cast<int32_t>(std::trunc(frames * 0.37 + 0.5)));
  }
}

}  // namespace
