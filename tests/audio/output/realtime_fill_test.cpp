// The fills never allocate or release memory: each back end is filled, and its device notifications
// run, with the allocation guard armed.
#include "tests/audio/mixer/alloc_guard.h"
#include "tests/audio/output/output_test_util.h"

namespace {

using output_test::Output;
using output_test::StartVoice;

class RealtimeFill : public Output {};

TEST_F(RealtimeFill, DirectSoundFill) {
  // The second pass repeats the fills after MixerEnableMMX, so both render settings run under the
  // guard; the close lets StartVoice open the mixer afresh.
  for (const bool interpolate : {false, true}) {
    MixerClose();
    StartVoice(44100);
    if (interpolate) MixerEnableMMX();
    MixerOpenDS(nullptr);
    ASSERT_EQ(MixerError(), 0);
    int rendered = 0;
    alloc_guard::Armed armed;
    // 200 steps of 1000 bytes, just under four 256-byte blocks each, wrapped at 32768 so the
    // cursor passes the end several times.
    for (DWORD cursor = 0; cursor < 200000; cursor += 1000) {
      DirectSoundManualSetCursor(cursor % 32768);
      rendered += MixerFillDS(8, 8);
    }
    EXPECT_EQ(armed.Violations(), 0);
    // Without this, fills that rendered nothing would also pass the guard.
    EXPECT_GT(rendered, 100);
  }
}

TEST_F(RealtimeFill, WaveOutFillAndNotification) {
  StartVoice(44100);
  WAVE_SetMixerParams(-1, 12, 12, 0);
  SetMixerType(MIXER_TYPE_WAVEOUT);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  // Sized before the guard is armed, so the test's own allocation is not counted: 12 blocks of 128
  // samples, the 3072 bytes each notification copies out.
  std::vector<int16_t> played(12 * 128);
  alloc_guard::Armed armed;
  MixerFillDS(20, 20);
  for (int i = 0; i < 50; ++i) WaveOutManualDone(played.data(), 12 * 256);  // queue, then render inside
  EXPECT_EQ(armed.Violations(), 0);
  EXPECT_EQ(GetBogusBufferCount(), 0);
}

TEST_F(RealtimeFill, AsioFillAndBufferSwitch) {
  StartVoice(44100);
  ASIO_SetMixerParams(0, 16, 0, 0);
  SetMixerType(MIXER_TYPE_ASIO);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  alloc_guard::Armed armed;
  for (int i = 0; i < 50; ++i) {
    // Two blocks a call, so a 16-block half takes eight calls before a fill returns 0; only then
    // does the switch come.
    while (MixerFillDS(2, 16) > 0) {
    }
    AsioManualBufferSwitch(i % 2);
  }
  EXPECT_EQ(armed.Violations(), 0);
  EXPECT_EQ(GetBogusBufferCount(), 0);
}

TEST_F(RealtimeFill, CircularAsioFill) {
  StartVoice(44100);
  ASIO_SetMixerParams(0, 16, 0, 1);
  SetMixerType(MIXER_TYPE_ASIO);
  MixerOpenDS(nullptr);
  // The only switch, made before arming, so the guard covers the fills alone.
  AsioManualBufferSwitch(0);
  alloc_guard::Armed armed;
  for (int i = 0; i < 50; ++i) MixerFillDS(3, 16);
  EXPECT_EQ(armed.Violations(), 0);
}

}  // namespace
