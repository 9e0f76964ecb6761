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

// The fetch a step allows where every window stays below the limit's pair.
inline Fetch FetchOfStep(uint64_t step) {
  return 7 * step <= (uint64_t{6} << 32) ? kWhole
         : step <= (uint64_t{2} << 32)   ? kHalves
         : step <= (uint64_t{6} << 32)   ? kQuarters
                                         : kGather;
}

// The fetch of a run: windows where the step allows them and every window stays below the limit's pair.
// `first` and `last` are the run's first and last first taps; the fetch limit is below 2^31, so with the
// first tap below it the last one does not overflow.
inline Fetch FetchOf(uint64_t step, uint32_t fetchLimit, uint64_t first, uint64_t last) {
  if (first >= fetchLimit || last + 6 > fetchLimit) return kGather;
  return FetchOfStep(step);
}

inline Fetch FetchOf(uint64_t step, uint32_t fetchLimit, const MixRun& run) {
  return FetchOf(step, fetchLimit, run.position >> 32,
                 (run.position + static_cast<uint64_t>(run.frames - 1) * step) >> 32);
}

// The constants of a variant, made once per call.
struct Constants {
  __m256i topBit;
  __m256i byteSpread;  // a window offset r times this, plus byteBase, gives the lane's byte indices
  __m256i byteBase;
  __m256i weightBias;    // see MixGroup
  __m256i lowWordTwice;  // a byte shuffle that copies each lane's lower half into its upper half
};

template <bool kInterpolate>
MIX_AVX2_INLINE Constants ConstantsOf() {
  // Interpolating: the pair s[p], s[p + 1], bytes 2r .. 2r + 3. Plain: s[p] in the upper half of the lane
  // over a zero lower half (bytes 0x80 read as zero).
  __m256i spread = _mm256_set1_epi32(kInterpolate ? 0x02020202 : 0x02020000);
  __asm__("" : "+x"(spread));  // a true multiply: one instruction where shifts and adds would take six
  return Constants{_mm256_set1_epi32(static_cast<int>(0x80000000u)), spread,
                   _mm256_set1_epi32(kInterpolate ? 0x03020100 : 0x01008080), _mm256_set1_epi32(0x40003FFF),
                   _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4,
                                    5, 8, 9, 8, 9, 12, 13, 12, 13)};
}

// What the runs of one voice share.
struct Job {
  const int16_t* data;
  uint64_t step;
  uint32_t fetchLimit;
  int32_t rightOffset;
};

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

// Each lane's byte indices into its window, from the lane's offset in samples from the window's start.
MIX_AVX2_INLINE __m256i WindowBytes(__m256i offset, const Constants& c) {
  return _mm256_add_epi32(_mm256_mullo_epi32(offset, c.byteSpread), c.byteBase);
}

// A lane's offset into its window depends only on its own fraction: for a lane r frames after the
// window's frame, the offset is the integer part of r x step, plus one exactly when the lane's fraction
// lies below the fraction of r x step (the addition carried). So the byte indices of a group are one of
// two fixed vectors, chosen by one compare, and no lane needs its integer index.
struct WindowLanes {
  __m256i bytes;         // without the carry
  __m256i carriedBytes;  // with it
  __m256i carryBound;    // the fraction of r x step, the top bit flipped
};

// The window lanes of a fetch (r counts the frames 0..7 of one window, 0..3 of each of two, 0..1 of each
// of four), and the fractions of the run's first group.
template <Fetch kFetch>
MIX_AVX2_INLINE WindowLanes WindowLanesOf(uint64_t position, uint64_t step, const Constants& c,
                                          __m256i& fraction) {
  const Lanes k = StartLanes(0, step, c);
  fraction =
      _mm256_add_epi32(k.fraction, _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(position))));
  __m256i index = k.index;
  __m256i bound = k.fraction;
  if constexpr (kFetch == kHalves) {
    index = _mm256_permute2x128_si256(index, index, 0x00);
    bound = _mm256_permute2x128_si256(bound, bound, 0x00);
  } else if constexpr (kFetch == kQuarters) {
    const __m256i pairs = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
    index = _mm256_permutevar8x32_epi32(index, pairs);
    bound = _mm256_permutevar8x32_epi32(bound, pairs);
  }
  const __m256i bytes = WindowBytes(index, c);
  return WindowLanes{bytes, _mm256_add_epi32(bytes, c.byteSpread), bound};
}

// A run's state from one group of eight frames to the next.
struct RunLanes {
  Lanes lanes;
  __m256i gainLeft;
  __m256i gainRight;
  uint64_t position;  // of frame 0
};

// The eight frames' first taps: for the interpolating kernel the pair s[p], s[p + 1] in the lower and
// upper half of each lane; for the plain one s[p] in the upper half over a zero lower half. The windows
// start at the first taps of frames 0 (whole), 0 and 4 (halves), 0, 2, 4 and 6 (quarters), taken from
// the scalar position: lane extractions would load the vector units, which are the busier ones.
template <bool kInterpolate, Fetch kFetch>
MIX_AVX2_INLINE __m256i WindowTaps(const Job& job, const WindowLanes& w, __m256i fraction,
                                   const RunLanes& s) {
  const int16_t* const data = job.data;
  const uint64_t position = s.position;
  const auto at = [&](uint32_t k) { return static_cast<uint32_t>((position + k * job.step) >> 32); };
  const __m256i bytes =
      _mm256_blendv_epi8(w.bytes, w.carriedBytes, _mm256_cmpgt_epi32(w.carryBound, fraction));
  if constexpr (kFetch == kWhole) {
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Window(data, at(0))), bytes);
  } else if constexpr (kFetch == kHalves) {
    return _mm256_shuffle_epi8(Windows(data, at(0), at(4)), bytes);
  } else {
    // Frames 0, 1 | 4, 5 from the windows of frames 0 and 4, frames 2, 3 | 6, 7 from those of 2 and 6.
    const __m256i first = _mm256_shuffle_epi8(Windows(data, at(0), at(4)), bytes);
    const __m256i second = _mm256_shuffle_epi8(Windows(data, at(2), at(6)), bytes);
    return _mm256_blend_epi32(first, second, 0xCC);
  }
}

// The gains of frames 0..7 of a group, ramping once per pair, in the upper 16 bits of each lane over a
// zero lower half: the plain kernel takes a high multiply of the upper halves, the interpolating one a
// multiply-add (which then gives upper half x gain).
template <bool kRamp>
MIX_AVX2_INLINE __m256i GroupGains(int32_t gain, int32_t inc) {
  if constexpr (!kRamp) {
    return _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(gain) << 16));
  }
  __m256i g = _mm256_set1_epi32(gain);
  if constexpr (kRamp) {
    g = _mm256_add_epi32(
        g, _mm256_mullo_epi32(_mm256_set1_epi32(inc), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
  }
  return _mm256_slli_epi32(g, 16);
}

// What the gains of a group grow by to the next group: four pairs' increments.
MIX_AVX2_INLINE __m256i GroupAdvance(int32_t inc) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(inc) * 4u) << 16));
}

// What every group of a run shares.
struct RunConstants {
  WindowLanes windows;
  __m256i stepIndex;  // eight frames' step: integer part, fraction, fraction with the top bit flipped
  __m256i stepFraction;
  __m256i stepFractionFlipped;
  __m256i limit;
  __m256i advanceLeft;
  __m256i advanceRight;
};

template <bool kInterpolate, Fetch kFetch, bool kRamp>
MIX_AVX2_INLINE void MixGroup(const Job& job, const RunConstants& k, const Constants& c, RunLanes& s,
                              int32_t* left, int32_t* right) {
  __m256i taps;
  if constexpr (kFetch == kGather) {
    const __m256i clamped = _mm256_min_epu32(s.lanes.index, k.limit);
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(job.data), clamped, 2);
    taps = kInterpolate ? pair : _mm256_slli_epi32(pair, 16);
  } else {
    taps = WindowTaps<kInterpolate, kFetch>(job, k.windows, s.lanes.fraction, s);
  }
  __m256i l, r;
  if constexpr (kInterpolate) {
    // With the flipped top bit, fraction >> 17 is f ^ 0x4000 (f the 15-bit weight of the second tap);
    // copied into both halves and flipped by weightBias it is (32767 - f, f): one multiply-add blends
    // the pair. The blended value is that sum >> 15, of which the gains' multiply-add reads 16 bits; the
    // sum doubled holds those same bits in its upper half, for an add instead of a shift (the shifts and
    // shuffles share the busiest units).
    const __m256i f = _mm256_srli_epi32(s.lanes.fraction, 17);
    const __m256i weights = _mm256_xor_si256(_mm256_shuffle_epi8(f, c.lowWordTwice), c.weightBias);
    const __m256i sum = _mm256_madd_epi16(taps, weights);
    const __m256i value = _mm256_add_epi32(sum, sum);
    l = _mm256_srai_epi32(_mm256_madd_epi16(value, s.gainLeft), 15);
    r = _mm256_srai_epi32(_mm256_madd_epi16(value, s.gainRight), 15);
    if constexpr (kRamp) {
      s.gainLeft = _mm256_add_epi32(s.gainLeft, k.advanceLeft);
      s.gainRight = _mm256_add_epi32(s.gainRight, k.advanceRight);
    }
  } else {
    // The high multiply gives (s x gain) >> 16 in the upper half; the shift doubles it into the lane.
    l = _mm256_srai_epi32(_mm256_mulhi_epi16(taps, s.gainLeft), 15);
    r = _mm256_srai_epi32(_mm256_mulhi_epi16(taps, s.gainRight), 15);
    if constexpr (kRamp) {
      s.gainLeft = _mm256_add_epi32(s.gainLeft, k.advanceLeft);
      s.gainRight = _mm256_add_epi32(s.gainRight, k.advanceRight);
    }
  }
  __m256i* outLeft = reinterpret_cast<__m256i*>(left);
  __m256i* outRight = reinterpret_cast<__m256i*>(right);
  _mm256_storeu_si256(outLeft, _mm256_add_epi32(_mm256_loadu_si256(outLeft), l));
  _mm256_storeu_si256(outRight, _mm256_add_epi32(_mm256_loadu_si256(outRight), r));
  // Eight frames on: the fraction first, its carry into the index. The fraction wrapped exactly when its
  // new value lies below the step's fraction. (The windows need no index.)
  s.lanes.fraction = _mm256_add_epi32(s.lanes.fraction, k.stepFraction);
  if constexpr (kFetch == kGather) {
    const __m256i carry = _mm256_cmpgt_epi32(k.stepFractionFlipped, s.lanes.fraction);  // -1 where it wrapped
    s.lanes.index = _mm256_sub_epi32(_mm256_add_epi32(s.lanes.index, k.stepIndex), carry);
  }
  s.position += 8 * job.step;
}

// One run. kFrames and kRightOffset, when not 0, are its length and the job's right offset known in
// advance (a held block of the block loop), so that the groups unroll and address their sums directly.
// A held block (kFrames not 0) takes its window lanes, gains and step from `setup`.
template <bool kInterpolate, Fetch kFetch, bool kRamp, int32_t kFrames, int32_t kRightOffset>
MIX_AVX2_INLINE void Mix(const Job& job, const MixRun& run, const Constants& c, int32_t* left,
                         const HeldSetup* setup) {
  int32_t* const right = left + (kRightOffset != 0 ? kRightOffset : job.rightOffset);
  RunConstants k{};
  RunLanes s{};
  if constexpr (kFetch == kGather) {
    s.lanes = StartLanes(run.position, job.step, c);
    const __m256i stepFraction = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(8 * job.step)));
    k.stepIndex = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>((8 * job.step) >> 32)));
    k.stepFraction = stepFraction;
    k.stepFractionFlipped = _mm256_xor_si256(stepFraction, c.topBit);
    k.limit = _mm256_set1_epi32(static_cast<int>(job.fetchLimit));
  } else if constexpr (kFrames != 0) {
    const __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(setup->windowBytes));
    k.windows = WindowLanes{bytes, _mm256_add_epi32(bytes, c.byteSpread),
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(setup->carryBound))};
    s.lanes.fraction =
        _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(setup->laneFractions)),
                         _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(run.position))));
    k.stepFraction = _mm256_set1_epi32(static_cast<int>(setup->stepFraction));
  } else {
    k.windows = WindowLanesOf<kFetch>(run.position, job.step, c, s.lanes.fraction);
    k.stepFraction = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(8 * job.step)));
  }
  if constexpr (kFrames != 0 && !kRamp) {
    s.gainLeft = _mm256_set1_epi32(static_cast<int>(setup->gainLeft));
    s.gainRight = _mm256_set1_epi32(static_cast<int>(setup->gainRight));
  } else {
    s.gainLeft = GroupGains<kRamp>(run.gainLeft, run.incLeft);
    s.gainRight = GroupGains<kRamp>(run.gainRight, run.incRight);
  }
  if constexpr (kRamp) {
    k.advanceLeft = GroupAdvance(run.incLeft);
    k.advanceRight = GroupAdvance(run.incRight);
  }
  s.position = run.position;
  if constexpr (kFrames != 0) {
#pragma GCC unroll 8
    for (int32_t frame = 0; frame < kFrames; frame += 8) {
      MixGroup<kInterpolate, kFetch, kRamp>(job, k, c, s, left + frame, right + frame);
    }
  } else {
    for (int32_t frame = 0; frame < run.frames; frame += 8) {
      MixGroup<kInterpolate, kFetch, kRamp>(job, k, c, s, left + frame, right + frame);
    }
  }
}

template <bool kInterpolate, bool kRamp, int32_t kFrames, int32_t kRightOffset>
MIX_AVX2_INLINE void MixOneRun(const Job& job, Fetch fetch, const MixRun& run, const Constants& c,
                               int32_t* left, const HeldSetup* setup = nullptr) {
  switch (fetch) {
    case kWhole:
      Mix<kInterpolate, kWhole, kRamp, kFrames, kRightOffset>(job, run, c, left, setup);
      break;
    case kHalves:
      Mix<kInterpolate, kHalves, kRamp, kFrames, kRightOffset>(job, run, c, left, setup);
      break;
    case kQuarters:
      Mix<kInterpolate, kQuarters, kRamp, kFrames, kRightOffset>(job, run, c, left, setup);
      break;
    case kGather:
      Mix<kInterpolate, kGather, kRamp, kFrames, kRightOffset>(job, run, c, left, setup);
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
  const Job job{mixJob.data, mixJob.step, mixJob.fetchLimit, mixJob.rightOffset};
  int32_t* left = acc;
  for (int32_t i = 0; i < mixJob.count; ++i) {
    const MixRun& run = mixJob.runs[i];
    const Fetch fetch = FetchOf(job.step, job.fetchLimit, run);
    if (run.incLeft == 0 && run.incRight == 0) {
      MixOneRun<kInterpolate, false, 0, 0>(job, fetch, run, c, left);
    } else {
      MixOneRun<kInterpolate, true, 0, 0>(job, fetch, run, c, left);
    }
    left += run.frames;
  }
}

// The window lanes of a held setup's fetch, for its step.
MIX_AVX2_INLINE void KeepWindowLanes(HeldSetup& h, const Constants& c) {
  __m256i fraction;
  WindowLanes w{};
  switch (static_cast<Fetch>(h.fetch)) {
    case kWhole:
      w = WindowLanesOf<kWhole>(0, h.step, c, fraction);
      break;
    case kHalves:
      w = WindowLanesOf<kHalves>(0, h.step, c, fraction);
      break;
    case kQuarters:
      w = WindowLanesOf<kQuarters>(0, h.step, c, fraction);
      break;
    case kGather:
      return;
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(h.windowBytes), w.bytes);
  _mm256_store_si256(reinterpret_cast<__m256i*>(h.carryBound), w.carryBound);
  _mm256_store_si256(reinterpret_cast<__m256i*>(h.laneFractions), fraction);
}

// The held block of a voice from its setup, at `position`, and the samples of its next block asked for.
template <bool kInterpolate, int32_t kFrames>
MIX_AVX2_INLINE void MixHeld(MixerVoice& v, const HeldSetup& h, uint64_t position, const Constants& c,
                             int32_t* acc) {
  const uint64_t next = position + h.advance;
  const Fetch fetch = (position >> 32) >= h.gatherFrom ? kGather : static_cast<Fetch>(h.fetch);
  const int32_t left = static_cast<int32_t>(h.gainLeft >> 16);
  const int32_t right = static_cast<int32_t>(h.gainRight >> 16);
  const MixRun run{position, kFrames, left, right, 0, 0};
  MixOneRun<kInterpolate, false, kFrames, kFrames>(Job{h.data, h.step, h.fetchLimit, kFrames}, fetch, run, c,
                                                   acc, &h);
  v.position.store(static_cast<uint32_t>(next >> 32), std::memory_order_relaxed);
  v.positionFraction.store(static_cast<uint32_t>(next), std::memory_order_relaxed);
  // The samples of the voice's next block, fetched while the other voices mix: each voice reads its
  // own data, a little per block, too many streams for the processor's prefetch to follow. The lines
  // up to this block's end were asked for a block ago; only those after them are new, asked for in
  // pairs (the processor fetches a line's neighbour in its 128-byte pair with it).
  const char* const data = reinterpret_cast<const char*>(h.data);
  const uintptr_t asked = reinterpret_cast<uintptr_t>(data + 2 * (next >> 32) + 15);
  const char* const to = data + 2 * ((next + h.advance) >> 32) + 16;
  for (const char* line = reinterpret_cast<const char*>((asked | 63) + 1); line < to; line += 128) {
    _mm_prefetch(line, _MM_HINT_T0);
  }
}

// The held voices of a block mixed here, the others through their sub-block schedule. kFrames is the
// block's length and its right offset. Returns whether a live voice starts inside a block (the mixer
// renders those).
template <bool kInterpolate, int32_t kFrames>
MIX_AVX2 bool MixBlock(MixerVoice* voices, HeldSetup* setups, int32_t count, MixScheduler schedule,
                       int32_t* acc) {
  constexpr int32_t rateShift = kFrames == 64 ? 1 : 0;
  const MixKernel kernel = kInterpolate ? MixInterpolatingAvx2 : MixPlainAvx2;
  const Constants c = ConstantsOf<kInterpolate>();
  bool offGrid = false;
  for (int32_t i = 0; i < count; ++i) {
    MixerVoice& v = voices[i];
    if (v.key.load(std::memory_order_seq_cst) == 0) continue;
    HeldSetup& h = setups[i];
    // Read before the fields: a change counted after it is taken up at the next block.
    const uint32_t settings = v.settings.load(std::memory_order_acquire);
    // A setup is made only on the grid, and only a new start (which counts) takes a voice off it.
    if (h.stamp == settings) {
      const uint64_t position = (static_cast<uint64_t>(v.position.load(std::memory_order_relaxed)) << 32) |
                                v.positionFraction.load(std::memory_order_relaxed);
      if ((position >> 32) < h.endBound) {
        MixHeld<kInterpolate, kFrames>(v, h, position, c, acc);
        continue;
      }
    }
    if ((v.startDelay.load(std::memory_order_relaxed) |
         static_cast<uint32_t>(v.shift.load(std::memory_order_relaxed))) != 0) {
      offGrid = true;
      continue;
    }
    HeldBlock held;
    if (!ScheduleHeldBlock(v, rateShift, held) || held.fetchLimit > 0x7FFFFFFEu) {
      schedule(v, rateShift, kFrames, kernel, acc);
      continue;
    }
    // Every first tap of a held block lies below the voice's current end, far below the fetch limit, so
    // the test of FetchOf shrinks to one bound (the gather, where it fails, gives the same sums): the
    // block gathers from the integer part fetchLimit - 6 - the advance's on.
    const uint64_t advance = held.next - held.run.position;
    const uint64_t advanceIndex = advance >> 32;
    h.stamp = settings;
    h.data = held.data;
    h.step = held.step;
    h.advance = advance;
    h.endBound = static_cast<uint32_t>(held.currentEnd - 1 - advanceIndex);
    h.gatherFrom =
        held.fetchLimit >= 6 + advanceIndex ? static_cast<uint32_t>(held.fetchLimit - 6 - advanceIndex) : 0;
    h.fetchLimit = held.fetchLimit;
    h.gainLeft = static_cast<uint32_t>(held.run.gainLeft) << 16;
    h.gainRight = static_cast<uint32_t>(held.run.gainRight) << 16;
    h.stepFraction = static_cast<uint32_t>(8 * held.step);
    h.fetch = FetchOfStep(held.step);
    KeepWindowLanes(h, c);
    MixHeld<kInterpolate, kFrames>(v, h, held.run.position, c, acc);
  }
  return offGrid;
}

}  // namespace

void MixPlainAvx2(const MixJob& job, int32_t* acc) { MixJobAvx2<false>(job, acc); }
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc) { MixJobAvx2<true>(job, acc); }

bool MixBlockAvx2(bool interpolate, MixerVoice* voices, HeldSetup* setups, int32_t count, int32_t rateShift,
                  int32_t rightOffset, MixScheduler schedule, int32_t* acc) {
  // The mixer's own accumulator, the right sums straight after the left ones, has the block loop; any
  // other layout goes voice by voice through the schedule.
  if (rateShift == 1 && rightOffset == 64) {
    return interpolate ? MixBlock<true, 64>(voices, setups, count, schedule, acc)
                       : MixBlock<false, 64>(voices, setups, count, schedule, acc);
  }
  if (rateShift == 0 && rightOffset == 32) {
    return interpolate ? MixBlock<true, 32>(voices, setups, count, schedule, acc)
                       : MixBlock<false, 32>(voices, setups, count, schedule, acc);
  }
  const MixKernel kernel = interpolate ? MixInterpolatingAvx2 : MixPlainAvx2;
  bool offGrid = false;
  for (int32_t i = 0; i < count; ++i) {
    MixerVoice& v = voices[i];
    if (v.key.load(std::memory_order_seq_cst) == 0) continue;
    if (v.startDelay.load(std::memory_order_relaxed) != 0 || v.shift.load(std::memory_order_relaxed) != 0) {
      offGrid = true;
      continue;
    }
    schedule(v, rateShift, rightOffset, kernel, acc);
  }
  return offGrid;
}

MIX_AVX2 void MixOutputAvx2(const int32_t* acc, int32_t frames, int16_t* block, uint32_t* leftMax,
                            uint32_t* rightMax) {
  // The saturating pack gives l0..l3 r0..r3 | l4..l7 r4..r7; one byte shuffle interleaves them.
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8,
                                              9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i even = _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
  // The magnitudes are one's-complement absolute values, so they lie below 2^31: signed and unsigned
  // maxima agree, and zero is below every one.
  __m256i peakLeft = _mm256_setzero_si256();
  __m256i peakRight = _mm256_setzero_si256();
  for (int32_t i = 0; i < frames; i += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + i));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + frames + i));
    const __m256i out = _mm256_shuffle_epi8(_mm256_packs_epi32(l, r), interleave);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 2 * i), out);
    const __m256i al = _mm256_slli_epi32(l, 6);
    const __m256i ar = _mm256_slli_epi32(r, 6);
    peakLeft =
        _mm256_max_epu32(peakLeft, _mm256_and_si256(_mm256_xor_si256(al, _mm256_srai_epi32(al, 31)), even));
    peakRight =
        _mm256_max_epu32(peakRight, _mm256_and_si256(_mm256_xor_si256(ar, _mm256_srai_epi32(ar, 31)), even));
  }
  // Left maxima in the lower half, right ones in the upper half, then down to one lane each.
  const __m256i both = _mm256_max_epu32(_mm256_permute2x128_si256(peakLeft, peakRight, 0x20),
                                        _mm256_permute2x128_si256(peakLeft, peakRight, 0x31));
  const __m256i pairs = _mm256_max_epu32(both, _mm256_shuffle_epi32(both, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m256i ones = _mm256_max_epu32(pairs, _mm256_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
  *leftMax = static_cast<uint32_t>(_mm256_cvtsi256_si32(ones));
  *rightMax = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(ones, 1)));
}
