// The stream kernels of the two-pole resonant filter (fixed, LFO-swept wah, envelope-following and
// exponential sweep). Each reads the whole source, works in the 24-bit working range, soft-limits,
// writes the whole result and finishes the target. Main thread (offline effects).
#pragma once

#include <cstdint>

struct AudioObject;

int32_t AudioObjectFilter(AudioObject* source, AudioObject* target, int32_t kind, float frequency, float q,
                          float gain);
// `start_phase` (may be null: phase 0) receives the LFO's phase at the end.
int32_t AudioObjectWah(AudioObject* source, AudioObject* target, int32_t kind, float centre, float q,
                       float gain, float lfo_frequency, float depth, float* start_phase, int32_t waveform);
int32_t AudioObjectEnvelopeFilter(AudioObject* source, AudioObject* target, int32_t kind, float minimum,
                                  float q, float gain, float range);
// Exponential from `start` to `end` Hz over the stream; both ends are held at 1 Hz or more.
int32_t AudioObjectFilterSweep(AudioObject* source, AudioObject* target, int32_t kind, float start, float end,
                               float q, float gain);
