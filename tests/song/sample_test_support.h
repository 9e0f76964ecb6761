// Samples for the tests: a pool to make them in, the mixer open at 44100 Hz, samples built from plain
// audio, and a read-back of the play block a voice was started with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "services/pools.h"
#include "song/sample.h"

namespace sample_test {

// A loaded sample from CurrentPool holding `audio` at `rate`, 16-bit mono, not padded.
inline CSample* NewSample(const std::vector<int16_t>& audio, uint32_t rate) {
  CSample proto;
  proto.SetRate(rate);
  CSample* s = proto.Clone(const_cast<int16_t*>(audio.data()), static_cast<uint32_t>(audio.size() * 2), 0);
  if (!s) return nullptr;
  s->SetHeaderWord(CSample::kPlaybackRateOffset, rate);
  s->SetHeaderWord(CSample::kBitsOffset, 16);
  s->SetHeaderWord(CSample::kChannelsOffset, 1);
  s->SetLowKey(0);
  s->SetHighKey(127);
  s->SetRootKey(60);
  return s;
}

inline std::vector<int16_t> Ramp(size_t n, int16_t from = 1) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(from + static_cast<int16_t>(i % 20000));
  return v;
}

// What a voice holds of the block it was started with, in the block's own units.
struct Voice {
  bool found = false;
  const int16_t* data = nullptr;
  uint32_t end = 0;
  uint32_t loopEnd = 0;
  uint32_t pitch = 0;
  int32_t channelGain = 0;
  int32_t sampleGain = 0;
  int32_t pan = 0;
  int32_t envelopeStart = 0;
  // The envelope's rates (their size: the mixer signs them by direction) and targets.
  int32_t rate1 = 0, target1 = 0, rate2 = 0, target2 = 0, rate3 = 0, target3 = 0;
  int32_t stage = 0;
  int32_t oneShot = 0;
};

inline Voice FindVoice(uint32_t serial) {
  Voice out;
  int32_t count = 0;
  MixerVoice* voices = MixerVoiceTable(&count);
  for (int32_t i = 0; voices && i < count; ++i) {
    const MixerVoice& v = voices[i];
    if (v.key.load() == 0 || v.serial.load() != serial) continue;
    out.found = true;
    out.data = v.data.load();
    out.end = v.end.load();
    out.loopEnd = v.loopEnd.load();
    // At 44100 Hz the step is the pitch's whole part and the fraction its 16 low bits, shifted up.
    out.pitch = static_cast<uint32_t>(v.step.load()) << 16 | v.stepFraction.load() >> 16;
    out.channelGain = v.channelGain.load() / 32;
    out.sampleGain = v.sampleGain.load() / 32;
    out.pan = v.pan.load() / 32;
    out.envelopeStart = v.level.load() / 32;
    auto size = [](int32_t r) { return r < 0 ? -r : r; };
    out.rate1 = size(v.envelope[0].load());
    out.target1 = v.envelope[1].load() / 32;
    out.rate2 = size(v.envelope[2].load());
    out.target2 = v.envelope[3].load() / 32;
    out.rate3 = size(v.envelope[5].load());
    out.target3 = v.envelope[6].load() / 32;
    out.stage = v.stage.load();
    out.oneShot = v.oneShot.load();
  }
  return out;
}

// Every test case makes its samples in a pool of its own and plays them through an open mixer.
class SampleTest : public ::testing::Test {
 protected:
  SampleTest() {
    pool_.ReserveMemoryPool(8 << 20);
    MixerResetModule();
    MixerOpen(32, 44100);
  }
  ~SampleTest() override {
    MixerClose();
    MixerResetModule();
  }

  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
};

}  // namespace sample_test
