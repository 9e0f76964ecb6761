// The real-time effect kernels: a resonant filter, a modulated delay (flange), a reverb of damped
// all-pass sections and an alternating-gain distortion, each run block after block by the real-time
// effect host (audio/mixer/realtime_host.h) with a state that carries from one block to the next (the
// sweeping delay, which the offline Delay Sweep shares, is in dsp_shared.h). Each reads every sample of
// its input object, works in the 24-bit range, passes the real-time soft clip and writes as many samples
// to its output object, then finishes it; the result is a sound-object status (2: no memory for a state).
//
// Given work memory large enough for the block, a kernel neither allocates (after its state's first
// block), locks nor does I/O, and it runs with denormals flushed to zero. Any one thread per state.
#pragma once

#include <cstdint>

#include "audio/realtime/dsp_shared.h"

struct AudioObject;

// ---- resonant filter ----

struct ResonantFilterState {
  int32_t channels;
  FilterState sections[2];  // one per channel
  int32_t length;           // samples of the last block
  float frequency;
  float q;
  float gain;
};

// Coefficients of FilterSetCoefficients, with the mode kept.
void ResonantFilterSetCoefficients(float normalised_frequency, float q, float gain, FilterState* section);
void ResonantFilterStateDestroy(ResonantFilterState* state);
// mode: kFilterLow, kFilterBand or kFilterHigh.
int32_t ResonantFilterProcess(AudioObject* input, AudioObject* output, int32_t mode, float frequency, float q,
                              float gain, ResonantFilterState** holder, int32_t* work, int32_t work_count);

// CPUID leaf 1, EDX bit 25; asked once, on the first filter state. Every processor this runs on has it,
// and the filter step is the one the offline filter uses (adds 0.5 and truncates) either way, so that the
// real-time and offline filters agree to the sample.
bool DetectSSE();

// ---- flange ----

constexpr int32_t kModDelayRingValues = 17642;  // 8821 stereo frames: 0.2 s at 44100 Hz
constexpr float kModDelayMaxSeconds = 0.1f;

struct ModDelayState {
  int32_t* ring;  // written backwards, interleaved left/right
  int32_t size;
  int32_t write;
  float saved_phase;
  float lfo_rate;
  LfoState lfo;
};

ModDelayState* ModDelayStateCreate();
void ModDelayStateReset(ModDelayState* state);
void ModDelayStateDestroy(ModDelayState* state);
int32_t ModDelayStateSize(const ModDelayState* state);
// taps: one more than the swept taps (one swept tap is all this kernel sweeps). `phase` (may be null)
// seeds a new state's LFO and receives the LFO's phase after the block.
int32_t ModDelayProcess(ModDelayState** holder, AudioObject* input, AudioObject* output, int32_t taps,
                        float feedback, float depth, float max_delay, float unused1, float lfo_rate,
                        float* phase, int32_t waveform, int32_t unused2, int32_t* work, int32_t work_count);

// ---- reverb ----

constexpr int32_t kCombReverbMaxSections = 32;

struct CombReverbSection {
  int32_t* ring;
  int32_t size;
  int32_t allocated;  // values the ring was made with; a later length never exceeds it
  int32_t index;
  float gain;
  float smooth;  // one-pole smoother value
  float length;  // seconds
};

struct CombReverbState {
  int32_t sections;
  int32_t channels;
  float rate;
  float gain_ratio;
  float length_ratio;
  float feedback;      // last run with
  float first_length;  // last run with
  CombReverbSection section[kCombReverbMaxSections];
};

CombReverbState* CombReverbStateCreate(const AudioObject* input, int32_t sections, float first_gain,
                                       float gain_ratio, float first_length, float length_ratio);
void CombReverbStateReset(CombReverbState* state);
void CombReverbStateDestroy(CombReverbState* state);
int32_t CombReverbStateSize(const CombReverbState* state);
// The tail flag, floor and tail seconds are accepted; every caller runs without a tail.
int32_t CombReverbProcess(CombReverbState** holder, AudioObject* input, AudioObject* output, float wet_mix,
                          float feedback, float gain_ratio, int32_t tail, float floor, float tail_seconds,
                          float damping, float first_length, float length_ratio, int32_t sections_used,
                          int32_t sections, float feedback_limit, int32_t* work, int32_t work_count);

// Lets the reverb use AVX2 where the processor has it (the default), or keeps it to SSE2; the output is
// the same either way.
void RealTimeReverbAllowAvx2(bool allow);

// ---- distortion ----

// Even frames x (1 + drive), odd frames x (1 - drive), then x gain; one sample at a time, no soft clip.
int32_t AlternatingGainDistort(AudioObject* input, AudioObject* output, float drive, float gain);
// Variant 1: AlternatingGainDistort; any other: the offline drive distortion (AudioObjectDistort), run
// in `work` when it is given.
int32_t RealTimeDistort(AudioObject* input, AudioObject* output, float drive, float gain, int32_t variant,
                        int32_t* work = nullptr, int32_t work_count = 0);

// ---- start-up ----

// Fills the host's kernel table with these kernels and the sound objects, and the presets' host calls
// (RealTimeHostCalls) with the host's functions. The program calls it once at start-up.
void InstallRealTimeHost();
