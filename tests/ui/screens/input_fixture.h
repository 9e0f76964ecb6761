// The studio screen with the generated skin, a song in the song pool with loaded tracks, bubble help,
// and the studio window's messages going to the screen procedures, for the input tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/widgets/answerer.h"
#include "services/global_pools.h"
#include "song/mix_file.h"
#include "song/trk.h"
#include "tests/song/track_test_support.h"
#include "tests/ui/screens/studio_fixture.h"
#include "ui/screens/screens.h"

namespace screens_test {

// The main window's procedure as the shell has it: every message to the current screen's procedure.
inline LRESULT DispatchToScreen(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CSongUI* ui = Shell().songUI;
  const bool input = msg == WM_PAINT || msg == WM_COMMAND || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
                     (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
  if (input && ui) {
    const int screen = ui->GetScreenType();
    if (screen == kScreenMainMenu) return MainMenuProc(hwnd, msg, wParam, lParam);
    if (screen == kScreenRemix || screen == kScreenRemixFromDialog || screen == kScreenCredits)
      return StudioWndProc(hwnd, msg, wParam, lParam);
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class StudioInputTest : public StudioScreenTest {
 protected:
  void SetUp() override {
    StudioScreenTest::SetUp();
    ResetStudioInputState();
    ResetStudioHooks();
    ResetSlotOpsState();
    ResetMixFileState();
    ResetSongProcessState();
    ResetTrkState();
    Open(32);
    // The studio window's messages go to the screens as the main window hands them on.
    SetWindowLongPtr(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DispatchToScreen));
    bubble = new CBubbleHelp;
    Shell().bubbleHelp = bubble;
    Shell().graphicsUp = 1;
    InstallStudioHooks();
    ASSERT_EQ(NewMix(0), 1);
    song = nullptr;  // Shell().song; the song pool owns it
    ui->ShowRemixingStudio();
  }
  void TearDown() override {
    FreeClipboardTrack();
    ResetSlotOpsState();
    if (Shell().song) {
      CPoolGuard guard(&SongPool);
      delete Shell().song;
      Shell().song = nullptr;
    }
    SongPool.FreeMemoryPool();
    delete bubble;
    Shell().bubbleHelp = nullptr;
    ResetStudioHooks();
    ResetMixFileState();
    StudioScreenTest::TearDown();
  }

  CSong& Song() { return *Shell().song; }

  // A loaded track with content in the slot, made in the song pool; its phrase has a note on every
  // beat of a one-bar loop.
  CTrk* Load(int slot, const char* name = "Beat") {
    CPoolGuard guard(&SongPool);
    CTrk* track = new CTrk;
    track->SetTrack(new CTrack);
    track->SetDirectionTrack(new CDirectionTrack);
    std::vector<track_test::Ev> events;
    for (DWORD beat = 0; beat < 4; ++beat) {
      events.push_back({beat * 480, 0x90, static_cast<BYTE>(60 + slot), 100});
      events.push_back({beat * 480 + 120, 0x80, static_cast<BYTE>(60 + slot), 64});
    }
    track_test::Fill(*track->GetDirectionTrack(), events);
    track->GetDirectionTrack()->SetLoopLength(1920);
    track->GetDirectionTrack()->SetTriggerMode(0);
    track->GetTrack()->SetLoopLength(1920);
    track->SetVolume(75);
    track->SetLoaded(1);
    track->SetHasContent();
    track->SetName(name);
    EXPECT_EQ(Song().SetTrack(track, static_cast<SHORT>(slot), 1), 0);
    return track;
  }

  // The centre of a skin image on the screen.
  POINT Centre(int entry) {
    const RECT r = SkinHotRect(*ui, entry);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static LPARAM At(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

  // Every message waiting, dispatched.
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }

  CBubbleHelp* bubble = nullptr;
};

}  // namespace screens_test
