// For tests of the phase vocoder: its two-lane atan2 and sincos over arrays, and the switch to the C
// library's functions, which the vocoder's output is held against.
#pragma once

#include <cstddef>

void VocoderAtan2(const double* y, const double* x, double* angle, size_t n);
void VocoderSinCos(const double* angle, double* sine, double* cosine, size_t n);
// With true the vocoder takes atan2 and sincos from the C library (as every build did before).
void PhaseVocoderUseLibmForTests(bool libm);
