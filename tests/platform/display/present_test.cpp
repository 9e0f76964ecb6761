// The screen's window: what it shows after a full and a partial presentation, through its own surface
// and through a renderer, at the screen's size and scaled into larger windows with bars around; and where
// the mouse lands in such a window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/display/display_testing.h"
#include "platform/win/win.h"
#include "tests/platform/display/display_fixture.h"

using namespace plivex_test;

namespace {

constexpr int kW = 320, kH = 240;  // the fixture's screen

class PresentTest : public DisplayTest {
 protected:
  void TearDown() override {
    plivex_display::CloseScreenWindow();
    plivex_display::UseRendererForTest(false);
    DisplayTest::TearDown();
  }
};

// Every pixel tells where it is and which drawing put it there: red and green the low bits of x and y,
// blue x's ninth bit and, in its top bit, the second drawing.
COLORREF Marked(int x, int y, bool second) { return RGB(x & 0xFF, y, (x >> 8) | (second ? 0x80 : 0)); }

void Paint(HDC dc, const RECT& r, bool second) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) SetPixel(dc, x, y, Marked(x, y, second));
}

SDL_Window* TheWindow() {
  for (Uint32 id = 1; id < 4096; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  return nullptr;
}

// Takes the messages waiting for the main window; the last mouse message of `kind` in `at`.
bool LastMouseMessage(UINT kind, POINT* at) {
  bool found = false;
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessage(&m);  // a paint counts as done only once dispatched
    if (m.message != kind) continue;
    *at = POINT{static_cast<SHORT>(LOWORD(m.lParam)), static_cast<SHORT>(HIWORD(m.lParam))};
    found = true;
  }
  return found;
}

void PushMouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = SDL_GetWindowID(TheWindow());
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = SDL_GetWindowID(TheWindow());
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

// After a whole and then a partial presentation the window holds, at each of its pixels, the composed
// screen's pixel that the mouse at that window pixel reaches; the bars around the picture are black and
// reach its nearest edge.
TEST_F(PresentTest, TheWindowShowsTheComposedScreenWhereTheMouseLands) {
  struct Case {
    bool renderer;
    int windowW, windowH;
    SDL_Rect picture;  // where the picture shows in the window
  };
  const Case cases[] = {
      {false, kW, kH, {0, 0, kW, kH}},
      {true, kW, kH, {0, 0, kW, kH}},
      {false, 2 * kW, 2 * kH + 120, {0, 60, 2 * kW, 2 * kH}},  // bars above and below
      {false, 2 * kW + 160, 2 * kH, {80, 0, 2 * kW, 2 * kH}},  // bars left and right
      {false, 400, 300, {0, 0, 400, 300}},                     // not a whole multiple
      {false, 200, 150, {0, 0, 200, 150}},                     // smaller than the screen
  };
  const RECT changed{37, 50, 101, 77};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.renderer ? "renderer " : "surface ") << c.windowW << "x"
                                    << c.windowH);
    plivex_display::UseRendererForTest(c.renderer);
    ASSERT_TRUE(plivex_display::OpenScreenWindow("Plivex Studio Demo", false));
    SDL_SetWindowSize(TheWindow(), c.windowW, c.windowH);
    POINT none;
    LastMouseMessage(WM_NULL, &none);  // the resize seen
    HDC dc = GetDC(main);
    Paint(dc, RECT{0, 0, kW, kH}, false);
    ASSERT_TRUE(plivex_display::PresentScreen());
    Paint(dc, changed, true);
    ReleaseDC(main, dc);
    ASSERT_TRUE(plivex_display::PresentChangesNow());
    const std::vector<uint32_t> screen = plivex_display::CaptureScreen();
    ASSERT_NE(screen[static_cast<size_t>(changed.top * kW + changed.left)] & 0x80, 0u);  // the second drawing

    if (c.renderer) {
      EXPECT_EQ(plivex_display::PresentedPicture(), screen);
    } else {
      int w = 0, h = 0;
      const std::vector<uint32_t> window = plivex_display::WindowPixels(&w, &h);
      ASSERT_EQ(w, c.windowW);
      ASSERT_EQ(h, c.windowH);
      int wrong = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint32_t shown = window[static_cast<size_t>(y * w + x)];
          const SDL_Point p{x, y};
          uint32_t want = 0;
          if (SDL_PointInRect(&p, &c.picture)) {
            const int sx = (x - c.picture.x) * kW / c.picture.w, sy = (y - c.picture.y) * kH / c.picture.h;
            want = screen[static_cast<size_t>(sy * kW + sx)];
          }
          if (shown != want && ++wrong <= 3) ADD_FAILURE() << "window pixel " << x << "," << y;
        }
      }
      EXPECT_EQ(wrong, 0);
      // Each screen pixel shows somewhere, unless the window is smaller than the screen.
      if (c.picture.w >= kW) {
        EXPECT_EQ(plivex_display::PresentedPicture(), screen);
      }
    }

    // The mouse over the picture's corners and middle, and over the bars.
    const SDL_Rect& f = c.picture;
    const struct {
      int x, y;
    } points[] = {{f.x, f.y},
                  {f.x + f.w - 1, f.y + f.h - 1},
                  {f.x + f.w / 2 + 1, f.y + f.h / 3},
                  {0, 0},
                  {c.windowW - 1, c.windowH - 1}};
    for (const auto& at : points) {
      SCOPED_TRACE(testing::Message() << "mouse at " << at.x << "," << at.y);
      const SDL_Point p{at.x, at.y};
      int sx = kW - 1, sy = kH - 1;  // past the picture: its nearest edge
      if (at.x < f.x + f.w) sx = at.x < f.x ? 0 : (at.x - f.x) * kW / f.w;
      if (at.y < f.y + f.h) sy = at.y < f.y ? 0 : (at.y - f.y) * kH / f.h;
      if (!SDL_PointInRect(&p, &f) && c.renderer) continue;  // SDL's own business on that path
      for (Uint32 type : {static_cast<Uint32>(SDL_MOUSEMOTION), static_cast<Uint32>(SDL_MOUSEBUTTONDOWN)}) {
        PushMouse(type, at.x, at.y);
        POINT got{-1, -1};
        ASSERT_TRUE(LastMouseMessage(type == SDL_MOUSEMOTION ? WM_MOUSEMOVE : WM_LBUTTONDOWN, &got));
        EXPECT_EQ(got.x, sx);
        EXPECT_EQ(got.y, sy);
      }
      PushMouse(SDL_MOUSEBUTTONUP, at.x, at.y);
      POINT up{-1, -1};
      EXPECT_TRUE(LastMouseMessage(WM_LBUTTONUP, &up));
      EXPECT_EQ(up.x, sx);
    }
    plivex_display::CloseScreenWindow();
  }
}

}  // namespace
