// The overlap-add stretcher: changes the length of a sound without changing its pitch by playing it in
// segments of four units (a unit is 1/50 s) and, at every seam, crossfading into the nearby material
// that best continues it. Seams fall between the sound's attacks: each attack plays once, whole, at its
// stretched time, and no seam reads past the end of the source.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"

// The working sizes for a rate and factor (frames).
struct TimeStretchLayout {
  int32_t unit;     // N = trunc(rate x 0.02f)
  int32_t search;   // S = N
  int32_t segment;  // L = 4N
  int32_t half;     // N / 2
  int64_t buffer;   // B: the material a seam's search spans around it
};
TimeStretchLayout TimeStretchLayoutFor(double rate, double factor);

constexpr int32_t kSearchPeaks = 0;        // seams aligned on the largest value near them
constexpr int32_t kSearchCorrelation = 1;  // seams placed at the best cross-correlation

// Stretches a 1- or 2-channel source of 1 or 2 bytes per sample into a target of the same layout;
// the output is trunc(frames x factor + 0.5) frames, the last 99 faded out. The source is read from its
// current position. 0, 1 for a sample width other than 1 or 2 bytes or a buffer that cannot be had, 4
// for a factor that is not a positive finite number or an output that would not fit, or the status of
// a failing read or write.
int32_t AudioObjectTimeStretch(AudioObject* source, AudioObject* target, double factor, int32_t searchMode);
