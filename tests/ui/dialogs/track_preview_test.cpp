// The preview thread: started on an imported track, it plays through the synthesiser until stopped;
// stopping waits for it, and starts and stops in a row leave nothing running.
#include "ui/dialogs/track_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/soundobj/audio_object.h"
#include "audio/synth/synth.h"
#include "platform/sound/sound_device.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/pools.h"
#include "song/trk.h"
#include "tests/platform/sound/device_clock_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/track_dialogs_test_support.h"

namespace {

class TrackPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    pool_.ReserveMemoryPool(4 << 20);
    CurrentPool = &pool_;
    folder_ = plivex_test::MakeTempDir("preview");
    const CString path((LinuxPathToWindows(folder_.string()) + "\\loop.wav").c_str());
    track_dialogs_test::WriteWav(folder_ / "loop.wav", 1, 0.5, 0.06);
    track_ = std::make_unique<CTrk>();
    ASSERT_EQ(track_->ImportWav(path, 1), 0);
    Shell().synth = &synth_;
    MixerOpen(32, 44100);
  }
  void TearDown() override {
    StopPreviewThread();
    synth_.Stop();
    MixerClose();
    track_.reset();
    Shell().synth = nullptr;
    CurrentPool = nullptr;
  }
  CVGlobal pool_;
  std::filesystem::path folder_;
  CSynth synth_;
  std::unique_ptr<CTrk> track_;
};

TEST_F(TrackPreview, StartsPlaysAndStops) {
  ASSERT_EQ(StartPreviewThread(track_.get(), 120.0f), 1);
  EXPECT_TRUE(PreviewThreadRunning());
  EXPECT_EQ(track_->GetPreviewState(), 1);
  EXPECT_EQ(track_->GetPreviewMaxBlocks(), 32);
  EXPECT_EQ(track_->GetPreviewLeadBlocks(), 64);
  StopPreviewThread();
  EXPECT_FALSE(PreviewThreadRunning());
  EXPECT_EQ(track_->GetPreviewState(), 0);
  uint32_t left = 1;
  uint32_t right = 1;
  GetPreviewPeaks(&left, &right);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(right, 0u);
}

TEST_F(TrackPreview, RapidRestartsLeaveOneThreadAtMost) {
  for (int i = 0; i < 50; ++i) ASSERT_EQ(StartPreviewThread(track_.get(), 100.0f + i), 1);
  EXPECT_TRUE(PreviewThreadRunning());
  StopPreviewThread();
  EXPECT_FALSE(PreviewThreadRunning());
}

TEST_F(TrackPreview, NoTrackNoPreview) { EXPECT_EQ(StartPreviewThread(nullptr, 120.0f), 0); }

// The pump after the preview ended releases the voices and waits while the device plays until they
// have ended; a device that plays nothing is given up on after a quarter of a second.
TEST_F(TrackPreview, DrainWaitsForTheReleasesWhileTheDevicePlays) {
  SoundResetForTests();
  SoundSetManualMode(true);
  for (const bool plays : {true, false}) {
    SCOPED_TRACE(plays ? "playing device" : "still device");
    std::unique_ptr<sound_test::DeviceClock> playing;
    std::unique_ptr<ScopedManualClock> still;
    if (plays) {
      playing = std::make_unique<sound_test::DeviceClock>(5000);
    } else {
      still = std::make_unique<ScopedManualClock>(5000);
    }
    track_->SetSynth(&synth_);
    ASSERT_EQ(synth_.Start(), 1);
    track_->BeginPreview(120.0f);
    EXPECT_EQ(track_->PreviewPump(), 1);
    ASSERT_GT(MixerActiveVoices(), 0);
    const DWORD ended = timeGetTime();
    track_->EndPreview();
    EXPECT_EQ(track_->PreviewPump(), 0);
    const DWORD waited = timeGetTime() - ended;
    EXPECT_FALSE(synth_.IsOutputOpen());
    if (plays) {
      EXPECT_EQ(MixerActiveVoices(), 0);
      EXPECT_LT(waited, 250u);
    } else {
      EXPECT_GT(MixerActiveVoices(), 0);
      EXPECT_EQ(waited, 250u);
    }
    MixerKillSample(0, 0);
  }
  SoundResetForTests();
}

}  // namespace

#include "tests/ui/screens/studio_fixture.h"

namespace {

// The preview's peaks on the studio's level meters: lit while it sounds, out again once it stops.
class PreviewMeters : public screens_test::StudioScreenTest {
 protected:
  void SetUp() override {
    StudioScreenTest::SetUp();
    Open(32);
    ui->ShowRemixingStudio();
    wavFolder_ = plivex_test::MakeTempDir("meters");
    track_dialogs_test::WriteWav(wavFolder_ / "loop.wav", 1, 0.4, 0.5);
    const CString path((LinuxPathToWindows(wavFolder_.string()) + "\\loop.wav").c_str());
    CPoolGuard guard(&trackPool_);
    ASSERT_EQ(trackPool_.ReserveMemoryPool(4 << 20), 1);
    track_ = std::make_unique<CTrk>();
    ASSERT_EQ(track_->ImportWav(path, 1), 0);
    Shell().synth = &synth_;
    MixerOpen(32, 44100);
  }
  void TearDown() override {
    StopPreviewThread();
    synth_.Stop();
    MixerClose();
    {
      CPoolGuard guard(&trackPool_);
      track_.reset();
    }
    Shell().synth = nullptr;
    StudioScreenTest::TearDown();
  }
  bool AnyLit() const {
    for (int meter = 0; meter < 2; ++meter)
      for (int lamp = 0; lamp < kMeterLampCount; ++lamp)
        if (ui->IsMeterLampLit(meter, lamp)) return true;
    return false;
  }
  // The dialogs' meter timer, until the meters light (a bounded real-time wait: the mixer runs on
  // the audio device's own clock).
  bool LightUp() {
    for (int i = 0; i < 4000 && !AnyLit(); ++i) {
      DrawPreviewMeters();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return AnyLit();
  }
  std::filesystem::path wavFolder_;
  CVGlobal trackPool_;
  CSynth synth_;
  std::unique_ptr<CTrk> track_;
};

TEST_F(PreviewMeters, GoOutWhenThePreviewStops) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(StartPreviewThread(track_.get(), 120.0f), 1);
    ASSERT_TRUE(LightUp()) << round;
    StopPreviewThread();
    EXPECT_FALSE(AnyLit()) << round;
  }
}

}  // namespace
