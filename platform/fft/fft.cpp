#include "platform/fft/fft.h"

#include <fftw3.h>

#include <cstring>
#include <map>
#include <mutex>

namespace fft {

namespace {

constexpr int32_t kMeasuredSizeLimit = 8192;

struct Plans {
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;
  // r2c and c2r, out of place.
  fftw_plan toSpectrum = nullptr;
  fftw_plan fromSpectrum = nullptr;
};

std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// Kept for the process: a plan per size is made once and then only executed. Given back at exit.
struct PlanMap {
  std::map<int32_t, Plans> plans;
  ~PlanMap() {
    for (auto& [n, p] : plans) {
      if (p.forward) fftw_destroy_plan(p.forward);
      if (p.inverse) fftw_destroy_plan(p.inverse);
      if (p.toSpectrum) fftw_destroy_plan(p.toSpectrum);
      if (p.fromSpectrum) fftw_destroy_plan(p.fromSpectrum);
    }
    fftw_cleanup();
  }
};

std::map<int32_t, Plans>& PlanCache() {
  static PlanMap cache;
  return cache.plans;
}

// Measured plans pay off for the powers of two the effects use; other sizes and the largest would take
// too long to measure, so they are estimated.
unsigned PlanFlags(int32_t n) {
  const bool powerOfTwo = (n & (n - 1)) == 0;
  return powerOfTwo && n <= kMeasuredSizeLimit ? FFTW_MEASURE : FFTW_ESTIMATE;
}

}  // namespace

struct RealTransform {
  int32_t n = 0;
  double* work = nullptr;  // FFTW-aligned, the arrays the plans were made over are of the same alignment
  Plans plans;
};

RealTransform* Create(int32_t n) {
  if (n < 1) return nullptr;
  double* work = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<size_t>(n)));
  if (!work) return nullptr;
  std::lock_guard<std::mutex> hold(PlannerLock());
  Plans& plans = PlanCache()[n];
  if (!plans.forward) {
    // Planned over the new work array (measuring overwrites it), executed later over any array of the
    // same alignment.
    const unsigned flags = PlanFlags(n);
    plans.forward = fftw_plan_r2r_1d(n, work, work, FFTW_R2HC, flags);
    plans.inverse = fftw_plan_r2r_1d(n, work, work, FFTW_HC2R, flags);
  }
  if (!plans.forward || !plans.inverse) {
    fftw_free(work);
    return nullptr;
  }
  return new RealTransform{n, work, plans};
}

void Destroy(RealTransform* transform) {
  if (!transform) return;
  fftw_free(transform->work);
  delete transform;
}

int32_t Size(const RealTransform* transform) { return transform ? transform->n : 0; }

void Forward(RealTransform* transform, double* values) {
  const size_t bytes = sizeof(double) * static_cast<size_t>(transform->n);
  std::memcpy(transform->work, values, bytes);
  fftw_execute_r2r(transform->plans.forward, transform->work, transform->work);
  std::memcpy(values, transform->work, bytes);
}

void Inverse(RealTransform* transform, double* values) {
  const int32_t n = transform->n;
  std::memcpy(transform->work, values, sizeof(double) * static_cast<size_t>(n));
  fftw_execute_r2r(transform->plans.inverse, transform->work, transform->work);
  const double scale = 1.0 / static_cast<double>(n);
  for (int32_t i = 0; i < n; ++i) values[i] = transform->work[i] * scale;
}

struct SpectrumTransform {
  int32_t n = 0;
  double* samples = nullptr;
  double* spectrum = nullptr;
  fftw_plan toSpectrum = nullptr;
  fftw_plan fromSpectrum = nullptr;
};

SpectrumTransform* CreateSpectrum(int32_t n) {
  if (n < 2) return nullptr;
  auto* samples = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<size_t>(n)));
  auto* spectrum = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * (static_cast<size_t>(n) / 2 + 1)));
  if (!samples || !spectrum) {
    fftw_free(samples);
    fftw_free(spectrum);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(PlannerLock());
  Plans& plans = PlanCache()[n];
  if (!plans.toSpectrum) {
    // As above: planned over these arrays, executed over any pair of the same alignment. Estimated
    // at every size: measuring the pair took a third of a second, and the estimated plans ran as fast.
    const unsigned flags = FFTW_ESTIMATE;
    auto* complex = reinterpret_cast<fftw_complex*>(spectrum);
    plans.toSpectrum = fftw_plan_dft_r2c_1d(n, samples, complex, flags);
    plans.fromSpectrum = fftw_plan_dft_c2r_1d(n, complex, samples, flags);
  }
  if (!plans.toSpectrum || !plans.fromSpectrum) {
    fftw_free(samples);
    fftw_free(spectrum);
    return nullptr;
  }
  return new SpectrumTransform{n, samples, spectrum, plans.toSpectrum, plans.fromSpectrum};
}

void Destroy(SpectrumTransform* transform) {
  if (!transform) return;
  fftw_free(transform->samples);
  fftw_free(transform->spectrum);
  delete transform;
}

double* Samples(SpectrumTransform* transform) { return transform->samples; }
double* Spectrum(SpectrumTransform* transform) { return transform->spectrum; }

void Forward(SpectrumTransform* transform) {
  fftw_execute_dft_r2c(transform->toSpectrum, transform->samples,
                       reinterpret_cast<fftw_complex*>(transform->spectrum));
}

void InverseUnscaled(SpectrumTransform* transform) {
  fftw_execute_dft_c2r(transform->fromSpectrum, reinterpret_cast<fftw_complex*>(transform->spectrum),
                       transform->samples);
}

}  // namespace fft
