#include "audio/soundobj/audio_rate.h"

#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/soundobj/audio_internal.h"

namespace {

constexpr int32_t kPhases = 120;
constexpr int32_t kRing = 1024;
constexpr int32_t kRefill = 512;
constexpr int32_t kOutBlock = 4096;

float BesselI0(float x) {
  float sum = 1.0f, u = 1.0f;
  for (int k = 1; k <= 25; ++k) {
    u = u * (x / 2.0f) / static_cast<float>(k);
    float t = u * u;
    sum += t;
    if (t < sum * 1e-8f) break;
  }
  return sum;
}

// The 16.16 filter table, entries -g .. g + 1 (and a zero guard either side), reached through a pointer
// to entry 0.
struct FilterTable {
  std::vector<int32_t> entries;
  const int32_t* centre = nullptr;
};

void BuildTable(int32_t f, int32_t g, int32_t spacing, float cutoff, FilterTable* out) {
  std::vector<float> h(static_cast<size_t>(2 * g + 1), 0.0f);
  float* c = h.data() + g;
  const float i0 = BesselI0(6.8f);
  const float span = static_cast<float>(f - 1) * static_cast<float>(f - 1);
  std::vector<float> w(static_cast<size_t>(g + 1), 0.0f);
  for (int32_t i = 0; i < g; ++i) {
    float fi = static_cast<float>(i);
    float a = 1.0f - 4.0f * fi * fi / span;
    w[i] = BesselI0(6.8f * std::sqrt(a > 0.0f ? a : 0.0f)) / i0;
  }
  const float pi = 3.14159265358979f;
  c[0] = w[0];
  for (int32_t k = 1; k <= g; ++k) {
    float fk = static_cast<float>(k);
    float v = w[k] * std::sin(cutoff * pi * fk / static_cast<float>(spacing)) * static_cast<float>(spacing) /
              (fk * pi);
    c[-k] = c[k] = v;
  }
  float s = c[0];
  for (int32_t k = kPhases - 1; k <= g; k += kPhases) s += c[-k] + c[k];
  const float scale = 1.0f / s;
  out->entries.assign(static_cast<size_t>(2 * g + 6), 0);
  int32_t* e = out->entries.data() + g + 2;
  for (int32_t k = -g; k <= g; ++k) {
    float v = c[k] * scale;
    float whole = std::trunc(v);
    e[k] = static_cast<int32_t>(whole) * 65536 + static_cast<int32_t>((v - whole) * 65536.0f);
  }
  out->centre = e;
}

int32_t Clamp16(int32_t v, int32_t* clipped) {
  if (v > 32767) {
    ++*clipped;
    return 32767;
  }
  if (v < -32767) {
    ++*clipped;
    return -32767;
  }
  return v;
}

// The input side: one ring per channel, filled from the source in blocks of frames.
struct Rings {
  AudioObject* source;
  int32_t channels;
  int64_t frames;    // stated input frames
  int64_t read = 0;  // frames taken from the source so far
  float gain;
  std::vector<int16_t> ring[2];
  int32_t status = kAudioOk;

  // Fills `count` ring places from `at`: source frames while there are any, zeros after.
  void Fill(int32_t at, int32_t count) {
    int32_t block[kRefill * 2];
    int32_t filled = 0;
    while (filled < count) {
      int32_t want = count - filled;
      if (want > kRefill) want = kRefill;
      int64_t left = frames - read;
      int32_t from_source =
          status == kAudioOk ? static_cast<int32_t>(left < want ? (left > 0 ? left : 0) : want) : 0;
      int32_t got = 0;
      if (from_source > 0) {
        status = AudioObjectRead(source, block, from_source * channels, &got);
        if (status == kAudioOk && got < from_source * channels) status = kAudioEndOfFile;
      }
      int32_t whole = got / channels;
      read += whole;
      // Each place is kept twice, 1024 apart, so that the taps read straight on across the wrap.
      for (int32_t c = 0; c < channels; ++c) {
        int16_t* low = ring[c].data() + at + filled;
        int16_t* high = low + kRing;
        const int32_t* from = block + c;
        for (int32_t i = 0; i < whole; ++i) {
          int32_t v = from[i * channels] >> 16;
          if (gain != 1.0f) {
            float scaled = std::trunc(static_cast<float>(v) * gain);
            v = scaled > 32767.0f ? 32767 : (scaled < -32768.0f ? -32768 : static_cast<int32_t>(scaled));
          }
          low[i] = high[i] = static_cast<int16_t>(v);
        }
        for (int32_t i = whole; i < want; ++i) low[i] = high[i] = 0;
      }
      filled += want;
    }
  }
};

int32_t Channels(const AudioObject* o) { return o->format ? o->format->channels : -1; }

// One output value: every tap's 16.16 product truncated on its own, as the fixed-point filter has it.
// A coefficient is split into a whole part and a signed 16-bit fraction, c = whole x 65536 + fraction,
// so that (c x v) >> 16 == whole x v + ((fraction x v) >> 16) with every factor in 16 bits.
int32_t Dot(const int16_t* whole, const int16_t* fraction, const int16_t* x, int32_t taps) {
  int32_t acc = 0;
  int32_t j = 0;
#if defined(__SSE2__)
  // Eight taps at a time: the whole parts by multiply-add, the fractions by the signed high half of
  // the product, which is exactly the arithmetic shift by 16.
  __m128i sum = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  for (; j + 8 <= taps; j += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole + j));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fraction + j));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(w, v));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_mulhi_epi16(f, v), ones));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  acc = _mm_cvtsi128_si32(sum);
#endif
  for (; j < taps; ++j) acc += whole[j] * x[j] + ((fraction[j] * x[j]) >> 16);
  return acc;
}

#if defined(__SSE2__)
// Both channels of a stereo frame against one row: the coefficients are loaded once. `taps` is a
// multiple of 8 here (rows are padded with zero coefficients, which add nothing).
void Dot2(const int16_t* whole, const int16_t* fraction, const int16_t* xl, const int16_t* xr, int32_t taps,
          int32_t* out_l, int32_t* out_r) {
  __m128i sum_l = _mm_setzero_si128(), sum_r = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  for (int32_t j = 0; j < taps; j += 8) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole + j));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fraction + j));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xl + j));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xr + j));
    sum_l = _mm_add_epi32(sum_l, _mm_madd_epi16(w, l));
    sum_l = _mm_add_epi32(sum_l, _mm_madd_epi16(_mm_mulhi_epi16(f, l), ones));
    sum_r = _mm_add_epi32(sum_r, _mm_madd_epi16(w, r));
    sum_r = _mm_add_epi32(sum_r, _mm_madd_epi16(_mm_mulhi_epi16(f, r), ones));
  }
  // Horizontal sums of both at once: [l0+l1, r0+r1, l2+l3, r2+r3] then fold.
  const __m128i lo = _mm_unpacklo_epi32(sum_l, sum_r);
  const __m128i hi = _mm_unpackhi_epi32(sum_l, sum_r);
  __m128i both = _mm_add_epi32(lo, hi);
  both = _mm_add_epi32(both, _mm_shuffle_epi32(both, _MM_SHUFFLE(1, 0, 3, 2)));
  *out_l = _mm_cvtsi128_si32(both);
  *out_r = _mm_cvtsi128_si32(_mm_shuffle_epi32(both, _MM_SHUFFLE(1, 1, 1, 1)));
}
#endif

void Split(int32_t coef, int16_t* whole, int16_t* fraction) {
  int32_t w = (coef + 32768) >> 16;
  *whole = static_cast<int16_t>(w);
  *fraction = static_cast<int16_t>(coef - w * 65536);
}

// The interpolated rows of a ratio that is not whole, eight taps at a time: for each phase its taps'
// coefficients and their steps to the next entry, laid out as the rows are. Only where every step fits
// in 16 bits and no coefficient comes near the 32-bit ends, so that each tap's
// entry + ((frac x step) >> 16) and its split come out exactly as one tap at a time.
struct PhaseSteps {
  std::vector<int32_t> entry;
  std::vector<int16_t> step;
  int32_t stride = 0;

  bool Build(const int32_t* h, int32_t p, int32_t taps, int32_t stride_) {
#if !defined(__SSE2__)
    return false;
#endif
    stride = stride_;
    entry.assign(static_cast<size_t>(kPhases) * stride, 0);
    step.assign(static_cast<size_t>(kPhases) * stride, 0);
    for (int32_t c = 0; c < kPhases; ++c) {
      const int32_t first = -p * kPhases - c;
      for (int32_t j = 0; j < taps; ++j) {
        const int32_t index = first + j * kPhases;
        const int64_t d = static_cast<int64_t>(h[index + 1]) - h[index];
        if (d < -32768 || d > 32767 || h[index] < -(1 << 30) || h[index] > (1 << 30)) return false;
        entry[static_cast<size_t>(c) * stride + j] = h[index];
        step[static_cast<size_t>(c) * stride + j] = static_cast<int16_t>(d);
      }
    }
    return true;
  }

  // The row of phase `c` at 16-bit fraction `frac` into `whole` and `fraction` (stride values each).
  void Row(int32_t c, int32_t frac, int16_t* whole, int16_t* fraction) const {
#if defined(__SSE2__)
    const int32_t* e = entry.data() + static_cast<size_t>(c) * stride;
    const int16_t* st = step.data() + static_cast<size_t>(c) * stride;
    // frac x step >> 16 from the signed high half: a fraction of 32768 or more reads as frac - 65536,
    // which the step itself puts back.
    const __m128i f = _mm_set1_epi16(static_cast<int16_t>(frac));
    const __m128i upper = _mm_set1_epi16(frac >= 32768 ? -1 : 0);
    const __m128i half = _mm_set1_epi32(32768);
    for (int32_t j = 0; j < stride; j += 8) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st + j));
      const __m128i delta = _mm_add_epi16(_mm_mulhi_epi16(f, d), _mm_and_si128(upper, d));
      const __m128i lo = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j)),
                                       _mm_srai_epi32(_mm_unpacklo_epi16(delta, delta), 16));
      const __m128i hi = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + j + 4)),
                                       _mm_srai_epi32(_mm_unpackhi_epi16(delta, delta), 16));
      const __m128i wlo = _mm_srai_epi32(_mm_add_epi32(lo, half), 16);
      const __m128i whi = _mm_srai_epi32(_mm_add_epi32(hi, half), 16);
      const __m128i flo = _mm_sub_epi32(lo, _mm_slli_epi32(wlo, 16));
      const __m128i fhi = _mm_sub_epi32(hi, _mm_slli_epi32(whi, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(whole + j), _mm_packs_epi32(wlo, whi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fraction + j), _mm_packs_epi32(flo, fhi));
    }
#endif
  }
};

}  // namespace

int32_t AudioObjectRateConvert(AudioObject* source, AudioObject* target, float length_factor, float cutoff,
                               float output_rate, float gain, int32_t* out_clipped) {
  if (!source || !target) return kAudioCallerError;
  int32_t clipped_local = 0;
  int32_t* clipped = out_clipped ? out_clipped : &clipped_local;
  *clipped = 0;
  const int32_t in_channels = Channels(source), out_channels = Channels(target);
  if ((in_channels != 1 && in_channels != 2) || (out_channels != 1 && out_channels != 2))
    return kAudioCallerError;
  const float in_rate = source->format->rate;
  const float d = static_cast<float>(kPhases) * in_rate / output_rate;
  if (!std::isfinite(d) || !(d > 0.0f) || d > 30000.0f || !(in_rate > 0.0f) ||
      !std::isfinite(length_factor) || !std::isfinite(cutoff) || !std::isfinite(gain))
    return kAudioCallerError;
  const int32_t e = static_cast<int32_t>(d);
  const int32_t spacing = e > kPhases ? e : kPhases;
  const float f_real = static_cast<float>(spacing) * length_factor * 10.0f + 1.0f;
  if (!(f_real >= 1.0f && f_real < 1e7f)) return kAudioCallerError;
  const int32_t f = static_cast<int32_t>(f_real);
  const int32_t g = (f - 1) / 2;
  const int32_t p = (f / 2 - kPhases) / kPhases;
  // The ring holds 1024 frames refilled 512 at a time, so the taps must stay well inside half of it;
  // and every phase's taps must lie inside the filter's table, which a filter too short for its
  // phases (a small length factor) does not give.
  if (p < 0 || 2 * p + 2 >= kRefill || (p + 1) * kPhases > g) return kAudioCallerError;

  FilterTable table;
  Rings rings{source, in_channels, source->length / in_channels, 0, gain, {}, kAudioOk};
  std::vector<int32_t> out;
  try {
    BuildTable(f, g, spacing, cutoff, &table);
    for (int32_t c = 0; c < in_channels; ++c) rings.ring[c].assign(2 * kRing, 0);
    out.resize(kOutBlock);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  const int32_t* h = table.centre;
  const int64_t n = rings.frames;
  rings.Fill(0, kRing);
  int32_t a = 0, mark = kRing, write_at = kRing;
  int32_t phase = 0;  // whole ratio: 0 .. 119
  int64_t accum = 0;  // other ratios: 16.16
  const bool whole = d == static_cast<float>(e);
  const int64_t step =
      (static_cast<int64_t>(e) << 16) + static_cast<int64_t>((d - static_cast<float>(e)) * 65536.0f);
  const int64_t wrap = static_cast<int64_t>(kPhases) << 16;
  const int32_t taps = 2 * p + 2;
  // Rows are padded to whole SIMD groups with zero coefficients; the ring's doubled copy leaves room
  // for the extra reads (a place below 1024 plus at most 512 padded taps stays inside its 2048).
#if defined(__SSE2__)
  const int32_t stride = (taps + 7) & ~7;
#else
  const int32_t stride = taps;
#endif
  const int16_t* left = rings.ring[0].data();
  const int16_t* right = in_channels == 2 ? rings.ring[1].data() : left;
  int64_t consumed = 0;
  int32_t until_progress = 1000;
  int32_t status = rings.status == kAudioEndOfFile && rings.read < n ? kAudioEndOfFile : rings.status;
  size_t pending = 0;
  auto flush = [&]() {
    if (pending == 0) return kAudioOk;
    int32_t written = 0;
    int32_t st = AudioObjectWrite(target, out.data(), static_cast<int32_t>(pending), &written);
    pending = 0;
    return st;
  };

  // A whole-number ratio visits only a few phases: their coefficients are gathered once. A row holds
  // the whole parts of its taps, then their fractions.
  std::vector<int16_t> coefs;
  try {
    coefs.assign(static_cast<size_t>(whole ? kPhases * 2 * stride : 2 * stride), 0);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  std::vector<uint8_t> gathered(whole ? kPhases : 0, 0);
  PhaseSteps steps;
  bool stepped = false;
  if (!whole) {
    try {
      stepped = steps.Build(h, p, taps, stride);
    } catch (const std::bad_alloc&) {
      return kAudioOutOfMemory;
    }
  }

  while (status == kAudioOk && consumed < n && !target->cancel) {
    const int32_t c_phase = whole ? phase : static_cast<int32_t>(accum >> 16);
    // Tap j pairs table entry j x 120 - p x 120 - phase with ring place a - p + 1 + j.
    const int32_t first = -p * kPhases - c_phase;
    int16_t* row;
    if (whole) {
      row = coefs.data() + static_cast<size_t>(c_phase) * 2 * stride;
      if (!gathered[c_phase]) {
        for (int32_t j = 0; j < taps; ++j) Split(h[first + j * kPhases], row + j, row + stride + j);
        gathered[c_phase] = 1;
      }
    } else {
      const int64_t frac = accum & 0xFFFF;
      row = coefs.data();
      if (stepped) {
        steps.Row(c_phase, static_cast<int32_t>(frac), row, row + stride);
      } else {
        for (int32_t j = 0; j < taps; ++j) {
          const int32_t index = first + j * kPhases;
          Split(h[index] + static_cast<int32_t>((frac * (h[index + 1] - h[index])) >> 16), row + j,
                row + stride + j);
        }
      }
    }
    int32_t pos = a - p + 1;
    if (pos < 0) pos += kRing;
    int32_t acc_l, acc_r = 0;
#if defined(__SSE2__)
    if (in_channels == 2)
      Dot2(row, row + stride, left + pos, right + pos, stride, &acc_l, &acc_r);
    else
      acc_l = Dot(row, row + stride, left + pos, stride);
#else
    acc_l = Dot(row, row + stride, left + pos, stride);
    if (in_channels == 2) acc_r = Dot(row, row + stride, right + pos, stride);
#endif
    if (in_channels == out_channels) {
      out[pending++] = static_cast<int32_t>(static_cast<uint32_t>(Clamp16(acc_l, clipped)) << 16);
      if (in_channels == 2)
        out[pending++] = static_cast<int32_t>(static_cast<uint32_t>(Clamp16(acc_r, clipped)) << 16);
    } else if (in_channels == 2) {
      out[pending++] =
          static_cast<int32_t>(static_cast<uint32_t>(Clamp16((acc_l + acc_r) >> 1, clipped)) << 16);
    } else {
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(Clamp16(acc_l, clipped)) << 16);
      out[pending++] = v;
      out[pending++] = v;
    }
    if (pending + 2 > out.size() && (status = flush()) != kAudioOk) break;

    // Advance the phase and take in the input frames it passed.
    int32_t take = 0;
    if (whole) {
      phase += e;
      while (phase >= kPhases) phase -= kPhases, ++take;
    } else {
      accum += step;
      while (accum >= wrap) accum -= wrap, ++take;
    }
    for (int32_t t = 0; t < take; ++t) {
      ++consumed;
      ++a;
      if (a + p + 2 == mark) {
        mark += kRefill;
        if (write_at == kRing) write_at = 0;
        rings.Fill(write_at, kRefill);
        write_at += kRefill;
        if (rings.status != kAudioOk) {
          status = rings.status;
          break;
        }
      }
      if (a == kRing) {
        a = 0;
        mark = kRefill;
      }
      if (--until_progress == 0) {
        until_progress = 1000;
        if (target->progress) target->progress(static_cast<float>(consumed) / static_cast<float>(n));
      }
    }
  }
  int32_t last = flush();
  return status != kAudioOk ? status : last;
}

int32_t AudioObjectResample(AudioObject* source, AudioObject* target, float output_rate) {
  if (!target) return kAudioNotImplemented;
  if (!source || (source->kind != kAudioMemorySource && source->kind != kAudioFileRead))
    return kAudioCallerError;
  if (target->kind != kAudioFileWrite && target->kind != kAudioFileUpdate &&
      !(target->kind == kAudioMemorySink && target->buffer))
    return kAudioCallerError;
  if (int32_t status = AudioObjectSeek(source, 0)) return status;
  if (target->kind == kAudioMemorySink) target->length = target->position = 0;
  int32_t clipped = 0;
  int32_t status = AudioObjectRateConvert(source, target, 1.0f, 1.0f, output_rate, 1.0f, &clipped);
  AudioObjectStopWrite(target);
  return status;
}
