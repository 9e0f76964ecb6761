#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operations.h"
#include "effects/dsp/dsp_ops_internal.h"

namespace dsp {

namespace {
constexpr uint32_t kFlangeText = 547;
constexpr uint32_t kChorusText = 538;
constexpr float kChorusWet = 0.29f;  // 1 - 0.29 and 1 + 0.29 both lie within 3 dB
constexpr float kChorusMaxFeedback = 0.99f;
constexpr float kChorusMaxDelay = 0.1f;  // the catalogue's 100 ms
}  // namespace

DSPStatus Flange(DSPTrackHost& track, float lfo_frequency, float depth, float delay_seconds, float feedback,
                 bool skip_expansion) {
  track.ScaleSampleLevels(0.5);
  if (!skip_expansion && !track.ExpandSamplesPerNote()) return kDSPFailed;
  std::vector<float> phases;
  bool synchronised = false;
  if (!dsp_internal::SweepPhases(track, lfo_frequency, &synchronised, &phases)) return kDSPFailed;
  DSPRebuild rebuild;
  rebuild.status_text = kFlangeText;
  rebuild.relink_stereo = !synchronised;
  rebuild.kernel = [&](int32_t index, AudioObject* input, AudioObject* output) -> int32_t {
    float phase = dsp_internal::SweepPhase(phases, index);
    DelayLine* line = DelayLineCreate(input, depth, delay_seconds);
    if (!line) return kAudioOutOfMemory;
    int32_t status = AudioObjectModulatedDelay(line, input, output, 2, feedback, depth, delay_seconds, 0.0f,
                                               lfo_frequency, &phase, kLfoSine);
    DelayLineDestroy(line);
    return status;
  };
  return track.Rebuild(rebuild);
}

DSPStatus Chorus(DSPTrackHost& track, float voices, float lfo_value, float amplitude_value,
                 float max_delay_seconds, float feedback) {
  DSPRebuild rebuild;
  rebuild.status_text = kChorusText;
  const int32_t taps_plus_one = DSPTrunc(voices);
  // A loop gain below one, and a wet part that keeps the level within 3 dB of the dry one: the taps'
  // mean recirculates at most 0.99 of itself, so the line holds at most 1 / (1 - |feedback|) of the
  // input, and the wet gain takes that back out.
  feedback = std::isnan(feedback) ? 0.0f : std::clamp(feedback, -kChorusMaxFeedback, kChorusMaxFeedback);
  amplitude_value = std::isnan(amplitude_value) ? 0.0f : std::clamp(amplitude_value, 0.0f, 1.0f);
  max_delay_seconds =
      std::isnan(max_delay_seconds) ? 0.0f : std::clamp(max_delay_seconds, 0.0f, kChorusMaxDelay);
  const float wet = kChorusWet * (1.0f - std::fabs(feedback));
  rebuild.kernel = [&](int32_t, AudioObject* input, AudioObject* output) -> int32_t {
    DelayLine* line = DelayLineCreate(input, 1.0f, max_delay_seconds);
    if (!line) return kAudioOutOfMemory;
    int32_t status =
        AudioObjectModulatedDelay(line, input, output, taps_plus_one, feedback, 1.0f, max_delay_seconds,
                                  amplitude_value, lfo_value, nullptr, kLfoRandom, wet);
    DelayLineDestroy(line);
    return status;
  };
  return track.Rebuild(rebuild);
}

}  // namespace dsp
