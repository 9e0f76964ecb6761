/*
 * Runs a modal dialog whose pages are child dialogs behind a tab strip. DoModal sizes the sheet
 * from the page templates, creates it and blocks in the modal loop, while SheetProc finds the
 * object for the window and passes messages to WindowProc. Pages get their windows when first
 * shown, through ShowPage and CreatePage, and active_, the tab's current index and the order of
 * pages_ have to agree. Leaving a page or applying asks the front page through OnKillActive first,
 * and the modified_ flags decide whether Apply is enabled. The sheet holds plain pointers to its
 * pages and does not delete them, so they must outlive its use of them.
 */
#include "platform/widgets/property_sheet.h"

#include <algorithm>

#include "platform/widgets/control_model.h"
#include "platform/widgets/dialog_internal.h"

using namespace plivex_widgets;

namespace {

constexpr int kMargin = 7;
constexpr int kTabHeight = 21;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

// Takes a position and a size, and stores the right and bottom edges that ControlLayout expects.
ControlLayout ControlAt(int id, ControlKind kind, const char* text, int x, int y, int w, int h,
                        DWORD style = 0) {
  ControlLayout c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  c.rect = RECT{x, y, x + w, y + h};
  c.style = style;
  return c;
}

}  // namespace

// ---- CPropertyPage ----

CPropertyPage::CPropertyPage(UINT templateId, const char* caption) : CDialog(templateId, nullptr) {
  // A caption passed in wins over the template's; with neither, the tab's label stays empty.
  if (caption) {
    caption_ = caption;
  } else if (const DialogTemplate* t = FindDialogTemplate(templateId); t && t->caption) {
    caption_ = t->caption;
  }
}

BOOL CPropertyPage::OnSetActive() {
  // The framework fills the page again on every return to it after the first.
  if (activatedBefore_) UpdateData(FALSE);
  // CreatePage clears this flag, so a page whose window is made anew counts as shown for the first
  // time again.
  activatedBefore_ = true;
  return TRUE;
}

// The result of reading the controls is the verdict: FALSE keeps the page in front and stops Apply
// and OK.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL changed) {
  // Set before the message is sent, because UpdateApply looks at the flags of the pages and not at
  // the message's parameters.
  modified_ = changed;
  if (sheet_ && sheet_->m_hWnd)
    ::SendMessage(sheet_->m_hWnd, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

// ---- CPropertySheet ----

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), caption_(caption ? caption : ""), startPage_(static_cast<int>(selectPage)) {}

CPropertySheet::~CPropertySheet() {
  // Parts of a derived sheet are already gone at this point, so messages sent while the window is
  // destroyed reach this class's own WindowProc and OnDestroy.
  if (m_hWnd && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page) return;
  page->sheet_ = this;
  pages_.push_back(page);
  // Labels and pages_ share their indexes, so a page added while the sheet is open needs its label
  // at once. Before that, WM_INITDIALOG builds the labels.
  if (m_hWnd)
    if (auto* tab = ControlAs<TabControl>(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)))
      tab->labels.push_back(page->caption_.str());
}

void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  CPropertyPage* p = pages_[static_cast<size_t>(index)];
  if (p->m_hWnd) ::DestroyWindow(p->m_hWnd);
  p->created_ = false;
  pages_.erase(pages_.begin() + index);
  if (m_hWnd)
    if (auto* tab = ControlAs<TabControl>(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)))
      tab->labels.erase(tab->labels.begin() + index);
  if (active_ >= GetPageCount()) active_ = std::max(0, GetPageCount() - 1);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

// Gives -1 for a page that is not in the sheet, which SetActivePage then refuses as out of range.
int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

CWnd* CPropertySheet::GetTabControl() const {
  return m_hWnd ? CWnd::FromHandle(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL)) : nullptr;
}

void CPropertySheet::SetTitle(const char* caption) {
  caption_ = caption ? caption : "";
  if (m_hWnd) ::SetWindowText(m_hWnd, caption_.c_str());
}

bool CPropertySheet::CreatePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return false;
  // An existing window is used again, so what was entered on a page survives switching tabs.
  if (page->created_ && page->m_hWnd) return true;
  const DialogTemplate* t = FindDialogTemplate(page->m_nIDTemplate);
  if (!t) return false;
  DialogLayout layout = LayoutFromTemplate(*t);
  // Replaces the template's own style, since the page has to be a child inside the sheet and not a
  // window with a frame.
  layout.style = WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS;
  DialogState* d = DialogFromHwnd(m_hWnd);
  // pageRect_ is in the coordinates of the sheet's layout items, so the sheet's origin is added to
  // place the page.
  layout.x = d->origin.x + pageRect_.left;
  layout.y = d->origin.y + pageRect_.top;
  layout.width = pageRect_.right - pageRect_.left;
  layout.height = pageRect_.bottom - pageRect_.top;
  layout.caption.clear();
  page->sheet_ = this;
  // Set before the window exists, so anything the page does while it is being created already sees
  // it as created. A failure takes it back.
  page->created_ = true;
  page->activatedBefore_ = false;
  HWND h =
      CreateDialogWindow(nullptr, layout, m_hWnd, CDialog::DialogProc, reinterpret_cast<LPARAM>(page), false);
  if (!h) {
    page->created_ = false;
    return false;
  }
  return true;
}

void CPropertySheet::ShowPage(int index) {
  CPropertyPage* next = GetPage(index);
  if (!next) return;
  // If the new page cannot be created, the old one stays in front and active_ is unchanged. The
  // old page's consent is not asked here; callers run OnKillActive beforehand where it is needed.
  if (!CreatePage(index)) return;
  CPropertyPage* old = GetPage(active_);
  if (old && old != next && old->m_hWnd) ::ShowWindow(old->m_hWnd, SW_HIDE);
  active_ = index;
  if (auto* tab = ControlAs<TabControl>(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL))) {
    tab->current = index;
    ::InvalidateRect(tab->Hwnd(), nullptr, TRUE);
  }
  // Called before the page is made visible, so a refill of its controls happens while it is still
  // hidden.
  next->OnSetActive();
  if (next->m_hWnd) {
    ::ShowWindow(next->m_hWnd, SW_SHOW);
    if (HWND first = FirstTabStop(next->m_hWnd)) ::SetFocus(first);
  }
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  // Without a window there is nothing to switch yet, so the choice is kept for WM_INITDIALOG.
  if (!m_hWnd) {
    startPage_ = index;
    return TRUE;
  }
  if (index == active_) return TRUE;
  if (CPropertyPage* cur = GetActivePage(); cur && cur->created_ && !cur->OnKillActive()) return FALSE;
  ShowPage(index);
  return TRUE;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheet::UpdateApply() {
  HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW);
  // A sheet opened with PSH_NOAPPLYNOW has no such button.
  if (!apply) return;
  const bool any = std::any_of(pages_.begin(), pages_.end(),
                               [](const CPropertyPage* p) { return p->created_ && p->modified_; });
  ::EnableWindow(apply, any ? TRUE : FALSE);
}

BOOL CPropertySheet::Apply() {
  // Checking the front page is enough, since the others were checked when they were left.
  if (CPropertyPage* cur = GetActivePage(); cur && cur->created_ && !cur->OnKillActive()) return FALSE;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* p = pages_[static_cast<size_t>(i)];
    if (!p->created_) continue;
    if (!p->OnApply()) {
      // Stops at the first refusal and brings that page forward. If the second of three refuses,
      // the first has already applied, the third is not asked, and the modified_ flags stay as
      // they are.
      ShowPage(i);
      return FALSE;
    }
  }
  for (CPropertyPage* p : pages_) p->modified_ = FALSE;
  UpdateApply();
  return TRUE;
}

void CPropertySheet::Ok() {
  if (Apply()) EndDialog(IDOK);
}

void CPropertySheet::Cancel() {
  // Every created page is asked before any is reset, so a veto leaves all of them untouched.
  for (CPropertyPage* p : pages_)
    if (p->created_ && !p->OnQueryCancel()) return;
  for (CPropertyPage* p : pages_)
    if (p->created_) p->OnReset();
  EndDialog(IDCANCEL);
}

void CPropertySheet::EndDialog(int result) {
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

INT_PTR CPropertySheet::DoModal() {
  // Smallest page area; larger templates widen it so that one rectangle fits every page.
  int pageW = 200, pageH = 100;
  for (CPropertyPage* p : pages_) {
    if (const DialogTemplate* t = FindDialogTemplate(p->m_nIDTemplate)) {
      pageW = std::max(pageW, DialogUnitsToPixelsX(t->cx));
      pageH = std::max(pageH, DialogUnitsToPixelsY(t->cy));
    }
  }
  // A 200 by 100 page gives a tab control of 208 by 131, a page area from (11, 32) to (211, 132)
  // and a sheet of 222 by 175.
  const int tabW = pageW + 8, tabH = pageH + kTabHeight + 10;
  pageRect_ =
      RECT{kMargin + 4, kMargin + kTabHeight + 4, kMargin + 4 + pageW, kMargin + kTabHeight + 4 + pageH};
  const int width = tabW + 2 * kMargin;
  const int buttonsY = kMargin + tabH + kMargin;
  const int height = buttonsY + kButtonHeight + kMargin;
  const bool apply = !(m_psh.dwFlags & PSH_NOAPPLYNOW);

  DialogLayout layout;
  layout.caption = caption_;
  layout.role = DialogRole::kPropertySheet;
  layout.roleData = this;
  layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  layout.width = width;
  layout.height = height;
  // Buttons are placed from the right edge leftwards, so OK and Cancel close up when Apply is left
  // out. The reversed loop below then adds them in left-to-right order.
  int x = width - kMargin - kButtonWidth;
  std::vector<ControlLayout> buttons;
  if (apply) {
    buttons.push_back(ControlAt(ID_APPLY_NOW, ControlKind::kPushButton, "&Apply", x, buttonsY, kButtonWidth,
                                kButtonHeight, WS_DISABLED));
    x -= kButtonWidth + kButtonGap;
  }
  buttons.push_back(
      ControlAt(IDCANCEL, ControlKind::kPushButton, "Cancel", x, buttonsY, kButtonWidth, kButtonHeight));
  x -= kButtonWidth + kButtonGap;
  buttons.push_back(
      ControlAt(IDOK, ControlKind::kDefPushButton, "OK", x, buttonsY, kButtonWidth, kButtonHeight));
  layout.items.push_back(ControlAt(AFX_IDC_TAB_CONTROL, ControlKind::kTab, "", kMargin, kMargin, tabW, tabH));
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) layout.items.push_back(*it);

  HWND owner = m_pParentWnd && m_pParentWnd->m_hWnd ? m_pParentWnd->m_hWnd : GetMainWindow();
  HWND dlg = CreateDialogWindow(nullptr, layout, owner, SheetProc, reinterpret_cast<LPARAM>(this), true);
  if (!dlg) return -1;
  const INT_PTR r = RunModalDialog(dlg);
  // Lets a later DoModal on the same sheet create the page windows again.
  for (CPropertyPage* p : pages_) p->created_ = false;
  return r;
}

LRESULT CPropertySheet::DefWindowProc(UINT, WPARAM, LPARAM) {
  // Only notes that default handling is wanted; SheetProc turns that into a FALSE result from the
  // dialog procedure.
  defaultRequested_ = true;
  return 0;
}

LRESULT CPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      if (auto* tab = ControlAs<TabControl>(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL))) {
        tab->labels.clear();
        for (CPropertyPage* p : pages_) tab->labels.push_back(p->caption_.str());
      }
      // Clamps the start page: 5 in a sheet of three becomes 2. An empty sheet gives 0, for which
      // ShowPage finds no page and does nothing.
      active_ = std::max(0, std::min(startPage_, GetPageCount() - 1));
      ShowPage(active_);
      OnInitDialog();
      // FALSE because ShowPage has already placed the focus.
      return FALSE;
    }
    case WM_NOTIFY: {
      auto* h = reinterpret_cast<NMHDR*>(lParam);
      if (h && static_cast<int>(h->idFrom) == AFX_IDC_TAB_CONTROL) {
        if (h->code == TCN_SELCHANGING) {
          CPropertyPage* cur = GetActivePage();
          // TRUE vetoes the tab change, so the strip stays on the page that failed its check.
          return (cur && cur->created_ && !cur->OnKillActive()) ? TRUE : FALSE;
        }
        if (h->code == TCN_SELCHANGE) {
          if (auto* tab = ControlAs<TabControl>(h->hwndFrom)) ShowPage(tab->current);
          return 0;
        }
      }
      return CWnd::WindowProc(msg, wParam, lParam);
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
          case IDOK:
            Ok();
            return 0;
          case IDCANCEL:
            Cancel();
            return 0;
          case ID_APPLY_NOW:
            Apply();
            return 0;
          default:
            break;
        }
      }
      return CWnd::WindowProc(msg, wParam, lParam);
    case PSM_CHANGED:
    case PSM_UNCHANGED:
      UpdateApply();
      return 0;
    case PSM_SETCURSEL:
      return SetActivePage(static_cast<int>(wParam));
    case PSM_APPLY:
      return Apply();
    case WM_DESTROY:
      OnDestroy();
      return DefWindowProc(msg, wParam, lParam);
    default:
      return CWnd::WindowProc(msg, wParam, lParam);
  }
}

INT_PTR CPropertySheet::SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CPropertySheet* s = nullptr;
  // The object arrives in lParam with this message and is mapped to the window here. Messages that
  // come earlier find no object and are left to default handling.
  if (msg == WM_INITDIALOG) {
    s = reinterpret_cast<CPropertySheet*>(lParam);
    s->m_hWnd = hwnd;
    MapPermanent(hwnd, s);
  } else {
    s = dynamic_cast<CPropertySheet*>(FromHandlePermanent(hwnd));
  }
  if (!s) return FALSE;
  // WindowProc can send messages that re-enter this function, such as PSM_CHANGED, so the flag is
  // saved and restored to keep the inner call from changing the outer one's answer.
  const bool saved = s->defaultRequested_;
  s->defaultRequested_ = false;
  LRESULT r = s->WindowProc(msg, wParam, lParam);
  // The last message a window gets, so the mapping is dropped here and the object no longer refers
  // to a dead handle.
  if (msg == WM_NCDESTROY) {
    UnmapPermanent(hwnd);
    s->m_hWnd = nullptr;
    return FALSE;
  }
  const bool wantDefault = s->defaultRequested_;
  s->defaultRequested_ = saved;
  if (msg == WM_INITDIALOG) return r;
  if (wantDefault) return FALSE;
  // A dialog procedure returns only whether it handled the message; the real result goes through
  // DWLP_MSGRESULT. The handler may have destroyed the window, hence the check.
  if (IsWindow(hwnd)) SetWindowLongPtr(hwnd, DWLP_MSGRESULT, r);
  return TRUE;
}
