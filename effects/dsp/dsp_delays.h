// Delay-line kernels of the offline effects: the feedback echo with its decaying tail, the reverb of
// smoothed all-pass sections, the tail-length estimates that size a rebuild's pool, and the mixer of
// equally formatted streams. Main thread (offline effects).
#pragma once

#include <cstdint>

struct AudioObject;
struct AudioObjectList;

// Outputs never grow past this many samples, whatever time limit a stored effect asks for.
constexpr int32_t kDSPMaxOutputSamples = 1 << 28;

struct EchoLine {
  int32_t* values;  // zeroed
  int32_t length;   // D: trunc(rate x seconds) frames x channels, at least two values
  int32_t position;
};

EchoLine* EchoLineCreate(const AudioObject* stream, float seconds);
void EchoLineDestroy(EchoLine* line);
// Samples `AudioObjectEcho` writes for `stream` (its whole length) through `line`.
int32_t EchoTailLength(const AudioObject* stream, const EchoLine* line, float feedback, int32_t tail,
                       float floor, float limit);
// Dry plus g1 times the line, which feeds back with g2; then the decaying passes of the tail.
int32_t AudioObjectEcho(EchoLine* line, AudioObject* input, AudioObject* output, float g1, float g2,
                        int32_t tail, float floor, float limit);

struct ReverbSection {
  int32_t* values;  // zeroed; trunc(rate x delay) frames x channels
  int32_t length;
  int32_t position;
  float smooth;  // the loop's one-pole state
};

struct Reverb {
  int32_t count;
  ReverbSection* sections;
};

Reverb* ReverbCreate(const AudioObject* stream, int32_t count, const float* delays);
// delay_0 = first, delay_k = ratio x delay_(k-1).
Reverb* ReverbCreateGeometric(const AudioObject* stream, int32_t count, float first, float ratio);
void ReverbDestroy(Reverb* reverb);
int32_t ReverbTailLength(const AudioObject* stream, const Reverb* reverb, const float* gains, int32_t tail,
                         float floor, float limit);
int32_t ReverbTailLengthGeometric(const AudioObject* stream, const Reverb* reverb, float first_gain,
                                  float gain_ratio, int32_t tail, float floor, float limit);
int32_t AudioObjectReverb(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                          const float* gains, int32_t tail, float floor, float limit, float cutoff);
int32_t AudioObjectReverbGeometric(Reverb* reverb, AudioObject* input, AudioObject* output, float mix,
                                   float first_gain, float gain_ratio, int32_t tail, float floor, float limit,
                                   float cutoff);

// Sums the sources (each value / 2147483647, single precision) times `gain` into `output`, saturating and
// counting clips. Status 4 for a missing or empty list, a gain outside -1..1 or a differing format.
int32_t AudioObjectListMix(AudioObjectList* sources, AudioObject* output, float gain, float* out_peak,
                           int32_t* out_clipped);
