// Small helpers for the mixer tests: play blocks, ramp samples, rendering whole blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"

namespace mixer_test {

// Every test starts and ends with the module closed and clean.
struct MixerReset {
  MixerReset() { MixerResetModule(); }
  ~MixerReset() {
    MixerClose();
    MixerResetModule();
  }
};

// A play block at full scale, no envelope movement (level held at 0), one-shot.
inline MixerSample Block(const std::vector<int16_t>& data, uint32_t end, uint32_t pitch = 0x10000) {
  MixerSample s{};
  s.data = data.data();
  s.format = 1;
  s.start = 0;
  s.loopStart = 0;
  s.loopEnd = end;
  s.end = end;
  s.pitch = pitch;
  return s;
}

// Sample i holds a value that identifies i (for i below 500), with the read-ahead margin after `length`.
inline int16_t RampValue(uint32_t i) {
  return static_cast<int16_t>(static_cast<int32_t>(i % 500) * 64 - 16000);
}
inline std::vector<int16_t> Ramp(uint32_t length) {
  std::vector<int16_t> d(length + kMixerReadAhead);
  for (uint32_t i = 0; i < d.size(); ++i) d[i] = RampValue(i);
  return d;
}

// What the plain variant adds for one sample at full gain on each side.
inline int16_t PlainFull(int32_t sample) { return static_cast<int16_t>(2 * ((sample * 32767) >> 16)); }

inline std::vector<int16_t> RenderBlocks(int blocks) {
  const int32_t samples = MixerFramesPerBlock() * 2;
  std::vector<int16_t> out(static_cast<size_t>(blocks * samples));
  for (int b = 0; b < blocks; ++b) MixerSynthesizeBlock(out.data() + b * samples);
  return out;
}

inline const MixerVoice& Voice(int index) {
  int32_t count = 0;
  return MixerVoiceTable(&count)[index];
}

}  // namespace mixer_test
