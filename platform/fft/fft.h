// Real discrete Fourier transforms of any size through FFTW's double-precision r2hc/hc2r pair. The
// spectrum is in half-complex order: [0] the real part of bin 0, [1 .. n/2] the real parts of bins
// 1 .. n/2, [n - k] the imaginary part of bin k for 0 < k < n/2 (sign convention: X(k) = sum x(t)
// e^(-2 pi i k t / n)). Forward is unscaled; inverse multiplies by 1/n, so it undoes the forward.
//
// Plans are made once per size for the life of the process and shared by every transform object of
// that size. Main thread, or one thread at a time (the planner is guarded).
#pragma once

#include <cstdint>

namespace fft {

struct RealTransform;

// Null when `n` is below 1 or the work memory cannot be had.
RealTransform* Create(int32_t n);
void Destroy(RealTransform* transform);
int32_t Size(const RealTransform* transform);
// In place over `values` (n doubles).
void Forward(RealTransform* transform, double* values);
void Inverse(RealTransform* transform, double* values);

// The same transforms in FFTW's complex layout (r2c/c2r), out of place between two FFTW-aligned
// buffers the object holds: `Samples` (n values) and `Spectrum` (n/2 + 1 bins as real, imaginary
// pairs). Spared the half-complex reshuffle and the copies, they suit a caller that fills and reads
// those buffers in place. The inverse is unscaled (n times the forward's input) and spoils the
// spectrum. Plans are shared per size as above.
struct SpectrumTransform;

// Null when `n` is below 2 or memory fails.
SpectrumTransform* CreateSpectrum(int32_t n);
void Destroy(SpectrumTransform* transform);
double* Samples(SpectrumTransform* transform);
double* Spectrum(SpectrumTransform* transform);
void Forward(SpectrumTransform* transform);          // Samples to Spectrum
void InverseUnscaled(SpectrumTransform* transform);  // Spectrum to Samples

}  // namespace fft
