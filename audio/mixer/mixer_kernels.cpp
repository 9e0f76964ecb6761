// Frame-by-frame kernels: the arithmetic every faster kernel must reproduce exactly.
#include "audio/mixer/mixer_kernels.h"

namespace {

// Position advance: the fraction first, its carry into the integer part.
inline void Advance(uint32_t& position, uint32_t& fraction, uint32_t step, uint32_t stepFraction) {
  const uint32_t sum = fraction + stepFraction;
  position += step + (sum < fraction ? 1u : 0u);
  fraction = sum;
}

inline int32_t PlainValue(const int16_t* data, uint32_t limit, uint32_t position) {
  return data[position < limit ? position : limit];
}

inline int32_t InterpolatedValue(const int16_t* data, uint32_t limit, uint32_t position, uint32_t fraction) {
  const uint32_t p = position < limit ? position : limit;
  const int32_t f = static_cast<int32_t>(fraction >> 17);
  const int32_t x = data[p] * (32767 - f) + data[p + 1] * f;
  return x >> 15;
}

template <bool kInterpolate, bool kStereo>
void Mix(const MixJob& job, int32_t* acc) {
  const uint32_t step = static_cast<uint32_t>(job.step >> 32);
  const uint32_t stepFraction = static_cast<uint32_t>(job.step);
  for (int b = 0; b < job.count; ++b) {
    const MixSubBlock& sb = job.blocks[b];
    uint32_t position = static_cast<uint32_t>(sb.position >> 32);
    uint32_t fraction = static_cast<uint32_t>(sb.position);
    int32_t left = sb.gainLeft;
    int32_t right = sb.gainRight;
    for (int pair = 0; pair < job.pairs; ++pair) {
      for (int frame = 0; frame < 2; ++frame) {
        if constexpr (kInterpolate) {
          const int32_t v = InterpolatedValue(job.data, job.fetchLimit, position, fraction);
          acc[0] += (v * left) >> 15;
          if constexpr (kStereo) acc[1] += (v * right) >> 15;
        } else {
          const int32_t v = PlainValue(job.data, job.fetchLimit, position);
          acc[0] += 2 * ((v * left) >> 16);
          if constexpr (kStereo) acc[1] += 2 * ((v * right) >> 16);
        }
        acc += kStereo ? 2 : 1;
        Advance(position, fraction, step, stepFraction);
      }
      left += sb.incLeft;
      right += sb.incRight;
    }
  }
}

}  // namespace

void MixPlainScalar(const MixJob& job, int32_t* acc) { Mix<false, true>(job, acc); }
void MixInterpolatingScalar(const MixJob& job, int32_t* acc) { Mix<true, true>(job, acc); }
void MixPlainMonoScalar(const MixJob& job, int32_t* acc) { Mix<false, false>(job, acc); }
void MixInterpolatingMonoScalar(const MixJob& job, int32_t* acc) { Mix<true, false>(job, acc); }

#if defined(__x86_64__)
bool MixAvx2Available() { return __builtin_cpu_supports("avx2"); }
#else
bool MixAvx2Available() { return false; }
void MixPlainAvx2(const MixJob& job, int32_t* acc) { MixPlainScalar(job, acc); }
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc) { MixInterpolatingScalar(job, acc); }
#endif
