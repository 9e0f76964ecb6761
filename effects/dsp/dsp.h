// The offline effects' sample kernels: each reads a whole sound object (a memory source over one
// sample's audio) and writes its result into another (a memory sink), returning a sound-object status
// (audio/soundobj/audio_object.h). They keep no state between calls and allocate only from the heap.
// Called by the effect processor (effects/processor.h) on the main thread, and by benchmarks and tests.
//
// Offered here:
//   resample.h       AudioObjectRateConvert, AudioObjectResample: the polyphase rate converter
//   time_stretch.h   AudioObjectTimeStretch: the overlap-add stretcher
//   phase_vocoder.h  AudioObjectPhaseVocoder and its set-up; FftCreate and the real FFT it uses
//   chop_reverse.h   AudioObjectChop, AudioObjectChopSweep, AudioObjectReverse
//   channels.h       the channel rules, the volume sweep curves and the tempo analysis
//   level_trim.h     AudioObjectGainLimit, AudioObjectTrimSilence, AudioObjectStreamLimit
#pragma once

#include "effects/dsp/channels.h"
#include "effects/dsp/chop_reverse.h"
#include "effects/dsp/level_trim.h"
#include "effects/dsp/phase_vocoder.h"
#include "effects/dsp/resample.h"
#include "effects/dsp/time_stretch.h"
