// AVX2 kernels: eight frames at a time, the same arithmetic as the frame-by-frame kernels.
// This file is compiled with AVX2 enabled; it holds no inline code shared with other files, so nothing
// built for AVX2 can stand in for a function the rest of the program calls.
#include <immintrin.h>

#include "audio/mixer/mixer_kernels.h"

namespace {

// Positions of frames 0..7 split into indices and fractions, in the lane order 0 1 4 5 | 2 3 6 7 that
// the final interleave of left and right turns back into frame order.
struct Positions {
  __m256i index;
  __m256 low;
  __m256 high;
};

inline Positions PositionsAt(uint64_t position, __m256i offsetsLow, __m256i offsetsHigh) {
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(position));
  Positions out;
  out.low = _mm256_castsi256_ps(_mm256_add_epi64(p, offsetsLow));
  out.high = _mm256_castsi256_ps(_mm256_add_epi64(p, offsetsHigh));
  out.index = _mm256_castps_si256(_mm256_shuffle_ps(out.low, out.high, _MM_SHUFFLE(3, 1, 3, 1)));
  return out;
}

// The dwords (s[p], s[p + 1]) at the eight indices, when all of them lie in s[base .. base + 16]: two
// loads and a permute instead of a gather.
inline __m256i PairsInWindow(const int16_t* data, uint32_t base, __m256i index) {
  const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base));
  const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base + 1));
  const __m256i r = _mm256_sub_epi32(index, _mm256_set1_epi32(static_cast<int>(base)));
  const __m256i half = _mm256_srli_epi32(r, 1);
  const __m256 fromEven = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, half));
  const __m256 fromOdd = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, half));
  const __m256 oddLane = _mm256_castsi256_ps(_mm256_slli_epi32(r, 31));
  return _mm256_castps_si256(_mm256_blendv_ps(fromEven, fromOdd, oddLane));
}

inline __m256i PairsGathered(const int16_t* data, __m256i index, __m256i limit) {
  const __m256i clamped = _mm256_min_epu32(index, limit);
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), clamped, 2);
}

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
  // Below a step of 2 the eight frames of a group span at most 16 samples.
  const bool narrow = s < (uint64_t{2} << 32);
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(job.fetchLimit));
  const __m256i pairOfLane = _mm256_setr_epi32(0, 0, 2, 2, 1, 1, 3, 3);
  const __m256i full = _mm256_set1_epi32(32767);
  const int groups = job.pairs / 4;
  const int16_t* const data = job.data;
  const uint64_t fetchLimit = job.fetchLimit;
  const uint64_t span = static_cast<uint64_t>(job.pairs) * 2 * s;
  const int count = job.count;
  const MixSubBlock* const blocks = job.blocks;

  for (int b = 0; b < count; ++b) {
    const MixSubBlock sb = blocks[b];
    uint64_t position = sb.position;
    // The whole sub-block reads inside s[first index .. last index + 16] and that lies below the limit.
    const bool window = narrow && ((position + span) >> 32) + 16 <= fetchLimit + 1 && (position >> 32) < fetchLimit;
    __m256i left = _mm256_add_epi32(_mm256_set1_epi32(sb.gainLeft),
                                    _mm256_mullo_epi32(pairOfLane, _mm256_set1_epi32(sb.incLeft)));
    __m256i right = _mm256_add_epi32(_mm256_set1_epi32(sb.gainRight),
                                     _mm256_mullo_epi32(pairOfLane, _mm256_set1_epi32(sb.incRight)));
    const __m256i leftStep = _mm256_set1_epi32(4 * sb.incLeft);
    const __m256i rightStep = _mm256_set1_epi32(4 * sb.incRight);
    for (int g = 0; g < groups; ++g) {
      const Positions pos = PositionsAt(position, offsetsLow, offsetsHigh);
      const __m256i pair = window ? PairsInWindow(data, static_cast<uint32_t>(position >> 32), pos.index)
                                  : PairsGathered(data, pos.index, limit);
      __m256i l, r;
      if (kInterpolate) {
        const __m256i fraction =
            _mm256_castps_si256(_mm256_shuffle_ps(pos.low, pos.high, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i f = _mm256_srli_epi32(fraction, 17);
        const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(f, 16), _mm256_sub_epi32(full, f));
        const __m256i value = _mm256_srai_epi32(_mm256_madd_epi16(pair, weights), 15);
        l = _mm256_srai_epi32(_mm256_mullo_epi32(value, left), 15);
        r = _mm256_srai_epi32(_mm256_mullo_epi32(value, right), 15);
      } else {
        const __m256i value = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
        l = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(value, left), 16), 1);
        r = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(value, right), 16), 1);
      }
      __m256i* out = reinterpret_cast<__m256i*>(acc);
      _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), _mm256_unpacklo_epi32(l, r)));
      _mm256_storeu_si256(out + 1,
                          _mm256_add_epi32(_mm256_loadu_si256(out + 1), _mm256_unpackhi_epi32(l, r)));
      acc += 16;
      left = _mm256_add_epi32(left, leftStep);
      right = _mm256_add_epi32(right, rightStep);
      position += 8 * s;
    }
  }
}

}  // namespace

void MixPlainAvx2(const MixJob& job, int32_t* acc) { MixAvx2<false>(job, acc); }
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc) { MixAvx2<true>(job, acc); }
