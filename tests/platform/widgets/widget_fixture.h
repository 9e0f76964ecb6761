// A clean window system with a main window, and a dialog procedure that records what its controls
// tell it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/widgets/answerer.h"
#include "platform/widgets/control_model.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"
#include "tests/platform/win/main_window_test_support.h"

namespace plivex_test {

inline LRESULT WidgetMainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowSystem();
    main_ = win_test::MakeMainWindow("WidgetTestMain", WidgetMainProc);
  }
  void TearDown() override { ResetWindowSystem(); }
  HWND main_ = nullptr;
};

// "cmd <id> <code>", "scroll <code> <pos>", "notify <id> <code>" in the order they came.
inline std::vector<std::string>& Events() {
  static std::vector<std::string> e;
  return e;
}

inline INT_PTR RecordingDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      Events().push_back("cmd " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
      Events().push_back(std::string(msg == WM_HSCROLL ? "hscroll " : "vscroll ") +
                         std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
      return TRUE;
    case WM_NOTIFY: {
      auto* h = reinterpret_cast<NMHDR*>(lParam);
      Events().push_back("notify " + std::to_string(h->idFrom) + " " +
                         std::to_string(static_cast<int>(h->code)));
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace plivex_test
