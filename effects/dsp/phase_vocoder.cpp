#include "effects/dsp/phase_vocoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "effects/dsp/phase_vocoder_testing.h"
#include "platform/fft/fft.h"

namespace {

bool g_libm = false;

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullScale = 2147483647.0;

int64_t Round(double x) { return static_cast<int64_t>(x + 0.5); }

int64_t Wrap(int64_t x, int64_t m) {
  x %= m;
  return x < 0 ? x + m : x;
}

// ---- two lanes of atan2 and sincos ----
// Cephes' rational arctangent and its sine and cosine polynomials on a quarter turn, with their
// reductions, branch-free; within a few units in the last place of the C library's results.

inline __m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

constexpr double kMoreBits = 6.123233995736765886130e-17;  // pi/2 - kPiOver2
constexpr double kPiOver2 = 1.57079632679489661923;
constexpr double kPiOver4 = 0.785398163397448309616;

inline __m128d Atan2Pair(__m128d y, __m128d x) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d ax = _mm_andnot_pd(sign, x), ay = _mm_andnot_pd(sign, y);
  // atan of the smaller over the larger, 0 .. 1; reduced to |t| <= 0.66 around pi/4 above that.
  const __m128d swap = _mm_cmpgt_pd(ay, ax);
  const __m128d larger = Select(swap, ay, ax);
  // Both zero: the angle of the zeros' signs, as the C library gives it.
  __m128d t = _mm_andnot_pd(_mm_cmpeq_pd(larger, _mm_setzero_pd()), _mm_div_pd(Select(swap, ax, ay), larger));
  const __m128d upper = _mm_cmpgt_pd(t, _mm_set1_pd(0.66));
  t = Select(upper, _mm_div_pd(_mm_sub_pd(t, one), _mm_add_pd(t, one)), t);
  const __m128d z = _mm_mul_pd(t, t);
  __m128d p = _mm_set1_pd(-8.750608600031904122785e-1);
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(-1.615753718733365076637e1));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(-7.500855792314704667340e1));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(-1.228866684490136173410e2));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(-6.485021904942025371773e1));
  __m128d q = _mm_add_pd(z, _mm_set1_pd(2.485846490142306297962e1));
  q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(1.650270098316988542046e2));
  q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(4.328810604912902668951e2));
  q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(4.853903996359136964868e2));
  q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(1.945506571482613964425e2));
  __m128d r = _mm_add_pd(_mm_mul_pd(t, _mm_div_pd(_mm_mul_pd(z, p), q)), t);
  r = _mm_add_pd(r, _mm_and_pd(upper, _mm_set1_pd(0.5 * kMoreBits)));
  r = _mm_add_pd(_mm_and_pd(upper, _mm_set1_pd(kPiOver4)), r);
  // The octant: pi/2 - r where y was the larger, pi - r for a negative x, the sign of y.
  r = Select(swap, _mm_add_pd(_mm_sub_pd(_mm_set1_pd(kPiOver2), r), _mm_set1_pd(kMoreBits)), r);
  const __m128i high = _mm_srai_epi32(_mm_castpd_si128(x), 31);
  const __m128d negative = _mm_castsi128_pd(_mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 1, 1)));  // x's sign
  r = Select(negative, _mm_add_pd(_mm_sub_pd(_mm_set1_pd(2 * kPiOver2), r), _mm_set1_pd(2 * kMoreBits)), r);
  return _mm_or_pd(r, _mm_and_pd(y, sign));
}

// For angles well inside the range where a float's integer part is exact (the vocoder's lie within a
// few turns).
inline void SinCosPair(__m128d x, __m128d* sine, __m128d* cosine) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d a = _mm_andnot_pd(sign, x);
  // The octant j, moved to the next even one, and what is left in -pi/4 .. pi/4.
  __m128i j = _mm_cvttpd_epi32(_mm_mul_pd(a, _mm_set1_pd(1.27323954473516268615)));
  j = _mm_and_si128(_mm_add_epi32(j, _mm_set1_epi32(1)), _mm_set1_epi32(~1));
  const __m128d y = _mm_cvtepi32_pd(j);
  __m128d zr = _mm_sub_pd(a, _mm_mul_pd(y, _mm_set1_pd(7.85398125648498535156e-1)));
  zr = _mm_sub_pd(zr, _mm_mul_pd(y, _mm_set1_pd(3.77489470793079817668e-8)));
  zr = _mm_sub_pd(zr, _mm_mul_pd(y, _mm_set1_pd(2.69515142907905952645e-15)));
  const __m128d zz = _mm_mul_pd(zr, zr);
  __m128d ps = _mm_set1_pd(1.58962301576546568060e-10);
  ps = _mm_add_pd(_mm_mul_pd(ps, zz), _mm_set1_pd(-2.50507477628578072866e-8));
  ps = _mm_add_pd(_mm_mul_pd(ps, zz), _mm_set1_pd(2.75573136213857245213e-6));
  ps = _mm_add_pd(_mm_mul_pd(ps, zz), _mm_set1_pd(-1.98412698295895385996e-4));
  ps = _mm_add_pd(_mm_mul_pd(ps, zz), _mm_set1_pd(8.33333333332211858878e-3));
  ps = _mm_add_pd(_mm_mul_pd(ps, zz), _mm_set1_pd(-1.66666666666666307295e-1));
  const __m128d s = _mm_add_pd(zr, _mm_mul_pd(_mm_mul_pd(zr, zz), ps));
  __m128d pc = _mm_set1_pd(-1.13585365213876817300e-11);
  pc = _mm_add_pd(_mm_mul_pd(pc, zz), _mm_set1_pd(2.08757008419747316778e-9));
  pc = _mm_add_pd(_mm_mul_pd(pc, zz), _mm_set1_pd(-2.75573141792967388112e-7));
  pc = _mm_add_pd(_mm_mul_pd(pc, zz), _mm_set1_pd(2.48015872888517045348e-5));
  pc = _mm_add_pd(_mm_mul_pd(pc, zz), _mm_set1_pd(-1.38888888888730564116e-3));
  pc = _mm_add_pd(_mm_mul_pd(pc, zz), _mm_set1_pd(4.16666666666665929218e-2));
  const __m128d c = _mm_add_pd(_mm_sub_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(0.5), zz)),
                               _mm_mul_pd(_mm_mul_pd(zz, zz), pc));
  // Per lane: octants 2 and 6 swap the two; 4 and 6 negate the sine; 2 and 4 the cosine.
  const __m128i lanes = _mm_shuffle_epi32(j, _MM_SHUFFLE(1, 1, 0, 0));
  const auto mask = [&](int bit) {
    return _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(lanes, _mm_set1_epi32(bit)), _mm_set1_epi32(bit)));
  };
  const __m128d swap = mask(2), four = mask(4);
  const __m128d sinFlip = _mm_xor_pd(_mm_and_pd(four, sign), _mm_and_pd(x, sign));
  const __m128d cosFlip = _mm_and_pd(_mm_xor_pd(swap, four), sign);
  *sine = _mm_xor_pd(Select(swap, c, s), sinFlip);
  *cosine = _mm_xor_pd(Select(swap, s, c), cosFlip);
}

// atan2 of whole arrays, two at a time (the odd last one alone).
void Atan2s(const double* y, const double* x, double* out, size_t n) {
  size_t i = 0;
  for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, Atan2Pair(_mm_loadu_pd(y + i), _mm_loadu_pd(x + i)));
  if (i < n) out[i] = _mm_cvtsd_f64(Atan2Pair(_mm_set_sd(y[i]), _mm_set_sd(x[i])));
}

void SinCoses(const double* angle, double* sine, double* cosine, size_t n) {
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    __m128d s, c;
    SinCosPair(_mm_loadu_pd(angle + i), &s, &c);
    _mm_storeu_pd(sine + i, s);
    _mm_storeu_pd(cosine + i, c);
  }
  if (i < n) {
    __m128d s, c;
    SinCosPair(_mm_set_sd(angle[i]), &s, &c);
    sine[i] = _mm_cvtsd_f64(s);
    cosine[i] = _mm_cvtsd_f64(c);
  }
}

// nearbyint in the default rounding mode, two lanes: to the nearest integer, ties to even.
inline __m128d NearbyIntPair(__m128d x) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d big = _mm_set1_pd(4503599627370496.0);  // 2^52: from here on every value is whole
  const __m128d ax = _mm_andnot_pd(sign, x);
  const __m128d r = _mm_or_pd(_mm_sub_pd(_mm_add_pd(ax, big), big), _mm_and_pd(x, sign));
  return Select(_mm_cmplt_pd(ax, big), r, x);  // whole already, infinite or NaN: x
}

struct BinPass {
  double toFreq, binHz, period, toAngle;
  int32_t bins;
};

// Two lanes of `from` (the first alone when `pair` is false, the other then 0).
inline __m128d LoadLanes(const double* from, bool pair) {
  return pair ? _mm_loadu_pd(from) : _mm_load_sd(from);
}
inline void StoreLanes(double* to, __m128d v, bool pair) {
  if (pair)
    _mm_storeu_pd(to, v);
  else
    _mm_store_sd(to, v);
}

// Bins b and b + 1 of the spectrum (b alone when `pair` is false): magnitudes and phases.
inline void Polar(const double* spectrum, double* mag, double* phase, int32_t b, bool pair) {
  const double* at = spectrum + 2 * static_cast<size_t>(b);
  const __m128d c0 = _mm_loadu_pd(at);
  const __m128d c1 = pair ? _mm_loadu_pd(at + 2) : _mm_setzero_pd();
  const __m128d re = _mm_unpacklo_pd(c0, c1), im = _mm_unpackhi_pd(c0, c1);
  StoreLanes(mag + b, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im))), pair);
  if (g_libm) {
    double y[2], x[2];
    _mm_storeu_pd(y, im);
    _mm_storeu_pd(x, re);
    phase[b] = std::atan2(y[0], x[0]);
    if (pair) phase[b + 1] = std::atan2(y[1], x[1]);
  } else {
    StoreLanes(phase + b, Atan2Pair(im, re), pair);
  }
}

// The true frequencies of bins b and b + 1 from their phase change since the last hop, and the output
// angles from the accumulated deviations; the phases (`phase` holds them) and deviations are kept.
inline void Advance(const double* mag, const double* phase, double* prev, double* acc, double* angle,
                    int32_t b, bool pair, const BinPass& p) {
  const __m128d now = LoadLanes(phase + b, pair), last = LoadLanes(prev + b, pair);
  // A bin without energy has no phase to follow: no change, and its last phase kept.
  const __m128d live = _mm_cmpneq_pd(LoadLanes(mag + b, pair), _mm_setzero_pd());
  const __m128d pi = _mm_set1_pd(kPi), turn = _mm_set1_pd(2.0 * kPi);
  __m128d dphi = _mm_sub_pd(now, last);
  dphi = Select(_mm_cmpgt_pd(dphi, pi), _mm_sub_pd(dphi, turn), dphi);
  dphi = Select(_mm_cmplt_pd(dphi, _mm_set1_pd(-kPi)), _mm_add_pd(dphi, turn), dphi);
  dphi = _mm_and_pd(live, dphi);
  StoreLanes(prev + b, Select(live, now, last), pair);
  const __m128d bin = _mm_set_pd(b + 1.0, static_cast<double>(b));
  const __m128d centre = _mm_mul_pd(bin, _mm_set1_pd(p.binHz));
  const __m128d freq = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(p.toFreq), dphi), centre);
  // Only the angle modulo 2 pi matters; keeping the sum within one period keeps it exact and the sine
  // and cosine on their fast path. The first and last bins stay real.
  const __m128d inner =
      _mm_and_pd(_mm_cmpgt_pd(bin, _mm_setzero_pd()), _mm_cmplt_pd(bin, _mm_set1_pd(p.bins)));
  const __m128d period = _mm_set1_pd(p.period);
  __m128d sum = _mm_add_pd(LoadLanes(acc + b, pair), _mm_sub_pd(freq, centre));
  const __m128d outside = _mm_or_pd(_mm_cmpgt_pd(sum, period), _mm_cmplt_pd(sum, _mm_set1_pd(-p.period)));
  sum = Select(outside, _mm_sub_pd(sum, _mm_mul_pd(period, NearbyIntPair(_mm_div_pd(sum, period)))), sum);
  sum = _mm_and_pd(inner, sum);
  StoreLanes(acc + b, sum, pair);
  StoreLanes(angle + b, _mm_mul_pd(sum, _mm_set1_pd(p.toAngle)), pair);
}

// Bins b and b + 1 resynthesised in place at their angles with their magnitudes.
inline void Resynthesise(double* spectrum, const double* mag, const double* angle, int32_t b, bool pair,
                         int32_t bins) {
  __m128d sine, cosine;
  if (g_libm) {
    double s[2] = {0.0, 0.0}, c[2] = {1.0, 1.0};
    ::sincos(angle[b], &s[0], &c[0]);
    if (pair) ::sincos(angle[b + 1], &s[1], &c[1]);
    sine = _mm_loadu_pd(s);
    cosine = _mm_loadu_pd(c);
  } else {
    SinCosPair(LoadLanes(angle + b, pair), &sine, &cosine);
  }
  const __m128d m = LoadLanes(mag + b, pair);
  const __m128d bin = _mm_set_pd(b + 1.0, static_cast<double>(b));
  const __m128d inner = _mm_and_pd(_mm_cmpgt_pd(bin, _mm_setzero_pd()), _mm_cmplt_pd(bin, _mm_set1_pd(bins)));
  const __m128d re = _mm_mul_pd(m, cosine), im = _mm_and_pd(inner, _mm_mul_pd(m, sine));
  double* at = spectrum + 2 * static_cast<size_t>(b);
  _mm_storeu_pd(at, _mm_unpacklo_pd(re, im));
  if (pair) _mm_storeu_pd(at + 2, _mm_unpackhi_pd(re, im));
}

struct SpectrumDeleter {
  void operator()(fft::SpectrumTransform* transform) const { fft::Destroy(transform); }
};

int32_t ToSample(double v) { return static_cast<int32_t>(std::clamp(v, -1.0, 1.0) * kFullScale); }

}  // namespace

PhaseVocoderSetup PhaseVocoderSetupFor(int32_t fftSize, int32_t windowCode, double pitchFactor,
                                       double timeFactor) {
  PhaseVocoderSetup s{kAudioCallerError, 0, 0, 0, 0, 0, 0.0};
  if (fftSize < 1) return s;
  if (fftSize > kFftMaxSize) {
    s.status = kAudioOutOfMemory;
    return s;
  }
  const int32_t n = fftSize + (fftSize & 1);
  int32_t nw;
  switch (windowCode) {
    case kVocoderWindowQuadruple:
      nw = 4 * n - 1;
      break;
    case kVocoderWindowDouble:
      nw = 2 * n - 1;
      break;
    case kVocoderWindowSingle:
      nw = n - 1;
      break;
    case kVocoderWindowHalf:
      nw = n / 2 - 1;
      break;
    default:
      return s;
  }
  if (nw % 2 == 0) --nw;
  if (nw < 1) return s;
  if (pitchFactor != 1.0 && timeFactor != 1.0) return s;
  if (!std::isfinite(timeFactor) || !(timeFactor > 0.0) || timeFactor > 1e4) return s;
  const int64_t d = timeFactor > 1.0 ? Round((nw + 1) / (8.0 * timeFactor)) : Round((nw + 1) / 8.0);
  if (d == 0) return s;
  const int64_t i = Round(static_cast<double>(d) * timeFactor);
  if (i == 0) return s;
  s = {kAudioOk,
       n,
       nw,
       (nw - 1) / 2,
       static_cast<int32_t>(d),
       static_cast<int32_t>(i),
       static_cast<double>(i) / static_cast<double>(d)};
  return s;
}

int32_t AudioObjectPhaseVocoder(AudioObject* source, AudioObject* target, double pitchFactor,
                                double timeFactor, int32_t fftSize, int32_t windowCode) {
  if (!source || !target || !source->format || !target->format) return kAudioCallerError;
  if (source->format->channels != 1 || target->format->channels != 1) return kAudioCallerError;
  const PhaseVocoderSetup setup = PhaseVocoderSetupFor(fftSize, windowCode, pitchFactor, timeFactor);
  if (setup.status != kAudioOk) return setup.status;
  const int32_t N = setup.n, nw = setup.nw, nw2 = setup.nw, h = setup.half, h2 = setup.half;
  const int32_t D = setup.d, I = setup.i;
  const double T = setup.t;
  const double fs = source->format->rate;
  if (!(fs > 0.0)) return kAudioCallerError;
  const int64_t inLen = 4 * static_cast<int64_t>(nw), outLen = 4 * static_cast<int64_t>(nw2);
  const int32_t bins = N / 2;

  // Per bin: the phase at the last hop and the accumulated frequency deviation; a hop's magnitudes,
  // phases and output angles.
  std::vector<double> window, window2, input, output, prev, acc, mag, phase, angle;
  // A hop's samples in and out, in blocks rather than one call each.
  std::vector<int32_t> fresh, made;
  try {
    window.assign(static_cast<size_t>(nw), 0.0);
    window2.assign(static_cast<size_t>(nw2), 0.0);
    input.assign(static_cast<size_t>(inLen), 0.0);
    output.assign(static_cast<size_t>(outLen), 0.0);
    prev.assign(static_cast<size_t>(bins) + 1, 0.0);
    acc.assign(static_cast<size_t>(bins) + 1, 0.0);
    for (auto* v : {&mag, &phase, &angle}) v->assign(static_cast<size_t>(bins) + 1, 0.0);
    fresh.assign(static_cast<size_t>(D), 0);
    made.assign(static_cast<size_t>(std::max(I, 4096)), 0);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  // The analysis is folded into the transform's samples and its spectrum read in place; the
  // resynthesis writes the spectrum and overlap-adds the samples the inverse leaves there.
  const std::unique_ptr<fft::SpectrumTransform, SpectrumDeleter> transform(fft::CreateSpectrum(N));
  if (!transform) return kAudioOutOfMemory;
  double* const frame = fft::Samples(transform.get());
  double* const spectrum = fft::Spectrum(transform.get());
  const double scale = 1.0 / static_cast<double>(N);

  // Windows indexed -h .. h through a pointer to their centre.
  double* w = window.data() + h;
  double* w2 = window2.data() + h2;
  w[0] = 1.0;
  for (int32_t i = 1; i <= h; ++i) {
    double v = 0.54 + 0.46 * std::cos(kPi * i / h);
    if (N < nw) v *= std::sin(kPi * i / N) * N / (kPi * i);
    w[i] = w[-i] = v;
  }
  double sum = 0.0;
  for (double v : window) sum += v;
  const double a = 2.0 / sum;
  for (double& v : window) v *= a;
  w2[0] = 1.0;
  for (int32_t i = 1; i <= h2; ++i) {
    double v = 0.54 + 0.46 * std::cos(kPi * i / h2);
    v *= std::sin(kPi * i / I) * I / (kPi * i);
    w2[i] = w2[-i] = v;
  }
  for (double& v : window2) v /= a;

  const int64_t sourceSamples = std::max<int32_t>(source->length - source->position, 0);
  int64_t k = 0, written = 0;
  int64_t nI = -static_cast<int64_t>(h / D) * D;
  int64_t nO = static_cast<int64_t>(T * static_cast<double>(nI));
  int64_t dd = (h % D) + 1, ii = 0, end = 1000000000;
  bool ended = false, exhausted = sourceSamples == 0;
  int64_t inAt = 0, outAt = 0;
  const double binHz = fs / N;
  const double toFreq = (fs / D) / (2.0 * kPi);
  const double toAngle = 2.0 * kPi / (fs / I);
  const double period = fs / I;  // the sum of frequency deviations that makes a whole turn
  const BinPass pass{toFreq, binHz, period, toAngle, bins};

  auto put = [&](int64_t count) -> int32_t {
    int32_t stored = 0;
    return count > 0 ? AudioObjectWrite(target, made.data(), static_cast<int32_t>(count), &stored) : kAudioOk;
  };

  while (nI < end + h) {
    // An input that ran out at a hop's end has nothing more to give; the end is placed at once.
    if (exhausted && !ended) dd = 0;
    // New input: dd samples, the hop's rest zeros once the input has ended.
    if (exhausted) {
      for (int64_t i = 0; i < dd; ++i) {
        input[static_cast<size_t>(inAt)] = 0.0;
        inAt = (inAt + 1) % inLen;
      }
    } else if (dd > 0) {
      // A read that fails or comes up short ends the run before this hop gives any output, as a
      // sample-by-sample read would.
      const int64_t want = std::min<int64_t>(dd, sourceSamples - k);
      int32_t got = 0;
      const int32_t st = AudioObjectRead(source, fresh.data(), static_cast<int32_t>(want), &got);
      if (st != kAudioOk || got < want) {
        AudioObjectFinish(target);
        return st == kAudioEndOfFile ? kAudioOk : st;
      }
      for (int64_t i = 0; i < got; ++i) {
        input[static_cast<size_t>(inAt)] = fresh[static_cast<size_t>(i)] / kFullScale;
        if (++inAt == inLen) inAt = 0;
      }
      k += got;
      // The hop's count of fresh samples, once the source has run out, is one short of what it gave.
      if (k >= sourceSamples) {
        exhausted = true;
        dd = got - 1;
      }
    }
    if (nI > 0)
      for (int64_t i = dd; i < D; ++i) {
        input[static_cast<size_t>(inAt)] = 0.0;
        inAt = (inAt + 1) % inLen;
      }

    // Fold the windowed input around the analysis time, so phases count from the input time.
    std::fill(frame, frame + N, 0.0);
    {
      // In runs that neither ring wraps inside, in the same order.
      int64_t r = Wrap(nI - h, inLen), m = Wrap(nI - h, N);
      for (int32_t j = -h; j <= h;) {
        const int64_t run = std::min<int64_t>({h + 1 - j, inLen - r, N - m});
        double* a = frame + m;
        const double* in = input.data() + r;
        const double* wj = w + j;
        for (int64_t t = 0; t < run; ++t) a[t] += wj[t] * in[t];
        j += static_cast<int32_t>(run);
        r = (r + run) % inLen;
        m = (m + run) % N;
      }
    }
    fft::Forward(transform.get());

    // The spectrum's first and last bins are taken as real, whatever sign FFTW gives their zeros.
    spectrum[1] = 0.0;
    spectrum[2 * static_cast<size_t>(bins) + 1] = 0.0;
    // Two bins at a time (the odd last one alone), pass by pass.
    const int32_t pairs = (bins + 1) / 2 * 2;
    const bool odd = pairs <= bins;
    for (int32_t b = 0; b < pairs; b += 2) Polar(spectrum, mag.data(), phase.data(), b, true);
    if (odd) Polar(spectrum, mag.data(), phase.data(), bins, false);
    for (int32_t b = 0; b < pairs; b += 2)
      Advance(mag.data(), phase.data(), prev.data(), acc.data(), angle.data(), b, true, pass);
    if (odd) Advance(mag.data(), phase.data(), prev.data(), acc.data(), angle.data(), bins, false, pass);
    for (int32_t b = 0; b < pairs; b += 2) Resynthesise(spectrum, mag.data(), angle.data(), b, true, bins);
    if (odd) Resynthesise(spectrum, mag.data(), angle.data(), bins, false, bins);
    nI += D;
    fft::InverseUnscaled(transform.get());

    // Overlap-add around the output time.
    {
      int64_t r = Wrap(nO - h2, outLen), m = Wrap(nO - h2, N);
      for (int32_t j = -h2; j <= h2;) {
        const int64_t run = std::min<int64_t>({h2 + 1 - j, outLen - r, N - m});
        double* o = output.data() + r;
        const double* sy = frame + m;
        const double* wj = w2 + j;
        for (int64_t t = 0; t < run; ++t) o[t] += sy[t] * scale * wj[t];
        j += static_cast<int32_t>(run);
        r = (r + run) % outLen;
        m = (m + run) % N;
      }
    }
    {
      // As many as the input so far is due, up to the hop.
      const int64_t due = std::clamp<int64_t>(Round(T * static_cast<double>(k)) + 1 - written, 0, ii);
      for (int64_t i = 0; i < due; ++i) {
        made[static_cast<size_t>(i)] = ToSample(output[static_cast<size_t>(outAt)]);
        output[static_cast<size_t>(outAt)] = 0.0;
        if (++outAt == outLen) outAt = 0;
      }
      written += due;
      if (const int32_t st = put(due)) {
        AudioObjectFinish(target);
        return st;
      }
    }
    if (!ended && nI > 0 && dd < D) {
      ended = true;
      end = nI + h + dd - D;
    }
    nO += I;
    if (end >= nI + h)
      dd = D;
    else if (end < nI + h - D)
      dd = 0;
    else
      dd = end - (nI + h - D);
    if (nO > h2 + I) {
      ii = I;
    } else if (nO > h2) {
      ii = nO - h2;
    } else {
      ii = 0;
      for (int64_t i = std::max<int64_t>(nO + h2, 0); i < outLen; ++i) output[static_cast<size_t>(i)] = 0.0;
    }
  }
  for (int64_t left = Round(T * static_cast<double>(k)) + 1 - written; left > 0;) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(made.size()));
    for (int64_t i = 0; i < n; ++i) {
      made[static_cast<size_t>(i)] = ToSample(output[static_cast<size_t>(outAt)]);
      output[static_cast<size_t>(outAt)] = 0.0;
      if (++outAt == outLen) outAt = 0;
    }
    left -= n;
    if (put(n) != kAudioOk) break;
  }
  AudioObjectFinish(target);
  return kAudioOk;
}

void VocoderAtan2(const double* y, const double* x, double* angle, size_t n) { Atan2s(y, x, angle, n); }
void VocoderSinCos(const double* angle, double* sine, double* cosine, size_t n) {
  SinCoses(angle, sine, cosine, n);
}
void PhaseVocoderUseLibmForTests(bool libm) { g_libm = libm; }
