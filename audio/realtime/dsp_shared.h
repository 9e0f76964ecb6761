// Records and block kernels that the offline effects and the real-time effect kernels both run: the
// low-frequency oscillator, the soft limiter of the 24-bit working range, the one-pole smoother, the
// two-pole resonant filter, the real-time soft clip and the sweeping delay's block process.
//
// They live here, below effects/dsp, so that the offline effects and the real-time kernels run one copy.
// Any thread; each state belongs to one caller at a time.
#pragma once

#include <cmath>
#include <cstdint>

#include "services/random.h"

struct AudioObject;

// ---- conversions ----

// Float to integer, truncating toward zero; NaN gives 0, values beyond the 32-bit range saturate.
// Branch-free, so that the kernels' loops stay straight and can vectorise.
inline int32_t DSPTrunc(double value) {
  value = value == value ? value : 0.0;
  value = value < -2147483648.0 ? -2147483648.0 : value;
  value = value > 2147483647.0 ? 2147483647.0 : value;
  return static_cast<int32_t>(value);
}
// trunc(value + 0.5), the filters' output rounding.
inline int32_t DSPRoundUp(double value) { return DSPTrunc(value + 0.5); }

// Flushes denormals to zero (and treats denormal inputs as zero) for the life of the guard; kernels
// whose recursions decay toward zero would otherwise crawl through denormal arithmetic.
class DenormalGuard {
 public:
  DenormalGuard();
  ~DenormalGuard();
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  uint32_t saved_;
};

// ---- low-frequency oscillator ----

constexpr int32_t kLfoSine = 0;
constexpr int32_t kLfoRectifiedSine = 1;
constexpr int32_t kLfoRandom = 2;

struct LfoState {
  float phase;      // radians (sine kinds); the current output value (random glide)
  float slope;      // random glide: change per sample of the current glide
  float target;     // random glide: the value the current glide heads for
  float increment;  // sine kinds: radians per sample; random glide: samples per glide
  int32_t waveform;
};

void LfoInitSine(LfoState* state, float frequency, float rate, float start_phase);
void LfoInitRectifiedSine(LfoState* state, float frequency, float rate, float start_phase);
void LfoInitRandom(LfoState* state, float frequency, float rate);
// The value at the current phase (sine kinds, 0..1), then advances; the random glide advances first.
inline float LfoStep(LfoState* state);

// ---- soft limiter ----

struct SoftLimitState {
  float gain;
  int32_t knee;     // magnitudes above it form the runs that get bent
  int32_t ceiling;  // a bent run's peak lands here; everything is clipped to it
  int32_t first_block;
  int32_t limited;  // samples bent so far
};

constexpr int32_t kWorkingCeiling = 8388607;  // full scale of the 24-bit working range

// Gain 1.0, knee 0, the working ceiling: what every effect passes.
SoftLimitState SoftLimitDefault();
int32_t AudioSoftLimit(SoftLimitState* state, int32_t* values, int32_t count);

// ---- one-pole smoother ----

// state = (1 - k) x input + k x state; returns the new state.
inline float OnePoleSmooth(float input, float* state, float k) {
  *state = (1.0f - k) * input + k * *state;
  return *state;
}
// k for a one-pole low-pass at `cutoff`: 0 at or above half the rate, 1 for a negative cutoff.
float OnePoleCoefficient(float cutoff, float rate);

// ---- two-pole resonant filter ----

constexpr int32_t kFilterLow = 0;
constexpr int32_t kFilterBand = 1;
constexpr int32_t kFilterHigh = 2;

// The recursion's history is kept in double: in single precision a low cutoff's recursion, whose values
// run to hundreds of times the input, loses the low bits that its output difference is made of.
struct FilterState {
  int32_t kind;
  double y1;  // last output of the recursion
  double y2;  // the one before
  float a1;
  float a2;
  float b0;
};

void FilterInit(FilterState* state, int32_t kind);
void FilterSetCoefficients(float normalised_frequency, float q, float gain, FilterState* state);
inline int32_t FilterStep(float x, FilterState* state);

// ---- real-time soft clip (the real-time kernels' last stage) ----

constexpr int32_t kRealTimeFullScale = 8388352;  // 32767 x 256
void RealTimeSoftClipInit();
void RealTimeSoftClipSet(float knee_fraction, float limit_fraction);
int32_t RealTimeSoftClip(int32_t x);
// Every value through the soft clip and back to the stream's full scale (<< 8), in place.
void RealTimeSoftClipToStream(int32_t* values, int32_t count);

// ---- sweeping delay ----

struct DelaySweepLine {
  int32_t* ring;
  int32_t delay;  // samples of this channel
  int32_t size;
  int32_t read;
  int32_t write;
  int32_t last[2];  // the last two delayed values of the previous block
};

struct DelaySweepState {
  float delay;  // seconds
  float rate;
  int32_t channels;
  DelaySweepLine lines[2];
};

DelaySweepState* DelaySweepStateCreate(const AudioObject* input, float greatest_delay, int32_t channels);
void DelaySweepStateReset(DelaySweepState* state);
void DelaySweepStateDestroy(DelaySweepState* state);
int32_t DelaySweepStateSize(const DelaySweepState* state);

// One block: reads all of `input`, writes as many samples to `output`. The state is made in `*holder`
// on first use and carries the rings from block to block. `work` (optional, `work_count` values) takes
// the place of the block buffer. The tail flag, floor and limit are accepted; no caller rings out.
int32_t DelaySweepProcess(DelaySweepState** holder, AudioObject* input, AudioObject* output, float wet_gain,
                          float feedback, int32_t tail, float floor, float limit, float delay,
                          float greatest_delay, int32_t* work, int32_t work_count);

// ---- distortion ----

// Drive into a clamp at +-2^31, then gain, saturated to 32 bits; no limiter.
int32_t AudioObjectDistort(AudioObject* source, AudioObject* target, double drive, double gain);
// The same on values in place.
void DistortValues(int32_t* values, int32_t count, double drive, double gain);

// ---- inline bodies ----

namespace dsp_detail {

constexpr int32_t kFilterHighOpen = 0x102;  // a high pass at 0 Hz: passes the signal, times the gain
constexpr float kTwoPiF = 6.28318530717958647692f;

// sin of a phase in single precision, by quadrant and short series in double (within an ulp of the
// library's sinf); the modulated delays take one per tap and frame.
inline float PhaseSine(float phase) {
  const double x = phase;
  if (!(x > -64.0 && x < 64.0)) return std::sin(phase);
  constexpr double kTwoOverPi = 0.63661977236758134308;
  const double q = x * kTwoOverPi;
  const int64_t n = static_cast<int64_t>(q >= 0.0 ? q + 0.5 : q - 0.5);
  const double r = (x - n * 1.5707963267341256) - n * 6.077100506506192601e-11;  // two-part pi/2
  const double r2 = r * r;
  double v;
  if (n & 1) {
    v = 1 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800)))));
  } else {
    v = r * (1 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880)))));
  }
  return static_cast<float>((n & 2) ? -v : v);
}

}  // namespace dsp_detail

inline float LfoStep(LfoState* state) {
  switch (state->waveform) {
    case kLfoSine:
    case kLfoRectifiedSine: {
      const float s = dsp_detail::PhaseSine(state->phase);
      const float value = state->waveform == kLfoSine ? (s + 1.0f) / 2.0f : std::fabs(s);
      state->phase += state->increment;
      if (state->phase > dsp_detail::kTwoPiF) state->phase -= dsp_detail::kTwoPiF;
      return value;
    }
    case kLfoRandom: {
      float& value = state->phase;
      if ((state->slope <= 0.0f && value <= state->target) ||
          (state->slope > 0.0f && value >= state->target)) {
        state->target = static_cast<float>(RandomNext()) / 32767.0f;
        state->slope = (state->target - value) / state->increment;
      }
      value += state->slope;
      return value;
    }
    default:
      return 0.0f;
  }
}

inline int32_t FilterStep(float x, FilterState* state) {
  const int32_t kind = state->kind;
  if (kind == dsp_detail::kFilterHighOpen) return DSPRoundUp(static_cast<double>(x) * state->b0);
  if (kind < kFilterLow || kind > kFilterHigh) return 0;
  const double y1 = state->y1;
  const double y2 = state->y2;
  double y = static_cast<double>(x) * state->b0 + state->a1 * y1 - state->a2 * y2;
  if (!(y - y == 0.0)) y = 0.0;  // infinite or NaN: the recursion starts again
  state->y2 = y1;
  state->y1 = y;
  if (kind == kFilterLow) return DSPRoundUp(y);
  if (kind == kFilterBand) return DSPRoundUp(y - y1);
  return DSPRoundUp(y2 + y - 2.0 * y1);
}
