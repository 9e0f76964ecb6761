// Dialogs in the Win32 manner: dialog procedures, modal and modeless dialogs made from the templates in
// resources/, access to their controls by id, and message boxes. Numeric values are those of Win32.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/messages.h"
#include "platform/win/win_types.h"

using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }

// ---- Dialog results and standard ids ----
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;
constexpr int IDC_STATIC = -1;

// ---- Messages of dialogs ----
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

constexpr WPARAM SC_CLOSE = 0xF060;

// WM_GETDLGCODE answers
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Dialog styles
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_NOIDLEMSG = 0x0100;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;

// Get/SetWindowLongPtr on a dialog
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// ---- Notification header of WM_NOTIFY ----
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// ---- Dialogs ----
// Templates are named by number. The dialog is made of the template's controls, gets WM_INITDIALOG
// (lParam = initParam) and runs a modal loop that dispatches every message but never calls idle. The
// owner is disabled while the dialog runs. Returns the EndDialog value, or -1 when the template is
// unknown or the dialog could not be made.
INT_PTR DialogBoxParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM initParam);
inline INT_PTR DialogBoxParamA(HINSTANCE i, UINT t, HWND o, DLGPROC p, LPARAM l) {
  return DialogBoxParam(i, t, o, p, l);
}
inline INT_PTR DialogBox(HINSTANCE i, UINT t, HWND o, DLGPROC p) { return DialogBoxParam(i, t, o, p, 0); }
// Modeless: made and initialised, shown when the template has WS_VISIBLE; nullptr on failure. Its keys
// (Enter, Esc, Tab) are handled by IsDialogMessage, which every loop runs for every modeless dialog.
HWND CreateDialogParam(HINSTANCE instance, UINT templateId, HWND owner, DLGPROC proc, LPARAM initParam);
inline HWND CreateDialogParamA(HINSTANCE i, UINT t, HWND o, DLGPROC p, LPARAM l) {
  return CreateDialogParam(i, t, o, p, l);
}
inline HWND CreateDialog(HINSTANCE i, UINT t, HWND o, DLGPROC p) { return CreateDialogParam(i, t, o, p, 0); }
// Ends a modal dialog with `result` once its procedure returns; a modeless dialog is only hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Dialog keyboard handling for a message meant for `dialog` or one of its controls: Enter presses the
// default button (IDOK when none), Esc sends IDCANCEL, Tab and the arrows move the focus. TRUE when
// the message was taken.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
inline BOOL IsDialogMessageA(HWND d, MSG* m) { return IsDialogMessage(d, m); }
// The default handling of dialog windows, for procedures that want it.
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Dialog units to pixels: a base unit of 6 x 13 pixels (x / 4 * 6, y / 8 * 13).
BOOL MapDialogRect(HWND dialog, RECT* rect);
int DialogUnitsToPixelsX(int dluX);
int DialogUnitsToPixelsY(int dluY);
LONG GetDialogBaseUnits();  // MAKELONG(6, 13)

// ---- Controls of a dialog by id ----
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT SendDlgItemMessageA(HWND d, int id, UINT m, WPARAM w, LPARAM l) {
  return SendDlgItemMessage(d, id, m, w, l);
}
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
inline BOOL SetDlgItemTextA(HWND d, int id, LPCSTR t) { return SetDlgItemText(d, id, t); }
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
inline UINT GetDlgItemTextA(HWND d, int id, LPSTR b, int n) { return GetDlgItemText(d, id, b, n); }
std::string GetDlgItemTextString(HWND dialog, int id);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The control's text read as a decimal number (leading and trailing blanks allowed); *translated is
// FALSE and 0 is returned when it is not one or does not fit.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `checkId` and unchecks the other buttons firstId..lastId.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// ---- Message boxes ----
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFBUTTON4 = 0x00000300;
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_HELP = 0x00004000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFMASK = 0x00000F00;

// Modal box with the text, the caption ("Error" when null) and the buttons and icon of `type`.
// Returns the ID* of the button chosen; Esc and the close box give IDCANCEL where the box has a
// Cancel button (IDOK for a lone OK). 0 when the box cannot be made.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBoxA(HWND o, LPCSTR t, LPCSTR c, UINT type) { return MessageBox(o, t, c, type); }
// Window class of message boxes: "#32770" dialogs whose text control has this id.
constexpr int IDC_MESSAGE_BOX_TEXT = 0xFFFF;
constexpr int IDC_MESSAGE_BOX_ICON = 0x0014;

// ---- Icons ----
constexpr uintptr_t IDI_APPLICATION = 32512;
constexpr uintptr_t IDI_HAND = 32513;
constexpr uintptr_t IDI_QUESTION = 32514;
constexpr uintptr_t IDI_EXCLAMATION = 32515;
constexpr uintptr_t IDI_ASTERISK = 32516;
constexpr uintptr_t IDI_ERROR = IDI_HAND;
constexpr uintptr_t IDI_WARNING = IDI_EXCLAMATION;
constexpr uintptr_t IDI_INFORMATION = IDI_ASTERISK;
// The system icons (instance nullptr) and the program's icons (by resource id, see resources/icons).
HICON LoadIcon(HINSTANCE instance, uintptr_t iconId);
inline HICON LoadIconA(HINSTANCE i, uintptr_t id) { return LoadIcon(i, id); }
// The resource id an icon handle stands for (0 for none).
uintptr_t GetIconId(HICON icon);
