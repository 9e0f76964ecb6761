// Level kernels for recorded takes (the recording studio's trim and gain step): a gain through the
// soft limiter, the silence trim with its level measurement, and a streaming limiter. They work in the
// 24-bit working range (values shifted right 8, limited, shifted back). Main thread; no state between
// calls but the streaming limiter's, which its caller keeps.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"

constexpr int32_t kTrimCeiling = 8388607;  // full scale of the working range

// The soft limiter the level kernels bend through: the gain applied, runs of magnitudes above `knee`
// whose peak passes `ceiling` bent so that the peak lands on it, everything clipped to +-ceiling;
// returns the samples bent. It is the effects' soft limiter (AudioSoftLimit); tests may put another in
// its place with SetTrimLimiter.
struct TrimLimit {
  float gain;
  int32_t knee;
  int32_t ceiling;
};
using TrimLimiter = int32_t (*)(const TrimLimit& limit, int32_t* values, int32_t count);
void SetTrimLimiter(TrimLimiter limiter);  // null: the soft limiter
int32_t TrimSoftLimit(const TrimLimit& limit, int32_t* values, int32_t count);

// The whole source times `gain`, limited, into the target, which is finished. 0, 2 when the buffer
// cannot be had, or the first read or write status.
int32_t AudioObjectGainLimit(AudioObject* source, AudioObject* target, float gain);

// Measures the take in overlapping windows of `window` seconds and keeps the span from `leadIn`
// seconds before the first window above `threshold` to `leadOut` seconds after the last fall below
// it, faded at both edges, scaled to `targetLevel` (0: as it is) and limited; written to `target` when
// given (then finished), else only measured. Levels are fractions of full scale. The mean level of the
// windows above the threshold goes to `meanLevel` when given. 0, 2, 4 for a window shorter than two
// samples, or a read or write status.
int32_t AudioObjectTrimSilence(AudioObject* source, AudioObject* target, double threshold, double window,
                               double leadIn, double leadOut, double targetLevel, double* meanLevel);

// The streaming limiter's per-channel records, made by its first call.
struct StreamLimitState;
// Reads the source in blocks of 1000 samples, applies the gain and limits each channel (knee 0.4 of
// full scale), holding back a run that is still above the knee at a block's end until the next call
// completes it, and writes what is final. A call with no source and `last` set writes what is held
// back and releases the state. The source's progress callback hears the fraction read after each
// block; its cancel flag stops the loop. 0, 2, or a read or write status.
int32_t AudioObjectStreamLimit(AudioObject* source, AudioObject* target, float gain, StreamLimitState** state,
                               int32_t last);
// Releases a state that was not flushed.
void StreamLimitRelease(StreamLimitState** state);
