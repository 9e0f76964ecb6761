/*
 * Runs dialogs from templates on top of a window-to-object map and moves values between their
 * controls and the variables of a CDialog. DialogProc ties the window to its object at
 * WM_INITDIALOG and passes each later message to WindowProc, which leads to OnInitDialog, OnOK or
 * OnCancel. UpdateData hands a CDataExchange to DoDataExchange, where DDX_ functions copy one
 * value in the direction of m_bSaveAndValidate and DDV_ functions check it. A failed parse or
 * check shows a message and throws CUserException from Fail; UpdateData catches it and returns
 * FALSE, so OnOK leaves the dialog open. The exchange remembers the last control prepared, so a
 * DDV_ call belongs directly after the DDX_ call for its control.
 */
#include "platform/widgets/cdialog.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/widgets/dialog_internal.h"
#include "platform/widgets/widget_internal.h"

using namespace plivex_widgets;

namespace {

// A function-local static is built on first use, so the title can be set or read even while other
// globals are still being initialised.
std::string& AppTitle() {
  static std::string t;
  return t;
}

// The casts matter: isspace is undefined for the negative values a plain char can hold.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The framework's scan of a whole number: blanks, a sign, digits, blanks, nothing else.
bool ParseInteger(const std::string& text, bool allowNegative, int64_t lo, int64_t hi, int64_t* out) {
  std::string t = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    // The sign itself is refused for unsigned targets, so even "-0" fails there.
    if (negative && !allowNegative) return false;
    ++i;
  }
  // Catches empty or blank text as well as a lone sign.
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    v = v * 10 + (t[i] - '0');
    // Checked after each digit, so v is at most 2^40 before the next multiplication by ten and
    // int64_t cannot overflow, however long the text. The limit lies well above the widest range
    // passed in here, 0 to 4294967295, so no acceptable value is lost.
    if (v > (int64_t{1} << 40)) return false;
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// strtod reads the longest numeric prefix, so the end pointer must have reached the terminator:
// "1.5 " passes after trimming, "1.5x" does not. An overflow such as "1e999" becomes infinity and
// is refused too.
bool ParseReal(const std::string& text, double* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // "nan" and "inf" are no numbers a user means, and no range check can refuse NaN.
  if (!end || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Sets a control's text only when it differs, as the framework does, so that unchanged edits send
// no change notification.
void SetTextIfChanged(HWND control, const char* text) {
  if (GetWindowTextString(control) != text) SetWindowText(control, text);
}

// The box comes first because Fail moves the focus to the offending control, which should happen
// once the box has closed. Fail throws, so callers need no return after this.
[[noreturn]] void FailWith(CDataExchange* pDX, const std::string& message) {
  AfxMessageBox(message.c_str(), MB_ICONEXCLAMATION);
  pDX->Fail();
}

// The range lo to hi must fit T, since the parsed value is narrowed by a plain cast. On a parse
// failure FailWith throws before the assignment, and the variable keeps its old value. The format
// must take a long long, which is what every value is widened to.
template <typename T>
void ExchangeInteger(CDataExchange* pDX, int id, T& value, bool allowNegative, int64_t lo, int64_t hi,
                     const char* parseError, const char* format) {
  HWND control = pDX->PrepareEditCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    int64_t v = 0;
    if (!ParseInteger(GetWindowTextString(control), allowNegative, lo, hi, &v)) FailWith(pDX, parseError);
    value = static_cast<T>(v);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, static_cast<long long>(value));
    SetTextIfChanged(control, buf);
  }
}

// The digit count is what the type can hold faithfully in decimal, so a float 0.1 printed with
// FLT_DIG (6) shows "0.1" and not the tail that appears once it is widened to double.
template <typename T>
void ExchangeReal(CDataExchange* pDX, int id, T& value, int digits) {
  HWND control = pDX->PrepareEditCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    double v = 0;
    if (!ParseReal(GetWindowTextString(control), &v)) FailWith(pDX, kDdxParseReal);
    value = static_cast<T>(v);
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(value));
    SetTextIfChanged(control, buf);
  }
}

}  // namespace

CUserException::CUserException() { message_ = "user exception"; }

void AfxSetAppTitle(const char* title) { AppTitle() = title ? title : ""; }
// The pointer refers to the stored title, so it should not be kept across a later AfxSetAppTitle.
const char* AfxGetAppTitle() { return AppTitle().c_str(); }

int AfxMessageBox(const char* text, UINT type) {
  return MessageBox(GetActiveWindow(), text, AppTitle().empty() ? nullptr : AppTitle().c_str(), type);
}

// ---- CDataExchange ----

CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

// Records the control for Fail and DDV_MaxChars. With an unknown id the recorded handle is null,
// and both of them then skip the control.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  m_hWndLastControl = h;
  m_bEditLastControl = FALSE;
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND h = PrepareCtrl(id);
  // Set after PrepareCtrl, which clears the flag.
  m_bEditLastControl = TRUE;
  return h;
}

// Throws in either direction; the focus moves only when saving. For an edit, the range 0 to -1
// selects the whole text so that typing replaces it.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl && IsWindow(m_hWndLastControl)) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  throw CUserException();
}

// ---- CDialog ----

CDialog::CDialog() = default;
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

// The window goes while the object is still a CDialog, so DialogProc's dynamic_cast finds it and
// clears the mapping. The map check avoids destroying a handle that now belongs to another object.
// Overrides in derived classes no longer run at this point.
CDialog::~CDialog() {
  if (m_hWnd && IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) {
    HWND h = m_hWnd;
    ::DestroyWindow(h);
  }
}

HWND CDialog::OwnerHwnd() const {
  if (m_pParentWnd && m_pParentWnd->m_hWnd) return m_pParentWnd->m_hWnd;
  return GetMainWindow();
}

// Returns -1 when the template is unknown or the window cannot be created, otherwise the result of
// the modal loop. The object must outlive the loop, as modalRunning_ is written afterwards.
INT_PTR CDialog::DoModal() {
  const DialogTemplate* t = FindDialogTemplate(m_nIDTemplate);
  if (!t) return -1;
  DialogLayout layout = LayoutFromTemplate(*t);
  // A modal dialog has to be a top-level window, even if its template describes a child page.
  layout.style &= ~WS_CHILD;
  HWND dlg =
      CreateDialogWindow(nullptr, layout, OwnerHwnd(), DialogProc, reinterpret_cast<LPARAM>(this), true);
  if (!dlg) return -1;
  modalRunning_ = true;
  INT_PTR r = RunModalDialog(dlg);
  modalRunning_ = false;
  return r;
}

// Unlike DoModal, keeps WS_CHILD from the template and returns at once, so the object must live as
// long as the window.
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return FALSE;
  HWND dlg = CreateDialogWindow(nullptr, LayoutFromTemplate(*t), OwnerHwnd(), DialogProc,
                                reinterpret_cast<LPARAM>(this), false);
  return dlg ? TRUE : FALSE;
}

void CDialog::EndDialog(int result) {
  if (m_hWnd) ::EndDialog(m_hWnd, result);
}

// There is no rollback: if the third of five fields fails, the first two variables already hold
// their new values and the last two are untouched.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void CDialog::NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
// The final 1 tells WM_NEXTDLGCTL that wParam is a window handle; with 0, as in the two methods
// above, wParam gives the direction.
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}
void CDialog::SetDefID(UINT id) { ::SendMessage(m_hWnd, DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }

// TRUE lets the dialog manager set the initial focus; an override that sets the focus itself
// returns FALSE.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
void CDialog::DoDataExchange(CDataExchange*) {}

// Other notification codes and ids return FALSE, meaning not handled here.
BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
  const WORD id = LOWORD(wParam), code = HIWORD(wParam);
  if (code != BN_CLICKED) return FALSE;
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_DESTROY:
      OnDestroy();
      return DefWindowProc(msg, wParam, lParam);
    default:
      return CWnd::WindowProc(msg, wParam, lParam);
  }
}

// Performs no default handling itself. It raises a flag that makes DialogProc return FALSE, so the
// dialog manager acts after the handler has returned; the 0 returned here is not the outcome of
// that default.
LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM) {
  defaultRequested_ = true;
  return 0;
}

// Only the top left corner is compared, so a dialog that merely resized itself in OnInitDialog is
// still centred. Children keep their place in the parent, and DS_CENTER dialogs are left alone.
void CDialog::PostInitDialog(const RECT& before) {
  if (GetStyle() & WS_CHILD) return;
  RECT now{};
  ::GetWindowRect(m_hWnd, &now);
  // A dialog that did not place itself is centred on its owner.
  if (now.left == before.left && now.top == before.top && !(GetStyle() & DS_CENTER)) CenterWindow();
}

// Translates between WindowProc's result and the dialog procedure convention: FALSE asks for
// default handling, TRUE means handled with the result in DWLP_MSGRESULT. Messages that arrive
// before WM_INITDIALOG find no object and get the default.
INT_PTR CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CDialog* d = nullptr;
  RECT before{};
  if (msg == WM_INITDIALOG) {
    d = reinterpret_cast<CDialog*>(lParam);
    if (!d) return FALSE;
    d->m_hWnd = hwnd;
    MapPermanent(hwnd, d);
    ::GetWindowRect(hwnd, &before);
  } else {
    d = dynamic_cast<CDialog*>(FromHandlePermanent(hwnd));
  }
  if (!d) return FALSE;
  // A handler can send the same dialog another message, which re-enters this function. Saving and
  // restoring the flag keeps the inner message from changing the outer one's answer.
  const bool saved = d->defaultRequested_;
  d->defaultRequested_ = false;
  LRESULT r = d->WindowProc(msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    UnmapPermanent(hwnd);
    d->m_hWnd = nullptr;
    // Must be the last use of d, so that an override of PostNcDestroy may delete the object.
    d->PostNcDestroy();
    return FALSE;
  }
  const bool wantDefault = d->defaultRequested_;
  d->defaultRequested_ = saved;
  if (msg == WM_INITDIALOG) {
    // OnInitDialog may already have destroyed the window. Its result is returned directly, because
    // for this message it is the focus answer.
    if (IsWindow(hwnd)) d->PostInitDialog(before);
    return r;
  }
  if (wantDefault) return FALSE;
  // For the colour messages the dialog manager takes the return value itself as the brush, not
  // DWLP_MSGRESULT.
  if (msg == WM_CTLCOLORDLG || msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN || msg == WM_CTLCOLOREDIT ||
      msg == WM_CTLCOLORLISTBOX)
    return r;
  if (IsWindow(hwnd)) SetWindowLongPtr(hwnd, DWLP_MSGRESULT, r);
  return TRUE;
}

// ---- Exchange ----

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  // Attaches on the first exchange, whichever its direction; later UpdateData calls find the
  // handle set and do nothing.
  if (!control.m_hWnd) control.SubclassDlgItem(static_cast<UINT>(id), pDX->m_pDlgWnd);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
  HWND control = pDX->PrepareEditCtrl(id);
  if (pDX->m_bSaveAndValidate)
    value = CString(GetWindowTextString(control));
  else
    SetTextIfChanged(control, value.c_str());
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
  ExchangeInteger(pDX, id, value, true, INT32_MIN, INT32_MAX, kDdxParseInt, "%lld");
}
void DDX_Text(CDataExchange* pDX, int id, UINT& value) {
  ExchangeInteger(pDX, id, value, false, 0, UINT32_MAX, kDdxParseUInt, "%lld");
}
void DDX_Text(CDataExchange* pDX, int id, int16_t& value) {
  ExchangeInteger(pDX, id, value, true, INT16_MIN, INT16_MAX, kDdxParseInt, "%lld");
}
void DDX_Text(CDataExchange* pDX, int id, uint8_t& value) {
  ExchangeInteger(pDX, id, value, false, 0, 255, kDdxParseByte, "%lld");
}
void DDX_Text(CDataExchange* pDX, int id, double& value) { ExchangeReal(pDX, id, value, DBL_DIG); }
void DDX_Text(CDataExchange* pDX, int id, float& value) { ExchangeReal(pDX, id, value, FLT_DIG); }

void DDX_Check(CDataExchange* pDX, int id, int& value) {
  HWND control = pDX->PrepareCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessage(control, BM_GETCHECK, 0, 0));
  } else {
    // Corrects the caller's variable too: 5 becomes 0 (unchecked), while 2 is the indeterminate
    // state.
    if (value < 0 || value > 2) value = 0;
    ::SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

// The id names the first radio button of a group, and the value is a 0-based index among its radio
// buttons, -1 for none checked. For radio A, a label, radio B and then a control with WS_GROUP,
// the label is skipped without being counted, so B is 1 and the walk ends at the last control.
// Loading -1 unchecks them all.
void DDX_Radio(CDataExchange* pDX, int id, int& value) {
  HWND first = pDX->PrepareCtrl(id);
  if (!first) return;
  std::vector<HWND> all = ChildrenInOrder(GetParent(first));
  auto it = std::find(all.begin(), all.end(), first);
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (; it != all.end(); ++it) {
    // The first button normally carries WS_GROUP itself, so it must not end its own group.
    if (it != all.begin() && *it != first && (GetWindowLongPtr(*it, GWL_STYLE) & WS_GROUP)) break;
    auto* b = ControlAs<ButtonControl>(*it);
    if (!b || !b->IsRadioKind()) continue;
    if (pDX->m_bSaveAndValidate) {
      if (b->Check() == BST_CHECKED && value == -1) value = index;
    } else {
      ::SendMessage(*it, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

// -1 works both ways: it is read when nothing is selected, and setting it clears the selection.
void DDX_LBIndex(CDataExchange* pDX, int id, int& index) {
  HWND control = pDX->PrepareCtrl(id);
  if (pDX->m_bSaveAndValidate)
    index = static_cast<int>(::SendMessage(control, LB_GETCURSEL, 0, 0));
  else
    ::SendMessage(control, LB_SETCURSEL, static_cast<WPARAM>(static_cast<intptr_t>(index)), 0);
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
  HWND control = pDX->PrepareCtrl(id);
  if (pDX->m_bSaveAndValidate)
    index = static_cast<int>(::SendMessage(control, CB_GETCURSEL, 0, 0));
  else
    ::SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(static_cast<intptr_t>(index)), 0);
}

void DDX_LBString(CDataExchange* pDX, int id, CString& value) {
  HWND control = pDX->PrepareCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    const int sel = static_cast<int>(::SendMessage(control, LB_GETCURSEL, 0, 0));
    if (sel < 0) {
      value.Empty();
      return;
    }
    const int n = static_cast<int>(::SendMessage(control, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0));
    // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence one extra byte, cut
    // off again below.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    ::SendMessage(control, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    value = CString(s);
  } else {
    ::SendMessage(control, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
  }
}

void DDX_CBString(CDataExchange* pDX, int id, CString& value) {
  HWND control = pDX->PrepareCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    value = CString(GetWindowTextString(control));
  } else if (::SendMessage(control, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(value.c_str())) == CB_ERR) {
    // No item starts with it: a combo box with an edit part shows the text as it is.
    auto* c = ControlAs<ComboBoxControl>(control);
    if (c && c->HasEdit()) SetWindowText(control, value.c_str());
  }
}

void DDX_Slider(CDataExchange* pDX, int id, int& value) {
  HWND control = pDX->PrepareCtrl(id);
  if (pDX->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessage(control, TBM_GETPOS, 0, 0));
  else
    ::SendMessage(control, TBM_SETPOS, TRUE, value);
}

void DDX_Spin(CDataExchange* pDX, int id, int& value) {
  HWND control = pDX->PrepareCtrl(id);
  if (pDX->m_bSaveAndValidate) {
    BOOL error = FALSE;
    value = static_cast<int>(::SendMessage(control, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
  } else {
    ::SendMessage(control, UDM_SETPOS32, 0, value);
  }
}

// ---- Validation ----

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  // Both limits are allowed. The variable already holds the refused value, since the DDX_ call
  // stored it before this check.
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Please enter an integer between %d and %d.", minVal, maxVal);
  FailWith(pDX, buf);
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Please enter an integer between %u and %u.", minVal, maxVal);
  FailWith(pDX, buf);
}

void DDV_MinMaxShort(CDataExchange* pDX, int16_t value, int16_t minVal, int16_t maxVal) {
  // Widening to int loses nothing, so the int check and its message serve here too.
  DDV_MinMaxInt(pDX, value, minVal, maxVal);
}

void DDV_MinMaxByte(CDataExchange* pDX, uint8_t value, uint8_t minVal, uint8_t maxVal) {
  DDV_MinMaxUInt(pDX, value, minVal, maxVal);
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char buf[128];
  std::snprintf(buf, sizeof buf, "Please enter a number between %.*g and %.*g.", DBL_DIG, minVal, DBL_DIG,
                maxVal);
  FailWith(pDX, buf);
}

void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minVal, float maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  char buf[128];
  std::snprintf(buf, sizeof buf, "Please enter a number between %.*g and %.*g.", FLT_DIG,
                static_cast<double>(minVal), FLT_DIG, static_cast<double>(maxVal));
  FailWith(pDX, buf);
}

// Also works while loading, when it limits typing in the control prepared last. The length is
// checked again on saving because EM_LIMITTEXT does not restrict text set by the program.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxChars) {
  if (!pDX->m_bSaveAndValidate) {
    if (pDX->m_hWndLastControl)
      ::SendMessage(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
    return;
  }
  if (value.GetLength() <= maxChars) return;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Enter no more than %d characters.", maxChars);
  FailWith(pDX, buf);
}
