// CDialog: the framework's dialog object over a template, modal (DoModal) or modeless (Create), with
// its hooks (OnInitDialog, OnOK, OnCancel, OnCommand, OnNotify, OnDestroy) and data exchange between
// controls and member variables (DDX_*) with validation (DDV_*).
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/framework/exceptions.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/cwnd.h"
#include "platform/widgets/dialog_template.h"

// Thrown by CDataExchange::Fail after the user has been told what is wrong; UpdateData catches it.
class CUserException : public CException {
 public:
  CUserException();
};

// The caption of the framework's own message boxes (validation); the shell sets the product title.
void AfxSetAppTitle(const char* title);
const char* AfxGetAppTitle();
// A message box with the application title as caption, owned by the active window.
int AfxMessageBox(const char* text, UINT type = MB_OK);

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate);

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;

  // The control about to be exchanged; validation failures give the focus back to it.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Focuses the last prepared control (selecting an edit's text) and throws CUserException.
  [[noreturn]] void Fail();

  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;
};

class CDialog : public CWnd {
 public:
  CDialog();
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Modal: IDOK, IDCANCEL or the EndDialog value; -1 when the dialog cannot be made.
  virtual INT_PTR DoModal();
  // Modeless: TRUE when made; shown when the template has WS_VISIBLE.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);

  // Transfers between controls and members: FALSE (controls filled) or TRUE (members read and
  // validated). FALSE when validation failed.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);
  DWORD GetDefID() const;

  virtual BOOL OnInitDialog();  // UpdateData(FALSE); TRUE
  virtual void OnOK();          // UpdateData(TRUE), then EndDialog(IDOK)
  virtual void OnCancel();      // EndDialog(IDCANCEL)
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual void OnDestroy() {}

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // IDOK and IDCANCEL go to OnOK and OnCancel.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // For a CDialog: the dialog's default handling.
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

  static INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  // The window whose class of dialog owns this one: the parent given, else the main window.
  HWND OwnerHwnd() const;
  // Called by the engine right after WM_INITDIALOG; frameworks centre dialogs that did not place
  // themselves.
  virtual void PostInitDialog(const RECT& before);

 private:
  bool defaultRequested_ = false;
  bool modalRunning_ = false;
};

// ---- Data exchange ----
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, CString& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
void DDX_Text(CDataExchange* pDX, int id, int16_t& value);
void DDX_Text(CDataExchange* pDX, int id, uint8_t& value);
void DDX_Text(CDataExchange* pDX, int id, double& value);
void DDX_Text(CDataExchange* pDX, int id, float& value);
void DDX_Check(CDataExchange* pDX, int id, int& value);
// `id` is the first radio button of its group; value is the index of the checked one (-1 for none).
void DDX_Radio(CDataExchange* pDX, int id, int& value);
void DDX_LBIndex(CDataExchange* pDX, int id, int& index);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void DDX_LBString(CDataExchange* pDX, int id, CString& value);
void DDX_CBString(CDataExchange* pDX, int id, CString& value);
void DDX_Slider(CDataExchange* pDX, int id, int& value);
void DDX_Spin(CDataExchange* pDX, int id, int& value);  // an up-down control's position

// ---- Validation (only while saving) ----
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxShort(CDataExchange* pDX, int16_t value, int16_t minVal, int16_t maxVal);
void DDV_MinMaxByte(CDataExchange* pDX, uint8_t value, uint8_t minVal, uint8_t maxVal);
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal);
void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minVal, float maxVal);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxChars);

// Texts of the framework's validation messages.
inline constexpr const char* kDdxParseInt = "Please enter an integer.";
inline constexpr const char* kDdxParseUInt = "Please enter a positive integer.";
inline constexpr const char* kDdxParseReal = "Please enter a number.";
inline constexpr const char* kDdxParseByte = "Please enter an integer between 0 and 255.";
