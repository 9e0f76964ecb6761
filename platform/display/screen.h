// The virtual screen: its size and reported colour depth, the screen palette for 8-bit modes, system
// metrics, presentation in an SDL2 window scaled to fit, and captures of the composed picture (the
// studio's framebuffer with the popup layers above it) for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win_types.h"

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

namespace plivex_display {

struct ScreenMode {
  int width = 800;
  int height = 600;
  int depth = 32;        // 8, 16, 24 or 32 bits per pixel
  bool green565 = true;  // 16-bit only: 5-6-5 when set, 5-5-5 otherwise
  int pitchPadding = 0;  // extra bytes at the end of every surface row (tests set it to catch stride faults)
};

// The mode from $PLIVEX_SCREEN ("1024x768" or "800x600x16", depth 8, 16, 555, 565, 24 or 32), else
// the defaults above.
ScreenMode DefaultScreenMode();
// Sets the screen up again: the framebuffer is cleared and every DirectDraw surface is lost.
void ConfigureScreen(const ScreenMode& mode);
ScreenMode CurrentScreenMode();

// The 256 colours an 8-bit framebuffer is shown through (the 20 static colours until a palette is
// realised or set on the primary surface).
void GetScreenPalette(PALETTEENTRY out[256]);
void SetScreenPalette(int first, int count, const PALETTEENTRY* entries);

// Presentation. The window is scaled to fit with the aspect kept; input coordinates arrive in
// virtual-screen pixels. Presenting also happens on its own from the message loops (about 60 times
// a second while something changed). On X11 and the headless drivers the picture goes into the
// window's own surface and only what changed is sent; other drivers present through an SDL renderer.
// With no display to show the window on (nothing but SDL's offscreen or dummy driver would start, and
// neither was asked for through SDL_VIDEODRIVER), opening fails; ScreenWindowFailure then says why, in
// SDL's words ("x11 not available; wayland not available; ...").
bool OpenScreenWindow(const char* title, bool fullscreen);
std::string ScreenWindowFailure();
void CloseScreenWindow();
bool PresentScreen();

// The composed picture, 0x00RRGGBB per pixel, row by row from the top.
std::vector<uint32_t> CaptureScreen();
COLORREF CaptureScreenPixel(int x, int y);  // 0xFFFFFFFF outside the screen
// Writes the composed picture as a 24-bit BMP file at a Linux path.
bool SaveScreenBmp(const std::string& path);

// Test hooks: every DirectDraw surface becomes lost (its contents gone), as after a mode switch or
// another program taking the display; Restore can be made to fail; the video memory on offer.
void LoseAllSurfaces();
void SetRestoreFailsForTest(bool fail);
void SetVideoMemoryForTest(uint32_t bytes);

}  // namespace plivex_display

// System metrics of the virtual screen.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CMOUSEBUTTONS = 43;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
int GetSystemMetrics(int index);
