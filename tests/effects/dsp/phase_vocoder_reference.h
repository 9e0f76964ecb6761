// The phase vocoder's earlier form, for holding the kernel's output against it.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"

namespace dsp_test {

int32_t ReferencePhaseVocoder(AudioObject* source, AudioObject* target, double pitchFactor, double timeFactor,
                              int32_t fftSize, int32_t windowCode);

}  // namespace dsp_test
