// Dialog windows: creation from templates, the default dialog procedure, modal loops, keyboard
// navigation, and the by-id helpers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/widgets/dialog_internal.h"
#include "platform/widgets/widget_internal.h"
#include "platform/win/window_table.h"

namespace plivex_widgets {
namespace {

// Builds dialog windows from templates, runs them modally or modelessly, and gives them the
// default keyboard, focus and mouse behaviour. A registered template becomes a pixel layout, then
// a window with its controls, and WM_INITDIALOG is sent once the controls exist. A DialogState,
// held in the window's extra bytes from WM_NCCREATE to WM_NCDESTROY, links the window procedure,
// the modal loop and EndDialog. Messages go to the caller's dialog procedure first and to the
// default handling when it declines them. Keys arrive earlier, through message filters that call
// IsDialogMessage.
constexpr int kStateSlot = 24;  // after DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER
// Must cover the state slot: the pointer starts at byte 24 and takes 8 bytes, which ends exactly
// at 32.
constexpr int kDialogExtra = 32;

struct Registry {
  std::mutex lock;
  std::vector<const DialogTemplate*> templates;
};
Registry& Templates() {
  static Registry r;
  return r;
}

// In tests and fuzz runs nobody sits at the screen: a modal window that no scripted answerer
// expects is cancelled at once instead of waiting for ever.
bool& Unattended() {
  // The environment is read once, on the first call, and only the exact value "1" turns this on.
  // The reference handed out lets SetUnattendedAnswers change the flag later.
  static bool on = [] {
    const char* t = std::getenv("PLIVEX_TESTING");
    return t && std::strcmp(t, "1") == 0;
  }();
  return on;
}

ModalHook DefaultHook() { return Unattended() ? ModalHook(AnswerUnattended) : ModalHook(); }

// An empty hook means modal windows wait for a real user. Otherwise RunModalDialog posts
// AnswerMessage to the dialog, and DialogWndProc calls the hook from inside the running loop.
ModalHook& Hook() {
  static ModalHook h = DefaultHook();
  return h;
}

WPARAM& Font() {
  static WPARAM f = 0;
  return f;
}

UINT AnswerMessage() { return RegisterWindowMessage("PlivexWidgetsModalStarted"); }

struct KindClass {
  const char* className;
  DWORD style;
  DWORD typeMask;
};

// Gives the window class and base style for a kind of control. typeMask marks the style bits that
// form one enumerated value rather than separate flags; CreateDialogWindow uses it to let an item
// replace the type instead of mixing two. Zero means there is no such field to replace.
KindClass ClassOfKind(ControlKind kind) {
  constexpr DWORD kTab = WS_TABSTOP;
  switch (kind) {
    case ControlKind::kStatic:
      return {WC_STATIC, SS_LEFT | WS_GROUP, SS_TYPEMASK};
    case ControlKind::kIcon:
      return {WC_STATIC, SS_ICON, SS_TYPEMASK};
    case ControlKind::kOwnerDrawStatic:
      return {WC_STATIC, SS_OWNERDRAW, SS_TYPEMASK};
    case ControlKind::kFrame:
      return {WC_STATIC, SS_BLACKFRAME, SS_TYPEMASK};
    case ControlKind::kEdit:
      return {WC_EDIT, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | kTab, 0};
    case ControlKind::kMultiLineEdit:
      return {WC_EDIT, ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | kTab, 0};
    case ControlKind::kPushButton:
      return {WC_BUTTON, BS_PUSHBUTTON | kTab, BS_TYPEMASK};
    case ControlKind::kDefPushButton:
      return {WC_BUTTON, BS_DEFPUSHBUTTON | kTab, BS_TYPEMASK};
    case ControlKind::kIconButton:
      return {WC_BUTTON, BS_PUSHBUTTON | BS_ICON | kTab, BS_TYPEMASK};
    case ControlKind::kCheckBox:
      return {WC_BUTTON, BS_AUTOCHECKBOX | kTab, BS_TYPEMASK};
    case ControlKind::kRadioButton:
      return {WC_BUTTON, BS_AUTORADIOBUTTON | kTab, BS_TYPEMASK};
    case ControlKind::kGroupBox:
      return {WC_BUTTON, BS_GROUPBOX, BS_TYPEMASK};
    case ControlKind::kOwnerDrawButton:
      return {WC_BUTTON, BS_OWNERDRAW | kTab, BS_TYPEMASK};
    case ControlKind::kListBox:
      return {WC_LISTBOX, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | kTab, 0};
    case ControlKind::kComboBox:
      return {WC_COMBOBOX, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | kTab, CBS_TYPEMASK};
    case ControlKind::kDropDownList:
      return {WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | kTab, CBS_TYPEMASK};
    case ControlKind::kSlider:
      return {TRACKBAR_CLASS, TBS_AUTOTICKS | kTab, 0};
    case ControlKind::kSpin:
      return {UPDOWN_CLASS, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS, 0};
    case ControlKind::kProgress:
      return {PROGRESS_CLASS, WS_BORDER, 0};
    case ControlKind::kTab:
      return {WC_TABCONTROL, kTab, 0};
  }
  return {WC_STATIC, 0, 0};
}

// For these messages the dialog procedure's return value is itself the answer, such as a brush or
// a focus flag. For others the return only says "handled" and the answer is read from
// DWLP_MSGRESULT.
bool IsSpecialResult(UINT msg) {
  return msg == WM_INITDIALOG || msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ||
         msg == WM_CTLCOLORBTN || msg == WM_CTLCOLORDLG || msg == WM_CTLCOLORSTATIC ||
         msg == 0x0039 /*WM_COMPAREITEM*/ || msg == 0x002E /*WM_VKEYTOITEM*/ ||
         msg == 0x002F /*WM_CHARTOITEM*/ || msg == 0x0037 /*WM_QUERYDRAGICON*/;
}

// Climbs only while the window is a child, because GetParent on a popup gives its owner and would
// lead out of the dialog.
HWND TopDialogOf(HWND hwnd) {
  HWND h = hwnd;
  while (h && (GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
  return h;
}

// The climb ends at the first window that is not a child, so a popup owned by the dialog does not
// count as being within it. A window counts as within itself.
bool IsWithinWindow(HWND hwnd, HWND ancestor) {
  for (HWND h = hwnd; h; h = (GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
    if (h == ancestor) return true;
  return false;
}

bool IsTabStop(HWND h) {
  const DWORD s = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
  return (s & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h);
}

void FocusControl(HWND control) {
  if (!control) return;
  SetFocus(control);
  // Focus handlers may destroy the control, hence the check after SetFocus. Controls that report
  // DLGC_HASSETSEL get their whole text selected, so typing replaces it.
  if (IsWindow(control) && (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
    SendMessage(control, EM_SETSEL, 0, -1);
}

// The dialog's default push button, for Enter.
HWND DefaultButton(HWND dialog) {
  LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
  // The high word tells whether the low word holds a real id; without DC_HASDEFID the search falls
  // back to IDOK.
  int id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def)) : IDOK;
  for (HWND c : DialogControls(dialog))
    if (GetDlgCtrlID(c) == id) return c;
  return nullptr;
}

void SendCommand(HWND dialog, int id, HWND control) {
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
              reinterpret_cast<LPARAM>(control));
}

// The control whose text holds "&c" (the mnemonic), or nullptr.
HWND FindMnemonic(HWND dialog, char c) {
  const int want = std::tolower(static_cast<unsigned char>(c));
  for (HWND h : DialogControls(dialog)) {
    if (!IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
    std::string t = GetWindowTextString(h);
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i] != '&') continue;
      if (t[i + 1] == '&') {
        ++i;
        continue;
      }
      if (std::tolower(static_cast<unsigned char>(t[i + 1])) == want) return h;
      break;
    }
  }
  return nullptr;
}

// Returns true when the key belongs to some control, even if the focus did not move: a label with
// no tab stop after it still uses up the key. Buttons are clicked rather than focused.
bool TakeMnemonic(HWND dialog, char c) {
  HWND h = FindMnemonic(dialog, c);
  if (!h) return false;
  const LRESULT code = SendMessage(h, WM_GETDLGCODE, 0, 0);
  if (code & DLGC_STATIC) {
    // A label gives the focus to the control after it.
    std::vector<HWND> all = DialogControls(dialog);
    auto it = std::find(all.begin(), all.end(), h);
    for (++it; it != all.end(); ++it)
      if (IsTabStop(*it)) {
        FocusControl(*it);
        break;
      }
    return true;
  }
  if (code & DLGC_BUTTON) {
    SendMessage(h, BM_CLICK, 0, 0);
    return true;
  }
  FocusControl(h);
  return true;
}

void MoveFocusInGroup(HWND dialog, HWND from, bool previous) {
  HWND to = GetNextDlgGroupItem(dialog, from, previous ? TRUE : FALSE);
  if (!to || to == from) return;
  FocusControl(to);
  if (!IsWindow(to)) return;
  // Radio buttons are clicked as well as focused, so the selection follows the arrow keys and the
  // button's click handling runs.
  if (SendMessage(to, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) SendMessage(to, BM_CLICK, 0, 0);
}

LRESULT DefaultDialogHandling(DialogState* d, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = d->hwnd;
  switch (msg) {
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      // Closing is turned into the Cancel command, so the dialog procedure decides what happens. A
      // disabled Cancel button blocks closing; a dialog without one still gets the command, with a
      // null control.
      if (!cancel || IsWindowEnabled(cancel)) SendCommand(h, IDCANCEL, cancel);
      return 0;
    }
    case WM_ERASEBKGND:
      PaintWidget(h);
      return 1;
    case WM_PAINT:
      PaintWidget(h);
      // Marks the window as painted; an area left invalid would keep producing WM_PAINT.
      ValidateRect(h, nullptr);
      return 0;
    case DM_GETDEFID:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(d->defId), DC_HASDEFID));
    case DM_SETDEFID: {
      const int old = d->defId;
      d->defId = static_cast<int>(wParam);
      // Moves the default look along with the id. With old id 1 and new id 5, button 1 goes back
      // to BS_PUSHBUTTON and button 5 becomes BS_DEFPUSHBUTTON. Checking the current type leaves
      // owner-drawn buttons and other push kinds alone.
      for (HWND c : DialogControls(h)) {
        auto* b = ControlAs<ButtonControl>(c);
        if (!b || !b->IsPushKind()) continue;
        const int id = GetDlgCtrlID(c);
        if (id == old && b->Type() == BS_DEFPUSHBUTTON) SendMessage(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        if (id == d->defId && b->Type() == BS_PUSHBUTTON) SendMessage(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      }
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word of lParam means wParam is the control's handle; otherwise wParam is a
      // direction, nonzero for backwards.
      if (LOWORD(static_cast<uintptr_t>(lParam)))
        target = reinterpret_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(h, GetFocus(), wParam ? TRUE : FALSE);
      FocusControl(target);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        // Remembers which control had the focus so that activation can give it back. The dialog's
        // own handle is not saved, since restoring it would leave no control focused.
        if (f && IsWithinWindow(f, h) && f != h) d->savedFocus = f;
      } else {
        HWND f = GetFocus();
        if (!f || TopDialogOf(f) != h) {
          // The saved control may have been destroyed or moved to another window since, so it is
          // checked again before use; the first tab stop stands in for it.
          HWND to = (d->savedFocus && IsWindow(d->savedFocus) && IsWithinWindow(d->savedFocus, h))
                        ? d->savedFocus
                        : FirstTabStop(h);
          SetFocus(to ? to : h);
        }
      }
      return 0;
    case WM_SETFOCUS: {
      HWND to = (d->savedFocus && IsWindow(d->savedFocus) && IsWithinWindow(d->savedFocus, h))
                    ? d->savedFocus
                    : FirstTabStop(h);
      if (to && to != h) SetFocus(to);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!HasCaption(h)) return 0;
      const int x = MouseX(lParam), y = MouseY(lParam);
      RECT w{};
      GetWindowRect(h, &w);
      // The caption is drawn inside the client area, so plain client coordinates tell a click on
      // it from one on the body. A press on the close box only arms it; a press elsewhere on the
      // caption starts a drag.
      if (y >= kDialogBorder && y < kDialogBorder + kCaptionHeight) {
        RECT close = CloseBoxRect(h);
        if ((GetWindowLongPtr(h, GWL_STYLE) & WS_SYSMENU) && x >= close.left && x < close.right &&
            y >= close.top && y < close.bottom) {
          d->closePressed = true;
        } else {
          d->moving = true;
          POINT p{x, y};
          ClientToScreen(h, &p);
          d->moveFrom = p;
        }
        SetCapture(h);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (d->moving) {
        POINT p{MouseX(lParam), MouseY(lParam)};
        // Movement is measured in screen coordinates because client coordinates shift with the
        // window being dragged. A pointer going from (100, 50) to (110, 45) moves the window by
        // +10 and -5, and moveFrom then advances so the next step is counted from there.
        ClientToScreen(h, &p);
        RECT w{};
        GetWindowRect(h, &w);
        MoveWindow(h, w.left + p.x - d->moveFrom.x, w.top + p.y - d->moveFrom.y, w.right - w.left,
                   w.bottom - w.top, TRUE);
        d->moveFrom = p;
        InvalidateRect(nullptr, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP: {
      // The flag is copied before it is cleared and the capture released. The dialog closes only
      // if the button is also let go over the box, so sliding off it cancels the click.
      const bool close = d->closePressed;
      d->moving = false;
      d->closePressed = false;
      if (GetCapture() == h) ReleaseCapture();
      if (close) {
        RECT r = CloseBoxRect(h);
        const int x = MouseX(lParam), y = MouseY(lParam);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
          SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wParam, lParam);
  }
}

LRESULT DialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The state arrives as the creation parameter and is stored here, before later creation messages
  // need it. Messages that come earlier find no state and get the default treatment.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* d = static_cast<DialogState*>(cs->lpCreateParams);
    d->hwnd = hwnd;
    SetWindowLongPtr(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(d));
    SetWindowLongPtr(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(d->proc));
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  DialogState* d = DialogFromHwnd(hwnd);
  if (!d) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (msg == AnswerMessage() && msg != 0) {
    if (Hook() && d->modal && !d->ended) Hook()(hwnd);
    return 0;
  }
  INT_PTR handled = 0;
  if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hwnd, DWLP_DLGPROC))) {
    handled = proc(hwnd, msg, wParam, lParam);
    // The dialog procedure may destroy its own window, which deletes the state, so the window is
    // checked and the pointer fetched again before anything uses it.
    if (!IsWindow(hwnd)) return handled;
    d = DialogFromHwnd(hwnd);
    if (!d) return handled;
  }
  LRESULT result;
  if (handled && IsSpecialResult(msg))
    result = handled;
  else if (handled)
    result = GetWindowLongPtr(hwnd, DWLP_MSGRESULT);
  else
    result = DefaultDialogHandling(d, msg, wParam, lParam);
  // The state is freed here, after the dialog procedure has seen the last message. An owner still
  // disabled is enabled again, so destroying a modal dialog without EndDialog does not leave it
  // locked. Clearing the slot makes DialogFromHwnd return nullptr from now on.
  if (msg == WM_NCDESTROY) {
    if (d->filterId) RemoveMessageFilter(d->filterId);
    if (d->disabledOwner && IsWindow(d->disabledOwner)) EnableWindow(d->disabledOwner, TRUE);
    SetWindowLongPtr(hwnd, kStateSlot, 0);
    delete d;
  }
  return result;
}

}  // namespace

// ---- Templates ----

void RegisterDialogTemplate(const DialogTemplate* t) {
  auto& r = Templates();
  std::lock_guard<std::mutex> g(r.lock);
  r.templates.push_back(t);
}

void UnregisterDialogTemplate(const DialogTemplate* t) {
  auto& r = Templates();
  std::lock_guard<std::mutex> g(r.lock);
  // Takes out the most recent registration of this pointer, leaving earlier duplicates in place.
  // The base() of the next reverse position is the forward iterator to the same element, which
  // erase needs.
  auto it = std::find(r.templates.rbegin(), r.templates.rend(), t);
  if (it != r.templates.rend()) r.templates.erase(std::next(it).base());
}

// Searches from the newest registration back, so a later template with the same id hides an
// earlier one until it is unregistered. The pointer is returned after the lock is released, so the
// template must outlive its use.
const DialogTemplate* FindDialogTemplate(UINT id) {
  auto& r = Templates();
  std::lock_guard<std::mutex> g(r.lock);
  for (auto it = r.templates.rbegin(); it != r.templates.rend(); ++it)
    if ((*it)->id == id) return *it;
  return nullptr;
}

DialogLayout LayoutFromTemplate(const DialogTemplate& t) {
  DialogLayout s;
  s.templateId = t.id;
  s.caption = t.caption ? t.caption : "";
  s.x = DialogUnitsToPixelsX(t.x);
  s.y = DialogUnitsToPixelsY(t.y);
  s.width = DialogUnitsToPixelsX(t.cx);
  s.height = DialogUnitsToPixelsY(t.cy);
  s.style = t.style;
  s.exStyle = t.exStyle;
  for (size_t i = 0; i < t.count; ++i) {
    const DialogItem& it = t.items[i];
    ControlLayout c;
    c.id = it.id;
    c.kind = it.kind;
    c.text = it.text ? it.text : "";
    const int x = DialogUnitsToPixelsX(it.x), y = DialogUnitsToPixelsY(it.y);
    // Width and height are converted separately and added to the converted corner, so equal
    // template sizes give equal pixel sizes wherever the control stands. With x = 3 and cx = 3 the
    // left edge is 4 and the right edge 4 + 4 = 8.
    c.rect = RECT{x, y, x + DialogUnitsToPixelsX(it.cx), y + DialogUnitsToPixelsY(it.cy)};
    c.style = it.style;
    c.removeStyle = it.removeStyle;
    if (it.className) c.className = it.className;
    s.items.push_back(std::move(c));
  }
  return s;
}

// ---- Dialog windows ----

DialogState* DialogFromHwnd(HWND hwnd) {
  plivex_win::Window* w = plivex_win::FindWindowRecord(hwnd);
  // The slot has this meaning only for windows run by DialogWndProc, so the class is checked
  // before the bytes are read as a pointer. The result is also nullptr before WM_NCCREATE and
  // after WM_NCDESTROY.
  if (!w || !w->cls || w->cls->info.lpfnWndProc != DialogWndProc) return nullptr;
  return reinterpret_cast<DialogState*>(GetWindowLongPtr(hwnd, kStateSlot));
}

void RegisterDialogClasses() {
  WNDCLASSA have{};
  // Makes repeated calls harmless: the class is registered only when the name is not yet tied to
  // this procedure.
  if (GetClassInfo(nullptr, WC_DIALOG, &have) && have.lpfnWndProc == DialogWndProc) return;
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
  wc.lpfnWndProc = DialogWndProc;
  wc.cbWndExtra = kDialogExtra;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = WC_DIALOG;
  RegisterClass(&wc);
}

// WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a nonzero
// test would take a plain border for a caption.
bool HasCaption(HWND dialog) { return (GetWindowLongPtr(dialog, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }

RECT CloseBoxRect(HWND dialog) {
  RECT r{};
  GetWindowRect(dialog, &r);
  const int w = r.right - r.left;
  return RECT{w - kDialogBorder - 20, kDialogBorder + 3, w - kDialogBorder - 4,
              kDialogBorder + kCaptionHeight - 3};
}

WPARAM DialogFont() { return Font(); }
void SetDialogFont(WPARAM font) { Font() = font; }

RECT ScreenRectForDialogs() {
  RECT r{0, 0, 800, 600};
  if (HWND main = GetMainWindow()) {
    RECT m{};
    if (GetWindowRect(main, &m) && m.right > m.left && m.bottom > m.top) r = m;
  }
  return r;
}

// An empty hook restores the default for the current mode, which is not necessarily no hook at
// all.
void SetModalHook(ModalHook hook) { Hook() = hook ? std::move(hook) : DefaultHook(); }

void SetUnattendedAnswers(bool on) {
  // Read before the flag changes, because the old flag is part of the test; DefaultHook below then
  // works from the new one.
  const bool wasDefault = !Hook() || Unattended();
  Unattended() = on;
  if (wasDefault) Hook() = DefaultHook();
}
bool HasModalHook() { return static_cast<bool>(Hook()); }
void RunModalHook(HWND window) {
  if (Hook()) Hook()(window);
}

// Lists controls in order with embedded DS_CONTROL dialogs flattened: such a page is replaced by
// its own controls, recursively, and a hidden page contributes nothing. Tab order, mnemonics and
// default button lookup therefore run across pages as if they were one dialog.
std::vector<HWND> DialogControls(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c : ChildrenInOrder(dialog)) {
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(c, GWL_STYLE));
    if (DialogFromHwnd(c) && (style & DS_CONTROL)) {
      if (!IsWindowVisible(c)) continue;
      for (HWND inner : DialogControls(c)) out.push_back(inner);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

HWND FirstTabStop(HWND dialog) {
  for (HWND c : DialogControls(dialog))
    if (IsTabStop(c)) return c;
  return nullptr;
}

HWND CreateDialogWindow(HINSTANCE instance, const DialogLayout& layout, HWND owner, DLGPROC proc,
                        LPARAM initParam, bool modal) {
  EnsureWidgetClasses();
  const bool child = (layout.style & WS_CHILD) != 0;
  // A child dialog cannot exist without a live parent, while a top-level one simply goes on
  // without a stale owner. A control passed as owner is replaced by its top-level window, so a
  // modal dialog disables that whole window and not just the control.
  if (child && !IsWindow(owner)) return nullptr;
  if (owner && !IsWindow(owner)) owner = nullptr;
  if (owner && !child) owner = TopDialogOf(owner);

  auto* d = new DialogState;
  d->proc = proc;
  d->initParam = initParam;
  d->templateId = layout.templateId;
  d->role = layout.role;
  d->roleData = layout.roleData;
  d->modal = modal;

  const bool caption = (layout.style & WS_CAPTION) == WS_CAPTION;
  const bool frame = caption || (layout.style & (DS_MODALFRAME | WS_DLGFRAME));
  const int border = frame ? kDialogBorder : 0;
  // The layout's size is for the content alone. The frame and caption are added around it, and
  // origin is the offset that moves the controls clear of them.
  d->origin = POINT{border, border + (caption ? kCaptionHeight : 0)};
  const int width = layout.width + 2 * border;
  const int height = layout.height + 2 * border + (caption ? kCaptionHeight : 0);

  int x = layout.x, y = layout.y;
  if (!child && owner && !(layout.style & DS_ABSALIGN)) {
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    x += o.x;
    y += o.y;
  }
  // Centring overrides the position worked out above. In an 800 by 600 area a dialog 300 wide and
  // 200 high lands at x = (800 - 300) / 2 = 250 and y = 200. A child is centred in its parent's
  // client area.
  if (layout.style & DS_CENTER) {
    RECT s = child ? RECT{0, 0, 0, 0} : ScreenRectForDialogs();
    if (child) GetClientRect(owner, &s);
    x = s.left + (s.right - s.left - width) / 2;
    y = s.top + (s.bottom - s.top - height) / 2;
  }

  const bool visible = (layout.style & WS_VISIBLE) != 0;
  // WS_VISIBLE is held back so the dialog appears only after WM_INITDIALOG has filled it. A modal
  // dialog is shown later, by RunModalDialog.
  HWND hwnd = CreateWindowEx(layout.exStyle, WC_DIALOG, layout.caption.c_str(), layout.style & ~WS_VISIBLE, x,
                             y, width, height, owner, nullptr, instance, d);
  if (!hwnd) {
    delete d;  // the window never took it
    return nullptr;
  }
  SendMessage(hwnd, WM_SETFONT, DialogFont(), FALSE);

  HWND firstDefault = nullptr;
  for (const ControlLayout& c : layout.items) {
    KindClass kc = ClassOfKind(c.kind);
    DWORD style = kc.style;
    // An item that names its own type drops the kind's type first. Combining CBS_DROPDOWN (2) with
    // CBS_SIMPLE (1) would otherwise give 3, which is CBS_DROPDOWNLIST. A type whose value is 0
    // cannot be detected this way, so the kind's own type stays.
    if (kc.typeMask && (c.style & kc.typeMask)) style &= ~kc.typeMask;
    // removeStyle is applied last and so can take away even the WS_VISIBLE added here, for
    // controls that start hidden.
    style = (style | c.style | WS_CHILD | WS_VISIBLE) & ~c.removeStyle;
    const char* cls = c.className.empty() ? kc.className : c.className.c_str();
    HWND ctl = CreateWindowEx(
        0, cls, c.text.c_str(), style, d->origin.x + c.rect.left, d->origin.y + c.rect.top,
        c.rect.right - c.rect.left, c.rect.bottom - c.rect.top, hwnd,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(static_cast<WORD>(c.id))), instance, nullptr);
    // A control that cannot be created is left out and the dialog still opens, so lookups by its
    // id must cope with nothing being found.
    if (!ctl) continue;
    SendMessage(ctl, WM_SETFONT, DialogFont(), FALSE);
    if (!firstDefault && c.kind == ControlKind::kDefPushButton) firstDefault = ctl;
  }
  if (firstDefault) d->defId = GetDlgCtrlID(firstDefault);
  if (!modal && !child) {
    // Modeless dialogs get their keys through every loop.
    d->filterId =
        AddMessageFilter([hwnd](MSG& m) { return IsWindow(hwnd) && IsDialogMessage(hwnd, &m) != FALSE; });
  }

  HWND focus = FirstTabStop(hwnd);
  const LRESULT setFocus = SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
  // The handler may have destroyed the dialog, or ended it with EndDialog. The first case returns
  // nullptr; in the second the window is kept, so RunModalDialog can still deliver the result.
  if (!IsWindow(hwnd)) return nullptr;
  d = DialogFromHwnd(hwnd);
  if (setFocus && focus && IsWindow(focus) && !d->ended) {
    if (child) {
      // An embedded page must not pull the focus from the dialog around it, so the control is only
      // remembered until the page itself receives WM_SETFOCUS.
      d->savedFocus = focus;
    } else {
      FocusControl(focus);
    }
  }
  if (visible && !modal && IsWindow(hwnd) && !d->ended) ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

INT_PTR RunModalDialog(HWND dialog) {
  DialogState* d = DialogFromHwnd(dialog);
  if (!d) return -1;
  HWND owner = GetParent(dialog);
  // Only an owner that is enabled now is disabled and recorded. One already disabled by something
  // else, such as an outer modal dialog, stays that way when this dialog ends.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    d->disabledOwner = owner;
  }
  if (!d->ended) {
    ShowWindow(dialog, SW_SHOW);
    if (IsWindow(dialog)) {
      HWND f = GetFocus();
      if (!f || TopDialogOf(f) != dialog) {
        HWND first = FirstTabStop(dialog);
        SetFocus(first ? first : dialog);
      }
    }
  }
  const int filter =
      AddMessageFilter([dialog](MSG& m) { return IsWindow(dialog) && IsDialogMessage(dialog, &m) != FALSE; });
  if (Hook()) PostMessage(dialog, AnswerMessage(), 0, 0);
  // The state is looked up again on each pass because the window may be destroyed while the loop
  // runs; a missing state ends the loop just as ended does.
  const bool completed = RunModalLoop([dialog] {
    DialogState* s = DialogFromHwnd(dialog);
    return s && !s->ended;
  });
  RemoveMessageFilter(filter);
  d = DialogFromHwnd(dialog);
  INT_PTR result = 0;
  if (d) {
    // EndDialog's value wins. If the loop stopped without it, the result is -1 when the loop
    // reports completion and 0 when it does not; a dialog destroyed during the loop also gives 0.
    result = d->ended ? d->result : (completed ? -1 : 0);
    // The owner is enabled before the dialog is destroyed, so there is a window able to take over
    // the activation.
    if (d->disabledOwner && IsWindow(d->disabledOwner)) EnableWindow(d->disabledOwner, TRUE);
    d->disabledOwner = nullptr;
    DestroyWindow(dialog);
  }
  return result;
}

}  // namespace plivex_widgets

using namespace plivex_widgets;

// ---- The Win32-style calls ----

int DialogUnitsToPixelsX(int dluX) { return dluX * 6 / 4; }
int DialogUnitsToPixelsY(int dluY) { return dluY * 13 / 8; }
LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(6, 13)); }

BOOL MapDialogRect(HWND, RECT* rect) {
  if (!rect) return FALSE;
  rect->left = DialogUnitsToPixelsX(rect->left);
  rect->right = DialogUnitsToPixelsX(rect->right);
  rect->top = DialogUnitsToPixelsY(rect->top);
  rect->bottom = DialogUnitsToPixelsY(rect->bottom);
  return TRUE;
}

INT_PTR DialogBoxParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM initParam) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return -1;
  DialogLayout layout = LayoutFromTemplate(*t);
  // A modal dialog must be a top-level window with an owner to disable, so a template written as a
  // child is converted. CreateDialogParam keeps the style, which allows embedded pages.
  layout.style &= ~WS_CHILD;
  HWND dlg = CreateDialogWindow(instance, layout, owner, proc, initParam, true);
  if (!dlg) return -1;
  return RunModalDialog(dlg);
}

HWND CreateDialogParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM initParam) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return nullptr;
  return CreateDialogWindow(instance, LayoutFromTemplate(*t), owner, proc, initParam, false);
}

// Does not destroy the window, so a dialog procedure can go on using it after the call. A modal
// dialog is marked as ended and destroyed by RunModalDialog once its loop returns; a modeless one
// is only hidden, and its creator must destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogState* d = DialogFromHwnd(dialog);
  if (!d) return FALSE;
  d->result = result;
  if (!d->modal) {
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
  }
  d->ended = true;
  if (d->disabledOwner && IsWindow(d->disabledOwner)) EnableWindow(d->disabledOwner, TRUE);
  d->disabledOwner = nullptr;
  ShowWindow(dialog, SW_HIDE);
  PostMessage(dialog, WM_NULL, 0, 0);  // wakes the loop so it sees the end
  return TRUE;
}

// Goes straight to the default handling and skips the procedure stored in DWLP_DLGPROC, so a
// dialog procedure can call it for the same message without calling itself.
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogState* d = DialogFromHwnd(dialog);
  if (!d) return DefWindowProc(dialog, msg, wParam, lParam);
  return DefaultDialogHandling(d, msg, wParam, lParam);
}

// TRUE means the message has been dealt with completely, including translation and dispatch, so
// the caller must not dispatch it again. FALSE is returned only for messages outside this dialog.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !DialogFromHwnd(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsWithinWindow(msg->hwnd, dialog)) return FALSE;
  HWND focus = GetFocus();
  if (!focus || !IsWithinWindow(focus, dialog)) focus = msg->hwnd;
  // The focused control is asked which keys it wants for itself. The message is passed along so
  // the answer can depend on the key, as when an edit keeps Enter or Tab.
  const LRESULT code = SendMessage(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
  switch (msg->message) {
    case WM_KEYDOWN:
      if (code & DLGC_WANTALLKEYS) break;
      switch (static_cast<int>(msg->wParam)) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) break;
          HWND next = GetNextDlgTabItem(dialog, focus == dialog ? nullptr : focus, GetKeyState(VK_SHIFT) < 0);
          FocusControl(next);
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (code & DLGC_WANTARROWS) break;
          if (focus != dialog)
            MoveFocusInGroup(
                dialog, focus,
                msg->wParam == static_cast<WPARAM>(VK_LEFT) || msg->wParam == static_cast<WPARAM>(VK_UP));
          return TRUE;
        case VK_RETURN: {
          HWND target = nullptr;
          // Enter presses the focused push button if there is one, otherwise the default button. A
          // disabled target swallows the key, and with no target at all IDOK is still sent, with a
          // null control.
          if (focus != dialog && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            target = focus;
          else
            target = DefaultButton(dialog);
          if (target && !IsWindowEnabled(target)) return TRUE;
          const int id = target ? GetDlgCtrlID(target) : IDOK;
          SendCommand(dialog, id, target);
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dialog, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) return TRUE;
          SendCommand(dialog, IDCANCEL, cancel);
          return TRUE;
        }
        default:
          break;
      }
      break;
    case WM_SYSCHAR:
      if (TakeMnemonic(dialog, static_cast<char>(msg->wParam))) return TRUE;
      break;
    case WM_CHAR:
      // Without Alt, a letter acts as a mnemonic only if the focused control takes no typed
      // characters, so typing in an edit never triggers a button. The limit of 32 leaves out the
      // space and control characters.
      if (!(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) && msg->wParam > 32 &&
          TakeMnemonic(dialog, static_cast<char>(msg->wParam)))
        return TRUE;
      break;
    default:
      break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all = DialogControls(dialog);
  std::vector<HWND> stops;
  for (HWND h : all)
    if (IsTabStop(h)) stops.push_back(h);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  // A control that is not a tab stop, or nullptr, has no place in the list, so the search starts
  // at one end of it.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  // Adding the size before subtracting keeps the unsigned index from wrapping below zero: from
  // stop 0 of 3, going back gives (0 + 3 - 1) % 3 = 2.
  if (previous) return stops[(i + stops.size() - 1) % stops.size()];
  return stops[(i + 1) % stops.size()];
}

HWND GetNextDlgGroupItem(HWND, HWND control, BOOL previous) {
  if (!control) return nullptr;
  std::vector<HWND> group = GroupOf(control);
  std::vector<HWND> usable;
  for (HWND h : group)
    if ((IsWindowVisible(h) && IsWindowEnabled(h)) || h == control) usable.push_back(h);
  auto it = std::find(usable.begin(), usable.end(), control);
  if (it == usable.end() || usable.size() < 2) return control;
  size_t i = static_cast<size_t>(it - usable.begin());
  return previous ? usable[(i + usable.size() - 1) % usable.size()] : usable[(i + 1) % usable.size()];
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // Leaves the caller with an empty string rather than old buffer contents when the control does
    // not exist.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowText(item, buffer, size));
}

std::string GetDlgItemTextString(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? GetWindowTextString(item) : std::string();
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The longest text is "-2147483648", 11 characters and the terminator, so 16 bytes are enough.
  char buf[16];
  if (isSigned)
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  else
    std::snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemText(dialog, id, buf);
}

// Accepts blanks around an optional sign and decimal digits, and nothing else: "12a" fails.
// Failure returns 0, which is also a valid number, so callers who must tell them apart have to
// look at translated.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND item = GetDlgItem(dialog, id);
  if (!item) return 0;
  std::string t = GetWindowTextString(item);
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    if (t[i] == '-') {
      if (!isSigned) return 0;
      negative = true;
    }
    ++i;
  }
  if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
  uint64_t v = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    v = v * 10 + static_cast<uint64_t>(t[i] - '0');
    // Tested after each digit, so v stays far below the 64-bit limit however long the text is.
    if (v > 0xFFFFFFFFull) return 0;
    ++i;
  }
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i != t.size()) return 0;
  if (isSigned) {
    // The negative range reaches one further than the positive: "-2147483648" is accepted and
    // "2147483648" is not. A negative result comes back as its two's complement, so "-5" returns
    // 0xFFFFFFFB and the caller casts it to int.
    if (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessage(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  // Goes through every id in the range, so other controls must not have ids between the two ends.
  // Missing ids are skipped, and a checkId outside the range leaves the whole group unchecked.
  for (int id = firstId; id <= lastId; ++id)
    if (HWND item = GetDlgItem(dialog, id))
      SendMessage(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}
