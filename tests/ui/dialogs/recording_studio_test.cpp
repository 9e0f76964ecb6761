// The recording studio's screen procedure on the drawn studio: its keys click the recording buttons
// (through the main window's procedure), Record and Esc make a take, Enter plays it until the poll
// hears its end, Ctrl+S asks for a take first, and Back offers to save it and shows the remixing studio.
#include <gtest/gtest.h>

#include <vector>

#include "audio/synth/performance.h"
#include "platform/sound/playsound.h"
#include "platform/sound/sound_device.h"
#include "platform/sound/wavein.h"
#include "platform/sound/waveout.h"
#include "platform/widgets/answerer.h"
#include "resources/strings.h"
#include "song/trk.h"
#include "tests/ui/screens/studio_fixture.h"
#include "ui/dialogs/recorder.h"
#include "ui/dialogs/track_file_hooks.h"
#include "ui/screens/studio_hooks.h"
#include "ui/screens/studio_procs.h"

namespace {

using plivex_widgets::Answerer;
using plivex_widgets::FileDialogDriver;

class RecordingStudioTest : public screens_test::StudioScreenTest {
 protected:
  void SetUp() override {
    StudioScreenTest::SetUp();
    SoundResetForTests();
    SoundSetManualMode(true);
    Open(16, 800, 600);
    MakeSong();
    perf.trimSilence = 0;
    perf.gainAdjustment = 0;
    Shell().performance = &perf;
    GetStudioShellHooks().callMainWindowProc = [this](UINT msg, WPARAM w, LPARAM l) {
      return RecordingStudioProc(main, msg, w, l);
    };
    ui->ShowRecordingStudio();
    ASSERT_EQ(OpenRecorder(), 1);
  }
  void TearDown() override {
    ResetRecorderForTests();
    Pump();
    ResetStudioHooks();
    ResetStudioInputState();
    Shell().performance = nullptr;
    SoundResetForTests();
    StudioScreenTest::TearDown();
  }

  void Pump() {
    MSG m{};
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  void Key(int vk, bool ctrl = false) {
    GetStudioInputState().ctrl = ctrl ? TRUE : FALSE;
    RecordingStudioProc(main, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    GetStudioInputState().ctrl = FALSE;
  }

  // A short take recorded with Ctrl+R and stopped with Esc.
  void RecordATake() {
    Key('R', true);
    std::vector<int16_t> input(8 * 1024);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>((i % 100) * 200 - 10000);
    for (int b = 0; b < 8; ++b) {
      WaveInManualCapture(input.data() + b * 1024, 2048);
      Pump();
    }
    Key(VK_ESCAPE);
    Pump();
  }

  ScopedManualClock clock;
  CPerformance perf;
};

TEST_F(RecordingStudioTest, KeysRecordStopAndPlayATake) {
  const RecorderState& s = GetRecorderState();
  EXPECT_TRUE(s.monitoring);
  Answerer answers;
  answers.MessageBox(IDOK);
  Key('S', true);  // nothing recorded yet
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(95));

  Key('R', true);
  ASSERT_TRUE(s.recording);
  std::vector<int16_t> input(4 * 1024, 2500);
  for (int b = 0; b < 4; ++b) {
    WaveInManualCapture(input.data() + b * 1024, 2048);
    Pump();
  }
  Key(VK_RETURN);  // ignored while recording
  EXPECT_FALSE(s.playing);
  Key(VK_ESCAPE);
  EXPECT_FALSE(s.recording);
  EXPECT_TRUE(s.takeReady);
  EXPECT_TRUE(s.monitoring);
  Pump();

  Key(VK_RETURN);
  ASSERT_TRUE(s.playing);
  EXPECT_TRUE(SoundIsPlaying());
  RecordingStudioProc(main, WM_TIMER, kRecorderTimer, 0);
  EXPECT_TRUE(s.playing);
  ASSERT_NE(WaveOutManualDone(nullptr, 0), nullptr);
  RecordingStudioProc(main, WM_TIMER, kRecorderTimer, 0);
  EXPECT_FALSE(s.playing);
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(RecordingStudioTest, BackOffersToSaveTheTakeAndShowsTheRemixingStudio) {
  Key('R', true);
  std::vector<int16_t> input(1024, 100);
  WaveInManualCapture(input.data(), 2048);
  Pump();
  Key(VK_ESCAPE);
  Pump();
  Answerer answers;
  answers.FileDialog([](FileDialogDriver& d) { d.Cancel(); });
  Key(VK_BACK);
  EXPECT_TRUE(answers.Errors().empty());
  EXPECT_EQ(answers.Remaining(), 0u);
  EXPECT_FALSE(GetRecorderState().prepared);
  EXPECT_FALSE(GetRecorderState().deviceOpen);
  EXPECT_NE(ui->GetScreenType(), kScreenRecording);
}

TEST_F(RecordingStudioTest, LoadToMixSavesTheTakeAndPlacesItInTheSlot) {
  InstallTrackFileHooks();
  RecordATake();
  const std::string target = LinuxPathToWindows((program / "mytake.wav").string());
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) { d.SetFileName(target).Ok(); });
  Key('L', true);
  EXPECT_TRUE(answers.Errors().empty());
  EXPECT_TRUE(std::filesystem::exists(program / "mytake.wav"));
  CTrk* track = song->GetSlotTrack(0);
  ASSERT_NE(track, nullptr);
  EXPECT_FALSE(track->IsEmpty());
}

// While it records, Record is the lit button, not Play.
TEST_F(RecordingStudioTest, RecordIsLitWhileRecordingAndPlayIsNot) {
  perf.recordIndicator = 1;
  Key('R', true);
  ASSERT_TRUE(GetRecorderState().recording);
  EXPECT_TRUE(ImageOnScreen(SkinRecordingButtonEntry(2, true)));
  EXPECT_TRUE(ImageOnScreen(SkinRecordingButtonEntry(1, false)));
  RecordingStudioProc(main, WM_TIMER, kRecorderTimer, 0);  // the blink
  EXPECT_TRUE(ImageOnScreen(SkinRecordingButtonEntry(2, false)));
  EXPECT_TRUE(ImageOnScreen(SkinRecordingButtonEntry(1, false)));
  Key(VK_ESCAPE);
  EXPECT_TRUE(ImageOnScreen(SkinRecordingButtonEntry(2, false)));
}

// Load to Mix leaves the recording studio on the screen, with no slot light or lamp of the remixing
// studio drawn over it; the take it saved is not offered for saving again on the way out.
TEST_F(RecordingStudioTest, LoadToMixDrawsNothingOfTheRemixingStudioAndSavesTheTakeOnce) {
  InstallTrackFileHooks();
  RecordATake();
  ui->ShowRecordingStudio();  // its meters at rest, as Load to Mix leaves them
  const std::vector<uint32_t> before = plivex_display::CaptureScreen();
  const std::string target = LinuxPathToWindows((program / "once.wav").string());
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) { d.SetFileName(target).Ok(); });
  Key('L', true);
  ASSERT_FALSE(song->GetSlotTrack(0)->IsEmpty());
  EXPECT_TRUE(plivex_display::CaptureScreen() == before) << SavePicture("after_load_to_mix");
  // Into the mix again, then Back: neither asks where to save.
  Key('L', true);
  Key(VK_BACK);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(answers.Seen().size(), 1u);
  EXPECT_NE(ui->GetScreenType(), kScreenRecording);
}

// A new take is a new file to save.
TEST_F(RecordingStudioTest, ANewTakeIsOfferedAgain) {
  RecordATake();
  const std::string target = LinuxPathToWindows((program / "first.wav").string());
  Answerer answers;
  answers.FileDialog([&](FileDialogDriver& d) { d.SetFileName(target).Ok(); });
  Key('S', true);
  RecordATake();
  answers.FileDialog([](FileDialogDriver& d) { d.Cancel(); });
  Key(VK_BACK);
  EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
  EXPECT_EQ(answers.Remaining(), 0u);
}

}  // namespace
