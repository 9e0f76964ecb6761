// Windows: classes, the window table, placement and z-order, visibility, activation, focus, capture,
// texts, and the default window procedure.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/win/code_page.h"
#include "platform/win/messages.h"
#include "platform/win/window_internal.h"

namespace plivex_win {
namespace {

constexpr int HTCLIENT = 1;
constexpr UINT SC_CLOSE = 0xF060;
constexpr LRESULT MA_ACTIVATE = 1;

// Class names and window titles are compared in this form. Null becomes empty text, and the cast
// keeps bytes above 0x7F from reaching tolower as negative values.
std::string Lower(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// State shared by all the window functions. The lock is taken for `table` and `nextId` only; the
// z-order, classes, focus, activation and capture are used without it and so belong to one thread.
struct Windows {
  std::mutex lock;  // guards the table itself; see window_table.h
  // Each record is owned here through its own allocation, so a Window pointer survives growth of
  // the table and dies when its entry is erased.
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> table;
  // Handles are these numbers cast to HWND: 0x1000, 0x1004 and so on. ResetWindows does not rewind
  // the counter, so an old handle cannot come to name a newer window.
  uintptr_t nextId = 0x1000;
  std::vector<HWND> topLevel;  // top of the z-order first
  // Keyed by the lower-case name. Windows share ownership of their class, so it outlives its entry
  // here.
  std::map<std::string, std::shared_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC000;
  HWND mainWindow = nullptr;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  bool appActive = true;
};

Windows& W() {
  static Windows w;
  return w;
}

DefaultPaintHandler& PaintHandler() {
  static DefaultPaintHandler h;
  return h;
}

LRESULT DefaultProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// System classes the studio expects to exist without registering them. An application class of the
// same name takes precedence, as on Win32.
std::shared_ptr<WindowClass> SystemClass(const std::string& lowerName) {
  static std::map<std::string, std::shared_ptr<WindowClass>> system = [] {
    std::map<std::string, std::shared_ptr<WindowClass>> m;
    auto statik = std::make_shared<WindowClass>();
    statik->name = "Static";
    statik->info.lpfnWndProc = DefaultProc;
    m["static"] = statik;
    return m;
  }();
  auto it = system.find(lowerName);
  return it == system.end() ? nullptr : it->second;
}

// RegisterClass looks only at the application's table, so a class named like a system one can be
// registered and is then found first here.
std::shared_ptr<WindowClass> LookupClass(const char* name) {
  std::string key = Lower(name);
  {
    auto& w = W();
    auto it = w.classes.find(key);
    if (it != w.classes.end()) return it->second;
  }
  return SystemClass(key);
}

// The record must still be in the table, because its parent decides which list holds the handle.
// DestroyTree therefore calls this before erasing the record.
void RemoveFromZOrder(HWND hwnd) {
  auto& w = W();
  Window* rec = FindWindowRecord(hwnd);
  if (rec && rec->parent) {
    if (Window* p = FindWindowRecord(rec->parent)) {
      auto& c = p->children;
      c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
    }
  } else {
    w.topLevel.erase(std::remove(w.topLevel.begin(), w.topLevel.end(), hwnd), w.topLevel.end());
  }
}

bool IsTopmost(HWND h) {
  Window* r = FindWindowRecord(h);
  return r && (r->exStyle & WS_EX_TOPMOST);
}

// Places a top-level window at the top of its band (topmost windows above the rest), with the windows
// it owns kept above it.
void RaiseTopLevel(HWND hwnd) {
  auto& w = W();
  auto& z = w.topLevel;
  z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
  // The place is the first one after the topmost windows, or the very front for a topmost window.
  // With T topmost, raising B in [T, A, B] gives [T, B, A].
  size_t pos = 0;
  if (!IsTopmost(hwnd)) {
    while (pos < z.size() && IsTopmost(z[pos])) ++pos;
  }
  z.insert(z.begin() + static_cast<std::ptrdiff_t>(pos), hwnd);
  // Owned windows stay above their owner.
  std::vector<HWND> owned;
  // The owned handles are collected first because moving them changes the vector being walked.
  for (HWND h : z) {
    Window* r = FindWindowRecord(h);
    if (r && r->owner == hwnd) owned.push_back(h);
  }
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    z.erase(std::remove(z.begin(), z.end(), *it), z.end());
    auto me = std::find(z.begin(), z.end(), hwnd);
    z.insert(me, *it);
  }
}

void LowerTopLevel(HWND hwnd) {
  auto& z = W().topLevel;
  z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
  z.push_back(hwnd);
}

// The front of `children` is the top, which WindowFromPoint tests first. Erasing before inserting
// keeps each child listed once.
void RaiseChild(Window& parent, HWND child, bool toTop) {
  auto& c = parent.children;
  c.erase(std::remove(c.begin(), c.end(), child), c.end());
  if (toTop)
    c.insert(c.begin(), child);
  else
    c.push_back(child);
}

// Follows parents and not owners, so a dialog is not within the window that owns it. A window
// counts as within itself.
bool IsWithin(HWND hwnd, HWND ancestor) {
  for (HWND h = hwnd; h;) {
    if (h == ancestor) return true;
    Window* r = FindWindowRecord(h);
    if (!r) return false;
    h = r->parent;
  }
  return false;
}

// Marks the whole client area and the frame for painting. The erase request is sticky: a later
// call without it does not cancel an earlier one. The counter lets UpdateWindow notice an
// invalidation made while painting.
void Invalidate(Window& w, bool erase) {
  RECT c{};
  GetClientRect(w.handle, &c);
  w.update = c;
  w.hasUpdate = true;
  w.updateErase = w.updateErase || erase;
  w.frameDirty = true;
  ++w.invalidations;
}

// Every window has its own update rectangle, so the children must be marked one by one. Hidden
// ones are marked too, but FindWindowNeedingPaint passes over them until they are shown.
void InvalidateTree(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return;
  Invalidate(*w, true);
  for (HWND c : w->children) InvalidateTree(c);
}

// Picks who becomes active when `leaving` is hidden or destroyed: its owner if visible, else the
// highest window that is visible, enabled and not being destroyed. Null means nobody can.
HWND NextWindowToActivate(HWND leaving) {
  Window* r = FindWindowRecord(leaving);
  // The owner's record can be used without a null check, since IsWindowVisible is false for a
  // handle that has none.
  if (r && r->owner && IsWindowVisible(r->owner) && !FindWindowRecord(r->owner)->destroying) return r->owner;
  for (HWND h : W().topLevel) {
    if (h == leaving) continue;
    Window* c = FindWindowRecord(h);
    if (c && !c->destroying && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) return h;
  }
  return nullptr;
}

void SendShowWindow(HWND hwnd, bool show) { SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0); }

// Destroys a window and its children. WM_DESTROY reaches the parent before its children,
// WM_NCDESTROY after they are gone, and only then is the record erased.
void DestroyTree(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return;
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  // The handler may have removed the window, so the earlier pointer cannot be used again.
  w = FindWindowRecord(hwnd);
  if (!w) return;
  // A copy is walked because each destroyed child takes itself out of the parent's list.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    // With the flag set, a DestroyWindow call from the child's own handlers returns at once and
    // does not start a second teardown.
    if (Window* cw = FindWindowRecord(c)) cw->destroying = true;
    DestroyTree(c);
  }
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  // From here no timer or queued message may name the handle.
  KillTimersFor(hwnd);
  PurgeMessagesFor(hwnd);
  auto& all = W();
  // IsWithin climbs through the records, so this test has to come before the erase. The focus is
  // dropped without WM_KILLFOCUS.
  if (all.focus && IsWithin(all.focus, hwnd)) all.focus = nullptr;
  if (all.capture && IsWithin(all.capture, hwnd)) all.capture = nullptr;
  RemoveFromZOrder(hwnd);
  // Taken only now because FindWindowRecord locks the same mutex, which is not recursive. It also
  // keeps one lock order: TakeDueTimer holds the timer lock while it looks up windows, so
  // KillTimersFor must not run under this one.
  std::lock_guard<std::mutex> g(all.lock);
  all.table.erase(reinterpret_cast<uintptr_t>(hwnd));
}

// `size` counts the terminator and the result does not: a size of 5 leaves at most 4 bytes for
// text.
int CopyText(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  const size_t n = TextFitBytes(text, size - 1);  // a cut never splits a character
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

// The pointer is borrowed, and the lock is released on return. Sending a message can run a handler
// that destroys the window, so callers look the handle up again after each send. Never call this
// with the table lock held.
Window* FindWindowRecord(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& w = W();
  std::lock_guard<std::mutex> g(w.lock);
  auto it = w.table.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == w.table.end() ? nullptr : it->second.get();
}

bool IsLiveWindow(HWND hwnd) { return FindWindowRecord(hwnd) != nullptr; }

// Climbs parents only, so an owned window is its own top level. A dead or null handle gives null.
HWND TopLevelOf(HWND hwnd) {
  HWND h = hwnd;
  while (Window* r = FindWindowRecord(h)) {
    if (!r->parent) return h;
    h = r->parent;
  }
  return nullptr;
}

std::vector<HWND> TopLevelZOrder() { return W().topLevel; }

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the test holds only for a plain border
// without a caption. Other windows have no frame inside their rectangle.
int FrameThickness(const Window& w) { return (w.style & WS_CAPTION) == WS_BORDER ? 1 : 0; }

// A child's rectangle is relative to its parent's client area, so each level adds the parent's
// screen corner and border. In a bordered parent at (100, 50), a child at (10, 20) starts at (111,
// 71).
RECT WindowScreenRect(const Window& w) {
  RECT r = w.rect;
  if (w.parent) {
    if (Window* p = FindWindowRecord(w.parent)) {
      RECT pr = WindowScreenRect(*p);
      int b = FrameThickness(*p);
      r.left += pr.left + b;
      r.right += pr.left + b;
      r.top += pr.top + b;
      r.bottom += pr.top + b;
    }
  }
  return r;
}

// Searches from the top window down, each parent before its children, so backgrounds are painted
// before what lies on them. A hidden or dying window rules out everything below it.
HWND FindWindowNeedingPaint(HWND filter) {
  std::function<HWND(HWND)> visit = [&](HWND h) -> HWND {
    Window* w = FindWindowRecord(h);
    if (!w || !(w->style & WS_VISIBLE) || w->destroying) return nullptr;
    // A window outside the filter is still searched below, since the filter may be one of its
    // descendants.
    if (w->hasUpdate && (!filter || IsWithin(h, filter))) return h;
    for (HWND c : w->children)
      if (HWND f = visit(c)) return f;
    return nullptr;
  };
  for (HWND h : W().topLevel)
    if (HWND f = visit(h)) return f;
  return nullptr;
}

// Hands over the pending paint work and clears it in one step. The result speaks for the client
// area alone; a dirty frame is reported through `frame` even when it is false. Each output may be
// null.
bool TakeWindowUpdate(HWND hwnd, RECT* update, bool* erase, bool* frame) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return false;
  bool had = w->hasUpdate;
  if (update) *update = had ? w->update : RECT{0, 0, 0, 0};
  if (erase) *erase = had && w->updateErase;
  if (frame) *frame = w->frameDirty;
  w->hasUpdate = false;
  w->updateErase = false;
  w->frameDirty = false;
  return had;
}

void SetDefaultPaintHandler(DefaultPaintHandler handler) { PaintHandler() = std::move(handler); }

// False when no handler is set or the handler declines, which leaves the message to DefWindowProc.
bool RunDefaultPaintHandler(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto& h = PaintHandler();
  return h && h(hwnd, msg, wParam, lParam, result);
}

// Leaves the active window as it is, so GetForegroundWindow gives the same window again once the
// application is active.
void SetAppActive(bool active) { W().appActive = active; }
bool IsAppActive() { return W().appActive; }

// Drops all windows and classes without sending a message. The handle and atom counters and the
// paint handler stay.
void ResetWindows() {
  auto& w = W();
  {
    std::lock_guard<std::mutex> g(w.lock);
    w.table.clear();
  }
  w.topLevel.clear();
  w.classes.clear();
  w.mainWindow = w.focus = w.active = w.capture = nullptr;
  w.appActive = true;
}

}  // namespace plivex_win

using namespace plivex_win;

ATOM RegisterClass(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) return 0;
  auto& w = W();
  std::string key = Lower(wc->lpszClassName);
  // A second registration fails even if the name differs only in case.
  if (w.classes.count(key)) return 0;
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->info = *wc;
  // A value up to 0xFFFF is a resource number in pointer form, not an address, and must not be
  // read as text.
  if (wc->lpszMenuName && reinterpret_cast<uintptr_t>(wc->lpszMenuName) > 0xFFFF)
    cls->menuName = wc->lpszMenuName;
  cls->info.lpszClassName = nullptr;  // the copy owns its name
  cls->info.lpszMenuName = nullptr;
  w.classes[key] = cls;
  return w.nextAtom++;
}

// Windows already created keep working, because each holds its class itself.
BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  return W().classes.erase(Lower(className)) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASSA* out) {
  auto cls = LookupClass(className);
  if (!cls) return FALSE;
  if (out) {
    *out = cls->info;
    // The stored name pointer was cleared on registration, so the caller gets its own string back.
    out->lpszClassName = className;
  }
  return TRUE;
}

// Creates the record, places it in the z-order, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and
// WM_MOVE before showing it. The window can already be found by its handle when the first message
// arrives. Null means a bad class or parent, a refusal by the procedure, or a window destroyed by
// its own handlers.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void* param) {
  auto cls = LookupClass(className);
  if (!cls) return nullptr;
  if ((style & WS_CHILD) && !IsLiveWindow(parent)) return nullptr;
  if (parent && !IsLiveWindow(parent)) return nullptr;
  auto& all = W();
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;

  auto rec = std::make_unique<Window>();
  Window* w = rec.get();
  {
    std::lock_guard<std::mutex> g(all.lock);
    w->id = all.nextId;
    all.nextId += 4;
    w->handle = reinterpret_cast<HWND>(w->id);
    all.table[w->id] = std::move(rec);
  }
  HWND hwnd = w->handle;
  w->cls = cls;
  w->proc = cls->info.lpfnWndProc;
  // The visible bit is held back so that ShowWindow below sees a hidden window and does the full
  // work of showing it.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->instance = instance;
  // Right and bottom are edges, not sizes: x 10 and width 30 give right 40. A negative size
  // becomes an empty window.
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w->text = windowName ? windowName : "";
  if (cls->info.cbWndExtra > 0) w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
  if (style & WS_CHILD) {
    w->parent = parent;
    // For a child the menu argument carries the control id that GetDlgItem looks for.
    w->ctrlId = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menuOrId));
    RaiseChild(*FindWindowRecord(parent), hwnd, true);
  } else {
    // Owners are top-level windows, so a child passed as the parent stands for the window that
    // contains it.
    w->owner = parent ? TopLevelOf(parent) : nullptr;
    RaiseTopLevel(hwnd);
  }

  // Height comes before width and y before x. The style is the requested one, with WS_VISIBLE
  // still in it although the record lacks it.
  CREATESTRUCTA cs{param,      instance,  menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  // Zero here or -1 from WM_CREATE refuses the window, and the half-made one is taken down again.
  if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsLiveWindow(hwnd)) return nullptr;
  RECT c{};
  GetClientRect(hwnd, &c);
  SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
  // Negative positions travel as 16-bit words: -5 arrives as 0xFFFB, so the receiver must read
  // them as signed.
  SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return IsLiveWindow(hwnd) ? hwnd : nullptr;
}

// Takes down owned windows first, passes activation on, and then destroys the window with its
// children. A call for a window already being destroyed returns TRUE and does nothing.
BOOL DestroyWindow(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  if (w->destroying) return TRUE;
  w->destroying = true;
  auto& all = W();
  // Windows it owns go first.
  std::vector<HWND> owned;
  // Gathered before any is destroyed, since each destruction changes the z-order list.
  for (HWND h : all.topLevel) {
    Window* r = FindWindowRecord(h);
    if (r && r->owner == hwnd) owned.push_back(h);
  }
  for (HWND h : owned) DestroyWindow(h);

  w = FindWindowRecord(hwnd);
  if (!w) return TRUE;
  const bool wasVisible = (w->style & WS_VISIBLE) != 0;
  HWND parent = w->parent;
  const bool wasActive = all.active == hwnd;
  w->style &= ~WS_VISIBLE;
  if (wasActive) {
    HWND next = NextWindowToActivate(hwnd);
    // Cleared first so that SetActiveWindow sees no previous window and sends the dying one no
    // WM_ACTIVATE.
    all.active = nullptr;
    if (next) SetActiveWindow(next);
  }
  DestroyTree(hwnd);
  // The area a visible child covered has to be painted by its parent.
  if (wasVisible && parent) {
    if (Window* p = FindWindowRecord(parent)) Invalidate(*p, true);
  }
  // Losing the main window ends the program's message loop.
  if (all.mainWindow == hwnd) {
    all.mainWindow = nullptr;
    PostQuitMessage(0);
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return IsLiveWindow(hwnd) ? TRUE : FALSE; }

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return 0;
  switch (msg) {
    // Without TRUE here CreateWindowEx would give the window up.
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    case WM_GETTEXT:
      return CopyText(w->text, reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_NCPAINT: {
      LRESULT r = 0;
      if (RunDefaultPaintHandler(hwnd, msg, wParam, lParam, &r)) return r;
      // When no handler paints, the update must still be cleared, or FindWindowNeedingPaint would
      // keep finding this window.
      if (msg == WM_PAINT) TakeWindowUpdate(hwnd, nullptr, nullptr, nullptr);
      return 0;
    }
    case WM_SETCURSOR: {
      // The parent is asked first and TRUE ends the matter. Its default handling asks its own
      // parent in turn, so the outermost window has the first say.
      if (w->parent && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT && w->cls && w->cls->info.hCursor) {
        SetCursor(w->cls->info.hCursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_ACTIVATE:
      // The focus moves only if it lies outside this window, so a child that a handler has already
      // focused keeps it.
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND f = GetFocus();
        if (!f || TopLevelOf(f) != hwnd) SetFocus(hwnd);
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & KF_ALTDOWN_BIT)) {
        // A focused child receives the keys, but Alt+F4 closes the top-level window around it, by
        // way of WM_SYSCOMMAND and WM_CLOSE.
        SendMessage(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off: 0xF063
      // counts as 0xF060.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// A dead handle clears the setting. The window named here posts the quit message when it is
// destroyed.
void SetMainWindow(HWND hwnd) { W().mainWindow = IsLiveWindow(hwnd) ? hwnd : nullptr; }
HWND GetMainWindow() { return W().mainWindow; }

// The result tells whether the window was visible before the call, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmdShow) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  const bool wasVisible = (w->style & WS_VISIBLE) != 0;
  auto& all = W();
  if (cmdShow == SW_HIDE) {
    if (!wasVisible) return FALSE;
    // The message goes out before the bit changes, so the handler still finds the old state. It
    // may destroy the window, hence the new lookup.
    SendShowWindow(hwnd, false);
    w = FindWindowRecord(hwnd);
    if (!w) return TRUE;
    w->style &= ~WS_VISIBLE;
    if (w->parent) {
      if (Window* p = FindWindowRecord(w->parent)) Invalidate(*p, true);
    }
    if (all.focus && IsWithin(all.focus, hwnd)) SetFocus(nullptr);
    if (all.active == hwnd) {
      HWND next = NextWindowToActivate(hwnd);
      if (next)
        SetActiveWindow(next);
      else
        all.active = nullptr;
    }
    WakeMessageWait();
    return TRUE;
  }
  if (cmdShow == SW_MINIMIZE || cmdShow == SW_SHOWMINIMIZED || cmdShow == SW_SHOWMINNOACTIVE) {
    return wasVisible ? TRUE : FALSE;  // the studio has nowhere to minimise to
  }
  // A window that is already visible is left alone, so showing it again neither repaints nor
  // activates it.
  if (!wasVisible) {
    SendShowWindow(hwnd, true);
    w = FindWindowRecord(hwnd);
    if (!w) return FALSE;
    w->style |= WS_VISIBLE;
    InvalidateTree(hwnd);
    const bool activate = cmdShow != SW_SHOWNA && cmdShow != SW_SHOWNOACTIVATE;
    if (!w->parent) {
      if (activate) {
        SetActiveWindow(hwnd);
      } else if (!all.active) {
        all.active = hwnd;
      }
    }
    WakeMessageWait();
  }
  return wasVisible ? TRUE : FALSE;
}

// Every parent up the chain must be visible too. Owners do not count.
BOOL IsWindowVisible(HWND hwnd) {
  for (HWND h = hwnd; h;) {
    Window* w = FindWindowRecord(h);
    if (!w || !(w->style & WS_VISIBLE)) return FALSE;
    h = w->parent;
  }
  return hwnd ? TRUE : FALSE;
}

// Returns whether the window was disabled before, as Win32 does.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // With TRUE or FALSE passed, equality means a real change: TRUE for a disabled window or FALSE
  // for an enabled one. WM_ENABLE is sent only then.
  if (enable == wasDisabled) {
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    // A disabled window cannot hold the focus, nor can anything inside it.
    if (!enable && W().focus && IsWithin(W().focus, hwnd)) SetFocus(nullptr);
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Sends WM_PAINT at once and does not wait for the queue.
BOOL UpdateWindow(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  if (w->hasUpdate && (w->style & WS_VISIBLE)) {
    const uint32_t before = w->invalidations;
    SendMessage(hwnd, WM_PAINT, 0, 0);
    Window* again = FindWindowRecord(hwnd);
    // A handler that never validates would be asked to paint forever, so the update is cleared for
    // it. If the counter moved, say from 7 to 8, something was invalidated during the paint and
    // has to stay pending.
    if (again && again->invalidations == before) again->hasUpdate = false;
  }
  return TRUE;
}

// Sets the rectangle and the z-order first, then tells the window, shows or hides it, repaints and
// activates. Handlers therefore see the final placement, and the window is looked up again after
// they run.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  RECT old = w->rect;
  RECT r = old;
  // Moving keeps the size, so right and bottom shift with the corner. The size step below then
  // works from the new corner.
  if (!(flags & SWP_NOMOVE)) {
    r.right = x + (r.right - r.left);
    r.bottom = y + (r.bottom - r.top);
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(cx, 0);
    r.bottom = r.top + std::max(cy, 0);
  }
  w->rect = r;
  if (!(flags & SWP_NOZORDER)) {
    if (w->parent) {
      if (Window* p = FindWindowRecord(w->parent)) RaiseChild(*p, hwnd, insertAfter != HWND_BOTTOM);
    } else if (insertAfter == HWND_TOPMOST) {
      w->exStyle |= WS_EX_TOPMOST;
      RaiseTopLevel(hwnd);
    } else if (insertAfter == HWND_NOTOPMOST) {
      w->exStyle &= ~WS_EX_TOPMOST;
      RaiseTopLevel(hwnd);
    } else if (insertAfter == HWND_BOTTOM) {
      LowerTopLevel(hwnd);
    } else if (insertAfter == HWND_TOP) {
      RaiseTopLevel(hwnd);
    } else if (IsLiveWindow(insertAfter)) {
      // The window goes directly below `insertAfter`: placing C after A in [A, B, C] gives [A, C,
      // B].
      auto& z = W().topLevel;
      z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
      auto at = std::find(z.begin(), z.end(), insertAfter);
      z.insert(at == z.end() ? z.end() : at + 1, hwnd);
    }
  }
  // Both are worked out from local copies, because a WM_MOVE handler may change the record again.
  const bool moved = r.left != old.left || r.top != old.top;
  const bool sized =
      (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
  if (moved) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
  if (sized && IsLiveWindow(hwnd)) {
    RECT c{};
    GetClientRect(hwnd, &c);
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
  }
  if (!IsLiveWindow(hwnd)) return TRUE;
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if ((moved || sized) && !(flags & SWP_NOREDRAW)) {
    if (Window* again = FindWindowRecord(hwnd)) {
      InvalidateTree(hwnd);
      if (again->parent) {
        // The parent is repainted as well, since the old position may now be uncovered.
        if (Window* p = FindWindowRecord(again->parent)) Invalidate(*p, true);
      }
    }
  }
  // Activation needs both flags absent, so a call that only moves or resizes with SWP_NOZORDER
  // does not take it.
  if (!(flags & SWP_NOACTIVATE) && !(flags & SWP_NOZORDER)) {
    Window* again = FindWindowRecord(hwnd);
    if (again && !again->parent && (again->style & WS_VISIBLE)) SetActiveWindow(hwnd);
  }
  WakeMessageWait();
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

// SWP_NOACTIVATE is not passed, so a visible top-level window also becomes active.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// The client area starts at (0, 0) and loses the border on both sides: a bordered window 100 wide
// has 98 inside. It never goes below zero.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = FindWindowRecord(hwnd);
  if (!w || !rect) return FALSE;
  int b = FrameThickness(*w);
  *rect = RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - 2 * b),
               std::max<LONG>(0, w->rect.bottom - w->rect.top - 2 * b)};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = FindWindowRecord(hwnd);
  if (!w || !rect) return FALSE;
  *rect = WindowScreenRect(*w);
  return TRUE;
}

// For a bordered window at x 100, screen x 111 becomes 10. ClientToScreen does the reverse.
BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  Window* w = FindWindowRecord(hwnd);
  if (!w || !pt) return FALSE;
  RECT r = WindowScreenRect(*w);
  int b = FrameThickness(*w);
  pt->x -= r.left + b;
  pt->y -= r.top + b;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  Window* w = FindWindowRecord(hwnd);
  if (!w || !pt) return FALSE;
  RECT r = WindowScreenRect(*w);
  int b = FrameThickness(*w);
  pt->x += r.left + b;
  pt->y += r.top + b;
  return TRUE;
}

// Returns the owner for a top-level window, so a caller that wants only real parents has to check
// WS_CHILD as well.
HWND GetParent(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

// Searches direct children only. If two share an id, the one higher in the z-order is returned.
HWND GetDlgItem(HWND parent, int id) {
  Window* p = FindWindowRecord(parent);
  if (!p) return nullptr;
  for (HWND c : p->children) {
    Window* w = FindWindowRecord(c);
    if (w && w->ctrlId == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  return w && w->parent ? static_cast<int>(w->ctrlId) : 0;
}

HWND WindowFromPoint(POINT pt) {
  auto inside = [&](const Window& w) {
    RECT r = WindowScreenRect(w);
    // Right and bottom are exclusive, so a point on the edge between two adjoining windows belongs
    // to just one.
    return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
  };
  for (HWND top : W().topLevel) {
    Window* w = FindWindowRecord(top);
    // Hidden and disabled windows let the point through to whatever lies beneath them.
    if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED) || !inside(*w)) continue;
    HWND found = top;
    // Steps into the topmost child under the point until none contains it. Over a disabled child
    // the result is its parent.
    for (bool descended = true; descended;) {
      descended = false;
      Window* cur = FindWindowRecord(found);
      for (HWND c : cur->children) {
        Window* cw = FindWindowRecord(c);
        if (cw && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED) && inside(*cw)) {
          found = c;
          descended = true;
          break;
        }
      }
    }
    return found;
  }
  return nullptr;
}

void EnumTopLevelWindows(const std::function<bool(HWND)>& visit) {
  // A copy is walked, so the visitor may create, destroy or reorder windows. Those destroyed
  // meanwhile are skipped, and new ones are not visited.
  std::vector<HWND> z = W().topLevel;
  for (HWND h : z) {
    if (!IsLiveWindow(h)) continue;
    if (!visit(h)) break;
  }
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  EnumTopLevelWindows([&](HWND h) { return proc(h, lParam) != FALSE; });
  return TRUE;
}

// Looks at top-level windows from the top down, ignoring case. A null argument matches anything.
HWND FindWindow(LPCSTR className, LPCSTR windowName) {
  std::string cls = className ? Lower(className) : "";
  std::string name = windowName ? Lower(windowName) : "";
  for (HWND h : W().topLevel) {
    Window* w = FindWindowRecord(h);
    if (!w) continue;
    if (className && Lower(w->cls->name.c_str()) != cls) continue;
    if (windowName && Lower(w->text.c_str()) != name) continue;
    return h;
  }
  return nullptr;
}

// The named indexes are fields of the record; indexes from 0 up are byte offsets into the window's
// extra bytes.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
      return w->ctrlId;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      break;
  }
  if (index < 0) return 0;
  // The whole value must fit: with an 8-byte LONG_PTR, index 8 needs 16 extra bytes. The copy by
  // memcpy allows offsets that are not aligned.
  const size_t need = static_cast<size_t>(index) + sizeof(LONG_PTR);
  if (w->extra.size() < need) return 0;
  LONG_PTR v = 0;
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtr(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC:
      // The old procedure is returned so that the new one can pass messages on through
      // CallWindowProc.
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // Only the owner can be changed this way; a child stays with its parent.
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      w->ctrlId = value;
      return old;
    case GWL_STYLE: {
      // Visibility changes go through ShowWindow; the other bits are kept as given.
      DWORD keep = w->style & WS_VISIBLE;
      w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | keep;
      return old;
    }
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_USERDATA:
      w->userData = value;
      return old;
    default:
      break;
  }
  if (index < 0) return 0;
  const size_t need = static_cast<size_t>(index) + sizeof(LONG_PTR);
  // A write past the end enlarges the extra bytes with zeros, while a read there simply gives 0.
  if (w->extra.size() < need) w->extra.resize(need, 0);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  if (!IsLiveWindow(hwnd)) return FALSE;
  // Goes through the window procedure, so a control that handles WM_SETTEXT itself learns of the
  // change.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // The buffer holds valid empty text even if the window is gone or its procedure writes nothing.
  buffer[0] = '\0';
  if (!IsLiveWindow(hwnd)) return 0;
  return static_cast<int>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
  if (!IsLiveWindow(hwnd)) return 0;
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

std::string GetWindowTextString(HWND hwnd) {
  int n = GetWindowTextLength(hwnd);
  // One byte more than the length, for the terminator; the resize below trims the string to what
  // was copied.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  int got = GetWindowText(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(got, 0)));
  return s;
}

// Moves the keyboard focus, first activating the window that contains the target. Null takes the
// focus away. A dead or disabled target changes nothing and gives null.
HWND SetFocus(HWND hwnd) {
  auto& all = W();
  HWND old = all.focus;
  if (hwnd == old) return old;
  if (hwnd) {
    Window* w = FindWindowRecord(hwnd);
    if (!w || (w->style & WS_DISABLED)) return nullptr;
    HWND top = TopLevelOf(hwnd);
    if (all.active != top) {
      SetActiveWindow(top);
      // Activation runs handlers that may already have focused this window, and sending the
      // messages again would repeat them.
      if (all.focus == hwnd) return old;
    }
  }
  // Stored before the messages, so GetFocus called from a handler gives the new window.
  all.focus = hwnd;
  if (old && IsLiveWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The window losing the focus may have sent it elsewhere, in which case this one is not told it
  // has it.
  if (hwnd && all.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return W().focus; }

// A child stands for its top-level window, and null leaves none active. The new state is stored
// and the window raised before either side is told.
HWND SetActiveWindow(HWND hwnd) {
  auto& all = W();
  HWND top = hwnd ? TopLevelOf(hwnd) : nullptr;
  HWND old = all.active;
  if (top == old) return old;
  if (hwnd && !top) return nullptr;
  all.active = top;
  if (top) RaiseTopLevel(top);
  if (old && IsLiveWindow(old)) {
    SendMessage(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(top));
    // The focus leaves together with the window that contained it, unless a handler has just made
    // that window active again.
    if (all.focus && TopLevelOf(all.focus) == old && all.active != old) {
      HWND f = all.focus;
      all.focus = nullptr;
      if (IsLiveWindow(f)) SendMessage(f, WM_KILLFOCUS, reinterpret_cast<WPARAM>(top), 0);
    }
  }
  // Skipped when a handler has activated another window in the meantime. The default handling of
  // this message sets the focus.
  if (top && all.active == top)
    SendMessage(top, WM_ACTIVATE, MAKELONG(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() { return W().active; }

BOOL SetForegroundWindow(HWND hwnd) {
  if (!IsLiveWindow(hwnd)) return FALSE;
  SetActiveWindow(hwnd);
  return TRUE;
}

// While the application is in the background no window of its own is in front, though the active
// one is remembered.
HWND GetForegroundWindow() { return W().appActive ? W().active : nullptr; }

HWND SetCapture(HWND hwnd) {
  auto& all = W();
  HWND old = all.capture;
  if (hwnd && !IsLiveWindow(hwnd)) return old;
  all.capture = hwnd;
  // Only a different live window that loses the capture is told; setting the same one again sends
  // nothing.
  if (old && old != hwnd && IsLiveWindow(old))
    SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  auto& all = W();
  HWND old = all.capture;
  // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
  // release and the calls do not recurse.
  all.capture = nullptr;
  if (old && IsLiveWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return W().capture; }

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) {
    for (HWND h : W().topLevel) InvalidateTree(h);
    WakeMessageWait();
    return TRUE;
  }
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  RECT c{};
  GetClientRect(hwnd, &c);
  // The rectangle is clipped to the client area. If nothing is left, the call succeeds without
  // marking anything.
  RECT r = rect ? *rect : c;
  r.left = std::max(r.left, c.left);
  r.top = std::max(r.top, c.top);
  r.right = std::min(r.right, c.right);
  r.bottom = std::min(r.bottom, c.bottom);
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // One rectangle is kept for all requests, so it grows to enclose both: (0, 0, 10, 10) and (90,
  // 90, 100, 100) become (0, 0, 100, 100).
  if (w->hasUpdate) {
    w->update.left = std::min(w->update.left, r.left);
    w->update.top = std::min(w->update.top, r.top);
    w->update.right = std::max(w->update.right, r.right);
    w->update.bottom = std::max(w->update.bottom, r.bottom);
  } else {
    w->update = r;
  }
  w->hasUpdate = true;
  w->updateErase = w->updateErase || erase;
  ++w->invalidations;
  WakeMessageWait();
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  if (!w->hasUpdate) return TRUE;
  // A single rectangle cannot have a piece cut out, so it is cleared only when fully covered.
  // After a partial call the whole of it stays pending.
  if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
    w->hasUpdate = false;
    w->updateErase = false;
  }
  return TRUE;
}

// Only looks: the update stays pending until it is validated or taken by TakeWindowUpdate.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  Window* w = FindWindowRecord(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
  return w->hasUpdate ? TRUE : FALSE;
}
