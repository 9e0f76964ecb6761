#include "effects/dsp/dsp_filters.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "audio/realtime/dsp_stream.h"
#include "audio/soundobj/audio_object.h"

using dsp_internal::FromWorking;
using dsp_internal::ReadAll;
using dsp_internal::ToWorking;
using dsp_internal::WriteAll;

namespace {

constexpr float kPiF = 3.14159265358979323846f;

float Clamp01Half(float fn) {
  if (!(fn >= 0.0f)) return 0.0f;  // NaN too
  return fn > 0.5f ? 0.5f : fn;
}

int32_t Finish(AudioObject* target, std::vector<int32_t>& values) {
  SoftLimitState limit = SoftLimitDefault();
  AudioSoftLimit(&limit, values.data(), static_cast<int32_t>(values.size()));
  for (int32_t& v : values) v = FromWorking(v);
  return WriteAll(target, values.data(), values.size());
}

// DSPRoundUp without branches: a NaN gives 0, the ends clamp, then truncation.
[[gnu::always_inline]] inline int32_t RoundUp(double value) {
  __m128d v = _mm_set_sd(value + 0.5);
  v = _mm_and_pd(v, _mm_cmpeq_sd(v, v));
  v = _mm_min_sd(_mm_max_sd(v, _mm_set_sd(-2147483648.0)), _mm_set_sd(2147483647.0));
  return _mm_cvttsd_si32(v);
}

// One value through the recursion in locals: FilterStep's arithmetic, up to the rounding. With kChecked
// false the reset on an infinite or NaN value is left out, which keeps that test off the recursion's
// path.
template <int32_t kKind, bool kChecked>
[[gnu::always_inline]] inline double FilterOutput(int32_t value, float b0, float a1, float a2, double& y1,
                                                  double& y2) {
  const float x = static_cast<float>(ToWorking(value));
  double y = static_cast<double>(x) * b0 + a1 * y1 - a2 * y2;
  if constexpr (kChecked) {
    if (!(y - y == 0.0)) y = 0.0;  // infinite or NaN: the recursion starts again
  }
  const double before = y1, older = y2;
  y2 = y1;
  y1 = y;
  if constexpr (kKind == kFilterLow) {
    return y;
  } else if constexpr (kKind == kFilterBand) {
    return y - before;
  } else {
    return older + y - 2.0 * before;
  }
}

template <int32_t kKind, bool kChecked>
[[gnu::always_inline]] inline int32_t FilterValue(int32_t value, float b0, float a1, float a2, double& y1,
                                                  double& y2) {
  return RoundUp(FilterOutput<kKind, kChecked>(value, b0, a1, a2, y1, y2));
}

// FilterStep over every `stride`-th value from `first`, the recursion's state in locals. Runs of values
// go unchecked and are done again with the check where one of them was not finite.
template <int32_t kKind>
void FilterValues(FilterState* state, int32_t* v, size_t n, size_t first, size_t stride) {
  constexpr size_t kRun = 512;
  double y1 = state->y1, y2 = state->y2;
  const float b0 = state->b0, a1 = state->a1, a2 = state->a2;
  int32_t out[kRun];
  for (size_t start = first; start < n; start += kRun * stride) {
    const size_t count = std::min(kRun, (n - start + stride - 1) / stride);
    double r1 = y1, r2 = y2;
    double spread = 0.0;  // y - y summed: NaN once any y was not finite
    for (size_t k = 0; k < count; ++k) {
      out[k] = FilterValue<kKind, false>(v[start + k * stride], b0, a1, a2, r1, r2);
      spread += r1 - r1;
    }
    if (spread == 0.0) {
      for (size_t k = 0; k < count; ++k) v[start + k * stride] = out[k];
      y1 = r1;
      y2 = r2;
    } else {
      for (size_t k = 0; k < count; ++k) {
        int32_t& value = v[start + k * stride];
        value = FilterValue<kKind, true>(value, b0, a1, a2, y1, y2);
      }
    }
  }
  state->y1 = y1;
  state->y2 = y2;
}

void FilterChannel(FilterState* state, int32_t* v, size_t n, size_t first, size_t stride) {
  switch (state->kind) {
    case kFilterLow:
      return FilterValues<kFilterLow>(state, v, n, first, stride);
    case kFilterBand:
      return FilterValues<kFilterBand>(state, v, n, first, stride);
    case kFilterHigh:
      return FilterValues<kFilterHigh>(state, v, n, first, stride);
    default:
      for (size_t i = first; i < n; i += stride)
        v[i] = FilterStep(static_cast<float>(ToWorking(v[i])), state);
  }
}

float RateOf(const AudioObject* source) {
  float rate = AudioObjectGetRate(source);
  return rate > 0.0f ? rate : 1.0f;
}

inline uint32_t Magnitude(int32_t v) {
  const uint32_t sign = static_cast<uint32_t>(v >> 31);
  return (static_cast<uint32_t>(v) ^ sign) - sign;
}

// FilterValues from a source's stored values straight into a sink's: each value decoded, through the
// recursion, out of the working range and encoded in one step, in the shadow of the recursion's
// latency. Returns the greatest magnitude of the working values, for the limiter's test; where it is
// over the ceiling the caller does the sound again, so a run stores its values as they are right when
// under it, and those need neither the clamps nor the NaN test of the rounding: the run's smallest and
// largest outputs, rounded after, give the magnitude, as the rounding never reverses an order. Once a
// value of the recursion is not finite none after it is (a factor times it is infinite or NaN), so a
// run's last value tells whether the run must be done again with the reset, from the source, which no
// run touches.
template <int32_t kKind, typename T, typename Codec>
uint32_t FilterStoredValues(FilterState* state, const T* from, T* to, size_t n, size_t first, size_t stride,
                            const Codec& codec) {
  constexpr size_t kRun = 512;
  double y1 = state->y1, y2 = state->y2;
  const float b0 = state->b0, a1 = state->a1, a2 = state->a2;
  uint32_t most = 0;
  for (size_t start = first; start < n; start += kRun * stride) {
    const size_t count = std::min(kRun, (n - start + stride - 1) / stride);
    double r1 = y1, r2 = y2;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (size_t k = 0, i = start; k < count; ++k, i += stride) {
      const double o = FilterOutput<kKind, false>(codec.Decode(from[i]), b0, a1, a2, r1, r2);
      low = std::min(low, o);
      high = std::max(high, o);
      to[i] = codec.Encode(FromWorking(_mm_cvttsd_si32(_mm_set_sd(o + 0.5))));
    }
    if (r1 - r1 == 0.0) {
      y1 = r1;
      y2 = r2;
      most = std::max({most, Magnitude(RoundUp(low)), Magnitude(RoundUp(high))});
      continue;
    }
    for (size_t k = 0, i = start; k < count; ++k, i += stride) {
      const int32_t y = FilterValue<kKind, true>(codec.Decode(from[i]), b0, a1, a2, y1, y2);
      most = std::max(most, Magnitude(y));
      to[i] = codec.Encode(FromWorking(y));
    }
  }
  state->y1 = y1;
  state->y2 = y2;
  return most;
}

template <typename T, typename Codec>
uint32_t FilterStoredChannel(FilterState* state, const T* from, T* to, size_t n, size_t first, size_t stride,
                             const Codec& codec) {
  switch (state->kind) {
    case kFilterLow:
      return FilterStoredValues<kFilterLow>(state, from, to, n, first, stride, codec);
    case kFilterBand:
      return FilterStoredValues<kFilterBand>(state, from, to, n, first, stride, codec);
    case kFilterHigh:
      return FilterStoredValues<kFilterHigh>(state, from, to, n, first, stride, codec);
    default: {
      uint32_t most = 0;
      for (size_t i = first; i < n; i += stride) {
        const int32_t y = FilterStep(static_cast<float>(ToWorking(codec.Decode(from[i]))), state);
        most = std::max(most, Magnitude(y));
        to[i] = codec.Encode(FromWorking(y));
      }
      return most;
    }
  }
}

// A memory source into a memory sink of its layout, as stored. Nothing goes over the limiter's ceiling
// as a rule, and then the limiter changes nothing; where something does, the objects are put back and
// -1 sends the call the whole-sound way.
int32_t FilterStored(AudioObject* source, AudioObject* target, int32_t kind, float frequency, float q,
                     float gain) {
  if (!source || !target) return -1;
  const int32_t u = std::max(1, AudioObjectGetChannels(source));
  const int32_t from = source->position, to = target->position, length = target->length;
  uint32_t most = 0;
  const int32_t status = dsp_internal::RunStored(
      source, target, [&](const auto* in, auto* out, int64_t count, const auto& codec) {
        for (int32_t c = 0; c < u; ++c) {
          FilterState state;
          FilterInit(&state, kind);
          FilterSetCoefficients(frequency / RateOf(source), q, gain, &state);
          most = std::max(most, FilterStoredChannel(&state, in, out, static_cast<size_t>(count),
                                                    static_cast<size_t>(c), static_cast<size_t>(u), codec));
        }
      });
  if (status == -1 || most <= static_cast<uint32_t>(kWorkingCeiling)) return status;
  source->position = from;
  target->position = to;
  target->length = length;
  return -1;
}

}  // namespace

int32_t AudioObjectFilter(AudioObject* source, AudioObject* target, int32_t kind, float frequency, float q,
                          float gain) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  if (const int32_t status = FilterStored(source, target, kind, frequency, q, gain); status != -1)
    return status;
  // The values of one call after another: a sound as long as the last one needs no fresh pages.
  static thread_local std::vector<int32_t> values;
  if (int32_t status = ReadAll(source, values); status != kAudioOk) return status;
  const float rate = RateOf(source);
  const int32_t u = std::max(1, AudioObjectGetChannels(source));
  const size_t n = values.size();
  for (int32_t c = 0; c < u; ++c) {
    FilterState state;
    FilterInit(&state, kind);
    FilterSetCoefficients(frequency / rate, q, gain, &state);
    FilterChannel(&state, values.data(), n, static_cast<size_t>(c), static_cast<size_t>(u));
  }
  return Finish(target, values);
}

int32_t AudioObjectWah(AudioObject* source, AudioObject* target, int32_t kind, float centre, float q,
                       float gain, float lfo_frequency, float depth, float* start_phase, int32_t waveform) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  std::vector<int32_t> values;
  if (int32_t status = ReadAll(source, values); status != kAudioOk) return status;
  const float rate = RateOf(source);
  const float base = centre / rate;
  const float swing = depth / rate;
  LfoState lfo;
  if (waveform == kLfoRandom) {
    LfoInitRandom(&lfo, lfo_frequency, rate);
  } else {
    LfoInitSine(&lfo, lfo_frequency, rate, start_phase ? *start_phase : 0.0f);
    lfo.waveform = waveform;
  }
  FilterState state;
  FilterInit(&state, kind);
  for (int32_t& v : values) {
    float o = 2.0f * LfoStep(&lfo) - 1.0f;
    FilterSetCoefficients(Clamp01Half(swing * o + base), q, gain, &state);
    v = FilterStep(static_cast<float>(ToWorking(v)), &state);
  }
  if (start_phase && waveform != kLfoRandom) *start_phase = lfo.phase;
  return Finish(target, values);
}

int32_t AudioObjectEnvelopeFilter(AudioObject* source, AudioObject* target, int32_t kind, float minimum,
                                  float q, float gain, float range) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  std::vector<int32_t> values;
  if (int32_t status = ReadAll(source, values); status != kAudioOk) return status;
  const float rate = RateOf(source);
  const float base = minimum / rate;
  const float span = range / rate;
  const float k = 1.0f - 40.0f / (rate * kPiF);
  float envelope = 0.0f;
  FilterState state;
  FilterInit(&state, kind);
  for (int32_t& v : values) {
    float level = static_cast<float>(std::fabs(static_cast<double>(v)) / 2147483647.0);
    float e = OnePoleSmooth(level, &envelope, k);
    FilterSetCoefficients(Clamp01Half(span * e + base), q, gain, &state);
    v = FilterStep(static_cast<float>(ToWorking(v)), &state);
  }
  return Finish(target, values);
}

int32_t AudioObjectFilterSweep(AudioObject* source, AudioObject* target, int32_t kind, float start, float end,
                               float q, float gain) {
  DenormalGuard guard;  // recursions decaying toward zero must not crawl through denormals
  std::vector<int32_t> values;
  if (int32_t status = ReadAll(source, values); status != kAudioOk) return status;
  const float rate = RateOf(source);
  // A sweep end at or below 0 Hz has no logarithm; the ends are held at 1 Hz.
  if (!(start >= 1.0f)) start = 1.0f;
  if (!(end >= 1.0f)) end = 1.0f;
  const size_t n = values.size();
  const float m = n > 1 ? std::exp(std::log(end / start) / static_cast<float>(n - 1)) : 1.0f;
  float fn = start / rate;
  FilterState state;
  FilterInit(&state, kind);
  for (int32_t& v : values) {
    FilterSetCoefficients(fn, q, gain, &state);
    v = FilterStep(static_cast<float>(ToWorking(v)), &state);
    fn = Clamp01Half(fn * m);
  }
  return Finish(target, values);
}
