// The real-time effects: the presets of a mix and the kernels the mixer's real-time effect host
// (audio/mixer/realtime_host.h) runs on 64-frame blocks, and the records and block kernels the offline
// effects (effects/dsp) share with them.
//
// Offered here:
//   realtime_presets.h  CRealTimeDSPPresets, CRealTimeDSPMaster, CRealTimeDSP and RealTimeHostCalls:
//                       the document side; the song owns one set (main thread)
//   realtime_kernels.h  ResonantFilterProcess, ModDelayProcess, CombReverbProcess, RealTimeDistort and
//                       their states; InstallRealTimeHost, which the program's start-up calls to join the
//                       presets, the host and the kernels (the host's thread of blocks)
//   dsp_shared.h        LfoState, SoftLimitState/AudioSoftLimit, OnePoleSmooth, FilterState, the
//                       real-time soft clip and the sweeping delay (DelaySweepProcess): any thread
//   dsp_stream.h        whole-stream and block reads and writes of sound objects for the kernels, and
//                       kernels run on a memory source's stored values into a memory sink of its layout
#pragma once

#include "audio/realtime/dsp_shared.h"
#include "audio/realtime/realtime_kernels.h"
#include "audio/realtime/realtime_presets.h"
