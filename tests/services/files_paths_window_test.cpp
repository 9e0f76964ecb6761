// The window and drawing helpers of the path services, on the virtual screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/state/shell_state.h"
#include "platform/display/display.h"
#include "platform/display/gdi.h"
#include "platform/win/messages.h"
#include "platform/win/registry.h"
#include "services/files_paths.h"
#include "services/registry_access.h"

namespace {

// A control that keeps the font it is given, as the dialog controls do.
HFONT g_controlFont = nullptr;
// All windows of this class share the one font variable, so a test reads the control's font
// straight from it instead of sending WM_GETFONT.
LRESULT FontKeeperProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SETFONT) {
    g_controlFont = reinterpret_cast<HFONT>(w);
    return 0;
  }
  if (m == WM_GETFONT) return reinterpret_cast<LRESULT>(g_controlFont);
  return DefWindowProc(h, m, w, l);
}

class WindowHelpersTest : public ::testing::Test {
 protected:
  // The classes are registered after the window system is reset and before the first window, since
  // CreateWindow needs its class to exist.
  void SetUp() override {
    std::filesystem::remove(RegistryStoreFile());
    RegistryStoreReload();
    ResetShellState();
    plivex_display::ScreenMode mode;
    mode.width = 320;
    mode.height = 240;
    plivex_display::ConfigureScreen(mode);
    ResetWindowSystem();
    WNDCLASSA wc{};
    wc.lpszClassName = "HelperTest";
    wc.lpfnWndProc = DefWindowProc;
    RegisterClass(&wc);
    WNDCLASSA keeper{};
    keeper.lpszClassName = "FontKeeper";
    keeper.lpfnWndProc = FontKeeperProc;
    RegisterClass(&keeper);
    main_ = CreateWindow("HelperTest", "Studio", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                         nullptr, nullptr);
    SetMainWindow(main_);
    // A negative height asks for the height of the characters, not of the whole cell; the copies
    // made from this font must keep the -14.
    font_ = CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    // Gives the control a font to report before anyone sets one, so the first bold copy has
    // something to start from.
    g_controlFont = font_;
  }
  void TearDown() override {
    // The windows go first, so none is left using the font when it is deleted.
    ResetWindowSystem();
    DeleteObject(font_);
    g_controlFont = nullptr;
  }

  // A child without a border, so the width asked for is also the width available to its text.
  HWND Control(int width) {
    return CreateWindow("FontKeeper", "", WS_CHILD | WS_VISIBLE, 0, 0, width, 20, main_, nullptr, nullptr,
                        nullptr);
  }
  // The width of a text in the test font.
  LONG Measure(const std::string& text) {
    // Expected widths are measured, not written down as numbers, so the cases hold for whatever
    // font the system supplies as Arial.
    HDC dc = GetDC(main_);
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The old font goes back before the DC is released, so font_ is not left selected when
    // TearDown deletes it.
    SelectObject(dc, old);
    ReleaseDC(main_, dc);
    return size.cx;
  }

  HWND main_ = nullptr;
  HFONT font_ = nullptr;
};

TEST_F(WindowHelpersTest, CentresOnTheScreenKeepingTheSize) {
  HWND w = CreateWindow("HelperTest", "Box", WS_POPUP | WS_VISIBLE, 3, 4, 101, 51, nullptr, nullptr, nullptr,
                        nullptr);
  CenterWindowOnScreen(w);
  RECT r;
  ASSERT_TRUE(GetWindowRect(w, &r));
  // The odd sizes leave a remainder that is dropped: 219 / 2 gives 109 for the left edge and 189 /
  // 2 gives 94 for the top.
  EXPECT_EQ(r.left, (320 - 101) / 2);
  EXPECT_EQ(r.top, (240 - 51) / 2);
  EXPECT_EQ(r.right - r.left, 101);
  EXPECT_EQ(r.bottom - r.top, 51);
}

TEST_F(WindowHelpersTest, BoldAndNormalCopiesOfTheControlsFont) {
  HWND c = Control(100);
  SetWindowFontBold(c, TRUE);
  HFONT bold = g_controlFont;
  // A new font has to be made; the one the control was given is not its to change.
  ASSERT_NE(bold, font_);
  LOGFONTA lf{};
  ASSERT_NE(GetObjectA(bold, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfHeight, -14);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  // Starts from the bold font the control now holds, so the weight must be set back to 400 and not
  // merely copied.
  SetWindowFontBold(c, FALSE);
  ASSERT_NE(GetObjectA(g_controlFont, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfWeight, 400);
  SetWindowFontBold(c, TRUE);
  EXPECT_EQ(g_controlFont, bold);  // the same description gives the same font, not one more each time
}

TEST_F(WindowHelpersTest, PathsAreShortenedToTheControlsWidth) {
  // The folder the program is installed in. Paths inside it lose this prefix first, so
  // "C:\Plivex\Tracks\..." becomes "...Tracks\..." before any more is cut.
  ASSERT_EQ(WriteAppRegistryString("Path", "", "C:\\Plivex\\"), 1);
  struct Case {
    std::string path;
    std::string expected;
    LONG width;  // 0: wide enough for the whole path
  };
  const std::string inside = "C:\\Plivex\\Tracks\\Drums\\kick.trk";
  const std::string longName = "C:\\a\\averyveryverylongtrackname.trk";
  const std::string folder = "C:\\some\\long\\folder\\";
  const std::string nested = "C:\\x\\yyyyyyyyyyyy\\zz.trk";
  // A path ending in a file name is cut from the front so that the name's end survives, while one
  // ending in a backslash is cut from the end. When nothing fits, only the three dots remain, even
  // if they are wider than the control.
  const Case cases[] = {
      {inside, inside, 0},
      {inside, "...Tracks\\Drums\\kick.trk", Measure("...Tracks\\Drums\\kick.trk")},  // not wider: fits
      {longName, "...trackname.trk", Measure("...trackname.trk") + 1},
      {longName, "...", 1},  // the name used up
      {folder, "C:\\some\\lo...", Measure("C:\\some\\lo...") + 1},
      {folder, "...", 1},
      {nested, "...yy\\zz.trk", Measure("...yy\\zz.trk") + 1},  // the name fits: the folder part goes
  };
  for (const auto& c : cases) {
    // The 40 spare pixels make sure the whole path fits.
    HWND control = Control(c.width ? c.width : Measure(c.path) + 40);
    CString shown = FitPathToControl(control, c.path.c_str());
    EXPECT_EQ(shown, c.expected.c_str()) << c.path << " in " << c.width;
    char text[300];
    // The shortened text must be in the control as well as returned.
    GetWindowTextA(control, text, sizeof text);
    EXPECT_STREQ(text, shown);
    DestroyWindow(control);
  }
}

TEST_F(WindowHelpersTest, KeyColouredPixelsStayTransparent) {
  const COLORREF key = RGB(255, 0, 255), green = RGB(0, 200, 0), red = RGB(200, 0, 0), blue = RGB(0, 0, 200);
  HDC screen = GetDC(main_);
  HDC target = CreateCompatibleDC(screen);
  // Two pixels wider and one row higher than the picture, so drawing at (1, 1) leaves a border
  // that shows any stray pixel.
  HBITMAP targetBitmap = CreateCompatibleBitmap(screen, 6, 2);
  HGDIOBJ targetOld = SelectObject(target, targetBitmap);
  HBRUSH brush = CreateSolidBrush(green);
  RECT all{0, 0, 6, 2};
  FillRect(target, &all, brush);

  HDC src = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, 4, 1);
  HGDIOBJ srcOld = SelectObject(src, picture);
  const COLORREF pixels[4] = {key, red, key, blue};
  for (int i = 0; i < 4; ++i) SetPixel(src, i, 0, pixels[i]);
  // A bitmap can be selected into only one DC at a time, so it has to be free before
  // DrawTransparentBitmap can select it.
  SelectObject(src, srcOld);

  DrawTransparentBitmap(target, picture, 1, 1, key);
  const COLORREF row0[6] = {green, green, green, green, green, green};
  // Picture column i lands in target column i + 1: red from 1 to 2, blue from 3 to 4. The key
  // pixels at 0 and 2 leave the green at 1 and 3.
  const COLORREF row1[6] = {green, green, red, green, blue, green};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(GetPixel(target, i, 0), row0[i]) << i;
    EXPECT_EQ(GetPixel(target, i, 1), row1[i]) << i;
  }
  SelectObject(src, picture);  // the bitmap itself is as it was
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetPixel(src, i, 0), pixels[i]) << i;

  // Both bitmaps have to leave their DCs before they are deleted, as GDI does not delete a
  // selected one.
  SelectObject(src, srcOld);
  SelectObject(target, targetOld);
  DeleteObject(picture);
  DeleteObject(targetBitmap);
  DeleteObject(brush);
  DeleteDC(src);
  DeleteDC(target);
  ReleaseDC(main_, screen);
}

}  // namespace
