// The per-frame mixing of one voice over a run of sub-blocks: the only code that touches sample data.
// The voice control (envelope, gains, end test) has already scheduled each sub-block, so a kernel is a
// pure function of its job: it reads sample data and adds into the accumulator.
//
// Plain types only: this header is also compiled with AVX2 enabled, so it must hold no inline code.
#pragma once

#include <cstdint>

// The gains of every pair of a sub-block stay within 16 bits (the voice control ramps from one linear gain
// towards the next); the kernels may compute them in 16 bits.
struct MixSubBlock {
  uint64_t position;  // 32.32 position at the sub-block's first frame
  int32_t gainLeft;   // linear gains of the first pair of frames
  int32_t gainRight;
  int32_t incLeft;  // added after each pair of frames
  int32_t incRight;
};

struct MixJob {
  const int16_t* data;
  uint32_t fetchLimit;  // largest index of the first tap
  uint64_t step;        // 32.32 step per frame
  int32_t pairs;        // pairs of frames per sub-block: 4 or 8
  int32_t count;        // sub-blocks in `blocks`
  const MixSubBlock* blocks;
};

// Stereo kernels: `acc` holds left, right sums interleaved, 2 x pairs x 2 per sub-block, back to back.
using MixKernel = void (*)(const MixJob& job, int32_t* acc);

// The mixer's arithmetic, frame by frame: the reference for every faster kernel.
void MixPlainScalar(const MixJob& job, int32_t* acc);
void MixInterpolatingScalar(const MixJob& job, int32_t* acc);
// Mono kernels for the 16-track render: left gain only, one sum per frame.
void MixPlainMonoScalar(const MixJob& job, int32_t* acc);
void MixInterpolatingMonoScalar(const MixJob& job, int32_t* acc);

// AVX2 kernels, the same results bit for bit. Callable only when MixAvx2Available().
bool MixAvx2Available();
void MixPlainAvx2(const MixJob& job, int32_t* acc);
void MixInterpolatingAvx2(const MixJob& job, int32_t* acc);
