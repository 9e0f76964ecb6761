// Dialog templates as C++ tables: the dialog's caption, size and style and one row per control (id,
// kind, text, rectangle in dialog units, style). Templates live in resources/ and register themselves
// by number; DialogBoxParam and CreateDialogParam find them there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/win_types.h"

namespace plivex_widgets {

// The kinds of controls a template row can make. Each gives a window class and its usual style.
enum class ControlKind : uint8_t {
  kStatic,           // "Static", left-aligned text
  kIcon,             // "Static" SS_ICON; the text names the icon ("#32515")
  kOwnerDrawStatic,  // "Static" SS_OWNERDRAW: drawn by the dialog on WM_DRAWITEM
  kFrame,            // "Static" frame, rectangle or etched line (the type comes from the style)
  kEdit,             // "Edit", one line
  kMultiLineEdit,    // "Edit" ES_MULTILINE with a vertical scroll bar
  kPushButton,
  kDefPushButton,
  kIconButton,   // push button with BS_ICON; its icon comes with BM_SETIMAGE
  kCheckBox,     // BS_AUTOCHECKBOX
  kRadioButton,  // BS_AUTORADIOBUTTON; give the first of a group WS_GROUP
  kGroupBox,
  kOwnerDrawButton,
  kListBox,       // LBS_NOTIFY with a vertical scroll bar
  kComboBox,      // CBS_DROPDOWN; the row's height is that of the open list
  kDropDownList,  // CBS_DROPDOWNLIST
  kSlider,        // trackbar
  kSpin,          // up-down, attached to the control before it
  kProgress,
  kTab,
};

struct DialogItem {
  int id;
  ControlKind kind;
  const char* text;
  short x, y, cx, cy;     // dialog units
  DWORD style = 0;        // added to the kind's style (type bits replace the kind's type)
  DWORD removeStyle = 0;  // taken away: WS_VISIBLE for a control that starts hidden, WS_TABSTOP, ...
  const char* className = nullptr;  // another window class instead of the kind's
};

// Dialog styles most templates use: caption, system menu and modal frame.
constexpr DWORD kModalDialogStyle = 0x80000000u /*WS_POPUP*/ | 0x00C00000u /*WS_CAPTION*/ |
                                    0x00080000u /*WS_SYSMENU*/ | 0x0080u /*DS_MODALFRAME*/ |
                                    0x0040u /*DS_SETFONT*/;
// A page or panel inside another dialog.
constexpr DWORD kChildDialogStyle = 0x40000000u /*WS_CHILD*/ | 0x0400u /*DS_CONTROL*/ | 0x0040u;

struct DialogTemplate {
  UINT id;
  const char* caption;
  short x, y, cx, cy;  // dialog units; x, y relative to the owner's client area
  DWORD style;
  const DialogItem* items;
  size_t count;
  DWORD exStyle = 0;
};

template <size_t N>
constexpr DialogTemplate MakeDialogTemplate(UINT id, const char* caption, short cx, short cy, DWORD style,
                                            const DialogItem (&items)[N]) {
  return DialogTemplate{id, caption, 0, 0, cx, cy, style, items, N, 0};
}

// Templates by number. A later registration of the same number hides the earlier one until it goes.
void RegisterDialogTemplate(const DialogTemplate* t);
void UnregisterDialogTemplate(const DialogTemplate* t);
const DialogTemplate* FindDialogTemplate(UINT id);

class DialogTemplateRegistration {
 public:
  explicit DialogTemplateRegistration(const DialogTemplate& t) : t_(&t) { RegisterDialogTemplate(t_); }
  ~DialogTemplateRegistration() { UnregisterDialogTemplate(t_); }
  DialogTemplateRegistration(const DialogTemplateRegistration&) = delete;
  DialogTemplateRegistration& operator=(const DialogTemplateRegistration&) = delete;

 private:
  const DialogTemplate* t_;
};

}  // namespace plivex_widgets
