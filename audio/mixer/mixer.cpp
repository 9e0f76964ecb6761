// The voice mixer's module state, the voice table and the block synthesizer.
#include "audio/mixer/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "audio/mixer/realtime_host.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "audio/mixer/mixer_backend.h"
#include "audio/mixer/mixer_kernels.h"
#include "audio/mixer/mixer_voice_internal.h"

namespace {

// This equals -32768 * 32, the lowest gain word in the voices' log unit, where 65536 is one
// octave.
constexpr int32_t kSideFloor = -1048576;  // sixteen octaves down
constexpr auto kRelaxed = std::memory_order_relaxed;
// The larger of the two block lengths MixerOpen sets (32 << 1 at 44100 Hz). The sums, the carries
// and the local buffers are sized by it, so a longer block would overrun them.
constexpr int32_t kMaxBlockFrames = 64;

struct ScratchDeck {
  std::atomic<int32_t> pitch{0};
  std::atomic<int32_t> target{0};
  std::atomic<int32_t> increment{0};
};

// The block's sums, on a cache-line boundary so that no vector access to them straddles two lines.
struct alignas(64) Accumulator {
  int32_t sums[2 * kMaxBlockFrames];
};

// The frames of a shifted voice's last block that fall into the next block: left sums, then right sums.
struct alignas(64) Carry {
  // The right sums start at kMaxBlockFrames at both rates, unlike the accumulator, whose right
  // sums start at the current block length: 64 at 44100 Hz, 32 at 22050 Hz.
  int32_t sums[2 * kMaxBlockFrames];
  int32_t frames;
};

// A start frame further ahead than this is pulled in, so a voice waits at most 44100 frames at
// 44100 Hz.
constexpr uint32_t kMaxStartDelaySeconds = 1;

struct MixerState {
  std::atomic<int32_t> open{0};
  std::atomic<int32_t> error{0};
  int32_t voiceCount = 0;
  MixerVoice* voices = nullptr;
  Accumulator* accumulator = nullptr;
  Carry* carries = nullptr;         // one per voice, the renderer's own
  HeldSetup* heldSetups = nullptr;  // one per voice, the renderer's own
  bool carriesPending = false;      // the renderer's own: a carry holds frames for the next block
  std::atomic<uint64_t> streamFrames{0};
  uint64_t startFrame = 0;
  int32_t sampleRate = 44100;
  // 1 at 44100 Hz and 0 at 22050 Hz. Block and sub-block lengths are shifted left by it and the
  // step per output frame is halved by it, so a block lasts equally long at both rates.
  int32_t rateShift = 1;
  int32_t framesPerBlock = 64;
  int32_t blockBytes = 256;
  // The serial handed out last. MixerPlaySample steps over 0, because 0 stands for any serial in
  // Matches.
  uint16_t serialCounter = 0;
  // Both peaks are kept times 64, so that UpdatePeak can let them fall by a 64th in whole numbers;
  // the getters shift the factor out again.
  std::atomic<uint32_t> leftPeak{0};
  std::atomic<uint32_t> rightPeak{0};
  std::atomic<int32_t> mmx{0};
  std::atomic<double> masterGain{1.0};
  ScratchDeck decks[2];
  std::atomic<int32_t> scratchMinimum{4096};
  std::atomic<int32_t> scratchMaximum{131072};
  // Odd while a block renders; each render adds 1 when it starts and 1 when it ends.
  std::atomic<uint32_t> renderSequence{0};
  void (*outputCloser)() = nullptr;
  bool (*mmxProbe)() = nullptr;
  bool scalarKernels = false;
  bool avx2 = false;
  MixKernel testKernel = nullptr;
  void (*renderWaitHook)() = nullptr;
};

MixerState g;

// Marks a block render so that voice starts and MixerClose can wait for it.
class RenderScope {
 public:
  // Sequentially consistent, and done before the render reads the open flag or a key. The other
  // thread stores its change first and reads the sequence afterwards, so at least one side sees
  // the other: the render finds the voice free or the mixer closed, or the caller finds a render
  // to wait for.
  RenderScope() { g.renderSequence.fetch_add(1, std::memory_order_seq_cst); }
  ~RenderScope() { g.renderSequence.fetch_add(1, std::memory_order_release); }
  RenderScope(const RenderScope&) = delete;
  RenderScope& operator=(const RenderScope&) = delete;
};

bool IsOpen() { return g.open.load(std::memory_order_seq_cst) != 0; }

// Sets 258 when closed.
bool CheckOpen() {
  if (IsOpen()) return true;
  SetMixerError(MIXER_ERR_NOT_OPEN);
  return false;
}

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// A zero serial or key matches any, so (0, 0) picks out every busy voice and (0, 17) all voices of
// key 17. Free voices never match. The acquire load pairs with the release store in
// MixerPlaySample, so a matching voice is seen with its fields filled in.
bool Matches(const MixerVoice& v, uint16_t serial, uint16_t key) {
  const uint16_t k = v.key.load(std::memory_order_acquire);
  if (k == 0) return false;
  if (key != 0 && k != key) return false;
  return serial == 0 || v.serial.load(kRelaxed) == serial;
}

// After the stores of a change a held block depends on (see MixerVoice::settings).
void CountSettings(MixerVoice& v) { v.settings.fetch_add(1, std::memory_order_release); }

// Splits a 16.16 pitch into whole frames and a 32-bit fraction per output frame. A pitch of
// 0x18000 gives step 1 and fraction 0x80000000 at 44100 Hz; at 22050 Hz the step doubles to 3 with
// fraction 0.
void SetStep(MixerVoice& v, uint32_t pitch) {
  v.step.store(static_cast<int32_t>(pitch >> (15 + g.rateShift)), kRelaxed);
  v.stepFraction.store(pitch << (17 - g.rateShift), kRelaxed);
  CountSettings(v);
}

// Folds both gains and the pan into one log offset per side. Pan only ever attenuates: a positive
// pan lowers the right side, a negative one the left. With both gains 0 and pan 3200, left stays 0
// and right becomes -3200. The floor matters because two gains at their minimum would add up to
// twice the floor.
void UpdateSides(MixerVoice& v) {
  const int32_t both = v.channelGain.load(kRelaxed) + v.sampleGain.load(kRelaxed);
  const int32_t pan = v.pan.load(kRelaxed);
  v.leftSide.store(std::max(both + std::min(pan, 0), kSideFloor), kRelaxed);
  v.rightSide.store(std::max(both - std::max(pan, 0), kSideFloor), kRelaxed);
  CountSettings(v);
}

MixKernel StereoKernel(bool interpolate) {
  // The test kernel wins over everything, including the interpolation choice. The AVX2 kernels
  // need both the processor support found at open and no request for scalar ones.
  if (g.testKernel) return g.testKernel;
  if (!g.scalarKernels && g.avx2) return interpolate ? MixInterpolatingAvx2 : MixPlainAvx2;
  return interpolate ? MixInterpolatingScalar : MixPlainScalar;
}

// One block of one voice: the envelope, gains and end test of each sub-block are scheduled first (they
// do not depend on the sample values) as runs of frames, then the kernel mixes the runs in one pass.
// Sub-blocks that follow on without a wrap at the same held gains join one run. The renderer writes
// back only the fields it owns (position, level, gains, a stage it advanced) and frees a voice by
// writing its key last. What the other thread changes meanwhile is taken up at the next block.
[[gnu::noinline]] void RenderVoiceSubBlocks(MixerVoice& v, int32_t rateShift, int32_t rightOffset,
                                            MixKernel kernel, int32_t* acc) {
  // 16 frames at 44100 Hz, 8 at 22050 Hz. Envelope level, gain ramps and the end test move only at
  // these boundaries, never inside a sub-block.
  const int32_t subBlockFrames = 8 << rateShift;
  const int32_t rampShift = rateShift + 2;
  // Step and position are 32.32 fixed point, whole frames in the high half, so one addition moves
  // both parts and carries between them.
  const uint64_t step = (static_cast<uint64_t>(static_cast<uint32_t>(v.step.load(kRelaxed))) << 32) |
                        v.stepFraction.load(kRelaxed);
  const uint64_t subBlockAdvance = step * static_cast<uint64_t>(subBlockFrames);
  const int32_t leftSide = v.leftSide.load(kRelaxed);
  const int32_t rightSide = v.rightSide.load(kRelaxed);
  const uint32_t currentEnd = v.currentEnd.load(kRelaxed);
  uint64_t position =
      (static_cast<uint64_t>(v.position.load(kRelaxed)) << 32) | v.positionFraction.load(kRelaxed);
  int32_t level = v.level.load(kRelaxed);
  int32_t stage = v.stage.load(kRelaxed);
  int32_t left = v.leftGain.load(kRelaxed);
  int32_t right = v.rightGain.load(kRelaxed);
  int32_t newLeft = MixerLinearGain(level + leftSide);
  int32_t newRight = MixerLinearGain(level + rightSide);

  const bool oneShot = v.oneShot.load(kRelaxed) != 0;
  const uint64_t loopBack = static_cast<uint64_t>(v.loopLength.load(kRelaxed)) << 32;
  MixRun runs[kMixerSubBlocks];
  int32_t count = 0;
  bool freed = false;
  bool levelMoved = false;
  for (int32_t sub = 0; sub < kMixerSubBlocks && !freed; ++sub) {
    // The stage is an index into the envelope table, where a rate is followed by its target.
    // Adding 2 leads from 0 to 2 to 4, where the zero rate holds the level until another thread
    // writes a later stage. A zero rate anywhere also means the stage never ends by itself.
    const int32_t rate = v.envelope[stage].load(kRelaxed);
    if (rate != 0) {
      level += rate;
      levelMoved = true;
      const int32_t target = v.envelope[stage + 1].load(kRelaxed);
      // The level may step past its target, so it is set to it exactly. With level -100, rate 64
      // and target 0 it goes to -36, then to 28, which becomes 0 and ends the stage.
      if (rate > 0 ? level >= target : level <= target) {
        level = target;
        // A release written meanwhile by MixerStopSample wins over this stage change.
        int32_t expected = stage;
        stage = v.stage.compare_exchange_strong(expected, stage + 2, kRelaxed) ? stage + 2 : expected;
      }
    }
    if (levelMoved) {
      newLeft = MixerLinearGain(level + leftSide);
      newRight = MixerLinearGain(level + rightSide);
      levelMoved = false;
    }
    // The shift rounds downward: at 44100 Hz a difference of 805 gives 100 and one of -5 gives -1.
    // The error does not add up, since the next sub-block starts from the exact new gain and not
    // from where the ramp ended.
    const int32_t incLeft = static_cast<int16_t>(newLeft - left) >> rampShift;
    const int32_t incRight = static_cast<int16_t>(newRight - right) >> rampShift;
    MixRun* last = count > 0 ? &runs[count - 1] : nullptr;
    if (last && incLeft == 0 && incRight == 0 && last->incLeft == 0 && last->incRight == 0 &&
        last->gainLeft == left && last->gainRight == right &&
        last->position + step * static_cast<uint64_t>(last->frames) == position) {
      last->frames += subBlockFrames;
    } else {
      runs[count++] = MixRun{position, subBlockFrames, left, right, incLeft, incRight};
    }
    left = newLeft;
    right = newRight;

    position += subBlockAdvance;
    // The run was queued before this test, so the sub-block in which the last target is reached is
    // still mixed, as a ramp to that level, before the voice is freed.
    if (stage == MIXER_STAGE_FINISHED) {
      freed = true;
    } else if (static_cast<uint32_t>(position >> 32) >= currentEnd) {
      if (oneShot) {
        freed = true;
      } else {
        // Only whole frames are taken off, so the fraction survives the wrap and the pitch stays
        // true. With a loop end of 1000 and a loop length of 400, position 1003.5 becomes 603.5.
        position -= loopBack;
      }
    }
  }

  MixJob job;
  job.data = v.data.load(kRelaxed);
  job.fetchLimit = v.fetchLimit.load(kRelaxed);
  job.step = step;
  job.rightOffset = rightOffset;
  job.count = count;
  job.runs = runs;
  kernel(job, acc);

  v.position.store(static_cast<uint32_t>(position >> 32), kRelaxed);
  v.positionFraction.store(static_cast<uint32_t>(position), kRelaxed);
  v.level.store(level, kRelaxed);
  // The ramp's end values become the next block's start values, which keeps the gain continuous
  // from block to block.
  v.leftGain.store(static_cast<int16_t>(left), kRelaxed);
  v.rightGain.store(static_cast<int16_t>(right), kRelaxed);
  v.leftGainLog.store(level + leftSide, kRelaxed);
  v.rightGainLog.store(level + rightSide, kRelaxed);
  // Level, stage and gains may have moved: the voice's held setup is worked out afresh.
  g.heldSetups[&v - g.voices].stamp = kNoHeldSetup;
  // The release order makes the write-back above visible to a thread that finds the key 0. Freed
  // any earlier, the voice could be handed out while its old position and gains were still being
  // stored.
  if (freed) v.key.store(0, std::memory_order_release);
}

// A voice that starts on the block grid; the others wait or render shifted (RenderOffGrid).
bool OnGrid(const MixerVoice& v) { return v.startDelay.load(kRelaxed) == 0 && v.shift.load(kRelaxed) == 0; }

// One block of one live voice: a held one as one run, everything else through the sub-block schedule.
[[gnu::always_inline]] inline void RenderVoiceBlock(MixerVoice& v, int32_t rateShift, int32_t rightOffset,
                                                    MixKernel kernel, int32_t* acc) {
  HeldBlock held;
  if (!ScheduleHeldBlock(v, rateShift, held)) {
    RenderVoiceSubBlocks(v, rateShift, rightOffset, kernel, acc);
    return;
  }
  // A held voice needs no schedule: its gains stay put for the whole block, so a single run covers
  // it.
  const MixJob job{held.data, held.fetchLimit, held.step, rightOffset, 1, &held.run};
  kernel(job, acc);
  FinishHeldBlock(v, held);
}

// Falls by a 64th per block unless the new maximum is higher: 64000 drops to 63000 in a silent
// block. Below 64 the shift gives 0 and the value stops falling, but such a value already reads as
// 0 through the getters.
void UpdatePeak(std::atomic<uint32_t>& peak, uint32_t maximum) {
  const uint32_t p = peak.load(kRelaxed);
  peak.store(std::max(maximum, p - (p >> 6)), kRelaxed);
}

// Voices that start inside a block: each waits out its delay, then renders its blocks as if on the grid
// into a block of its own, which lands `shift` frames later; the frames past the block's end carry over
// to the next block.
void RenderOffGrid(bool interpolate, int32_t frames, int32_t* acc) {
  const MixKernel kernel = StereoKernel(interpolate);
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    if (v.key.load(std::memory_order_seq_cst) == 0 || OnGrid(v)) continue;
    // With 64-frame blocks and a delay of 100, the first block only lowers the delay to 36. The
    // second turns 36 into the shift and renders: 28 frames land at 36..63, and the other 36 carry
    // over to frames 0..35 of the third block. The shift then stays for the life of the voice.
    const uint32_t delay = v.startDelay.load(kRelaxed);
    if (delay >= static_cast<uint32_t>(frames)) {
      v.startDelay.store(delay - static_cast<uint32_t>(frames), kRelaxed);
      continue;
    }
    if (delay != 0) {
      v.shift.store(static_cast<int32_t>(delay), kRelaxed);
      v.startDelay.store(0, kRelaxed);
    }
    const int32_t shift = v.shift.load(kRelaxed);
    // The voice needs a buffer of its own because the kernel adds from frame 0, while its output
    // belongs `shift` frames later and partly in another block.
    alignas(64) int32_t own[2 * kMaxBlockFrames];
    std::memset(own, 0, sizeof(own));
    RenderVoiceBlock(v, g.rateShift, frames, kernel, own);
    const int32_t inBlock = frames - shift;
    for (int32_t f = 0; f < inBlock; ++f) {
      acc[shift + f] += own[f];
      acc[frames + shift + f] += own[frames + f];
    }
    // The slot is empty here, as SynthesizeBlock has already added and cleared last block's
    // carries; that order is what allows plain assignment.
    Carry& carry = g.carries[i];
    for (int32_t f = 0; f < shift; ++f) {
      carry.sums[f] = own[inBlock + f];
      carry.sums[kMaxBlockFrames + f] = own[frames + inBlock + f];
    }
    carry.frames = shift;
    g.carriesPending = true;
  }
}

void SynthesizeBlock(bool interpolate, int16_t* first, uint32_t firstBytes, int16_t* second) {
  // Must come before the open test below. MixerClose clears the flag and then waits, so a render
  // that still saw the mixer open is waited for before the tables are deleted.
  RenderScope scope;
  const int32_t frames = g.framesPerBlock;
  const uint32_t samples = static_cast<uint32_t>(frames) * 2;
  // The output may be split over two areas, as at the end of a ring buffer. This counts 16-bit
  // samples: with a 128-sample block and firstBytes 100, 50 samples go to the first area and 78 to
  // the second. When the first holds the whole block, the second is not touched and may be null.
  const uint32_t toFirst = std::min(firstBytes / 2, samples);
  if (!IsOpen()) {
    std::memset(first, 0, toFirst * 2);
    if (toFirst < samples) std::memset(second, 0, (samples - toFirst) * 2);
    return;
  }
  // Left sums of the block's frames, then its right sums.
  int32_t* acc = g.accumulator->sums;
  std::memset(acc, 0, samples * sizeof(int32_t));
  MixerVoice* const voices = g.voices;
  const int32_t count = g.voiceCount;
  const int32_t rateShift = g.rateShift;
  // Carries are added whatever the state of their voice. The tail of a voice that ended, was
  // killed or was replaced after the last block is therefore still heard, not cut at the block
  // boundary.
  if (g.carriesPending) {
    for (int32_t i = 0; i < count; ++i) {
      Carry& carry = g.carries[i];
      if (carry.frames == 0) continue;
      for (int32_t f = 0; f < carry.frames; ++f) {
        acc[f] += carry.sums[f];
        acc[frames + f] += carry.sums[kMaxBlockFrames + f];
      }
      carry.frames = 0;
    }
    g.carriesPending = false;
  }
  bool offGrid = false;
  // A test kernel forces the voice-by-voice loop, since it has to be called for each voice. The
  // output stage further down does not look at it and may still use AVX2.
  if (!g.testKernel && !g.scalarKernels && g.avx2) {
    offGrid =
        MixBlockAvx2(interpolate, voices, g.heldSetups, count, rateShift, frames, RenderVoiceSubBlocks, acc);
  } else {
    const MixKernel kernel = StereoKernel(interpolate);
    for (int32_t i = 0; i < count; ++i) {
      MixerVoice& v = voices[i];
      if (v.key.load(std::memory_order_seq_cst) == 0) continue;
      if (OnGrid(v)) {
        RenderVoiceBlock(v, rateShift, frames, kernel, acc);
      } else {
        offGrid = true;
      }
    }
  }
  // Runs after the voices on the grid, and only if at least one voice is waiting or shifted.
  if (offGrid) RenderOffGrid(interpolate, frames, acc);

  alignas(32) int16_t block[2 * kMaxBlockFrames];
  uint32_t leftMax = 0;
  uint32_t rightMax = 0;
  if (!g.scalarKernels && g.avx2) {
    MixOutputAvx2(acc, frames, block, &leftMax, &rightMax);
  } else {
    MixOutputScalar(acc, frames, block, &leftMax, &rightMax);
  }
  std::memcpy(first, block, toFirst * 2);
  if (toFirst < samples) std::memcpy(second, block + toFirst, (samples - toFirst) * 2);
  // Counted once the block is written out, so between blocks it is the number of the next block's
  // first frame, which StartDelay relies on. A closed mixer returns earlier and the clock stands
  // still.
  g.streamFrames.store(g.streamFrames.load(kRelaxed) + static_cast<uint64_t>(frames), kRelaxed);
  UpdatePeak(g.leftPeak, leftMax);
  UpdatePeak(g.rightPeak, rightMax);
}

// The voices of one key, 64 frames in the 44100-Hz geometry, into a mono accumulator.
void SynthesizeKeyMono(bool interpolate, uint16_t key, int32_t* mono) {
  const MixKernel kernel = interpolate ? MixInterpolatingMonoScalar : MixPlainMonoScalar;
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    // Shift 1 means the 64-frame geometry even when the mixer is open at 22050 Hz. This moves the
    // voices on just as a stereo block does, but leaves the stream clock and the peaks alone.
    if (v.key.load(std::memory_order_seq_cst) == key) RenderVoiceBlock(v, 1, 0, kernel, mono);
  }
}

void SynthesizeKeyMonoPlain(uint16_t key, int32_t* mono) { SynthesizeKeyMono(false, key, mono); }
void SynthesizeKeyMonoMMX(uint16_t key, int32_t* mono) { SynthesizeKeyMono(true, key, mono); }

bool ProcessorHasMmx() {
#if defined(__x86_64__) || defined(__i386__)
  if (!HasCpuidInstruction()) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  // Bit 23 of EDX from CPUID leaf 1 reports MMX.
  return (d & (1u << 23)) != 0;
#else
  return false;
#endif
}

int32_t Quantise(int32_t pitch) {
  // Rounds down to a coarser grid for larger values: 255 becomes 254, 5000 becomes 4992.
  pitch = pitch < 256 ? (pitch & ~1) : (pitch & ~15);
  // std::clamp needs its upper bound not below the lower one, so a maximum set below the minimum
  // counts as the minimum.
  return std::clamp(pitch, g.scratchMinimum.load(kRelaxed),
                    std::max(g.scratchMinimum.load(kRelaxed), g.scratchMaximum.load(kRelaxed)));
}

// Any number is accepted: 0 and below mean the first deck, 1 and above the second.
ScratchDeck& Deck(int32_t deck) { return g.decks[deck < 1 ? 0 : 1]; }

template <typename Change>
void UpdateMatches(uint16_t serial, uint16_t key, Change change) {
  if (!CheckOpen()) return;
  // Set up front and overwritten at the first match, so the error tells whether any voice was
  // changed.
  SetMixerError(MIXER_ERR_NO_MATCH);
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    if (!Matches(v, serial, key)) continue;
    change(v);
    UpdateSides(v);
    SetMixerError(MIXER_OK);
  }
}

// Frames from the next block's first frame to the start frame asked for.
uint32_t StartDelay() {
  const uint64_t next = g.streamFrames.load(kRelaxed);
  // A start frame not ahead of the stream means no delay; this also keeps the unsigned subtraction
  // below from wrapping.
  if (g.startFrame <= next) return 0;
  return static_cast<uint32_t>(
      std::min<uint64_t>(g.startFrame - next, kMaxStartDelaySeconds * static_cast<uint32_t>(g.sampleRate)));
}

// trunc(word x ratio) into -32768..0; a NaN ratio leaves the word as it is.
int32_t ScaledGainWord(int32_t word, double ratio) {
  // The word is a log attenuation, so a ratio below 1 makes the voice louder: -1000 at 0.5 becomes
  // -500, and at 0 it reaches full level. The range tests come before the cast because converting
  // a value outside int32_t, or NaN, is undefined.
  const double scaled = static_cast<double>(word) * ratio;
  if (std::isnan(scaled)) return word;
  if (scaled <= -32768.0) return -32768;
  if (scaled >= 0.0) return 0;
  return static_cast<int32_t>(scaled);
}

}  // namespace

// ---- internal interface --------------------------------------------------------------------------

void SetMixerError(int32_t code) { g.error.store(code, kRelaxed); }
bool MixerIsOpen() { return IsOpen(); }
int32_t MixerSampleRate() { return g.sampleRate; }
int32_t MixerFramesPerBlock() { return g.framesPerBlock; }
int32_t MixerBlockBytes() { return g.blockBytes; }

void SynthesizeBlockPlain(int16_t* first, uint32_t firstBytes, int16_t* second) {
  SynthesizeBlock(false, first, firstBytes, second);
}

void SynthesizeBlockMMX(int16_t* first, uint32_t firstBytes, int16_t* second) {
  SynthesizeBlock(true, first, firstBytes, second);
}

void MixerRender(int16_t* first, uint32_t firstBytes, int16_t* second) {
  if (g.mmx.load(kRelaxed) != 0) {
    SynthesizeBlockMMX(first, firstBytes, second);
  } else {
    SynthesizeBlockPlain(first, firstBytes, second);
  }
}

void MixerSetOutputCloser(void (*closer)()) { g.outputCloser = closer; }

void MixerWaitForRender() {
  // An odd count means a block is being rendered. The loop waits for the count to change, not for
  // it to become even, so it cannot be held up by later blocks; those start after the caller's
  // stores and see them. Calling this from inside a render would never return.
  const uint32_t seen = g.renderSequence.load(std::memory_order_seq_cst);
  if ((seen & 1) == 0) return;
  if (g.renderWaitHook) g.renderWaitHook();
  while (g.renderSequence.load(std::memory_order_acquire) == seen) std::this_thread::yield();
}

// Puts the module back to its state at load. It deletes the tables without waiting, so no block
// may be rendering, and it neither calls the output closer nor touches avx2, which MixerOpen sets
// anew.
void MixerResetModule() {
  delete[] g.voices;
  delete g.accumulator;
  delete[] g.carries;
  g.carries = nullptr;
  delete[] g.heldSetups;
  g.heldSetups = nullptr;
  g.carriesPending = false;
  g.streamFrames.store(0);
  g.startFrame = 0;
  g.open.store(0);
  g.error.store(0);
  g.voiceCount = 0;
  g.voices = nullptr;
  g.accumulator = nullptr;
  g.sampleRate = 44100;
  g.rateShift = 1;
  g.framesPerBlock = 64;
  g.blockBytes = 256;
  g.serialCounter = 0;
  g.leftPeak.store(0);
  g.rightPeak.store(0);
  g.mmx.store(0);
  g.masterGain.store(1.0);
  for (ScratchDeck& d : g.decks) {
    d.pitch.store(0);
    d.target.store(0);
    d.increment.store(0);
  }
  g.scratchMinimum.store(4096);
  g.scratchMaximum.store(131072);
  g.outputCloser = nullptr;
  g.mmxProbe = nullptr;
  g.scalarKernels = false;
  g.testKernel = nullptr;
  g.renderWaitHook = nullptr;
}

void MixerSetMmxProbe(bool (*probe)()) { g.mmxProbe = probe; }
void MixerUseScalarKernels(bool scalar) { g.scalarKernels = scalar; }
void MixerSetKernelForTests(MixKernel kernel) { g.testKernel = kernel; }
void MixerSetRenderWaitHookForTests(void (*hook)()) { g.renderWaitHook = hook; }

MixerVoice* MixerVoiceTable(int32_t* count) {
  if (count) *count = IsOpen() ? g.voiceCount : 0;
  return IsOpen() ? g.voices : nullptr;
}

bool HasCpuidInstruction() {
#if defined(__x86_64__)
  // The ID flag (bit 21 of the flags register) can be toggled only where CPUID exists.
  const unsigned long long before = __readeflags();
  // Flips the flag, reads it back and restores the register before deciding, so the caller's flags
  // are left as they were.
  __writeeflags(before ^ (1ull << 21));
  const unsigned long long after = __readeflags();
  __writeeflags(before);
  return ((before ^ after) & (1ull << 21)) != 0;
#elif defined(__i386__)
  const unsigned int before = __readeflags();
  __writeeflags(before ^ (1u << 21));
  const unsigned int after = __readeflags();
  __writeeflags(before);
  return ((before ^ after) & (1u << 21)) != 0;
#else
  return false;
#endif
}

// Holds for every voice started from now on until it is set again; MixerOpen puts it back to 0,
// which means at once.
void MixerSetStartFrame(uint64_t frame) { g.startFrame = frame; }
uint64_t MixerStreamFrames() { return g.streamFrames.load(kRelaxed); }

double MixerMasterGain() { return g.masterGain.load(kRelaxed); }
bool MixerMmxSelected() { return g.mmx.load(kRelaxed) != 0; }

// ---- exported interface --------------------------------------------------------------------------

extern "C" {

void MixerOpen(uint32_t voices, int32_t rate) {
  if (IsOpen()) {
    SetMixerError(MIXER_ERR_ALREADY_OPEN);
    return;
  }
  // Only the low byte counts: 257 opens one voice, and 256 is refused as none.
  const int32_t count = static_cast<int32_t>(voices & 0xFF);
  if (count == 0) {
    SetMixerError(MIXER_ERR_NO_VOICES);
    return;
  }
  if (rate != 44100 && rate != 22050) {
    SetMixerError(MIXER_ERR_BAD_RATE);
    return;
  }
  const int32_t rateShift = rate == 44100 ? 1 : 0;
  const int32_t frames = 32 << rateShift;
  MixerVoice* table = new (std::nothrow) MixerVoice[static_cast<size_t>(count)]();
  Accumulator* acc = new (std::nothrow) Accumulator();
  Carry* carries = new (std::nothrow) Carry[static_cast<size_t>(count)]();
  HeldSetup* setups = new (std::nothrow) HeldSetup[static_cast<size_t>(count)]();
  // All four allocations succeed or none is kept; deleting the null ones is harmless, and the
  // module state has not been touched yet.
  if (!table || !acc || !carries || !setups) {
    delete[] table;
    delete acc;
    delete[] carries;
    delete[] setups;
    SetMixerError(MIXER_ERR_NO_MEMORY);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Key 0 marks the voice free. Envelope entries 4 and 7 are the zero rates at which a stage
    // comes to rest.
    table[i].key.store(0, kRelaxed);
    table[i].envelope[4].store(0, kRelaxed);
    table[i].envelope[7].store(0, kRelaxed);
    setups[i].stamp = kNoHeldSetup;
  }
  g.voices = table;
  g.accumulator = acc;
  g.carries = carries;
  g.heldSetups = setups;
  g.carriesPending = false;
  g.streamFrames.store(0, kRelaxed);
  g.startFrame = 0;
  g.voiceCount = count;
  g.sampleRate = rate;
  g.rateShift = rateShift;
  g.framesPerBlock = frames;
  // Two channels of 16 bits make 4 bytes a frame: 256 bytes at 44100 Hz, 128 at 22050 Hz.
  g.blockBytes = frames * 4;
  g.serialCounter = 1;
  g.leftPeak.store(0, kRelaxed);
  g.rightPeak.store(0, kRelaxed);
  g.avx2 = MixAvx2Available();
  // Opened last, so a render that sees the flag also sees the tables and sizes stored above.
  g.open.store(1, std::memory_order_seq_cst);
  SetMixerError(MIXER_OK);
}

void MixerClose(void) {
  // The output goes first, even when the mixer is already closed, so that whatever feeds on the
  // renderer stops before the tables go.
  if (g.outputCloser) g.outputCloser();
  if (IsOpen()) {
    // The order is fixed: clear the flag, wait out the block in progress, then delete. Deleting
    // before the wait would pull the tables from under that block.
    g.open.store(0, std::memory_order_seq_cst);
    MixerWaitForRender();
    delete[] g.voices;
    delete g.accumulator;
    delete[] g.carries;
    delete[] g.heldSetups;
    g.voices = nullptr;
    g.accumulator = nullptr;
    g.carries = nullptr;
    g.heldSetups = nullptr;
    g.voiceCount = 0;
  }
  SetMixerError(MIXER_OK);
}

void MixerEnableMMX(void) {
  if (!CheckOpen()) return;
  const bool hasMmx = g.mmxProbe ? g.mmxProbe() : ProcessorHasMmx();
  if (!hasMmx) {
    SetMixerError(MIXER_ERR_NO_MMX);
    return;
  }
  // This flag selects interpolating playback; with it off the plain kernels run. It is not reset
  // by closing and opening again.
  g.mmx.store(1, kRelaxed);
  SetMixerError(MIXER_OK);
}

void MixerDisableMMX(void) {
  if (!CheckOpen()) return;
  g.mmx.store(0, kRelaxed);
  SetMixerError(MIXER_OK);
}

int32_t MixerError(void) { return g.error.load(kRelaxed); }

int32_t MixerActiveVoices(void) {
  if (!CheckOpen()) return 0;
  int32_t active = 0;
  for (int32_t i = 0; i < g.voiceCount; ++i) active += g.voices[i].key.load(kRelaxed) != 0 ? 1 : 0;
  SetMixerError(MIXER_OK);
  return active;
}

void MixerSetPeak(const int16_t* block) {
  if (!block) return;
  uint32_t left = 0;
  uint32_t right = 0;
  for (int32_t f = 0; f < kRealTimeBlockFrames; ++f) {
    // Widened to 32 bits before abs, since -32768 has no positive counterpart in 16 bits. The
    // factor 64 below matches the scale UpdatePeak keeps.
    left = std::max(left, static_cast<uint32_t>(std::abs(static_cast<int32_t>(block[2 * f]))));
    right = std::max(right, static_cast<uint32_t>(std::abs(static_cast<int32_t>(block[2 * f + 1]))));
  }
  g.leftPeak.store(left * 64, kRelaxed);
  g.rightPeak.store(right * 64, kRelaxed);
}

uint32_t MixerLeftPeak(void) {
  if (!CheckOpen()) return 0;
  SetMixerError(MIXER_OK);
  return g.leftPeak.load(kRelaxed) >> 6;
}

uint32_t MixerRightPeak(void) {
  if (!CheckOpen()) return 0;
  SetMixerError(MIXER_OK);
  return g.rightPeak.load(kRelaxed) >> 6;
}

// Starts a sample and returns its serial, or 0 on failure. The key must not be 0, as that would
// leave the voice marked free. With no free voice the oldest is taken over, so an open mixer does
// not refuse a start for lack of voices.
uint16_t MixerPlaySample(const MixerSample* block, uint16_t key) {
  SetMixerError(MIXER_OK);
  if (!CheckOpen()) return 0;
  if (block->format == 1 && (reinterpret_cast<uintptr_t>(block->data) & 1) != 0) {
    SetMixerError(MIXER_ERR_ODD_ADDRESS);
    return 0;
  }
  uint16_t serial = static_cast<uint16_t>(g.serialCounter + 1);
  // The counter wraps from 65535 to 1.
  if (serial == 0) serial = 1;
  g.serialCounter = serial;

  int32_t chosen = -1;
  for (int32_t i = 0; i < g.voiceCount && chosen < 0; ++i) {
    if (g.voices[i].key.load(std::memory_order_acquire) == 0) chosen = i;
  }
  if (chosen < 0) {
    // Steal the voice started longest ago; ties go to the later voice.
    int32_t oldest = -1;
    for (int32_t i = 0; i < g.voiceCount; ++i) {
      // The difference is taken modulo 65536, so it stays right across the wrap: with serial 3, a
      // voice started as 65530 has age 9.
      const int32_t age = static_cast<uint16_t>(serial - g.voices[i].serial.load(kRelaxed));
      if (age >= oldest) {
        oldest = age;
        chosen = i;
      }
    }
    // Freed before the wait, so that a block starting meanwhile skips the voice. Without the wait,
    // a block still holding it would write its old position and gains over the new ones.
    g.voices[chosen].key.store(0, std::memory_order_seq_cst);
  }
  // A voice killed or stolen while another thread renders is rewritten only after that block.
  MixerWaitForRender();

  MixerVoice& v = g.voices[chosen];
  // Gain words are scaled by 32 into the log unit, so -2048 becomes -65536, one octave down or
  // half the amplitude.
  v.channelGain.store(block->channelGain * 32, kRelaxed);
  v.sampleGain.store(block->sampleGain * 32, kRelaxed);
  v.pan.store(block->pan * 32, kRelaxed);
  UpdateSides(v);

  const int32_t start = block->envelopeStart * 32;
  const int32_t t1 = block->target1 * 32;
  const int32_t t2 = block->target2 * 32;
  const int32_t t3 = block->target3 * 32;
  // Rates arrive without direction; the sign comes from comparing each start with its target. When
  // the two are equal the rate stays positive, and a nonzero rate then reaches the target in the
  // first sub-block.
  const int32_t r1 = start > t1 ? -static_cast<int32_t>(block->rate1) : block->rate1;
  const int32_t r2 = t1 > t2 ? -static_cast<int32_t>(block->rate2) : block->rate2;
  const int32_t r3 = t2 > t3 ? -static_cast<int32_t>(block->rate3) : block->rate3;
  const int32_t table[8] = {r1, t1, r2, t2, 0, r3, t3, 0};
  for (int i = 0; i < 8; ++i) v.envelope[i].store(table[i], kRelaxed);
  v.level.store(start, kRelaxed);
  v.stage.store(MIXER_STAGE_ATTACK, kRelaxed);
  // Gains begin at the envelope's start level. Otherwise the first ramp would set out from
  // whatever the slot's previous sample left behind.
  const int32_t leftLog = start + v.leftSide.load(kRelaxed);
  const int32_t rightLog = start + v.rightSide.load(kRelaxed);
  v.leftGain.store(static_cast<int16_t>(MixerLinearGain(leftLog)), kRelaxed);
  v.rightGain.store(static_cast<int16_t>(MixerLinearGain(rightLog)), kRelaxed);
  v.leftGainLog.store(leftLog, kRelaxed);
  v.rightGainLog.store(rightLog, kRelaxed);

  SetStep(v, block->pitch);
  v.positionFraction.store(0, kRelaxed);
  v.data.store(block->data, kRelaxed);
  v.loopFlag.store(block->loopFlag, kRelaxed);
  v.position.store(block->start, kRelaxed);
  v.loopEnd.store(block->loopEnd, kRelaxed);
  v.end.store(block->end, kRelaxed);
  v.loopLength.store(block->loopEnd - block->loopStart, kRelaxed);
  // A looping voice wraps at the loop end; a one-shot is freed at the sample end. MixerStopSample
  // can later switch the first kind to the second.
  v.currentEnd.store(block->loopFlag != 0 ? block->loopEnd : block->end, kRelaxed);
  v.oneShot.store(block->loopFlag == 0 ? 1 : 0, kRelaxed);
  // The highest index at which a pair of samples may be fetched. An end of 1000 gives
  // kMixerReadAhead + 998, so the data must stay readable for kMixerReadAhead samples past the
  // later of the two ends.
  const uint64_t limit = static_cast<uint64_t>(std::max(block->end, block->loopEnd)) + kMixerReadAhead - 2;
  v.fetchLimit.store(static_cast<uint32_t>(std::min<uint64_t>(limit, 0xFFFFFFFEu)), kRelaxed);
  v.startDelay.store(StartDelay(), kRelaxed);
  v.shift.store(0, kRelaxed);

  v.serial.store(serial, kRelaxed);
  CountSettings(v);
  // Stored last with release order: this is what makes the voice live, and a render that sees the
  // key sees every field above.
  v.key.store(key, std::memory_order_release);
  return serial;
}

int32_t MixerStopSample(uint16_t serial, uint16_t key) {
  if (!CheckOpen()) return 0;
  SetMixerError(MIXER_ERR_NO_MATCH);
  int32_t result = 0;
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    if (!Matches(v, serial, key)) continue;
    // Only the stage is written here; the renderer runs the release and frees the voice when it
    // finishes or reaches its end. The voice stays busy until then.
    v.stage.store(MIXER_STAGE_RELEASE, kRelaxed);
    // A voice with loop flag 1 leaves its loop and plays on to the sample end. One with another
    // nonzero flag keeps looping while it releases.
    if (v.loopFlag.load(kRelaxed) == 1) {
      v.oneShot.store(1, kRelaxed);
      v.currentEnd.store(v.end.load(kRelaxed), kRelaxed);
    }
    CountSettings(v);
    SetMixerError(MIXER_OK);
    result = static_cast<int32_t>(v.end.load(kRelaxed) - v.position.load(kRelaxed));
  }
  return result;
}

int32_t MixerKillSample(uint16_t serial, uint16_t key) {
  if (!CheckOpen()) return 0;
  SetMixerError(MIXER_ERR_NO_MATCH);
  int32_t result = 0;
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    if (!Matches(v, serial, key)) continue;
    // With several matches the last one's remaining frames are returned. The position is the one
    // stored by the last block that mixed the voice.
    result = static_cast<int32_t>(v.end.load(kRelaxed) - v.position.load(kRelaxed));
    // Does not wait, so a block in progress may still read the sample; MixerReleaseMemory is the
    // call to make before its memory is freed.
    v.key.store(0, std::memory_order_seq_cst);
    SetMixerError(MIXER_OK);
  }
  return result;
}

int32_t MixerGetSamplePosition(uint16_t serial, uint16_t key) {
  if (!CheckOpen()) return 0;
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    if (!Matches(v, serial, key)) continue;
    SetMixerError(MIXER_OK);
    // Counted from one loop length before the end. With end 10000 and loop length 4000, position
    // 6000 gives 0 and position 2500 gives -3500. Only the first matching voice is reported.
    return static_cast<int32_t>(v.position.load(kRelaxed) - v.end.load(kRelaxed) +
                                v.loopLength.load(kRelaxed));
  }
  SetMixerError(MIXER_ERR_NO_MATCH);
  return 0;
}

void MixerUpdateSamplePitch(uint16_t serial, uint16_t key, uint32_t pitch) {
  if (!CheckOpen()) return;
  SetMixerError(MIXER_ERR_NO_MATCH);
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    if (!Matches(v, serial, key)) continue;
    SetStep(v, pitch);
    SetMixerError(MIXER_OK);
  }
}

void MixerUpdateSampleGainExt(uint16_t serial, uint16_t key, int16_t gain) {
  UpdateMatches(serial, key, [gain](MixerVoice& v) { v.sampleGain.store(gain * 32, kRelaxed); });
}

void MixerUpdateChannelGainExt(uint16_t serial, uint16_t key, int16_t gain) {
  UpdateMatches(serial, key, [gain](MixerVoice& v) { v.channelGain.store(gain * 32, kRelaxed); });
}

void MixerUpdateSamplePanExt(uint16_t serial, uint16_t key, int16_t pan) {
  UpdateMatches(serial, key, [pan](MixerVoice& v) { v.pan.store(pan * 32, kRelaxed); });
}

void MixerUpdateGainExtRatio(uint16_t serial, uint16_t key, double ratio) {
  UpdateMatches(serial, key, [ratio](MixerVoice& v) {
    // The shift undoes the factor 32 to get the gain word back. The result replaces the stored
    // gain, so repeated calls compound: two calls at 0.5 leave a quarter of the attenuation.
    const int32_t word = v.sampleGain.load(kRelaxed) >> 5;
    v.sampleGain.store(ScaledGainWord(word, ratio) * 32, kRelaxed);
  });
}

// Caps at 1.0 without a lower limit; fmin returns the other operand for NaN, so NaN also gives
// 1.0.
void MixerSetMasterGain(double gain) { g.masterGain.store(std::fmin(gain, 1.0), kRelaxed); }

void MixerReleaseMemory(const void* first, size_t bytes) {
  if (!first || bytes == 0 || !IsOpen()) return;
  const auto low = reinterpret_cast<uintptr_t>(first);
  const uintptr_t high = low + bytes;
  bool reads = false;
  for (int32_t i = 0; i < g.voiceCount; ++i) {
    MixerVoice& v = g.voices[i];
    const auto data = reinterpret_cast<uintptr_t>(v.data.load(std::memory_order_acquire));
    if (data == 0) continue;
    // What the voice may fetch: up to the pair at its fetch limit.
    const uintptr_t last = data + (static_cast<uintptr_t>(v.fetchLimit.load(kRelaxed)) + 2) * sizeof(int16_t);
    // Both ranges exclude their end, so memory that merely touches the fetch range does not count
    // as an overlap.
    if (data >= high || last <= low) continue;
    // A free voice whose data lies there may still be in a block that began before it was freed.
    reads = true;
    if (v.key.load(std::memory_order_acquire) != 0) v.key.store(0, std::memory_order_seq_cst);
  }
  // Once this returns, no block reads the range any more, provided no new voice is started on it.
  // One wait after the loop covers all the voices freed there.
  if (reads) MixerWaitForRender();
}

int32_t MixerSynthesizeBlock(int16_t* buffer) {
  if (!CheckOpen()) return MIXER_ERR_NOT_OPEN;
  // The buffer must hold a whole block (256 bytes at 44100 Hz), which is why no second area is
  // needed.
  MixerRender(buffer, static_cast<uint32_t>(g.blockBytes), nullptr);
  SetMixerError(MIXER_OK);
  return MIXER_OK;
}

int32_t MixerSynthesize16Tracks(int16_t* buffer, uint16_t frames) {
  if (!CheckOpen()) return MIXER_ERR_NOT_OPEN;
  // Sixteen tracks of 16-bit samples, one after another: 32 bytes per frame. At most 64 frames of
  // each are filled; with a larger count the rest stays silent.
  std::memset(buffer, 0, static_cast<size_t>(frames) * 32);
  const bool interpolate = g.mmx.load(kRelaxed) != 0;
  const int32_t written = std::min<int32_t>(frames, 64);
  {
    RenderScope scope;
    // Asked again inside the scope, because the mixer may have been closed since the check at the
    // top.
    if (IsOpen()) {
      int32_t mono[64];
      for (uint16_t key = 1; key <= 16; ++key) {
        std::memset(mono, 0, sizeof(mono));
        if (interpolate) {
          SynthesizeKeyMonoMMX(key, mono);
        } else {
          SynthesizeKeyMonoPlain(key, mono);
        }
        // Key 1 owns the first track; with 64 frames, key 3 starts at sample 128.
        int16_t* track = buffer + static_cast<size_t>(key - 1) * frames;
        for (int32_t i = 0; i < written; ++i) track[i] = Saturate16(mono[i]);
      }
    }
  }
  SetMixerError(MIXER_OK);
  return MIXER_OK;
}

void MixerSetScratchMinMax(int32_t minimum, int32_t maximum) {
  // New limits apply to pitches and targets set from now on; stored ones are not clamped again.
  g.scratchMinimum.store(minimum, kRelaxed);
  g.scratchMaximum.store(maximum, kRelaxed);
  SetMixerError(MIXER_OK);
}

void MixerSetScratchPitch(int32_t pitch, int32_t deck) {
  Deck(deck).pitch.store(Quantise(pitch), kRelaxed);
  SetMixerError(MIXER_OK);
}

void MixerSetScratchPitchTarget(int32_t pitch, int32_t deck) {
  Deck(deck).target.store(Quantise(pitch), kRelaxed);
  SetMixerError(MIXER_OK);
}

void MixerSetScratchPitchIncrement(int32_t increment, int32_t deck) {
  // Rounds down to a multiple of 4, negative values too: 7 becomes 4 and -5 becomes -8. Values 1
  // to 3 become 0, which means no movement.
  Deck(deck).increment.store(increment & ~3, kRelaxed);
  SetMixerError(MIXER_OK);
}

int32_t MixerGetScratchPitch(int32_t deck) {
  SetMixerError(MIXER_OK);
  return Deck(deck).pitch.load(kRelaxed);
}

// Moves each deck one increment toward its target. From 65536 to 66560 in steps of 400 it passes
// 65936 and 66336, then stops at 66560; the call after that clears the increment.
void MixerIncrementPitch(void) {
  for (int32_t deck = 0; deck < 2; ++deck) {
    ScratchDeck& d = g.decks[deck];
    const int32_t increment = d.increment.load(kRelaxed);
    if (increment == 0) continue;
    const int32_t pitch = d.pitch.load(kRelaxed);
    const int32_t target = d.target.load(kRelaxed);
    // In 64 bits: a large increment must stop at the target, not wrap past it.
    const int64_t stepped = static_cast<int64_t>(pitch) + increment;
    int32_t next;
    if (increment < 0) {
      // A target that lies behind the direction of travel also ends the movement, with the pitch
      // left as it is.
      if (pitch <= target) {
        d.increment.store(0, kRelaxed);
        continue;
      }
      next = static_cast<int32_t>(std::max<int64_t>(stepped, target));
    } else {
      if (pitch >= target) {
        d.increment.store(0, kRelaxed);
        continue;
      }
      next = static_cast<int32_t>(std::min<int64_t>(stepped, target));
    }
    d.pitch.store(next, kRelaxed);
    // The decks play under keys 17 and 18, above the sixteen track keys; serial 0 reaches every
    // voice of that key.
    MixerUpdateSamplePitch(0, static_cast<uint16_t>(17 + deck), static_cast<uint32_t>(next));
  }
}

}  // extern "C"
