// The main window procedure: the dispatch by screen type, the heartbeat, the registered messages, the
// Windows key, the banner; and the single-copy lock and hand-over between two copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "platform/display/display.h"
#include "platform/widgets/answerer.h"
#include "song/song.h"

namespace {

std::vector<std::string> g_calls;

LRESULT StudioProc(HWND, UINT, WPARAM, LPARAM) {
  g_calls.push_back("studio");
  return 11;
}
LRESULT RecordingProc(HWND, UINT, WPARAM, LPARAM) {
  g_calls.push_back("recording");
  return 12;
}
LRESULT MenuProc(HWND, UINT, WPARAM, LPARAM) {
  g_calls.push_back("menu");
  return 13;
}

// A stand-in for the studio screen's type: the dispatch reads it from the screen object, which these
// tests do not build, so they set the procedures' table and call DispatchToScreen through a view.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowSystem();
    ResetShellState();
    ResetShellModule();
    g_calls.clear();
    ScreenProcedures& p = GetScreenProcedures();
    p.studio = StudioProc;
    p.recordingStudio = RecordingProc;
    p.mainMenu = MenuProc;
  }
  void TearDown() override {
    ResetShellModule();
    ResetShellState();
    ResetWindowSystem();
  }
};

TEST_F(MainWindow, NothingIsDispatchedBeforeTheStudioIsReady) {
  Shell().appReady = 0;
  EXPECT_EQ(MainWindowProc(nullptr, WM_KEYDOWN, VK_RETURN, 0), 0);
  EXPECT_EQ(DispatchToScreen(nullptr, WM_KEYDOWN, VK_RETURN, 0), 0);
  EXPECT_TRUE(g_calls.empty());
  // Without a screen object there is no screen type: nothing either.
  Shell().appReady = 1;
  EXPECT_EQ(DispatchToScreen(nullptr, WM_KEYDOWN, VK_RETURN, 0), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(MainWindow, UnregisteredHandOverMessagesNeverMatch) {
  // Before registration the three numbers are 0; a message 0 must not count as a hand-over.
  Shell().appReady = 0;
  EXPECT_EQ(MainWindowProc(nullptr, 0, 0, 0), 0);
  RegisterShellMessages();
  const SingleCopyState& s = GetSingleCopyState();
  EXPECT_GE(s.loadMixMessage, WM_REGISTERED_FIRST);
  EXPECT_NE(s.loadMixMessage, s.newMixMessage);
  EXPECT_NE(s.newMixMessage, s.optionsMessage);
  EXPECT_EQ(RegisterWindowMessage("ZORVAN_PLIVEX_LOADMIX"), s.loadMixMessage);
}

TEST_F(MainWindow, WindowAnswersTheHeartbeatWithoutTheScreens) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "ShellTestMain";
  RegisterClass(&wc);
  CStudioWnd window;
  RECT r{0, 0, 100, 100};
  ASSERT_TRUE(window.CreateEx(0, "ShellTestMain", "Plivex Studio Demo", WS_POPUP, r, nullptr, 0));
  Shell().appReady = 1;
  EXPECT_EQ(::SendMessage(window.m_hWnd, RegisterWindowMessage("PlivexSimpleHeartbeatRequest"), 0, 0),
            kHeartbeatAnswer);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(MainWindow, QueryEndSessionRefusedOnlyWithAChangedSong) {
  CStudioWnd window;
  EXPECT_TRUE(window.OnQueryEndSession());
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(8 << 20), 1);
  CPoolGuard guard(&pool);
  CSong* song = new CSong;
  Shell().song = song;
  EXPECT_TRUE(window.OnQueryEndSession());
  song->SetChanged(1);
  EXPECT_FALSE(window.OnQueryEndSession());
  Shell().song = nullptr;
  delete song;
}

std::vector<std::string> g_key_events;
void DisableKey(HWND) { g_key_events.push_back("disable"); }
void EnableKey(HWND) { g_key_events.push_back("enable"); }

TEST_F(MainWindow, WindowsKeyGivenBackAfterFiftyTicksAndWhenPlayStops) {
  g_key_events.clear();
  // No library: nothing happens, silently.
  SuppressWindowsKey();
  RestoreWindowsKey();
  EXPECT_TRUE(g_key_events.empty());

  WindowsKeyLibrary& k = GetWindowsKeyLibrary();
  k.disableWindowsKey = DisableKey;
  k.enableWindowsKey = EnableKey;
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(8 << 20), 1);
  CPoolGuard guard(&pool);
  CSong* song = new CSong;
  Shell().song = song;
  song->SetPlaying(1);
  SuppressWindowsKey();
  SuppressWindowsKey();
  EXPECT_EQ(g_key_events, std::vector<std::string>{"disable"});
  StartWindowsKeyTimer();
  for (int tick = 0; tick < 50; ++tick) OnWindowsKeyTimer();
  EXPECT_EQ(k.suppressed, 1);
  OnWindowsKeyTimer();
  EXPECT_EQ(k.suppressed, 0);
  EXPECT_EQ(g_key_events.back(), "enable");
  SuppressWindowsKey();
  // A stop in the background gives the key back at once and ends the loop, so the idle pass does
  // not start the song again.
  song->SetLoopFlag(1);
  StopSongInBackground(true);
  EXPECT_EQ(k.suppressed, 0);
  EXPECT_FALSE(song->IsPlaying());
  EXPECT_FALSE(song->GetLoopFlag());
  Shell().song = nullptr;
  delete song;
}

TEST_F(MainWindow, BannerPlacedAboveTheSkinWithItsPropertiesInOrder) {
  ResetWindowSystem();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "ShellTestMain";
  RegisterClass(&wc);
  auto* window = new CStudioWnd;
  RECT r{0, 0, 800, 600};
  ASSERT_TRUE(window->CreateEx(0, "ShellTestMain", "Plivex Studio Demo", WS_POPUP, r, nullptr, 0));
  Shell().mainWindowObject = window;
  Shell().bannerHeight = kBannerHeight;
  ASSERT_EQ(CreateAdBanner(), 1);
  const auto& puts = window->banner.PropertyPuts();
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[0].dispatchId, 4);
  EXPECT_EQ(puts[0].number, 1043);
  EXPECT_EQ(puts[1].dispatchId, 32);
  EXPECT_EQ(puts[1].text, "Plivex Studio Demo");
  EXPECT_EQ(puts[2].dispatchId, 3);
  EXPECT_EQ(puts[2].number, 1);
  EXPECT_EQ(window->banner.CreatedId(), kAdControlId);
  EXPECT_EQ(window->banner.CreatedRect().left, (GetSystemMetrics(SM_CXSCREEN) - 468) / 2);
  EXPECT_EQ(window->banner.CreatedStyle(), WS_CHILD | WS_VISIBLE | WS_BORDER);

  // Either event tells the user and closes the program.
  plivex_widgets::Answerer a;
  a.MessageBox(IDOK);
  window->banner.FireEventForTest(kAdEventAdsExpired);
  ASSERT_EQ(a.Seen().size(), 1u);
  EXPECT_NE(a.Seen()[0].text.find("The Ads used by the EverAd component have expired."), std::string::npos);
  EXPECT_FALSE(IsWindow(window->m_hWnd));
  Shell().mainWindowObject = nullptr;
  delete window;
}

TEST_F(MainWindow, BannerThatCannotStartFailsStartUp) {
  auto* window = new CStudioWnd;
  Shell().mainWindowObject = window;
  SetAdCreateFailsForTest(true);
  plivex_widgets::Answerer a;
  a.MessageBox(IDOK);
  EXPECT_EQ(CreateAdBanner(), 0);
  SetAdCreateFailsForTest(false);
  ASSERT_EQ(a.Seen().size(), 1u);
  EXPECT_NE(a.Seen()[0].text.find("Unable to initialize the EverAd SoftJ banner ad component."),
            std::string::npos);
  Shell().mainWindowObject = nullptr;
  delete window;
}

}  // namespace
