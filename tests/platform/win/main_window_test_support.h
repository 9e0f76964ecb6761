// The main window a test's dialogs and messages are owned by: a visible 800x600 popup of a class of
// the test's own.
#pragma once

#include "platform/win/messages.h"

namespace win_test {

// Registers `className` on `proc`, makes the window and sets it as the main window.
inline HWND MakeMainWindow(const char* className, WNDPROC proc, const char* title = "Main") {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = className;
  RegisterClassA(&wc);
  HWND main = CreateWindowA(className, title, WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                            nullptr, nullptr);
  SetMainWindow(main);
  return main;
}

}  // namespace win_test
