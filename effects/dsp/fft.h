// The real FFT of the phase vocoder: transform tables by size, in-place transforms in half-complex
// order (element 0 the real part of bin 0, 1 .. n/2 the real parts of bins 1 .. n/2, n - k the
// imaginary part of bin k). The inverse scales by 1/n and undoes the forward.
#pragma once

#include <cstdint>

struct FftTable;

// Sizes above this are refused: the vocoder's rings and windows grow with the size, and nothing the
// effects ask for sensibly needs more.
constexpr int32_t kFftMaxSize = 1 << 16;

// Null for a size below 2 or above kFftMaxSize, or when memory fails.
FftTable* FftCreate(int32_t n);
void FftDestroy(FftTable* table);
int32_t FftSize(const FftTable* table);
void FftForward(double* values, FftTable* table);
void FftInverse(double* values, FftTable* table);
