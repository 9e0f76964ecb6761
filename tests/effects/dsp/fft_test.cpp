/*
 * Checks two real-input FFT interfaces against one slow reference sum, then checks that each
 * inverse restores the input. For each size the same random samples go through the half-complex
 * table and through the interleaved complex layout. The transforms work in place, so each spectrum
 * is compared before its inverse overwrites it. A last test covers refused sizes and two tables of
 * equal size.
 */
#include "effects/dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/fft/fft.h"

namespace {

// The half-complex spectrum by the plain sum, in long double.
std::vector<long double> NaiveHalfComplex(const std::vector<double>& x) {
  const size_t n = x.size();
  // Real parts go to 0..n/2 and the imaginary part of bin k to n - k. For n = 8 that is reals at
  // 0..4 and the imaginary parts of bins 1, 2, 3 at 7, 6, 5.
  std::vector<long double> out(n, 0.0L);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (size_t k = 0; k <= n / 2; ++k) {
    long double re = 0, im = 0;
    for (size_t t = 0; t < n; ++t) {
      // Reducing k * t modulo n keeps the angle below one turn, so large products cost no
      // precision in the sine and cosine.
      const long double a = 2 * pi * static_cast<long double>(k * t % n) / static_cast<long double>(n);
      re += x[t] * std::cos(a);
      im -= x[t] * std::sin(a);
    }
    out[k] = re;
    // Bin 0 would land outside the vector, and bin n/2 of an even size would overwrite its own
    // real part; both have a zero imaginary part.
    if (k > 0 && k < n - k) out[n - k] = im;
  }
  return out;
}

class FftSizes : public ::testing::TestWithParam<int> {};

TEST_P(FftSizes, MatchesThePlainSumAndItsInverseUndoesIt) {
  const int n = GetParam();
  // Seeding with the size makes a failure repeatable.
  std::mt19937 gen(n);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(static_cast<size_t>(n));
  for (double& v : x) v = dist(gen);
  FftTable* table = FftCreate(n);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(FftSize(table), n);
  std::vector<double> y = x;
  FftForward(y.data(), table);
  const std::vector<long double> ref = NaiveHalfComplex(x);
  double scale = 0, energyTime = 0, energyFreq = 0;
  // Rounding error grows with the spectrum, so the tolerance follows its largest entry.
  for (long double v : ref) scale = std::max(scale, static_cast<double>(std::fabs(v)));
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(y[i], static_cast<double>(ref[i]), 1e-11 * scale + 1e-12) << "n " << n << " i " << i;
  // Parseval over the half-complex layout: interior bins count twice.
  for (double v : x) energyTime += v * v;
  for (int k = 0; k <= n / 2; ++k) {
    const double re = y[k], im = (k > 0 && k < n - k) ? y[n - k] : 0.0;
    // The weights are 1, 2, 1 for n = 4 but 1, 2, 2 for n = 5, since an odd size has no middle
    // bin.
    energyFreq += (k == 0 || 2 * k == n ? 1.0 : 2.0) * (re * re + im * im);
  }
  EXPECT_NEAR(energyFreq / n, energyTime, 1e-9 * energyTime);
  FftInverse(y.data(), table);
  // FftInverse divides by n itself, so no scaling is needed here, unlike after InverseUnscaled
  // below.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], x[i], 1e-12);
  FftDestroy(table);

  // The complex layout holds the same bins, and its unscaled inverse gives n times the input.
  if (n < 2) return;
  fft::SpectrumTransform* complex = fft::CreateSpectrum(n);
  ASSERT_NE(complex, nullptr);
  std::copy(x.begin(), x.end(), fft::Samples(complex));
  fft::Forward(complex);
  const double* bins = fft::Spectrum(complex);
  for (int k = 0; k <= n / 2; ++k) {
    const long double im = k > 0 && k < n - k ? ref[static_cast<size_t>(n - k)] : 0.0L;
    EXPECT_NEAR(bins[2 * k], static_cast<double>(ref[static_cast<size_t>(k)]), 1e-11 * scale + 1e-12)
        << "n " << n << " k " << k;
    EXPECT_NEAR(bins[2 * k + 1], static_cast<double>(im), 1e-11 * scale + 1e-12) << "n " << n << " k " << k;
  }
  fft::InverseUnscaled(complex);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(fft::Samples(complex)[i] / n, x[i], 1e-12) << "n " << n;
  fft::Destroy(complex);
}

// Mixes powers of two with odd and composite sizes, so both even and odd layouts are covered.
INSTANTIATE_TEST_SUITE_P(Sizes, FftSizes, ::testing::Values(2, 3, 4, 5, 8, 12, 16, 100, 512, 1024, 4096));

TEST(Fft, RefusesSizesItCannotServe) {
  EXPECT_EQ(FftCreate(0), nullptr);
  EXPECT_EQ(FftCreate(1), nullptr);
  EXPECT_EQ(FftCreate(kFftMaxSize + 1), nullptr);
  EXPECT_EQ(FftCreate(1 << 24), nullptr);
  EXPECT_EQ(fft::CreateSpectrum(1), nullptr);
  // Two tables of one size share a plan and work alike.
  FftTable* a = FftCreate(64);
  FftTable* b = FftCreate(64);
  std::vector<double> x(64), y;
  for (int i = 0; i < 64; ++i) x[i] = std::sin(i * 0.3);
  y = x;
  FftForward(x.data(), a);
  FftForward(y.data(), b);
  // Exact equality is intended: equal input through either table must give identical doubles.
  EXPECT_EQ(x, y);
  FftDestroy(a);
  FftDestroy(b);
}

}  // namespace
