/*
 * Ties CWnd objects to window handles and passes their calls on to the window functions.
 * SubclassWindow, which CreateEx also uses, enters the object in the permanent map and puts
 * CWndSubclassProc in place; from then on a message goes from there to the object's WindowProc,
 * and what that leaves unhandled goes to the earlier procedure kept in m_pfnSuper. A handle
 * without such an object gets a temporary wrapper from FromHandle, owned by the second map.
 * WM_NCDESTROY ends the tie and clears the object's handle.
 */
#include "platform/widgets/cwnd.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/widgets/control_model.h"
#include "platform/widgets/dialog_internal.h"

namespace {

// permanent doesn't own its objects, while temporary owns the wrappers it holds. In created only
// the presence of a key counts.
struct Maps {
  std::unordered_map<HWND, CWnd*> permanent;
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
  std::unordered_map<const CWnd*, bool> created;  // windows an object made itself and so destroys
};

Maps& M() {
  static Maps m;
  return m;
}

void PurgeTemporaries() {
  auto& t = M().temporary;
  for (auto it = t.begin(); it != t.end();) {
    if (!IsWindow(it->first))
      it = t.erase(it);
    else
      ++it;
  }
}

}  // namespace

LRESULT CWndSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandlePermanent(hwnd);
  if (!w) return DefWindowProc(hwnd, msg, wParam, lParam);
  LRESULT r = w->WindowProc(msg, wParam, lParam);
  // Cleanup waits until WindowProc has returned, because the handlers still need m_hWnd and
  // m_pfnSuper for this last message.
  if (msg == WM_NCDESTROY) {
    M().permanent.erase(hwnd);
    M().created.erase(w);
    w->m_hWnd = nullptr;
    w->m_pfnSuper = nullptr;
    // Comes last, since an override may delete the object; nothing after this line touches w.
    w->PostNcDestroy();
  }
  return r;
}

CWnd::~CWnd() {
  if (!m_hWnd) return;
  auto& m = M();
  auto it = m.permanent.find(m_hWnd);
  if (it != m.permanent.end() && it->second == this) {
    const bool made = m.created.count(this) != 0;
    // The derived part of the object is already gone here, so messages sent during the destruction
    // reach CWnd's own handlers and no overrides.
    if (made && IsWindow(m_hWnd)) {
      HWND h = m_hWnd;
      ::DestroyWindow(h);  // its WM_NCDESTROY unmaps us
    } else {
      // A window that was only subclassed lives on and gets its earlier procedure back.
      if (m_pfnSuper && IsWindow(m_hWnd))
        SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
      m.permanent.erase(m_hWnd);
    }
  }
  // A key left behind could match a later object at the same address, whose destructor would then
  // destroy a window it had only subclassed.
  m.created.erase(this);
}

// The caller doesn't own the result. A temporary wrapper lasts until its window is gone and a
// later call purges it, or until the window is subclassed, so fetch it anew instead of storing it.
// Returns null for a null or dead handle.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return nullptr;
  if (CWnd* p = FromHandlePermanent(hwnd)) return p;
  PurgeTemporaries();
  auto& t = M().temporary;
  auto it = t.find(hwnd);
  if (it != t.end()) return it->second.get();
  auto w = std::make_unique<CWnd>(hwnd);
  CWnd* raw = w.get();
  t.emplace(hwnd, std::move(w));
  return raw;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  auto& p = M().permanent;
  auto it = p.find(hwnd);
  return it == p.end() ? nullptr : it->second;
}

void CWnd::MapPermanent(HWND hwnd, CWnd* wnd) {
  M().permanent[hwnd] = wnd;
  M().temporary.erase(hwnd);
}

void CWnd::UnmapPermanent(HWND hwnd) { M().permanent.erase(hwnd); }

// Only stores the handle. The object isn't entered in the permanent map, so it gets no messages
// and its destructor leaves the window alone.
BOOL CWnd::Attach(HWND hwnd) {
  if (m_hWnd || !IsWindow(hwnd)) return FALSE;
  m_hWnd = hwnd;
  return TRUE;
}

// Gives the window up without destroying it, even one made by CreateEx, which the caller then has
// to destroy.
HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h && FromHandlePermanent(h) == this) {
    if (m_pfnSuper && IsWindow(h)) SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    M().permanent.erase(h);
  }
  M().created.erase(this);
  m_pfnSuper = nullptr;
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  // One object per window: a second subclassing would save CWndSubclassProc itself as m_pfnSuper,
  // and unhandled messages would go round without end.
  if (!IsWindow(hwnd) || FromHandlePermanent(hwnd)) return FALSE;
  m_hWnd = hwnd;
  // Mapped before the procedure is swapped, so that CWndSubclassProc finds the object from its
  // first message on.
  M().permanent[hwnd] = this;
  M().temporary.erase(hwnd);
  m_pfnSuper = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CWndSubclassProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() { return Detach(); }

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
  if (m_hWnd) return FALSE;
  plivex_widgets::EnsureWidgetClasses();
  HWND parentHwnd = parent ? parent->m_hWnd : nullptr;
  // For a child window this parameter carries the control id; for others the id is dropped.
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)) : nullptr;
  // Created hidden so that it can be subclassed and given its font before it shows. Messages sent
  // during creation, such as WM_CREATE, come too early to reach WindowProc.
  HWND h = ::CreateWindowEx(exStyle, className, windowName, style & ~WS_VISIBLE, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, parentHwnd, menu, nullptr, param);
  if (!h) return FALSE;
  SubclassWindow(h);
  M().created[this] = true;
  if (style & WS_CHILD) ::SendMessage(h, WM_SETFONT, plivex_widgets::DialogFont(), FALSE);
  if (style & WS_VISIBLE) ::ShowWindow(h, SW_SHOWNA);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND h = m_hWnd;
  // An unmapped object never hears of WM_NCDESTROY, so its handle is cleared here. Otherwise
  // CWndSubclassProc clears it, and PostNcDestroy may even have deleted the object by the time the
  // call returns.
  if (FromHandlePermanent(h) != this) {
    m_hWnd = nullptr;
    return ::DestroyWindow(h);
  }
  return ::DestroyWindow(h);
}

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(m_hWnd, msg, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessage(m_hWnd, msg, wParam, lParam);
}
LRESULT CWnd::SendDlgItemMessage(int id, UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::SendDlgItemMessage(m_hWnd, id, msg, wParam, lParam);
}

void CWnd::SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
int CWnd::GetWindowText(LPSTR buffer, int size) const { return ::GetWindowText(m_hWnd, buffer, size); }
void CWnd::GetWindowText(CString& text) const { text = CString(::GetWindowTextString(m_hWnd)); }
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int cmdShow) { return ::ShowWindow(m_hWnd, cmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(const RECT& r, BOOL repaint) {
  ::MoveWindow(m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // A null insertAfter is HWND_TOP in Win32, so pass SWP_NOZORDER to keep the order.
  return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::ScreenToClient(RECT* rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ::ScreenToClient(m_hWnd, &a);
  ::ScreenToClient(m_hWnd, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ClientToScreen(RECT* rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ::ClientToScreen(m_hWnd, &a);
  ::ClientToScreen(m_hWnd, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::ScreenToClient(POINT* pt) const { ::ScreenToClient(m_hWnd, pt); }
void CWnd::ClientToScreen(POINT* pt) const { ::ClientToScreen(m_hWnd, pt); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD old = GetStyle();
  // Removal comes first, so a bit in both masks ends up set: 0x5 with 0x1 removed and 0x2 added
  // gives 0x6.
  const DWORD now = (old & ~remove) | add;
  if (now == old) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(now));
  if (flags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapseMs, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT me{};
  ::GetWindowRect(m_hWnd, &me);
  const int w = me.right - me.left, h = me.bottom - me.top;
  const bool child = (GetStyle() & WS_CHILD) != 0;
  HWND center = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
  RECT area{};
  if (child) {
    HWND parent = ::GetParent(m_hWnd);
    ::GetClientRect(parent, &area);
    RECT target = area;
    if (center && center != parent) {
      ::GetWindowRect(center, &target);
      // MoveWindow places a child in its parent's client coordinates, while GetWindowRect gave
      // screen ones.
      POINT a{target.left, target.top}, b{target.right, target.bottom};
      ::ScreenToClient(parent, &a);
      ::ScreenToClient(parent, &b);
      target = RECT{a.x, a.y, b.x, b.y};
    }
    ::MoveWindow(m_hWnd, (target.left + target.right - w) / 2, (target.top + target.bottom - h) / 2, w, h,
                 TRUE);
    return;
  }
  RECT screen = plivex_widgets::ScreenRectForDialogs();
  RECT target = screen;
  // A hidden owner is passed over and the screen is used instead.
  if (center && ::IsWindowVisible(center)) ::GetWindowRect(center, &target);
  int x = (target.left + target.right - w) / 2;
  int y = (target.top + target.bottom - h) / 2;
  // Keep the window on the screen.
  x = std::max<int>(screen.left, std::min<int>(x, screen.right - w));
  // With the upper limit applied first, a window taller than the screen keeps its top edge
  // visible: height 700 on a screen from 0 to 600 gives y = -50, then -100, then 0.
  y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - h));
  ::MoveWindow(m_hWnd, x, y, w, h, TRUE);
}

void CWnd::SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
int CWnd::GetDlgItemText(int id, LPSTR buffer, int size) const {
  return static_cast<int>(::GetDlgItemText(m_hWnd, id, buffer, size));
}
int CWnd::GetDlgItemText(int id, CString& text) const {
  text = CString(::GetDlgItemTextString(m_hWnd, id));
  return text.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
}
void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
  ::CheckRadioButton(m_hWnd, firstId, lastId, checkId);
}
// Returns the first checked id in the inclusive range, or 0 when none is, so 0 can't serve as a
// button's id.
int CWnd::GetCheckedRadioButton(int firstId, int lastId) const {
  for (int id = firstId; id <= lastId; ++id)
    if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
  return 0;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A nonzero result from OnCommand ends the message here; the earlier procedure doesn't see it.
  if (msg == WM_COMMAND && OnCommand(wParam, lParam)) return 0;
  if (msg == WM_NOTIFY) {
    LRESULT result = 0;
    if (OnNotify(wParam, lParam, &result)) return result;
  }
  return DefWindowProc(msg, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, msg, wParam, lParam);
  return ::DefWindowProc(m_hWnd, msg, wParam, lParam);
}
