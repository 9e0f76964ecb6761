#include "effects/dsp/dsp_modulation.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "audio/realtime/dsp_stream.h"
#include "audio/soundobj/audio_object.h"

using dsp_internal::FromWorking;
using dsp_internal::ReadAll;
using dsp_internal::ToWorking;
using dsp_internal::WriteAll;

namespace {
constexpr int32_t kMaxVoices = 10;
constexpr int32_t kMaxTaps = kMaxVoices - 1;
constexpr int32_t kTapFadeFrames = 10;
constexpr int32_t kMaxLineFrames = 1 << 26;  // far beyond any catalogue delay; bounds outside values
// The LFOs run this many frames ahead of the line; their values do not depend on the signal.
constexpr int32_t kBlockFrames = 256;
// The line is unrolled into a straight window of its frames and this many more (at least), so that
// the taps read without wrapping.
constexpr int32_t kChunkFrames = 16 * kBlockFrames;

// One tap's read over a block: whole frames back, the fraction toward the frame before, the gain.
struct TapBlock {
  int32_t k[kBlockFrames];
  double f[kBlockFrames];
  double a[kBlockFrames];
};

// dsp_detail::PhaseSine for |phase| < 64 with both series taken and one chosen: the same operations
// in the same order, so the same values (|q| < 41, so n fits 32 bits). SeriesSinesAvx2 is its
// four-lane form.
inline float SeriesSine(float phase) {
  const double x = phase;
  constexpr double kTwoOverPi = 0.63661977236758134308;
  const double q = x * kTwoOverPi;
  const int32_t n = static_cast<int32_t>(q >= 0.0 ? q + 0.5 : q - 0.5);
  const double r = (x - n * 1.5707963267341256) - n * 6.077100506506192601e-11;
  const double r2 = r * r;
  const double c =
      1 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800)))));
  const double s = r * (1 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880)))));
  const double v = (n & 1) ? c : s;
  return static_cast<float>((n & 2) ? -v : v);
}

// Kernels built for AVX2 run only where the processor has it. Only AVX2: no fused multiply-adds, so
// every step rounds as the two-lane and scalar ones do.
#define MODFX_AVX2 [[gnu::target("avx2")]]
bool HasAvx2();
MODFX_AVX2 void SeriesSinesAvx2(float* values, int32_t count);

// The sine kinds' values (LfoStep's) for `count` frames; all taps' LFOs start alike, so one serves.
void SineBlock(LfoState* lfo, float* out, int32_t count) {
  float phase = lfo->phase;
  const float increment = lfo->increment;
  bool inside = true;
  for (int32_t r = 0; r < count; ++r) {
    out[r] = phase;
    inside &= phase > -64.0f && phase < 64.0f;
    phase += increment;
    if (phase > dsp_detail::kTwoPiF) phase -= dsp_detail::kTwoPiF;
  }
  lfo->phase = phase;
  if (!inside) {
    for (int32_t r = 0; r < count; ++r) out[r] = dsp_detail::PhaseSine(out[r]);
  } else {
    if (HasAvx2()) {
      SeriesSinesAvx2(out, count);
    } else {
      for (int32_t r = 0; r < count; ++r) out[r] = SeriesSine(out[r]);
    }
  }
  if (lfo->waveform == kLfoSine) {
    for (int32_t r = 0; r < count; ++r) out[r] = (out[r] + 1.0f) / 2.0f;
  } else {
    for (int32_t r = 0; r < count; ++r) out[r] = std::fabs(out[r]);
  }
}

// The random glides of all taps for `count` frames, in the frames' order and each frame in the taps'
// order (delay, then amplitude), as LfoStep draws them: the draws come from one shared sequence. The
// glides are lanes, four at a time; a glide is due for a draw when it has reached its target, that is
// when its value, negated if it falls, is at least the target negated alike.
constexpr int32_t kGlideLanes = (2 * kMaxTaps + 3) / 4 * 4;

struct Glides {
  int32_t count;
  int32_t lanes;  // count rounded up to four
  alignas(16) float value[kGlideLanes];
  alignas(16) float slope[kGlideLanes];
  alignas(16) float target[kGlideLanes];
  alignas(16) float samples[kGlideLanes];
  alignas(16) float flip[kGlideLanes];   // -0 (the sign bit) when the glide falls, else 0
  alignas(16) float bound[kGlideLanes];  // the target, flipped alike; NaN: never due
};

void GlideBound(Glides* g, int32_t l) {
  const float slope = g->slope[l];
  g->flip[l] = slope <= 0.0f ? -0.0f : 0.0f;
  g->bound[l] = slope <= 0.0f ? -g->target[l] : slope > 0.0f ? g->target[l] : std::nanf("");
}

// Whether no glide can come due within `frames` steps, so that the steps need not look. While a rising
// glide is below its target its value v stays within M = max(|v0|, |target|), and each step adds at
// most s + 2^-24 (M + |s|) (one rounding); a falling one alike. The bound is taken four times over.
bool GlidesQuiet(const Glides& g, int32_t frames) {
  for (int32_t l = 0; l < g.count; ++l) {
    if (std::isnan(g.bound[l])) continue;  // never due
    const double v = g.value[l];
    const double s = g.slope[l];
    const double target = g.target[l];
    const double most = std::max(std::fabs(v), std::fabs(target));
    if (!(most <= 4.0 && std::fabs(s) <= 1.0 && std::fabs(target - v) >= 1e-6)) return false;
    const double drift = 4.0 * 0x1p-24 * (most + std::fabs(s));
    const bool falling = std::signbit(g.flip[l]);
    if (falling ? !(v + frames * (s - drift) > target) : !(v + frames * (s + drift) < target)) return false;
  }
  return true;
}

// Values go to out[l * kBlockFrames + r]. The values stay in registers from frame to frame (kVectors
// of four lanes); a draw puts them back in memory first. Four frames' values are turned into four
// lanes' rows before they are stored.
// Four frames' values of four lanes into the lanes' rows.
inline void StoreLanes(__m128 a, __m128 b, __m128 c, __m128 d, float* lane) {
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _mm_storeu_ps(lane, a);
  _mm_storeu_ps(lane + kBlockFrames, b);
  _mm_storeu_ps(lane + 2 * kBlockFrames, c);
  _mm_storeu_ps(lane + 3 * kBlockFrames, d);
}

// The steps of a quiet block (GlidesQuiet): additions only, the values in registers.
template <int kVectors>
void QuietGlidesOf(Glides* g, float* out, int32_t frames) {
  __m128 value[kVectors];
  __m128 slope[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    value[v] = _mm_load_ps(g->value + 4 * v);
    slope[v] = _mm_load_ps(g->slope + 4 * v);
  }
  int32_t r = 0;
  for (; r + 4 <= frames; r += 4) {
    for (int v = 0; v < kVectors; ++v) {
      const __m128 a = _mm_add_ps(value[v], slope[v]);
      const __m128 b = _mm_add_ps(a, slope[v]);
      const __m128 c = _mm_add_ps(b, slope[v]);
      value[v] = _mm_add_ps(c, slope[v]);
      StoreLanes(a, b, c, value[v], out + static_cast<ptrdiff_t>(4 * v) * kBlockFrames + r);
    }
  }
  for (; r < frames; ++r) {
    for (int v = 0; v < kVectors; ++v) {
      value[v] = _mm_add_ps(value[v], slope[v]);
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, value[v]);
      for (int e = 0; e < 4; ++e) out[(4 * v + e) * kBlockFrames + r] = lanes[e];
    }
  }
  for (int v = 0; v < kVectors; ++v) _mm_store_ps(g->value + 4 * v, value[v]);
}

template <int kVectors>
void GlideBlockOf(Glides* g, float* out, int32_t frames) {
  if (GlidesQuiet(*g, frames)) {
    QuietGlidesOf<kVectors>(g, out, frames);
    return;
  }
  __m128 value[kVectors], slope[kVectors], flip[kVectors], bound[kVectors];
  auto load = [&] {
    for (int v = 0; v < kVectors; ++v) {
      value[v] = _mm_load_ps(g->value + 4 * v);
      slope[v] = _mm_load_ps(g->slope + 4 * v);
      flip[v] = _mm_load_ps(g->flip + 4 * v);
      bound[v] = _mm_load_ps(g->bound + 4 * v);
    }
  };
  auto step = [&] {
    uint32_t due = 0;
    for (int v = 0; v < kVectors; ++v)
      due |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpge_ps(_mm_xor_ps(value[v], flip[v]), bound[v])))
             << (4 * v);
    if (due != 0) {
      for (int v = 0; v < kVectors; ++v) _mm_store_ps(g->value + 4 * v, value[v]);
      for (int32_t l = 0; due != 0; ++l, due >>= 1) {
        if (!(due & 1u)) continue;
        g->target[l] = static_cast<float>(RandomNext()) / 32767.0f;
        g->slope[l] = (g->target[l] - g->value[l]) / g->samples[l];
        GlideBound(g, l);
      }
      load();
    }
    for (int v = 0; v < kVectors; ++v) value[v] = _mm_add_ps(value[v], slope[v]);
  };
  load();
  int32_t r = 0;
  for (; r + 4 <= frames; r += 4) {
    __m128 rows[4][kVectors];
    for (int f = 0; f < 4; ++f) {
      step();
      for (int v = 0; v < kVectors; ++v) rows[f][v] = value[v];
    }
    for (int v = 0; v < kVectors; ++v)
      StoreLanes(rows[0][v], rows[1][v], rows[2][v], rows[3][v],
                 out + static_cast<ptrdiff_t>(4 * v) * kBlockFrames + r);
  }
  for (; r < frames; ++r) {
    step();
    for (int v = 0; v < kVectors; ++v) {
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, value[v]);
      for (int e = 0; e < 4; ++e) out[(4 * v + e) * kBlockFrames + r] = lanes[e];
    }
  }
  for (int v = 0; v < kVectors; ++v) _mm_store_ps(g->value + 4 * v, value[v]);
}

void GlideBlock(Glides* g, float* out, int32_t frames) {
  switch (g->lanes / 4) {
    case 1:
      return GlideBlockOf<1>(g, out, frames);
    case 2:
      return GlideBlockOf<2>(g, out, frames);
    case 3:
      return GlideBlockOf<3>(g, out, frames);
    case 4:
      return GlideBlockOf<4>(g, out, frames);
    default:
      return GlideBlockOf<5>(g, out, frames);
  }
}

// The frames it did, four at a time; the rest are left to the plain loop.
MODFX_AVX2 int32_t TapReadsAvx2(const float* delay_lfo, const float* amp_lfo, double depth, double maxd,
                                double highest, double amplitude_depth, TapBlock* tap, int32_t frames);

// A tap's reads from its LFOs' values: the delay held to [1, highest] frames, the amplitude gain 1
// when it does not move.
void TapReads(const float* delay_lfo, const float* amp_lfo, double depth, double maxd, double highest,
              double amplitude_depth, TapBlock* tap, int32_t frames) {
  const int32_t done =
      HasAvx2() ? TapReadsAvx2(delay_lfo, amp_lfo, depth, maxd, highest, amplitude_depth, tap, frames) : 0;
  for (int32_t r = done; r < frames; ++r) {
    double d = (static_cast<double>(delay_lfo[r]) * depth + 1.0 - depth) * maxd;
    d = d >= 1.0 ? d : 1.0;
    d = d > highest ? highest : d;
    const int32_t k = static_cast<int32_t>(d);
    tap->k[r] = k;
    tap->f[r] = d - k;
  }
  if (amp_lfo) {
    for (int32_t r = done; r < frames; ++r) tap->a[r] = 1.0 - amplitude_depth * amp_lfo[r];
  } else {
    for (int32_t r = done; r < frames; ++r) tap->a[r] = 1.0;
  }
}

// DSPTrunc's clamp on two lanes: NaN to 0, then the 32-bit range; the truncation follows.
inline __m128d Clamp(__m128d v) {
  v = _mm_and_pd(v, _mm_cmpeq_pd(v, v));
  return _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
}
// DSPTrunc of two lanes, back in double.
inline __m128d Trunc(__m128d v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(Clamp(v))); }

struct TapGains {
  double feedback;
  double wet;
  bool amplitude;  // a moves (else 1, and y a = y)
  bool fade;       // some frame of the run fades (else g = 1)
  bool finite;     // the gains, the amplitude depth and so every a are finite
};

// One tap on two lanes: the two values it reads between, the fraction, gain and fade, and the lanes'
// fed and output values, which it updates. The steps of DSPTrunc(y a) and DSPTrunc(y g) are skipped
// where a or g is 1: y is whole, so they give y.
inline void TapLanes(__m128d h1, __m128d h2, __m128d f, __m128d a, __m128d g, const TapGains& gains,
                     __m128i* fed, __m128i* out) {
  // Between two 32-bit values, so within range.
  __m128d y = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(h1, _mm_mul_pd(_mm_sub_pd(h2, h1), f))));
  if (gains.amplitude) y = Trunc(_mm_mul_pd(y, a));
  *fed =
      _mm_cvttpd_epi32(Clamp(_mm_add_pd(_mm_cvtepi32_pd(*fed), _mm_mul_pd(y, _mm_set1_pd(gains.feedback)))));
  if (gains.fade) y = Trunc(_mm_mul_pd(y, g));
  const __m128d wet = Trunc(_mm_mul_pd(y, _mm_set1_pd(gains.wet)));
  // A saturating add: the sum is exact in double.
  *out = _mm_cvttpd_epi32(Clamp(_mm_add_pd(_mm_cvtepi32_pd(*out), wet)));
}

inline __m128i Pair(int32_t a, int32_t b) {
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
}

// Both lanes into their two values, or the low lane alone where the pair was one value twice.
inline void StorePair(int32_t* fed, int32_t* out, bool two, __m128i fed_pair, __m128i out_pair) {
  if (two) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(fed), fed_pair);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), out_pair);
  } else {
    *fed = _mm_cvtsi128_si32(fed_pair);
    *out = _mm_cvtsi128_si32(out_pair);
  }
}

// One tap over frames [0, count) of a run in which every read lies before the run's first frame:
// `fed` is that frame's slot in the window (k frames back is k u values before), `out` its output.

// One channel: two frames at a time.
void TapRunMono(const TapBlock& tap, int32_t r0, int32_t count, int32_t* fed, int32_t* out,
                const double* fade, const TapGains& gains) {
  for (int32_t r = 0; r < count; r += 2) {
    // An odd last frame fills both lanes and keeps one.
    const int32_t r1 = r + 1 < count ? r + 1 : r;
    const int32_t* p0 = fed + (r - tap.k[r0 + r]);
    const int32_t* p1 = fed + (r1 - tap.k[r0 + r1]);
    const __m128d h1 = _mm_cvtepi32_pd(Pair(p0[0], p1[0]));
    const __m128d h2 = _mm_cvtepi32_pd(Pair(p0[-1], p1[-1]));
    const __m128d f = _mm_set_pd(tap.f[r0 + r1], tap.f[r0 + r]);
    const __m128d a = _mm_set_pd(tap.a[r0 + r1], tap.a[r0 + r]);
    const __m128d g = _mm_set_pd(fade[r0 + r1], fade[r0 + r]);
    __m128i fed_pair = Pair(fed[r], fed[r1]);
    __m128i out_pair = Pair(out[r], out[r1]);
    TapLanes(h1, h2, f, a, g, gains, &fed_pair, &out_pair);
    StorePair(fed + r, out + r, r1 != r, fed_pair, out_pair);
  }
}

// Two or more channels: a frame's channels two at a time.
void TapRunFrames(const TapBlock& tap, int32_t r0, int32_t count, int32_t u, int32_t* fed, int32_t* out,
                  const double* fade, const TapGains& gains) {
  for (int32_t r = 0; r < count; ++r) {
    const int32_t* p = fed + static_cast<ptrdiff_t>(r - tap.k[r0 + r]) * u;
    const __m128d f = _mm_set1_pd(tap.f[r0 + r]);
    const __m128d a = _mm_set1_pd(tap.a[r0 + r]);
    const __m128d g = _mm_set1_pd(fade[r0 + r]);
    int32_t* fed_frame = fed + static_cast<ptrdiff_t>(r) * u;
    int32_t* out_frame = out + static_cast<ptrdiff_t>(r) * u;
    for (int32_t j = 0; j < u; j += 2) {
      const int32_t j1 = j + 1 < u ? j + 1 : j;
      const __m128d h1 = _mm_cvtepi32_pd(Pair(p[j], p[j1]));
      const __m128d h2 = _mm_cvtepi32_pd(Pair(p[j - u], p[j1 - u]));
      __m128i fed_pair = Pair(fed_frame[j], fed_frame[j1]);
      __m128i out_pair = Pair(out_frame[j], out_frame[j1]);
      TapLanes(h1, h2, f, a, g, gains, &fed_pair, &out_pair);
      StorePair(fed_frame + j, out_frame + j, j1 != j, fed_pair, out_pair);
    }
  }
}

MODFX_AVX2 void ShortestDelaysAvx2(const TapBlock* const* taps, int32_t tap_count, int32_t frames,
                                   int32_t* kmin);

// Each frame's shortest delay over the taps (INT32_MAX without taps), and each four frames'.
void ShortestDelays(const TapBlock* const* taps, int32_t tap_count, int32_t frames, int32_t* kmin,
                    int32_t* kmin_four) {
  if (HasAvx2()) {
    ShortestDelaysAvx2(taps, tap_count, frames, kmin);
  } else {
    std::fill(kmin, kmin + frames, INT32_MAX);
    for (int32_t t = 0; t < tap_count; ++t) {
      for (int32_t r = 0; r < frames; ++r) kmin[r] = std::min(kmin[r], taps[t]->k[r]);
    }
  }
  int32_t g = 0;
  for (; 4 * g + 4 <= frames; ++g)
    kmin_four[g] =
        std::min(std::min(kmin[4 * g], kmin[4 * g + 1]), std::min(kmin[4 * g + 2], kmin[4 * g + 3]));
  if (4 * g < frames) kmin_four[g] = *std::min_element(kmin + 4 * g, kmin + frames);
}

// ---- four lanes, for processors with AVX2 (HasAvx2) ----

MODFX_AVX2 inline __m256d Clamp4(__m256d v) {
  v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_EQ_OQ));
  return _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-2147483648.0)), _mm256_set1_pd(2147483647.0));
}
MODFX_AVX2 inline __m256d Trunc4(__m256d v) {
  return _mm256_round_pd(Clamp4(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
// Trunc4 where v cannot be NaN.
MODFX_AVX2 inline __m256d TruncFinite4(__m256d v) {
  v = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-2147483648.0)), _mm256_set1_pd(2147483647.0));
  return _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// With finite gains (kFinite) no product or sum can be NaN, and DSPTrunc's NaN test is left out.
template <bool kFinite>
MODFX_AVX2 inline __m256d TruncOf(__m256d v) {
  return kFinite ? TruncFinite4(v) : Trunc4(v);
}

// All taps of a run on one channel, four frames at a time: a frame's fed and output values stay in
// registers while the taps add to them in order, and go to memory once.

template <bool kFinite>
MODFX_AVX2 void TapsRunMonoAvx2Of(const TapBlock* const* taps, int32_t tap_count, int32_t r0, int32_t count,
                                  int32_t* fed, int32_t* out, const double* fade, const TapGains& gains) {
  const __m256d feedback = _mm256_set1_pd(gains.feedback);
  const __m256d wet = _mm256_set1_pd(gains.wet);
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  int32_t r = 0;
  for (; r + 4 <= count; r += 4) {
    auto* fed_at = reinterpret_cast<__m128i*>(fed + r);
    auto* out_at = reinterpret_cast<__m128i*>(out + r);
    __m256d fed4 = _mm256_cvtepi32_pd(_mm_loadu_si128(fed_at));
    __m256d out4 = _mm256_cvtepi32_pd(_mm_loadu_si128(out_at));
    for (int32_t t = 0; t < tap_count; ++t) {
      const TapBlock& tap = *taps[t];
      const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tap.k + r0 + r));
      __m128i h1i;
      __m128i h2i;
      // The delay moves slowly: four frames with one k read four values in a row.
      const int32_t k0 = tap.k[r0 + r];
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(k, _mm_set1_epi32(k0))) == 0xFFFF) {
        h1i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fed + (r - k0)));
        h2i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fed + (r - k0 - 1)));
      } else {
        const __m128i back = _mm_sub_epi32(_mm_add_epi32(_mm_set1_epi32(r), lanes), k);
        h1i = _mm_i32gather_epi32(fed, back, 4);
        h2i = _mm_i32gather_epi32(fed - 1, back, 4);
      }
      const __m256d h1 = _mm256_cvtepi32_pd(h1i);
      const __m256d h2 = _mm256_cvtepi32_pd(h2i);
      const __m256d f = _mm256_loadu_pd(tap.f + r0 + r);
      // Between two 32-bit values, so within range.
      __m256d y = _mm256_round_pd(_mm256_add_pd(h1, _mm256_mul_pd(_mm256_sub_pd(h2, h1), f)),
                                  _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      if (gains.amplitude) y = TruncOf<kFinite>(_mm256_mul_pd(y, _mm256_loadu_pd(tap.a + r0 + r)));
      fed4 = TruncOf<kFinite>(_mm256_add_pd(fed4, _mm256_mul_pd(y, feedback)));
      if (gains.fade) y = TruncOf<kFinite>(_mm256_mul_pd(y, _mm256_loadu_pd(fade + r0 + r)));
      // A saturating add: the sum is exact in double, and never NaN.
      out4 = TruncFinite4(_mm256_add_pd(out4, TruncOf<kFinite>(_mm256_mul_pd(y, wet))));
    }
    _mm_storeu_si128(fed_at, _mm256_cvttpd_epi32(fed4));
    _mm_storeu_si128(out_at, _mm256_cvttpd_epi32(out4));
  }
  for (int32_t t = 0; t < tap_count && r < count; ++t)
    TapRunMono(*taps[t], r0 + r, count - r, fed + r, out + r, fade, gains);
}

MODFX_AVX2 void TapsRunMonoAvx2(const TapBlock* const* taps, int32_t tap_count, int32_t r0, int32_t count,
                                int32_t* fed, int32_t* out, const double* fade, const TapGains& gains) {
  if (gains.finite) {
    TapsRunMonoAvx2Of<true>(taps, tap_count, r0, count, fed, out, fade, gains);
  } else {
    TapsRunMonoAvx2Of<false>(taps, tap_count, r0, count, fed, out, fade, gains);
  }
}

// c + r2 v, a series' step.
MODFX_AVX2 inline __m256d Horner4(double c, __m256d r2, __m256d v) {
  return _mm256_add_pd(_mm256_set1_pd(c), _mm256_mul_pd(r2, v));
}

// SeriesSine four phases at a time.
MODFX_AVX2 void SeriesSinesAvx2(float* values, int32_t count) {
  int32_t r = 0;
  for (; r + 4 <= count; r += 4) {
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(values + r));
    const __m256d q = _mm256_mul_pd(x, _mm256_set1_pd(0.63661977236758134308));
    const __m256d half = _mm256_blendv_pd(_mm256_set1_pd(-0.5), _mm256_set1_pd(0.5),
                                          _mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_GE_OQ));
    const __m128i n = _mm256_cvttpd_epi32(_mm256_add_pd(q, half));
    const __m256d nd = _mm256_cvtepi32_pd(n);
    const __m256d rr = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(nd, _mm256_set1_pd(1.5707963267341256))),
                                     _mm256_mul_pd(nd, _mm256_set1_pd(6.077100506506192601e-11)));
    const __m256d r2 = _mm256_mul_pd(rr, rr);
    const __m256d c = Horner4(
        1, r2,
        Horner4(-0.5, r2,
                Horner4(1.0 / 24, r2,
                        Horner4(-1.0 / 720, r2, Horner4(1.0 / 40320, r2, _mm256_set1_pd(-1.0 / 3628800))))));
    const __m256d s = _mm256_mul_pd(
        rr, Horner4(1, r2,
                    Horner4(-1.0 / 6, r2,
                            Horner4(1.0 / 120, r2, Horner4(-1.0 / 5040, r2, _mm256_set1_pd(1.0 / 362880))))));
    const __m256i n64 = _mm256_cvtepi32_epi64(n);
    const __m256d odd = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(n64, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
    const __m256d sign =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(n64, _mm256_set1_epi64x(2)), 62));
    const __m256d v = _mm256_xor_pd(_mm256_blendv_pd(s, c, odd), sign);
    _mm_storeu_ps(values + r, _mm256_cvtpd_ps(v));
  }
  for (; r < count; ++r) values[r] = SeriesSine(values[r]);
}

MODFX_AVX2 int32_t TapReadsAvx2(const float* delay_lfo, const float* amp_lfo, double depth, double maxd,
                                double highest, double amplitude_depth, TapBlock* tap, int32_t frames) {
  const __m256d depth4 = _mm256_set1_pd(depth);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d maxd4 = _mm256_set1_pd(maxd);
  const __m256d highest4 = _mm256_set1_pd(highest);
  const __m256d amplitude4 = _mm256_set1_pd(amplitude_depth);
  int32_t r = 0;
  for (; r + 4 <= frames; r += 4) {
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(delay_lfo + r));
    __m256d d = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(x, depth4), one), depth4), maxd4);
    d = _mm256_max_pd(d, one);  // NaN too: max gives its second operand
    d = _mm256_min_pd(d, highest4);
    const __m128i k = _mm256_cvttpd_epi32(d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tap->k + r), k);
    _mm256_storeu_pd(tap->f + r, _mm256_sub_pd(d, _mm256_cvtepi32_pd(k)));
    if (amp_lfo) {
      const __m256d amp = _mm256_cvtps_pd(_mm_loadu_ps(amp_lfo + r));
      _mm256_storeu_pd(tap->a + r, _mm256_sub_pd(one, _mm256_mul_pd(amplitude4, amp)));
    } else {
      _mm256_storeu_pd(tap->a + r, one);
    }
  }
  return r;
}

MODFX_AVX2 void ShortestDelaysAvx2(const TapBlock* const* taps, int32_t tap_count, int32_t frames,
                                   int32_t* kmin) {
  int32_t r = 0;
  for (; r + 8 <= frames; r += 8) {
    __m256i lowest = _mm256_set1_epi32(INT32_MAX);
    for (int32_t t = 0; t < tap_count; ++t)
      lowest = _mm256_min_epi32(lowest, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[t]->k + r)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kmin + r), lowest);
  }
  for (; r < frames; ++r) {
    kmin[r] = INT32_MAX;
    for (int32_t t = 0; t < tap_count; ++t) kmin[r] = std::min(kmin[r], taps[t]->k[r]);
  }
}

bool g_avx2_allowed = true;

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && g_avx2_allowed;
}

// The values of a whole stream, uninitialised until read. Streams run to minutes, so the buffer asks
// for huge pages: a few faults in place of thousands.
class StreamValues {
 public:
  StreamValues() = default;
  StreamValues(const StreamValues&) = delete;
  StreamValues& operator=(const StreamValues&) = delete;
  ~StreamValues() { std::free(data_); }
  int32_t* data() { return data_; }
  size_t size() const { return size_; }
  bool Reserve(size_t count) {
    if (count <= capacity_) return true;
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t bytes = (count * sizeof(int32_t) + kHuge - 1) / kHuge * kHuge;
    void* bigger = std::aligned_alloc(kHuge, bytes);
    if (!bigger) return false;
    madvise(bigger, bytes, MADV_HUGEPAGE);
    if (size_) std::memcpy(bigger, data_, size_ * sizeof(int32_t));
    std::free(data_);
    data_ = static_cast<int32_t*>(bigger);
    capacity_ = bytes / sizeof(int32_t);
    return true;
  }
  void Resize(size_t count) { size_ = count; }  // within the reserve

 private:
  int32_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// ReadAll's reads, the same calls with the same counts, into `out` without its zero fill or a copy
// when the stream holds what it says.
int32_t ReadStream(AudioObject* source, StreamValues& out) {
  constexpr int32_t kChunk = 65536;
  const int32_t hint =
      AudioObjectGetLength(source) - AudioObjectTell(source) * AudioObjectGetChannels(source);
  int32_t chunk = hint > 0 ? hint : kChunk;
  std::vector<int32_t> more;
  for (;;) {
    const size_t at = out.size();
    int32_t* into = nullptr;
    if (at == 0) {
      if (!out.Reserve(static_cast<size_t>(chunk))) return kAudioOutOfMemory;
      into = out.data();
    } else {
      // Most streams end here: read aside, and grow only if something came.
      try {
        more.resize(static_cast<size_t>(chunk));
      } catch (const std::bad_alloc&) {
        return kAudioOutOfMemory;
      }
      into = more.data();
    }
    const int32_t count = chunk;
    chunk = kChunk;
    int32_t got = 0;
    const int32_t status = AudioObjectRead(source, into, count, &got);
    if (got < 0) got = 0;
    if (at > 0 && got > 0) {
      if (!out.Reserve(std::max(at + static_cast<size_t>(got), 2 * at))) return kAudioOutOfMemory;
      std::memcpy(out.data() + at, more.data(), static_cast<size_t>(got) * sizeof(int32_t));
    }
    out.Resize(at + static_cast<size_t>(got));
    if (status == kAudioEndOfFile) break;
    if (status != kAudioOk) return status;
    if (got == 0) break;
  }
  return kAudioOk;
}
}  // namespace

void ModulatedDelayAllowAvx2(bool allow) { g_avx2_allowed = allow; }

DelayLine* DelayLineCreate(const AudioObject* source, float depth, float seconds) {
  if (!source) return nullptr;
  const int32_t channels = std::max(1, AudioObjectGetChannels(source));
  // In single precision, the precision the length is given in: 0.01 s at 44100 Hz is 441 frames, not 440.
  double frames =
      std::floor(static_cast<double>(AudioObjectGetRate(source) * seconds * (depth + 1.0f) + 1.0f));
  if (!(frames >= 2.0)) frames = 2.0;  // NaN too: a one-frame tap needs a frame behind it
  if (frames > kMaxLineFrames) frames = kMaxLineFrames;
  auto* line = static_cast<DelayLine*>(std::calloc(1, sizeof(DelayLine)));
  if (!line) return nullptr;
  line->length = static_cast<int32_t>(frames) * channels;
  line->buffer = static_cast<int32_t*>(std::calloc(static_cast<size_t>(line->length), sizeof(int32_t)));
  if (!line->buffer) {
    std::free(line);
    return nullptr;
  }
  return line;
}

void DelayLineDestroy(DelayLine* line) {
  if (!line) return;
  std::free(line->buffer);
  std::free(line);
}

int32_t AudioObjectModulatedDelay(DelayLine* line, AudioObject* source, AudioObject* target, int32_t voices,
                                  float feedback, float depth, float max_delay, float amplitude_depth,
                                  float lfo_frequency, const float* start_phase, int32_t waveform,
                                  float wet) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  if (!line || !line->buffer || !source || !target) return kAudioCallerError;
  voices = std::clamp(voices, 0, kMaxVoices);
  const int32_t taps = std::max(0, voices - 1);
  // Each tap is weighed by 1 / taps, so that many taps sum to no more than one.
  const double tap_wet = taps > 0 ? static_cast<double>(wet) / taps : 0.0;
  const double tap_feedback = taps > 0 ? static_cast<double>(feedback) / taps : 0.0;
  const float rate = AudioObjectGetRate(source);
  const int32_t u = std::max(1, AudioObjectGetChannels(source));
  const int32_t length = line->length;
  const int32_t line_frames = length / u;
  // The line is unrolled frame by frame: it must have been made for the source's channels.
  if (length % u != 0 || line_frames < 2) return kAudioCallerError;
  StreamValues values;
  if (int32_t status = ReadStream(source, values); status != kAudioOk) return status;
  const int32_t n = static_cast<int32_t>(values.size());
  const int32_t m = n / u;
  const double maxd = static_cast<double>(rate) * max_delay;
  const float phase = start_phase ? *start_phase : 0.0f;
  const bool random = waveform == kLfoRandom;
  const bool sine = waveform == kLfoSine || waveform == kLfoRectifiedSine;
  // An unused sine LFO need not turn; a random one still draws, so the taps' sequences stay as they
  // are whatever the amplitude depth.
  const bool amp_moves = amplitude_depth != 0.0f;

  // Slot w + k u holds frame i - k (k = 1 .. frames - 1) and slot w the oldest, frame i - frames, until
  // it is overwritten; so any delay below the line's frame count reads inside it. A delay under one
  // frame would read that oldest frame in place of the newest, so delays start at one frame.
  const double highest = std::max(1.0, std::nextafter(static_cast<double>(line_frames), 0.0));
  const int32_t w0 = ((line->write % length) + length) % length;
  const int32_t chunk = std::min(std::max(kChunkFrames, line_frames),
                                 (std::max(m, 1) + kBlockFrames - 1) / kBlockFrames * kBlockFrames);
  std::vector<int32_t> window;
  std::vector<TapBlock> tap_blocks;
  std::vector<float> lfo_values;
  try {
    window.resize(static_cast<size_t>(line_frames + chunk) * u);
    tap_blocks.resize(static_cast<size_t>(random ? taps : std::min(taps, 1)));
    lfo_values.resize(static_cast<size_t>(kGlideLanes) * kBlockFrames);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }

  // The window's first line_frames frames are the line's, oldest first; a chunk's frames follow.
  auto unroll = [&](int32_t w, bool into_window) {
    int32_t slot = w + u >= length ? w + u - length : w + u;
    for (int32_t q = 0; q < length; ++q) {
      int32_t& at = window[static_cast<size_t>(line_frames - 1 - q / u) * u + q % u];
      if (into_window) {
        at = line->buffer[slot];
      } else {
        line->buffer[slot] = at;
      }
      if (++slot == length) slot = 0;
    }
  };
  unroll(w0, true);

  Glides glides{};
  LfoState sine_lfo{};
  if (random) {
    glides.count = 2 * taps;
    glides.lanes = (glides.count + 3) / 4 * 4;
    for (int32_t l = 0; l < kGlideLanes; ++l) {
      glides.samples[l] = 1.0f;
      glides.bound[l] = std::nanf("");  // never due
    }
    for (int32_t t = 0; t < taps; ++t) {
      for (int32_t e = 0; e < 2; ++e) {
        LfoState lfo;
        LfoInitRandom(&lfo, lfo_frequency, rate);
        // Taps that all began at the shortest delay would sound as one, an echo of the dry signal.
        if (e == 0) {
          lfo.phase = static_cast<float>(t + 1) / static_cast<float>(taps + 1);
          lfo.target = lfo.phase;
        }
        glides.value[2 * t + e] = lfo.phase;
        glides.slope[2 * t + e] = lfo.slope;
        glides.target[2 * t + e] = lfo.target;
        glides.samples[2 * t + e] = lfo.increment;
        GlideBound(&glides, 2 * t + e);
      }
    }
  } else {
    LfoInitSine(&sine_lfo, lfo_frequency, rate, phase);
    sine_lfo.waveform = waveform;
  }

  // a = 1 - amplitude x, x within [0, 1].
  TapGains gains{tap_feedback, tap_wet, amp_moves, false,
                 std::isfinite(tap_feedback) && std::isfinite(tap_wet) && std::isfinite(amplitude_depth)};
  const bool avx2 = HasAvx2();
  const TapBlock* tap_order[kMaxTaps];
  for (int32_t t = 0; t < taps; ++t) tap_order[t] = &tap_blocks[random ? t : 0];
  int32_t* const all = values.data();
  int32_t kmin[kBlockFrames];
  int32_t kmin_four[kBlockFrames / 4];  // over frames 4 g .. 4 g + 3
  double fade[kBlockFrames];
  std::fill(fade, fade + kBlockFrames, 1.0);
  for (int32_t c0 = 0; c0 < m; c0 += chunk) {
    const int32_t c1 = std::min(m, c0 + chunk);
    for (int32_t b0 = c0; b0 < c1; b0 += kBlockFrames) {
      const int32_t frames = std::min(c1, b0 + kBlockFrames) - b0;
      if (taps > 0) {
        if (random) {
          float* rows = lfo_values.data();
          GlideBlock(&glides, rows, frames);
          for (int32_t t = 0; t < taps; ++t)
            TapReads(rows + 2 * t * kBlockFrames, amp_moves ? rows + (2 * t + 1) * kBlockFrames : nullptr,
                     depth, maxd, highest, amplitude_depth, &tap_blocks[t], frames);
        } else {
          if (sine) {
            SineBlock(&sine_lfo, lfo_values.data(), frames);
          } else {
            for (int32_t r = 0; r < frames; ++r) lfo_values[r] = LfoStep(&sine_lfo);
          }
          // Every tap's two LFOs start alike and turn alike.
          TapReads(lfo_values.data(), amp_moves ? lfo_values.data() : nullptr, depth, maxd, highest,
                   amplitude_depth, &tap_blocks[0], frames);
        }
      }
      ShortestDelays(tap_order, taps, frames, kmin, kmin_four);
      if (b0 + frames > m - kTapFadeFrames) {
        for (int32_t r = 0; r < frames; ++r) {
          const int32_t i = b0 + r;
          fade[r] = i >= m - kTapFadeFrames ? 1.0 - (i - (m - kTapFadeFrames)) / 10.0 : 1.0;
        }
      }
      int32_t* out = all + static_cast<size_t>(b0) * u;
      int32_t* fed = window.data() + static_cast<size_t>(line_frames + b0 - c0) * u;
      for (int32_t i = 0; i < frames * u; ++i) fed[i] = out[i] = ToWorking(out[i]);
      // Runs in which every tap reads frames before the run's first, so a run's frames are independent;
      // no longer than half the shortest delay, so that the reads find values stored a run before the
      // last, not ones the store buffer may still hold.
      for (int32_t s0 = 0; s0 < frames;) {
        // 2 (s1 - s0) < k gives s1 - k < s0. Runs grow by whole fours for the lanes where they can.
        int32_t s1 = s0 + 1;
        if ((s0 & 3) == 0 && 2 * 3 < kmin_four[s0 / 4]) {
          s1 = s0 + 4;
          while (s1 < frames && 2 * (s1 + 3 - s0) < kmin_four[s1 / 4]) s1 += 4;
          s1 = std::min(s1, frames);
        } else {
          while (s1 < frames && 2 * (s1 - s0) < kmin[s1]) ++s1;
          if (s1 < frames && s1 - s0 > 4) s1 = s0 + ((s1 - s0) & ~3);
        }
        gains.fade = b0 + s1 > m - kTapFadeFrames;
        int32_t* run_fed = fed + static_cast<size_t>(s0) * u;
        int32_t* run_out = out + static_cast<size_t>(s0) * u;
        if (u == 1 && avx2) {
          TapsRunMonoAvx2(tap_order, taps, s0, s1 - s0, run_fed, run_out, fade, gains);
          s0 = s1;
          continue;
        }
        for (int32_t t = 0; t < taps; ++t) {
          const TapBlock& tap = *tap_order[t];
          if (u == 1) {
            TapRunMono(tap, s0, s1 - s0, run_fed, run_out, fade, gains);
          } else {
            TapRunFrames(tap, s0, s1 - s0, u, run_fed, run_out, fade, gains);
          }
        }
        s0 = s1;
      }
    }
    // The last line_frames frames become the next chunk's history.
    const size_t shift = static_cast<size_t>(c1 - c0) * u;
    std::memmove(window.data(), window.data() + shift,
                 static_cast<size_t>(line_frames) * u * sizeof(int32_t));
  }
  const int32_t w_end = static_cast<int32_t>(
      ((static_cast<int64_t>(w0) - static_cast<int64_t>(m) * u) % length + length) % length);
  unroll(w_end, false);
  line->write = w_end;
  SoftLimitState limit = SoftLimitDefault();
  AudioSoftLimit(&limit, all, n);
  for (int32_t i = 0; i < n; ++i) all[i] = FromWorking(all[i]);
  return WriteAll(target, all, values.size());
}

int32_t AudioObjectSmooth(AudioObject* source, AudioObject* target, float cutoff) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  std::vector<int32_t> values;
  if (int32_t status = ReadAll(source, values); status != kAudioOk) return status;
  float k = OnePoleCoefficient(cutoff, AudioObjectGetRate(source));
  float state = 0.0f;
  for (int32_t& v : values) v = DSPTrunc(OnePoleSmooth(static_cast<float>(v), &state, k));
  return WriteAll(target, values.data(), values.size());
}
