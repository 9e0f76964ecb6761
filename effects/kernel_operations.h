// The dispatch rows of the filter, modulation and delay effects: each runs the operation of
// effects/dsp with the arguments Apply stored in the call, over the track through the processor.
// Main thread.
#pragma once

#include <cstdint>

#include "effects/operations.h"

uint16_t FlangeOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);            // 3
uint16_t DelayOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);             // 4
uint16_t ReverbOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);            // 5
uint16_t ChorusOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);            // 6
uint16_t LowPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);           // 11
uint16_t HighPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);          // 12
uint16_t BandPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);          // 13
uint16_t WahWahOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);            // 15
uint16_t DistortionOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);        // 17
uint16_t EnvelopeFollowOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);    // 18
uint16_t MidPassOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);           // 21
uint16_t FilterSweepOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);       // 23
uint16_t CombFilterOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);        // 31
uint16_t ChordinatorOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);       // 32
uint16_t MultiFilterSweepOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);  // 40
uint16_t DelaySweepOperation(CDSPProcessor& processor, CTrk& track, const EffectCall& call);        // 41

// The pool room a delay of `delay` seconds fed back at `feedback` adds to the track's samples, up to
// `limit` seconds of tail (the Pitched Delay family sizes its rebuild with it).
uint64_t DelayTailGrowthOf(CTrk& track, double delay, double feedback, double limit);
