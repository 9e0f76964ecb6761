#include "effects/dsp/phase_vocoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "effects/dsp/phase_vocoder_testing.h"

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

struct FftDeleter {
  void operator()(FftTable* table) const { FftDestroy(table); }
};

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

  std::vector<double> window, window2, input, output, anal, synth, prev, acc;
  // Per bin of a hop: the spectrum's parts, magnitude, phase, output angle and its sine and cosine.
  std::vector<double> re, im, mag, phase, angle, sine, cosine;
  std::unique_ptr<FftTable, FftDeleter> forward, inverse;
  try {
    window.assign(static_cast<size_t>(nw), 0.0);
    window2.assign(static_cast<size_t>(nw2), 0.0);
    input.assign(static_cast<size_t>(inLen), 0.0);
    output.assign(static_cast<size_t>(outLen), 0.0);
    anal.assign(static_cast<size_t>(N) + 2, 0.0);
    synth.assign(static_cast<size_t>(N) + 2, 0.0);
    prev.assign(static_cast<size_t>(bins) + 1, 0.0);
    acc.assign(static_cast<size_t>(bins) + 1, 0.0);
    for (auto* v : {&re, &im, &mag, &phase, &angle, &sine, &cosine})
      v->assign(static_cast<size_t>(bins) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  forward.reset(FftCreate(N));
  inverse.reset(FftCreate(N));
  if (!forward || !inverse) return kAudioOutOfMemory;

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

  auto put = [&](double v) -> int32_t {
    v = std::clamp(v, -1.0, 1.0);
    return AudioObjectWriteSample(target, static_cast<int32_t>(v * kFullScale));
  };

  while (nI < end + h) {
    // An input that ran out at a hop's end has nothing more to give; the end is placed at once.
    if (exhausted && !ended) dd = 0;
    // New input: dd samples, the hop's rest zeros once the input has ended.
    for (int64_t i = 0; i < dd; ++i) {
      if (exhausted) {
        input[static_cast<size_t>(inAt)] = 0.0;
      } else {
        int32_t value = 0;
        const int32_t st = AudioObjectReadSample(source, &value);
        if (st != kAudioOk) {
          AudioObjectFinish(target);
          return st == kAudioEndOfFile ? kAudioOk : st;
        }
        input[static_cast<size_t>(inAt)] = value / kFullScale;
        ++k;
        if (k >= sourceSamples) {
          exhausted = true;
          inAt = (inAt + 1) % inLen;
          dd = i;
          break;
        }
      }
      inAt = (inAt + 1) % inLen;
    }
    if (nI > 0)
      for (int64_t i = dd; i < D; ++i) {
        input[static_cast<size_t>(inAt)] = 0.0;
        inAt = (inAt + 1) % inLen;
      }

    // Fold the windowed input around the analysis time, so phases count from the input time.
    std::fill(anal.begin(), anal.end(), 0.0);
    {
      // In runs that neither ring wraps inside, in the same order.
      int64_t r = Wrap(nI - h, inLen), m = Wrap(nI - h, N);
      for (int32_t j = -h; j <= h;) {
        const int64_t run = std::min<int64_t>({h + 1 - j, inLen - r, N - m});
        double* a = anal.data() + m;
        const double* in = input.data() + r;
        const double* wj = w + j;
        for (int64_t t = 0; t < run; ++t) a[t] += wj[t] * in[t];
        j += static_cast<int32_t>(run);
        r = (r + run) % inLen;
        m = (m + run) % N;
      }
    }
    FftForward(anal.data(), forward.get());

    // Magnitudes and true frequencies from the phase change since the last hop: the phases of every bin
    // at once, then the frequencies and the output angles bin by bin, then their sines and cosines.
    const size_t count = static_cast<size_t>(bins) + 1;
    for (int32_t b = 0; b <= bins; ++b) {
      const double r = anal[static_cast<size_t>(b)];
      const double i = b > 0 && b < bins ? anal[static_cast<size_t>(N - b)] : 0.0;
      re[static_cast<size_t>(b)] = r;
      im[static_cast<size_t>(b)] = i;
      mag[static_cast<size_t>(b)] = std::sqrt(r * r + i * i);
    }
    if (g_libm) {
      for (size_t b = 0; b < count; ++b) phase[b] = std::atan2(im[b], re[b]);
    } else {
      Atan2s(im.data(), re.data(), phase.data(), count);
    }
    for (int32_t b = 0; b <= bins; ++b) {
      double dphi = 0.0;
      if (mag[static_cast<size_t>(b)] != 0.0) {
        dphi = phase[static_cast<size_t>(b)] - prev[static_cast<size_t>(b)];
        prev[static_cast<size_t>(b)] = phase[static_cast<size_t>(b)];
        if (dphi > kPi) dphi -= 2.0 * kPi;
        if (dphi < -kPi) dphi += 2.0 * kPi;
      }
      const double freq = toFreq * dphi + b * binHz;
      // Resynthesis at once: the accumulated phase deviation gives the angle of the output frame.
      double out = 0.0;
      if (b > 0 && b < bins) {
        // Only the angle modulo 2 pi matters; keeping the sum within one period keeps it exact and
        // the sine and cosine on their fast path.
        double& sum = acc[static_cast<size_t>(b)];
        sum += freq - b * binHz;
        if (sum > period || sum < -period) sum -= period * std::nearbyint(sum / period);
        out = sum * toAngle;
      } else {
        acc[static_cast<size_t>(b)] = 0.0;
      }
      angle[static_cast<size_t>(b)] = out;
    }
    if (g_libm) {
      for (size_t b = 0; b < count; ++b) ::sincos(angle[b], &sine[b], &cosine[b]);
    } else {
      SinCoses(angle.data(), sine.data(), cosine.data(), count);
    }
    for (int32_t b = 0; b <= bins; ++b) {
      synth[static_cast<size_t>(b)] = mag[static_cast<size_t>(b)] * cosine[static_cast<size_t>(b)];
      if (b > 0 && b < bins)
        synth[static_cast<size_t>(N - b)] = mag[static_cast<size_t>(b)] * sine[static_cast<size_t>(b)];
    }
    nI += D;
    FftInverse(synth.data(), inverse.get());

    // Overlap-add around the output time.
    {
      int64_t r = Wrap(nO - h2, outLen), m = Wrap(nO - h2, N);
      for (int32_t j = -h2; j <= h2;) {
        const int64_t run = std::min<int64_t>({h2 + 1 - j, outLen - r, N - m});
        double* o = output.data() + r;
        const double* sy = synth.data() + m;
        const double* wj = w2 + j;
        for (int64_t t = 0; t < run; ++t) o[t] += sy[t] * wj[t];
        j += static_cast<int32_t>(run);
        r = (r + run) % outLen;
        m = (m + run) % N;
      }
    }
    for (int64_t i = 0; i < ii; ++i) {
      if (Round(T * static_cast<double>(k)) >= written) {
        const int32_t st = put(output[static_cast<size_t>(outAt)]);
        output[static_cast<size_t>(outAt)] = 0.0;
        if (++outAt == outLen) outAt = 0;
        ++written;
        if (st != kAudioOk) {
          AudioObjectFinish(target);
          return st;
        }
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
  while (written <= Round(T * static_cast<double>(k))) {
    const int32_t st = put(output[static_cast<size_t>(outAt)]);
    output[static_cast<size_t>(outAt)] = 0.0;
    if (++outAt == outLen) outAt = 0;
    ++written;
    if (st != kAudioOk) break;
  }
  AudioObjectFinish(target);
  return kAudioOk;
}

void VocoderAtan2(const double* y, const double* x, double* angle, size_t n) { Atan2s(y, x, angle, n); }
void VocoderSinCos(const double* angle, double* sine, double* cosine, size_t n) {
  SinCoses(angle, sine, cosine, n);
}
void PhaseVocoderUseLibmForTests(bool libm) { g_libm = libm; }
