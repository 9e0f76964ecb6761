// The per-frame mixing of one voice over a few runs of frames: the only code that touches sample data.
// The voice control (envelope, gains, end test) has already cut the voice's block into runs, so a kernel
// is a pure function of its job: it reads sample data and adds into the accumulator.
//
// Plain types and declarations only: no inline code, so that nothing built for AVX2 can stand in for
// a function the rest of the program calls.
#pragma once

#include <cstdint>

// Frames whose position advances by the step from one frame to the next and whose gains ramp by fixed
// increments: one sub-block, or several held sub-blocks back to back (no wrap, no gain change between).
// The gains of every pair of frames stay within 16 bits (the voice control ramps from one linear gain
// towards the next); the kernels may compute them in 16 bits.
struct MixRun {
  uint64_t position;  // 32.32 position at the run's first frame
  int32_t frames;     // a multiple of 8
  int32_t gainLeft;   // linear gains of the first pair of frames
  int32_t gainRight;
  int32_t incLeft;  // added after each pair of frames
  int32_t incRight;
};

struct MixJob {
  const int16_t* data;
  uint32_t fetchLimit;  // largest index of the first tap
  uint64_t step;        // 32.32 step per frame
  int32_t rightOffset;  // stereo kernels: the right sum of a frame lies this many sums after its left sum
  int32_t count;        // runs in `runs`, back to back from the accumulator's first frame
  const MixRun* runs;
};

// `acc` holds one left sum per frame (the mono kernels add only these, with the left gain); the stereo
// kernels add the right sums at acc + job.rightOffset.
using MixKernel = void (*)(const MixJob& job, int32_t* acc);

// The mixer's arithmetic, frame by frame: the reference for every faster kernel.
void MixPlainScalar(const MixJob& job, int32_t* acc);
void MixInterpolatingScalar(const MixJob& job, int32_t* acc);
// Mono kernels for the 16-track render: left gain only.
void MixPlainMonoScalar(const MixJob& job, int32_t* acc);
void MixInterpolatingMonoScalar(const MixJob& job, int32_t* acc);

// AVX2 stereo kernels, the same results bit for bit. Callable only when MixAvx2Available().
bool MixAvx2Available();
void MixPlainAvx2(const MixJob& job, int32_t* acc);
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc);

struct MixerVoice;
struct HeldSetup;

// The sub-block schedule of one live voice, mixing with `kernel` (the mixer's own).
using MixScheduler = void (*)(MixerVoice& v, int32_t rateShift, int32_t rightOffset, MixKernel kernel,
                              int32_t* acc);

// A whole block of the voice table with the AVX2 kernels: held voices are mixed here, every other live
// voice goes to `schedule` with the job kernel of the variant; voices that start inside a block are left
// to the caller. Returns whether there were any. Callable only when MixAvx2Available().
// `setups` holds one per voice, kept from block to block.
bool MixBlockAvx2(bool interpolate, MixerVoice* voices, HeldSetup* setups, int32_t count, int32_t rateShift,
                  int32_t rightOffset, MixScheduler schedule, int32_t* acc);

// The block's output: each frame's left and right sums saturated to 16 bits, interleaved into `block`
// (frames x 2 samples); and the largest peak magnitude of the sums of every second frame (the even
// ones), before saturation. `acc` holds the left sums, then the right sums; frames is a multiple of 8.
void MixOutputScalar(const int32_t* acc, int32_t frames, int16_t* block, uint32_t* leftMax,
                     uint32_t* rightMax);
// The same with AVX2. Callable only when MixAvx2Available().
void MixOutputAvx2(const int32_t* acc, int32_t frames, int16_t* block, uint32_t* leftMax, uint32_t* rightMax);
