// The dialog engine shared by templated dialogs, message boxes, the file and folder dialogs, popup
// menus and the property sheet. Not for use outside platform/widgets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/control_model.h"
#include "platform/widgets/dialog_template.h"
#include "platform/widgets/dialogs.h"

namespace plivex_widgets {

enum class DialogRole : uint8_t { kTemplate, kMessageBox, kFileDialog, kFolderDialog, kPropertySheet, kMenu };

struct ControlLayout {
  int id = 0;
  ControlKind kind = ControlKind::kStatic;
  std::string text;
  RECT rect{};  // pixels, in the dialog's client area below its caption
  DWORD style = 0;
  DWORD removeStyle = 0;
  std::string className;
};

struct DialogLayout {
  UINT templateId = 0;
  std::string caption;
  int x = 0, y = 0;           // pixels, relative to the owner's client area (screen for none)
  int width = 0, height = 0;  // client size in pixels, without caption and frame
  DWORD style = kModalDialogStyle;
  DWORD exStyle = 0;
  std::vector<ControlLayout> items;
  DialogRole role = DialogRole::kTemplate;
  void* roleData = nullptr;
};

DialogLayout LayoutFromTemplate(const DialogTemplate& t);

// The state of one dialog window, kept in its window.
struct DialogState {
  HWND hwnd = nullptr;
  DLGPROC proc = nullptr;
  LPARAM initParam = 0;
  UINT templateId = 0;
  DialogRole role = DialogRole::kTemplate;
  void* roleData = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int defId = IDOK;
  HWND savedFocus = nullptr;
  HWND disabledOwner = nullptr;
  int filterId = 0;
  POINT origin{0, 0};  // where the client area below the caption starts
  bool moving = false;
  bool closePressed = false;
  POINT moveFrom{};
};

DialogState* DialogFromHwnd(HWND hwnd);

// Makes the dialog window and its controls and sends WM_INITDIALOG; the dialog is left hidden unless
// the layout has WS_VISIBLE and it is modeless. nullptr on failure.
HWND CreateDialogWindow(HINSTANCE instance, const DialogLayout& layout, HWND owner, DLGPROC proc,
                        LPARAM initParam, bool modal);
// Shows a dialog made with CreateDialogWindow(modal), runs its modal loop until EndDialog, destroys it
// and returns its result.
INT_PTR RunModalDialog(HWND dialog);

// The first control to take the focus (visible, enabled, WS_TABSTOP), looking into child dialogs.
HWND FirstTabStop(HWND dialog);
// The controls of a dialog in tab order, with those of DS_CONTROL child dialogs in their place.
std::vector<HWND> DialogControls(HWND dialog);

// Called with each modal dialog once its loop runs (the scripted answerer).
using ModalHook = std::function<void(HWND dialog)>;
void SetModalHook(ModalHook hook);
bool HasModalHook();
void RunModalHook(HWND window);
// Ends a modal window nobody answers (IDCANCEL, or no choice for a menu) and says so on stderr.
void AnswerUnattended(HWND window);

// The frame of a dialog: rectangle of the close box in window coordinates.
RECT CloseBoxRect(HWND dialog);
bool HasCaption(HWND dialog);

// The dialog font handed to every control (the display layer's; 0 until it offers one).
WPARAM DialogFont();
void SetDialogFont(WPARAM font);

// The screen rectangle dialogs centre on: the main window's, else 800 x 600.
RECT ScreenRectForDialogs();

}  // namespace plivex_widgets
