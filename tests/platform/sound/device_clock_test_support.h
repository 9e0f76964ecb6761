// The studio's millisecond clock for tests that listen to the live play: installed while it lives,
// it plays the manual DirectSound buffer as it moves, so what the mixer wrote is heard in real order.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound/dsound.h"
#include "platform/win/wintime.h"

namespace sound_test {

class DeviceClock : public MillisecondClock {
 public:
  explicit DeviceClock(DWORD start, DWORD rate = 44100)
      : now_(start), rate_(rate), previous_(GetMillisecondClock()) {
    SetMillisecondClock(this);
  }
  ~DeviceClock() override { SetMillisecondClock(previous_); }
  DeviceClock(const DeviceClock&) = delete;
  DeviceClock& operator=(const DeviceClock&) = delete;

  DWORD NowMs() override { return now_; }
  void SleepMs(DWORD ms) override { Advance(ms); }
  void Advance(DWORD ms) {
    for (DWORD i = 0; i < ms; ++i) {
      ++now_;
      due_ += rate_;
      const DWORD frames = static_cast<DWORD>(due_ / 1000);
      due_ %= 1000;
      if (!frames || !DirectSoundManualExists() || !DirectSoundManualPlaying()) continue;
      std::vector<int16_t> chunk(frames * 2);
      const DWORD bytes = DirectSoundManualPlay(frames * 4, chunk.data());
      played.insert(played.end(), chunk.begin(), chunk.begin() + bytes / 2);
    }
  }

  std::vector<int16_t> played;  // stereo frames as the device played them

 private:
  DWORD now_;
  DWORD rate_;
  uint64_t due_ = 0;
  MillisecondClock* previous_;
};

}  // namespace sound_test
