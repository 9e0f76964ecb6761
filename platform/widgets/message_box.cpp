// Message boxes: a dialog made for the text, icon and buttons that MB_* asks for.
#include "platform/widgets/message_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/widgets/dialog_internal.h"
#include "platform/widgets/widget_internal.h"

namespace plivex_widgets {
namespace {

constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kIconSize = 32;
// Widest line, in pixels, that the text is wrapped to; the box itself can still come out wider
// because of the icon, the margins or a long caption.
constexpr int kMaxTextWidth = 420;
constexpr int kLineHeight = 15;

struct ButtonDef {
  int id;
  const char* text;
};

// The order is the left-to-right order on the box and also what the MB_DEFBUTTON index counts. An
// unknown type falls back to a lone OK, so the list is never empty and index 0 is valid for the
// callers.
std::vector<ButtonDef> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    case MB_CANCELTRYCONTINUE:
      return {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"}};
    default:
      return {{IDOK, "OK"}};
  }
}

// Zero means no icon: MessageBox then makes no icon control and starts the text at the left
// margin.
uintptr_t IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return IDI_HAND;
    case MB_ICONQUESTION:
      return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
      return IDI_EXCLAMATION;
    case MB_ICONASTERISK:
      return IDI_ASTERISK;
    default:
      return 0;
  }
}

// Works from the MessageBoxInfo that MessageBox keeps on its stack, which stays valid because the
// modal loop ends before that function returns. The button list is built again from the type to
// decide whether an id may close the box.
INT_PTR MessageBoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  auto* info = static_cast<MessageBoxInfo*>(DialogFromHwnd(dialog)->roleData);
  const std::vector<ButtonDef> buttons = ButtonsFor(info->type);
  // An id that is not on the box ends nothing, so IDCANCEL on a Yes/No box is swallowed and the
  // caller gets no answer it did not offer.
  const bool has =
      std::any_of(buttons.begin(), buttons.end(), [id](const ButtonDef& b) { return b.id == id; });
  if (has) {
    EndDialog(dialog, id);
  } else if (id == IDCANCEL && buttons.size() == 1 && buttons[0].id == IDOK) {
    EndDialog(dialog, IDOK);  // Esc or the close box on a lone OK
  }
  return TRUE;
}

}  // namespace

std::vector<int> MessageBoxButtons(UINT type) {
  std::vector<int> ids;
  for (const auto& b : ButtonsFor(type)) ids.push_back(b.id);
  return ids;
}

}  // namespace plivex_widgets

using namespace plivex_widgets;

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // A null caption turns into "Error", while an empty one stays empty.
  MessageBoxInfo info{text ? text : "", caption ? caption : "Error", type};
  const std::vector<ButtonDef> buttons = ButtonsFor(type);
  const uintptr_t icon = IconFor(type);
  const WPARAM font = DialogFont();

  std::vector<std::string> lines = WrapText(info.text, kMaxTextWidth, font, true);
  int textWidth = 0;
  for (const auto& l : lines) textWidth = std::max(textWidth, MeasureText(l, font));
  // Counts at least one line, so empty text still gets a row; three lines give 45 pixels.
  const int textHeight = std::max<int>(1, static_cast<int>(lines.size())) * kLineHeight;
  // With an icon the text starts at 12 + 32 + 12 = 56, without one at 12.
  const int textX = kMargin + (icon ? kIconSize + kMargin : 0);
  const int bodyHeight = std::max(textHeight, icon ? kIconSize : 0);
  // There is one gap fewer than there are buttons: three take 3 * 75 + 2 * 6 = 237 pixels.
  const int buttonsWidth =
      static_cast<int>(buttons.size()) * kButtonWidth + (static_cast<int>(buttons.size()) - 1) * kButtonGap;

  DialogLayout layout;
  layout.caption = info.caption;
  layout.role = DialogRole::kMessageBox;
  layout.roleData = &info;
  layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  // The widest of text, button row and caption wins, with 120 as the floor. Two buttons, for
  // example, need 156 + 24 = 180.
  layout.width = std::max(
      {textX + textWidth + kMargin, buttonsWidth + 2 * kMargin, MeasureText(info.caption, font) + 60, 120});
  layout.height = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;

  if (icon) {
    ControlLayout c;
    c.id = IDC_MESSAGE_BOX_ICON;
    c.kind = ControlKind::kIcon;
    c.text = "#" + std::to_string(icon);
    c.rect = RECT{kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize};
    layout.items.push_back(c);
  }
  {
    ControlLayout c;
    c.id = IDC_MESSAGE_BOX_TEXT;
    c.kind = ControlKind::kStatic;
    c.text = info.text;
    // Keeps an ampersand in the message as a plain character instead of a mnemonic mark.
    c.style = SS_NOPREFIX;
    // Centres short text beside the icon: one line next to it starts at 12 + (32 - 15) / 2 = 20.
    const int top = kMargin + (bodyHeight - textHeight) / 2;
    c.rect = RECT{textX, top, textX + textWidth + 2, top + textHeight};
    layout.items.push_back(c);
  }
  // MB_DEFBUTTON2 is 0x100, which shifts down to index 1. An index past the last button falls back
  // to the first.
  int defIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (defIndex >= static_cast<int>(buttons.size())) defIndex = 0;
  int x = (layout.width - buttonsWidth) / 2;
  const int y = layout.height - kMargin - kButtonHeight;
  for (size_t i = 0; i < buttons.size(); ++i) {
    ControlLayout c;
    c.id = buttons[i].id;
    c.kind = static_cast<int>(i) == defIndex ? ControlKind::kDefPushButton : ControlKind::kPushButton;
    c.text = buttons[i].text;
    c.rect = RECT{x, y, x + kButtonWidth, y + kButtonHeight};
    if (i == 0) c.style = WS_GROUP;
    layout.items.push_back(c);
    x += kButtonWidth + kButtonGap;
  }
  // Without a Cancel button (a lone OK aside) the close box does nothing.
  HWND dlg = CreateDialogWindow(nullptr, layout, owner, MessageBoxProc, 0, true);
  if (!dlg) return 0;
  HWND def = GetDlgItem(dlg, buttons[static_cast<size_t>(defIndex)].id);
  // Enter's default, the kDefPushButton look and the focus must name the same button, so all three
  // come from defIndex.
  if (DialogState* d = DialogFromHwnd(dlg)) d->defId = buttons[static_cast<size_t>(defIndex)].id;
  if (def) SetFocus(def);
  MessageBeep(type & MB_ICONMASK);  // a box sounds the beep of its kind as it opens
  // Blocks until MessageBoxProc ends the dialog. A negative result is reported as 0, the same
  // value as a box that could not be created.
  const INT_PTR r = RunModalDialog(dlg);
  return r < 0 ? 0 : static_cast<int>(r);
}
