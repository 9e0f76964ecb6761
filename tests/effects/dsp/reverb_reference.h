// The reverb kernel as it stood before its sections' smoothers ran side by side: the reference the
// pinned cases compare with.
#pragma once

#include <cstdint>

#include "effects/dsp/dsp_delays.h"

namespace reverb_reference {

Reverb* ReverbCreate(const AudioObject* stream, int32_t count, const float* delays);
Reverb* ReverbCreateGeometric(const AudioObject* stream, int32_t count, float first, float ratio);
void ReverbDestroy(Reverb* reverb);
int32_t ReverbTailLength(const AudioObject* stream, const Reverb* reverb, const float* gains, int32_t tail,
                         float floor, float limit);
int32_t AudioObjectReverb(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                          const float* gains, int32_t tail, float floor, float limit, float cutoff);
int32_t AudioObjectReverbGeometric(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                                   float first_gain, float gain_ratio, int32_t tail, float floor, float limit,
                                   float cutoff);

}  // namespace reverb_reference
