// AVX2 kernels: eight frames at a time, the same arithmetic as the frame-by-frame kernels.
// This file is compiled with AVX2 enabled; it holds no inline code shared with other files, so nothing
// built for AVX2 can stand in for a function the rest of the program calls.
#include <immintrin.h>

#include "audio/mixer/mixer_kernels.h"

namespace {

// How a run fetches its samples. A window is 16 bytes (8 samples) read from the first tap of its first
// frame; a run uses windows only when every window lies below the fetch limit's pair, so no fetch is
// clamped and none reads past the data.
enum Fetch {
  kGather,    // one load per frame, the position clamped at the fetch limit
  kWhole,     // one window for all eight frames: steps up to 6/7
  kHalves,    // one window per four frames: steps up to 2
  kQuarters,  // one window per two frames: steps up to 6
};

inline __m128i Window(const int16_t* data, uint32_t index) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + index));
}

inline __m256i Windows(const int16_t* data, uint32_t low, uint32_t high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Window(data, low)), Window(data, high), 1);
}

// The positions of a group's eight frames, one per lane: the integer indices, and the fractions with
// the top bit flipped so that a signed compare detects the carry of an unsigned addition.
struct Lanes {
  __m256i index;
  __m256i fraction;
};

// Frame k of the group at position + k x step.
inline Lanes StartLanes(uint64_t position, uint64_t step) {
  // 64-bit positions in the lane order 0 1 4 5 and 2 3 6 7: one in-lane shuffle puts them in order.
  const __m256i s = _mm256_set1_epi64x(static_cast<long long>(step));
  const __m256i s2 = _mm256_add_epi64(s, s);
  const __m256i s4 = _mm256_add_epi64(s2, s2);
  const __m256i start = _mm256_set1_epi64x(static_cast<long long>(position));
  const __m256i a = _mm256_add_epi64(
      start, _mm256_add_epi64(_mm256_and_si256(s, _mm256_setr_epi64x(0, -1, 0, -1)),
                              _mm256_and_si256(s4, _mm256_setr_epi64x(0, 0, -1, -1))));  // 0 1 4 5
  const __m256i b = _mm256_add_epi64(a, s2);                                             // 2 3 6 7
  const __m256i index = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  const __m256i fraction = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  return Lanes{index, _mm256_xor_si256(fraction, _mm256_set1_epi32(static_cast<int>(0x80000000u)))};
}

// Eight frames on: the fraction first, its carry into the index. The fraction wrapped exactly when its
// new value lies below the step's fraction.
inline void AdvanceLanes(Lanes& lanes, __m256i stepIndex, __m256i stepFraction, __m256i stepFractionFlipped) {
  lanes.fraction = _mm256_add_epi32(lanes.fraction, stepFraction);
  const __m256i carry = _mm256_cmpgt_epi32(stepFractionFlipped, lanes.fraction);  // -1 where it wrapped
  lanes.index = _mm256_sub_epi32(_mm256_add_epi32(lanes.index, stepIndex), carry);
}

// Each lane's byte indices into its 16-byte window, from its offset r in samples: for the interpolating
// kernel the pair s[p], s[p + 1] (bytes 2r .. 2r + 3), for the plain one s[p] in the upper half over a
// zero lower half.
template <bool kInterpolate>
inline __m256i WindowBytes(__m256i offset) {
  // A true multiply: one instruction where shifts and adds would take six.
  __m256i spread = _mm256_set1_epi32(kInterpolate ? 0x02020202 : 0x02020000);
  __asm__("" : "+x"(spread));
  return _mm256_add_epi32(_mm256_mullo_epi32(offset, spread),
                          _mm256_set1_epi32(kInterpolate ? 0x03020100 : 0x01008080));
}

// The index in lane `lane` (0..7), for a window's address.
template <int kLane>
inline uint32_t LaneIndex(__m256i index) {
  const __m128i half = kLane < 4 ? _mm256_castsi256_si128(index) : _mm256_extracti128_si256(index, 1);
  return static_cast<uint32_t>(kLane % 4 == 0 ? _mm_cvtsi128_si32(half) : _mm_extract_epi32(half, kLane % 4));
}

// The eight frames' first taps: for the interpolating kernel the pair s[p], s[p + 1] in the lower and
// upper half of each lane; for the plain one s[p] in the upper half over a zero lower half.
template <bool kInterpolate, Fetch kFetch>
inline __m256i Taps(const int16_t* data, __m256i index, __m256i limit) {
  if constexpr (kFetch == kGather) {
    const __m256i clamped = _mm256_min_epu32(index, limit);
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), clamped, 2);
    return kInterpolate ? pair : _mm256_slli_epi32(pair, 16);
  } else if constexpr (kFetch == kWhole) {
    const __m256i base = _mm256_broadcastd_epi32(_mm256_castsi256_si128(index));
    const __m256i bytes = WindowBytes<kInterpolate>(_mm256_sub_epi32(index, base));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Window(data, LaneIndex<0>(index))), bytes);
  } else if constexpr (kFetch == kHalves) {
    const __m256i base = _mm256_shuffle_epi32(index, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256i bytes = WindowBytes<kInterpolate>(_mm256_sub_epi32(index, base));
    return _mm256_shuffle_epi8(Windows(data, LaneIndex<0>(index), LaneIndex<4>(index)), bytes);
  } else {
    const __m256i base = _mm256_shuffle_epi32(index, _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i bytes = WindowBytes<kInterpolate>(_mm256_sub_epi32(index, base));
    // Frames 0, 1 | 4, 5 from the windows of frames 0 and 4, frames 2, 3 | 6, 7 from those of 2 and 6.
    const __m256i first = _mm256_shuffle_epi8(Windows(data, LaneIndex<0>(index), LaneIndex<4>(index)), bytes);
    const __m256i second =
        _mm256_shuffle_epi8(Windows(data, LaneIndex<2>(index), LaneIndex<6>(index)), bytes);
    return _mm256_blend_epi32(first, second, 0xCC);
  }
}

// The gains of frames 0..7 of a group, ramping once per pair: the interpolating kernel keeps them in the
// lower 16 bits of each lane over a zero upper half (a multiply-add then gives value x gain), the plain
// kernel in the upper 16 bits over a zero lower half (a high multiply of the upper halves).
template <bool kInterpolate, bool kRamp>
inline __m256i GroupGains(int32_t gain, int32_t inc) {
  __m256i g = _mm256_set1_epi32(gain);
  if constexpr (kRamp) {
    g = _mm256_add_epi32(
        g, _mm256_mullo_epi32(_mm256_set1_epi32(inc), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
  }
  return kInterpolate ? _mm256_and_si256(g, _mm256_set1_epi32(0xFFFF)) : _mm256_slli_epi32(g, 16);
}

template <bool kInterpolate>
inline __m256i GroupAdvance(int32_t inc) {
  const uint32_t four = static_cast<uint32_t>(inc) * 4u;
  return _mm256_set1_epi32(static_cast<int>(kInterpolate ? four & 0xFFFFu : four << 16));
}

template <bool kInterpolate, Fetch kFetch, bool kRamp>
void MixRunAvx2(const MixJob& job, const MixRun& run, int32_t* left) {
  const int16_t* const data = job.data;
  const uint64_t s = job.step;
  const uint32_t groupIndex = static_cast<uint32_t>((8 * s) >> 32);
  const uint32_t groupFraction = static_cast<uint32_t>(8 * s);
  const __m256i stepIndex = _mm256_set1_epi32(static_cast<int>(groupIndex));
  const __m256i stepFraction = _mm256_set1_epi32(static_cast<int>(groupFraction));
  const __m256i stepFractionFlipped = _mm256_set1_epi32(static_cast<int>(groupFraction ^ 0x80000000u));
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(job.fetchLimit));
  int32_t* const right = left + job.rightOffset;
  const int32_t frames = run.frames;
  Lanes lanes = StartLanes(run.position, s);
  __m256i gainLeft = GroupGains<kInterpolate, kRamp>(run.gainLeft, run.incLeft);
  __m256i gainRight = GroupGains<kInterpolate, kRamp>(run.gainRight, run.incRight);
  const __m256i advanceLeft = GroupAdvance<kInterpolate>(run.incLeft);
  const __m256i advanceRight = GroupAdvance<kInterpolate>(run.incRight);
  // With the flipped top bit, fraction >> 17 is f ^ 0x4000, f the 15-bit weight of the second tap.
  const __m256i weightBias = _mm256_set1_epi32(0x40003FFF);
  const __m256i lowWordTwice = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0,
                                                1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);

  for (int32_t frame = 0; frame < frames; frame += 8) {
    const __m256i taps = Taps<kInterpolate, kFetch>(data, lanes.index, limit);
    __m256i l, r;
    if constexpr (kInterpolate) {
      // (32767 - f, f) in the two halves: one multiply-add blends the pair.
      const __m256i f = _mm256_srli_epi32(lanes.fraction, 17);
      const __m256i weights = _mm256_xor_si256(_mm256_shuffle_epi8(f, lowWordTwice), weightBias);
      const __m256i value = _mm256_srai_epi32(_mm256_madd_epi16(taps, weights), 15);
      l = _mm256_srai_epi32(_mm256_madd_epi16(value, gainLeft), 15);
      r = _mm256_srai_epi32(_mm256_madd_epi16(value, gainRight), 15);
      if constexpr (kRamp) {
        gainLeft = _mm256_add_epi16(gainLeft, advanceLeft);
        gainRight = _mm256_add_epi16(gainRight, advanceRight);
      }
    } else {
      // The high multiply gives (s x gain) >> 16 in the upper half; the shift doubles it into the lane.
      l = _mm256_srai_epi32(_mm256_mulhi_epi16(taps, gainLeft), 15);
      r = _mm256_srai_epi32(_mm256_mulhi_epi16(taps, gainRight), 15);
      if constexpr (kRamp) {
        gainLeft = _mm256_add_epi32(gainLeft, advanceLeft);
        gainRight = _mm256_add_epi32(gainRight, advanceRight);
      }
    }
    __m256i* outLeft = reinterpret_cast<__m256i*>(left + frame);
    __m256i* outRight = reinterpret_cast<__m256i*>(right + frame);
    _mm256_storeu_si256(outLeft, _mm256_add_epi32(_mm256_loadu_si256(outLeft), l));
    _mm256_storeu_si256(outRight, _mm256_add_epi32(_mm256_loadu_si256(outRight), r));
    AdvanceLanes(lanes, stepIndex, stepFraction, stepFractionFlipped);
  }
}

template <bool kInterpolate, Fetch kFetch>
void MixRunAvx2(const MixJob& job, const MixRun& run, int32_t* left) {
  if (run.incLeft == 0 && run.incRight == 0) {
    MixRunAvx2<kInterpolate, kFetch, false>(job, run, left);
  } else {
    MixRunAvx2<kInterpolate, kFetch, true>(job, run, left);
  }
}

template <bool kInterpolate>
void MixAvx2(const MixJob& job, int32_t* acc) {
  const uint64_t s = job.step;
  const uint64_t fetchLimit = job.fetchLimit;
  const Fetch windowed = 7 * s <= (uint64_t{6} << 32) ? kWhole
                         : s <= (uint64_t{2} << 32)   ? kHalves
                         : s <= (uint64_t{6} << 32)   ? kQuarters
                                                      : kGather;
  int32_t* left = acc;
  for (int32_t i = 0; i < job.count; ++i) {
    const MixRun& run = job.runs[i];
    // The run's last first tap, without wrapping at 2^32: windows up to 7 samples beyond it stay below the
    // limit's pair.
    const uint64_t first = run.position >> 32;
    const uint64_t last =
        first + ((static_cast<uint32_t>(run.position) + static_cast<uint64_t>(run.frames - 1) * s) >> 32);
    const Fetch fetch = last + 6 <= fetchLimit ? windowed : kGather;
    if (fetch == kWhole) {
      MixRunAvx2<kInterpolate, kWhole>(job, run, left);
    } else if (fetch == kHalves) {
      MixRunAvx2<kInterpolate, kHalves>(job, run, left);
    } else if (fetch == kQuarters) {
      MixRunAvx2<kInterpolate, kQuarters>(job, run, left);
    } else if (fetchLimit <= 0x7FFFFFFEu) {
      MixRunAvx2<kInterpolate, kGather>(job, run, left);
    } else {
      // The gather takes signed 32-bit indices.
      MixJob one = job;
      one.count = 1;
      one.runs = &run;
      if (kInterpolate) {
        MixInterpolatingScalar(one, left);
      } else {
        MixPlainScalar(one, left);
      }
    }
    left += run.frames;
  }
}

}  // namespace

void MixPlainAvx2(const MixJob& job, int32_t* acc) { MixAvx2<false>(job, acc); }
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc) { MixAvx2<true>(job, acc); }
