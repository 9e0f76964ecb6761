/*
 * Checks three groups of 16-bit sample routines: mixing two channels by a numbered rule, sweeping
 * the volume, and estimating the tempo. Expected results are either worked out by hand or taken
 * from the equivalent sox effect run on the same tones. Sox takes 32-bit values, so those
 * comparisons feed it the signal before its low half is dropped, divide its output by 65536 and
 * allow a difference of one. The tempo checks need no sox: they use a synthetic click train and
 * silence.
 */
#include "effects/dsp/channels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/soxio/sox_io.h"
#include "tests/effects/dsp/signal_support.h"

namespace {

using dsp_test::Tones;

struct Pair {
  std::vector<int16_t> left, right;
  std::vector<int32_t> interleaved;  // for sox
};

Pair MakePair(int frames) {
  const std::vector<int32_t> l = Tones(frames, 44100, {{440, 9000}, {1250, 3000}});
  const std::vector<int32_t> r = Tones(frames, 44100, {{330, 8000}, {2750, 2500}});
  Pair p;
  for (int i = 0; i < frames; ++i) {
    // The shift rounds down, so a channel can sit almost one 16-bit step below the value sox
    // receives.
    p.left.push_back(static_cast<int16_t>(l[i] >> 16));
    p.right.push_back(static_cast<int16_t>(r[i] >> 16));
    p.interleaved.push_back(l[i]);
    p.interleaved.push_back(r[i]);
  }
  return p;
}

TEST(ChannelRules, RulesByValue) {
  struct Case {
    int16_t l, r;
    int32_t rule;
    int16_t want;
  };
  // Results outside 16 bits saturate: 30000 - (-30000) = 60000 becomes 32767. For rule 4, -3
  // shifted right gives -2, where a division would give -1. Rules 6 and 7 are expected to average
  // as well.
  const Case cases[] = {
      {100, -7, 1, 100},         {100, -7, 2, -7},
      {100, -7, 3, 107},         {-3, 0, 4, -2},  // arithmetic shift
      {32767, 32767, 4, 32767},  {-32768, -32768, 5, -32768},
      {30000, -30000, 3, 32767}, {-30000, 30000, 3, -32768},
      {1234, 1234, 3, 0},        {10, 20, 6, 15},
      {10, 20, 7, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(MixChannelValue(c.l, c.r, c.rule), c.want);
    int16_t out = 0;
    // The array form, run on a single value, must agree with the scalar form.
    MixChannelValues(&c.l, &c.r, &out, 1, c.rule);
    EXPECT_EQ(out, c.want);
  }
}

// Rule 3 is sox's remix 1v1,2v-1 and rule 4 its remix 1v0.5,2v0.5 (sox rounds where rule 4 shifts).
TEST(ChannelRules, DifferenceAndMixMatchSoxRemix) {
  const int frames = 20000;
  const Pair p = MakePair(frames);
  struct Case {
    int32_t rule;
    const char* spec;
  };
  for (const Case& c : {Case{3, "1v1,2v-1"}, Case{4, "1v0.5,2v0.5"}}) {
    SCOPED_TRACE(c.rule);
    std::vector<int16_t> ours(frames);
    MixChannelValues(p.left.data(), p.right.data(), ours.data(), frames, c.rule);
    std::vector<int32_t> theirs;
    // With -m, remix applies just the volumes written in the spec and does not scale by the number
    // of inputs.
    ASSERT_TRUE(soxio::RunEffect(p.interleaved.data(), p.interleaved.size(), 44100, 2, "remix",
                                 {"-m", c.spec}, 0, &theirs));
    ASSERT_EQ(theirs.size(), static_cast<size_t>(frames));
    int worst = 0;
    for (int i = 0; i < frames; ++i) {
      const int sox16 = static_cast<int>(std::lround(theirs[i] / 65536.0));
      worst = std::max(worst, std::abs(sox16 - ours[i]));
    }
    // One step covers the different rounding: 3 and 4 mix to 3 by shifting, while sox's 3.5 rounds
    // to 4.
    EXPECT_LE(worst, 1);
  }
}

TEST(VolumeSweep, ShapeZeroFromSilenceToFullIsSoxFadeIn) {
  const int frames = 30000;
  const std::vector<int32_t> in = Tones(frames, 44100, {{440, 12000}, {90, 6000}});
  std::vector<int16_t> ours;
  for (int32_t v : in) ours.push_back(static_cast<int16_t>(v >> 16));
  VolumeSweepValues(ours.data(), frames, 0.0, 1.0, 0);
  std::vector<int32_t> theirs;
  // "t" selects the linear fade, and the "s" suffix makes the length a sample count, so the fade
  // spans the whole input.
  ASSERT_TRUE(soxio::RunEffect(in.data(), in.size(), 44100, 1, "fade", {"t", std::to_string(frames) + "s"}, 0,
                               &theirs));
  ASSERT_EQ(theirs.size(), static_cast<size_t>(frames));
  int worst = 0;
  for (int i = 0; i < frames; ++i)
    worst = std::max(worst, std::abs(static_cast<int>(std::lround(theirs[i] / 65536.0)) - ours[i]));
  EXPECT_LE(worst, 1);
}

TEST(VolumeSweep, ShapesAtTheirTurningPoints) {
  struct Case {
    int32_t shape;
    double g0, g1;
    double at0, atQuarter, atHalf, atThreeQuarters;
  };
  // Shape 1 reaches the end gain halfway and holds it; shape 2 reaches it halfway and returns to
  // the start gain.
  const Case cases[] = {
      {0, 0.0, 1.0, 0.0, 0.25, 0.5, 0.75},
      {1, 0.0, 1.0, 0.0, 0.5, 1.0, 1.0},
      {2, 0.0, 1.0, 0.0, 0.5, 1.0, 0.5},
      {9, 1.0, 2.0, 1.0, 1.25, 1.5, 1.75},  // unknown shapes are the straight line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_DOUBLE_EQ(VolumeSweepGain(c.g0, c.g1, c.shape, 0.0), c.at0);
    EXPECT_DOUBLE_EQ(VolumeSweepGain(c.g0, c.g1, c.shape, 0.25), c.atQuarter);
    EXPECT_DOUBLE_EQ(VolumeSweepGain(c.g0, c.g1, c.shape, 0.5), c.atHalf);
    EXPECT_DOUBLE_EQ(VolumeSweepGain(c.g0, c.g1, c.shape, 0.75), c.atThreeQuarters);
  }
  // Shape 2 from 0 to 1: silent at both ends, full in the middle; gains above 1 clamp.
  std::vector<int16_t> v(1000, 20000);
  VolumeSweepValues(v.data(), 1000, 0.0, 1.0, 2);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[500], 20000);
  // Position is index over count: 999/1000 leaves a gain of 0.002, and 20000 x 0.002 = 40.
  EXPECT_LE(v[999], 40);
  std::vector<int16_t> loud(10, 30000);
  VolumeSweepValues(loud.data(), 10, 2.0, 2.0, 0);
  EXPECT_EQ(loud[3], 32767);
}

// Bars at 95 BPM: a click at the start of every bar, 111410 samples apart.
TEST(TempoAnalysis, ClickTrainAtNinetyFiveBeatsPerMinute) {
  // Four beats at 95 BPM and 44100 Hz last 44100 x 240 / 95 = 111410.5 samples; dropping the half
  // moves the tempo by far less than the 0.01 allowed.
  const int bars = 12, bar = 111410;
  std::vector<int16_t> v(static_cast<size_t>(bars) * bar + 30000, 0);
  for (int b = 0; b < bars; ++b)
    for (int k = 0; k < 600; ++k)
      v[static_cast<size_t>(b) * bar + k] = static_cast<int16_t>(k % 2 ? 20000 : -20000);
  const TempoAnalysis a = AnalyseTempoValues(v.data(), static_cast<int32_t>(v.size()), 2205);
  for (int j = 0; j < kTempoCount; ++j) EXPECT_NEAR(a.tempi[static_cast<size_t>(j)], 95.0, 0.01) << j;
  EXPECT_EQ(a.tempi[25], 95.0);
  EXPECT_EQ(a.envelope.size(), v.size());
  // The first full window, samples 0 to 2204, holds the 600 click samples. Their signs alternate,
  // so only a mean of magnitudes gives 12000000 / 2205 = 5442.
  EXPECT_EQ(a.envelope[2204], 20000 * 600 / 2205);
}

TEST(TempoAnalysis, SilenceKeepsTheStartTempo) {
  std::vector<int16_t> v(200000, 0);
  const TempoAnalysis a = AnalyseTempoValues(v.data(), static_cast<int32_t>(v.size()), 2205);
  for (double t : a.tempi) EXPECT_EQ(t, 95.0);
  // No samples at all, with a null pointer, must also give the start tempo.
  EXPECT_EQ(AnalyseTempoValues(nullptr, 0, 2205).tempi[0], 95.0);
}

}  // namespace
