// Effects at every value of their range, and stored values beyond it: the Chorus keeps the level and
// its loop decays, and no stored number makes an effect work without end or ask for memory without
// bound (a voice count below -2^31, reverb sections of any size, tails of any length).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "effects/catalogue.h"
#include "effects/effect.h"
#include "tests/effects/effects_test_support.h"

namespace {

using effects_test::EffectsTest;

constexpr int kRate = 44100;

double Rms(const std::vector<int16_t>& a, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(a[i]) * a[i];
  return std::sqrt(s / static_cast<double>(std::max<size_t>(to - from, 1)));
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// -12 dBFS: a quarter of full scale.
std::vector<int16_t> Sine440(int frames) { return effects_test::Sine(frames, 440, 32767 / 4.0); }

std::vector<int16_t> Noise(int frames) {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0.0, 32767 / 8.0);
  std::vector<int16_t> out(static_cast<size_t>(frames));
  for (int16_t& v : out) v = static_cast<int16_t>(std::clamp(gauss(random), -32767.0, 32767.0));
  return out;
}

class EffectBounds : public EffectsTest {
 protected:
  // Applies `type` with the catalogue's defaults and the given values (slot, value, unit or -1).
  std::vector<int16_t> Run(const std::vector<int16_t>& audio, uint16_t type,
                           std::initializer_list<std::tuple<int, double, int>> values,
                           int* result = nullptr) {
    auto t = MakeTrack({audio});
    const size_t padding = Audio(t->GetSample(0)).size() - audio.size();
    CDSPEffect e;
    e.SetType(type);
    for (auto [slot, v, unit] : values) {
      e.m_Value[slot] = v;
      if (unit >= 0) e.m_Unit[slot] = static_cast<uint16_t>(unit);
    }
    const int r = e.Apply(t.get(), 0);
    if (result) *result = r;
    std::vector<int16_t> out = Audio(t->GetSample(0));
    out.resize(out.size() - std::min(out.size(), padding));  // the sample's read padding
    return out;
  }
};

// Each Chorus value at its range's ends and middle, the others at their defaults, on a tone and on
// noise: the level stays within 3 dB of the input's and nothing reaches full scale.
TEST_F(EffectBounds, ChorusKeepsTheLevelAtEveryValue) {
  const EffectTypeInfo* chorus = FindEffectType(6);
  ASSERT_NE(chorus, nullptr);
  const int frames = 2 * kRate;
  for (const std::vector<int16_t>& input : {Sine440(frames), Noise(frames)}) {
    const double level = Rms(input, 0, input.size());
    for (int slot = 0; slot < chorus->slots; ++slot) {
      const EffectSlotInfo& info = chorus->slot[slot];
      for (double v : {info.minimum, (info.minimum + info.maximum) / 2, info.maximum}) {
        SCOPED_TRACE("slot " + std::to_string(slot) + " value " + std::to_string(v));
        int result = 0;
        const std::vector<int16_t> out = Run(input, 6, {{slot, v, -1}}, &result);
        ASSERT_EQ(result, 1);
        ASSERT_EQ(out.size(), input.size());
        EXPECT_NEAR(Db(Rms(out, 0, out.size() - 220) / level), 0.0, 3.0);
        int peak = 0;
        for (int16_t x : out) peak = std::max(peak, std::abs(static_cast<int>(x)));
        EXPECT_LT(peak, 32000);
      }
    }
  }
}

// At its defaults the taps glide: the level of a tone, measured over 50 ms windows, rises and falls.
TEST_F(EffectBounds, ChorusMovesAtItsDefaults) {
  const std::vector<int16_t> input = Sine440(2 * kRate);
  const std::vector<int16_t> out = Run(input, 6, {});
  const size_t window = kRate / 20;
  double low = 1e9, high = 0;
  for (size_t from = 0; from + window <= out.size() - 220; from += window) {
    const double r = Rms(out, from, from + window);
    low = std::min(low, r);
    high = std::max(high, r);
  }
  EXPECT_GT(Db(high / low), 0.5);
  // The dry tone is still the loudest part of it.
  EXPECT_NEAR(Db(Rms(out, 0, out.size()) / Rms(input, 0, input.size())), 0.0, 3.0);
}

// Feedback at its top with the most voices and no delay (all taps on one frame): the loop still
// loses, so a click dies away instead of settling into full-scale DC.
TEST_F(EffectBounds, ChorusLoopGainStaysBelowOne) {
  std::vector<int16_t> click(kRate, 0);
  for (int i = 0; i < 100; ++i) click[static_cast<size_t>(i)] = 20000;
  for (double delay : {0.0, 1.0, 100.0}) {
    SCOPED_TRACE(delay);
    const std::vector<int16_t> out = Run(click, 6, {{0, 16, -1}, {3, delay, -1}, {4, 99, -1}});
    ASSERT_EQ(out.size(), click.size());
    int late = 0;
    for (size_t i = kRate / 2; i < out.size(); ++i) late = std::max(late, std::abs(static_cast<int>(out[i])));
    EXPECT_LT(late, 500);
  }
}

// A stored voice count below -2^31 (and every other number) is a count of 0 to 16: no overflow, no
// allocation of billions of taps.
TEST_F(EffectBounds, ChorusVoiceCountsOfAnySizeAreHeld) {
  const std::vector<int16_t> input = Sine440(4000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double voices : {-3e9, -2147483649.0, 3e9, 1e300, -1e300, nan}) {
    SCOPED_TRACE(voices);
    int result = 0;
    const std::vector<int16_t> out = Run(input, 6, {{0, voices, -1}}, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out.size(), input.size());
  }
}

// Reverb values from a file: sections from a diffusion of 25.6 (256 of them), a room of a million
// seconds, a gate of a million seconds, one-frame sections with a surface just below 1, and the same
// times stored in other units. The output never outgrows the input by more than the catalogue's
// longest gate (20 s), and the work stays that of at most 10 sections.
TEST_F(EffectBounds, StoredReverbValuesAreHeldToTheCatalogue) {
  const std::vector<int16_t> input = effects_test::Sine(700, 440, 8000);
  const size_t most = input.size() + 20 * kRate + 1024;
  struct Case {
    const char* what;
    std::initializer_list<std::tuple<int, double, int>> values;
  };
  const Case cases[] = {
      {"huge", {{0, 1e6, -1}, {1, 0.999, -1}, {4, 25.6, -1}, {5, 1e6, -1}}},
      {"one-frame sections", {{0, 1e-9, -1}, {1, 0.99999, -1}, {4, 25.6, -1}, {5, 1e6, -1}}},
      {"in bars", {{0, 1e4, kUnitBars}, {1, 1.0, -1}, {4, 1.0, -1}, {5, 1e4, kUnitBars}}},
      {"in ticks", {{0, 1e12, kUnitTicks}, {5, 1e12, kUnitTicks}}},
      {"infinite", {{0, std::numeric_limits<double>::infinity(), -1}, {5, 1e300, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int result = 0;
    const std::vector<int16_t> out = Run(input, 5, c.values, &result);
    EXPECT_EQ(result, 1);
    EXPECT_GE(out.size(), input.size());
    EXPECT_LE(out.size(), most);
  }
  // The gate the catalogue allows is reached: a surface of 1 rings for all of its 20 s.
  const std::vector<int16_t> ringing = Run(input, 5, {{1, 1.0, -1}, {5, 20, -1}});
  EXPECT_GE(ringing.size(), input.size() + 20 * kRate - 1024);
}

// Times stored in other units are held to the span the catalogue gives in its own unit: a delay of a
// million milliseconds is one of 16 sixteenths (at the slowest tempo a song plays, 12 s).
TEST_F(EffectBounds, StoredDelayTimesAreHeldToTheCatalogue) {
  const std::vector<int16_t> input = effects_test::Sine(700, 440, 8000);
  int result = 0;
  const std::vector<int16_t> out = Run(input, 4, {{0, 1e6, kUnitMilliseconds}, {2, 0.0, -1}}, &result);
  EXPECT_EQ(result, 1);
  // Feedback 0: the dry sound and one delay's length of silence; 16 sixteenths at the track's 100 BPM.
  EXPECT_NEAR(static_cast<double>(out.size()), input.size() + 16 * 15.0 / 100 * kRate, 64);
}

}  // namespace
