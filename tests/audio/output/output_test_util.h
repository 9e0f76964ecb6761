// The back-end tests' fixture: a clean mixer and output, the devices in manual mode, one voice whose
// every frame differs, and the same voice rendered straight by the mixer for comparison.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "platform/sound/asio.h"
#include "platform/sound/dsound.h"
#include "platform/sound/waveout.h"
#include "tests/audio/output/manual_audio_test_support.h"

namespace output_test {

inline const std::vector<int16_t>& VoiceData() {
  static const std::vector<int16_t> data = [] {
    std::vector<int16_t> d(3000 + kMixerReadAhead);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    return d;
  }();
  return data;
}

inline MixerSample Voice() {
  MixerSample s{};
  s.data = VoiceData().data();
  s.format = 1;
  s.loopFlag = 2;
  s.loopStart = 100;
  s.loopEnd = 3000;
  s.end = 3000;
  s.pitch = 0x13333;
  s.pan = 500;
  return s;
}

// What MixerSynthesizeBlock gives for the voice from its start, `blocks` blocks at `rate`.
inline std::vector<int16_t> Reference(int32_t rate, int blocks) {
  MixerClose();
  MixerOpen(8, rate);
  const MixerSample s = Voice();
  MixerPlaySample(&s, 1);
  const int samples = MixerFramesPerBlock() * 2;
  std::vector<int16_t> out(static_cast<size_t>(blocks * samples));
  for (int b = 0; b < blocks; ++b) MixerSynthesizeBlock(out.data() + b * samples);
  MixerClose();
  return out;
}

inline void StartVoice(int32_t rate) {
  MixerOpen(8, rate);
  const MixerSample s = Voice();
  MixerPlaySample(&s, 1);
}

class Output : public ::testing::Test {
 protected:
  Output() {
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
    SoundSetManualMode(true);
  }
  ~Output() override { audio_test::CloseAudio(); }
};

// A kernel that holds the render inside a fill until released, to catch what other threads do meanwhile.
inline std::atomic<int>& HoldState() {
  static std::atomic<int> state{0};
  return state;
}

// Holds the first call only (0 -> 1, waits for 2); later calls mix at once.
inline void HoldingKernel(const MixJob& job, int32_t* acc) {
  int expected = 0;
  if (HoldState().compare_exchange_strong(expected, 1)) {
    while (HoldState().load() != 2) std::this_thread::yield();
  }
  MixPlainScalar(job, acc);
}

// Set when a close finds a fill in progress and waits for it.
inline std::atomic<bool>& CloseWaited() {
  static std::atomic<bool> waited{false};
  return waited;
}

// One fill held inside its render on another thread while this thread asks for a second fill, then a
// close from a third thread; the held fill is released once the close waits for it (or has returned
// without waiting): what each call got, and whether the close waited for the held fill.
struct BusyFill {
  int32_t first;
  int32_t second;
  bool closeWaited;
};

inline BusyFill FillWhileAnotherFillRunsThenClose(int32_t maxBlocks, int32_t leadBlocks) {
  HoldState().store(0);
  MixerSetKernelForTests(HoldingKernel);
  std::atomic<int32_t> first{-1};
  std::thread filler([&] { first.store(MixerFillDS(maxBlocks, leadBlocks)); });
  while (HoldState().load() != 1) std::this_thread::yield();
  const int32_t second = MixerFillDS(maxBlocks, leadBlocks);
  std::atomic<bool> closeWaited{false};
  std::atomic<bool> closeReturned{false};
  CloseWaited().store(false);
  MixerOutputSetCloseWaitHookForTests([] { CloseWaited().store(true); });
  std::thread closer([&] {
    MixerCloseDS();
    closeWaited.store(HoldState().load() == 2);
    closeReturned.store(true);
  });
  while (!CloseWaited().load() && !closeReturned.load()) std::this_thread::yield();
  HoldState().store(2);
  filler.join();
  closer.join();
  MixerSetKernelForTests(nullptr);
  MixerOutputSetCloseWaitHookForTests(nullptr);
  return BusyFill{first.load(), second, closeWaited.load()};
}

}  // namespace output_test
