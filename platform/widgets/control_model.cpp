/*
 * Implements the window-message behaviour of static, button and edit controls, with a shared base
 * that handles text, font, painting and messages to the parent. Each derived Proc handles its own
 * messages and passes the rest to Control::Proc, which falls back to DefWindowProc. State lives in
 * the control's members, and changes to it request a repaint that later reaches the installed
 * painter through WM_PAINT. Notifications are sent synchronously, so parent code runs in the
 * middle of a handler and can destroy the control. For that reason many handlers copy hwnd_ to a
 * local and test IsWindow before touching members again.
 */
#include "platform/widgets/control_model.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/widgets/widget_internal.h"
#include "platform/win/code_page.h"
#include "platform/win/window_table.h"

namespace plivex_widgets {
namespace {

// The function-local static is built on first use, so a measurer can be installed during static
// initialisation of another source file. Painter() works the same way.
TextMeasure& Measure() {
  static TextMeasure m;
  return m;
}

WidgetPainter& Painter() {
  static WidgetPainter p;
  return p;
}

// Size counts the terminating NUL, so at most size - 1 bytes of text are copied, and the return
// value leaves the NUL out. With size 4 and the UTF-8 text "naïve", three bytes are free but "ï"
// needs two after "na", so "na" is copied and 2 is returned.
LRESULT CopyOut(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const size_t n = TextFitBytes(text, size - 1);  // whole characters only
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<LRESULT>(n);
}

// If hi is below lo, the outer max makes lo the result.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// A null text parameter becomes an empty string, because building a std::string from a null
// pointer is undefined.
const char* TextParam(LPARAM l) { return l ? reinterpret_cast<const char*>(l) : ""; }

}  // namespace

void SetTextMeasure(TextMeasure measure) { Measure() = std::move(measure); }

// Without an installed measurer each byte counts as 6 pixels, so "abcd" is 24 wide. The count is
// of bytes, so a two-byte UTF-8 character is 12 wide in this fallback.
int MeasureText(std::string_view text, WPARAM font) {
  if (Measure()) return Measure()(text, font);
  return static_cast<int>(text.size()) * 6;
}

void SetWidgetPainter(WidgetPainter painter) { Painter() = std::move(painter); }

void PaintWidget(HWND hwnd) {
  if (Painter()) Painter()(hwnd);
}

// Returns the window record's child list in reverse. The result is a separate vector, so a caller
// can send messages that add or remove children while it loops. An unknown parent gives an empty
// vector.
std::vector<HWND> ChildrenInOrder(HWND parent) {
  std::vector<HWND> out;
  if (plivex_win::Window* w = plivex_win::FindWindowRecord(parent))
    out.assign(w->children.rbegin(), w->children.rend());
  return out;
}

// ---- Control ----

int Control::Id() const { return GetDlgCtrlID(hwnd_); }
DWORD Control::Style() const { return static_cast<DWORD>(GetWindowLongPtr(hwnd_, GWL_STYLE)); }
bool Control::IsEnabled() const { return IsWindowEnabled(hwnd_) != FALSE; }
bool Control::IsVisible() const { return IsWindowVisible(hwnd_) != FALSE; }
bool Control::HasFocus() const { return GetFocus() == hwnd_; }

RECT Control::ClientRect() const {
  RECT r{};
  GetClientRect(hwnd_, &r);
  return r;
}

// SendMessage returns only after the parent has handled the command, and that handler may destroy
// this control. Callers that go on to use members must check the window first.
void Control::NotifyParent(WORD code) {
  HWND parent = GetParent(hwnd_);
  if (parent)
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Id()), code),
                reinterpret_cast<LPARAM>(hwnd_));
}

// Fills in the three header fields and returns the parent's answer, or 0 when there is no parent.
// The send is synchronous, so the header can live on the caller's stack.
LRESULT Control::NotifyParentHeader(NMHDR* header, UINT code) {
  header->hwndFrom = hwnd_;
  header->idFrom = static_cast<UINT_PTR>(Id());
  header->code = code;
  HWND parent = GetParent(hwnd_);
  return parent ? SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(header))
                : 0;
}

void Control::Repaint() { InvalidateRect(hwnd_, nullptr, TRUE); }

// Converts the point through screen coordinates, since lParam is relative to the window that
// receives the message. If this client area starts at (30, 20) in the parent's, a click at (5, 5)
// arrives there as (35, 25). The WORD casts keep the low 16 bits, so -3 is packed as 0xFFFD.
LRESULT Control::ForwardMouseToParent(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND parent = GetParent(hwnd_);
  if (!parent) return 0;
  POINT pt{MouseX(lParam), MouseY(lParam)};
  ClientToScreen(hwnd_, &pt);
  ScreenToClient(parent, &pt);
  return SendMessage(parent, msg, wParam, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

LRESULT Control::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT:
      // The member copy is replaced before OnTextSet runs, because EditControl's version resets
      // its offsets and notifies the parent, which may read the new text at once. DefWindowProc
      // gives the window its own copy of the same text.
      text_ = TextParam(lParam);
      DefWindowProc(hwnd_, msg, wParam, lParam);
      OnTextSet();
      Repaint();
      return TRUE;
    case WM_GETTEXT:
      return CopyOut(text_, reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(text_.size());
    case WM_SETFONT:
      font_ = wParam;
      // For WM_SETFONT a nonzero lParam asks for an immediate redraw. Callers that set several
      // properties can pass 0 and repaint once at the end.
      if (lParam) Repaint();
      return 0;
    case WM_GETFONT:
      return static_cast<LRESULT>(font_);
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Repaint();
      return 0;
    case WM_PAINT:
      PaintWidget(hwnd_);
      // There is no BeginPaint here to clear the update region, so it is validated by hand.
      // Otherwise the system would keep generating WM_PAINT.
      ValidateRect(hwnd_, nullptr);
      return 0;
    case WM_ERASEBKGND:
      // Nonzero reports the background as erased, which leaves all drawing to the painter and
      // avoids a separate erase before it.
      return 1;
    case WM_GETDLGCODE:
      return 0;
    default:
      return DefWindowProc(hwnd_, msg, wParam, lParam);
  }
}

// ---- Static ----

ControlKind StaticControl::Kind() const {
  switch (Type()) {
    case SS_ICON:
    case SS_BITMAP:
      return ControlKind::kIcon;
    case SS_OWNERDRAW:
      return ControlKind::kOwnerDrawStatic;
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDHORZ:
    case 0x11:
    case SS_ETCHEDFRAME:
      return ControlKind::kFrame;
    default:
      return ControlKind::kStatic;
  }
}

LRESULT StaticControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      // An icon or picture static names its resource in its text ("#717" or a number).
      if ((Type() == SS_ICON || Type() == SS_BITMAP) && !text_.empty()) {
        const char* t = text_.c_str();
        if (*t == '#') ++t;
        uintptr_t id = static_cast<uintptr_t>(std::strtoul(t, nullptr, 10));
        // Text that does not start with a number parses as 0 and loads nothing. For "#717" the id
        // is 717: an icon static loads that icon from its module, while a bitmap static just
        // stores the number.
        if (id) {
          if (Type() == SS_ICON)
            icon_ = LoadIcon(reinterpret_cast<HINSTANCE>(GetWindowLongPtr(hwnd_, GWLP_HINSTANCE)), id);
          else
            bitmap_ = id;
        }
      }
      return 0;
    }
    // The previous handle goes back to the caller, and nothing here destroys it. STM_SETIMAGE
    // follows the same pattern, and treats each image type other than IMAGE_ICON as a bitmap.
    case STM_SETICON: {
      HICON old = icon_;
      icon_ = reinterpret_cast<HICON>(wParam);
      Repaint();
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(icon_);
    case STM_SETIMAGE: {
      if (wParam == IMAGE_ICON) {
        HICON old = icon_;
        icon_ = reinterpret_cast<HICON>(lParam);
        Repaint();
        return reinterpret_cast<LRESULT>(old);
      }
      uintptr_t old = bitmap_;
      bitmap_ = static_cast<uintptr_t>(lParam);
      Repaint();
      return static_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(icon_) : static_cast<LRESULT>(bitmap_);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (Style() & SS_NOTIFY) {
        NotifyParent(msg == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
        return 0;
      }
      return ForwardMouseToParent(msg, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      // Statics without SS_NOTIFY are transparent to the mouse: their parent gets the message.
      if (Style() & SS_NOTIFY) return 0;
      return ForwardMouseToParent(msg, wParam, lParam);
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Button ----

bool ButtonControl::IsCheckKind() const {
  DWORD t = Type();
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool ButtonControl::IsRadioKind() const {
  DWORD t = Type();
  return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}
bool ButtonControl::IsPushKind() const {
  DWORD t = Type();
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_USERBUTTON;
}

ControlKind ButtonControl::Kind() const {
  switch (Type()) {
    case BS_GROUPBOX:
      return ControlKind::kGroupBox;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
      return ControlKind::kCheckBox;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return ControlKind::kRadioButton;
    case BS_OWNERDRAW:
      return ControlKind::kOwnerDrawButton;
    case BS_DEFPUSHBUTTON:
      return ControlKind::kDefPushButton;
    default:
      return (Style() & (BS_ICON | BS_BITMAP)) ? ControlKind::kIconButton : ControlKind::kPushButton;
  }
}

// An unchanged value returns early and causes no repaint. No notification is sent from here, so
// setting the state from code does not look like a user click.
void ButtonControl::SetCheck(UINT check) {
  if (check_ == check) return;
  check_ = check;
  Repaint();
}

// The automatic kinds change their own state first and then send BN_CLICKED, so a parent that
// queries the check state in its handler sees the new value. Other kinds leave the state alone,
// and the parent decides what to change.
void ButtonControl::Click() {
  HWND self = hwnd_;
  switch (Type()) {
    case BS_AUTOCHECKBOX:
      SetCheck(check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      // The cycle is unchecked, checked, indeterminate and back to unchecked.
      SetCheck(check_ == BST_UNCHECKED ? BST_CHECKED
               : check_ == BST_CHECKED ? BST_INDETERMINATE
                                       : BST_UNCHECKED);
      break;
    case BS_AUTORADIOBUTTON: {
      SetCheck(BST_CHECKED);
      // The other radio buttons in the group are cleared by message, not by direct member access,
      // so each one goes through its own window procedure. Buttons of other kinds in the group are
      // left as they are.
      for (HWND h : GroupOf(self)) {
        if (h == self) continue;
        if (auto* b = ControlAs<ButtonControl>(h); b && b->IsRadioKind())
          SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      break;
    }
    default:
      break;
  }
  // Clearing the group runs code in other windows, so this button may be gone by now. The local
  // handle can still be tested then, while hwnd_ is a member of an object that may have been
  // destroyed.
  if (IsWindow(self)) NotifyParent(BN_CLICKED);
}

LRESULT ButtonControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool group = Type() == BS_GROUPBOX;
  switch (msg) {
    case BM_GETCHECK:
      return (IsCheckKind() || IsRadioKind()) ? static_cast<LRESULT>(check_) : 0;
    case BM_SETCHECK:
      if (IsCheckKind() || IsRadioKind()) {
        // Values are brought into the range the button kind supports. Indeterminate (2) stays 2 on
        // a three-state box but becomes checked (1) on a plain check box or radio button, and a
        // value such as 7 becomes 1 on each kind.
        UINT v = static_cast<UINT>(wParam);
        if (v > BST_INDETERMINATE ||
            (v == BST_INDETERMINATE && Type() != BS_3STATE && Type() != BS_AUTO3STATE))
          v = v ? BST_CHECKED : BST_UNCHECKED;
        SetCheck(v);
      }
      return 0;
    case BM_GETSTATE:
      return static_cast<LRESULT>(check_ | (pushed_ ? BST_PUSHED : 0) | (HasFocus() ? BST_FOCUS : 0));
    case BM_SETSTATE:
      if (pushed_ != (wParam != 0)) {
        pushed_ = wParam != 0;
        Repaint();
      }
      return 0;
    case BM_SETSTYLE: {
      // Only the low 16 bits, which hold the button-specific styles, are replaced. The high word
      // with window styles such as WS_VISIBLE and WS_TABSTOP is kept.
      DWORD style = (Style() & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
      SetWindowLongPtr(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style));
      if (lParam) Repaint();
      return 0;
    }
    case BM_CLICK:
      if (!IsEnabled() || group) return 0;
      if (Type() != BS_OWNERDRAW || true) {
        HWND self = hwnd_;
        if (Style() & WS_TABSTOP || IsPushKind()) SetFocus(self);
        if (!IsWindow(self)) return 0;
        Click();
      }
      return 0;
    case BM_SETIMAGE: {
      if (wParam == IMAGE_ICON) {
        HICON old = icon_;
        icon_ = reinterpret_cast<HICON>(lParam);
        Repaint();
        return reinterpret_cast<LRESULT>(old);
      }
      uintptr_t old = bitmap_;
      bitmap_ = static_cast<uintptr_t>(lParam);
      Repaint();
      return static_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(icon_) : static_cast<LRESULT>(bitmap_);
    case WM_GETDLGCODE:
      if (group) return DLGC_STATIC;
      if (IsRadioKind()) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (Type() == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (IsPushKind()) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (group) return ForwardMouseToParent(msg, wParam, lParam);
      HWND self = hwnd_;
      // The double-click notice comes on top of the normal press: handling continues below, so the
      // second click also presses the button and can end in BN_CLICKED.
      if (msg == WM_LBUTTONDBLCLK && (IsRadioKind() || Type() == BS_OWNERDRAW || (Style() & BS_NOTIFY))) {
        NotifyParent(BN_DBLCLK);
        if (!IsWindow(self)) return 0;
      }
      SetFocus(self);
      // Changing focus sends messages to both windows, and their handlers may destroy or disable
      // this button. Starting a press after that would leave it captured for nothing.
      if (!IsWindow(self) || !IsEnabled()) return 0;
      SetCapture(self);
      // tracking_ means a mouse press is in progress, and pushed_ means the button currently looks
      // pressed. They differ while the pointer is dragged off the button with the mouse button
      // held.
      tracking_ = true;
      pushed_ = true;
      Repaint();
      return 0;
    }
    case WM_MOUSEMOVE:
      if (group) return ForwardMouseToParent(msg, wParam, lParam);
      if (tracking_) {
        RECT r = ClientRect();
        const int x = MouseX(lParam), y = MouseY(lParam);
        // The right and bottom edges are exclusive, so a button 50 wide counts x from 0 to 49 as
        // inside. Leaving lifts the button and returning presses it again, without ending the
        // tracking.
        bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (inside != pushed_) {
          pushed_ = inside;
          Repaint();
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (group) return ForwardMouseToParent(msg, wParam, lParam);
      if (!tracking_) return 0;
      // The press state is saved and cleared before ReleaseCapture, because that call sends
      // WM_CAPTURECHANGED back here. With tracking_ already false, that case finds nothing to
      // cancel.
      tracking_ = false;
      const bool wasPushed = pushed_;
      pushed_ = false;
      HWND self = hwnd_;
      ReleaseCapture();
      if (!IsWindow(self)) return 0;
      Repaint();
      // A release outside the button arrives with pushed_ already cleared by the mouse move, so it
      // ends the press without a click.
      if (wasPushed) Click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Here lParam is the window gaining the capture. When another window takes it, or it is
      // dropped, the press is cancelled and no click is sent.
      if (tracking_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
        tracking_ = false;
        pushed_ = false;
        Repaint();
      }
      return 0;
    case WM_KEYDOWN:
      if (!group && wParam == static_cast<WPARAM>(VK_SPACE)) {
        // Holding the key repeats WM_KEYDOWN, so only the first one changes state and repaints.
        // The click itself waits for the key to come up.
        if (!pushed_) {
          pushed_ = true;
          Repaint();
        }
        return 0;
      }
      return Control::Proc(msg, wParam, lParam);
    case WM_KEYUP:
      // The pushed_ test ignores a key release whose press was not seen here or was cancelled, and
      // the tracking_ test keeps the space bar from finishing a mouse press.
      if (!group && wParam == static_cast<WPARAM>(VK_SPACE) && pushed_ && !tracking_) {
        pushed_ = false;
        Repaint();
        Click();
        return 0;
      }
      return Control::Proc(msg, wParam, lParam);
    case WM_SETFOCUS:
      Repaint();
      if (Style() & BS_NOTIFY) NotifyParent(BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing focus cancels a space-bar press, since the key release will go to another window. A
      // mouse press is left to the capture handling.
      if (pushed_ && !tracking_) pushed_ = false;
      Repaint();
      if (Style() & BS_NOTIFY) NotifyParent(BN_KILLFOCUS);
      return 0;
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Edit ----

ControlKind EditControl::Kind() const {
  return IsMultiLine() ? ControlKind::kMultiLineEdit : ControlKind::kEdit;
}

// Returns (start, length) pairs as byte offsets into text_, without the line breaks. "ab\r\ncd"
// gives (0,2) and (4,2), and empty text gives (0,0), so callers may count on at least one line.
// The list is computed afresh on each call from text, font and client width, so it must not be
// kept across a change to them.
std::vector<std::pair<int, int>> EditControl::Lines() const {
  std::vector<std::pair<int, int>> lines;
  const int n = static_cast<int>(text_.size());
  if (!IsMultiLine()) {
    lines.emplace_back(0, n);
    return lines;
  }
  // Without horizontal auto-scroll, long lines wrap at the client width less both margins and the
  // scroll bar. The minimum of 1 keeps the width positive in a tiny window.
  const bool wrap = !(Style() & ES_AUTOHSCROLL);
  const int width = std::max(1, static_cast<int>(ClientRect().right) - 2 * kEditMargin -
                                    (Style() & WS_VSCROLL ? kScrollBarWidth : 0));
  int start = 0;
  while (start <= n) {
    int end = start;
    while (end < n && text_[static_cast<size_t>(end)] != '\n' && text_[static_cast<size_t>(end)] != '\r')
      ++end;
    // [start, end) is one hard line; wrap it.
    int s = start;
    if (wrap) {
      while (MeasureText(std::string_view(text_).substr(static_cast<size_t>(s), static_cast<size_t>(end - s)),
                         font_) > width) {
        int fit = s;
        while (fit < end && MeasureText(std::string_view(text_).substr(static_cast<size_t>(s),
                                                                       static_cast<size_t>(fit + 1 - s)),
                                        font_) <= width)
          ++fit;
        // Searches back from the last byte that fits for a space, and breaks after it, so the
        // space stays on the upper line. At 6 pixels per byte and width 42, "aaa bbb ccc" fits 7
        // bytes. The nearest space is at offset 3, so the lines are (0,4) and (4,7).
        int brk = fit;
        for (int i = fit; i > s; --i) {
          if (text_[static_cast<size_t>(i - 1)] == ' ') {
            brk = i;
            break;
          }
        }
        // When not even one byte fits, one is taken anyway, since a break at s would make this
        // loop run forever.
        if (brk <= s) brk = std::max(fit, s + 1);
        lines.emplace_back(s, brk - s);
        s = brk;
      }
    }
    lines.emplace_back(s, end - s);
    if (end >= n) break;
    // Skip the line break ("\r\n", "\r" or "\n").
    if (text_[static_cast<size_t>(end)] == '\r' && end + 1 < n && text_[static_cast<size_t>(end + 1)] == '\n')
      start = end + 2;
    else
      start = end + 1;
    // Text that ends in a line break has an empty last line where the caret can stand: "ab\r\n"
    // gives (0,2) and (4,0).
    if (start == n) {
      lines.emplace_back(n, 0);
      break;
    }
  }
  return lines;
}

int EditControl::LineOfChar(int index) const {
  auto lines = Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const int s = lines[i].first, e = s + lines[i].second;
    if (index >= s && index <= e) {
      // At a soft wrap the same offset ends one line and starts the next, and it counts as the
      // start of the next. After a hard break the next line starts further on, so the offset stays
      // with the line it ends.
      if (index == e && i + 1 < lines.size() && lines[i + 1].first == e) continue;
      return static_cast<int>(i);
    }
  }
  return static_cast<int>(lines.size()) - 1;
}

int EditControl::VisibleLineCount() const {
  // At least one line is reported even in a very low window, so page scrolling always has a step
  // to move by.
  return std::max(1, (static_cast<int>(ClientRect().bottom) - 2) / kEditLineHeight);
}

// A single line scrolls by its first shown byte and a multi-line control by its first shown line.
// Both move just far enough to bring the caret into view.
void EditControl::ScrollToCaret() {
  if (!IsMultiLine()) {
    const int width = std::max(1, static_cast<int>(ClientRect().right) - 2 * kEditMargin);
    if (caret_ < firstChar_) firstChar_ = caret_;
    while (firstChar_ < caret_ &&
           MeasureText(std::string_view(text_).substr(static_cast<size_t>(firstChar_),
                                                      static_cast<size_t>(caret_ - firstChar_)),
                       font_) > width)
      ++firstChar_;
    return;
  }
  const int line = LineOfChar(caret_);
  const int visible = VisibleLineCount();
  if (line < firstLine_) firstLine_ = line;
  if (line >= firstLine_ + visible) firstLine_ = line - visible + 1;
  Repaint();
}

// Old offsets may lie beyond the end of the new text, so caret, selection and scroll position go
// back to 0. This happens before the parent is told, so its handlers see a consistent, unmodified
// control.
void EditControl::OnTextSet() {
  selStart_ = selEnd_ = caret_ = anchor_ = 0;
  firstLine_ = firstChar_ = 0;
  modified_ = false;
  if (!IsMultiLine()) {
    NotifyParent(EN_UPDATE);
    NotifyParent(EN_CHANGE);
  }
}

// Start becomes the anchor and end the caret, so direction is kept: (7, 3) leaves the caret at 3
// with bytes 3 to 6 selected. Both ends are clamped to the text. The view does not scroll, which
// is left to EM_SCROLLCARET.
void EditControl::SetSelection(int start, int end) {
  const int n = static_cast<int>(text_.size());
  start = Clamp(start, 0, n);
  end = Clamp(end, 0, n);
  anchor_ = start;
  caret_ = end;
  selStart_ = std::min(start, end);
  selEnd_ = std::max(start, end);
  Repaint();
}

// The caret steps over whole characters: a name in UTF-8 is never split by a key.
int EditControl::PrevCharStart(int at) const {
  if (at <= 0) return 0;
  return static_cast<int>(TextCharStartAtOrBefore(text_, static_cast<size_t>(at - 1)));
}

int EditControl::NextCharEnd(int at) const {
  if (at >= static_cast<int>(text_.size())) return static_cast<int>(text_.size());
  return at + static_cast<int>(TextCharAt(text_, static_cast<size_t>(at), nullptr));
}

// When extending, the anchor stays put and the selection runs between it and the caret, in either
// direction. With the anchor at 5, moving to 2 selects bytes 2 to 4. Without extending, anchor and
// caret meet and the selection is empty.
void EditControl::MoveCaret(int to, bool extend) {
  to = Clamp(to, 0, static_cast<int>(text_.size()));
  if (!extend) anchor_ = to;
  caret_ = to;
  selStart_ = std::min(anchor_, caret_);
  selEnd_ = std::max(anchor_, caret_);
  ScrollToCaret();
  Repaint();
}

void EditControl::Changed() {
  modified_ = true;
  HWND self = hwnd_;
  NotifyParent(EN_UPDATE);
  // The EN_UPDATE handler may have destroyed the window, so it is tested through the local handle
  // before the second notice.
  if (IsWindow(self)) NotifyParent(EN_CHANGE);
}

// Common path for typing, deleting and EM_REPLACESEL. An empty selection inserts at selStart_, and
// an empty string deletes the selection. Callers set the selection first, and it must lie within
// the text.
void EditControl::ReplaceSelection(std::string_view with, bool notify) {
  std::string insert(with);
  // The selected bytes are about to go, so they count as free space: with a limit of 10, 8 bytes
  // of text and 3 selected, 5 bytes may be inserted. Longer input is cut at a character boundary
  // and the parent gets EN_MAXTEXT.
  const int room = limit_ - (static_cast<int>(text_.size()) - (selEnd_ - selStart_));
  if (static_cast<int>(insert.size()) > room) {
    insert.resize(TextFitBytes(insert, static_cast<size_t>(std::max(room, 0))));
    if (notify) NotifyParent(EN_MAXTEXT);
    if (insert.empty()) return;
  }
  text_.replace(static_cast<size_t>(selStart_), static_cast<size_t>(selEnd_ - selStart_), insert);
  // Updates the window's own copy directly. Sending WM_SETTEXT to the control would run OnTextSet,
  // which moves the caret to 0 and clears the modified flag.
  DefWindowProc(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
  caret_ = anchor_ = selStart_ + static_cast<int>(insert.size());
  selStart_ = selEnd_ = caret_;
  ScrollToCaret();
  Repaint();
  if (notify) Changed();
}

// Sends the text one byte at a time as WM_CHAR, so it obeys the same read-only, digit and case
// rules as the keyboard. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
// Sending stops if a handler destroys the window.
void EditControl::TypeText(std::string_view text) {
  HWND self = hwnd_;
  for (char ch : text) {
    if (!IsWindow(self)) return;
    SendMessage(self, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)), 1);
  }
}

LRESULT EditControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const int n = static_cast<int>(text_.size());
  switch (msg) {
    case WM_CREATE:
      limit_ = 32767;
      return 0;
    case EM_GETSEL:
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(selStart_);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(selEnd_);
      // The packed result has 16 bits for each end, so larger offsets are capped at 0xFFFF. The
      // two optional pointers receive the full values.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min(selStart_, 0xFFFF)),
                                           static_cast<WORD>(std::min(selEnd_, 0xFFFF))));
    case EM_SETSEL: {
      int start = static_cast<int>(static_cast<intptr_t>(wParam));
      int end = static_cast<int>(lParam);
      // A start of -1 drops the selection and leaves the caret where it is. A negative end means
      // the end of the text, so (0, -1) selects everything.
      if (start == -1) {
        SetSelection(caret_, caret_);
        return 0;
      }
      if (end < 0) end = n;
      SetSelection(start, end);
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(TextParam(lParam), true);
      return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. The limit applies to later edits through ReplaceSelection
      // and does not shorten text already present.
      limit_ = wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return limit_;
    case EM_SETREADONLY: {
      DWORD style = Style();
      style = wParam ? (style | ES_READONLY) : (style & ~ES_READONLY);
      SetWindowLongPtr(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style));
      Repaint();
      return TRUE;
    }
    case EM_GETMODIFY:
      return modified_ ? TRUE : FALSE;
    case EM_SETMODIFY:
      modified_ = wParam != 0;
      return 0;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(Lines().size());
    case EM_LINEINDEX: {
      auto lines = Lines();
      int line = static_cast<int>(static_cast<intptr_t>(wParam));
      // A negative line number means the line holding the caret. A number past the last line gives
      // -1.
      if (line < 0) line = LineOfChar(caret_);
      if (line >= static_cast<int>(lines.size())) return -1;
      return lines[static_cast<size_t>(line)].first;
    }
    case EM_LINELENGTH: {
      auto lines = Lines();
      int index = static_cast<int>(static_cast<intptr_t>(wParam));
      int line = LineOfChar(index < 0 ? caret_ : std::min(index, n));
      return lines[static_cast<size_t>(line)].second;
    }
    case EM_GETLINE: {
      auto lines = Lines();
      const size_t line = static_cast<size_t>(wParam);
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer || line >= lines.size()) return 0;
      // On entry the first WORD of the buffer holds its capacity, so it must be read before the
      // text overwrites it. The copied line gets no terminating NUL, and the caller relies on the
      // returned count.
      WORD size = 0;
      std::memcpy(&size, buffer, sizeof size);
      const std::string_view whole(text_.data() + lines[line].first, static_cast<size_t>(lines[line].second));
      const int count = static_cast<int>(TextFitBytes(whole, size));
      std::memcpy(buffer, text_.data() + lines[line].first, static_cast<size_t>(count));
      return count;
    }
    case EM_LINESCROLL: {
      const int total = static_cast<int>(Lines().size());
      // The last line may be scrolled to the top here, whereas EM_SCROLL stops when the last page
      // is full. With 10 lines and 4 visible, the highest first line is 9 here and 6 there.
      firstLine_ = Clamp(firstLine_ + static_cast<int>(lParam), 0, std::max(0, total - 1));
      Repaint();
      return TRUE;
    }
    case EM_SCROLL: {
      const int total = static_cast<int>(Lines().size());
      const int page = VisibleLineCount();
      int delta = 0;
      switch (wParam) {
        case 0:
          delta = -1;
          break;
        case 1:
          delta = 1;
          break;
        case 2:
          delta = -page;
          break;
        case 3:
          delta = page;
          break;
        default:
          return 0;
      }
      const int before = firstLine_;
      firstLine_ = Clamp(firstLine_ + delta, 0, std::max(0, total - page));
      Repaint();
      return MAKELONG(static_cast<WORD>(firstLine_ - before), 1);
    }
    case EM_SCROLLCARET:
      ScrollToCaret();
      return TRUE;
    case EM_GETFIRSTVISIBLELINE:
      return firstLine_;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // With ES_WANTRETURN the control claims all keys, so Enter inserts a line break instead of
      // pressing the dialog's default button.
      if (IsMultiLine() && (Style() & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS:
      Repaint();
      NotifyParent(EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      selecting_ = false;
      Repaint();
      NotifyParent(EN_KILLFOCUS);
      return 0;
    case WM_CHAR: {
      const unsigned char ch = static_cast<unsigned char>(wParam);
      if (IsReadOnly()) {
        MessageBeep(0);
        return 0;
      }
      if (ch == 8) {
        if (selStart_ == selEnd_) {
          if (caret_ == 0) return 0;
          // Backspace without a selection selects the previous character and then deletes it like
          // any selection. A "\r\n" pair goes as one: in "ab\r\n" with the caret at 4, from moves
          // from 3 to 2 and both bytes are removed.
          int from = PrevCharStart(caret_);
          if (from > 0 && text_[static_cast<size_t>(from)] == '\n' &&
              text_[static_cast<size_t>(from - 1)] == '\r')
            --from;
          selStart_ = from;
          selEnd_ = caret_;
        }
        ReplaceSelection("", true);
        return 0;
      }
      if (ch == '\r' || ch == '\n') {
        // Either return character is stored as "\r\n". A single-line control swallows it.
        if (IsMultiLine()) ReplaceSelection("\r\n", true);
        return 0;
      }
      // Drops the remaining control characters, such as Tab, Escape and Ctrl+letter codes, which
      // also arrive as WM_CHAR.
      if (ch < 32) return 0;
      if ((Style() & ES_NUMBER) && !std::isdigit(ch)) {
        MessageBeep(0);
        return 0;
      }
      char c = static_cast<char>(ch);
      if (Style() & ES_UPPERCASE) c = static_cast<char>(std::toupper(ch));
      if (Style() & ES_LOWERCASE) c = static_cast<char>(std::tolower(ch));
      ReplaceSelection(std::string_view(&c, 1), true);
      return 0;
    }
    case WM_KEYDOWN: {
      const bool shift = GetKeyState(VK_SHIFT) < 0;
      switch (static_cast<int>(wParam)) {
        case VK_LEFT:
          // Without Shift, an arrow key first collapses a selection to the edge on its side: with
          // bytes 2 to 4 selected, Left goes to 2 and Right to 5.
          MoveCaret(!shift && selStart_ != selEnd_ ? selStart_ : PrevCharStart(caret_), shift);
          return 0;
        case VK_RIGHT:
          MoveCaret(!shift && selStart_ != selEnd_ ? selEnd_ : NextCharEnd(caret_), shift);
          return 0;
        case VK_HOME:
        case VK_END: {
          auto lines = Lines();
          auto& l = lines[static_cast<size_t>(LineOfChar(caret_))];
          MoveCaret(wParam == static_cast<WPARAM>(VK_HOME) ? l.first : l.first + l.second, shift);
          return 0;
        }
        case VK_UP:
        case VK_DOWN: {
          if (!IsMultiLine()) return 0;
          auto lines = Lines();
          const int line = LineOfChar(caret_);
          const int target = line + (wParam == static_cast<WPARAM>(VK_UP) ? -1 : 1);
          if (target < 0 || target >= static_cast<int>(lines.size())) return 0;
          const int column = caret_ - lines[static_cast<size_t>(line)].first;
          auto& t = lines[static_cast<size_t>(target)];
          // The column is a byte offset within the line. A shorter target line puts the caret at
          // its end, and the original column is not remembered for the next key.
          MoveCaret(t.first + std::min(column, t.second), shift);
          return 0;
        }
        case VK_PRIOR:
        case VK_NEXT:
          if (IsMultiLine())
            SendMessage(hwnd_, EM_SCROLL, wParam == static_cast<WPARAM>(VK_PRIOR) ? 2 : 3, 0);
          return 0;
        case VK_DELETE:
          if (IsReadOnly()) return 0;
          if (selStart_ == selEnd_) {
            if (caret_ >= n) return 0;
            const bool lineEnd = text_[static_cast<size_t>(caret_)] == '\r' && caret_ + 1 < n;
            selEnd_ = lineEnd ? caret_ + 2 : NextCharEnd(caret_);
          }
          ReplaceSelection("", true);
          return 0;
        default:
          return 0;
      }
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: {
      // Moves count only during a drag that began in this control.
      if (msg == WM_MOUSEMOVE && !selecting_) return 0;
      HWND self = hwnd_;
      if (msg != WM_MOUSEMOVE) {
        SetFocus(self);
        if (!IsWindow(self)) return 0;
      }
      const int x = MouseX(lParam) - kEditMargin, y = MouseY(lParam);
      auto lines = Lines();
      // Turns y into a line relative to the first visible one. The inner max keeps a pointer above
      // the window on that first line, and the clamp below puts clicks under the text on the last
      // line.
      int line = IsMultiLine() ? firstLine_ + std::max(0, y - 1) / kEditLineHeight : 0;
      line = Clamp(line, 0, static_cast<int>(lines.size()) - 1);
      const auto& l = lines[static_cast<size_t>(line)];
      const int from = IsMultiLine() ? l.first : std::min(firstChar_, l.first + l.second);
      int pos = from;
      // Advances while the text up to and including the next byte still ends at or before x. At 6
      // pixels per byte and x = 15, two bytes (12) fit and three (18) do not, so pos is 2 past the
      // start.
      while (pos < l.first + l.second &&
             MeasureText(std::string_view(text_).substr(static_cast<size_t>(from),
                                                        static_cast<size_t>(pos + 1 - from)),
                         font_) <= x)
        ++pos;
      if (msg == WM_MOUSEMOVE) {
        // Extending keeps the anchor set at button down, so the selection follows the pointer in
        // both directions.
        MoveCaret(pos, true);
        return 0;
      }
      MoveCaret(pos, false);
      selecting_ = true;
      // Capture keeps the moves and the release coming when the pointer leaves the control, so the
      // drag can be ended properly.
      SetCapture(self);
      return 0;
    }
    case WM_LBUTTONUP:
      if (selecting_) {
        selecting_ = false;
        ReleaseCapture();
      }
      return 0;
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

}  // namespace plivex_widgets
