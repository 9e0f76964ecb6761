#include "effects/dsp/phase_vocoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/dsp/phase_vocoder_testing.h"
#include "signal_support.h"
#include "tests/effects/dsp/phase_vocoder_reference.h"

namespace {

using dsp_test::Channel;
using dsp_test::PeakNear;
using dsp_test::Rms;
using dsp_test::Tones;

struct SetupCase {
  int n = 0, code = 0;
  double pitch = 1.0, time = 1.0;
  int status = 0, fft = 0, nw = 0, half = 0, d = 0, i = 0;
};

class VocoderSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(VocoderSetup, GivesTheWindowsAndHops) {
  const SetupCase c = GetParam();
  const PhaseVocoderSetup s = PhaseVocoderSetupFor(c.n, c.code, c.pitch, c.time);
  EXPECT_EQ(s.status, c.status);
  if (c.status != 0) return;
  EXPECT_EQ(s.n, c.fft);
  EXPECT_EQ(s.nw, c.nw);
  EXPECT_EQ(s.half, c.half);
  EXPECT_EQ(s.d, c.d);
  EXPECT_EQ(s.i, c.i);
  EXPECT_DOUBLE_EQ(s.t, static_cast<double>(c.i) / c.d);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VocoderSetup,
    ::testing::Values(SetupCase{1024, 2, 1.0, 2.0, 0, 1024, 1023, 511, 64, 128},
                      SetupCase{1024, 2, 1.0, 0.5, 0, 1024, 1023, 511, 128, 64},
                      SetupCase{1024, 2, 1.0, 1.1, 0, 1024, 1023, 511, 116, 128},
                      SetupCase{1023, 2, 1.0, 1.0, 0, 1024, 1023, 511, 128, 128},  // odd sizes grow by one
                      SetupCase{1024, 0, 1.0, 1.0, 0, 1024, 4095, 2047, 512, 512},
                      SetupCase{1024, 1, 1.0, 1.0, 0, 1024, 2047, 1023, 256, 256},
                      SetupCase{1024, 3, 1.0, 1.0, 0, 1024, 511, 255, 64, 64},
                      SetupCase{32, 2, 1.0, 0.1, 4},    // Time Stretch Fast, Quality 1, Time 0.1: I = 0
                      SetupCase{1024, 2, 1.5, 2.0, 4},  // pitch and time together
                      SetupCase{1024, 2, 1.0, 0.0, 4}, SetupCase{1024, 2, 1.0, -1.0, 4},
                      SetupCase{1024, 7, 1.0, 1.0, 4},  // no such window
                      SetupCase{0, 2, 1.0, 2.0, 4},
                      SetupCase{1 << 24, 2, 1.0, 2.0, 2}));  // Quality 20: refused before any memory

struct StretchCase {
  double time;
  double freq;
};

class VocoderStretch : public ::testing::TestWithParam<StretchCase> {};

// A steady tone, on a bin centre or between bins, keeps its frequency and level.
TEST_P(VocoderStretch, KeepsFrequencyAndLevel) {
  const StretchCase c = GetParam();
  const double rate = 44100;
  const int frames = 44100;
  dsp_test::Streams s(Tones(frames, rate, {{c.freq, 8000.0}}), rate, 1);
  ASSERT_EQ(AudioObjectPhaseVocoder(s.source, s.sink, 1.0, c.time, 1024, 2), kAudioOk);
  const std::vector<double> x = Channel(s.Output(), 1, 0);
  // The factor as run is a ratio of whole hops.
  const double asRun = PhaseVocoderSetupFor(1024, 2, 1.0, c.time).t;
  const size_t expected = static_cast<size_t>(std::trunc(frames * asRun));
  ASSERT_GE(x.size(), expected);
  for (double v : x) ASSERT_TRUE(std::isfinite(v));
  const size_t from = 4096, to = expected - 4096;
  EXPECT_NEAR(PeakNear(x, from, to, c.freq, 10.0, rate), c.freq, 1.0);
  EXPECT_NEAR(20 * std::log10(Rms(x, from, to) / (8000.0 / std::sqrt(2.0))), 0.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Factors, VocoderStretch,
                         ::testing::Values(StretchCase{0.5, 1000.0}, StretchCase{2.0, 1000.0},
                                           StretchCase{1.5, 861.328125}, StretchCase{0.8, 440.0}));

TEST(PhaseVocoder, AtFactorOneGivesBackTheInput) {
  const double rate = 44100;
  dsp_test::Streams s(Tones(20000, rate, {{500.0, 6000.0}, {2300.0, 3000.0}}), rate, 1);
  ASSERT_EQ(AudioObjectPhaseVocoder(s.source, s.sink, 1.0, 1.0, 1024, 2), kAudioOk);
  const std::vector<double> in = Channel(Tones(20000, rate, {{500.0, 6000.0}, {2300.0, 3000.0}}), 1, 0);
  const std::vector<double> out = Channel(s.Output(), 1, 0);
  ASSERT_GE(out.size(), 19000u);
  double signal = 0, noise = 0;
  for (size_t i = 2048; i < 18000; ++i) {
    signal += in[i] * in[i];
    noise += (out[i] - in[i]) * (out[i] - in[i]);
  }
  EXPECT_GT(10 * std::log10(signal / noise), 40.0);
}

// The vocoder's two-lane atan2 and sincos against the C library's: every quadrant, the axes, signed
// zeros, tiny and huge ratios; angles over several turns either way.
TEST(PhaseVocoder, TwoLaneTrigKeepsToTheCLibrary) {
  std::vector<double> y, x;
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  for (int i = 0; i < 20000; ++i) {
    const double scale = std::pow(10.0, 12.0 * next() - 6.0);
    y.push_back((next() - 0.5) * scale);
    x.push_back((next() - 0.5) * std::pow(10.0, 12.0 * next() - 6.0));
  }
  for (double a : {0.0, -0.0, 1.0, -1.0, 1e-300, 3.0}) {
    for (double b : {0.0, -0.0, 1.0, -1.0, 2.0, -1e-300}) {
      y.push_back(a);
      x.push_back(b);
    }
  }
  std::vector<double> angle(y.size());
  VocoderAtan2(y.data(), x.data(), angle.data(), y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const double want = std::atan2(y[i], x[i]);
    EXPECT_LE(std::fabs(angle[i] - want), 4 * std::nextafter(std::fabs(want), INFINITY) - 4 * std::fabs(want))
        << y[i] << " " << x[i];
    EXPECT_EQ(std::signbit(angle[i]), std::signbit(want)) << y[i] << " " << x[i];
  }
  std::vector<double> turns;
  for (int i = -40000; i <= 40000; ++i) turns.push_back(i * (8 * M_PI / 40000) + 1e-3 * next());
  std::vector<double> sine(turns.size()), cosine(turns.size());
  VocoderSinCos(turns.data(), sine.data(), cosine.data(), turns.size());
  for (size_t i = 0; i < turns.size(); ++i) {
    EXPECT_NEAR(sine[i], std::sin(turns[i]), 4e-16) << turns[i];
    EXPECT_NEAR(cosine[i], std::cos(turns[i]), 4e-16) << turns[i];
  }
}

// The vocoder with its own atan2 and sincos gives the C library path's output, within one step.
TEST(PhaseVocoder, OutputWithinAStepOfTheCLibrarysPath) {
  const double rate = 44100;
  const std::vector<int32_t> tones =
      Tones(30000, rate, {{440.0, 9000.0}, {1234.0, 4000.0}, {5100.0, 2000.0}});
  for (const double factor : {1.1, 0.8, 2.0}) {
    std::vector<int32_t> outputs[2];
    for (const bool libm : {true, false}) {
      PhaseVocoderUseLibmForTests(libm);
      dsp_test::Streams s(tones, rate, 1);
      ASSERT_EQ(AudioObjectPhaseVocoder(s.source, s.sink, 1.0, factor, 1024, 2), kAudioOk);
      outputs[libm ? 0 : 1] = s.Output();
    }
    PhaseVocoderUseLibmForTests(false);
    ASSERT_EQ(outputs[0].size(), outputs[1].size()) << factor;
    for (size_t i = 0; i < outputs[0].size(); ++i)
      ASSERT_LE(std::abs(outputs[0][i] / 65536 - outputs[1][i] / 65536), 1) << factor << " " << i;
  }
}

// One channel through the kernel (or the earlier form) between 4-byte memory streams, so that every
// bit of the 32-bit output shows; `room` >= 0 makes the target a caller's buffer of that many samples.
std::vector<int32_t> Vocode(bool reference, std::vector<int32_t> in, double factor, int32_t size,
                            int32_t code, int32_t room) {
  AudioFormat* f = AudioFormatCreate();
  AudioFormatSet(f, 44100, 4, kAudioEncodingSigned, 1);
  AudioObject* source = AudioObjectCreateFromBuffer(f, in.data(), static_cast<int32_t>(in.size()));
  std::vector<int32_t> fixed(static_cast<size_t>(std::max(room, 0)), 0);
  AudioObject* target = AudioObjectCreateBuffer(f, room >= 0 ? fixed.data() : nullptr, std::max(room, 0));
  const int32_t st = reference ? dsp_test::ReferencePhaseVocoder(source, target, 1.0, factor, size, code)
                               : AudioObjectPhaseVocoder(source, target, 1.0, factor, size, code);
  const auto* data = static_cast<const int32_t*>(AudioObjectGetBuffer(target));
  std::vector<int32_t> out(data, data + AudioObjectGetLength(target));
  out.push_back(st);
  AudioObjectDestroy(source);
  AudioObjectDestroy(target);
  AudioFormatDestroy(f);
  return out;
}

struct EarlierCase {
  int32_t frames, size;
  double factor;
  int32_t channels, code = kVocoderWindowSingle, room = -1;
};

// The kernel against its earlier form: the same status and length, every sample within one step of
// 32 bits, over lengths, sizes and factors, both channels of a stereo sound (each a mono sample, as the
// studio runs them), other windows and a target buffer that caps the output. (A sound of one frame
// has spectra whose imaginary parts are all zeros; their signs, which FFTW's measured plans leave open,
// then turn the phases by half a turn, so its output differs from run to run in either form.)
TEST(PhaseVocoder, WithinAStepOfItsEarlierForm) {
  std::vector<EarlierCase> cases;
  for (const int32_t frames : {2, 700, 5000, 30001})
    for (const int32_t size : {256, 1024, 4096})
      for (const double factor : {0.5, 1.1, 2.0})
        for (const int32_t channels : {1, 2}) cases.push_back({frames, size, factor, channels});
  cases.push_back({9000, 1024, 1.1, 1, kVocoderWindowQuadruple});
  cases.push_back({9000, 512, 0.8, 1, kVocoderWindowDouble});
  cases.push_back({9000, 2048, 1.3, 1, kVocoderWindowHalf});
  cases.push_back({9000, 1024, 2.0, 1, kVocoderWindowSingle, 12000});
  cases.push_back({9000, 1024, 0.5, 2, kVocoderWindowSingle, 3});
  for (const EarlierCase& c : cases) {
    const std::vector<int32_t> stereo =
        Tones(c.frames, 44100, {{440.0, 9000.0}, {1234.0, 4000.0}, {5100.0, 2000.0}}, 2);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      SCOPED_TRACE(std::to_string(c.frames) + " frames, size " + std::to_string(c.size) + ", factor " +
                   std::to_string(c.factor) + ", channel " + std::to_string(ch) + ", window " +
                   std::to_string(c.code) + ", room " + std::to_string(c.room));
      // The right channel a little apart from the left, with its low bits in use.
      std::vector<int32_t> in(static_cast<size_t>(c.frames));
      uint32_t noise = 7u + static_cast<uint32_t>(ch);
      for (size_t i = 0; i < in.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int32_t jitter = static_cast<int32_t>(noise >> 12) - (1 << 19);
        in[i] = stereo[2 * i + static_cast<size_t>(ch)] / (ch + 1) + jitter;
      }
      const std::vector<int32_t> earlier = Vocode(true, in, c.factor, c.size, c.code, c.room);
      const std::vector<int32_t> now = Vocode(false, in, c.factor, c.size, c.code, c.room);
      ASSERT_EQ(now.size(), earlier.size());
      EXPECT_EQ(now.back(), earlier.back());  // the status
      size_t apart = 0;
      for (size_t i = 0; i + 1 < now.size(); ++i)
        if (std::abs(static_cast<int64_t>(now[i]) - earlier[i]) > 1 && ++apart < 4)
          ADD_FAILURE() << "sample " << i << " of " << now.size() - 1 << ": " << now[i] << " against "
                        << earlier[i];
      EXPECT_EQ(apart, 0u);
    }
  }
}

TEST(PhaseVocoder, ValuesBeyondFullScaleAreHeldAtIt) {
  // A square wave at full scale rings over it once resynthesised; nothing wraps around.
  const double rate = 22050;
  std::vector<int32_t> square(8000);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 32767 * 65536 : -32768 * 65536;
  dsp_test::Streams s(square, rate, 1);
  ASSERT_EQ(AudioObjectPhaseVocoder(s.source, s.sink, 1.0, 1.3, 512, 2), kAudioOk);
  const std::vector<double> out = Channel(s.Output(), 1, 0);
  double peak = 0;
  for (size_t i = 1000; i + 1000 < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_GT(peak, 30000.0);  // still a full-scale wave, not folded over
}

TEST(PhaseVocoder, RefusesStreamsOfTwoChannels) {
  dsp_test::Streams s(Tones(1000, 44100, {{440.0, 1000.0}}, 2), 44100, 2);
  EXPECT_EQ(AudioObjectPhaseVocoder(s.source, s.sink, 1.0, 2.0, 1024, 2), kAudioCallerError);
  EXPECT_EQ(AudioObjectPhaseVocoder(nullptr, s.sink, 1.0, 2.0, 1024, 2), kAudioCallerError);
}

TEST(PhaseVocoder, AnEmptySourceEndsAtOnce) {
  dsp_test::Streams s({}, 44100, 1);
  EXPECT_EQ(AudioObjectPhaseVocoder(s.source, s.sink, 1.0, 2.0, 1024, 2), kAudioOk);
}

}  // namespace
