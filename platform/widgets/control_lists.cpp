// List boxes, combo boxes, trackbars, progress bars, up-down controls, tabs, and the control classes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/widgets/control_model.h"
#include "platform/widgets/widget_internal.h"
#include "platform/win/code_page.h"
#include "platform/win/window_table.h"

namespace plivex_widgets {
namespace {

// The lower bound wins if the bounds cross: Clamp(5, 0, -2) gives 0. A caller whose upper bound
// comes from a count can therefore not get a negative result when lo is 0.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

int CompareNoCase(std::string_view a, std::string_view b) { return CompareNoCaseText(a, b); }

// A null text parameter becomes an empty string, so adding an item with no text stores an empty
// item, and a search with none looks for "".
const char* TextParam(LPARAM l) { return l ? reinterpret_cast<const char*>(l) : ""; }

LRESULT CopyItemText(const std::string& text, LPARAM buffer) {
  // The message carries no buffer size, so the caller must provide the length from LB_GETTEXTLEN
  // or CB_GETLBTEXTLEN plus one byte for the terminator that is copied too. The returned length
  // leaves the terminator out.
  if (!buffer) return LB_ERR;
  std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
  return static_cast<LRESULT>(text.size());
}

// Moves the current item to follow an insertion or a removal at `at`.
void ShiftAfterInsert(int& cur, int at) {
  // A current item of -1 (none) needs no test of its own: `at` is a valid index, 0 or more, so -1
  // never reaches it.
  if (cur >= at) ++cur;
}
void ShiftAfterDelete(int& cur, int at) {
  // The current item keeps pointing at the same text: with cur 3, deleting item 1 gives 2,
  // deleting item 5 leaves 3, and deleting item 3 itself gives -1, no current item.
  if (cur == at)
    cur = -1;
  else if (cur > at)
    --cur;
}

}  // namespace

std::string LowerAscii(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 127 can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A group runs from the nearest sibling at or before the control that has WS_GROUP up to, but not
// including, the next one that has it. With children A (WS_GROUP), B, C, D (WS_GROUP), asking for
// C gives A, B, C. If no earlier sibling has the style, the group starts at the first child; a
// control not found among its siblings is a group of its own.
std::vector<HWND> GroupOf(HWND control) {
  std::vector<HWND> all = ChildrenInOrder(GetParent(control));
  auto it = std::find(all.begin(), all.end(), control);
  if (it == all.end()) return {control};
  size_t i = static_cast<size_t>(it - all.begin());
  size_t first = i;
  while (first > 0 && !(GetWindowLongPtr(all[first], GWL_STYLE) & WS_GROUP)) --first;
  size_t last = i + 1;
  while (last < all.size() && !(GetWindowLongPtr(all[last], GWL_STYLE) & WS_GROUP)) ++last;
  return std::vector<HWND>(all.begin() + static_cast<std::ptrdiff_t>(first),
                           all.begin() + static_cast<std::ptrdiff_t>(last));
}

void InvalidateTree(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
  for (HWND c : ChildrenInOrder(hwnd)) InvalidateTree(c);
}

// ---- List box ----

int ListBoxControl::InsertSorted(std::vector<Item>& items, std::string text) {
  // The items must already be in this same case-blind order for the binary search to work.
  // upper_bound places a new text after its equals, so duplicates keep their order of arrival:
  // adding "b" to "a", "B", "c" gives index 2.
  auto it = std::upper_bound(items.begin(), items.end(), text, [](const std::string& t, const Item& item) {
    return CompareNoCase(t, item.text) < 0;
  });
  // The index is taken before the insertion, because inserting into the vector invalidates the
  // iterator.
  int index = static_cast<int>(it - items.begin());
  items.insert(it, Item{std::move(text), 0, false});
  return index;
}

int ListBoxControl::Find(const std::vector<Item>& items, int startAfter, std::string_view text, bool exact) {
  const int n = static_cast<int>(items.size());
  if (n == 0) return LB_ERR;
  // The search begins after startAfter, wraps round, and tests startAfter itself last: with 3
  // items and startAfter 1 the order is 2, 0, 1. An index outside the list, such as -1, searches
  // from the top. When startAfter is the last item, start equals n and the modulo below brings it
  // back to 0.
  int start = (startAfter < 0 || startAfter >= n) ? 0 : startAfter + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const std::string& t = items[static_cast<size_t>(i)].text;
    if (exact ? CompareNoCase(t, text) == 0
              : (t.size() >= text.size() &&
                 CompareNoCase(std::string_view(t).substr(0, text.size()), text) == 0))
      return i;
  }
  return LB_ERR;
}

ControlKind ListBoxControl::Kind() const { return ControlKind::kListBox; }

// Counts whole rows, so a client 100 high with rows of 16 gives 6. The result is at least 1 even
// in a box lower than one row, which keeps the scrolling arithmetic and the page keys from working
// with zero.
int ListBoxControl::VisibleCount() const {
  return std::max(1, static_cast<int>(ClientRect().bottom) / std::max(1, itemHeight_));
}

// Scrolls by the smallest amount that shows the item. With 5 visible rows and top_ 0, index 7
// gives top_ 3, so that the item becomes the last row shown. A negative index leaves the scroll
// position alone.
void ListBoxControl::EnsureVisible(int index) {
  if (index < 0) return;
  const int visible = VisibleCount();
  if (index < top_) top_ = index;
  if (index >= top_ + visible) top_ = index - visible + 1;
}

// In a single-selection box the `selected` flags mirror cur_, and index -1 clears them all. In a
// multiple-selection box the flags are independent and stay as they are. No notification is sent
// from here: the mouse and key paths send LBN_SELCHANGE themselves, while the LB_ messages stay
// silent.
void ListBoxControl::SetCur(int index) {
  cur_ = index;
  if (!IsMultiSelect())
    for (size_t i = 0; i < items_.size(); ++i) items_[i].selected = static_cast<int>(i) == index;
  EnsureVisible(index);
  Repaint();
}

void ListBoxControl::Notify(WORD code) {
  // Focus changes are reported whatever the style.
  if ((Style() & LBS_NOTIFY) || code == LBN_SETFOCUS || code == LBN_KILLFOCUS) NotifyParent(code);
}

void ListBoxControl::UserSelect(int index, bool doubleClick) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  // The handle is copied because a notification runs the parent's code, which may destroy this
  // control. ControlWndProc then deletes the object, and hwnd_ could no longer be read. The same
  // pattern recurs in the other controls: after a notification, test IsWindow(self) before
  // touching a member.
  HWND self = hwnd_;
  if (IsMultiSelect()) {
    // A click toggles the item, but a double click forces it on. The first click of the pair has
    // already toggled it, so toggling again would undo the user's choice.
    items_[static_cast<size_t>(index)].selected = !items_[static_cast<size_t>(index)].selected || doubleClick;
    cur_ = index;
    EnsureVisible(index);
    Repaint();
  } else {
    SetCur(index);
  }
  if (!doubleClick) Notify(LBN_SELCHANGE);
  if (doubleClick && IsWindow(self)) Notify(LBN_DBLCLK);
}

LRESULT ListBoxControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // n is the count before the message is handled. That is why an appended item gets index n, and
  // why deletion returns n - 1 as the remaining count.
  const int n = static_cast<int>(items_.size());
  // wParam is unsigned; going through intptr_t restores the sign, so that a caller's -1 arrives as
  // -1 and the range tests below can catch it.
  const int index = static_cast<int>(static_cast<intptr_t>(wParam));
  switch (msg) {
    case LB_ADDSTRING: {
      int at;
      if (Style() & LBS_SORT) {
        at = InsertSorted(items_, TextParam(lParam));
      } else {
        items_.push_back(Item{TextParam(lParam), 0, false});
        at = n;
      }
      ShiftAfterInsert(cur_, at);
      if (cur_ == at) --cur_;
      Repaint();
      return at;
    }
    case LB_INSERTSTRING: {
      // A negative index appends, and index n is accepted as the end. The position is taken as
      // given even in a box with LBS_SORT, so the caller is responsible for the order that
      // InsertSorted later depends on.
      int at = index < 0 ? n : index;
      if (at > n) return LB_ERR;
      items_.insert(items_.begin() + at, Item{TextParam(lParam), 0, false});
      ShiftAfterInsert(cur_, at);
      Repaint();
      return at;
    }
    case LB_DELETESTRING:
      if (index < 0 || index >= n) return LB_ERR;
      items_.erase(items_.begin() + index);
      ShiftAfterDelete(cur_, index);
      // One item is already gone, so the last valid index is n - 2. With 5 items and top_ 4,
      // deleting one leaves indexes 0 to 3 and top_ becomes 3. The inner max covers the deletion
      // of the last item.
      top_ = Clamp(top_, 0, std::max(0, n - 2));
      Repaint();
      return n - 1;
    case LB_RESETCONTENT:
      items_.clear();
      cur_ = -1;
      top_ = 0;
      Repaint();
      return 0;
    case LB_SETCURSEL:
      if (IsMultiSelect()) return LB_ERR;
      // An index out of range, -1 included, clears the selection and still returns LB_ERR, so this
      // return value does not mean that nothing changed.
      if (index < 0 || index >= n) {
        SetCur(-1);
        return LB_ERR;
      }
      SetCur(index);
      return index;
    case LB_GETCURSEL:
      return cur_ < 0 ? LB_ERR : cur_;
    case LB_SETSEL: {
      if (!IsMultiSelect()) return LB_ERR;
      // The parameters are the other way round from most list messages: the item is in lParam and
      // the new state in wParam. Item -1 sets every item and leaves the caret where it was.
      const int which = static_cast<int>(lParam);
      if (which == -1) {
        for (auto& it : items_) it.selected = wParam != 0;
      } else {
        if (which < 0 || which >= n) return LB_ERR;
        items_[static_cast<size_t>(which)].selected = wParam != 0;
        cur_ = which;
      }
      Repaint();
      return 0;
    }
    case LB_GETSEL:
      if (index < 0 || index >= n) return LB_ERR;
      return items_[static_cast<size_t>(index)].selected ? 1 : 0;
    case LB_GETSELCOUNT:
      if (!IsMultiSelect()) return LB_ERR;
      return std::count_if(items_.begin(), items_.end(), [](const Item& i) { return i.selected; });
    case LB_GETSELITEMS: {
      if (!IsMultiSelect()) return LB_ERR;
      int* out = reinterpret_cast<int*>(lParam);
      int count = 0;
      // For this message `index` is not an item but the capacity of the caller's array, taken from
      // wParam; the loop stops there so as not to write past it.
      for (int i = 0; i < n && count < index; ++i)
        if (items_[static_cast<size_t>(i)].selected) out[count++] = i;
      return count;
    }
    case LB_GETTEXT:
      if (index < 0 || index >= n) return LB_ERR;
      return CopyItemText(items_[static_cast<size_t>(index)].text, lParam);
    case LB_GETTEXTLEN:
      if (index < 0 || index >= n) return LB_ERR;
      return static_cast<LRESULT>(items_[static_cast<size_t>(index)].text.size());
    case LB_GETCOUNT:
      return n;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return Find(items_, index, TextParam(lParam), msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      if (IsMultiSelect()) return LB_ERR;
      int found = Find(items_, index, TextParam(lParam), false);
      if (found != LB_ERR) SetCur(found);
      return found;
    }
    case LB_GETTOPINDEX:
      return top_;
    case LB_SETTOPINDEX:
      if (index < 0 || (index >= n && n > 0)) return LB_ERR;
      top_ = index;
      Repaint();
      return 0;
    case LB_GETITEMDATA:
      if (index < 0 || index >= n) return LB_ERR;
      return static_cast<LRESULT>(items_[static_cast<size_t>(index)].data);
    case LB_SETITEMDATA:
      if (index < 0 || index >= n) return LB_ERR;
      items_[static_cast<size_t>(index)].data = static_cast<uintptr_t>(lParam);
      return 0;
    case LB_GETITEMRECT: {
      // Index 0 is accepted in an empty box too, so a caller can learn where the first row would
      // be. The rectangle is relative to the scroll position: with rows of 16 and top_ 2, item 4
      // lies from 32 to 48, and items above top_ get negative coordinates.
      if (index < 0 || index >= std::max(n, 1) || !lParam) return LB_ERR;
      RECT* r = reinterpret_cast<RECT*>(lParam);
      RECT c = ClientRect();
      *r = RECT{0, (index - top_) * itemHeight_, c.right, (index - top_ + 1) * itemHeight_};
      return 0;
    }
    case LB_SETITEMHEIGHT:
      // All items share one height, so the item index in wParam is ignored. Refusing zero and less
      // keeps the row divisions meaningful.
      if (lParam <= 0 || lParam > 255) return LB_ERR;
      itemHeight_ = static_cast<int>(lParam);
      Repaint();
      return 0;
    case LB_GETITEMHEIGHT:
      return itemHeight_;
    case LB_SETCARETINDEX:
      if (index < 0 || index >= n) return LB_ERR;
      cur_ = index;
      EnsureVisible(index);
      Repaint();
      return 0;
    case LB_GETCARETINDEX:
      // A box with no current item reports caret 0, whereas LB_GETCURSEL reports LB_ERR for the
      // same state.
      return cur_ < 0 ? 0 : cur_;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      HWND self = hwnd_;
      SetFocus(self);
      // SetFocus sends focus notifications to the parents involved, and their handlers may destroy
      // this control, so the window is tested before any member is used again.
      if (!IsWindow(self)) return 0;
      const int x = MouseX(lParam), y = MouseY(lParam);
      RECT c = ClientRect();
      // The scroll bar is a strip inside the client area, so its clicks must be picked out before
      // the row hit test. It reacts when there is something to scroll; otherwise a click there
      // falls through and selects the row.
      if ((Style() & WS_VSCROLL) && x >= c.right - kScrollBarWidth && n > VisibleCount()) {
        const int visible = VisibleCount();
        int delta;
        // The top and bottom squares act as arrows and move one row. The rest of the strip has no
        // draggable thumb: its upper half moves a page up and its lower half a page down.
        if (y < kScrollBarWidth)
          delta = -1;
        else if (y >= c.bottom - kScrollBarWidth)
          delta = 1;
        else
          delta = y < c.bottom / 2 ? -visible : visible;
        top_ = Clamp(top_ + delta, 0, n - visible);
        Repaint();
        return 0;
      }
      const int hit = top_ + y / std::max(1, itemHeight_);
      // The test of y matters because integer division rounds toward zero: y = -5 with rows of 16
      // would give row 0 and select the top item. A click below the last item selects nothing.
      if (y >= 0 && hit < n) UserSelect(hit, msg == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_KEYDOWN: {
      if (n == 0) return 0;
      // The steps also work from cur_ = -1: Up and Down both land on item 0. Paging moves one row
      // less than a page, so with 5 visible rows Page Up goes from 10 to 6. n is at least 1 at
      // this point, so n - 1 is a valid index.
      int to = cur_;
      const int page = VisibleCount();
      switch (static_cast<int>(wParam)) {
        case VK_UP:
          to = std::max(0, cur_ - 1);
          break;
        case VK_DOWN:
          to = std::min(n - 1, cur_ + 1);
          break;
        case VK_HOME:
          to = 0;
          break;
        case VK_END:
          to = n - 1;
          break;
        case VK_PRIOR:
          to = std::max(0, cur_ - page + 1);
          break;
        case VK_NEXT:
          to = std::min(n - 1, std::max(cur_, 0) + page - 1);
          break;
        case VK_SPACE:
          if (IsMultiSelect() && cur_ >= 0) UserSelect(cur_, false);
          return 0;
        default:
          return 0;
      }
      if (to != cur_) {
        // With multiple selection the arrows move the caret alone and send nothing; Space then
        // toggles the item through UserSelect. With single selection moving is selecting, so the
        // parent is told.
        if (IsMultiSelect()) {
          cur_ = to;
          EnsureVisible(to);
          Repaint();
        } else {
          SetCur(to);
          Notify(LBN_SELCHANGE);
        }
      }
      return 0;
    }
    case WM_CHAR: {
      const char ch = static_cast<char>(wParam);
      if (static_cast<unsigned char>(ch) < 32 || IsMultiSelect()) return 0;
      // The search starts after the current item, so pressing the same letter again walks through
      // the items that begin with it and wraps to the first. If the current item is the single
      // match, it is found again and no notification goes out.
      int found = Find(items_, cur_, std::string_view(&ch, 1), false);
      if (found != LB_ERR && found != cur_) {
        SetCur(found);
        Notify(LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_SETFOCUS:
      Repaint();
      Notify(LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Repaint();
      Notify(LBN_KILLFOCUS);
      return 0;
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Combo box ----

ControlKind ComboBoxControl::Kind() const {
  return IsDropDownList() ? ControlKind::kDropDownList : ControlKind::kComboBox;
}

std::string ComboBoxControl::ShownText() const {
  // A drop-down list has no edit text, so what it shows is derived from cur_ on each call and
  // cannot fall out of step with the items.
  if (IsDropDownList())
    return cur_ >= 0 && cur_ < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(cur_)].text : "";
  return text_;
}

int ComboBoxControl::DropVisibleCount() const {
  const int n = static_cast<int>(items_.size());
  // dropHeight_ comes from the height given at creation; without one, eight rows are allowed. The
  // count is whole rows, no more than there are items, and at least 1, so an empty list still
  // opens with one blank row.
  const int fit = std::max(1, (dropHeight_ > 0 ? dropHeight_ : 8 * kListItemHeight) / kListItemHeight);
  return std::max(1, std::min(n, fit));
}

RECT ComboBoxControl::DropRect() const {
  RECT c = ClientRect();
  // The rectangle is in client coordinates but lies below the client area. Mouse messages for it
  // arrive because UserDrop captures the mouse while the list is open. It is 2 taller than its
  // rows, and the hit tests take 1 off at the top.
  return RECT{0, c.bottom, c.right, c.bottom + DropVisibleCount() * kListItemHeight + 2};
}

void ComboBoxControl::SetCur(int index, bool updateText) {
  cur_ = index;
  if (updateText && HasEdit()) {
    text_ =
        index >= 0 && index < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(index)].text : "";
    // The text goes straight to DefWindowProc. Sending WM_SETTEXT to this control would search the
    // items again and could move cur_ to an earlier item with the same text.
    DefWindowProc(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
  }
  Repaint();
}

void ComboBoxControl::UserDrop(bool drop) {
  if (drop == dropped_) return;
  HWND self = hwnd_;
  HWND top = self;
  while (GetParent(top) && (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  if (drop) {
    // CBN_DROPDOWN goes out before any state is set, so a parent may fill the list in its handler.
    // The visible count and the scroll position are computed afterwards from the items as they
    // then are.
    NotifyParent(CBN_DROPDOWN);
    if (!IsWindow(self)) return;
    dropped_ = true;
    hot_ = cur_;
    const int visible = DropVisibleCount();
    // Opens with the current item near the middle: with 20 items, 8 visible and cur_ 10, dropTop_
    // is 6. With no current item the value would be negative and is clamped to 0.
    dropTop_ = Clamp(cur_ - visible / 2, 0, std::max(0, static_cast<int>(items_.size()) - visible));
    SetCapture(self);
  } else {
    // The flag is cleared before the capture is released, so that the resulting WM_CAPTURECHANGED
    // finds the list already closed. Closing sends no notification from this method; a caller that
    // wants CBN_CLOSEUP reported must send it.
    dropped_ = false;
    if (GetCapture() == self) ReleaseCapture();
  }
  // The open list covers an area outside this control, so the whole top window is repainted with
  // its children, both to draw the list and to restore what was under it.
  InvalidateTree(top);
}

void ComboBoxControl::UserSelect(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  HWND self = hwnd_;
  // The list is closed and the new item set before the first notification, so each handler already
  // reads the final state. An open list reports CBN_SELENDOK, CBN_CLOSEUP and CBN_SELCHANGE in
  // that order; a closed one sends just the last.
  const bool wasDropped = dropped_;
  if (wasDropped) UserDrop(false);
  SetCur(index, true);
  if (wasDropped) {
    NotifyParent(CBN_SELENDOK);
    if (!IsWindow(self)) return;
    NotifyParent(CBN_CLOSEUP);
    if (!IsWindow(self)) return;
  }
  NotifyParent(CBN_SELCHANGE);
}

void ComboBoxControl::UserEditText(std::string_view text) {
  if (!HasEdit()) return;
  HWND self = hwnd_;
  // Each byte takes the same path as a typed key, so the length limit and the edit notifications
  // apply. The window is tested on each round because a change handler may close the dialog.
  for (char ch : text) {
    if (!IsWindow(self)) return;
    SendMessage(self, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)), 1);
  }
}

LRESULT ComboBoxControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const int n = static_cast<int>(items_.size());
  const int index = static_cast<int>(static_cast<intptr_t>(wParam));
  switch (msg) {
    case WM_CREATE: {
      // The template's height is that of the open list; the face is one line.
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      if (cs && cs->cy > kComboFaceHeight) {
        dropHeight_ = cs->cy - kComboFaceHeight;
        SetWindowPos(hwnd_, nullptr, 0, 0, cs->cx, kComboFaceHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case CB_ADDSTRING: {
      int at;
      if (Style() & CBS_SORT) {
        at = ListBoxControl::InsertSorted(items_, TextParam(lParam));
      } else {
        items_.push_back(ListBoxControl::Item{TextParam(lParam), 0, false});
        at = n;
      }
      // The same item stays current when a sorted insertion lands at or before it. A cur_ of -1 is
      // unaffected, since `at` is 0 or more.
      if (cur_ >= at) ++cur_;
      Repaint();
      return at;
    }
    case CB_INSERTSTRING: {
      int at = index < 0 ? n : index;
      if (at > n) return CB_ERR;
      items_.insert(items_.begin() + at, ListBoxControl::Item{TextParam(lParam), 0, false});
      if (cur_ >= at) ++cur_;
      Repaint();
      return at;
    }
    case CB_DELETESTRING:
      if (index < 0 || index >= n) return CB_ERR;
      items_.erase(items_.begin() + index);
      // The index follows the items, but the text in an edit field stays as the user sees it, even
      // if its item was deleted.
      if (cur_ == index)
        cur_ = -1;
      else if (cur_ > index)
        --cur_;
      Repaint();
      return n - 1;
    case CB_RESETCONTENT:
      items_.clear();
      cur_ = -1;
      hot_ = -1;
      if (HasEdit()) text_.clear();
      Repaint();
      return CB_OKAY;
    case CB_GETCOUNT:
      return n;
    case CB_GETCURSEL:
      return cur_ < 0 ? CB_ERR : cur_;
    case CB_SETCURSEL:
      if (index < 0 || index >= n) {
        SetCur(-1, true);
        return CB_ERR;
      }
      SetCur(index, true);
      return index;
    case CB_GETLBTEXT:
      if (index < 0 || index >= n) return CB_ERR;
      return CopyItemText(items_[static_cast<size_t>(index)].text, lParam);
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= n) return CB_ERR;
      return static_cast<LRESULT>(items_[static_cast<size_t>(index)].text.size());
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return ListBoxControl::Find(items_, index, TextParam(lParam), msg == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      int found = ListBoxControl::Find(items_, index, TextParam(lParam), false);
      if (found != CB_ERR) SetCur(found, true);
      return found;
    }
    case CB_GETITEMDATA:
      if (index < 0 || index >= n) return CB_ERR;
      return static_cast<LRESULT>(items_[static_cast<size_t>(index)].data);
    case CB_SETITEMDATA:
      if (index < 0 || index >= n) return CB_ERR;
      items_[static_cast<size_t>(index)].data = static_cast<uintptr_t>(lParam);
      return CB_OKAY;
    case CB_SHOWDROPDOWN:
      UserDrop(wParam != 0);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return dropped_ ? TRUE : FALSE;
    case CB_LIMITTEXT:
      if (!HasEdit()) return FALSE;
      limit_ = static_cast<int>(wParam);
      return TRUE;
    case CB_GETEDITSEL: {
      // Typing and Backspace work at the end of the text, so the selection is reported as an empty
      // one there: start and end are both the text length.
      const DWORD len = static_cast<DWORD>(text_.size());
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = len;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = len;
      return HasEdit() ? static_cast<LRESULT>(MAKELONG(static_cast<WORD>(len), static_cast<WORD>(len)))
                       : CB_ERR;
    }
    case CB_SETEDITSEL:
      return HasEdit() ? TRUE : CB_ERR;
    case WM_SETTEXT: {
      if (IsDropDownList()) {
        // A drop-down list cannot show a text that is not among its items. Setting the text
        // therefore selects the first item that equals it, ignoring case, and fails without any
        // change when there is none.
        int found = ListBoxControl::Find(items_, -1, TextParam(lParam), true);
        if (found == CB_ERR) return CB_ERR;
        SetCur(found, false);
        return TRUE;
      }
      text_ = TextParam(lParam);
      DefWindowProc(hwnd_, msg, wParam, lParam);
      // Any text is allowed in the edit field, and cur_ follows it to an equal item. A failed
      // search returns -1, which is also cur_'s value for no item.
      cur_ = ListBoxControl::Find(items_, -1, text_, true);
      Repaint();
      return TRUE;
    }
    case WM_GETTEXT: {
      std::string shown = ShownText();
      char* out = reinterpret_cast<char*>(lParam);
      if (!out || wParam == 0) return 0;
      // wParam counts the terminator, so one byte is held back for it. The test for zero above
      // keeps this subtraction from wrapping round.
      const size_t k = TextFitBytes(shown, static_cast<size_t>(wParam) - 1);
      std::memcpy(out, shown.data(), k);
      out[k] = '\0';
      return static_cast<LRESULT>(k);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ShownText().size());
    case WM_GETDLGCODE:
      // While the list is open all keys are claimed, so that Enter and Escape reach WM_KEYDOWN
      // below to accept or cancel the choice, and the dialog does not take them for its own
      // buttons.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (dropped_ ? DLGC_WANTALLKEYS : 0);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      HWND self = hwnd_;
      const int x = MouseX(lParam), y = MouseY(lParam);
      if (dropped_) {
        RECT d = DropRect();
        if (x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
          // The hit is counted from the first row shown: with dropTop_ 4, a click in the third
          // visible row gives item 6. The - 1 skips the list's top edge.
          const int hit = dropTop_ + (y - d.top - 1) / kListItemHeight;
          if (hit >= 0 && hit < n) UserSelect(hit);
          return 0;
        }
        RECT c = ClientRect();
        const bool onFace = x >= 0 && x < c.right && y >= 0 && y < c.bottom;
        // Any click outside the open list cancels it, and one on the control's own face does so
        // too. It is not reopened by the same click, because this branch returns.
        UserDrop(false);
        if (IsWindow(self)) NotifyParent(CBN_SELENDCANCEL);
        if (IsWindow(self)) NotifyParent(CBN_CLOSEUP);
        (void)onFace;
        return 0;
      }
      SetFocus(self);
      if (!IsWindow(self) || !IsEnabled()) return 0;
      RECT c = ClientRect();
      // With an edit field, just the button at the right end opens the list, leaving the rest of
      // the face for the text. A drop-down list opens from anywhere on its face.
      if (IsDropDownList() || x >= c.right - kScrollBarWidth) UserDrop(true);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dropped_) {
        RECT d = DropRect();
        const int x = MouseX(lParam), y = MouseY(lParam);
        if (x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
          const int hit = dropTop_ + (y - d.top - 1) / kListItemHeight;
          // Repainting is tied to a change of row, since mouse moves within one row arrive in
          // large numbers. cur_ stays as it is: hot_ is a highlight until UserSelect takes it
          // over.
          if (hit != hot_ && hit < n) {
            hot_ = hit;
            InvalidateTree(hwnd_);
            HWND top = hwnd_;
            while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
            InvalidateRect(top, nullptr, FALSE);
          }
        }
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window has taken the capture, so the list closes without UserDrop, which would go
      // on to release a capture that is no longer held. The parent gets no notification on this
      // path.
      if (dropped_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
        dropped_ = false;
        HWND top = hwnd_;
        while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
        InvalidateTree(top);
      }
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const int vk = static_cast<int>(wParam);
      const bool alt = msg == WM_SYSKEYDOWN;
      if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        UserDrop(!dropped_);
        return 0;
      }
      if (msg == WM_SYSKEYDOWN) return Control::Proc(msg, wParam, lParam);
      // In the open list the arrows move the highlight and leave cur_ alone, so Escape can close
      // the list with the old choice intact. Enter commits the highlight through UserSelect.
      if (dropped_) {
        switch (vk) {
          case VK_UP:
            hot_ = std::max(0, hot_ - 1);
            break;
          case VK_DOWN:
            hot_ = std::min(n - 1, hot_ + 1);
            break;
          case VK_RETURN:
            if (hot_ >= 0) {
              UserSelect(hot_);
            } else {
              UserDrop(false);
              NotifyParent(CBN_CLOSEUP);
            }
            return 0;
          case VK_ESCAPE: {
            HWND self = hwnd_;
            UserDrop(false);
            if (IsWindow(self)) NotifyParent(CBN_SELENDCANCEL);
            if (IsWindow(self)) NotifyParent(CBN_CLOSEUP);
            return 0;
          }
          default:
            return 0;
        }
        const int visible = DropVisibleCount();
        if (hot_ < dropTop_) dropTop_ = hot_;
        if (hot_ >= dropTop_ + visible) dropTop_ = hot_ - visible + 1;
        HWND top = hwnd_;
        while (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
        InvalidateTree(top);
        return 0;
      }
      if (n == 0) return 0;
      int to = cur_;
      switch (vk) {
        case VK_UP:
          to = std::max(0, cur_ - 1);
          break;
        case VK_DOWN:
          to = std::min(n - 1, cur_ + 1);
          break;
        case VK_HOME:
          to = 0;
          break;
        case VK_END:
          to = n - 1;
          break;
        default:
          return 0;
      }
      // The list is closed at this point, so each move commits at once: UserSelect updates the
      // edit text and sends CBN_SELCHANGE.
      if (to != cur_) UserSelect(to);
      return 0;
    }
    case WM_CHAR: {
      const unsigned char ch = static_cast<unsigned char>(wParam);
      if (IsDropDownList()) {
        if (ch < 32) return 0;
        const char c = static_cast<char>(ch);
        int found = ListBoxControl::Find(items_, cur_, std::string_view(&c, 1), false);
        // As UserSelect closes an open list, typing the first letter of another item both chooses
        // it and closes the list.
        if (found != CB_ERR && found != cur_) UserSelect(found);
        return 0;
      }
      if (ch == 8) {
        if (text_.empty()) return 0;
        text_.pop_back();
      } else if (ch >= 32) {
        // A limit_ of 0 or less means no limit. The limit counts bytes and applies to typing; text
        // set by WM_SETTEXT or by choosing an item may be longer.
        if (limit_ > 0 && static_cast<int>(text_.size()) >= limit_) return 0;
        text_.push_back(static_cast<char>(ch));
      } else {
        return 0;
      }
      DefWindowProc(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
      Repaint();
      HWND self = hwnd_;
      NotifyParent(CBN_EDITUPDATE);
      if (IsWindow(self)) NotifyParent(CBN_EDITCHANGE);
      return 0;
    }
    case WM_SETFOCUS:
      Repaint();
      NotifyParent(CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS: {
      HWND self = hwnd_;
      // The list closes before CBN_KILLFOCUS is sent, so that handler finds it closed and the
      // capture released.
      if (dropped_) UserDrop(false);
      Repaint();
      if (IsWindow(self)) NotifyParent(CBN_KILLFOCUS);
      return 0;
    }
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Trackbar ----

ControlKind TrackbarControl::Kind() const { return ControlKind::kSlider; }

// The 8 left free at either end give room for the thumb, which extends 5 to each side of its
// centre. The far edge is at least 9, so the channel is never shorter than 1 and can be divided
// by. A client 200 wide gives a channel from 8 to 192.
RECT TrackbarControl::ChannelRect() const {
  RECT c = ClientRect();
  if (IsVertical()) {
    const int x = c.right / 2;
    return RECT{x - 2, 8, x + 2, std::max<LONG>(9, c.bottom - 8)};
  }
  const int y = c.bottom / 2;
  return RECT{8, y - 2, std::max<LONG>(9, c.right - 8), y + 2};
}

// Places the thumb in proportion to pos_. With a range of 0 to 100 and a channel from 8 to 192,
// position 25 is centred at 8 + 25 * 184 / 100 = 54. The product is taken in 64 bits because a
// wide range would overflow an int, and the span of at least 1 covers an empty range.
RECT TrackbarControl::ThumbRect() const {
  RECT ch = ChannelRect();
  RECT c = ClientRect();
  const int span = std::max(1, max_ - min_);
  if (IsVertical()) {
    const int y =
        ch.top + static_cast<int>((static_cast<int64_t>(pos_ - min_) * (ch.bottom - ch.top)) / span);
    return RECT{2, y - 5, c.right - 2, y + 5};
  }
  const int x = ch.left + static_cast<int>((static_cast<int64_t>(pos_ - min_) * (ch.right - ch.left)) / span);
  return RECT{x - 5, 2, x + 5, c.bottom - 2};
}

// The inverse of ThumbRect. Adding half the length rounds to the nearest position: on that
// 184-long channel, x = 55 gives (47 * 100 + 92) / 184 = 26. Points beyond the channel count as
// its ends, and in a vertical bar the minimum is at the top.
int TrackbarControl::PosFromPoint(POINT pt) const {
  RECT ch = ChannelRect();
  const int length = IsVertical() ? ch.bottom - ch.top : ch.right - ch.left;
  const int offset = IsVertical() ? pt.y - ch.top : pt.x - ch.left;
  if (length <= 0) return min_;
  const int64_t span = max_ - min_;
  int v =
      min_ + static_cast<int>((static_cast<int64_t>(Clamp(offset, 0, length)) * span + length / 2) / length);
  return Clamp(v, min_, max_);
}

// Keeps pos_ inside the range and does not tell the parent; methods that act for the user call
// Scroll afterwards. The range messages call it with the present pos_ to bring that back inside
// new limits.
void TrackbarControl::SetPos(int pos) {
  pos = Clamp(pos, min_, max_);
  if (pos != pos_) {
    pos_ = pos;
    Repaint();
  }
}

void TrackbarControl::Scroll(WORD code, int pos) {
  HWND parent = GetParent(hwnd_);
  if (!parent) return;
  // The position travels with the two thumb codes alone and in 16 bits. For the other codes, or
  // for values beyond 16 bits, the parent must ask with TBM_GETPOS.
  const WORD hi = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? static_cast<WORD>(pos) : 0;
  SendMessage(parent, IsVertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, hi),
              reinterpret_cast<LPARAM>(hwnd_));
}

void TrackbarControl::UserDragTo(int pos) {
  HWND self = hwnd_;
  SetPos(pos);
  // The parent sees the sequence of a finished mouse drag: track, final position, end. pos_ is
  // sent and not the argument, since SetPos may have clamped it.
  Scroll(TB_THUMBTRACK, pos_);
  if (!IsWindow(self)) return;
  Scroll(TB_THUMBPOSITION, pos_);
  if (!IsWindow(self)) return;
  Scroll(TB_ENDTRACK, 0);
}

void TrackbarControl::UserScroll(WORD code) {
  // Until TBM_SETPAGESIZE is used, a page is a fifth of the range and at least 1: 20 for 0 to 100,
  // and 1 for 0 to 3. It is worked out on each use, so it follows later changes of the range.
  const int page = pageSet_ ? page_ : std::max(1, (max_ - min_) / 5);
  switch (code) {
    case TB_LINEUP:
      SetPos(pos_ - line_);
      break;
    case TB_LINEDOWN:
      SetPos(pos_ + line_);
      break;
    case TB_PAGEUP:
      SetPos(pos_ - page);
      break;
    case TB_PAGEDOWN:
      SetPos(pos_ + page);
      break;
    case TB_TOP:
      SetPos(min_);
      break;
    case TB_BOTTOM:
      SetPos(max_);
      break;
    default:
      return;
  }
  HWND self = hwnd_;
  Scroll(code, pos_);
  if (IsWindow(self)) Scroll(TB_ENDTRACK, 0);
}

LRESULT TrackbarControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case TBM_GETPOS:
      return pos_;
    case TBM_GETRANGEMIN:
      return min_;
    case TBM_GETRANGEMAX:
      return max_;
    case TBM_SETPOS:
      SetPos(static_cast<int>(lParam));
      return 0;
    case TBM_SETRANGE:
      // Each half of lParam is read as a signed 16-bit number, so negative limits survive. Wider
      // ranges need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
      min_ = static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam)));
      max_ = static_cast<short>(HIWORD(static_cast<uintptr_t>(lParam)));
      if (max_ < min_) std::swap(min_, max_);
      SetPos(pos_);
      // SetPos repaints when the position changes, but a new range moves the thumb even at an
      // unchanged position, so the repaint is asked for separately.
      Repaint();
      return 0;
    case TBM_SETRANGEMIN:
      min_ = static_cast<int>(lParam);
      // A minimum above the maximum pushes the maximum along, and TBM_SETRANGEMAX does the
      // reverse. The limit set last wins, and the range is never left inverted.
      if (max_ < min_) max_ = min_;
      SetPos(pos_);
      Repaint();
      return 0;
    case TBM_SETRANGEMAX:
      max_ = static_cast<int>(lParam);
      if (min_ > max_) min_ = max_;
      SetPos(pos_);
      Repaint();
      return 0;
    case TBM_SETTIC:
      if (lParam < min_ || lParam > max_) return FALSE;
      tics_.push_back(static_cast<int>(lParam));
      std::sort(tics_.begin(), tics_.end());
      Repaint();
      return TRUE;
    case TBM_CLEARTICS:
      tics_.clear();
      Repaint();
      return 0;
    case TBM_SETTICFREQ:
      ticFreq_ = std::max(1, static_cast<int>(wParam));
      Repaint();
      return 0;
    case TBM_SETPAGESIZE: {
      int old = pageSet_ ? page_ : std::max(1, (max_ - min_) / 5);
      page_ = static_cast<int>(lParam);
      pageSet_ = true;
      return old;
    }
    case TBM_GETPAGESIZE:
      return pageSet_ ? page_ : std::max(1, (max_ - min_) / 5);
    case TBM_SETLINESIZE: {
      int old = line_;
      line_ = static_cast<int>(lParam);
      return old;
    }
    case TBM_GETLINESIZE:
      return line_;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      HWND self = hwnd_;
      SetFocus(self);
      if (!IsWindow(self)) return 0;
      const POINT pt{MouseX(lParam), MouseY(lParam)};
      RECT t = ThumbRect();
      if (pt.x >= t.left && pt.x < t.right && pt.y >= t.top && pt.y < t.bottom) {
        dragging_ = true;
        SetCapture(self);
        return 0;
      }
      const int at = PosFromPoint(pt);
      const WORD code = at < pos_ ? TB_PAGEUP : TB_PAGEDOWN;
      const int page = pageSet_ ? page_ : std::max(1, (max_ - min_) / 5);
      // A click on the channel moves one page toward the mouse but not past it: from 50 with a
      // page of 20, a click at 90 goes to 70, while a click at 60 stops at 60.
      SetPos(code == TB_PAGEUP ? std::max(at, pos_ - page) : std::min(at, pos_ + page));
      Scroll(code, pos_);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_) {
        const int at = PosFromPoint(POINT{MouseX(lParam), MouseY(lParam)});
        if (at != pos_) {
          SetPos(at);
          Scroll(TB_THUMBTRACK, pos_);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      HWND self = hwnd_;
      if (dragging_) {
        dragging_ = false;
        ReleaseCapture();
        if (!IsWindow(self)) return 0;
        Scroll(TB_THUMBPOSITION, pos_);
        if (!IsWindow(self)) return 0;
      }
      // A click on the channel ends here too: its page code went out on the button press, and
      // TB_ENDTRACK completes the pair.
      Scroll(TB_ENDTRACK, 0);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture ends the drag where it stands; a later mouse move no longer changes the
      // position.
      if (reinterpret_cast<HWND>(lParam) != hwnd_) dragging_ = false;
      return 0;
    case WM_KEYDOWN: {
      WORD code;
      switch (static_cast<int>(wParam)) {
        case VK_LEFT:
        case VK_UP:
          code = TB_LINEUP;
          break;
        case VK_RIGHT:
        case VK_DOWN:
          code = TB_LINEDOWN;
          break;
        case VK_PRIOR:
          code = TB_PAGEUP;
          break;
        case VK_NEXT:
          code = TB_PAGEDOWN;
          break;
        case VK_HOME:
          code = TB_TOP;
          break;
        case VK_END:
          code = TB_BOTTOM;
          break;
        default:
          return 0;
      }
      const int page = pageSet_ ? page_ : std::max(1, (max_ - min_) / 5);
      switch (code) {
        case TB_LINEUP:
          SetPos(pos_ - line_);
          break;
        case TB_LINEDOWN:
          SetPos(pos_ + line_);
          break;
        case TB_PAGEUP:
          SetPos(pos_ - page);
          break;
        case TB_PAGEDOWN:
          SetPos(pos_ + page);
          break;
        case TB_TOP:
          SetPos(min_);
          break;
        default:
          SetPos(max_);
          break;
      }
      // Holding a key repeats this message, so the end code waits for WM_KEYUP. UserScroll stands
      // for a whole key press and sends both at once.
      Scroll(code, pos_);
      return 0;
    }
    case WM_KEYUP:
      switch (static_cast<int>(wParam)) {
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
          Scroll(TB_ENDTRACK, 0);
          return 0;
        default:
          return 0;
      }
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Progress bar ----

ControlKind ProgressControl::Kind() const { return ControlKind::kProgress; }

int ProgressControl::Clamp(int v) const { return std::max(low_, std::min(v, high_)); }

LRESULT ProgressControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      // The old range must be packed before the limits are overwritten. Each limit is cut to 16
      // bits in the result; PBM_GETRANGE gives the full values.
      const LRESULT old = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(low_), static_cast<WORD>(high_)));
      if (msg == PBM_SETRANGE) {
        low_ = LOWORD(static_cast<uintptr_t>(lParam));
        high_ = HIWORD(static_cast<uintptr_t>(lParam));
      } else {
        low_ = static_cast<int>(static_cast<intptr_t>(wParam));
        high_ = static_cast<int>(lParam);
      }
      pos_ = Clamp(pos_);
      Repaint();
      return old;
    }
    case PBM_GETRANGE: {
      if (auto* r = reinterpret_cast<PBRANGE*>(lParam)) *r = PBRANGE{low_, high_};
      return wParam ? low_ : high_;
    }
    case PBM_SETPOS: {
      const int old = pos_;
      pos_ = Clamp(static_cast<int>(static_cast<intptr_t>(wParam)));
      if (pos_ != old) Repaint();
      return old;
    }
    case PBM_DELTAPOS: {
      const int old = pos_;
      // A relative move stops at either limit, in contrast to PBM_STEPIT, which wraps round.
      pos_ = Clamp(pos_ + static_cast<int>(static_cast<intptr_t>(wParam)));
      if (pos_ != old) Repaint();
      return old;
    }
    case PBM_SETSTEP: {
      const int old = step_;
      step_ = static_cast<int>(static_cast<intptr_t>(wParam));
      return old;
    }
    case PBM_STEPIT: {
      const int old = pos_;
      int next = pos_ + step_;
      const int span = high_ - low_;
      // Past the end the bar starts over from the beginning.
      if (next > high_) next = span > 0 ? (next - low_) % span + low_ : low_;
      // The remainder keeps the sign of the dividend, so a backward step wraps down from the top:
      // in 0 to 100, position 5 with step -10 gives -5 + 100 = 95. Going forward, 95 with step 10
      // gives 5. An empty range has no remainder to take and uses the limit itself.
      if (next < low_) next = span > 0 ? (next - low_) % span + high_ : high_;
      pos_ = next;
      Repaint();
      return old;
    }
    case PBM_GETPOS:
      return pos_;
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Up-down ----

ControlKind UpDownControl::Kind() const { return ControlKind::kSpin; }

// Reads the number in the buddy window, dropping the commas that UpdateBuddy puts in as well as
// spaces, so "1,234" gives 1234. With no buddy, an empty text or trailing characters as in "12ab",
// ok is false and the present pos_ is returned. The value is not fitted to the range here.
int UpDownControl::ReadBuddy(bool* ok) const {
  *ok = false;
  if (!buddy_ || !IsWindow(buddy_)) return pos_;
  std::string t = GetWindowTextString(buddy_);
  std::string digits;
  for (char c : t)
    if (c != ',' && c != ' ') digits.push_back(c);
  if (digits.empty()) return pos_;
  char* end = nullptr;
  long v = std::strtol(digits.c_str(), &end, 10);
  if (!end || *end) return pos_;
  *ok = true;
  return static_cast<int>(v);
}

void UpDownControl::UpdateBuddy() {
  if (!(Style() & UDS_SETBUDDYINT) || !buddy_ || !IsWindow(buddy_)) return;
  std::string s = std::to_string(pos_);
  if (!(Style() & UDS_NOTHOUSANDS)) {
    // The sign is set aside while grouping; otherwise -123456 would come out as "-,123,456". A
    // comma goes before each digit that has a multiple of three digits from it to the end, so
    // 1234567 becomes 1,234,567.
    const bool negative = pos_ < 0;
    std::string digits = negative ? s.substr(1) : s;
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
      grouped.push_back(digits[i]);
    }
    s = (negative ? "-" : "") + grouped;
  }
  SetWindowText(buddy_, s.c_str());
}

void UpDownControl::AttachAutoBuddy() {
  if (!(Style() & UDS_AUTOBUDDY)) return;
  std::vector<HWND> siblings = ChildrenInOrder(GetParent(hwnd_));
  auto it = std::find(siblings.begin(), siblings.end(), hwnd_);
  // The buddy is the sibling just before this control, so it must be created first. A first child
  // has none. Attaching goes through UDM_SETBUDDY so that the alignment styles take effect as
  // well.
  if (it == siblings.begin() || it == siblings.end()) return;
  SendMessage(hwnd_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(*(it - 1)), 0);
}

void UpDownControl::UserStep(int delta) {
  HWND self = hwnd_;
  bool ok = false;
  if (Style() & UDS_SETBUDDYINT) {
    int v = ReadBuddy(&ok);
    // A number the user has typed becomes the base of the step, so typing 50 and pressing the up
    // arrow gives 51 whatever the position was before.
    if (ok) pos_ = v;
  }
  const int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
  // The range may be given upside down. With lower_ 100 and upper_ 0, stepping up must move toward
  // 0, so the delta changes sign, while lo and hi stay in numeric order for the limit tests.
  const int direction = upper_ >= lower_ ? 1 : -1;
  NMUPDOWN nm{};
  nm.iPos = pos_;
  nm.iDelta = delta * direction;
  if (NotifyParentHeader(&nm.hdr, UDN_DELTAPOS)) return;  // the parent refused the change
  if (!IsWindow(self)) return;
  // nm.iDelta is read back after the notification, so a parent can change the size of the step in
  // its handler as well as refuse it.
  int next = pos_ + nm.iDelta;
  // Wrapping goes to the opposite limit exactly, without carrying the excess: in 0 to 10, position
  // 9 with a delta of 5 gives 0 with UDS_WRAP and 10 without.
  if (next > hi) next = (Style() & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (Style() & UDS_WRAP) ? hi : lo;
  pos_ = next;
  // The buddy's text is renewed before the scroll message goes out, so a parent that reads the
  // edit field in its handler gets the new number.
  UpdateBuddy();
  Repaint();
  HWND parent = GetParent(self);
  if (!parent) return;
  const UINT scroll = (Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  SendMessage(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos_)),
              reinterpret_cast<LPARAM>(self));
  if (IsWindow(self))
    SendMessage(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(pos_)),
                reinterpret_cast<LPARAM>(self));
}

LRESULT UpDownControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      AttachAutoBuddy();
      return 0;
    case UDM_SETRANGE:
      // The low word is the upper limit and the high word the lower one, the reverse of the
      // trackbar's range message. Both are signed. As either may be the larger, the clamp below
      // sorts them first.
      upper_ = static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam)));
      lower_ = static_cast<short>(HIWORD(static_cast<uintptr_t>(lParam)));
      pos_ = std::max(std::min(lower_, upper_), std::min(pos_, std::max(lower_, upper_)));
      return 0;
    case UDM_SETRANGE32:
      lower_ = static_cast<int>(static_cast<intptr_t>(wParam));
      upper_ = static_cast<int>(lParam);
      pos_ = std::max(std::min(lower_, upper_), std::min(pos_, std::max(lower_, upper_)));
      return 0;
    case UDM_GETRANGE:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(upper_), static_cast<WORD>(lower_)));
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int*>(wParam) = lower_;
      if (lParam) *reinterpret_cast<int*>(lParam) = upper_;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int old = pos_;
      const int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam)))
                                      : static_cast<int>(lParam);
      pos_ = std::max(std::min(lower_, upper_), std::min(v, std::max(lower_, upper_)));
      UpdateBuddy();
      Repaint();
      return old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      bool ok = true;
      int v = pos_;
      if (Style() & UDS_SETBUDDYINT) {
        v = ReadBuddy(&ok);
        if (ok) pos_ = v;
      }
      if (msg == UDM_GETPOS32) {
        // The flag reports an error, not success: TRUE means that the buddy's text was no number
        // and that the returned value is the last known position. UDM_GETPOS says the same with a
        // nonzero high word.
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
        return v;
      }
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(v), ok ? 0 : 1));
    }
    case UDM_SETBUDDY: {
      HWND old = buddy_;
      buddy_ = reinterpret_cast<HWND>(wParam);
      if (buddy_ && (Style() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) {
        RECT b{};
        GetWindowRect(buddy_, &b);
        HWND parent = GetParent(hwnd_);
        POINT tl{b.left, b.top};
        // GetWindowRect answers in screen coordinates, while MoveWindow expects those of the
        // parent, so the corner is converted before either window is moved.
        ScreenToClient(parent, &tl);
        RECT mine = ClientRect();
        const int w = std::max<LONG>(mine.right, 12);
        const int h = b.bottom - b.top;
        const int bw = b.right - b.left;
        // The control takes its width out of the buddy, so the pair fills the buddy's former
        // rectangle. With a buddy 100 wide and a control 16 wide, right alignment leaves the buddy
        // 84 and puts the control at its left edge plus 84.
        if (Style() & UDS_ALIGNRIGHT) {
          MoveWindow(buddy_, tl.x, tl.y, std::max(0, bw - w), h, TRUE);
          MoveWindow(hwnd_, tl.x + std::max(0, bw - w), tl.y, w, h, TRUE);
        } else {
          MoveWindow(buddy_, tl.x + w, tl.y, std::max(0, bw - w), h, TRUE);
          MoveWindow(hwnd_, tl.x, tl.y, w, h, TRUE);
        }
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(buddy_);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      RECT c = ClientRect();
      int delta;
      // The right half of a horizontal control and the upper half of a vertical one step up.
      // UserStep adjusts the sign for a range given upside down.
      if (Style() & UDS_HORZ)
        delta = MouseX(lParam) >= c.right / 2 ? 1 : -1;
      else
        delta = MouseY(lParam) < c.bottom / 2 ? 1 : -1;
      UserStep(delta);
      return 0;
    }
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Tab strip ----

RECT TabControl::TabRect(int index) const {
  constexpr int kPadding = 16, kLeast = 10;  // the label is drawn 4 in from either side
  // Labels that would run past the strip's end share out less padding, so that every one shows whole.
  int padding = kPadding;
  RECT client{};
  if (hwnd_ && GetClientRect(hwnd_, &client) && client.right > 4 && !labels.empty()) {
    int text = 0;
    for (const std::string& label : labels) text += MeasureText(label, font_);
    const int n = static_cast<int>(labels.size());
    // The room is what remains for padding after the labels and 2 at either end. With a client 204
    // wide, four labels and 150 of text it is 50, less than the 64 wanted, so each tab gets 12.
    // The padding does not go below kLeast, and labels that need more still run past the end.
    const int room = client.right - 4 - text;
    if (room < kPadding * n) padding = std::max(kLeast, room / n);
  }
  int x = 2;
  for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
    const int w = MeasureText(labels[static_cast<size_t>(i)], font_) + padding;
    if (i == index) return RECT{x, 0, x + w, 21};
    x += w;
  }
  // An unknown index gives an empty rectangle, which no point can hit.
  return RECT{0, 0, 0, 0};
}

void TabControl::UserSelect(int index) {
  // The range test also serves the arrow keys, which pass current - 1 or current + 1 without a
  // check at the ends. Choosing the present tab again sends nothing.
  if (index < 0 || index >= static_cast<int>(labels.size()) || index == current) return;
  NMHDR h{};
  HWND self = hwnd_;
  // A nonzero answer to TCN_SELCHANGING keeps the present tab. `current` changes between the two
  // notifications, so the first handler still sees the old tab and the second the new one.
  if (NotifyParentHeader(&h, TCN_SELCHANGING)) return;
  if (!IsWindow(self)) return;
  current = index;
  Repaint();
  NotifyParentHeader(&h, TCN_SELCHANGE);
}

LRESULT TabControl::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      const POINT pt{MouseX(lParam), MouseY(lParam)};
      for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
        RECT r = TabRect(i);
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
          UserSelect(i);
          return 0;
        }
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_LEFT)) UserSelect(current - 1);
      if (wParam == static_cast<WPARAM>(VK_RIGHT)) UserSelect(current + 1);
      return 0;
    default:
      return Control::Proc(msg, wParam, lParam);
  }
}

// ---- Classes ----

namespace {

// Byte offset in the window's extra bytes where the control object's pointer is kept;
// EnsureWidgetClasses reserves the space with cbWndExtra.
constexpr int kControlSlot = 0;

// Ties the life of a T to its window: it is made on WM_NCCREATE, reached through the slot for each
// later message, and deleted after WM_NCDESTROY. The window owns the object, so nothing else may
// delete it, and a pointer to it is good only as long as the window exists.
template <typename T>
LRESULT ControlWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* c = reinterpret_cast<Control*>(GetWindowLongPtr(hwnd, kControlSlot));
  if (msg == WM_NCCREATE) {
    auto made = std::make_unique<T>(hwnd);
    c = made.release();
    SetWindowLongPtr(hwnd, kControlSlot, reinterpret_cast<LONG_PTR>(c));
    // The creation text goes through the control's own WM_SETTEXT, since WM_NCCREATE is not passed
    // on to DefWindowProc here. The TRUE returned below is what lets creation continue.
    if (auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam); cs && cs->lpszName)
      c->Proc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(cs->lpszName));
    return TRUE;
  }
  // Messages that arrive before WM_NCCREATE, or after the slot has been emptied, have no object
  // and get the default handling.
  if (!c) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT r = c->Proc(msg, wParam, lParam);
  // The object handles its last message before it is deleted, and the slot is emptied first so
  // that nothing can find it afterwards. If a handler destroys the window during another message,
  // this runs in a nested call, and the outer call returns without using c again.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtr(hwnd, kControlSlot, 0);
    delete c;
  }
  return r;
}

// One window class to register. The procedure also serves as the class's identity, since each
// control type has its own instance of ControlWndProc.
struct ClassEntry {
  const char* name;
  WNDPROC proc;
  UINT style;
};

// The order matters: EnsureWidgetClasses finds the edit class at index 2 to give it the I-beam
// cursor. CS_DBLCLKS is set for classes that need WM_LBUTTONDBLCLK; without it a quick second
// click arrives as another WM_LBUTTONDOWN, which suits an up-down control.
const ClassEntry kClasses[] = {
    {WC_BUTTON, ControlWndProc<ButtonControl>, CS_DBLCLKS},
    {WC_STATIC, ControlWndProc<StaticControl>, CS_DBLCLKS},
    {WC_EDIT, ControlWndProc<EditControl>, CS_DBLCLKS},
    {WC_LISTBOX, ControlWndProc<ListBoxControl>, CS_DBLCLKS},
    {WC_COMBOBOX, ControlWndProc<ComboBoxControl>, CS_DBLCLKS},
    {TRACKBAR_CLASS, ControlWndProc<TrackbarControl>, 0},
    {PROGRESS_CLASS, ControlWndProc<ProgressControl>, 0},
    {UPDOWN_CLASS, ControlWndProc<UpDownControl>, 0},
    {WC_TABCONTROL, ControlWndProc<TabControl>, 0},
};

}  // namespace

void RegisterDialogClasses();  // dialog.cpp

Control* ControlFromHwnd(HWND hwnd) {
  // The result is null for an unknown handle or a window of some other class, and also for one of
  // ours whose object is not yet made or already deleted, so callers must test it.
  plivex_win::Window* w = plivex_win::FindWindowRecord(hwnd);
  if (!w || !w->cls) return nullptr;
  // The control slot belongs to us only in windows of our classes (subclassing keeps the class).
  for (const auto& e : kClasses)
    if (w->cls->info.lpfnWndProc == e.proc)
      return reinterpret_cast<Control*>(GetWindowLongPtr(hwnd, kControlSlot));
  return nullptr;
}

void EnsureWidgetClasses() {
  InstallWidgetRenderer();
  for (const auto& e : kClasses) {
    WNDCLASSA have{};
    // Makes repeated calls harmless: a class already registered with our procedure is skipped. A
    // class of the same name with a different procedure does not count, and ours is registered.
    if (GetClassInfo(nullptr, e.name, &have) && have.lpfnWndProc == e.proc) continue;
    WNDCLASSA wc{};
    wc.style = e.style | CS_GLOBALCLASS;
    wc.lpfnWndProc = e.proc;
    // Room for the one pointer that ControlWndProc stores at kControlSlot. Without it
    // SetWindowLongPtr would have no place to keep the object.
    wc.cbWndExtra = sizeof(void*);
    wc.hCursor = LoadCursor(nullptr, e.proc == kClasses[2].proc ? IDC_IBEAM : IDC_ARROW);
    wc.lpszClassName = e.name;
    RegisterClass(&wc);
  }
  RegisterDialogClasses();
}

}  // namespace plivex_widgets
