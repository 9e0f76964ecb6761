// The library's sample-rate converter: a band-limited polyphase interpolator with a Kaiser-windowed
// sinc table in 16.16 fixed point, working through a ring of 1024 input frames per channel.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"

// Converts the whole source from its current position into the target at `output_rate`, converting
// between mono and stereo on the way. Every caller passes length factor 1, cutoff 1 and gain 1.
int32_t AudioObjectRateConvert(AudioObject* source, AudioObject* target, float length_factor, float cutoff,
                               float output_rate, float gain, int32_t* out_clipped);
// Rewinds the source, empties the target, converts and finishes the target.
int32_t AudioObjectResample(AudioObject* source, AudioObject* target, float output_rate);
