// A demo mix with a recorded performance, ready to export: the song of the first Mix template, its
// slots played live on the injected clock while the performance was recorded, and the encoder's pin
// tapped so that a test sees every buffer the export hands over.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/export/export.h"
#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/encoder/encoder.h"
#include "platform/sound/sound_device.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/messages.h"
#include "services/pools.h"
#include "services/progress.h"
#include "song/song.h"
#include "song/trk.h"
#include "tests/audio/output/manual_audio_test_support.h"
#include "tests/support/test_support.h"
#include "tools/demo/demo_content.h"

namespace export_test {

struct TappedSample {
  std::vector<uint8_t> bytes;
  uint32_t time = 0;
  uint32_t flags = 0;
};

class ProgressTap : public ProgressLine {
 public:
  void ShowProgressText(const char* text, BOOL) override { lines.emplace_back(text ? text : ""); }
  int GetScreenType() const override { return 1; }
  std::vector<std::string> lines;
};

class DemoPerformance : public ::testing::Test {
 protected:
  DemoPerformance() : clock_(50000) {
    previous_clock_ = GetMillisecondClock();
    SetMillisecondClock(&clock_);
    ResetSongProcessState();
    ResetTrkState();
    ResetEngineGlobals();
    ResetShellState();
    ResetProgressState();
    ResetExportDialogState();
    ResetEncoderForTests();
    audio_test::OpenManualAudio(Engine().voices, 44100);
    pool_.ReserveMemoryPool(48 << 20);
    song_ = demo::MakeDemoSong(demo::MakeDemoMixes()[0], "D:");
    song_->SetSynth(&synth_);
    Shell().song = song_;
    SetProgressLine(&progress_);
    SetPinTapForTests([this](const uint8_t* data, uint32_t size, uint32_t time, uint32_t flags) {
      tapped_.push_back({std::vector<uint8_t>(data, data + size), time, flags});
    });
  }
  ~DemoPerformance() override {
    SetProgressLine(nullptr);
    ResetEncoderForTests();
    Shell().song = nullptr;
    delete song_;
    audio_test::CloseAudio();
    SetMillisecondClock(previous_clock_);
  }

  // Slots engaged and released live, one idle pass a millisecond, while the performance is recorded.
  void Record() {
    song_->SetModeWord(kModeRecord);
    song_->Play(kCodePlay, 0, -1);
    struct Key {
      DWORD ms;
      int slot;
      int value;
    };
    const Key keys[] = {{0, 0, kKeyDown},    {30, 0, kKeyUp},  {400, 4, kKeyDown},  {430, 4, kKeyUp},
                        {900, 8, kKeyDown},  {930, 8, kKeyUp}, {1400, 2, kKeyDown}, {1430, 2, kKeyUp},
                        {2200, 4, kKeyDown}, {2230, 4, kKeyUp}};
    const DWORD end = 3000;
    for (DWORD ms = 0; ms < 20000 && song_->IsPlaying(); ++ms) {
      for (const Key& k : keys)
        if (k.ms == ms) song_->PushCommand(k.slot, k.value);
      if (ms == end) song_->PushCommand(kCodeEnd, kKeyDown);
      song_->RunQueuedCommands();
      clock_.Advance(1);
    }
    ASSERT_FALSE(song_->IsPlaying());
    ASSERT_TRUE(song_->GetRecording()->HasTimedEvents());
  }

  // A Windows path for a file in a new folder of the data root.
  std::string Target(const std::string& name, std::filesystem::path* linuxPath = nullptr) {
    const std::filesystem::path p = plivex_test::MakeTempDir("export") / name;
    if (linuxPath) *linuxPath = p;
    return LinuxPathToWindows(p.string());
  }

  std::vector<int16_t> TappedPcm() const {
    std::vector<int16_t> pcm;
    for (const TappedSample& s : tapped_)
      for (size_t i = 0; i + 1 < s.bytes.size(); i += 2)
        pcm.push_back(static_cast<int16_t>(static_cast<uint16_t>(s.bytes[i] | (s.bytes[i + 1] << 8))));
    return pcm;
  }

  ManualClock clock_;
  MillisecondClock* previous_clock_ = nullptr;
  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
  CSynth synth_;
  CSong* song_ = nullptr;
  ProgressTap progress_;
  std::vector<TappedSample> tapped_;
};

}  // namespace export_test
