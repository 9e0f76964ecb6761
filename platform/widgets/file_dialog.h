// Our own open, save and folder dialogs, with the Win32 records, hooks and notifications the studio's
// code is written against. Paths are Windows paths (drive letter, backslashes); the folders come from a
// FileDialogFileSystem, by default the files layer's (its drives, current folder and case rules).
//
// The open and save dialog ("#32770") has these controls: the folder list cmb2 (1137) with the Up
// button (1140), the file list lst1 (1120, a list box: folders as "[name]" with item data 1, files by
// name with item data 0), the name box edt1 (1152), the type list cmb1 (1136), OK (IDOK) and Cancel
// (IDCANCEL), with labels stc4 (1091), stc3 (1090) and stc2 (1089). A child template (OFN_ENABLETEMPLATE)
// becomes a panel inside the dialog with the hook as its procedure; a panel control stc32 (1119) marks
// where the standard controls go. The hook gets WM_INITDIALOG (lParam the OPENFILENAME) and WM_NOTIFY
// with CDN_* codes (an OFNOTIFY); during CDN_FILEOK a non-zero DWLP_MSGRESULT refuses the name. The
// panel's parent answers the CDM_* requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/widgets/cdialog.h"
#include "platform/widgets/dialogs.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Template names are numbers, as MAKEINTRESOURCE makes them.
inline LPCSTR MAKEINTRESOURCE(UINT id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }

struct OPENFILENAMEA {
  DWORD lStructSize = sizeof(OPENFILENAMEA);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCSTR lpstrFilter = nullptr;  // pairs of description and pattern, each ended by NUL, a final NUL
  LPSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;  // 1-based; 0 takes the first
  LPSTR lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  LPSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCSTR lpstrInitialDir = nullptr;
  LPCSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  LPCSTR lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  LPCSTR lpTemplateName = nullptr;  // MAKEINTRESOURCE(id)
};
using OPENFILENAME = OPENFILENAMEA;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Control ids of the open and save dialog.
constexpr int stc2 = 0x0441;
constexpr int stc3 = 0x0442;
constexpr int stc4 = 0x0443;
constexpr int stc32 = 0x045F;
constexpr int lst1 = 0x0460;
constexpr int cmb1 = 0x0470;
constexpr int cmb2 = 0x0471;
constexpr int edt1 = 0x0480;
constexpr int kFileDialogUpButton = 0x0474;

// Notifications to the hook (WM_NOTIFY, an OFNOTIFY).
constexpr UINT CDN_FIRST = static_cast<UINT>(-601);
constexpr UINT CDN_INITDONE = CDN_FIRST;
constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;
constexpr UINT CDN_SHAREVIOLATION = CDN_FIRST - 3;
constexpr UINT CDN_HELP = CDN_FIRST - 4;
constexpr UINT CDN_FILEOK = CDN_FIRST - 5;
constexpr UINT CDN_TYPECHANGE = CDN_FIRST - 6;

struct OFNOTIFYA {
  NMHDR hdr;
  OPENFILENAMEA* lpOFN;
  LPSTR pszFile;
};
using OFNOTIFY = OFNOTIFYA;

// Requests to the dialog (sent to the panel's parent). The getters copy into lParam (wParam bytes)
// and return the length with its terminator, or the size needed when the buffer is too small.
constexpr UINT CDM_FIRST = WM_USER + 100;
constexpr UINT CDM_GETSPEC = CDM_FIRST;
constexpr UINT CDM_GETFILEPATH = CDM_FIRST + 1;
constexpr UINT CDM_GETFOLDERPATH = CDM_FIRST + 2;
constexpr UINT CDM_SETCONTROLTEXT = CDM_FIRST + 4;  // wParam the control id, lParam the text
constexpr UINT CDM_HIDECONTROL = CDM_FIRST + 5;
constexpr UINT CDM_SETDEFEXT = CDM_FIRST + 6;
// Ours: selects the file named lParam in the list as a click would (name box, CDN_SELCHANGE);
// returns TRUE when the list has it.
constexpr UINT CDM_SELECTNAME = CDM_FIRST + 32;

// CommDlgExtendedError codes.
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;

// TRUE when the user chose a name (in lpstrFile); FALSE for Cancel or an error (CommDlgExtendedError).
BOOL GetOpenFileName(OPENFILENAMEA* ofn);
BOOL GetSaveFileName(OPENFILENAMEA* ofn);
inline BOOL GetOpenFileNameA(OPENFILENAMEA* o) { return GetOpenFileName(o); }
inline BOOL GetSaveFileNameA(OPENFILENAMEA* o) { return GetSaveFileName(o); }
DWORD CommDlgExtendedError();
// What the open dialog says of a file name that names no file.
std::string FileNotFoundText(const std::string& name);

// ---- The folder dialog ----
// An item identifier holds a folder path.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOA {
  HWND hwndOwner = nullptr;
  LPCITEMIDLIST pidlRoot = nullptr;
  LPSTR pszDisplayName = nullptr;  // 260 bytes: the chosen folder's name
  LPCSTR lpszTitle = nullptr;
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};
using BROWSEINFO = BROWSEINFOA;

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

// Callback messages and requests (the callback may send these to the dialog).
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSTATUSTEXT = WM_USER + 100;
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
constexpr UINT BFFM_SETSELECTION = WM_USER + 102;  // wParam TRUE: lParam a path; FALSE: an identifier
constexpr UINT BFFM_SETSELECTIONA = BFFM_SETSELECTION;

// Controls of the folder dialog: the title, the folder tree as a list (1120), the path shown (1091).
constexpr int kFolderDialogList = lst1;
constexpr int kFolderDialogPath = stc4;
constexpr int kFolderDialogTitle = stc3;

// The chosen folder, or nullptr when cancelled. Free it with CoTaskMemFree (or ILFree).
LPITEMIDLIST SHBrowseForFolder(BROWSEINFOA* info);
inline LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* i) { return SHBrowseForFolder(i); }
// Copies the folder of `id` (no trailing '\', 260 bytes at most); FALSE for none.
BOOL SHGetPathFromIDList(LPCITEMIDLIST id, LPSTR path);
inline BOOL SHGetPathFromIDListA(LPCITEMIDLIST id, LPSTR path) { return SHGetPathFromIDList(id, path); }
LPITEMIDLIST ILCreateFromPath(LPCSTR path);
void ILFree(LPITEMIDLIST id);
void CoTaskMemFree(void* block);

// ---- Where the dialogs find folders ----
class FileDialogFileSystem {
 public:
  struct Entry {
    std::string name;
    bool folder = false;
  };
  virtual ~FileDialogFileSystem() = default;
  // The entries of `folder` (a Windows path ending in '\'), sorted case-insensitively, without "."
  // and ".."; false when it cannot be listed.
  virtual bool List(const std::string& folder, std::vector<Entry>* out) = 0;
  virtual bool IsFolder(const std::string& path) = 0;
  virtual bool IsFile(const std::string& path) = 0;
  virtual std::vector<std::string> Drives() = 0;  // "C:\", "D:\", ...
  virtual std::string CurrentDirectory() = 0;     // ends in '\'
  virtual void SetCurrentDirectory(const std::string& folder) = 0;
};
// nullptr restores the built-in one.
void SetFileDialogFileSystem(FileDialogFileSystem* fs);
FileDialogFileSystem& GetFileDialogFileSystem();

// ---- The framework's file dialog ----
class CFileDialog : public CDialog {
 public:
  // `filter` is written "Description|pattern|...||"; the framework turns every '|' into a NUL.
  explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                       CWnd* parent = nullptr);

  INT_PTR DoModal() override;  // IDOK or IDCANCEL

  CString GetPathName() const;    // the full path chosen
  CString GetFileName() const;    // its name part
  CString GetFileExt() const;     // its extension without '.'
  CString GetFileTitle() const;   // its name without the extension
  CString GetFolderPath() const;  // while the dialog runs

  OPENFILENAMEA m_ofn;
  BOOL m_bOpenFileDialog;

 protected:
  // Hooks of the framework's dialog; OnFileNameOK returns TRUE to refuse the name.
  virtual BOOL OnFileNameOK() { return FALSE; }
  virtual void OnInitDone() {}
  virtual void OnFileNameChange() {}
  virtual void OnFolderChange() {}
  virtual void OnTypeChange() {}

 private:
  static UINT_PTR HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::string filter_;
  char file_[MAX_PATH] = {};
  char fileTitle_[MAX_PATH] = {};
  std::string defExt_;
  HWND panel_ = nullptr;
};
