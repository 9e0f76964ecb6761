// The modulated-delay engine behind Flange and Chorus, its delay line, and the one-pole smoothing copy
// of a stream. Main thread (offline effects).
#pragma once

#include <cstdint>

struct AudioObject;

struct DelayLine {
  int32_t* buffer;  // zeroed 32-bit values
  int32_t write;    // starts at 0 and moves backwards
  int32_t length;   // values over all channels
};

// A line for `source`'s rate and channels long enough for a delay of `seconds` swept with `depth`:
// trunc(rate x seconds x (depth + 1) + 1) frames, never fewer than two. Null when memory runs out.
DelayLine* DelayLineCreate(const AudioObject* source, float depth, float seconds);
void DelayLineDestroy(DelayLine* line);

// The swept taps (voices - 1 of them, voices capped at 10) over the dry signal; see the effects'
// notes in dsp_operations.h. `start_phase` may be null (phase 0). The taps' mean, times `wet`, adds to
// the dry signal, and their mean times `feedback` recirculates, so the loop gain is the feedback's
// whatever the voice count. Random-glide taps start spread over the delay range. The line must have
// been made for the source's channel count (else kAudioCallerError).
int32_t AudioObjectModulatedDelay(DelayLine* line, AudioObject* source, AudioObject* target, int32_t voices,
                                  float feedback, float depth, float max_delay, float amplitude_depth,
                                  float lfo_frequency, const float* start_phase, int32_t waveform,
                                  float wet = 1.0f);

// Whether the modulated delay may run its AVX2 kernels where the processor has them (the default);
// tests turn it off to run the two-lane ones, which give the same values.
void ModulatedDelayAllowAvx2(bool allow);

// A one-pole low-pass copy of the whole stream; no effect uses it.
int32_t AudioObjectSmooth(AudioObject* source, AudioObject* target, float cutoff);
