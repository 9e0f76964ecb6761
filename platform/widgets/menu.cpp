/*
 * Implements popup menus as heap records whose addresses serve as handles, plus the modal loop
 * that shows them. TrackPopupMenu puts a MenuLoop on its stack, opens the top window and installs
 * a message filter that sends keys and mouse events to HandleKey and HandleMouse. Those move the
 * highlight, open or close submenu windows, and set the loop's result, which TrackPopupMenu
 * returns or posts once the windows are closed. Each window's state points back to the shared
 * loop, so EndMenuLoop can finish it from outside the filter. The CMenu methods forward to the
 * handle functions.
 */
#include "platform/widgets/menu.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/widgets/control_model.h"
#include "platform/widgets/dialog_internal.h"
#include "platform/widgets/menu_internal.h"
#include "platform/widgets/widget_internal.h"
#include "platform/win/window_table.h"

namespace plivex_widgets {
namespace {

// The registry of existing menus. A menu must be inserted here on creation and erased before its
// memory is freed, since every handle lookup relies on it.
std::set<MenuData*>& LiveMenus() {
  static std::set<MenuData*> s;
  return s;
}

// Compares the address with the registry before anything dereferences it, so a null, foreign or
// destroyed handle yields null.
MenuData* Data(HMENU m) {
  auto* d = reinterpret_cast<MenuData*>(m);
  return LiveMenus().count(d) ? d : nullptr;
}

// The item `item` names: by position, or by command id searched through the submenus.
bool FindItem(HMENU menu, UINT item, UINT flags, MenuData** owner, size_t* index) {
  MenuData* d = Data(menu);
  if (!d) return false;
  // A position refers to this menu alone; submenus are not searched.
  if (flags & MF_BYPOSITION) {
    if (item >= d->items.size()) return false;
    *owner = d;
    *index = item;
    return true;
  }
  // This menu's own commands are tried before any submenu, so with duplicate ids the shallower one
  // wins over those below it. Submenu items and separators are passed over, even if their id field
  // equals the wanted id.
  for (size_t i = 0; i < d->items.size(); ++i) {
    const MenuItem& it = d->items[i];
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
      *owner = d;
      *index = i;
      return true;
    }
  }
  for (const MenuItem& it : d->items)
    if (it.sub && FindItem(it.sub, item, flags, owner, index)) return true;
  return false;
}

MenuItem MakeItem(UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
  MenuItem it;
  // MF_BYPOSITION says how to locate an item and is not part of its state, so it is not stored.
  it.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP)
    it.sub = reinterpret_cast<HMENU>(idOrSubmenu);
  else
    it.id = static_cast<UINT>(idOrSubmenu);
  if (!(flags & MF_SEPARATOR) && text) it.text = text;
  return it;
}

// ---- The menu loop ----

struct MenuLoop;

// Belongs to its window: OpenMenu allocates it, the window keeps the pointer in its extra bytes,
// and WM_NCDESTROY deletes it.
struct MenuWindowState {
  HMENU menu = nullptr;
  HWND hwnd = nullptr;
  int hot = -1;
  MenuLoop* loop = nullptr;
};

// State of one TrackPopupMenu call. The entry at level k + 1 of `open` is the submenu opened from
// level k, and the keyboard acts on the last entry.
struct MenuLoop {
  HWND owner = nullptr;
  UINT flags = 0;
  UINT chosen = 0;
  bool picked = false;  // an item was chosen (its id may be 0)
  bool done = false;
  std::vector<MenuWindowState*> open;  // the top menu first
};

constexpr int kStateSlot = 0;

UINT AnswerMessage() { return RegisterWindowMessage("PlivexWidgetsModalStarted"); }

// The class check comes first because the slot holds a MenuWindowState only in windows of this
// class.
MenuWindowState* StateOf(HWND hwnd) {
  if (!IsMenuWindow(hwnd)) return nullptr;
  return reinterpret_cast<MenuWindowState*>(GetWindowLongPtr(hwnd, kStateSlot));
}

// Walks the rows from a 2 pixel top margin, so y = 1 gives -1 and y = 2 gives item 0. A row's
// bottom edge belongs to the next row. OpenSub repeats this layout and must stay in step with it.
int ItemAtY(const MenuData& d, int y) {
  int top = 2;
  for (size_t i = 0; i < d.items.size(); ++i) {
    const int h = (d.items[i].flags & MF_SEPARATOR) ? kMenuSeparatorHeight : kMenuItemHeight;
    if (y >= top && y < top + h) return static_cast<int>(i);
    top += h;
  }
  return -1;
}

// Disabled items can be highlighted but not chosen; separators can be neither.
bool Selectable(const MenuItem& it) { return !(it.flags & MF_SEPARATOR); }
bool Choosable(const MenuItem& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// Closes the windows at `level` and deeper, deepest first; level 0 closes the whole menu.
void CloseFrom(MenuLoop& loop, size_t level) {
  while (loop.open.size() > level) {
    // The entry is popped and the handle copied before DestroyWindow, because WM_NCDESTROY deletes
    // the state that `s` points to.
    MenuWindowState* s = loop.open.back();
    loop.open.pop_back();
    HWND h = s->hwnd;
    if (IsWindow(h)) DestroyWindow(h);
  }
  if (!loop.open.empty()) InvalidateRect(loop.open.back()->hwnd, nullptr, TRUE);
}

void OpenMenu(MenuLoop& loop, HMENU menu, int x, int y, UINT align, int position);

void SetHot(MenuLoop& loop, size_t level, int index) {
  if (level >= loop.open.size()) return;
  MenuWindowState* s = loop.open[level];
  // An unchanged highlight must return here: going on would close the submenu opened from this
  // item on every small mouse move.
  if (s->hot == index) return;
  s->hot = index;
  CloseFrom(loop, level + 1);
  InvalidateRect(s->hwnd, nullptr, TRUE);
  MenuData* d = Data(s->menu);
  if (d && index >= 0 && !(loop.flags & TPM_NONOTIFY)) {
    const MenuItem& it = d->items[static_cast<size_t>(index)];
    // WM_MENUSELECT identifies a submenu item by its position and a command by its id.
    const WORD id = (it.flags & MF_POPUP) ? static_cast<WORD>(index) : static_cast<WORD>(it.id);
    SendMessage(loop.owner, WM_MENUSELECT, MAKEWPARAM(id, static_cast<WORD>(it.flags)),
                reinterpret_cast<LPARAM>(s->menu));
  }
}

void OpenSub(MenuLoop& loop, size_t level) {
  MenuWindowState* s = loop.open[level];
  MenuData* d = Data(s->menu);
  if (!d || s->hot < 0) return;
  const MenuItem& it = d->items[static_cast<size_t>(s->hot)];
  if (!(it.flags & MF_POPUP) || !Choosable(it) || !Data(it.sub)) return;
  // The submenu is already showing, so it is left alone instead of being closed and reopened.
  if (loop.open.size() > level + 1 && loop.open[level + 1]->menu == it.sub) return;
  CloseFrom(loop, level + 1);
  RECT r{};
  GetWindowRect(s->hwnd, &r);
  // Adds up the rows above the highlighted one. With the highlight on item 2, below a command and
  // a separator, top is 2 + kMenuItemHeight + kMenuSeparatorHeight.
  int top = 2;
  for (int i = 0; i < s->hot; ++i)
    top += (d->items[static_cast<size_t>(i)].flags & MF_SEPARATOR) ? kMenuSeparatorHeight : kMenuItemHeight;
  // Taking 2 off cancels the new window's own top margin, so its first row lines up with the
  // parent row. The windows also overlap by 2 pixels sideways.
  OpenMenu(loop, it.sub, r.right - 2, r.top + top - 2, TPM_LEFTALIGN, s->hot);
}

// Acts on the highlighted item. A command ends the loop; a submenu is opened and its first
// selectable item highlighted, while the loop goes on. A disabled item does nothing and leaves the
// menu open.
void Choose(MenuLoop& loop, size_t level) {
  MenuWindowState* s = loop.open[level];
  MenuData* d = Data(s->menu);
  if (!d || s->hot < 0) return;
  const MenuItem& it = d->items[static_cast<size_t>(s->hot)];
  if (!Choosable(it)) return;
  if (it.flags & MF_POPUP) {
    OpenSub(loop, level);
    // Also true when hovering had already opened the submenu, so choosing its item then still
    // moves the highlight inside. It is false when no window could be opened.
    if (loop.open.size() > level + 1) {
      MenuData* sub = Data(loop.open[level + 1]->menu);
      for (size_t i = 0; sub && i < sub->items.size(); ++i)
        if (Selectable(sub->items[i])) {
          SetHot(loop, level + 1, static_cast<int>(i));
          break;
        }
    }
    return;
  }
  loop.chosen = it.id;
  loop.picked = true;
  loop.done = true;
}

// Moves the highlight in the deepest menu, wrapping at the ends and skipping separators. At most n
// steps are tried, so a menu holding nothing but separators ends the search unchanged.
void MoveHot(MenuLoop& loop, int delta) {
  if (loop.open.empty()) return;
  const size_t level = loop.open.size() - 1;
  MenuWindowState* s = loop.open[level];
  MenuData* d = Data(s->menu);
  if (!d || d->items.empty()) return;
  const int n = static_cast<int>(d->items.size());
  int i = s->hot;
  for (int k = 0; k < n; ++k) {
    // Adding n keeps the remainder from going negative: with 4 items, up from item 0 gives (0 - 1
    // + 4) % 4 = 3. Without a highlight, down starts at the first item and up at the last.
    i = i < 0 ? (delta > 0 ? 0 : n - 1) : (i + delta + n) % n;
    if (Selectable(d->items[static_cast<size_t>(i)])) {
      SetHot(loop, level, i);
      return;
    }
  }
}

// The open menu under a screen point (deepest first), or -1.
int LevelAt(MenuLoop& loop, POINT screen) {
  // A submenu overlaps its parent, so the search runs from the deepest level for the submenu to
  // win there. Testing before decrementing lets the unsigned counter stop at zero.
  for (size_t k = loop.open.size(); k-- > 0;) {
    RECT r{};
    GetWindowRect(loop.open[k]->hwnd, &r);
    if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom)
      return static_cast<int>(k);
  }
  return -1;
}

void HandleMouse(MenuLoop& loop, const MSG& m) {
  POINT pt{MouseX(m.lParam), MouseY(m.lParam)};
  // The capture sends mouse messages to the top menu even when the pointer is over a submenu, so
  // the point is taken to screen coordinates and matched against each window.
  if (m.hwnd) ClientToScreen(m.hwnd, &pt);
  const int level = LevelAt(loop, pt);
  const bool release =
      m.message == WM_LBUTTONUP || ((loop.flags & TPM_RIGHTBUTTON) && m.message == WM_RBUTTONUP);
  const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
                     m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK;
  // Outside every menu only a press cancels. Moves and releases are ignored, so letting go of the
  // button that brought up the menu does not dismiss it.
  if (level < 0) {
    if (press) {
      loop.chosen = 0;
      loop.done = true;
    }
    return;
  }
  MenuWindowState* s = loop.open[static_cast<size_t>(level)];
  POINT c = pt;
  ScreenToClient(s->hwnd, &c);
  MenuData* d = Data(s->menu);
  const int index = d ? ItemAtY(*d, c.y) : -1;
  if (m.message == WM_MOUSEMOVE || press) {
    // Over a separator the highlight and any open submenu stay as they are.
    if (index >= 0 && Selectable(d->items[static_cast<size_t>(index)])) {
      SetHot(loop, static_cast<size_t>(level), index);
      OpenSub(loop, static_cast<size_t>(level));
    }
    return;
  }
  // The release must land on the item that is already highlighted, by an earlier move, press or
  // key.
  if (release && index >= 0 && s->hot == index) Choose(loop, static_cast<size_t>(level));
}

// Character messages pick an item by its mnemonic; key-down messages navigate.
void HandleKey(MenuLoop& loop, const MSG& m) {
  if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
    if (loop.open.empty()) return;
    const size_t level = loop.open.size() - 1;
    MenuData* d = Data(loop.open[level]->menu);
    if (!d) return;
    // Both sides are reduced to 0..255 before tolower, which is undefined for other negative
    // values than EOF. For "&Open", 'o' and 'O' both match, and the first matching item is taken.
    const int want = std::tolower(static_cast<int>(m.wParam & 0xFF));
    for (size_t i = 0; i < d->items.size(); ++i) {
      const std::string& t = d->items[i].text;
      auto amp = t.find('&');
      if (amp != std::string::npos && amp + 1 < t.size() &&
          std::tolower(static_cast<unsigned char>(t[amp + 1])) == want) {
        SetHot(loop, level, static_cast<int>(i));
        Choose(loop, level);
        return;
      }
    }
    return;
  }
  if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return;
  switch (static_cast<int>(m.wParam)) {
    case VK_UP:
      MoveHot(loop, -1);
      break;
    case VK_DOWN:
      MoveHot(loop, 1);
      break;
    case VK_RIGHT: {
      const size_t level = loop.open.size() - 1;
      MenuData* d = Data(loop.open[level]->menu);
      const int hot = loop.open[level]->hot;
      // Right opens a submenu but must not choose a plain command, hence the MF_POPUP test before
      // Choose.
      if (d && hot >= 0 && (d->items[static_cast<size_t>(hot)].flags & MF_POPUP)) Choose(loop, level);
      break;
    }
    case VK_LEFT:
      if (loop.open.size() > 1) CloseFrom(loop, loop.open.size() - 1);
      break;
    case VK_RETURN:
      Choose(loop, loop.open.size() - 1);
      break;
    case VK_ESCAPE:
      // Escape backs out one level at a time and cancels only at the top menu.
      if (loop.open.size() > 1) {
        CloseFrom(loop, loop.open.size() - 1);
      } else {
        loop.chosen = 0;
        loop.done = true;
      }
      break;
    case VK_MENU:
    case VK_F10:
      loop.chosen = 0;
      loop.done = true;
      break;
    default:
      break;
  }
}

LRESULT MenuWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    // Stored at the first chance, so that StateOf works for the messages that follow during
    // creation.
    SetWindowLongPtr(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    return TRUE;
  }
  MenuWindowState* s = StateOf(hwnd);
  // The id comes from RegisterWindowMessage at run time and so cannot be a case label. The message
  // is ignored if the loop ended before it arrived.
  if (msg == AnswerMessage() && s) {
    if (HasModalHook() && s->loop && !s->loop->done) RunModalHook(hwnd);
    return 0;
  }
  switch (msg) {
    case WM_PAINT:
      PaintWidget(hwnd);
      ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return 3;  // MA_NOACTIVATE
    case WM_NCDESTROY:
      // CloseFrom has already taken this state off the loop's list by the time it destroys the
      // window.
      if (s) delete s;
      SetWindowLongPtr(hwnd, kStateSlot, 0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void RegisterMenuClass() {
  WNDCLASSA have{};
  // Makes repeated calls harmless: the class is registered once and recognized by its window
  // procedure.
  if (GetClassInfo(nullptr, kMenuClassName, &have) && have.lpfnWndProc == MenuWndProc) return;
  WNDCLASSA wc{};
  // CS_DBLCLKS turns the second press of a quick pair into a double-click message, which is why
  // HandleMouse counts those as presses.
  wc.style = CS_SAVEBITS | CS_DBLCLKS;
  wc.lpfnWndProc = MenuWndProc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kMenuClassName;
  RegisterClass(&wc);
}

// Measures the label and the shortcut after a tab separately. A 60 pixel label with a 40 pixel
// shortcut gives 60 + 24 + 40 = 124, plus 48 for the margins and 2 at the end, 174 in all. An
// empty menu comes out as 102 by 6.
SIZE MenuSize(const MenuData& d) {
  int w = 100, h = 4;
  const WPARAM font = DialogFont();
  for (const MenuItem& it : d.items) {
    if (it.flags & MF_SEPARATOR) {
      h += kMenuSeparatorHeight;
      continue;
    }
    h += kMenuItemHeight;
    std::string t = StripMnemonic(it.text);
    auto tab = t.find('\t');
    int tw = MeasureText(tab == std::string::npos ? t : t.substr(0, tab), font);
    if (tab != std::string::npos) tw += 24 + MeasureText(t.substr(tab + 1), font);
    w = std::max(w, tw + 24 + 24);
  }
  return SIZE{w + 2, h + 2};
}

// Adds one window to the loop. On failure `loop.open` is left as it was, which is how the callers
// notice.
void OpenMenu(MenuLoop& loop, HMENU menu, int x, int y, UINT align, int position) {
  MenuData* d = Data(menu);
  if (!d) return;
  if (!(loop.flags & TPM_NONOTIFY) && loop.owner)
    SendMessage(loop.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                MAKELPARAM(static_cast<WORD>(std::max(position, 0)), FALSE));
  // The owner may fill, change or destroy the menu while handling WM_INITMENUPOPUP, so the handle
  // is looked up again, and the size is measured only after that.
  d = Data(menu);
  if (!d) return;
  SIZE size = MenuSize(*d);
  if (align & TPM_RIGHTALIGN)
    x -= size.cx;
  else if (align & TPM_CENTERALIGN)
    x -= size.cx / 2;
  if (align & TPM_BOTTOMALIGN)
    y -= size.cy;
  else if (align & TPM_VCENTERALIGN)
    y -= size.cy / 2;
  RECT screen = ScreenRectForDialogs();
  // Pushes the window back onto the screen: with a right edge of 1024 and a width of 174, x = 900
  // becomes 850. The left and top limits are applied last, so a menu larger than the screen keeps
  // its top-left corner visible.
  x = std::max<int>(screen.left, std::min<int>(x, screen.right - size.cx));
  y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - size.cy));
  auto* s = new MenuWindowState;
  s->menu = menu;
  s->loop = &loop;
  HWND h = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClassName, "", WS_POPUP | WS_BORDER, x, y,
                          size.cx, size.cy, loop.owner, nullptr, nullptr, s);
  if (!h) {
    delete s;
    return;
  }
  s->hwnd = h;
  loop.open.push_back(s);
  ShowWindow(h, SW_SHOWNA);
}

}  // namespace

bool IsMenuWindow(HWND hwnd) {
  plivex_win::Window* w = plivex_win::FindWindowRecord(hwnd);
  return w && w->cls && w->cls->info.lpfnWndProc == MenuWndProc;
}

HMENU MenuOfWindow(HWND hwnd) {
  MenuWindowState* s = StateOf(hwnd);
  return s ? s->menu : nullptr;
}

int MenuHotItem(HWND hwnd) {
  MenuWindowState* s = StateOf(hwnd);
  return s ? s->hot : -1;
}

const MenuData* MenuDataOf(HMENU menu) { return Data(menu); }

// Ends the loop from any of its open windows. Without a pick the id is dropped, so the result
// reads as cancelled.
void EndMenuLoop(HWND hwnd, UINT chosen, bool picked) {
  MenuWindowState* s = StateOf(hwnd);
  if (!s || !s->loop) return;
  s->loop->chosen = picked ? chosen : 0;
  s->loop->picked = picked;
  s->loop->done = true;
  // Gives a loop that is waiting for messages something to wake up for, so that it tests `done`
  // again.
  PostMessage(hwnd, WM_NULL, 0, 0);
}

// A window that is gone or is not a menu counts as ended.
bool MenuLoopEnded(HWND hwnd) {
  MenuWindowState* s = StateOf(hwnd);
  return !s || !s->loop || s->loop->done;
}

}  // namespace plivex_widgets

using namespace plivex_widgets;

HMENU CreatePopupMenu() {
  auto* d = new MenuData;
  d->popup = true;
  LiveMenus().insert(d);
  return reinterpret_cast<HMENU>(d);
}

HMENU CreateMenu() {
  auto* d = new MenuData;
  LiveMenus().insert(d);
  return reinterpret_cast<HMENU>(d);
}

BOOL DestroyMenu(HMENU menu) {
  MenuData* d = Data(menu);
  if (!d) return FALSE;
  // Unregistering before the recursion means that a submenu leading back to this menu finds a dead
  // handle and stops, instead of freeing it twice.
  LiveMenus().erase(d);
  for (MenuItem& it : d->items)
    if (it.sub) DestroyMenu(it.sub);
  delete d;
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return Data(menu) ? TRUE : FALSE; }

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
  MenuData* d = Data(menu);
  if (!d) return FALSE;
  d->items.push_back(MakeItem(flags, idOrSubmenu, text));
  return TRUE;
}

// By command id the new item goes into whichever submenu holds the match, not necessarily into
// `menu` itself. An unknown id appends to `menu`.
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
  MenuData* d = Data(menu);
  if (!d) return FALSE;
  MenuData* owner = d;
  size_t at = d->items.size();
  if (flags & MF_BYPOSITION) {
    // -1 arrives as the largest UINT, fails this test and so appends.
    if (position < d->items.size()) at = position;
  } else if (!FindItem(menu, position, MF_BYCOMMAND, &owner, &at)) {
    owner = d;
    at = d->items.size();
  }
  owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(at),
                      MakeItem(flags, idOrSubmenu, text));
  return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
  MenuData* owner = nullptr;
  size_t at = 0;
  if (!FindItem(menu, position, flags & MF_BYPOSITION, &owner, &at)) return FALSE;
  MenuItem& it = owner->items[at];
  // Passing the item's present submenu again keeps it alive, so its text can be changed without
  // destroying what the item still refers to.
  if (it.sub && it.sub != reinterpret_cast<HMENU>(idOrSubmenu) && (flags & MF_POPUP)) DestroyMenu(it.sub);
  // The whole item is replaced: check mark and disabled state come from `flags` and are not
  // carried over.
  it = MakeItem(flags, idOrSubmenu, text);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  MenuData* owner = nullptr;
  size_t at = 0;
  if (!FindItem(menu, position, flags, &owner, &at)) return FALSE;
  // Read before the erase, which destroys the item holding it.
  HMENU sub = owner->items[at].sub;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(at));
  if (sub) DestroyMenu(sub);
  return TRUE;
}

// The submenu's handle stays valid, and destroying it is now up to the caller, who should fetch it
// with GetSubMenu first.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  MenuData* owner = nullptr;
  size_t at = 0;
  if (!FindItem(menu, position, flags, &owner, &at)) return FALSE;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(at));
  return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  MenuData* owner = nullptr;
  size_t at = 0;
  if (!FindItem(menu, item, flags, &owner, &at)) return static_cast<DWORD>(-1);
  MenuItem& it = owner->items[at];
  const DWORD old = it.flags & MF_CHECKED;
  // MF_UNCHECKED is 0, so leaving out MF_CHECKED clears the mark; other bits are untouched.
  it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  MenuData* owner = nullptr;
  size_t at = 0;
  if (!FindItem(menu, item, flags, &owner, &at)) return -1;
  MenuItem& it = owner->items[at];
  const BOOL old = static_cast<BOOL>(it.flags & (MF_GRAYED | MF_DISABLED));
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuData* owner = nullptr;
  size_t at = 0;
  if (!FindItem(menu, item, flags, &owner, &at)) return static_cast<UINT>(-1);
  const MenuItem& it = owner->items[at];
  if (it.sub) {
    const MenuData* sub = Data(it.sub);
    // A submenu packs its item count above the low flag byte: three items with just MF_POPUP set
    // give 0x0310. Flags above 0xFF are dropped to make room.
    return (sub ? static_cast<UINT>(sub->items.size()) << 8 : 0) | (it.flags & 0xFF);
  }
  return it.flags;
}

int GetMenuItemCount(HMENU menu) {
  MenuData* d = Data(menu);
  return d ? static_cast<int>(d->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  MenuData* d = Data(menu);
  if (!d || position < 0 || position >= static_cast<int>(d->items.size())) return static_cast<UINT>(-1);
  const MenuItem& it = d->items[static_cast<size_t>(position)];
  if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
  return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  MenuData* d = Data(menu);
  if (!d || position < 0 || position >= static_cast<int>(d->items.size())) return nullptr;
  return d->items[static_cast<size_t>(position)].sub;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int maxCount, UINT flags) {
  MenuData* owner = nullptr;
  size_t at = 0;
  if (!FindItem(menu, item, flags, &owner, &at)) return 0;
  const std::string& t = owner->items[at].text;
  // Without a usable buffer the full length is returned, which lets a caller size one.
  if (!buffer || maxCount <= 0) return static_cast<int>(t.size());
  // One byte is kept for the terminator: "Paste" with maxCount 4 is copied as "Pas" and returns 3.
  const size_t n = std::min(t.size(), static_cast<size_t>(maxCount - 1));
  std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!Data(menu) || (owner && !IsWindow(owner))) return FALSE;
  EnsureWidgetClasses();
  RegisterMenuClass();
  MenuLoop loop;
  loop.owner = owner;
  loop.flags = flags;
  if (owner && !(flags & TPM_NONOTIFY)) SendMessage(owner, WM_ENTERMENULOOP, TRUE, 0);
  OpenMenu(loop, menu, x, y, flags, 0);
  if (loop.open.empty()) return FALSE;
  HWND top = loop.open.front()->hwnd;
  HWND oldCapture = GetCapture();
  // Whoever held the capture gives it up, so that mouse input anywhere comes to the menu.
  if (oldCapture) ReleaseCapture();
  SetCapture(top);
  // Swallows keyboard and mouse messages while the menu is up. The lambda refers to the local
  // `loop`, so it must be removed before this function returns.
  const int filter = AddMessageFilter([&loop](MSG& m) {
    if (loop.done) return false;
    if ((m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)) {
      HandleKey(loop, m);
      return true;
    }
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
      HandleMouse(loop, m);
      return true;
    }
    return false;
  });
  // Posted rather than called, so that the hook runs from within the modal loop below.
  if (HasModalHook()) PostMessage(top, AnswerMessage(), 0, 0);
  RunModalLoop([&loop] { return !loop.done && !loop.open.empty() && IsWindow(loop.open.front()->hwnd); });
  RemoveMessageFilter(filter);
  if (GetCapture() == top) ReleaseCapture();
  CloseFrom(loop, 0);
  // Handlers that ran during the loop may have destroyed the owner, so it is checked again.
  if (owner && IsWindow(owner)) {
    InvalidateRect(owner, nullptr, FALSE);
    if (!(flags & TPM_NONOTIFY)) SendMessage(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(loop.chosen);
  if (!loop.picked) return FALSE;
  // Posted, so the owner handles the command after WM_EXITMENULOOP was sent. The id is cut to 16
  // bits.
  if (owner) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(loop.chosen), 0), 0);
  return TRUE;
}

// ---- CMenu ----

CMenu::~CMenu() {
  if (m_hMenu) ::DestroyMenu(m_hMenu);
}
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::DestroyMenu() {
  // Detaching first clears the member, so the destructor does not destroy the same handle again.
  HMENU m = Detach();
  return m ? ::DestroyMenu(m) : FALSE;
}
BOOL CMenu::Attach(HMENU menu) {
  if (m_hMenu || !menu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}
// Hands ownership to the caller. Use it when the menu becomes a submenu, since the parent menu
// then destroys it.
HMENU CMenu::Detach() {
  HMENU m = m_hMenu;
  m_hMenu = nullptr;
  return m;
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
  return ::AppendMenu(m_hMenu, flags, idOrSubmenu, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
  return ::InsertMenu(m_hMenu, position, flags, idOrSubmenu, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
  return ::ModifyMenu(m_hMenu, position, flags, idOrSubmenu, text);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
UINT CMenu::CheckMenuItem(UINT item, UINT flags) { return ::CheckMenuItem(m_hMenu, item, flags); }
UINT CMenu::EnableMenuItem(UINT item, UINT flags) {
  return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, flags));
}
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
// An invalid handle's -1 becomes the largest UINT here, not 0.
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
int CMenu::GetMenuString(UINT item, LPSTR buffer, int maxCount, UINT flags) const {
  return ::GetMenuString(m_hMenu, item, buffer, maxCount, flags);
}
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  // The first call asks for the length and the second copies: 5 characters need a buffer of 6. A
  // missing item gives 0 and an empty string.
  const int n = ::GetMenuString(m_hMenu, item, nullptr, 0, flags);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  const int got = ::GetMenuString(m_hMenu, item, s.data(), n + 1, flags);
  s.resize(static_cast<size_t>(got));
  text = CString(s);
  return got;
}
HMENU CMenu::GetSubMenu(int position) const { return ::GetSubMenu(m_hMenu, position); }
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
