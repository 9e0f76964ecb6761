// What the mixer offers the output back ends (audio/output): the render call, its geometry, the error
// word and the close hand-shake; and the hooks its tests use.
#pragma once

#include <cstdint>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_kernels.h"

// Stores the last-error word.
void SetMixerError(int32_t code);

bool MixerIsOpen();
int32_t MixerSampleRate();      // 44100 or 22050
int32_t MixerFramesPerBlock();  // 64 or 32
int32_t MixerBlockBytes();      // 256 or 128

// Renders one block with the variant the MMX flag selects: the first firstBytes / 2 samples go to
// `first`, the rest of the block to `second`. Never allocates, locks or waits. While the mixer is
// closed it writes silence.
void MixerRender(int16_t* first, uint32_t firstBytes, int16_t* second);
void SynthesizeBlockPlain(int16_t* first, uint32_t firstBytes, int16_t* second);
void SynthesizeBlockMMX(int16_t* first, uint32_t firstBytes, int16_t* second);

// MixerClose closes the output first; the output module registers how when it opens a back end.
void MixerSetOutputCloser(void (*closer)());

// Waits until no block that began before this call is still rendering on another thread.
void MixerWaitForRender();

// Test hooks.
void MixerResetModule();                        // closes nothing: only for a module already closed
void MixerSetMmxProbe(bool (*probe)());         // replaces the processor test of MixerEnableMMX
void MixerUseScalarKernels(bool scalar);        // the frame-by-frame kernels instead of the SIMD ones
void MixerSetKernelForTests(MixKernel kernel);  // every stereo block through this kernel
// Runs `hook` on the waiting thread each time MixerWaitForRender finds a block rendering and waits for it.
void MixerSetRenderWaitHookForTests(void (*hook)());
MixerVoice* MixerVoiceTable(int32_t* count);  // null while closed
bool HasCpuidInstruction();
