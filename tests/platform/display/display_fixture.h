// A fresh screen, window system and studio main window for each display test.
#pragma once

#include <gtest/gtest.h>

#include "platform/display/display.h"
#include "platform/win/messages.h"

namespace plivex_test {

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::ResetWindowSystem();
    plivex_display::SetRestoreFailsForTest(false);
    plivex_display::SetVideoMemoryForTest(16u << 20);
    Configure(32);
  }
  void TearDown() override { ::ResetWindowSystem(); }

  // Screen at a depth (16 means 5-6-5, 15 means 5-5-5), rows padded to catch stride faults; a
  // studio window covering it becomes the main window.
  void Configure(int depth, int width = 320, int height = 240) {
    plivex_display::ScreenMode m;
    m.width = width;
    m.height = height;
    m.depth = depth == 15 ? 16 : depth;
    m.green565 = depth != 15;
    m.pitchPadding = 12;
    plivex_display::ConfigureScreen(m);
    ::ResetWindowSystem();
    WNDCLASSA wc{};
    wc.lpszClassName = "StudioTest";
    wc.lpfnWndProc = DefWindowProc;
    RegisterClass(&wc);
    main = CreateWindow("StudioTest", "Studio", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                        nullptr, nullptr);
    SetMainWindow(main);
  }

  HWND main = nullptr;
};

}  // namespace plivex_test
