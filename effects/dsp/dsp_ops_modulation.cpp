#include <cmath>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operations.h"
#include "effects/dsp/dsp_ops_internal.h"

namespace dsp_internal {

AudioObject* OpenSampleSource(const DSPSampleAudio& audio) {
  if (!audio.data || audio.bytes < 0) return nullptr;
  AudioFormat format{audio.rate, static_cast<int16_t>(audio.eight_bit ? 1 : 2), kAudioEncodingSigned,
                     audio.channels < 2 ? 1 : 2};
  int32_t frames = audio.bytes / format.bytes_per_sample / format.channels;
  AudioObject* source = AudioObjectCreateFromBuffer(&format, const_cast<void*>(audio.data), frames);
  if (source && AudioObjectGetError(source) != kAudioOk) {
    AudioObjectDestroy(source);
    return nullptr;
  }
  return source;
}

bool NotePhases(DSPTrackHost& track, float frequency, std::vector<float>* phases, int* failed_part) {
  phases->clear();
  const double tempo = track.Tempo() > 0.0f ? track.Tempo() : 120.0;
  for (int part : {kDSPDirectionPart, kDSPTrackPart}) {
    std::vector<DSPNoteStart> notes;
    uint32_t last = 0;
    if (!track.CollectNotes(part, &notes, &last)) {
      *failed_part = part;
      return false;
    }
    for (const DSPNoteStart& note : notes) {
      double t = note.tick / (8.0 * tempo);
      double cycles = t * frequency;
      double frac = cycles - std::floor(cycles);
      if (!std::isfinite(frac)) frac = 0.0;
      phases->push_back(static_cast<float>(6.283185307 * frac));
    }
  }
  return true;
}

}  // namespace dsp_internal

namespace dsp {

using dsp_internal::kInternalErrorMessage;
using dsp_internal::kTopOfSine;

namespace {
constexpr uint32_t kFlangeText = 547;
constexpr uint32_t kChorusText = 538;
}  // namespace

DSPStatus Flange(DSPTrackHost& track, float lfo_frequency, float depth, float delay_seconds, float feedback,
                 bool skip_expansion) {
  track.ScaleSampleLevels(0.5);
  if (!skip_expansion && !track.ExpandSamplesPerNote()) return kDSPFailed;
  std::vector<float> phases;
  const bool synchronised = track.NoteSynchronised();
  if (synchronised) {
    int failed = 0;
    if (!dsp_internal::NotePhases(track, lfo_frequency, &phases, &failed)) {
      if (failed == kDSPDirectionPart) track.ShowMessage(kInternalErrorMessage);
      return kDSPFailed;
    }
  }
  DSPRebuild rebuild;
  rebuild.status_text = kFlangeText;
  rebuild.relink_stereo = !synchronised;
  rebuild.kernel = [&](int32_t index, AudioObject* input, AudioObject* output) -> int32_t {
    float phase = index >= 0 && static_cast<size_t>(index) < phases.size() ? phases[index] : kTopOfSine;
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
  rebuild.kernel = [&](int32_t, AudioObject* input, AudioObject* output) -> int32_t {
    DelayLine* line = DelayLineCreate(input, 1.0f, max_delay_seconds);
    if (!line) return kAudioOutOfMemory;
    int32_t status = AudioObjectModulatedDelay(line, input, output, taps_plus_one, feedback, 1.0f,
                                               max_delay_seconds, amplitude_value, lfo_value, nullptr, kLfoRandom);
    DelayLineDestroy(line);
    return status;
  };
  return track.Rebuild(rebuild);
}

}  // namespace dsp
