#include "effects/dsp/dsp_modulation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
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
constexpr int32_t kTapFadeFrames = 10;
constexpr int32_t kMaxLineFrames = 1 << 26;  // far beyond any catalogue delay; bounds outside values

inline int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(sum, INT32_MIN), INT32_MAX));
}
}  // namespace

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
  std::vector<int32_t> values;
  if (int32_t status = ReadAll(source, values); status != kAudioOk) return status;
  const float rate = AudioObjectGetRate(source);
  const int32_t u = std::max(1, AudioObjectGetChannels(source));
  const int32_t n = static_cast<int32_t>(values.size());
  const int32_t m = n / u;
  const int32_t length = line->length;
  const int32_t line_frames = length / u;
  const double maxd = static_cast<double>(rate) * max_delay;
  const float phase = start_phase ? *start_phase : 0.0f;

  std::vector<LfoState> delay_lfo(static_cast<size_t>(taps));
  std::vector<LfoState> amp_lfo(static_cast<size_t>(taps));
  for (int32_t t = 0; t < taps; ++t) {
    for (LfoState* lfo : {&delay_lfo[t], &amp_lfo[t]}) {
      if (waveform == kLfoRandom) {
        LfoInitRandom(lfo, lfo_frequency, rate);
      } else {
        LfoInitSine(lfo, lfo_frequency, rate, phase);
        lfo->waveform = waveform;
      }
    }
    // Taps that all began at the shortest delay would sound as one, an echo of the dry signal.
    if (waveform == kLfoRandom) {
      delay_lfo[t].phase = static_cast<float>(t + 1) / static_cast<float>(taps + 1);
      delay_lfo[t].target = delay_lfo[t].phase;
    }
  }

  int32_t feed[4] = {0, 0, 0, 0};
  std::vector<int32_t> feed_wide;
  int32_t* fed = feed;
  if (u > 4) {
    feed_wide.assign(static_cast<size_t>(u), 0);
    fed = feed_wide.data();
  }
  int32_t* buf = line->buffer;
  int32_t w = ((line->write % length) + length) % length;
  // Slot w + k u holds frame i - k (k = 1 .. frames - 1) and slot w the oldest, frame i - frames, until
  // it is overwritten below; so any delay below the line's frame count reads inside it. A delay under
  // one frame would read that oldest frame in place of the newest, so delays start at one frame.
  const double lowest = 1.0;
  const double highest = std::max(1.0, std::nextafter(static_cast<double>(line_frames), 0.0));
  for (int32_t i = 0; i < m; ++i) {
    int32_t* frame = values.data() + static_cast<size_t>(i) * u;
    for (int32_t j = 0; j < u; ++j) {
      frame[j] = ToWorking(frame[j]);
      fed[j] = frame[j];
    }
    for (int32_t t = 0; t < taps; ++t) {
      double d = (static_cast<double>(LfoStep(&delay_lfo[t])) * depth + 1.0 - depth) * maxd;
      // An unused sine LFO need not turn; a random one still draws, so the taps' sequences stay as
      // they are whatever the amplitude depth.
      double a = 1.0;
      if (amplitude_depth != 0.0f || waveform == kLfoRandom) {
        float amp = LfoStep(&amp_lfo[t]);
        if (amplitude_depth != 0.0f) a = 1.0 - static_cast<double>(amplitude_depth) * amp;
      }
      if (!(d >= lowest)) d = lowest;
      if (d > highest) d = highest;
      const int32_t k = static_cast<int32_t>(d);
      const double f = d - k;
      // w and k u are multiples of u below L, so one wrap of the frame's start suffices.
      int32_t base = k * u + w;
      if (base >= length) base -= length;
      const bool fading = i >= m - kTapFadeFrames;
      for (int32_t j = 0; j < u; ++j) {
        const int32_t p1 = base + j;
        int32_t p2 = p1 + u;
        if (p2 >= length) p2 -= length;
        // Between two 32-bit values, so within range.
        int32_t y = static_cast<int32_t>(buf[p1] + (static_cast<double>(buf[p2]) - buf[p1]) * f);
        y = DSPTrunc(y * a);
        fed[j] = DSPTrunc(fed[j] + static_cast<double>(y) * tap_feedback);
        if (fading) y = DSPTrunc(y * (1.0 - (i - (m - kTapFadeFrames)) / 10.0));
        frame[j] = SaturatingAdd(frame[j], DSPTrunc(y * tap_wet));
      }
    }
    for (int32_t j = 0; j < u; ++j) buf[w + j] = fed[j];
    w = (w == 0 ? length : w) - u;
  }
  line->write = w;
  SoftLimitState limit = SoftLimitDefault();
  AudioSoftLimit(&limit, values.data(), n);
  for (int32_t& v : values) v = FromWorking(v);
  return WriteAll(target, values.data(), values.size());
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
