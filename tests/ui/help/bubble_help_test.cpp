// Bubble help over the studio: the mouse rests on a control, timer 5 fires 80 ms later, and the bubble
// shows that control's help (help on) or caption (help off) on the layer above the studio.
#include <gtest/gtest.h>

#include "platform/display/screen.h"
#include "tests/ui/screens/studio_fixture.h"

using namespace screens_test;

namespace {

// The main window's part for bubble help: timer 5 goes to the manager.
LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER && wParam == kBubbleTimer && Shell().bubbleHelp) {
    Shell().bubbleHelp->Show();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Which control of the remixing studio a point is over, as the studio's hit tests say: its image,
// help key and caption. Over bare skin, nothing.
struct Control {
  int entry;
  const char* key;
  const char* caption;
};
const Control kControls[] = {
    {SkinTransportEntry(0, true), "hlpx_stop_mix", "Stop"},
    {SkinTransportEntry(3, true), "hlpx_open_mix", "Open Mix"},
    {SkinRemixButtonEntry(0, true), "hlpx_load_track", "Load Track"},
    {kSkinHelpOff, "hlpx_help_off", "Help"},
    {kSkinQuitNormal, "hlpx_quit", "Quit"},
    {SkinLightEntry(0, 4), "hlpx_track_indicator_lights", "Empty sound slot"},
};

class BubbleHelp : public StudioScreenTest {
 protected:
  void SetUp() override {
    StudioScreenTest::SetUp();
    Open(32);
    SetWindowLongPtr(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainProc));
    SetForegroundWindow(main);
    help = std::make_unique<CBubbleHelp>();
    Shell().bubbleHelp = help.get();
    ui->ShowRemixingStudio();
  }
  void TearDown() override {
    help.reset();
    Shell().bubbleHelp = nullptr;
    StudioScreenTest::TearDown();
  }
  // The mouse comes to rest at a point of the screen.
  void RestAt(POINT p) {
    SetCursorPos(p.x, p.y);
    help->Hide();
    help->ClearPending();
    help->ClearText();
    help->SetHoveredImage(nullptr);
    for (const Control& c : kControls) {
      CGraphicDD* image = ui->GetImage(c.entry);
      if (image->HitTest(p.x, p.y)) {
        help->SetKeyAndCaptionText(c.key, c.caption);
        help->SetHoveredImage(image);
        break;
      }
    }
    help->Arm();
  }
  void Wait(DWORD ms) {
    clock.clock().Advance(ms);
    PumpWaitingMessages();
  }
  POINT CentreOf(int entry) {
    const RECT& r = ui->GetImage(entry)->GetDestRect();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  std::unique_ptr<CBubbleHelp> help;
};

TEST_F(BubbleHelp, EachControlShowsItsHelpAfterTheTimer) {
  ASSERT_TRUE(help->IsLoaded());
  help->ToggleHelp();
  ASSERT_TRUE(help->IsHelpOn());
  for (const Control& c : kControls) {
    RestAt(CentreOf(c.entry));
    Wait(70);
    EXPECT_FALSE(help->IsShowing()) << c.key;  // not yet
    Wait(20);
    ASSERT_TRUE(help->IsShowing()) << c.key;
    const HelpEntry* entry = help->GetCurrentEntry();
    ASSERT_NE(entry, nullptr) << c.key;
    EXPECT_EQ(entry->key, c.key);
    EXPECT_EQ(help->GetAnchor(), ui->GetImage(c.entry));
    // A white box above the control, on the layer over the studio.
    RECT box{};
    GetWindowRect(help->GetBubbleWindow(), &box);
    EXPECT_GT(box.right - box.left, 20) << c.key;
    EXPECT_GT(box.bottom - box.top, 20) << c.key;
    const CGraphicDD* image = ui->GetImage(c.entry);
    if (box.top > 3) {
      EXPECT_EQ(box.bottom, image->GetDestRect().top) << c.key;
    }
    Wait(0);
    EXPECT_EQ(plivex_display::CaptureScreenPixel(box.left + 3, box.bottom - 3), RGB(255, 255, 255)) << c.key;
    EXPECT_EQ(plivex_display::CaptureScreenPixel(box.left, box.top + 5), RGB(0, 0, 0)) << c.key;  // the frame
    EXPECT_EQ(GetCapture(), main);
  }
  std::printf("bubble: %s\n", SavePicture("bubble").c_str());
  help->Hide();
  EXPECT_FALSE(help->IsShowing());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(BubbleHelp, NoBubbleOverBareSkin) {
  help->ToggleHelp();
  int ox = 0, oy = 0;
  ui->GetScreenOffset(&ox, &oy);
  for (POINT p : {POINT{ox + 320, oy + 60}, POINT{ox + 2, oy + 470}, POINT{5, 5}}) {
    RestAt(p);
    Wait(200);
    EXPECT_FALSE(help->IsShowing()) << p.x << "," << p.y;
  }
}

TEST_F(BubbleHelp, CaptionsWithHelpOffAndWhileThePlayButtonIsDown) {
  RestAt(CentreOf(SkinTransportEntry(3, true)));
  Wait(100);
  ASSERT_TRUE(help->IsShowing());
  EXPECT_EQ(help->GetCurrentEntry(), nullptr);
  EXPECT_EQ(help->GetCaption(), "Open Mix");
  RECT box{};
  GetWindowRect(help->GetBubbleWindow(), &box);
  Wait(0);
  // The caption box is patterned, not white.
  EXPECT_NE(plivex_display::CaptureScreenPixel(box.left + 2, box.bottom - 2), RGB(255, 255, 255));

  // A press hides the bubble; while the button is down it only re-arms.
  help->SetButtonUp(FALSE);
  EXPECT_FALSE(help->IsShowing());
  help->Arm();
  Wait(100);
  EXPECT_FALSE(help->IsShowing());
  help->SetButtonUp(TRUE);
  Wait(100);
  EXPECT_TRUE(help->IsShowing());
}

TEST_F(BubbleHelp, NoBubbleWhileAnotherWindowIsInFront) {
  WNDCLASSA wc{};
  wc.lpszClassName = "OtherProgram";
  wc.lpfnWndProc = DefWindowProc;
  RegisterClass(&wc);
  HWND other = CreateWindow("OtherProgram", "Other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                            nullptr, nullptr);
  SetForegroundWindow(other);
  help->ToggleHelp();
  RestAt(CentreOf(kSkinQuitNormal));
  Wait(100);
  EXPECT_FALSE(help->IsShowing());
  EXPECT_TRUE(help->IsPending());  // armed again
  SetForegroundWindow(main);
  Wait(100);
  EXPECT_TRUE(help->IsShowing());
  DestroyWindow(other);
}

TEST_F(BubbleHelp, BubblesStayOnTheScreen) {
  help->ToggleHelp();
  // The quit button sits in the top-right corner: the bubble is moved in from the right edge.
  RestAt(CentreOf(kSkinQuitNormal));
  Wait(100);
  ASSERT_TRUE(help->IsShowing());
  RECT box{};
  GetWindowRect(help->GetBubbleWindow(), &box);
  EXPECT_EQ(box.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_GE(box.top, 0);

  // Without an anchor the bubble goes beside the cursor, and up from the bottom.
  help->Hide();
  help->SetHoveredImage(nullptr);
  help->SetKeyAndCaptionText("hlpx_none", "");
  SetCursorPos(10, GetSystemMetrics(SM_CYFULLSCREEN) - 2);
  help->Arm();
  Wait(100);
  ASSERT_TRUE(help->IsShowing());
  GetWindowRect(help->GetBubbleWindow(), &box);
  EXPECT_EQ(box.left, 45);
  EXPECT_LE(box.bottom, GetSystemMetrics(SM_CYFULLSCREEN) - 3);
}

TEST_F(BubbleHelp, WithoutAHelpFileOnlyCaptionsShow) {
  std::filesystem::remove(program / "drivers" / "ehelp.txt");
  help = std::make_unique<CBubbleHelp>();
  Shell().bubbleHelp = help.get();
  EXPECT_FALSE(help->IsLoaded());
  help->ToggleHelp();
  RestAt(CentreOf(kSkinQuitNormal));
  Wait(100);
  ASSERT_TRUE(help->IsShowing());
  EXPECT_EQ(help->GetCurrentEntry(), nullptr);
}

}  // namespace
