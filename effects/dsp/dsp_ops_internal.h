// Internal to effects/dsp: helpers the effect operations share.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_operation.h"

namespace dsp_internal {

// A memory source over a sample's audio (the operations' own streams for estimates); null on failure.
AudioObject* OpenSampleSource(const DSPSampleAudio& audio);

// Start phases of note-synchronised sweeps: sample k gets 2 pi frac(t_k x f) from the k-th note of the
// direction part, then of the track part. False when a part's notes cannot be collected (`failed_part`
// says which).
bool NotePhases(DSPTrackHost& track, float frequency, std::vector<float>* phases, int* failed_part);

constexpr uint32_t kInternalErrorMessage = 238;
constexpr float kTopOfSine = 1.5707963267948966f;

// The start phases of a sweep at `frequency`: one a note when the track follows its notes (then
// `*synchronised`), none otherwise. False when the notes cannot be collected; a direction part that
// fails has shown the internal-error message.
bool SweepPhases(DSPTrackHost& track, float frequency, bool* synchronised, std::vector<float>* phases);

// Where sample `index`'s sweep starts: at its note's phase, else at the top of the sine.
inline float SweepPhase(const std::vector<float>& phases, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < phases.size() ? phases[static_cast<size_t>(index)]
                                                                  : kTopOfSine;
}

}  // namespace dsp_internal
