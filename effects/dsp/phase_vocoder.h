// The phase vocoder: stretches a single-channel sound by analysing it with a real FFT in overlapping
// windowed frames, re-timing the frames and resynthesising them with their phases carried on.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"
#include "effects/dsp/fft.h"

// The set-up for an FFT size, window code and factors: what the vocoder would run with, or its refusal.
struct PhaseVocoderSetup {
  int32_t status;  // 0, 4 for a refused combination, 2 for a size beyond kFftMaxSize
  int32_t n;       // FFT size, even
  int32_t nw;      // analysis (and synthesis) window length, odd
  int32_t half;    // (nw - 1) / 2
  int32_t d;       // analysis hop
  int32_t i;       // synthesis hop
  double t;        // the time factor as run: i / d
};
PhaseVocoderSetup PhaseVocoderSetupFor(int32_t fftSize, int32_t windowCode, double pitchFactor,
                                       double timeFactor);

// Window codes: the analysis window is 4N, 2N, N or N/2 points (less one, odd).
constexpr int32_t kVocoderWindowQuadruple = 0;
constexpr int32_t kVocoderWindowDouble = 1;
constexpr int32_t kVocoderWindowSingle = 2;
constexpr int32_t kVocoderWindowHalf = 3;

// Stretches the source by the time factor into the target (both one channel; the target is usually a
// fixed buffer, which caps the output). 0 (also when the source ended, 12), the set-up's refusal, 2 when
// memory fails, 4 for streams that are not one channel, or the status of a failing read or write.
int32_t AudioObjectPhaseVocoder(AudioObject* source, AudioObject* target, double pitchFactor,
                                double timeFactor, int32_t fftSize, int32_t windowCode);
