// AVX2 kernels: eight frames at a time, the same arithmetic as the frame-by-frame kernels.
// This file is compiled with AVX2 enabled; it holds no inline code shared with other files, so nothing
// built for AVX2 can stand in for a function the rest of the program calls.
#include <immintrin.h>

#include "audio/mixer/mixer_kernels.h"

namespace {

// All eight pairs lie in s[base .. base + 16]: two loads and a permute instead of a gather. `r` holds
// each frame's index relative to base.
inline __m256i PairsInWindow(const int16_t* data, uint32_t base, __m256i r) {
  const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base));
  const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base + 1));
  const __m256i half = _mm256_srli_epi32(r, 1);
  const __m256 fromEven = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, half));
  const __m256 fromOdd = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, half));
  const __m256 oddLane = _mm256_castsi256_ps(_mm256_slli_epi32(r, 31));
  return _mm256_castps_si256(_mm256_blendv_ps(fromEven, fromOdd, oddLane));
}

// All eight pairs lie in s[base .. base + 7] (r at most 6): one 16-byte load and a byte shuffle.
inline __m256i PairsInSmallWindow(const int16_t* data, uint32_t base, __m256i r) {
  const __m256i window =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base)));
  const __m256i bytes = _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(0x02020202)),
                                         _mm256_set1_epi32(0x03020100));  // bytes 2r .. 2r + 3
  return _mm256_shuffle_epi8(window, bytes);
}

inline __m256i PairsGathered(const int16_t* data, uint32_t base, __m256i r, __m256i limit) {
  const __m256i index = _mm256_add_epi32(r, _mm256_set1_epi32(static_cast<int>(base)));
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), _mm256_min_epu32(index, limit), 2);
}

// A left and a right gain in the two halves of each 64-bit lane.
inline __m256i GainPairs(int32_t left, int32_t right) {
  return _mm256_set1_epi64x(static_cast<long long>(
      (static_cast<uint64_t>(static_cast<uint32_t>(right)) << 32) | static_cast<uint32_t>(left)));
}

// Eight frames per step. Position lanes run in the order 0 1 4 5 | 2 3 6 7, so that unpacking the values
// with themselves gives frames 0..3 and 4..7 in order, each value twice (left, right), ready for
// interleaved left and right gains.
template <bool kInterpolate>
void MixAvx2(const MixJob& job, int32_t* acc) {
  if (job.fetchLimit > 0x7FFFFFFEu) {
    // The gather takes signed 32-bit indices.
    if (kInterpolate) {
      MixInterpolatingScalar(job, acc);
    } else {
      MixPlainScalar(job, acc);
    }
    return;
  }
  const uint64_t s = job.step;
  const __m256i offsetsLow = _mm256_setr_epi64x(0, static_cast<long long>(s), static_cast<long long>(2 * s),
                                                static_cast<long long>(3 * s));
  const __m256i offsetsHigh =
      _mm256_setr_epi64x(static_cast<long long>(4 * s), static_cast<long long>(5 * s),
                         static_cast<long long>(6 * s), static_cast<long long>(7 * s));
  // Below a step of 2 the eight frames of a group span at most 16 samples; up to 6/7, at most 8.
  const bool narrow = s < (uint64_t{2} << 32);
  const bool small = 7 * s <= (uint64_t{6} << 32);
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(job.fetchLimit));
  const __m256i pairOfLane = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i weightScale = _mm256_set1_epi32(65535);
  const __m256i full = _mm256_set1_epi32(32767);
  // The plain variant keeps values and gains in the upper 16 bits of each lane for a 16-bit high multiply.
  const int gainShift = kInterpolate ? 0 : 16;
  const int groups = job.pairs / 4;
  const int16_t* const data = job.data;
  const uint64_t fetchLimit = job.fetchLimit;
  const uint64_t span = static_cast<uint64_t>(job.pairs) * 2 * s;
  const int count = job.count;
  const MixSubBlock* const blocks = job.blocks;

  for (int b = 0; b < count; ++b) {
    const MixSubBlock sb = blocks[b];
    uint64_t position = sb.position;
    // The whole sub-block reads inside s[first index .. last index + 16] (or + 8), below the limit.
    const uint64_t last = (position + span) >> 32;
    const bool inRange = (position >> 32) < fetchLimit;
    const int fetch = small && inRange && last + 8 <= fetchLimit + 1     ? 2
                      : narrow && inRange && last + 16 <= fetchLimit + 1 ? 1
                                                                         : 0;
    const __m256i gain = GainPairs(sb.gainLeft * (1 << gainShift), sb.gainRight * (1 << gainShift));
    const __m256i inc = GainPairs(sb.incLeft * (1 << gainShift), sb.incRight * (1 << gainShift));
    const __m256i twoPairs = _mm256_add_epi32(inc, inc);
    const __m256i fourPairs = _mm256_add_epi32(twoPairs, twoPairs);
    __m256i gainFirst = _mm256_add_epi32(gain, _mm256_mullo_epi32(pairOfLane, inc));  // frames 0..3
    __m256i gainSecond = _mm256_add_epi32(gainFirst, twoPairs);                       // frames 4..7
    for (int g = 0; g < groups; ++g) {
      // With the fraction alone in the lanes, the upper halves are the frames' offsets from the base index.
      const uint32_t base = static_cast<uint32_t>(position >> 32);
      const __m256i p = _mm256_set1_epi64x(static_cast<long long>(static_cast<uint32_t>(position)));
      const __m256 low = _mm256_castsi256_ps(_mm256_add_epi64(p, offsetsLow));
      const __m256 high = _mm256_castsi256_ps(_mm256_add_epi64(p, offsetsHigh));
      const __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
      const __m256i pair = fetch == 2   ? PairsInSmallWindow(data, base, r)
                           : fetch == 1 ? PairsInWindow(data, base, r)
                                        : PairsGathered(data, base, r, limit);
      __m256i first, second;
      if (kInterpolate) {
        const __m256i fraction = _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i f = _mm256_srli_epi32(fraction, 17);
        // f << 16 | (32767 - f), as one multiply and add.
        const __m256i weights = _mm256_add_epi32(_mm256_mullo_epi32(f, weightScale), full);
        const __m256i value = _mm256_srai_epi32(_mm256_madd_epi16(pair, weights), 15);
        first = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_unpacklo_epi32(value, value), gainFirst), 15);
        second = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_unpackhi_epi32(value, value), gainSecond), 15);
      } else {
        // s[p] in the upper half, 0 below: the high multiply gives (s x gain) >> 16 in the upper half.
        const __m256i value = _mm256_slli_epi32(pair, 16);
        first = _mm256_srai_epi32(_mm256_mulhi_epi16(_mm256_unpacklo_epi32(value, value), gainFirst), 15);
        second = _mm256_srai_epi32(_mm256_mulhi_epi16(_mm256_unpackhi_epi32(value, value), gainSecond), 15);
      }
      __m256i* out = reinterpret_cast<__m256i*>(acc);
      _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), first));
      _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1), second));
      acc += 16;
      gainFirst = _mm256_add_epi32(gainFirst, fourPairs);
      gainSecond = _mm256_add_epi32(gainSecond, fourPairs);
      position += 8 * s;
    }
  }
}

}  // namespace

void MixPlainAvx2(const MixJob& job, int32_t* acc) { MixAvx2<false>(job, acc); }
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc) { MixAvx2<true>(job, acc); }
