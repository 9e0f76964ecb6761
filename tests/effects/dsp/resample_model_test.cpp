// The rate converter against its arithmetic written out plainly: the same table and tap formula over
// a zero-padded array, with no ring. Agreement bit for bit shows the ring's refills and wraps feed
// every tap the frame it should. The first outputs, whose earliest taps reach before frame 0, read
// what the ring holds there and are left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/dsp/resample.h"

namespace {

// Sums the squares of (x/2)^k / k!, with u carrying the unsquared term from one k to the next. The
// loop stops early once a term is too small to change a float sum.
float BesselI0(float x) {
  float sum = 1.0f, u = 1.0f;
  for (int k = 1; k <= 25; ++k) {
    u = u * (x / 2.0f) / static_cast<float>(k);
    const float t = u * u;
    sum += t;
    if (t < sum * 1e-8f) break;
  }
  return sum;
}

struct Table {
  int32_t g = 0, p = 0;
  // In 16.16. The extra slot past g stays zero, so interpolation may read index + 1 at the right
  // edge.
  std::vector<int32_t> entries;  // -g .. g + 1
  int32_t At(int32_t i) const { return i < -g || i > g + 1 ? 0 : entries[static_cast<size_t>(i + g)]; }
};

// Builds a Kaiser-windowed sinc with 120 entries per input frame and zeros every `spacing`
// entries; a wider spacing lowers the cutoff. Spacing 120 gives f = 1201, g = 600 and p = 4, hence
// ten taps.
Table MakeTable(int32_t spacing) {
  Table t;
  const int32_t f = static_cast<int32_t>(static_cast<float>(spacing) * 1.0f * 10.0f + 1.0f);
  t.g = (f - 1) / 2;
  t.p = (f / 2 - 120) / 120;
  std::vector<float> w(static_cast<size_t>(t.g + 1), 0.0f), h(static_cast<size_t>(2 * t.g + 1), 0.0f);
  const float span = static_cast<float>(f - 1) * static_cast<float>(f - 1);
  // Stops short of g, so the window's last entry stays zero and the table ends on zeros.
  for (int32_t i = 0; i < t.g; ++i) {
    const float fi = static_cast<float>(i);
    const float a = 1.0f - 4.0f * fi * fi / span;
    w[static_cast<size_t>(i)] = BesselI0(6.8f * std::sqrt(a > 0.0f ? a : 0.0f)) / BesselI0(6.8f);
  }
  float* c = h.data() + t.g;
  c[0] = w[0];
  const float pi = 3.14159265358979f;
  for (int32_t k = 1; k <= t.g; ++k) {
    const float fk = static_cast<float>(k);
    c[-k] = c[k] = w[static_cast<size_t>(k)] * std::sin(pi * fk / static_cast<float>(spacing)) *
                   static_cast<float>(spacing) / (fk * pi);
  }
  float s = c[0];
  // Starts at 119, so the sum picks up entries just beside the sinc's zeros. At spacing 120 it
  // comes to 1.011129 instead of 1, which is why the centre is 64814 and not 65536.
  for (int32_t k = 119; k <= t.g; k += 120) s += c[-k] + c[k];
  t.entries.assign(static_cast<size_t>(2 * t.g + 2), 0);
  for (int32_t k = -t.g; k <= t.g; ++k) {
    const float v = c[k] * (1.0f / s);
    const float whole = std::trunc(v);
    t.entries[static_cast<size_t>(k + t.g)] =
        static_cast<int32_t>(whole) * 65536 + static_cast<int32_t>((v - whole) * 65536.0f);
  }
  return t;
}

// Output k of the plain formula, with the input frame the phase stands on when it is made.
struct Out {
  int32_t value;
  int64_t frame;
};

std::vector<Out> Plain(const std::vector<int16_t>& x, float inRate, float outRate, int32_t* taps) {
  // Table entries to advance per output: ratio 0.5 gives 240, ratio 1.5 gives 80. Above 120 the
  // table is widened to match, below it the spacing stays 120.
  const float d = 120.0f * inRate / outRate;
  const int32_t e = static_cast<int32_t>(d);
  const Table t = MakeTable(e > 120 ? e : 120);
  *taps = t.p;
  const bool whole = d == static_cast<float>(e);
  const int64_t step =
      (static_cast<int64_t>(e) << 16) + static_cast<int64_t>((d - static_cast<float>(e)) * 65536.0f);
  const int64_t n = static_cast<int64_t>(x.size());
  auto in = [&](int64_t i) -> int32_t { return i < 0 || i >= n ? 0 : x[static_cast<size_t>(i)]; };
  std::vector<Out> out;
  int64_t b = 0, accum = 0;
  int32_t phase = 0;
  while (b < n) {
    const int32_t c = whole ? phase : static_cast<int32_t>(accum >> 16);
    const int64_t frac = accum & 0xFFFF;
    int32_t acc = 0;
    for (int32_t j = 0; j < 2 * t.p + 2; ++j) {
      // At j = p the index is -c and the frame is b + 1, so an output at phase 0 is centred on the
      // frame after b.
      const int32_t index = -t.p * 120 - c + j * 120;
      int32_t coef = t.At(index);
      if (!whole) coef += static_cast<int32_t>((frac * (t.At(index + 1) - t.At(index))) >> 16);
      // Each product is shifted down before it is added. Shifting the finished sum instead would
      // round differently and break the bit-for-bit match.
      acc += static_cast<int32_t>((static_cast<int64_t>(coef) * in(b - t.p + 1 + j)) >> 16);
    }
    const int32_t held = acc > 32767 ? 32767 : (acc < -32767 ? -32767 : acc);
    out.push_back({static_cast<int32_t>(static_cast<uint32_t>(held) << 16), b});
    if (whole) {
      // With e = 80 the phase runs 0, 80, 40, 0, so successive outputs stand on frames 0, 0, 1, 2,
      // 2, 3.
      phase += e;
      while (phase >= 120) phase -= 120, ++b;
    } else {
      // The same walk in 16.16: the high part picks the table entry, the low 16 bits blend it with
      // its neighbour.
      accum += step;
      while (accum >= (int64_t{120} << 16)) accum -= int64_t{120} << 16, ++b;
    }
  }
  return out;
}

TEST(RateConvertModel, TheRingFeedsEveryTapItsFrame) {
  for (int frames : {1000, 1024, 1025, 1536, 5000}) {
    for (double ratio : {1.0, 0.5, 0.943874, 1.5}) {
      SCOPED_TRACE(::testing::Message() << frames << " frames, ratio " << ratio);
      std::vector<int16_t> x(static_cast<size_t>(frames));
      uint32_t state = static_cast<uint32_t>(frames);
      for (int16_t& v : x)
        state = state * 214013u + 2531011u, v = static_cast<int16_t>(static_cast<int32_t>(state) >> 17);
      AudioFormat in{44100.0f, 2, kAudioEncodingSigned, 1};
      // Four-byte output keeps the whole shifted value for comparison.
      AudioFormat out{44100.0f, 4, kAudioEncodingSigned, 1};
      AudioObject* src = AudioObjectCreateFromBuffer(&in, x.data(), frames);
      AudioObject* dst = AudioObjectCreateBuffer(&out, nullptr, 0);
      const float outRate = static_cast<float>(44100.0 * ratio);
      int32_t clipped = 0;
      ASSERT_EQ(AudioObjectRateConvert(src, dst, 1.0f, 1.0f, outRate, 1.0f, &clipped), kAudioOk);
      int32_t p = 0;
      const std::vector<Out> want = Plain(x, 44100.0f, outRate, &p);
      ASSERT_EQ(static_cast<size_t>(AudioObjectGetLength(dst)), want.size());
      const int32_t* got = static_cast<const int32_t*>(AudioObjectGetBuffer(dst));
      for (size_t k = 0; k < want.size(); ++k) {
        // The earliest tap reads frame b - p + 1, which is 0 or later only from here on; with p =
        // 4 comparison starts at frame 3.
        if (want[k].frame >= p - 1) {
          ASSERT_EQ(got[k], want[k].value) << "output " << k;
        }
      }
      AudioObjectDestroy(src);
      AudioObjectDestroy(dst);
    }
  }
}

TEST(RateConvertModel, EqualRatesAreOneCoefficientExactly) {
  // Every tap but the centre falls on a zero of the sinc; the centre is 1 / 1.011129 in 16.16.
  const Table t = MakeTable(120);
  EXPECT_EQ(t.At(0), 64814);
  EXPECT_EQ(t.g, 600);
  EXPECT_EQ(t.p, 4);
  for (int32_t k : {-480, -360, -240, -120, 120, 240, 360, 480}) EXPECT_EQ(t.At(k), 0) << k;
  std::vector<int16_t> x(2000);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<int16_t>((static_cast<int>(i) * 7919) % 60000 - 30000);
  AudioFormat f16{44100.0f, 2, kAudioEncodingSigned, 1};
  AudioObject* src = AudioObjectCreateFromBuffer(&f16, x.data(), 2000);
  AudioObject* dst = AudioObjectCreateBuffer(&f16, nullptr, 0);
  ASSERT_EQ(AudioObjectResample(src, dst, 44100.0f), kAudioOk);
  ASSERT_EQ(AudioObjectGetLength(dst), 2000);
  const int16_t* y = static_cast<const int16_t*>(AudioObjectGetBuffer(dst));
  // The centre tap sits on the next frame, so output k is x[k + 1] scaled and rounded down: 10000
  // becomes 9889.
  for (size_t k = 0; k + 1 < x.size(); ++k) ASSERT_EQ(y[k], (64814 * x[k + 1]) >> 16) << k;
  // The last output's centre tap lies past the end of the input, where zeros are read.
  EXPECT_EQ(y[1999], 0);
  AudioObjectDestroy(src);
  AudioObjectDestroy(dst);
}

}  // namespace
