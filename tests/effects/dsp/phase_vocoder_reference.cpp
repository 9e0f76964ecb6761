// The phase vocoder as it ran before its spectra went through FFTW's complex layout and its samples
// through block reads and writes: the kernel's output is held against this one.
#include "tests/effects/dsp/phase_vocoder_reference.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "effects/dsp/phase_vocoder.h"
#include "effects/dsp/phase_vocoder_testing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullScale = 2147483647.0;

int64_t Round(double x) { return static_cast<int64_t>(x + 0.5); }

int64_t Wrap(int64_t x, int64_t m) {
  x %= m;
  return x < 0 ? x + m : x;
}

struct FftDeleter {
  void operator()(FftTable* table) const { FftDestroy(table); }
};

}  // namespace

namespace dsp_test {

int32_t ReferencePhaseVocoder(AudioObject* source, AudioObject* target, double pitchFactor, double timeFactor,
                              int32_t fftSize, int32_t windowCode) {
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
    VocoderAtan2(im.data(), re.data(), phase.data(), count);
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
    VocoderSinCos(angle.data(), sine.data(), cosine.data(), count);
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

}  // namespace dsp_test
