// The framework's property sheet: a modal dialog with a tab strip, one page in front, and OK, Cancel
// and Apply. Pages are CDialogs made from child templates (the template's caption is the tab's) when
// first shown. SetModified enables Apply; Apply and OK first let the page in front check its values
// (OnKillActive), then call OnApply of every page that has been shown.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/widgets/cdialog.h"

constexpr int ID_APPLY_NOW = 0x3021;         // 12321
constexpr int AFX_IDC_TAB_CONTROL = 0x3020;  // the tab strip
constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;

constexpr UINT PSM_SETCURSEL = WM_USER + 101;
constexpr UINT PSM_CHANGED = WM_USER + 104;
constexpr UINT PSM_UNCHANGED = WM_USER + 109;
constexpr UINT PSM_APPLY = WM_USER + 110;

struct PROPSHEETHEADER {
  DWORD dwFlags = 0;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, const char* caption = nullptr);

  // The page comes to the front: TRUE to accept.
  virtual BOOL OnSetActive();
  // The page is to leave the front (or Apply/OK): its values are read and checked; FALSE keeps it.
  virtual BOOL OnKillActive();
  // Apply or OK: OnOK, then TRUE. FALSE keeps the sheet open on this page.
  virtual BOOL OnApply();
  void OnOK() override {}
  void OnCancel() override {}
  virtual void OnReset();  // Cancel: OnCancel
  virtual BOOL OnQueryCancel() { return TRUE; }

  void SetModified(BOOL changed = TRUE);
  BOOL IsModified() const { return modified_; }
  const CString& GetCaption() const { return caption_; }
  CPropertySheet* GetSheet() const { return sheet_; }
  bool WasCreated() const { return created_; }

 private:
  friend class CPropertySheet;
  CString caption_;
  CPropertySheet* sheet_ = nullptr;
  BOOL modified_ = FALSE;
  bool created_ = false;
  bool activatedBefore_ = false;
};

class CPropertySheet : public CWnd {
 public:
  CPropertySheet() = default;
  explicit CPropertySheet(const char* caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  CWnd* GetTabControl() const;
  void SetTitle(const char* caption);

  // IDOK or IDCANCEL.
  virtual INT_PTR DoModal();
  // After the sheet and its first page exist (the first page shown is the one chosen at construction).
  virtual BOOL OnInitDialog();
  virtual void OnDestroy() {}
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void EndDialog(int result);
  // Apply as the Apply button does; FALSE when a page refused.
  BOOL Apply();

  PROPSHEETHEADER m_psh;
  CWnd* m_pParentWnd = nullptr;

 private:
  static INT_PTR SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool CreatePage(int index);
  void ShowPage(int index);
  void UpdateApply();
  void Ok();
  void Cancel();

  std::string caption_;
  std::vector<CPropertyPage*> pages_;
  int active_ = 0;
  int startPage_ = 0;
  RECT pageRect_{};
  bool defaultRequested_ = false;
};
