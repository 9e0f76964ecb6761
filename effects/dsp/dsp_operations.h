// The offline effects of the filter, modulation and delay families: each operation rebuilds a track
// through its kernel (Flange, Chorus, the resonant filters, Wah Wah, Envelope Follow, the filter sweeps,
// Distortion, Delay, Reverb, Comb Filter, Chordinator, Delay Sweep), each given the arguments the effect
// dispatch has converted from the record. Called by the dispatch on the main thread, to completion; the
// kernels run with denormals flushed to zero.
#pragma once

#include <cstdint>

#include "audio/realtime/dsp_shared.h"
#include "effects/dsp/dsp_delays.h"
#include "effects/dsp/dsp_filters.h"
#include "effects/dsp/dsp_modulation.h"
#include "effects/dsp/dsp_operation.h"

namespace dsp {

// ---- modulation ----
DSPStatus Flange(DSPTrackHost& track, float lfo_frequency, float depth, float delay_seconds, float feedback,
                 bool skip_expansion);
DSPStatus Chorus(DSPTrackHost& track, float voices, float lfo_value, float amplitude_value,
                 float max_delay_seconds, float feedback);

// ---- resonant filters, sweeps and distortion ----
DSPStatus LowPass(DSPTrackHost& track, float frequency, float q, float gain);
DSPStatus HighPass(DSPTrackHost& track, float frequency, float q, float gain);
DSPStatus BandPass(DSPTrackHost& track, float frequency, float q, float gain);
DSPStatus WahWah(DSPTrackHost& track, float centre, float q, float gain, float lfo_frequency, float depth,
                 int32_t kind, bool skip_expansion);
DSPStatus EnvelopeFollow(DSPTrackHost& track, float minimum, float q, float gain, float range, int32_t kind);
DSPStatus FilterSweep(DSPTrackHost& track, float start, float end, int32_t kind, float q, float gain,
                      bool skip_expansion);
DSPStatus MultiFilterSweep(DSPTrackHost& track, float start, float end, float q, int32_t spread, float mix,
                           bool skip_expansion);
DSPStatus Distortion(DSPTrackHost& track, double drive, double gain);
// The Mid Pass type: a low pass at f + h, then a high pass at max(f - h, 0); a failed low pass ends it.
DSPStatus MidPass(DSPTrackHost& track, float frequency, float half_width, float q, float gain);
void MixTrackInto(DSPTrackHost& track, DSPTrackHost& other, double a);
// On 16-bit values: `values` = trunc(other x g + values x v), clamped; v, g from `a` (see the .cpp).
void MixSampleInto(int16_t* values, int32_t count, const int16_t* other, int32_t other_count, double a);

// ---- delays, reverb and resonators ----
DSPStatus Delay(DSPTrackHost& track, float seconds, float wet_gain, float feedback);
DSPStatus Reverb(DSPTrackHost& track, int32_t sections, float size, float ratio, float mix, float surface,
                 float gain_ratio, float cutoff, float gate);
DSPStatus CombFilter(DSPTrackHost& track, int32_t bands, const float* frequencies, float width,
                     float resonance, float gain);
DSPStatus Chordinator(DSPTrackHost& track, int32_t resonators, const float* frequencies, float feedback,
                      float gain);
DSPStatus DelaySweep(DSPTrackHost& track, float start_delay, float end_delay, float feedback);

// Extra pool bytes for the tails; `ok` (optional) turns false when a sample's stream or line cannot be
// made, and the total is then 0.
int64_t DelayTailGrowth(DSPTrackHost& track, float delay, float feedback, float limit, bool* ok = nullptr);
int64_t ReverbTailGrowth(DSPTrackHost& track, int32_t sections, float size, float ratio, float surface,
                         float gain_ratio, float gate, bool* ok = nullptr);

// Per-sample kernels of the delay family (the workers' middle step), for callers that borrow them.
int32_t DelaySample(AudioObject* input, AudioObject* output, float seconds, float wet_gain, float feedback);
int32_t ReverbSample(AudioObject* input, AudioObject* output, int32_t sections, float size, float ratio,
                     float mix, float surface, float gain_ratio, float cutoff, float gate);
// `frequencies` may be changed: a band below 10 Hz is set to 0 for the samples that follow.
int32_t CombSample(AudioObject* input, AudioObject* output, int32_t bands, float* frequencies, float width,
                   float resonance);
int32_t ChordSample(AudioObject* input, AudioObject* output, int32_t resonators, const float* frequencies,
                    float feedback);
int32_t DelaySweepSample(AudioObject* input, AudioObject* output, float start_delay, float end_delay,
                         float feedback);

}  // namespace dsp
