// The converter against a plain transcription of its arithmetic: 64-bit products taken one tap at a
// time, one sample read at a time, the ring wrapped by masking. Every output value must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/audio_rate.h"

namespace {

float I0(float x) {
  float sum = 1.0f, u = 1.0f;
  for (int k = 1; k <= 25; ++k) {
    u = u * (x / 2.0f) / static_cast<float>(k);
    float t = u * u;
    sum += t;
    if (t < sum * 1e-8f) break;
  }
  return sum;
}

std::vector<int32_t> Reference(const std::vector<int16_t>& input, int in_ch, int out_ch, float in_rate,
                               float out_rate, float length = 1.0f, float cutoff = 1.0f) {
  const float d = 120.0f * in_rate / out_rate;
  const int e = static_cast<int>(d);
  const int lp = e > 120 ? e : 120;
  const int f = static_cast<int>(static_cast<float>(lp) * length * 10.0f + 1.0f);
  const int g = (f - 1) / 2;
  const int p = (f / 2 - 120) / 120;
  std::vector<float> hf(2 * g + 1);
  float* c = hf.data() + g;
  const float i0 = I0(6.8f);
  const float span = static_cast<float>(f - 1) * static_cast<float>(f - 1);
  std::vector<float> w(g + 1, 0.0f);
  for (int i = 0; i < g; ++i) {
    float fi = static_cast<float>(i);
    float a = 1.0f - 4.0f * fi * fi / span;
    w[i] = I0(6.8f * std::sqrt(a > 0.0f ? a : 0.0f)) / i0;
  }
  const float pi = 3.14159265358979f;
  c[0] = w[0];
  for (int k = 1; k <= g; ++k) {
    float fk = static_cast<float>(k);
    c[-k] = c[k] =
        w[k] * std::sin(cutoff * pi * fk / static_cast<float>(lp)) * static_cast<float>(lp) / (fk * pi);
  }
  float s = c[0];
  for (int k = 119; k <= g; k += 120) s += c[-k] + c[k];
  std::vector<int64_t> table(2 * g + 3, 0);
  int64_t* t = table.data() + g;
  for (int k = -g; k <= g; ++k) {
    float v = c[k] * (1.0f / s);
    float whole = std::trunc(v);
    t[k] = static_cast<int64_t>(whole) * 65536 + static_cast<int64_t>((v - whole) * 65536.0f);
  }

  const int64_t n = static_cast<int64_t>(input.size()) / in_ch;
  size_t next = 0;
  int64_t frames_read = 0;
  int16_t ring[2][1024] = {};
  auto read_frames = [&](int at, int count) {
    for (int i = 0; i < count; ++i) {
      for (int ch = 0; ch < in_ch; ++ch) ring[ch][(at + i) & 1023] = frames_read < n ? input[next++] : 0;
      if (frames_read < n) ++frames_read;
    }
  };
  read_frames(0, 1024);
  int a = 0, mark = 1024, write_at = 1024, C = 0;
  int64_t D = 0, B = 0;
  const bool whole = d == static_cast<float>(e);
  const int64_t step =
      (static_cast<int64_t>(e) << 16) + static_cast<int64_t>((d - static_cast<float>(e)) * 65536.0f);
  std::vector<int32_t> out;
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v > 32767 ? 32767 : v < -32767 ? -32767 : v) * 65536;
  };
  while (B < n) {
    int phase = whole ? C : static_cast<int>(D >> 16);
    int64_t frac = whole ? 0 : (D & 0xFFFF);
    int index = -(p + 1) * 120 - phase;
    int pos = a - p;
    if (pos < 0) pos += 1024;
    int32_t acc[2] = {0, 0};
    for (int j = -p; j <= p + 1; ++j) {
      index += 120;
      pos = (pos + 1) & 1023;
      int64_t coef = t[index];
      if (!whole) coef += (frac * (t[index + 1] - t[index])) >> 16;
      for (int ch = 0; ch < in_ch; ++ch) acc[ch] += static_cast<int32_t>((coef * ring[ch][pos]) >> 16);
    }
    if (in_ch == out_ch) {
      for (int ch = 0; ch < in_ch; ++ch) out.push_back(clamp(acc[ch]));
    } else if (in_ch == 2) {
      out.push_back(clamp((acc[0] + acc[1]) >> 1));
    } else {
      out.push_back(clamp(acc[0]));
      out.push_back(clamp(acc[0]));
    }
    int take = 0;
    if (whole) {
      C += e;
      while (C >= 120) C -= 120, ++take;
    } else {
      D += step;
      while (D >= (int64_t{120} << 16)) D -= int64_t{120} << 16, ++take;
    }
    for (int k = 0; k < take; ++k) {
      ++B;
      ++a;
      if (a + p + 2 == mark) {
        mark += 512;
        if (write_at == 1024) write_at = 0;
        read_frames(write_at, 512);
        write_at += 512;
      }
      if (a == 1024) {
        a = 0;
        mark = 512;
      }
    }
  }
  return out;
}

// Every road through the converter: rates and channel layouts.
struct Road {
  float from, to;
  int in_ch, out_ch;
};
constexpr Road kRoads[] = {{44100, 22050, 2, 1}, {22050, 44100, 1, 1}, {44100, 48000, 2, 2},
                           {48000, 44100, 1, 2}, {44100, 44100, 2, 2}, {11025, 44100, 2, 1},
                           {44100, 8000, 1, 1},  {32000, 44100, 2, 2}};

// Loud enough that some outputs clamp.
std::vector<int16_t> Noise16(size_t count) {
  std::vector<int16_t> input(count);
  uint32_t state = 5;
  for (size_t i = 0; i < input.size(); ++i) {
    state = state * 214013u + 2531011u;
    input[i] = static_cast<int16_t>(static_cast<int32_t>(state) >> 16);
  }
  return input;
}

void ExpectAgrees(const Road& c, float length, float cutoff) {
  SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << ", " << c.in_ch << " -> " << c.out_ch
                                    << ", length " << length << ", cutoff " << cutoff);
  const int frames = 5000;
  std::vector<int16_t> input = Noise16(static_cast<size_t>(frames) * c.in_ch);
  AudioFormat in{c.from, 2, 2, c.in_ch};
  AudioObject* src = AudioObjectCreateFromBuffer(&in, input.data(), frames);
  AudioFormat out{c.to, 4, 2, c.out_ch};
  AudioObject* dst = AudioObjectCreateBuffer(&out, nullptr, 0);
  int32_t clipped = 0;
  ASSERT_EQ(AudioObjectRateConvert(src, dst, length, cutoff, c.to, 1.0f, &clipped), kAudioOk);
  std::vector<int32_t> want = Reference(input, c.in_ch, c.out_ch, c.from, c.to, length, cutoff);
  const int32_t* got = static_cast<const int32_t*>(AudioObjectGetBuffer(dst));
  ASSERT_EQ(static_cast<size_t>(AudioObjectGetLength(dst)), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

TEST(RateConvert, AgreesWithThePlainArithmeticForEveryRoad) {
  for (const auto& c : kRoads) ExpectAgrees(c, 1.0f, 1.0f);
}

// Other filters on the roads between whole and other ratios: shorter and longer, narrower, and one so
// steep that its table's steps between neighbours no longer fit in 16 bits.
TEST(RateConvert, AgreesWithThePlainArithmeticForOtherFilters) {
  for (const Road& c : {Road{44100, 48000, 2, 2}, Road{48000, 44100, 1, 1}, Road{22050, 44100, 1, 2}}) {
    for (auto [length, cutoff] :
         {std::pair{0.5f, 1.0f}, std::pair{2.0f, 1.0f}, std::pair{1.0f, 0.5f}, std::pair{1.0f, 40.0f}})
      ExpectAgrees(c, length, cutoff);
  }
}

// What a listener hears, measured, so that the converter and the transcription cannot be wrong
// together: the amplitude of `x` at `hz` (Goertzel over a Hann window).
double AmplitudeAt(const std::vector<double>& x, double rate, double hz) {
  const double pi = 3.14159265358979323846;
  const double k = 2.0 * std::cos(2.0 * pi * hz / rate);
  double s1 = 0, s2 = 0, wsum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(x.size() - 1));
    wsum += w;
    const double s0 = x[i] * w + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(2.0 * pi * hz / rate);
  const double im = s2 * std::sin(2.0 * pi * hz / rate);
  return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

// A sine of `hz` through one road; the output's first channel in 16-bit units, its ends cut off.
std::vector<double> ConvertSine(const Road& c, double hz, double amplitude) {
  const int frames = static_cast<int>(c.from / 2);
  std::vector<int16_t> input(static_cast<size_t>(frames) * c.in_ch);
  for (int i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / c.from);
    for (int ch = 0; ch < c.in_ch; ++ch)
      input[static_cast<size_t>(i) * c.in_ch + ch] = static_cast<int16_t>(v);
  }
  AudioFormat in{c.from, 2, 2, c.in_ch};
  AudioObject* src = AudioObjectCreateFromBuffer(&in, input.data(), frames);
  AudioFormat out{c.to, 4, 2, c.out_ch};
  AudioObject* dst = AudioObjectCreateBuffer(&out, nullptr, 0);
  int32_t clipped = 0;
  std::vector<double> heard;
  if (AudioObjectRateConvert(src, dst, 1.0f, 1.0f, c.to, 1.0f, &clipped) == kAudioOk) {
    const int32_t* got = static_cast<const int32_t*>(AudioObjectGetBuffer(dst));
    const size_t n = static_cast<size_t>(AudioObjectGetLength(dst)) / c.out_ch;
    const size_t cut = static_cast<size_t>(c.to / 50);  // the filter's run-in and run-out
    for (size_t i = cut; i + cut < n; ++i) heard.push_back(got[i * c.out_ch] / 65536.0);
  }
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
  return heard;
}

// A sine well inside both bands keeps its frequency and its level on every road; a sine the new rate
// cannot hold does not come back folded down as an alias.
TEST(RateConvert, ASineKeepsItsFrequencyAndAnAliasIsRejected) {
  for (const auto& c : kRoads) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to << ", " << c.in_ch << " -> " << c.out_ch);
    const double tone = 0.2 * std::min(c.from, c.to);
    const std::vector<double> heard = ConvertSine(c, tone, 12000);
    ASSERT_GT(heard.size(), 1000u);
    // The strongest of the frequencies within 5% of the tone, in steps of 0.25%, is the tone itself.
    double best = 0, bestHz = 0;
    for (int k = -20; k <= 20; ++k) {
      const double hz = tone * (1.0 + 0.0025 * k);
      const double a = AmplitudeAt(heard, c.to, hz);
      if (a > best) best = a, bestHz = hz;
    }
    EXPECT_DOUBLE_EQ(bestHz, tone);
    EXPECT_NEAR(AmplitudeAt(heard, c.to, tone) / 12000.0, 1.0, 0.05);

    // Above the new limit by half of it, where the input can still hold it: its fold lands at
    // to - alias.
    const double alias = 0.75 * c.to;
    if (c.to < c.from && alias < 0.45 * c.from) {
      const std::vector<double> folded = ConvertSine(c, alias, 12000);
      EXPECT_LT(AmplitudeAt(folded, c.to, c.to - alias) / 12000.0, 0.01);
    }
  }
}

}  // namespace
