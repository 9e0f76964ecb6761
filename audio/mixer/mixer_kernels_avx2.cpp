// AVX2 kernels: eight frames at a time, the same arithmetic as the frame-by-frame kernels.
// Only the functions of this file are built for AVX2 (each carries the target attribute), so the inline
// code of the headers it includes stays built for the baseline processor.
#include <immintrin.h>

#include <atomic>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_kernels.h"
#include "audio/mixer/mixer_voice_internal.h"

#define MIX_AVX2 [[gnu::target("avx2")]]
#define MIX_AVX2_INLINE [[gnu::always_inline, gnu::target("avx2")]] inline

namespace {

// How a run fetches its samples. A window is 16 bytes (8 samples) read from the first tap of a frame; a
// run uses windows only when every window lies below the fetch limit's pair, so that no fetch is clamped
// and none reads past the data.
enum Fetch {
  kGather,    // one load per frame, the position clamped at the fetch limit
  kWhole,     // one window for all eight frames of a group: steps up to 6/7
  kHalves,    // one window per four frames: steps up to 2
  kQuarters,  // one window per two frames: steps up to 6
};

// The fetch of a run: windows where the step allows them and every window stays below the limit's pair.
// The fetch limit is below 2^31.
inline Fetch FetchOf(uint64_t step, uint32_t fetchLimit, const MixRun& run) {
  // The run's last first tap; with the first tap below the limit the sum does not overflow.
  const uint64_t last = (run.position + static_cast<uint64_t>(run.frames - 1) * step) >> 32;
  if ((run.position >> 32) >= fetchLimit || last + 6 > fetchLimit) return kGather;
  return 7 * step <= (uint64_t{6} << 32) ? kWhole
         : step <= (uint64_t{2} << 32)   ? kHalves
         : step <= (uint64_t{6} << 32)   ? kQuarters
                                         : kGather;
}

// The constants of a variant, made once per call.
struct Constants {
  __m256i topBit;
  __m256i lowWord;
  __m256i byteSpread;  // a window offset r times this, plus byteBase, gives the lane's byte indices
  __m256i byteBase;
  __m256i weightBias;    // see Mix
  __m256i lowWordTwice;  // a byte shuffle that copies each lane's lower half into its upper half
};

template <bool kInterpolate>
MIX_AVX2_INLINE Constants ConstantsOf() {
  // Interpolating: the pair s[p], s[p + 1], bytes 2r .. 2r + 3. Plain: s[p] in the upper half of the lane
  // over a zero lower half (bytes 0x80 read as zero).
  __m256i spread = _mm256_set1_epi32(kInterpolate ? 0x02020202 : 0x02020000);
  __asm__("" : "+x"(spread));  // a true multiply: one instruction where shifts and adds would take six
  return Constants{_mm256_set1_epi32(static_cast<int>(0x80000000u)),
                   _mm256_set1_epi32(0xFFFF),
                   spread,
                   _mm256_set1_epi32(kInterpolate ? 0x03020100 : 0x01008080),
                   _mm256_set1_epi32(0x40003FFF),
                   _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4,
                                    5, 8, 9, 8, 9, 12, 13, 12, 13)};
}

// What the runs of one voice share.
struct Job {
  const int16_t* data;
  uint64_t step;
  uint64_t stepTimes[4];  // 0, 2, 4 and 6 steps
  int32_t rightOffset;
  __m256i stepIndex;  // eight frames' step: integer part, fraction, fraction with the top bit flipped
  __m256i stepFraction;
  __m256i stepFractionFlipped;
  __m256i limit;
};

MIX_AVX2_INLINE Job JobOf(const int16_t* data, uint32_t fetchLimit, uint64_t step, int32_t rightOffset,
                          const Constants& c) {
  const __m256i stepFraction = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(8 * step)));
  return Job{data,
             step,
             {0, 2 * step, 4 * step, 6 * step},
             rightOffset,
             _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>((8 * step) >> 32))),
             stepFraction,
             _mm256_xor_si256(stepFraction, c.topBit),
             _mm256_set1_epi32(static_cast<int>(fetchLimit))};
}

MIX_AVX2_INLINE __m128i Window(const int16_t* data, uint32_t index) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + index));
}

MIX_AVX2_INLINE __m256i Windows(const int16_t* data, uint32_t low, uint32_t high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Window(data, low)), Window(data, high), 1);
}

// The positions of a group's eight frames, one per lane: the integer indices, and the fractions with
// the top bit flipped so that a signed compare detects the carry of an unsigned addition.
struct Lanes {
  __m256i index;
  __m256i fraction;
};

// Frame k of the group at position + k x step.
MIX_AVX2_INLINE Lanes StartLanes(uint64_t position, uint64_t step, const Constants& c) {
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
  return Lanes{index, _mm256_xor_si256(fraction, c.topBit)};
}

// Eight frames on: the fraction first, its carry into the index. The fraction wrapped exactly when its
// new value lies below the step's fraction.
MIX_AVX2_INLINE void AdvanceLanes(Lanes& lanes, const Job& job) {
  lanes.fraction = _mm256_add_epi32(lanes.fraction, job.stepFraction);
  const __m256i carry = _mm256_cmpgt_epi32(job.stepFractionFlipped, lanes.fraction);  // -1 where it wrapped
  lanes.index = _mm256_sub_epi32(_mm256_add_epi32(lanes.index, job.stepIndex), carry);
}

// The index in lane kLane (0..7), for a window's address.
template <int kLane>
MIX_AVX2_INLINE uint32_t LaneIndex(__m256i index) {
  const __m128i half = kLane < 4 ? _mm256_castsi256_si128(index) : _mm256_extracti128_si256(index, 1);
  return static_cast<uint32_t>(kLane % 4 == 0 ? _mm_cvtsi128_si32(half) : _mm_extract_epi32(half, kLane % 4));
}

// Each lane's byte indices into its window, from the lane's offset in samples from the window's start.
MIX_AVX2_INLINE __m256i WindowBytes(__m256i offset, const Constants& c) {
  return _mm256_add_epi32(_mm256_mullo_epi32(offset, c.byteSpread), c.byteBase);
}

// The eight frames' first taps: for the interpolating kernel the pair s[p], s[p + 1] in the lower and
// upper half of each lane; for the plain one s[p] in the upper half over a zero lower half.
template <bool kInterpolate, Fetch kFetch>
MIX_AVX2_INLINE __m256i Taps(const Job& job, __m256i index, uint64_t position, const Constants& c) {
  const int16_t* const data = job.data;
  // The first taps of frames 0, 2, 4 and 6 for the quarter windows, from the scalar position: four lane
  // extractions would load the vector units, which are the busier ones.
  const auto at = [&](int k) { return static_cast<uint32_t>((position + job.stepTimes[k]) >> 32); };
  if constexpr (kFetch == kGather) {
    const __m256i clamped = _mm256_min_epu32(index, job.limit);
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), clamped, 2);
    return kInterpolate ? pair : _mm256_slli_epi32(pair, 16);
  } else if constexpr (kFetch == kWhole) {
    const __m256i base = _mm256_broadcastd_epi32(_mm256_castsi256_si128(index));
    const __m256i bytes = WindowBytes(_mm256_sub_epi32(index, base), c);
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Window(data, LaneIndex<0>(index))), bytes);
  } else if constexpr (kFetch == kHalves) {
    const __m256i base = _mm256_shuffle_epi32(index, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256i bytes = WindowBytes(_mm256_sub_epi32(index, base), c);
    return _mm256_shuffle_epi8(Windows(data, LaneIndex<0>(index), LaneIndex<4>(index)), bytes);
  } else {
    const __m256i base = _mm256_shuffle_epi32(index, _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i bytes = WindowBytes(_mm256_sub_epi32(index, base), c);
    // Frames 0, 1 | 4, 5 from the windows of frames 0 and 4, frames 2, 3 | 6, 7 from those of 2 and 6.
    const __m256i first = _mm256_shuffle_epi8(Windows(data, at(0), at(2)), bytes);
    const __m256i second = _mm256_shuffle_epi8(Windows(data, at(1), at(3)), bytes);
    return _mm256_blend_epi32(first, second, 0xCC);
  }
}

// The gains of frames 0..7 of a group, ramping once per pair: the interpolating kernel keeps them in the
// lower 16 bits of each lane over a zero upper half (a multiply-add then gives value x gain), the plain
// kernel in the upper 16 bits over a zero lower half (a high multiply of the upper halves).
template <bool kInterpolate, bool kRamp>
MIX_AVX2_INLINE __m256i GroupGains(int32_t gain, int32_t inc, const Constants& c) {
  __m256i g = _mm256_set1_epi32(gain);
  if constexpr (kRamp) {
    g = _mm256_add_epi32(
        g, _mm256_mullo_epi32(_mm256_set1_epi32(inc), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
  }
  return kInterpolate ? _mm256_and_si256(g, c.lowWord) : _mm256_slli_epi32(g, 16);
}

// What the gains of a group grow by to the next group: four pairs' increments.
template <bool kInterpolate>
MIX_AVX2_INLINE __m256i GroupAdvance(int32_t inc) {
  const uint32_t four = static_cast<uint32_t>(inc) * 4u;
  return _mm256_set1_epi32(static_cast<int>(kInterpolate ? four & 0xFFFFu : four << 16));
}

template <bool kInterpolate, Fetch kFetch, bool kRamp>
MIX_AVX2_INLINE void Mix(const Job& job, const MixRun& run, const Constants& c, int32_t* left) {
  int32_t* const right = left + job.rightOffset;
  const int32_t frames = run.frames;
  Lanes lanes = StartLanes(run.position, job.step, c);
  __m256i gainLeft = GroupGains<kInterpolate, kRamp>(run.gainLeft, run.incLeft, c);
  __m256i gainRight = GroupGains<kInterpolate, kRamp>(run.gainRight, run.incRight, c);
  const __m256i advanceLeft = GroupAdvance<kInterpolate>(run.incLeft);
  const __m256i advanceRight = GroupAdvance<kInterpolate>(run.incRight);

  uint64_t position = run.position;
  for (int32_t frame = 0; frame < frames; frame += 8, position += 8 * job.step) {
    const __m256i taps = Taps<kInterpolate, kFetch>(job, lanes.index, position, c);
    __m256i l, r;
    if constexpr (kInterpolate) {
      // With the flipped top bit, fraction >> 17 is f ^ 0x4000 (f the 15-bit weight of the second tap);
      // copied into both halves and flipped by weightBias it is (32767 - f, f): one multiply-add blends
      // the pair.
      const __m256i f = _mm256_srli_epi32(lanes.fraction, 17);
      const __m256i weights = _mm256_xor_si256(_mm256_shuffle_epi8(f, c.lowWordTwice), c.weightBias);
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
    AdvanceLanes(lanes, job);
  }
}

template <bool kInterpolate, bool kRamp>
MIX_AVX2_INLINE void MixOneRun(const Job& job, uint32_t fetchLimit, const MixRun& run, const Constants& c,
                               int32_t* left) {
  switch (FetchOf(job.step, fetchLimit, run)) {
    case kWhole:
      Mix<kInterpolate, kWhole, kRamp>(job, run, c, left);
      break;
    case kHalves:
      Mix<kInterpolate, kHalves, kRamp>(job, run, c, left);
      break;
    case kQuarters:
      Mix<kInterpolate, kQuarters, kRamp>(job, run, c, left);
      break;
    case kGather:
      Mix<kInterpolate, kGather, kRamp>(job, run, c, left);
      break;
  }
}

template <bool kInterpolate>
MIX_AVX2 void MixJobAvx2(const MixJob& mixJob, int32_t* acc) {
  if (mixJob.fetchLimit > 0x7FFFFFFEu) {
    // The gather takes signed 32-bit indices.
    if (kInterpolate) {
      MixInterpolatingScalar(mixJob, acc);
    } else {
      MixPlainScalar(mixJob, acc);
    }
    return;
  }
  const Constants c = ConstantsOf<kInterpolate>();
  const Job job = JobOf(mixJob.data, mixJob.fetchLimit, mixJob.step, mixJob.rightOffset, c);
  int32_t* left = acc;
  for (int32_t i = 0; i < mixJob.count; ++i) {
    const MixRun& run = mixJob.runs[i];
    if (run.incLeft == 0 && run.incRight == 0) {
      MixOneRun<kInterpolate, false>(job, mixJob.fetchLimit, run, c, left);
    } else {
      MixOneRun<kInterpolate, true>(job, mixJob.fetchLimit, run, c, left);
    }
    left += run.frames;
  }
}

// The held voices of a block mixed here, the others through their sub-block schedule.
template <bool kInterpolate>
MIX_AVX2 void MixBlock(MixerVoice* voices, int32_t count, int32_t rateShift, int32_t rightOffset,
                       MixScheduler schedule, int32_t* acc) {
  const MixKernel kernel = kInterpolate ? MixInterpolatingAvx2 : MixPlainAvx2;
  const Constants c = ConstantsOf<kInterpolate>();
  for (int32_t i = 0; i < count; ++i) {
    MixerVoice& v = voices[i];
    if (v.key.load(std::memory_order_seq_cst) == 0) continue;
    // Voices that start inside a block are the mixer's own (they render shifted).
    if (v.startDelay.load(std::memory_order_relaxed) != 0 || v.shift.load(std::memory_order_relaxed) != 0)
      continue;
    HeldBlock held;
    if (!ScheduleHeldBlock(v, rateShift, held) || held.fetchLimit > 0x7FFFFFFEu) {
      schedule(v, rateShift, rightOffset, kernel, acc);
      continue;
    }
    MixOneRun<kInterpolate, false>(JobOf(held.data, held.fetchLimit, held.step, rightOffset, c),
                                   held.fetchLimit, held.run, c, acc);
    FinishHeldBlock(v, held);
  }
}

}  // namespace

void MixPlainAvx2(const MixJob& job, int32_t* acc) { MixJobAvx2<false>(job, acc); }
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc) { MixJobAvx2<true>(job, acc); }

void MixBlockAvx2(bool interpolate, MixerVoice* voices, int32_t count, int32_t rateShift, int32_t rightOffset,
                  MixScheduler schedule, int32_t* acc) {
  if (interpolate) {
    MixBlock<true>(voices, count, rateShift, rightOffset, schedule, acc);
  } else {
    MixBlock<false>(voices, count, rateShift, rightOffset, schedule, acc);
  }
}
