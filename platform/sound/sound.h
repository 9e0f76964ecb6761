// The sound devices the output back ends (audio/output) and the recording studio play and record
// through, over SDL2 audio: one output device open at a time, signed 16-bit PCM at the mixer's rate.
// The device thread advances cursors, finishes headers and switches halves; everything else is called
// from the main thread (or a test's thread in manual mode).
//
//   dsound.h        DirectSound-like: the looping primary buffer the program writes directly
//   waveout.h       waveOut-like: queued headers, a "done" notification per header on the device thread
//   asio.h          ASIO-like: drivers listed in the registry, a pseudo-driver switching two halves
//   wavein.h        waveIn-like capture: buffers filled in turn and handed back as done
//   playsound.h     PlaySound-like playback of a WAV file over the waveOut-like device
//   sound_device.h  what they share: the PCM format record, one device at a time, the manual mode for
//                   tests (no SDL device; the test moves cursors and switches halves itself)
#pragma once

#include "platform/sound/asio.h"
#include "platform/sound/dsound.h"
#include "platform/sound/playsound.h"
#include "platform/sound/sound_device.h"
#include "platform/sound/wavein.h"
#include "platform/sound/waveout.h"
