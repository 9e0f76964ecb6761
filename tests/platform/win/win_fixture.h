// A clean window system and a hand-driven clock for each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/wintime.h"

namespace plivex_test {

// The clock every test runs on; it moves only when a test moves it.
inline ManualClock& FakeNow() {
  static ManualClock clock(100000);
  return clock;
}

class WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::ResetWindowSystem();
    FakeNow().Set(100000);
    SetMillisecondClock(&FakeNow());
  }
  void TearDown() override {
    ::ResetWindowSystem();
    SetMillisecondClock(nullptr);
  }
  static void Advance(DWORD ms) { FakeNow().Advance(ms); }

  // Every message waiting now, removed; paints are handled on the way (taking one does not
  // validate the window, so it would come back).
  static std::vector<MSG> Drain() {
    std::vector<MSG> out;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_PAINT)
        DispatchMessage(&m);
      else
        out.push_back(m);
    }
    return out;
  }
};

// A window class whose procedure records what it is sent and defers everything else.
struct Recorded {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Recorded>& Log() {
  static std::vector<Recorded> log;
  return log;
}

inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Log().push_back(Recorded{h, m, w, l});
  return DefWindowProc(h, m, w, l);
}

inline void RegisterRecordingClass(const char* name, UINT style = 0) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

inline std::vector<UINT> MessagesTo(HWND h) {
  std::vector<UINT> out;
  for (const auto& r : Log())
    if (r.hwnd == h) out.push_back(r.msg);
  return out;
}

}  // namespace plivex_test
