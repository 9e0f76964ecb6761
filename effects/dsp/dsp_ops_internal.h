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

}  // namespace dsp_internal
