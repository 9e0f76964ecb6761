// Frame-by-frame kernels: the arithmetic every faster kernel must reproduce exactly.
#include "audio/mixer/mixer_kernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "audio/mixer/mixer.h"

namespace {

// Position advance: the fraction first, its carry into the integer part.
inline void Advance(uint32_t& position, uint32_t& fraction, uint32_t step, uint32_t stepFraction) {
  // The unsigned sum wraps exactly when it ends up below the old fraction: 0xC0000000 + 0x80000000
  // gives 0x40000000, so the position moves one sample further than the step.
  const uint32_t sum = fraction + stepFraction;
  position += step + (sum < fraction ? 1u : 0u);
  fraction = sum;
}

// Only format 1 promises 2-byte alignment; every other block is read as 16-bit mono wherever it lies.
inline int32_t Sample(const int16_t* data, uint32_t index) {
  int16_t value;
  // The copy goes through bytes because a plain int16_t load from an odd address is undefined; the
  // index is widened before doubling so the byte offset cannot wrap at 32 bits.
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(data) + 2 * static_cast<size_t>(index),
              sizeof(value));
  return value;
}

inline int32_t PlainValue(const int16_t* data, uint32_t limit, uint32_t position) {
  return Sample(data, position < limit ? position : limit);
}

inline int32_t InterpolatedValue(const int16_t* data, uint32_t limit, uint32_t position, uint32_t fraction) {
  // Only the first tap is clamped, so the furthest sample read is limit + 1, while the fraction
  // keeps running at the limit.
  const uint32_t p = position < limit ? position : limit;
  // The weight is the fraction's top 15 bits, and the two weights add up to 32767, not 32768,
  // which keeps the sum within 32 bits. Halfway between 100 and 200, f is 16384 and the result is
  // 4915100 >> 15 = 149.
  const int32_t f = static_cast<int32_t>(fraction >> 17);
  const int32_t x = Sample(data, p) * (32767 - f) + Sample(data, p + 1) * f;
  return x >> 15;
}

template <bool kInterpolate, bool kStereo>
void Mix(const MixJob& job, int32_t* acc) {
  const uint32_t step = static_cast<uint32_t>(job.step >> 32);
  const uint32_t stepFraction = static_cast<uint32_t>(job.step);
  int32_t* left = acc;
  // The mono forms advance this pointer but never read or write through it, so they ignore the
  // right offset.
  int32_t* right = acc + job.rightOffset;
  for (int r = 0; r < job.count; ++r) {
    const MixRun& run = job.runs[r];
    uint32_t position = static_cast<uint32_t>(run.position >> 32);
    uint32_t fraction = static_cast<uint32_t>(run.position);
    int32_t gainLeft = run.gainLeft;
    int32_t gainRight = run.gainRight;
    for (int frame = 0; frame < run.frames; ++frame) {
      if constexpr (kInterpolate) {
        const int32_t v = InterpolatedValue(job.data, job.fetchLimit, position, fraction);
        *left += (v * gainLeft) >> 15;
        if constexpr (kStereo) *right += (v * gainRight) >> 15;
      } else {
        // Shifting by 16 and then doubling drops the lowest bit, so each contribution is even:
        // 1003 at gain 16384 adds 500, where a shift by 15 would add 501. Merging the two steps
        // would break the match with kernels that use a 16-bit high multiply.
        const int32_t v = PlainValue(job.data, job.fetchLimit, position);
        *left += 2 * ((v * gainLeft) >> 16);
        if constexpr (kStereo) *right += 2 * ((v * gainRight) >> 16);
      }
      ++left;
      ++right;
      Advance(position, fraction, step, stepFraction);
      // The gain moves after the odd frame, so both frames of a pair share it: from 1000 with
      // increment 10, frames 0 and 1 use 1000, frames 2 and 3 use 1010.
      if (frame & 1) {
        gainLeft += run.incLeft;
        gainRight += run.incRight;
      }
    }
  }
}

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// The meters read the 32-bit sum, before saturation, so that an overload shows as such. The shift is
// 32-bit and unsigned (a sum beyond 2^25 wraps, as the meters' scale always has).
uint32_t PeakMagnitude(int32_t sum) {
  const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(sum) << 6);
  // A sum of -1 is -64 after the shift and gives 63, while +1 gives 64; the most negative value
  // gives 0x7FFFFFFF, where negation would overflow.
  return static_cast<uint32_t>(a ^ (a >> 31));  // one's-complement absolute value
}

}  // namespace

void MixOutputScalar(const int32_t* acc, int32_t frames, int16_t* block, uint32_t* leftMax,
                     uint32_t* rightMax) {
  uint32_t l = 0;
  uint32_t r = 0;
  for (int32_t i = 0; i < frames; ++i) {
    block[2 * i] = Saturate16(acc[i]);
    block[2 * i + 1] = Saturate16(acc[frames + i]);
    if ((i & 1) == 0) {  // every second frame
      l = std::max(l, PeakMagnitude(acc[i]));
      r = std::max(r, PeakMagnitude(acc[frames + i]));
    }
  }
  *leftMax = l;
  *rightMax = r;
}

void MixPlainScalar(const MixJob& job, int32_t* acc) { Mix<false, true>(job, acc); }
void MixInterpolatingScalar(const MixJob& job, int32_t* acc) { Mix<true, true>(job, acc); }
void MixPlainMonoScalar(const MixJob& job, int32_t* acc) { Mix<false, false>(job, acc); }
void MixInterpolatingMonoScalar(const MixJob& job, int32_t* acc) { Mix<true, false>(job, acc); }

#if defined(__x86_64__)
bool MixAvx2Available() { return __builtin_cpu_supports("avx2"); }
#else
// Without x86-64 the AVX2 names still exist and forward to the scalar kernels, so callers link
// unchanged and get the same sums.
bool MixAvx2Available() { return false; }
void MixOutputAvx2(const int32_t* acc, int32_t frames, int16_t* block, uint32_t* leftMax,
                   uint32_t* rightMax) {
  MixOutputScalar(acc, frames, block, leftMax, rightMax);
}
void MixPlainAvx2(const MixJob& job, int32_t* acc) { MixPlainScalar(job, acc); }
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc) { MixInterpolatingScalar(job, acc); }
// No held blocks are kept here: the setups go unused and each live voice on the block grid runs
// through its full schedule.
bool MixBlockAvx2(bool interpolate, MixerVoice* voices, HeldSetup*, int32_t count, int32_t rateShift,
                  int32_t rightOffset, MixScheduler schedule, int32_t* acc) {
  bool offGrid = false;
  for (int32_t i = 0; i < count; ++i) {
    // The key is loaded before the other fields because it is written last when a voice starts; a
    // non-zero key means those fields are in place.
    if (voices[i].key.load(std::memory_order_seq_cst) == 0) continue;
    if (voices[i].startDelay.load(std::memory_order_relaxed) != 0 ||
        voices[i].shift.load(std::memory_order_relaxed) != 0) {
      offGrid = true;
      continue;
    }
    schedule(voices[i], rateShift, rightOffset, interpolate ? MixInterpolatingScalar : MixPlainScalar, acc);
  }
  return offGrid;
}
#endif
