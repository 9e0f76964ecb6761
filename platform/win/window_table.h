// The window table as the layers drawn over it see it: platform/display paints windows and their frames
// and stacks the screen by it, platform/widgets finds the dialog and control behind a handle. Main
// thread, except the locked look-ups. Nothing outside platform/ needs it: the studio uses the window
// calls of messages.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/messages.h"

namespace plivex_win {

struct WindowClass {
  std::string name;
  WNDCLASSA info{};
  std::string menuName;
};

struct Window {
  uintptr_t id = 0;
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // top-level windows created with a parent
  RECT rect{};            // parent client coordinates for children, screen for top-level windows
  std::string text;
  LONG_PTR userData = 0;
  LONG_PTR ctrlId = 0;
  HINSTANCE instance = nullptr;
  std::vector<HWND> children;  // top of the z-order first
  bool destroying = false;
  bool hasUpdate = false;
  bool updateErase = false;
  bool frameDirty = false;
  RECT update{};
  uint32_t invalidations = 0;
  std::vector<uint8_t> extra;  // cbWndExtra bytes
};

// Window table. Lookups are locked so other threads can test handles; everything else about a
// window is touched on the main thread only.
Window* FindWindowRecord(HWND hwnd);
bool IsLiveWindow(HWND hwnd);
HWND TopLevelOf(HWND hwnd);
// Top-level windows from the top of the z-order down.
std::vector<HWND> TopLevelZOrder();
RECT WindowScreenRect(const Window& w);
// Frame thickness (1 for bordered windows without a caption).
int FrameThickness(const Window& w);

// Takes (and clears) what a window has to paint: its update rectangle in client coordinates, whether
// the background is to be erased and whether the frame is to be drawn. False when nothing was due.
bool TakeWindowUpdate(HWND hwnd, RECT* update, bool* erase, bool* frame);

// Default processing for painting, supplied by the display layer.
using DefaultPaintHandler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
void SetDefaultPaintHandler(DefaultPaintHandler handler);

}  // namespace plivex_win
