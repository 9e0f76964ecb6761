/*
 * Runs one modal dialog from template to result: the hook, set before the dialog starts, clicks
 * the check box and then OK, Proc logs each command, and the value passed to EndDialog comes back
 * from DialogBoxParam.
 */
#include <gtest/gtest.h>

#include "platform/widgets/control_model.h"
#include "platform/widgets/dialog_internal.h"

using namespace plivex_widgets;

namespace {
const DialogItem kItems[] = {
    {1, ControlKind::kDefPushButton, "OK", 10, 50, 50, 14},
    {2, ControlKind::kPushButton, "Cancel", 70, 50, 50, 14},
    {100, ControlKind::kCheckBox, "Tick", 10, 10, 80, 10},
};
const DialogTemplate kT = MakeDialogTemplate(9001, "Smoke", 200, 80, kModalDialogStyle, kItems);

std::vector<std::string> g_log;
INT_PTR Proc(HWND h, UINT m, WPARAM w, LPARAM) {
  if (m == WM_INITDIALOG) { g_log.push_back("init"); return TRUE; }
  if (m == WM_COMMAND) {
    g_log.push_back("cmd " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)));
    if (LOWORD(w) == IDOK) EndDialog(h, 42);
    return TRUE;
  }
  return FALSE;
}
}  // namespace

TEST(Smoke, ModalDialogWithHook) {
  DialogTemplateRegistration reg(kT);
  SetModalHook([](HWND d) {
    SendDlgItemMessage(d, 100, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(d, 100), BST_CHECKED);
    SendDlgItemMessage(d, 1, BM_CLICK, 0, 0);
  });
  EXPECT_EQ(DialogBoxParam(nullptr, 9001, nullptr, Proc, 0), 42);
  SetModalHook(nullptr);
  // The 0 after each id is BN_CLICKED. Button 1 is IDOK, so its command is logged and then ends
  // the dialog with 42.
  std::vector<std::string> want{"init", "cmd 100 0", "cmd 1 0"};
  EXPECT_EQ(g_log, want);
}
