// What a user meets on the way out and when saving: every way out asks about a changed mix, a demo mix
// from the read-only content drive is saved through Save As in the user's Mixes folder, and a save that
// fails leaves the mix as it was. The real start-up and main window, the real message queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/answerer.h"
#include "platform/win/input_sdl.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/trk.h"
#include "tests/app/shell/startup_fixture.h"
#include "ui/screens/song_ui.h"

namespace {

namespace fs = std::filesystem;
using plivex_widgets::Answerer;
using plivex_widgets::FileDialogDriver;
using shell_test::DemoMix;
using shell_test::StartUp;

constexpr char kChangedQuestion[] = "Night Drive has changed.\n\nDo you want to save your changes?";

HWND Main() { return Shell().mainWindowHandle; }

// Handles what waits in the queue, as the studio's loop does between idle passes.
void Pump() {
  for (int round = 0; round < 4; ++round) PumpWaitingMessages();
}

void PressCtrl(int key) {
  PostMessage(Main(), WM_KEYDOWN, VK_CONTROL, 0);
  PostMessage(Main(), WM_KEYDOWN, key, 0);
  PostMessage(Main(), WM_KEYUP, key, 0);
  PostMessage(Main(), WM_KEYUP, VK_CONTROL, 0);
}

void PostSdl(Uint32 type, Uint8 windowEvent = 0) {
  SDL_Event e{};
  e.type = type;
  e.window.event = windowEvent;
  plivex_win::TranslateSdlEvent(e);
}

struct WayOut {
  const char* name;
  std::function<void()> take;
};

const std::vector<WayOut>& WaysOut() {
  static const std::vector<WayOut> ways = {
      {"Alt+F4", [] { PostMessage(Main(), WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT); }},
      {"Ctrl+Q", [] { PressCtrl('Q'); }},
      {"close box", [] { PostSdl(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE); }},
      {"end of the session", [] { PostSdl(SDL_QUIT); }},
  };
  return ways;
}

std::string HostPath(const char* windowsPath) {
  std::string host;
  WindowsPathToLinux(windowsPath, host);
  return host;
}

class WayOutTest : public StartUp {
 protected:
  // The studio with the demo mix from the content drive.
  void Start() {
    StudioLaunch launch;
    launch.commandLine = DemoMix("Night Drive");
    launch.openScreenWindow = false;
    app_ = std::make_unique<CStudioApp>();
    ASSERT_TRUE(app_->InitInstance(launch));
    ASSERT_NE(Shell().song, nullptr);
    ASSERT_EQ(std::string(Shell().song->GetMixPath().c_str()).rfind("D:\\", 0), 0u);
  }
  void Stop() {
    if (app_) app_->ExitInstance();
    app_.reset();
  }
  void TearDown() override {
    Stop();
    StartUp::TearDown();
  }
  std::unique_ptr<CStudioApp> app_;
};

TEST_F(WayOutTest, EveryWayOutAsksAboutAChangedMixCancelKeepsTheStudioNoCloses) {
  for (const WayOut& way : WaysOut()) {
    SCOPED_TRACE(way.name);
    Start();
    Shell().song->SetChanged(1);
    {
      Answerer a;
      a.MessageBox(IDCANCEL);
      way.take();
      Pump();
      ASSERT_EQ(a.Seen().size(), 1u);
      EXPECT_EQ(a.Seen()[0].text, kChangedQuestion);
      EXPECT_EQ(a.Seen()[0].type & 0xF, static_cast<UINT>(MB_YESNOCANCEL));
      EXPECT_TRUE(a.Errors().empty());
    }
    EXPECT_TRUE(IsWindow(Main()));
    ASSERT_NE(Shell().song, nullptr);
    EXPECT_TRUE(Shell().song->IsChanged());
    {
      Answerer a;
      a.MessageBox(IDNO);
      way.take();
      Pump();
      EXPECT_EQ(a.Seen().size(), 1u);
      EXPECT_TRUE(a.Errors().empty());
    }
    EXPECT_FALSE(IsWindow(Main()));
    Stop();
    StartUp::TearDown();
    StartUp::SetUp();
  }
}

TEST_F(WayOutTest, UnchangedMixClosesWithoutAQuestion) {
  Start();
  Answerer a;
  PostMessage(Main(), WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT);
  Pump();
  EXPECT_TRUE(a.Seen().empty());
  EXPECT_FALSE(IsWindow(Main()));
}

TEST_F(WayOutTest, WayOutInTheMiddleOfALongJobWaitsForItsEnd) {
  Start();
  Shell().song->SetChanged(1);
  Answerer a;
  {
    CLongJob job;
    PostMessage(Main(), WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT);
    PostSdl(SDL_QUIT);
    Pump();
    EXPECT_TRUE(a.Seen().empty());
    EXPECT_TRUE(IsWindow(Main()));
  }
  // The studio's next idle pass asks once, for both.
  a.MessageBox(IDNO);
  app_->OnIdle(0);
  Pump();
  EXPECT_EQ(a.Seen().size(), 1u);
  EXPECT_TRUE(a.Errors().empty());
  EXPECT_FALSE(IsWindow(Main()));
}

TEST_F(WayOutTest, VolumeChangeCountsAndYesAtQuitSavesTheDemoMixUnderItsNameOnTheDataDrive) {
  Start();
  CSong& song = *Shell().song;
  ASSERT_FALSE(song.IsChanged());
  // The slot selected after the load gets louder: what the mix file keeps has changed.
  const int volume = song.GetCurrentTrack()->GetVolume();
  PostMessage(Main(), WM_KEYDOWN, VK_UP, 0);
  PostMessage(Main(), WM_KEYUP, VK_UP, 0);
  Pump();
  ASSERT_EQ(song.GetCurrentTrack()->GetVolume(), volume + 1);
  EXPECT_TRUE(song.IsChanged());

  const std::string mixes = Shell().mixesFolder;
  ASSERT_EQ(mixes.rfind("C:\\", 0), 0u) << mixes;
  Answerer a;
  a.MessageBox(IDYES);
  a.FileDialog([&](FileDialogDriver& d) {
    EXPECT_EQ(d.Folder(), mixes);
    EXPECT_EQ(d.FileName(), "Night Drive");
    d.Ok();
  });
  PostMessage(Main(), WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT);
  Pump();
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  EXPECT_EQ(a.Remaining(), 0u);
  EXPECT_TRUE(fs::is_regular_file(HostPath((mixes + "Night Drive.mix").c_str())));
  EXPECT_FALSE(IsWindow(Main()));
}

TEST_F(WayOutTest, CtrlSOnADemoMixSavesItInTheMixesFolderUnderItsNewName) {
  Start();
  const std::string mixes = Shell().mixesFolder;
  Answerer a;
  a.FileDialog([&](FileDialogDriver& d) {
    EXPECT_EQ(d.Folder(), mixes);
    d.SetFileName("My Night Drive").Ok();
  });
  PressCtrl('S');
  Pump();
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  EXPECT_EQ(a.Remaining(), 0u);
  CSong& song = *Shell().song;
  const std::string saved = mixes + "My Night Drive.mix";
  EXPECT_EQ(std::string(song.GetMixPath().c_str()), saved);
  EXPECT_EQ(song.GetMixName(), CString("My Night Drive"));
  EXPECT_FALSE(song.IsChanged());
  EXPECT_EQ(std::string(Shell().songUI->GetMixName()).rfind("My Night Drive", 0), 0u)
      << Shell().songUI->GetMixName();
  EXPECT_TRUE(fs::is_regular_file(HostPath(saved.c_str())));

  // It opens again under that name, and the next save goes to its file without a dialog.
  {
    Answerer none;
    song.SetChanged(1);
    PressCtrl('S');
    Pump();
    EXPECT_TRUE(none.Seen().empty());
    EXPECT_FALSE(song.IsChanged());
  }
  EXPECT_EQ(LoadMix(saved.c_str()), 1);
  EXPECT_EQ(Shell().song->GetMixName(), CString("My Night Drive"));
}

TEST_F(WayOutTest, SaveThatFailsKeepsTheMixsPathAndNameAndTheNextSaveAsksAgain) {
  Start();
  CSong& song = *Shell().song;
  const CString path = song.GetMixPath();
  Answerer a;
  // Save As pointed back at the read-only content drive.
  a.FileDialog([](FileDialogDriver& d) { d.SetFileName("D:\\Plivex Technologies\\Mixes\\Mine.mix").Ok(); });
  a.MessageBox(IDOK);
  PressCtrl('S');
  Pump();
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  ASSERT_EQ(a.Seen().size(), 2u);
  EXPECT_EQ(a.Seen()[1].text, "Couldn't open file D:\\Plivex Technologies\\Mixes\\Mine.mix for writing.");
  EXPECT_EQ(song.GetMixPath(), path);
  EXPECT_EQ(song.GetMixName(), CString("Night Drive"));
  EXPECT_EQ(std::string(Shell().songUI->GetMixName()).rfind("Night Drive", 0), 0u);

  // Not the failed path again: Save As once more, in the Mixes folder.
  Answerer again;
  again.FileDialog([](FileDialogDriver& d) {
    EXPECT_EQ(d.Folder(), std::string(Shell().mixesFolder));
    d.Cancel();
  });
  PressCtrl('S');
  Pump();
  EXPECT_TRUE(again.Errors().empty()) << again.Errors().front();
  EXPECT_EQ(again.Remaining(), 0u);
  EXPECT_EQ(song.GetMixPath(), path);
}

}  // namespace
