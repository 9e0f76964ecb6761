// Envelope and order kernels: the chopper's repeating ramp-hold-ramp-silence envelope, the chopper
// sweep whose chunks glide from one length to another, and the reversal of a sound. They work on the
// streams' 32-bit values as they stand (no working range, no limiter). Each reads the whole source and
// writes the whole result; 0, 2 when a buffer cannot be had, 4 for a bad argument, or a read or write
// status.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"

// Times in seconds. The envelope starts `offset` seconds into its first chunk. 4 when the formats of
// input and output differ, the level lies outside 0..1 or the chunk is shorter than one frame.
int32_t AudioObjectChop(AudioObject* input, AudioObject* output, double level, double rampUp, double hold,
                        double rampDown, double silence, double offset);
// Chunks glide from `startChunk` to `endChunk` seconds; each has a silence of silenceShare of its
// length and ramps of rampShare of the rest. 4 when the formats differ, the silence share lies outside
// [0, 1), the ramp share outside (0, 0.5] or the level outside 0..1.
int32_t AudioObjectChopSweep(AudioObject* input, AudioObject* output, double level, double startChunk,
                             double endChunk, double rampShare, double silenceShare);
// The frames in reverse order, the channels of each frame in theirs.
int32_t AudioObjectReverse(AudioObject* input, AudioObject* output);
