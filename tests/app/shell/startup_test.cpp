// The real start-up, headless: the program folder filled from the install tree, a demo mix from the
// content drive opened from the command line, every seam of the lower modules filled; the idle pass,
// the hand-over of a file and shut-down; and a start-up that fails half-way giving back what it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/synth/message_beep.h"
#include "platform/display/display.h"
#include "platform/display/gdi.h"
#include "platform/sound/sound_device.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/menu.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/messages.h"
#include "services/registry_access.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/trk.h"
#include "tests/app/shell/startup_fixture.h"
#include "ui/dialogs/folder_listing.h"
#include "ui/dialogs/load_track_dialog.h"

namespace {

using shell_test::DemoMix;
using shell_test::HandOver;
using shell_test::kShare;
using shell_test::StartUp;
namespace fs = std::filesystem;

TEST_F(StartUp, OpensTheMixGivenAndFillsEverySeam) {
  StudioLaunch launch;
  launch.commandLine = DemoMix("Night Drive");
  launch.openScreenWindow = false;
  CStudioApp app;
  ASSERT_TRUE(app.InitInstance(launch));
  ShellState& s = Shell();
  EXPECT_EQ(app.startupResult, 1);
  EXPECT_EQ(s.appReady, 1);
  EXPECT_EQ(s.graphicsUp, 1);
  ASSERT_NE(s.song, nullptr);
  EXPECT_EQ(s.song->GetMixName(), CString("Night Drive"));
  int tracks = 0;
  for (int slot = 0; slot < 16; ++slot) tracks += s.song->GetSlotTrack(slot) != s.song->GetBlankTrack(slot);
  EXPECT_EQ(tracks, 16);
  // The program folder on C: holds the skin copied from the install tree.
  EXPECT_TRUE(fs::is_regular_file(fs::path(ProgramFolderLinux()) / "drivers" / "studio2_8.zdf"));
  EXPECT_EQ(std::string(s.startupFolder), "C:\\Plivex Studio\\");
  EXPECT_EQ(std::string(s.exportFolder), "C:\\Export\\");
  // The main window's class paints black under the studio and carries the program's icon.
  WNDCLASSA wc{};
  ASSERT_TRUE(GetClassInfo(nullptr, kMainWindowClass, &wc));
  EXPECT_EQ(wc.hbrBackground, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetIconId(wc.hIcon), 104u);

  // Every seam is filled; those of the screens once the screens fill their table.
  std::vector<std::string> empty = EmptyStartupSeams();
  if (!GetScreenProcedures().studio) {
    const std::vector<std::string> screens = {"ScreenProcedures.studio",  "ScreenProcedures.mainMenu",
                                              "MixFileHooks.showMixName", "MixFileHooks.newMix",
                                              "MixFileHooks.selectTrack", "QuickBrowseHooks.selectTrack"};
    std::erase_if(empty,
                  [&](const std::string& n) { return std::count(screens.begin(), screens.end(), n) > 0; });
  }
  EXPECT_TRUE(empty.empty()) << "left empty: " << ::testing::PrintToString(empty);

  // Idle passes run the song without spinning the processor: each one sleeps a millisecond.
  const DWORD before = timeGetTime();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(app.OnIdle(i));
  EXPECT_EQ(timeGetTime() - before, 10u);

  // A file handed over from a second copy opens in place of the first.
  HWND carrier = CreateWindowEx(0, "STATIC", LinuxPathToWindows(DemoMix("Low Tide")).c_str(), WS_POPUP, 0, 0,
                                0, 0, nullptr, nullptr, nullptr, nullptr);
  ::SendMessage(s.mainWindowHandle, GetSingleCopyState().loadMixMessage, 0,
                reinterpret_cast<LPARAM>(carrier));
  ASSERT_NE(s.song, nullptr);
  EXPECT_EQ(s.song->GetMixName(), CString("Low Tide"));
  EXPECT_FALSE(IsWindow(carrier));

  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_EQ(s.appReady, 0);
  EXPECT_EQ(s.song, nullptr);
  EXPECT_EQ(s.songUI, nullptr);
  EXPECT_EQ(s.synth, nullptr);
  EXPECT_EQ(ReadAppRegistryString("HelpDlgs", "Tips", "?"), CString("0"));
}

TEST_F(StartUp, CancelledSaveQuestionKeepsTheChangedMix) {
  StudioLaunch launch;
  launch.commandLine = DemoMix("Night Drive");
  launch.openScreenWindow = false;
  CStudioApp app;
  ASSERT_TRUE(app.InitInstance(launch));
  ShellState& s = Shell();
  CSong* before = s.song;
  ASSERT_NE(before, nullptr);
  before->SetChanged(1);
  // NewMix as the studio builds it: the question about the changed mix answered Cancel keeps it.
  GetMixFileHooks().newMix = [](int) {};
  std::snprintf(s.mixPath, MAX_PATH, "%s", LinuxPathToWindows(DemoMix("Low Tide")).c_str());
  EXPECT_EQ(OpenStartupFile(), 1);
  EXPECT_EQ(s.song, before);
  EXPECT_EQ(s.song->GetMixName(), CString("Night Drive"));
  GetMixFileHooks().newMix = nullptr;
  app.ExitInstance();
}

TEST_F(StartUp, TemplateOfferOpensTheDemoMixesOfTheContentDrive) {
  StudioLaunch launch;
  launch.openScreenWindow = false;
  CStudioApp app;
  ASSERT_TRUE(app.InitInstance(launch));  // the offer is switched off for this start
  FirstRunHelp& h = GetFirstRunHelp();
  h.oncePerRun = 1;
  h.templateSwitch = h.howToSwitch = h.tipsSwitch = 1;
  using plivex_widgets::DialogDriver;
  using plivex_widgets::FileDialogDriver;
  plivex_widgets::Answerer a;
  a.Dialog(IDD_SHOW_ONCE_YESNO, [](DialogDriver& d) { d.Click(IDOK); });
  a.FileDialog([](FileDialogDriver& d) {
    EXPECT_EQ(d.Folder(), "D:\\Plivex Technologies\\Mixes\\");
    d.OpenFile("Low Tide.mix");
  });
  a.Dialog(IDD_SHOW_ONCE_CHOICE, [](DialogDriver& d) { d.Click(IDOK); });
  a.Dialog(IDD_SHOW_ONCE_CHOICE, [](DialogDriver& d) { d.Click(IDOK); });
  ShowFirstRunHelp();
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  EXPECT_EQ(a.Remaining(), 0u);
  ASSERT_NE(Shell().song, nullptr);
  EXPECT_EQ(Shell().song->GetMixName(), CString("Low Tide"));
  app.ExitInstance();
}

// A first start with the content drive: Load Track on an empty slot and quick browse open among the
// demo tracks on D:, not in the empty track folder of C:.
TEST_F(StartUp, LoadTrackAndQuickBrowseStartOnTheContentDrivesTracks) {
  StudioLaunch launch;
  launch.openScreenWindow = false;
  CStudioApp app;
  ASSERT_TRUE(app.InitInstance(launch));
  ASSERT_NE(Shell().preferences, nullptr);
  const std::string tracks = "D:\\Plivex Technologies\\Tracks\\";
  EXPECT_EQ(std::string(Shell().cdTracksFolder), tracks);
  for (int slot = 0; slot < 16; ++slot)
    EXPECT_EQ(std::string(Shell().preferences->directories[slot].c_str()), tracks) << slot;
  plivex_widgets::Answerer a;
  a.FileDialog([&](plivex_widgets::FileDialogDriver& d) {
    EXPECT_EQ(d.Folder(), tracks);
    d.Cancel();
  });
  EXPECT_EQ(DoLoadTrackDialog(0), 0);
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  HMENU menu = CreatePopupMenu();
  const uint8_t codes[] = {1, 2, 101, 0};
  std::vector<FolderMenuEntry> entries;
  EXPECT_GT(BuildFolderMenu(menu, Shell().preferences->directories[0], codes, &entries), 0);
  DestroyMenu(menu);
  const bool nightDrive = std::any_of(entries.begin(), entries.end(), [](const FolderMenuEntry& e) {
    return e.isFolder && e.name == CString("Night Drive");
  });
  EXPECT_TRUE(nightDrive);
  app.ExitInstance();
}

// A message box of the running studio sounds its beep on a mixer voice, and so does the recording
// studio's simple beep.
TEST_F(StartUp, MessageBeepsPlayThroughTheMixer) {
  StudioLaunch launch;
  launch.openScreenWindow = false;
  CStudioApp app;
  ASSERT_TRUE(app.InitInstance(launch));
  const uint16_t before = LastMessageBeepSerial();
  plivex_widgets::Answerer a;
  a.MessageBox(IDOK);
  MessageBoxA(Shell().mainWindowHandle, "Export done", "Plivex Studio Demo", MB_OK | MB_ICONEXCLAMATION);
  const uint16_t boxBeep = LastMessageBeepSerial();
  EXPECT_NE(boxBeep, before);
  MessageBeep(0xFFFFFFFFu);
  EXPECT_NE(LastMessageBeepSerial(), boxBeep);
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  app.ExitInstance();
  // With the studio gone the beeps are silent again.
  const uint16_t last = LastMessageBeepSerial();
  MessageBeep(0);
  EXPECT_EQ(LastMessageBeepSerial(), last);
}

TEST_F(StartUp, HandedOverTrackArrivesAsThatTrackAndOverlongPathsAreRefused) {
  StudioLaunch launch;
  launch.openScreenWindow = false;
  CStudioApp app;
  ASSERT_TRUE(app.InitInstance(launch));
  CSong* song = Shell().song;
  ASSERT_NE(song, nullptr);
  const std::string track = "D:\\Plivex Technologies\\Tracks\\Low Tide\\Low Tide Kick.trk";
  HandOver(track);
  ASSERT_EQ(Shell().song, song);
  ASSERT_NE(song->GetSlotTrack(0), song->GetBlankTrack(0));
  EXPECT_EQ(std::string(song->GetSlotTrack(0)->GetPath().c_str()), track);
  EXPECT_EQ(song->GetSlotTrack(1), song->GetBlankTrack(1));
  // A second track goes to the next free slot, not the first one again.
  HandOver("D:\\Plivex Technologies\\Tracks\\Low Tide\\Low Tide Bass.trk");
  EXPECT_NE(song->GetSlotTrack(1), song->GetBlankTrack(1));
  // A path beyond 259 bytes opens nothing.
  HandOver("D:\\" + std::string(300, 'a') + ".mix");
  EXPECT_EQ(Shell().song, song);
  EXPECT_EQ(song->GetSlotTrack(2), song->GetBlankTrack(2));
  app.ExitInstance();
}

TEST_F(StartUp, LoopedSongStoppedInTheBackgroundStaysStopped) {
  StudioLaunch launch;
  launch.commandLine = DemoMix("Night Drive");
  launch.openScreenWindow = false;
  CStudioApp app;
  ASSERT_TRUE(app.InitInstance(launch));
  CSong* song = Shell().song;
  ASSERT_NE(song, nullptr);
  song->Play(kCodePlay, 0, -1);
  ASSERT_TRUE(song->IsPlaying());
  song->SetLoopFlag(1);
  // Another program comes to the front.
  ::SendMessage(Shell().mainWindowHandle, WM_ACTIVATEAPP, 0, 0);
  EXPECT_FALSE(song->IsPlaying());
  for (int i = 0; i < 100; ++i) app.OnIdle(i);
  MSG msg;
  bool enterPosted = false;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    enterPosted = enterPosted || (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN);
  EXPECT_FALSE(enterPosted);
  EXPECT_FALSE(song->IsPlaying());
  app.ExitInstance();
}

TEST_F(StartUp, ScreenBelowSixHundredLinesRefusesToStart) {
  for (const char* screen : {"800x600", "1024x599"}) {
    SCOPED_TRACE(screen);
    setenv("PLIVEX_SCREEN", screen, 1);
    StudioLaunch launch;
    launch.openScreenWindow = false;
    CStudioApp app;
    plivex_widgets::Answerer a;
    const bool low = std::string(screen) == "1024x599";
    if (low) a.MessageBox(IDOK);
    EXPECT_EQ(app.InitInstance(launch) != 0, !low);
    if (low) {
      ASSERT_EQ(a.Seen().size(), 1u);
      EXPECT_EQ(a.Seen()[0].text,
                "Plivex Studio Demo requires a screen resolution\nof at least 800 x 600 pixels.");
      EXPECT_EQ(Shell().bannerHeight, 0);
    }
    app.ExitInstance();
    ResetShellModule();
    ResetShellState();
  }
  unsetenv("PLIVEX_SCREEN");
}

TEST_F(StartUp, FailedStartUpGivesBackTheNumLockAndTheOutput) {
  // No skin: start-up stops at the graphics with message 101, after the output was opened and Num
  // Lock forced on.
  SetInstallShareFolder((kShare / "nowhere").string());
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_NUMLOCK] = 0;
  SetKeyboardState(keys);
  StudioLaunch launch;
  launch.openScreenWindow = false;
  CStudioApp app;
  plivex_widgets::Answerer a;
  a.MessageBox(IDOK).MessageBox(IDOK);  // the skin reader's own word, then the start-up's
  EXPECT_FALSE(app.InitInstance(launch));
  ASSERT_EQ(a.Seen().size(), 2u);
  EXPECT_NE(a.Seen()[1].text.find("Cannot open Plivex Graphics Data File."), std::string::npos)
      << a.Seen()[1].text;
  app.ExitInstance();
  GetKeyboardState(keys);
  EXPECT_EQ(keys[VK_NUMLOCK] & 1, 0);
  EXPECT_FALSE(MixerIsOpen());
  EXPECT_EQ(Shell().synth, nullptr);
  EXPECT_EQ(Shell().songUI, nullptr);
}

TEST(LanguageSuffix, ComesFromTheLanguageTheUserReads) {
  struct Case {
    const char* lcAll;
    const char* suffix;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "_deu"}, {"pt_BR.UTF-8", "_ptg"},         {"es_ES", "_esp"},   {"fr_CA.utf8", "_fra"},
      {"it_IT@euro", "_ita"},  {"German_Germany.1252", "_deu"}, {"en_US.UTF-8", ""}, {"C", ""},
      {"desktop", ""}};
  const char* before = std::getenv("LC_ALL");
  const std::string kept = before ? before : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcAll);
    setenv("LC_ALL", c.lcAll, 1);
    DetectLanguageSuffix();
    EXPECT_EQ(std::string(GetLanguageSuffix()), c.suffix);
  }
  if (before)
    setenv("LC_ALL", kept.c_str(), 1);
  else
    unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
