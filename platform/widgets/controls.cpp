/*
 * Gives dialog code typed methods for buttons, labels, edit boxes, lists, sliders, progress bars
 * and spin buttons by turning each call into a window message. Create makes the window through
 * CreateEx with the class name of the control; after that a method packs its arguments into WPARAM
 * and LPARAM, sends the message and casts the result back. No text, position or selection is
 * cached here, so the window holds the only state and has to exist before the other methods are
 * useful. Error results such as -1 mostly reach the caller as they are, and which argument goes
 * into which parameter differs from message to message.
 */
#include "platform/widgets/controls.h"

#include <cstring>
#include <string>

namespace {
// A null string is sent as "", so the receiver can always read the pointer. The text is only
// borrowed: SendMessage returns after the message is handled, so the caller's buffer has to live
// just that long.
LPARAM Text(LPCSTR s) { return reinterpret_cast<LPARAM>(s ? s : ""); }
// Keeps the sign when an int travels in the unsigned WPARAM: -1 arrives with all bits set and
// reads as -1 again once cast back to int. Messages use -1 for "none", "from the start" or "the
// current line".
WPARAM Index(int i) { return static_cast<WPARAM>(static_cast<intptr_t>(i)); }
}  // namespace

// ---- CButton ----
BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, WC_BUTTON, caption, style, rect, parent, id);
}
int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
// Unlike GetCheck, the result combines the check state with the pushed and focus bits, so mask it
// before comparing it with a BST_ value.
UINT CButton::GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
void CButton::SetState(BOOL highlight) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(highlight)); }
void CButton::SetButtonStyle(UINT style, BOOL redraw) { SendMessage(BM_SETSTYLE, style, redraw); }
// Reads the window style directly instead of sending a message. The low 16 bits belong to the
// button class and the high ones are the general WS_ flags; the result still holds more than the
// button type, so mask it with BS_TYPEMASK to compare types.
UINT CButton::GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }
HICON CButton::SetIcon(HICON icon) {
  // The message hands back the icon that was set before. Neither icon is destroyed here, so their
  // lifetime stays with the caller.
  return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
}
HICON CButton::GetIcon() const { return reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON)); }
// Acts like a user's click, so the parent is notified with BN_CLICKED before this returns.
void CButton::Click() { SendMessage(BM_CLICK); }

// ---- CStatic ----
BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, WC_STATIC, text, style, rect, parent, id);
}
HICON CStatic::SetIcon(HICON icon) {
  // STM_SETICON takes the icon in WPARAM, whereas the button's BM_SETIMAGE wants the image type
  // there and the icon in LPARAM.
  return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
}
HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }

// ---- CEdit ----
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, WC_EDIT, "", style, rect, parent, id);
}
void CEdit::SetSel(int start, int end, BOOL noScroll) {
  // A range of 0 to -1 selects the whole text, and a start of -1 removes the selection.
  SendMessage(EM_SETSEL, Index(start), end);
  // Setting the selection does not scroll by itself, so a second message brings the caret into
  // view unless the caller declines.
  if (!noScroll) SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
  // The message writes both ends through pointers to 32-bit values, which avoids the 16-bit limit
  // of its packed return value. Starting from zero gives the caller 0 and 0 if nothing is written.
  DWORD s = 0, e = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}
void CEdit::ReplaceSel(LPCSTR text, BOOL canUndo) {
  SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), Text(text));
}
void CEdit::LimitText(int maxChars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(maxChars)); }
BOOL CEdit::SetReadOnly(BOOL readOnly) {
  return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly)));
}
int CEdit::GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
int CEdit::LineIndex(int line) const { return static_cast<int>(SendMessage(EM_LINEINDEX, Index(line))); }
int CEdit::LineLength(int charIndex) const {
  return static_cast<int>(SendMessage(EM_LINELENGTH, Index(charIndex)));
}
int CEdit::GetLine(int line, LPSTR buffer, int maxLength) const {
  // The buffer must have room for the two-byte size stored in it below, so anything smaller counts
  // as nothing copied.
  if (!buffer || maxLength < 2) return 0;
  // The size has to fit a WORD. Without the cap, 70000 would wrap to 4464.
  WORD size = static_cast<WORD>(maxLength > 0xFFFF ? 0xFFFF : maxLength);
  // EM_GETLINE has no parameter for the buffer size and reads it from the buffer's first word.
  // memcpy stores it there whatever the alignment of the buffer. The message adds no terminating
  // null, so use the returned count to find the end of the line.
  std::memcpy(buffer, &size, sizeof size);
  return static_cast<int>(SendMessage(EM_GETLINE, Index(line), reinterpret_cast<LPARAM>(buffer)));
}
BOOL CEdit::GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
void CEdit::SetModify(BOOL modified) { SendMessage(EM_SETMODIFY, static_cast<WPARAM>(modified)); }
// The message takes the horizontal amount first, the reverse of this method's order: LineScroll(2,
// 0) sends 0 in WPARAM and 2 in LPARAM.
void CEdit::LineScroll(int lines, int chars) { SendMessage(EM_LINESCROLL, Index(chars), lines); }
int CEdit::GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }

// ---- CListBox ----
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, WC_LISTBOX, "", style, rect, parent, id);
}
int CListBox::GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
int CListBox::GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
// An index of -1 clears the selection.
int CListBox::SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, Index(index))); }
int CListBox::GetSel(int index) const { return static_cast<int>(SendMessage(LB_GETSEL, Index(index))); }
int CListBox::SetSel(int index, BOOL select) {
  // Here the flag goes in WPARAM and the index in LPARAM, the opposite of the other indexed list
  // messages. An index of -1 applies the flag to every item of a multiple-selection list.
  return static_cast<int>(SendMessage(LB_SETSEL, static_cast<WPARAM>(select), index));
}
int CListBox::GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
int CListBox::GetText(int index, LPSTR buffer) const {
  // No buffer size is passed on, so the caller must provide at least GetTextLen(index) + 1 bytes.
  return static_cast<int>(SendMessage(LB_GETTEXT, Index(index), reinterpret_cast<LPARAM>(buffer)));
}
void CListBox::GetText(int index, CString& text) const {
  // A negative length is the list's error result for a bad index; the caller then gets an empty
  // string instead of stale text.
  const int n = GetTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  // One extra byte takes the terminating null, which the resize then drops: "Beta" has length 4,
  // is copied into 5 bytes and ends up as 4 characters.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  SendMessage(LB_GETTEXT, Index(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  text = CString(s);
}
int CListBox::GetTextLen(int index) const {
  return static_cast<int>(SendMessage(LB_GETTEXTLEN, Index(index)));
}
int CListBox::AddString(LPCSTR text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, Text(text))); }
int CListBox::InsertString(int index, LPCSTR text) {
  // Inserts at the given place even in a sorted list, while AddString respects the sort order. An
  // index of -1 appends.
  return static_cast<int>(SendMessage(LB_INSERTSTRING, Index(index), Text(text)));
}
int CListBox::DeleteString(UINT index) { return static_cast<int>(SendMessage(LB_DELETESTRING, index)); }
void CListBox::ResetContent() { SendMessage(LB_RESETCONTENT); }
int CListBox::FindString(int startAfter, LPCSTR text) const {
  // Matches by prefix, starting after startAfter and wrapping round to the top; -1 searches from
  // the first item. With "Blue" and "Blueish", searching for "Blue" after item 0 finds item 1,
  // while FindStringExact wraps and finds item 0.
  return static_cast<int>(SendMessage(LB_FINDSTRING, Index(startAfter), Text(text)));
}
int CListBox::FindStringExact(int startAfter, LPCSTR text) const {
  return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, Index(startAfter), Text(text)));
}
int CListBox::SelectString(int startAfter, LPCSTR text) {
  return static_cast<int>(SendMessage(LB_SELECTSTRING, Index(startAfter), Text(text)));
}
uintptr_t CListBox::GetItemData(int index) const {
  // An error comes back as -1 cast to unsigned, which looks the same as stored data with all bits
  // set.
  return static_cast<uintptr_t>(SendMessage(LB_GETITEMDATA, Index(index)));
}
int CListBox::SetItemData(int index, uintptr_t data) {
  return static_cast<int>(SendMessage(LB_SETITEMDATA, Index(index), static_cast<LPARAM>(data)));
}
int CListBox::GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
int CListBox::SetTopIndex(int index) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, Index(index))); }

// ---- CComboBox ----
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, WC_COMBOBOX, "", style, rect, parent, id);
}
int CComboBox::GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
int CComboBox::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
// Also changes the text shown in the face of the combo box, but sends no CBN_SELCHANGE; only a
// user's choice does that.
int CComboBox::SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, Index(index))); }
int CComboBox::GetLBText(int index, LPSTR buffer) const {
  return static_cast<int>(SendMessage(CB_GETLBTEXT, Index(index), reinterpret_cast<LPARAM>(buffer)));
}
void CComboBox::GetLBText(int index, CString& text) const {
  // Same two-step copy as CListBox::GetText: ask for the length, empty the result on error, then
  // read into length + 1 bytes and cut off the null.
  const int n = GetLBTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  std::string s(static_cast<size_t>(n) + 1, '\0');
  SendMessage(CB_GETLBTEXT, Index(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  text = CString(s);
}
int CComboBox::GetLBTextLen(int index) const {
  return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, Index(index)));
}
int CComboBox::AddString(LPCSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, Text(text))); }
int CComboBox::InsertString(int index, LPCSTR text) {
  return static_cast<int>(SendMessage(CB_INSERTSTRING, Index(index), Text(text)));
}
int CComboBox::DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::FindString(int startAfter, LPCSTR text) const {
  return static_cast<int>(SendMessage(CB_FINDSTRING, Index(startAfter), Text(text)));
}
int CComboBox::FindStringExact(int startAfter, LPCSTR text) const {
  return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, Index(startAfter), Text(text)));
}
int CComboBox::SelectString(int startAfter, LPCSTR text) {
  return static_cast<int>(SendMessage(CB_SELECTSTRING, Index(startAfter), Text(text)));
}
uintptr_t CComboBox::GetItemData(int index) const {
  return static_cast<uintptr_t>(SendMessage(CB_GETITEMDATA, Index(index)));
}
int CComboBox::SetItemData(int index, uintptr_t data) {
  return static_cast<int>(SendMessage(CB_SETITEMDATA, Index(index), static_cast<LPARAM>(data)));
}
void CComboBox::ShowDropDown(BOOL show) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
BOOL CComboBox::GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
BOOL CComboBox::LimitText(int maxChars) {
  return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(maxChars)));
}

// ---- CSliderCtrl ----
BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, TRACKBAR_CLASS, "", style, rect, parent, id);
}
int CSliderCtrl::GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
void CSliderCtrl::SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
void CSliderCtrl::SetRange(int minPos, int maxPos, BOOL redraw) {
  // Two messages carry full ints, where the single TBM_SETRANGE would squeeze both limits into 16
  // bits. The first one asks for no redraw, so at most one repaint is requested, once both limits
  // are in place.
  SendMessage(TBM_SETRANGEMIN, FALSE, minPos);
  SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maxPos);
}
void CSliderCtrl::GetRange(int& minPos, int& maxPos) const {
  minPos = GetRangeMin();
  maxPos = GetRangeMax();
}
int CSliderCtrl::GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
int CSliderCtrl::GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
void CSliderCtrl::SetRangeMin(int minPos, BOOL redraw) {
  SendMessage(TBM_SETRANGEMIN, static_cast<WPARAM>(redraw), minPos);
}
void CSliderCtrl::SetRangeMax(int maxPos, BOOL redraw) {
  SendMessage(TBM_SETRANGEMAX, static_cast<WPARAM>(redraw), maxPos);
}
// Returns the previous page size, not the new one; SetLineSize does the same for the line size.
int CSliderCtrl::SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
int CSliderCtrl::GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
int CSliderCtrl::SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
int CSliderCtrl::GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
void CSliderCtrl::SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq)); }
void CSliderCtrl::ClearTics(BOOL redraw) { SendMessage(TBM_CLEARTICS, static_cast<WPARAM>(redraw)); }

// ---- CProgressCtrl ----
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, PROGRESS_CLASS, "", style, rect, parent, id);
}
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, HWND parent, UINT id) {
  // Wraps the raw handle so that both overloads share one creation path.
  return Create(style, rect, CWnd::FromHandle(parent), id);
}
void CProgressCtrl::SetRange(short lower, short upper) {
  // The WORD casts keep a negative limit inside its own half of the packed value: -10 becomes
  // 0xFFF6. Use SetRange32 for limits beyond a short.
  SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}
void CProgressCtrl::SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, Index(lower), upper); }
void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE r{};
  // The limits are read from the structure, so the message's own return value is ignored.
  SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
  lower = r.iLow;
  upper = r.iHigh;
}
int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
// Returns the position before the change, as OffsetPos and StepIt also do.
int CProgressCtrl::SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, Index(pos))); }
int CProgressCtrl::OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, Index(delta))); }
int CProgressCtrl::SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, Index(step))); }
int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }

// ---- CSpinButtonCtrl ----
BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, UPDOWN_CLASS, "", style, rect, parent, id);
}
void CSpinButtonCtrl::SetRange(short lower, short upper) {
  // The upper limit goes in the low word, the reverse of the progress bar's order: a range of 0 to
  // 100 is packed as 0x00000064. Lower may be greater than upper, and then the up arrow counts
  // down.
  SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(upper), static_cast<WORD>(lower)));
}
void CSpinButtonCtrl::SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, Index(lower), upper); }
void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
int CSpinButtonCtrl::GetPos() const {
  // The low word holds the position and the high word an error flag, which is dropped. The cast to
  // short restores the sign: -5 arrives as 0xFFFB and would otherwise read as 65531.
  return static_cast<short>(LOWORD(static_cast<uintptr_t>(SendMessage(UDM_GETPOS))));
}
int CSpinButtonCtrl::SetPos(int pos) {
  // The position travels as 16 bits in both directions, so it must fit a short. The result is the
  // previous position, with its sign restored as in GetPos.
  return static_cast<short>(
      LOWORD(static_cast<uintptr_t>(SendMessage(UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(pos), 0)))));
}
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  // A null buddy is sent as a null handle. The result stands for the previous buddy, so it must be
  // saved here if it is to be put back later.
  return CWnd::FromHandle(reinterpret_cast<HWND>(
      SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
}
HWND CSpinButtonCtrl::GetBuddy() const { return reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY)); }
