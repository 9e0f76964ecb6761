// The live sound of a test: the mixer opened afresh on the manual sound devices (nothing reaches a
// sound card; the test plays the buffers itself), and the mixer closed with the output and the
// devices left as new, whichever devices the test used.
#pragma once

#include <cstdint>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/sound/sound_device.h"

namespace audio_test {

inline void OpenManualAudio(uint32_t voices, int32_t rate) {
  MixerOutputResetForTests();
  MixerResetModule();
  SoundResetForTests();
  SoundSetManualMode(true);
  ResetSynthEngine();
  MixerOpen(voices, rate);
}

inline void CloseAudio() {
  MixerClose();
  MixerOutputResetForTests();
  MixerResetModule();
  SoundResetForTests();
}

}  // namespace audio_test
