// The usual case of a voice's block, shared by the block loops: a voice held at its gains that meets no
// end in the block is one run of the whole block and needs no sub-block schedule.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_kernels.h"

struct HeldBlock {
  const int16_t* data;
  uint32_t fetchLimit;
  uint64_t step;
  MixRun run;
  uint64_t next;  // 32.32 position after the block
  uint32_t currentEnd;
};

// What the held blocks of one voice share, worked out at the first of them and kept while the voice's
// settings count stands and the sub-block schedule has not run it: one line to read per block instead
// of the voice's three. The renderer's own, one per voice.
struct alignas(64) HeldSetup {
  uint64_t stamp;  // the settings count it was made at, or kNoHeldSetup
  const int16_t* data;
  uint64_t step;
  uint64_t advance;     // over the block
  uint32_t endBound;    // the block is held while the position's integer part lies below this
  uint32_t gatherFrom;  // from this integer part on, a held block gathers its taps
  uint32_t fetchLimit;
  uint32_t gainLeft;  // the linear gains in the upper 16 bits
  uint32_t gainRight;
  uint32_t stepFraction;  // of eight frames' step
  int32_t fetch;          // the windows the step allows
  // The AVX2 block loop's window lanes for that fetch (byte indices without the carry, the carry bound)
  // and the lane fractions of a group at fraction 0.
  alignas(32) int32_t windowBytes[8];
  int32_t carryBound[8];
  int32_t laneFractions[8];
};
constexpr uint64_t kNoHeldSetup = ~uint64_t{0};

// For a live voice: fills `held` and returns true when the voice's whole block is one held run.
[[gnu::always_inline]] inline bool ScheduleHeldBlock(const MixerVoice& v, int32_t rateShift,
                                                     HeldBlock& held) {
  constexpr auto relaxed = std::memory_order_relaxed;
  const int32_t stage = v.stage.load(relaxed);
  if (stage == MIXER_STAGE_FINISHED || v.envelope[stage].load(relaxed) != 0) return false;
  const int32_t level = v.level.load(relaxed);
  const int32_t left = v.leftGain.load(relaxed);
  const int32_t right = v.rightGain.load(relaxed);
  const int32_t leftLog = level + v.leftSide.load(relaxed);
  const int32_t rightLog = level + v.rightSide.load(relaxed);
  // Level and sides as they were when the gains were made, or different ones that give the same gains.
  if ((leftLog != v.leftGainLog.load(relaxed) || rightLog != v.rightGainLog.load(relaxed)) &&
      (MixerLinearGain(leftLog) != left || MixerLinearGain(rightLog) != right)) {
    return false;
  }
  const uint64_t step = (static_cast<uint64_t>(static_cast<uint32_t>(v.step.load(relaxed))) << 32) |
                        v.stepFraction.load(relaxed);
  const int32_t frames = (8 * kMixerSubBlocks) << rateShift;
  const uint64_t advance = step * static_cast<uint64_t>(frames);
  const uint64_t position =
      (static_cast<uint64_t>(v.position.load(relaxed)) << 32) | v.positionFraction.load(relaxed);
  // Every sub-block ends below the current end (the end test passes four times).
  if ((position >> 32) + (advance >> 32) + 1 >= v.currentEnd.load(relaxed) ||
      (advance >> 32) >= 0x80000000u) {
    return false;
  }
  held.data = v.data.load(relaxed);
  held.fetchLimit = v.fetchLimit.load(relaxed);
  held.step = step;
  held.run = MixRun{position, frames, left, right, 0, 0};
  held.next = position + advance;
  held.currentEnd = v.currentEnd.load(relaxed);
  return true;
}

// After the block is mixed: the voice's new position (nothing else of a held voice changes).
[[gnu::always_inline]] inline void FinishHeldBlock(MixerVoice& v, const HeldBlock& held) {
  v.position.store(static_cast<uint32_t>(held.next >> 32), std::memory_order_relaxed);
  v.positionFraction.store(static_cast<uint32_t>(held.next), std::memory_order_relaxed);
}
