#include "audio/realtime/dsp_shared.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/realtime/dsp_stream.h"
#include "audio/soundobj/audio_object.h"

using dsp_internal::FromWorking;
using dsp_internal::ReadAll;
using dsp_internal::ToWorking;
using dsp_internal::WriteAll;

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

DenormalGuard::DenormalGuard() : saved_(_mm_getcsr()) {
  _mm_setcsr(saved_ | 0x8040u);  // flush-to-zero and denormals-are-zero
}

DenormalGuard::~DenormalGuard() { _mm_setcsr(saved_); }

// ---- LFO ----

void LfoInitSine(LfoState* state, float frequency, float rate, float start_phase) {
  state->phase = start_phase;
  state->slope = 0.0f;
  state->target = 0.0f;
  state->increment = rate > 0.0f ? frequency * dsp_detail::kTwoPiF / rate : 0.0f;
  state->waveform = kLfoSine;
}

void LfoInitRectifiedSine(LfoState* state, float frequency, float rate, float start_phase) {
  LfoInitSine(state, frequency, rate, start_phase);
  state->waveform = kLfoRectifiedSine;
}

void LfoInitRandom(LfoState* state, float frequency, float rate) {
  state->phase = 0.0f;
  state->slope = 0.0f;
  state->target = 0.0f;
  // A glide must last at least one sample; a zero or negative frequency glides as slowly as a float can.
  float samples = frequency > 0.0f ? rate / frequency : std::numeric_limits<float>::max();
  if (!(samples >= 1.0f)) samples = 1.0f;
  if (!std::isfinite(samples)) samples = std::numeric_limits<float>::max();
  state->increment = samples;
  state->waveform = kLfoRandom;
}

// ---- soft limiter ----

namespace {

// sin x for 0 <= x <= pi/2 by its series to x^17 (error below 1e-11 there, far under one step of the
// working range); a whole run is bent at once, often the whole buffer, so this loop must be cheap.
inline double SinQuarter(double x) {
  const double x2 = x * x;
  double p = 1.0 / 355687428096000.0;  // 1/17!
  p = p * x2 - 1.0 / 1307674368000.0;
  p = p * x2 + 1.0 / 6227020800.0;
  p = p * x2 - 1.0 / 39916800.0;
  p = p * x2 + 1.0 / 362880.0;
  p = p * x2 - 1.0 / 5040.0;
  p = p * x2 + 1.0 / 120.0;
  p = p * x2 - 1.0 / 6.0;
  p = p * x2 + 1.0;
  return p * x;
}

}  // namespace

SoftLimitState SoftLimitDefault() { return SoftLimitState{1.0f, 0, kWorkingCeiling, 0, 0}; }

int32_t AudioSoftLimit(SoftLimitState* state, int32_t* v, int32_t n) {
  if (!state || !v || n <= 0) return n < 0 ? 0 : n;
  if (state->gain == 1.0f) {
    // Nothing beyond the ceiling: no run is bent and the clip changes nothing. Only the first block's
    // mark goes, as the run at the first value would take it.
    uint32_t most = 0;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t sign = static_cast<uint32_t>(v[i] >> 31);
      most = std::max(most, (static_cast<uint32_t>(v[i]) ^ sign) - sign);
    }
    if (static_cast<int64_t>(most) <= static_cast<int64_t>(state->ceiling)) {
      const uint32_t sign = static_cast<uint32_t>(v[0] >> 31);
      const int64_t first = (static_cast<uint32_t>(v[0]) ^ sign) - sign;
      if (state->first_block == 1 && first > state->knee) state->first_block = 0;
      return n;
    }
  }
  if (state->gain != 1.0f) {
    for (int32_t i = 0; i < n; ++i) v[i] = DSPTrunc(static_cast<double>(v[i]) * state->gain);
  }
  const int64_t knee = state->knee;
  const int64_t ceiling = state->ceiling;
  int32_t skip = 0;
  for (int32_t i = 0; i < n; ++i) {
    int64_t magnitude = std::llabs(static_cast<int64_t>(v[i]));
    if (magnitude > knee && skip == 0) {
      int64_t peak = magnitude;
      int32_t run = 0;
      for (int32_t j = i; j < n; ++j) {
        int64_t m = std::llabs(static_cast<int64_t>(v[j]));
        peak = std::max(peak, m);
        ++run;
        if (m <= knee) break;
      }
      skip = run;
      if (state->first_block == 1 && i == 0) {
        peak = ceiling;
        state->first_block = 0;
      }
      if (peak > ceiling) {
        const double span = static_cast<double>(ceiling - knee);
        const double g = kPi / (2.0 * static_cast<double>(peak - knee));
        const double k = static_cast<double>(knee);
        for (int32_t j = i; j < i + run; ++j) {
          const double h = v[j];
          // |h| - knee lies in 0 .. peak - knee, so the angle stays within a quarter turn.
          if (h > k) {
            v[j] = static_cast<int32_t>(k + span * SinQuarter(std::min(g * (h - k), kPi / 2)));
          } else if (h < -k) {
            v[j] = static_cast<int32_t>(-(k + span * SinQuarter(std::min(g * (-h - k), kPi / 2))));
          }
        }
        state->limited += run;
      }
    }
    if (skip > 0) --skip;
  }
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(std::clamp<int64_t>(v[i], -ceiling, ceiling));
  return n;
}

// ---- one-pole smoother ----

float OnePoleCoefficient(float cutoff, float rate) {
  if (std::isnan(cutoff)) return 0.0f;
  if (cutoff < 0.0f) return 1.0f;
  if (cutoff >= rate / 2.0f) return 0.0f;
  return 1.0f - 2.0f * cutoff / rate;
}

// ---- two-pole resonant filter ----

// A high pass at 0 Hz is a pass-through; its recursion would be a double pole at z = 1 that integrates
// the signal twice, so it is marked and bypassed.
using dsp_detail::kFilterHighOpen;

void FilterInit(FilterState* state, int32_t kind) {
  state->kind = kind;
  state->y1 = 0.0;
  state->y2 = 0.0;
  state->a1 = 0.0f;
  state->a2 = 0.0f;
  state->b0 = 0.0f;
}

void FilterSetCoefficients(float fn, float q, float gain, FilterState* state) {
  int32_t kind = state->kind == kFilterHighOpen ? kFilterHigh : state->kind;
  if (kind < kFilterLow || kind > kFilterHigh) return;
  if (!std::isfinite(fn)) fn = 0.0f;
  const float d = static_cast<float>(kPi) * fn;
  // No resonance (r = 0) for a Q of 0 or less: -d / Q would be 0 / 0 at 0 Hz.
  const float r = (q > 0.0f && std::isfinite(q)) ? std::exp(-d / q) : 0.0f;
  state->a1 = 2.0f * r * std::cos(2.0f * d);
  state->a2 = r * r;
  switch (kind) {
    case kFilterLow:
      state->b0 = gain * (1.0f - state->a1 + state->a2);
      break;
    case kFilterBand:
      state->b0 = std::sqrt(std::max(0.0f, 1.0f - state->a1 + state->a2)) * std::cos(d) * gain;
      break;
    default:
      state->b0 = gain * 0.25f * (state->a1 + 1.0f + state->a2);
      break;
  }
  if (kind == kFilterHigh) {
    bool open = fn <= 0.0f && r > 0.0f;
    if (open) state->b0 = gain;
    if (open != (state->kind == kFilterHighOpen)) {
      state->y1 = 0.0;  // the recursion's history means nothing across the bypass
      state->y2 = 0.0;
    }
    state->kind = open ? kFilterHighOpen : kFilterHigh;
  }
}

// ---- real-time soft clip ----

namespace {
int32_t g_clip_knee = 7968934;   // 0.95 of full scale
int32_t g_clip_limit = 9227187;  // 1.1 of full scale
}  // namespace

void RealTimeSoftClipInit() {
  g_clip_knee = 7968934;
  g_clip_limit = 9227187;
}

void RealTimeSoftClipSet(float knee_fraction, float limit_fraction) {
  g_clip_knee = DSPTrunc(static_cast<double>(knee_fraction) * kRealTimeFullScale);
  g_clip_limit = DSPTrunc(static_cast<double>(limit_fraction) * kRealTimeFullScale);
  if (g_clip_limit <= g_clip_knee) g_clip_limit = g_clip_knee + 1;
}

namespace {

inline int32_t SoftClipWith(int32_t x, int64_t k, int64_t l) {
  const int64_t f = kRealTimeFullScale;
  const int64_t range = l - k;
  int64_t v = x;
  if (v > l) return kRealTimeFullScale;
  if (v < -l) return -kRealTimeFullScale;
  int64_t y = v;
  if (v > k) y = k + (f - k) * (v - k) / range;
  if (v < -k) y = -(k + (f - k) * (-v - k) / range);
  return static_cast<int32_t>(std::clamp<int64_t>(y, -f, f));
}

}  // namespace

int32_t RealTimeSoftClip(int32_t x) { return SoftClipWith(x, g_clip_knee, g_clip_limit); }

void RealTimeSoftClipToStream(int32_t* values, int32_t count) {
  const int64_t k = g_clip_knee;
  const int64_t l = g_clip_limit;
  const int32_t quiet =
      static_cast<int32_t>(std::max<int64_t>(0, std::min({k, l, int64_t{kRealTimeFullScale}})));
  // Mostly every value is below the knee: one test of the whole block, then a plain loop.
  int32_t loud = 0;
  for (int32_t i = 0; i < count; ++i) loud |= values[i] > quiet || values[i] < -quiet;
  if (!loud) {
    for (int32_t i = 0; i < count; ++i) values[i] = FromWorking(values[i]);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = values[i];
    const int32_t y = (x <= quiet && x >= -quiet) ? x : SoftClipWith(x, k, l);  // below the knee: unchanged
    values[i] = FromWorking(y);
  }
}

// ---- sweeping delay ----

DelaySweepState* DelaySweepStateCreate(const AudioObject* input, float greatest_delay, int32_t channels) {
  if (!input) return nullptr;
  channels = std::clamp(channels, 1, 2);
  float rate = AudioObjectGetRate(input);
  auto* state = static_cast<DelaySweepState*>(std::calloc(1, sizeof(DelaySweepState)));
  if (!state) return nullptr;
  state->rate = rate;
  state->channels = channels;
  state->delay = -1.0f;  // no delay set yet
  // At least two values per ring, so that a delay of 0 s (or a rate of 0) still has a ring to turn.
  int32_t size = std::max(2, DSPTrunc(rate * greatest_delay));  // single precision, as the sizes are given
  if (size > (1 << 27)) size = 1 << 27;
  for (int32_t c = 0; c < channels; ++c) {
    state->lines[c].size = size;
    state->lines[c].ring = static_cast<int32_t*>(std::calloc(static_cast<size_t>(size), sizeof(int32_t)));
    if (!state->lines[c].ring) {
      DelaySweepStateDestroy(state);
      return nullptr;
    }
  }
  return state;
}

void DelaySweepStateReset(DelaySweepState* state) {
  if (!state) return;
  for (int32_t c = 0; c < state->channels; ++c) {
    DelaySweepLine& line = state->lines[c];
    if (line.ring) std::memset(line.ring, 0, static_cast<size_t>(line.size) * sizeof(int32_t));
    line.read = 0;
    line.write = 0;
    line.last[0] = line.last[1] = 0;
  }
}

void DelaySweepStateDestroy(DelaySweepState* state) {
  if (!state) return;
  for (auto& line : state->lines) std::free(line.ring);
  std::free(state);
}

int32_t DelaySweepStateSize(const DelaySweepState* state) {
  if (!state) return 0;
  int32_t bytes = 40;
  for (int32_t c = 0; c < state->channels; ++c) bytes += state->lines[c].size * 4 + 20;
  return bytes;
}

namespace {

// The cubic from values[0] to values[9] whose end slopes follow the first and last differences.
void HermiteSmooth(double* values) {
  const double e = values[0];
  const double v = values[9];
  const double d = 9.0 * (values[1] - values[0]);
  const double b = 9.0 * (values[9] - values[8]);
  const double g = -3.0 * e - 2.0 * d + 3.0 * v - b;
  const double f = b + d + 2.0 * e - 2.0 * v;
  for (int i = 0; i < 10; ++i) {
    double h = i / 9.0;
    values[i] = e + d * h + g * h * h + f * h * h * h;
  }
}

}  // namespace

int32_t DelaySweepProcess(DelaySweepState** holder, AudioObject* input, AudioObject* output, float wet_gain,
                          float feedback, int32_t /*tail*/, float /*floor*/, float /*limit*/, float delay,
                          float greatest_delay, int32_t* work, int32_t work_count) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  if (!holder || !input || !output) return kAudioCallerError;
  RealTimeSoftClipInit();
  if (!(delay <= greatest_delay)) delay = greatest_delay;  // NaN too
  if (!(delay >= 0.0f)) delay = 0.0f;
  const int32_t channels = std::clamp(AudioObjectGetChannels(input), 1, 2);
  bool changed = false;
  if (!*holder) {
    *holder = DelaySweepStateCreate(input, greatest_delay, channels);
    if (!*holder) {
      AudioObjectFinish(output);  // finished without data for this block
      return kAudioOutOfMemory;
    }
  }
  DelaySweepState* state = *holder;
  if (state->delay != delay) {
    bool first = state->delay < 0.0f;
    state->delay = delay;
    for (int32_t c = 0; c < state->channels; ++c) {
      DelaySweepLine& line = state->lines[c];
      line.delay = std::clamp(DSPTrunc(delay * state->rate), 1, line.size);
      if (first) line.last[0] = line.last[1] = 0;
    }
    changed = !first;
  }

  dsp_internal::KernelBlock block;
  if (int32_t status = dsp_internal::ReadBlock(input, work, work_count, block); status != kAudioOk)
    return status;
  const int32_t n = block.count;
  int32_t* values = block.values;
  const int32_t u = state->channels;
  const int32_t frames = n / u;
  for (int32_t c = 0; c < u; ++c) {
    DelaySweepLine& line = state->lines[c];
    line.read = line.write - line.delay;
    if (line.read < 0) line.read += line.size;
  }
  int32_t before[2] = {state->lines[0].last[1], state->lines[1].last[1]};
  double smooth[2][10];
  if (changed) {
    for (int32_t c = 0; c < u; ++c) {
      DelaySweepLine& line = state->lines[c];
      smooth[c][0] = line.last[0];
      smooth[c][1] = line.last[1];
      for (int32_t k = 0; k < 8; ++k) smooth[c][2 + k] = line.ring[(line.read + k) % line.size];
      HermiteSmooth(smooth[c]);
    }
  }
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < u; ++c) {
      DelaySweepLine& line = state->lines[c];
      int32_t& value = values[i * u + c];
      int32_t x = ToWorking(value);
      int32_t y = (changed && i < 8) ? DSPTrunc(smooth[c][i + 2]) : line.ring[line.read];
      line.ring[line.write] = DSPTrunc(x + static_cast<double>(feedback) * y);
      if (i == frames - 2) line.last[0] = y;
      if (i == frames - 1) line.last[1] = y;
      value = DSPTrunc(x + static_cast<double>(DSPTrunc(static_cast<double>(wet_gain) * y)));
      if (++line.read == line.size) line.read = 0;
      if (++line.write == line.size) line.write = 0;
    }
  }
  if (frames == 1) {
    for (int32_t c = 0; c < u; ++c) state->lines[c].last[0] = before[c];
  }
  RealTimeSoftClipToStream(values, n);
  return WriteAll(output, values, static_cast<size_t>(n));
}

// ---- distortion ----

void DistortValues(int32_t* values, int32_t count, double drive, double gain) {
  // Finite factors keep every product finite, so the loop needs no NaN test and vectorises.
  auto finite = [](double v) { return v != v ? 0.0 : std::clamp(v, -1.0e12, 1.0e12); };
  drive = finite(drive);
  gain = finite(gain);
  // No product is NaN, so the packed min and max are the std ones; the truncation is cvttpd's.
  const __m128d d = _mm_set1_pd(drive), g = _mm_set1_pd(gain);
  const __m128d low = _mm_set1_pd(-2147483648.0), high = _mm_set1_pd(2147483648.0);
  const __m128d top = _mm_set1_pd(2147483647.0);
  auto clip = [&](__m128d x) {
    const __m128d p = _mm_min_pd(_mm_max_pd(_mm_mul_pd(x, d), low), high);
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_mul_pd(p, g), low), top));
  };
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    const __m128i a = clip(_mm_cvtepi32_pd(v));
    const __m128i b = clip(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_unpacklo_epi64(a, b));
  }
  for (; i < count; ++i) {
    double p = std::min(std::max(static_cast<double>(values[i]) * drive, -2147483648.0), 2147483648.0);
    double out = std::min(std::max(p * gain, -2147483648.0), 2147483647.0);
    values[i] = static_cast<int32_t>(out);
  }
}

int32_t AudioObjectDistort(AudioObject* source, AudioObject* target, double drive, double gain) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  const int32_t stored = dsp_internal::MapStored(
      source, target, [&](int32_t* values, int32_t count) { DistortValues(values, count, drive, gain); });
  if (stored != -1) return stored;
  std::vector<int32_t> values;
  int32_t status = ReadAll(source, values);
  if (status != kAudioOk) return status;
  DistortValues(values.data(), static_cast<int32_t>(values.size()), drive, gain);
  return WriteAll(target, values.data(), values.size());
}
