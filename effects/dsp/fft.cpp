/*
 * Wraps the platform's real transform in the opaque FftTable, which owns it from FftCreate until
 * FftDestroy.
 */
#include "effects/dsp/fft.h"

#include "platform/fft/fft.h"

struct FftTable {
  fft::RealTransform* transform;
};

FftTable* FftCreate(int32_t n) {
  if (n < 2 || n > kFftMaxSize) return nullptr;
  fft::RealTransform* transform = fft::Create(n);
  if (!transform) return nullptr;
  return new FftTable{transform};
}

void FftDestroy(FftTable* table) {
  if (!table) return;
  fft::Destroy(table->transform);
  delete table;
}

int32_t FftSize(const FftTable* table) { return table ? fft::Size(table->transform) : 0; }

// Both transforms need a table that is not null; FftSize and FftDestroy accept null.
void FftForward(double* values, FftTable* table) { fft::Forward(table->transform, values); }

void FftInverse(double* values, FftTable* table) { fft::Inverse(table->transform, values); }
