#include "effects/dsp/time_stretch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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
    // The whole length but the fade at the end.
    const size_t from = 0, to = m - 100;
    EXPECT_NEAR(PeakNear(x, from, to, 440.0, 15.0, rate), 440.0, 1.0);
    const double level = 20 * std::log10(Rms(x, from, to) / (8000.0 / std::sqrt(2.0)));
    EXPECT_NEAR(level, 0.0, 1.0);
    // No gap anywhere, the last 200 ms included: every 5 ms holds the tone at its level.
    const size_t window = static_cast<size_t>(rate / 200);
    for (size_t w = 0; w + window <= to; w += window) {
      const double part = 20 * std::log10(Rms(x, w, w + window) / (8000.0 / std::sqrt(2.0)) + 1e-9);
      ASSERT_NEAR(part, 0.0, 3.0) << "at " << w << " of " << m;
    }
    // The last 99 frames fade linearly: the final one is at most 1/100 of full level.
    EXPECT_LE(std::fabs(x[m - 1]), 8000.0 / 100 + 1);
    EXPECT_LE(std::fabs(x[m - 50]), 8000.0 * 0.51 + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Factors, TimeStretchCases,
                         ::testing::Values(Case{0.5, 1, 1}, Case{0.75, 1, 1}, Case{0.9, 1, 2},
                                           Case{1.0, 1, 1}, Case{1.1, 1, 2}, Case{1.25, 1, 1},
                                           Case{1.5, 1, 2}, Case{2.0, 1, 1}, Case{0.5, 0, 1}, Case{1.5, 0, 1},
                                           Case{2.0, 0, 2}, Case{1.3, 0, 1}));

// Beats: a click train and a drum loop, each hit at a known time. Hits are noise bursts of their own,
// so a hit is found by its own waveform wherever it plays.
constexpr double kRate = 44100;

struct Hit {
  double at;                  // seconds
  std::vector<double> sound;  // in 16-bit units
};

std::vector<double> Burst(int frames, double amplitude, double decay, unsigned seed, double tone = 0,
                          double toneAmplitude = 0) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = i / kRate;
    out[static_cast<size_t>(i)] =
        (amplitude * u(random) + toneAmplitude * std::sin(2 * dsp_test::kPi * tone * t)) *
        std::exp(-t / decay);
  }
  return out;
}

// Sixteen clicks, one every 125 ms (a bar of sixteenths at 120 BPM).
std::vector<Hit> ClickTrain() {
  std::vector<Hit> hits;
  for (int k = 0; k < 16; ++k) hits.push_back({0.0625 + 0.125 * k, Burst(220, 16000, 0.001, 100 + k)});
  return hits;
}

// A bar of kick, snare and hats whose tails overlap the next hits.
std::vector<Hit> DrumLoop() {
  const char* pattern = "K.hSh.KhK.hKS.hh";  // sixteenths
  std::vector<Hit> hits;
  for (int k = 0; pattern[k]; ++k) {
    const double at = 0.03 + 0.125 * k;
    const unsigned seed = 200 + k;
    switch (pattern[k]) {
      case 'K':
        hits.push_back({at, Burst(8000, 3000, 0.002, seed, 60, 14000)});
        for (size_t i = 0; i < hits.back().sound.size(); ++i)  // the body lasts
          hits.back().sound[i] +=
              14000 * std::sin(2 * dsp_test::kPi * 55 * i / kRate) * std::exp(-(i / kRate) / 0.08);
        break;
      case 'S':
        hits.push_back({at, Burst(6000, 9000, 0.04, seed, 190, 6000)});
        break;
      case 'h':
        hits.push_back({at, Burst(1500, 5000, 0.01, seed)});
        break;
      default:
        break;
    }
  }
  return hits;
}

std::vector<int32_t> Render(const std::vector<Hit>& hits, double seconds) {
  std::vector<double> mix(static_cast<size_t>(seconds * kRate), 0.0);
  for (const Hit& h : hits) {
    const size_t at = static_cast<size_t>(h.at * kRate);
    for (size_t i = 0; i < h.sound.size() && at + i < mix.size(); ++i) mix[at + i] += h.sound[i];
  }
  std::vector<int32_t> out(mix.size());
  for (size_t i = 0; i < mix.size(); ++i)
    out[i] = static_cast<int32_t>(std::lround(std::clamp(mix[i], -32767.0, 32767.0))) * 65536;
  return out;
}

// Where the first 3 ms of `hit` play in `y` within 200 ms of `near` (farther than any seam moves
// sound): every place whose normalised correlation with them passes 0.8, taken once per 5 ms.
// Compared as differences, so that the hit's own noise counts, not the low tones that every kick
// shares.
std::vector<size_t> Find(const std::vector<double>& y, const Hit& hit, double near) {
  const size_t w = static_cast<size_t>(0.003 * kRate);
  std::vector<double> h(w), d(y.size(), 0.0);
  double hh = 0;
  for (size_t i = 0; i < w; ++i) {
    h[i] = hit.sound[i + 1] - hit.sound[i];
    hh += h[i] * h[i];
  }
  for (size_t i = 0; i + 1 < y.size(); ++i) d[i] = y[i + 1] - y[i];
  std::vector<size_t> found;
  const double span = 0.2 * kRate;
  const size_t from = static_cast<size_t>(std::max(0.0, near - span));
  const size_t to = std::min(d.size() - w, static_cast<size_t>(near + span));
  for (size_t q = from; q < to; ++q) {
    double yh = 0, yy = 0;
    for (size_t i = 0; i < w; ++i) {
      yh += d[q + i] * h[i];
      yy += d[q + i] * d[q + i];
    }
    if (yy > 0 && yh / std::sqrt(yy * hh) > 0.8) {
      if (found.empty() || q - found.back() > static_cast<size_t>(0.005 * kRate)) found.push_back(q);
    }
  }
  return found;
}

struct BeatCase {
  double factor;
  bool drums;
};

class TimeStretchBeats : public ::testing::TestWithParam<BeatCase> {};

// Every hit plays exactly once, within 10 ms of its stretched time, from the first to the last; the
// quiet between them holds no stray copy of one.
TEST_P(TimeStretchBeats, EveryHitOnceAtItsTime) {
  const BeatCase c = GetParam();
  const std::vector<Hit> hits = c.drums ? DrumLoop() : ClickTrain();
  const double seconds = 2.0;
  for (int mode : {kSearchCorrelation, kSearchPeaks}) {
    SCOPED_TRACE(mode);
    Streams s(Render(hits, seconds), kRate, 1);
    ASSERT_EQ(AudioObjectTimeStretch(s.source, s.sink, c.factor, mode), kAudioOk);
    const std::vector<double> y = Channel(s.Output(), 1, 0);
    ASSERT_EQ(y.size(), static_cast<size_t>(std::trunc(seconds * kRate * c.factor + 0.5)));
    for (size_t k = 0; k < hits.size(); ++k) {
      const double want = hits[k].at * c.factor * kRate;
      const std::vector<size_t> found = Find(y, hits[k], want);
      ASSERT_EQ(found.size(), 1u) << "hit " << k << " of " << hits.size() << " at " << want / kRate << " s";
      EXPECT_NEAR(static_cast<double>(found[0]), want, 0.010 * kRate) << "hit " << k;
    }
    if (!c.drums) {
      // Nothing but the clicks: 2 ms after each, silence until the next.
      size_t loud = 0;
      for (size_t k = 0; k < hits.size(); ++k) {
        const size_t at = static_cast<size_t>(hits[k].at * c.factor * kRate);
        const size_t next =
            k + 1 < hits.size() ? static_cast<size_t>(hits[k + 1].at * c.factor * kRate) : y.size();
        for (size_t i = at + static_cast<size_t>(0.02 * kRate); i + static_cast<size_t>(0.012 * kRate) < next;
             ++i)
          if (std::fabs(y[i]) > 200) ++loud;
      }
      EXPECT_EQ(loud, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Factors, TimeStretchBeats,
                         ::testing::Values(BeatCase{0.5, false}, BeatCase{0.75, false}, BeatCase{1.25, false},
                                           BeatCase{1.5, false}, BeatCase{2.0, false}, BeatCase{0.5, true},
                                           BeatCase{0.75, true}, BeatCase{1.25, true}, BeatCase{1.5, true},
                                           BeatCase{2.0, true}));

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
