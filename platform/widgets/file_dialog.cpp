/*
 * Runs the modal open, save and folder dialogs and the class that wraps the first two. An entry
 * point gathers the caller's settings into a state object on its stack, hands that to the dialog
 * engine as role data, and copies the result out once the modal loop ends. The dialog procedures
 * fetch the state back from the window and keep the current folder, the list and the combo box in
 * step by navigating. Disk access goes through a replaceable file system object. A caller's hook
 * hears of changes through a child panel inside the dialog and may refuse the chosen name.
 */
#include "platform/widgets/file_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/widgets/dialog_internal.h"
#include "platform/widgets/file_dialog_internal.h"
#include "platform/widgets/widget_internal.h"
#include "platform/win/code_page.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"

// An item id list is just a folder path here. Those handed to callers are heap objects recorded in
// IdLists(), while FolderCallback passes a temporary one from its stack.
struct ITEMIDLIST {
  std::string path;  // a folder, without a trailing '\' (but "C:\" for a root)
};

namespace plivex_widgets {
namespace {

// One value shared by the whole program: RunFileDialog clears it on entry and sets it on failure,
// and CommDlgExtendedError reads it. The folder dialog leaves it alone.
DWORD& LastError() {
  static DWORD e = 0;
  return e;
}

// ---- Paths ----

bool IEquals(const std::string& a, const std::string& b) { return EqualNoCaseText(a, b); }

bool ILess(const std::string& a, const std::string& b) { return CompareNoCaseText(a, b) < 0; }

// Tests the first two characters alone, so "C:" and "C:name" pass as well as "C:\name". The cast
// keeps isalpha defined for bytes above 127.
bool IsDrivePath(const std::string& p) {
  return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// An empty string becomes "\".
std::string WithSlash(std::string p) {
  if (p.empty() || p.back() != '\\') p.push_back('\\');
  return p;
}

// The length test keeps the slash of a root: "C:\" has 3 characters and stays, "C:\a\" becomes
// "C:\a". Elsewhere a size above 3 after this call is the test for "not a root".
std::string WithoutSlash(std::string p) {
  if (p.size() > 3 && p.back() == '\\') p.pop_back();
  return p;
}

// Resolves "." and ".." and doubled separators of a path with a drive.
std::string Normalise(const std::string& path) {
  // A path without a drive comes back unchanged, so callers complete it first, as FullPathOf does.
  if (!IsDrivePath(path)) return path;
  std::string drive = path.substr(0, 2);
  drive[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  std::vector<std::string> parts;
  // Parsing starts right after the colon, so "C:name" is read from the root and gives "C:\name".
  // As a full example, "c:/a/./b/../d/" collects a and b, drops b, adds d and yields "C:\a\d\".
  size_t i = 2;
  while (i < path.size()) {
    size_t j = path.find_first_of("\\/", i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      // ".." at the root has nothing to remove and is dropped: "C:\..\a" gives "C:\a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = drive + "\\";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += "\\";
    out += parts[k];
  }
  // A trailing separator survives. For a bare root out already ends in one, hence the test on
  // parts.
  if (!path.empty() && (path.back() == '\\' || path.back() == '/') && !parts.empty()) out += "\\";
  return out;
}

// The result ends in '\', and a root is its own parent: "C:\a\b" gives "C:\a\", "C:\a" gives
// "C:\", and "C:\" gives "C:\".
std::string ParentOf(const std::string& folder) {
  std::string f = WithoutSlash(folder);
  if (f.size() <= 3) return WithSlash(f);
  auto k = f.find_last_of('\\');
  return k == std::string::npos ? WithSlash(f) : WithSlash(f.substr(0, k));
}

// Gives an empty string for a path that ends in '\'; SHBrowseForFolder uses that to recognise a
// root.
std::string NameOf(const std::string& path) {
  auto k = path.find_last_of('\\');
  return k == std::string::npos ? path : path.substr(k + 1);
}

bool WildMatch(const char* p, const char* s) { return MatchesNoCase(p, s); }

// Splits a list such as "*.txt; *.doc" at the semicolons and trims blanks, so the second pattern
// is "*.doc". An empty list matches every name, but an empty piece within a list matches nothing.
bool MatchesPatterns(const std::string& name, const std::string& patterns) {
  if (patterns.empty()) return true;
  size_t i = 0;
  while (i <= patterns.size()) {
    size_t j = patterns.find(';', i);
    if (j == std::string::npos) j = patterns.size();
    std::string p = patterns.substr(i, j - i);
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    while (!p.empty() && p.back() == ' ') p.pop_back();
    // Taken as "everything" before the wildcard match, so that "*.*" also accepts names without a
    // dot.
    if (p == "*.*" || p == "*") return true;
    if (!p.empty() && WildMatch(p.c_str(), name.c_str())) return true;
    i = j + 1;
  }
  return false;
}

// ---- The folders of the files layer (drives as it maps them, names without regard to case) ----

class BuiltinFileSystem : public FileDialogFileSystem {
 public:
  // False means that the folder doesn't exist, true with nothing in out that it is empty. Navigate
  // and FolderNavigate depend on the difference: they refuse the first and open the second.
  bool List(const std::string& folder, std::vector<Entry>* out) override {
    out->clear();
    if (!IsFolder(folder)) return false;
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA((WithSlash(folder) + "*.*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return true;  // an empty folder
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      out->push_back(Entry{name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(h, &data));
    FindClose(h);
    // Files and folders are sorted together without regard to case; the callers separate them by
    // the folder flag.
    std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return ILess(a.name, b.name); });
    return true;
  }
  bool IsFolder(const std::string& path) override {
    // The attributes are asked for without the trailing slash, so "C:\a\" and "C:\a" get the same
    // answer.
    const DWORD a = GetFileAttributesA(WithoutSlash(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool IsFile(const std::string& path) override {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  std::vector<std::string> Drives() override {
    std::vector<std::string> out;
    const DWORD mask = GetLogicalDrives();
    // Bit 0 stands for A:, so a mask of 12 (bits 2 and 3) gives "C:\" and "D:\".
    for (int i = 0; i < 26; ++i)
      if (mask & (1u << i)) out.push_back(std::string(1, static_cast<char>('A' + i)) + ":\\");
    return out;
  }
  std::string CurrentDirectory() override {
    char buf[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, buf);
    // A length of MAX_PATH or more means the directory did not fit in buf; that case and a failure
    // (0) both fall back to "C:\".
    return n > 0 && n < MAX_PATH ? WithSlash(buf) : std::string("C:\\");
  }
  void SetCurrentDirectory(const std::string& folder) override {
    SetCurrentDirectoryA(WithoutSlash(folder).c_str());
  }
};

// The replacement set by SetFileDialogFileSystem, or null for the built-in one. The pointer is
// borrowed and is not deleted here.
FileDialogFileSystem*& CurrentFs() {
  static FileDialogFileSystem* f = nullptr;
  return f;
}

BuiltinFileSystem& Builtin() {
  static BuiltinFileSystem b;
  return b;
}

// The lists made by ILCreateFromPath and not yet freed. ILFree deletes what it finds here and
// nothing else.
std::set<ITEMIDLIST*>& IdLists() {
  static std::set<ITEMIDLIST*> s;
  return s;
}

// ---- The open and save dialog ----

constexpr int kBlockWidth = 430;
// Size of the block of standard controls, in pixels. The right-hand buttons end at 338 + 84 = 422
// and the Cancel button at 253 + 23 = 276, which leaves a margin of 8 on both sides. LayOut adds
// the caller's panel and the frame to it.
constexpr int kBlockHeight = 284;

// Reads pairs of zero-terminated strings up to an empty one: "Text\0*.txt\0\0" gives the single
// pair ("Text", "*.txt"). The input must end in that extra zero, since the scan has no other
// bound.
std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR filter) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!filter) return out;
  const char* p = filter;
  while (*p) {
    std::string desc = p;
    p += desc.size() + 1;
    // A description without a pattern after it is dropped.
    if (!*p) break;
    std::string pattern = p;
    p += pattern.size() + 1;
    out.emplace_back(desc, pattern);
  }
  return out;
}

// Takes a width and a height and stores right and bottom edges: x 92 with w 240 gives right 332.
// The text must not be null.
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

// The role is checked before the cast because roleData is an untyped pointer that other kinds of
// dialog fill with their own state. Null for a window that isn't a file dialog.
FileDialogState* StateOf(HWND dialog) {
  DialogState* d = DialogFromHwnd(dialog);
  return d && d->role == DialogRole::kFileDialog ? static_cast<FileDialogState*>(d->roleData) : nullptr;
}

// Tells the hook's panel about a change and returns its answer, or 0 without a panel, which Accept
// reads as consent to CDN_FILEOK. The header lives on this stack frame, so the hook may use it
// during the call only. The hook can also destroy the dialog, which is why callers test IsWindow
// before they go on.
LRESULT Notify(FileDialogState& s, UINT code) {
  if (!s.panel || !IsWindow(s.panel)) return 0;
  OFNOTIFYA n{};
  n.hdr.hwndFrom = s.dialog;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = s.ofn;
  return SendMessage(s.panel, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// A wildcard typed as the file name takes precedence over the chosen file type until another type
// is picked. The empty result means no filtering.
std::string CurrentPatterns(const FileDialogState& s) {
  if (!s.customPattern.empty()) return s.customPattern;
  if (s.filterIndex >= 0 && s.filterIndex < static_cast<int>(s.filters.size()))
    return s.filters[static_cast<size_t>(s.filterIndex)].second;
  return "";
}

// Folders come first, in brackets and with item data 1, then the matching files with item data 0.
// The item data is what tells the two apart later, since a file may itself be called "[x]". If the
// folder can't be listed the box stays empty.
void FillList(FileDialogState& s) {
  HWND list = GetDlgItem(s.dialog, lst1);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  std::vector<FileDialogFileSystem::Entry> entries;
  if (!GetFileDialogFileSystem().List(s.folder, &entries)) return;
  const std::string patterns = CurrentPatterns(s);
  for (const auto& e : entries) {
    if (!e.folder) continue;
    const std::string shown = "[" + e.name + "]";
    LRESULT i = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(i), 1);
  }
  for (const auto& e : entries) {
    // Patterns apply to files alone; folders stay listed so that the user can still walk through
    // them.
    if (e.folder || !MatchesPatterns(e.name, patterns)) continue;
    LRESULT i = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name.c_str()));
    SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(i), 0);
  }
}

// Builds folderChoices and the combo box in the same order, because the combo's selection index is
// used to look up the vector. With folder "C:\a\b\" and drives C: and D: the choices are "C:\",
// "C:\a\", "C:\a\b\" and "D:\", and current is 2.
void FillFolderCombo(FileDialogState& s) {
  HWND combo = GetDlgItem(s.dialog, cmb2);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  s.folderChoices.clear();
  // The drives, with the chain of folders down to the current one under its drive.
  int current = -1;
  for (const std::string& drive : GetFileDialogFileSystem().Drives()) {
    s.folderChoices.push_back(drive);
    if (IEquals(drive.substr(0, 2), s.folder.substr(0, 2))) {
      std::string acc = WithSlash(drive);
      // Index 3 is just past "C:\". The loop counts on the slash that ends s.folder: a last part
      // without one would be left out.
      size_t i = 3;
      while (i < s.folder.size()) {
        size_t j = s.folder.find('\\', i);
        if (j == std::string::npos) break;
        acc += s.folder.substr(i, j - i) + "\\";
        s.folderChoices.push_back(acc);
        i = j + 1;
      }
      current = static_cast<int>(s.folderChoices.size()) - 1;
    }
  }
  for (size_t i = 0; i < s.folderChoices.size(); ++i) {
    std::string shown = WithoutSlash(s.folderChoices[i]);
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  }
  // If no drive matches, current is still -1, which clears the selection.
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
}

// Opens a folder and brings the edit state, the combo, the list and the Up button in line with it.
// Pass notify as false while the dialog is being set up, so that the hook doesn't hear of a folder
// before CDN_INITDONE.
bool Navigate(FileDialogState& s, const std::string& folder, bool notify) {
  // A copy is needed: folder may refer to an element of s.folderChoices, which FillFolderCombo
  // clears below.
  std::string f = WithSlash(Normalise(folder));
  std::vector<FileDialogFileSystem::Entry> probe;
  // Listing comes before any change to the state, so after a failure the dialog still shows the
  // old folder and the caller can report the problem or try another.
  if (!GetFileDialogFileSystem().List(f, &probe)) return false;
  s.folder = f;
  // A folder highlighted in the old list means nothing in the new one, so the selection goes back
  // to the text in the name box.
  s.selection = GetDlgItemTextString(s.dialog, edt1);
  s.selectionIsFolder = false;
  // Browsing moves the program's current directory too; RunFileDialog puts it back at the end
  // under OFN_NOCHANGEDIR.
  GetFileDialogFileSystem().SetCurrentDirectory(f);
  FillFolderCombo(s);
  FillList(s);
  EnableWindow(GetDlgItem(s.dialog, kFileDialogUpButton), WithoutSlash(f).size() > 3 ? TRUE : FALSE);
  if (notify) Notify(s, CDN_FOLDERCHANGE);
  return true;
}

// With "C:\a\" open, "D:\x" stays as it is, "\x" becomes "C:\x", and "..\x" becomes "C:\x" through
// Normalise. The last case relies on s.folder ending in '\'.
std::string FullPathOf(const FileDialogState& s, const std::string& name) {
  if (IsDrivePath(name)) return Normalise(name);
  if (!name.empty() && name[0] == '\\') return Normalise(s.folder.substr(0, 2) + name);
  return Normalise(s.folder + name);
}

std::string SelectedPath(const FileDialogState& s) {
  if (s.selection.empty()) return WithoutSlash(s.folder);
  return WithoutSlash(FullPathOf(s, s.selection));
}

// Answers the CDM_GET messages. The message result is the size needed with the terminating zero, 5
// for "C:\a", whether or not anything was copied, so a caller can ask with a null buffer first.
// Text that doesn't fit is not cut; the buffer is left untouched.
LRESULT CopyResult(HWND dialog, const std::string& text, WPARAM size, LPARAM buffer) {
  const LRESULT need = static_cast<LRESULT>(text.size() + 1);
  if (buffer && size >= text.size() + 1)
    std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
  SetWindowLongPtr(dialog, DWLP_MSGRESULT, need);
  return TRUE;
}

void ListSelectionChanged(FileDialogState& s) {
  HWND list = GetDlgItem(s.dialog, lst1);
  const LRESULT i = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (i < 0) return;
  const int n = static_cast<int>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
  // One byte more than the text, for the zero that LB_GETTEXT writes; the resize below takes it
  // off again.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  const bool folder = SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 1;
  if (folder) {
    // Removes the brackets FillList added: "[src]" has 5 characters, and 3 of them from index 1
    // are "src". The name box is not changed, so a name typed earlier survives a click on a
    // folder.
    s.selection = text.substr(1, text.size() - 2);
    s.selectionIsFolder = true;
  } else {
    // The flag makes the dialog procedure ignore the EN_CHANGE caused by this call, which it would
    // otherwise treat as typing.
    s.settingName = true;
    SetDlgItemText(s.dialog, edt1, text.c_str());
    s.settingName = false;
    s.selection = text;
    s.selectionIsFolder = false;
  }
  Notify(s, CDN_SELCHANGE);
}

void ShowProblem(FileDialogState& s, const std::string& text) {
  MessageBox(s.dialog, text.c_str(), GetWindowTextString(s.dialog).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Handles the Open or Save button in stages: an empty name enters the selected folder, a wildcard
// filters the list, a folder is opened, and anything else is checked as a file name, written to
// the caller's structure and offered to the hook. A return without EndDialog leaves the dialog
// open for another try.
void Accept(FileDialogState& s) {
  OPENFILENAMEA& o = *s.ofn;
  std::string name = GetDlgItemTextString(s.dialog, edt1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  // Allows a name pasted in quotes; the length test keeps a lone quote from counting as both ends.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (name.empty()) {
    if (s.selectionIsFolder && !s.selection.empty()) Navigate(s, s.folder + s.selection, true);
    return;
  }
  if (name.find_first_of("*?") != std::string::npos) {
    s.customPattern = name;
    FillList(s);
    return;
  }
  FileDialogFileSystem& f = GetFileDialogFileSystem();
  std::string path = FullPathOf(s, name);
  // A name ending in '\' is treated as a folder even if none exists, so the user gets the path
  // message below instead of a file check.
  if (name.back() == '\\' || f.IsFolder(path)) {
    if (Navigate(s, path, true)) {
      // The typed text named the folder that is now open, so the box is emptied for a file name.
      // Since the flag suppresses EN_CHANGE, the selection that Navigate took from the box has to
      // be cleared by hand.
      s.settingName = true;
      SetDlgItemText(s.dialog, edt1, "");
      s.settingName = false;
      s.selection.clear();
    } else {
      ShowProblem(s, path + "\nPath does not exist.\nPlease verify the correct path was given.");
    }
    return;
  }
  std::string ext = s.defExt;
  while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
  const std::string base = NameOf(path);
  // The default extension is added only to a name without a dot, so "notes" becomes "notes.txt"
  // and "notes.old" stays. When opening, an existing file called plain "notes" wins over
  // "notes.txt". An extension with wildcards is not added.
  if (!ext.empty() && ext.find_first_of("*?") == std::string::npos && base.find('.') == std::string::npos &&
      (s.save || !f.IsFile(path)))
    path += "." + ext;
  const std::string dir = ParentOf(path);
  // OFN_NOVALIDATE skips the folder, must-exist and create checks, but not the overwrite question
  // for saving.
  const bool validate = !(o.Flags & OFN_NOVALIDATE);
  if (validate && !f.IsFolder(dir)) {
    ShowProblem(s, path + "\nPath does not exist.\nPlease verify the correct path was given.");
    return;
  }
  // Comes before the create question, so with both flags set a missing file is refused and the
  // question isn't asked.
  if (validate && !s.save && (o.Flags & OFN_FILEMUSTEXIST) && !f.IsFile(path)) {
    ShowProblem(s, FileNotFoundText(NameOf(path)));
    return;
  }
  if (validate && !s.save && (o.Flags & OFN_CREATEPROMPT) && !f.IsFile(path)) {
    std::string q = path + "\nThis file does not exist.\nDo you want to create it?";
    if (MessageBox(s.dialog, q.c_str(), GetWindowTextString(s.dialog).c_str(), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
      return;
  }
  if (s.save && (o.Flags & OFN_OVERWRITEPROMPT) && f.IsFile(path)) {
    std::string q = path + " already exists.\nDo you want to replace it?";
    if (MessageBox(s.dialog, q.c_str(), GetWindowTextString(s.dialog).c_str(),
                   MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return;
  }
  if (!o.lpstrFile || o.nMaxFile < path.size() + 1) {
    // Too small a buffer: its first two bytes say the size needed.
    if (o.lpstrFile && o.nMaxFile >= 2) {
      // The size is capped at 65535 because it is stored in a 16-bit value.
      const WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(o.lpstrFile, &need, sizeof need);
    }
    // The error is recorded before the dialog ends; RunFileDialog passes it on, and IDABORT makes
    // it return FALSE.
    s.error = FNERR_BUFFERTOOSMALL;
    EndDialog(s.dialog, IDABORT);
    return;
  }
  std::memcpy(o.lpstrFile, path.c_str(), path.size() + 1);
  const size_t slash = path.find_last_of('\\');
  // Offsets count from the start of the path. For "C:\a\b.txt" the last slash is at 4, so the name
  // starts at 5; the dot is at 6, so the extension starts at 7.
  o.nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = path.find_last_of('.');
  // A dot counts only after the first character of the name. In "C:\v1.0\readme" and "C:\.cfg"
  // there is no extension, and the offset is the path's length, where the terminating zero stands.
  o.nFileExtension =
      static_cast<WORD>(dot != std::string::npos && dot > o.nFileOffset ? dot + 1 : path.size());
  if (o.lpstrFileTitle && o.nMaxFileTitle > 0) {
    std::string title = path.substr(o.nFileOffset);
    // A longer title is cut to leave room for the terminating zero.
    const size_t n = std::min<size_t>(title.size(), o.nMaxFileTitle - 1);
    std::memcpy(o.lpstrFileTitle, title.data(), n);
    o.lpstrFileTitle[n] = '\0';
  }
  // The caller's index counts from 1, ours from 0.
  o.nFilterIndex = static_cast<DWORD>(s.filterIndex + 1);
  if (!ext.empty() && !IEquals(path.substr(o.nFileExtension), ext))
    o.Flags |= OFN_EXTENSIONDIFFERENT;
  else
    o.Flags &= ~OFN_EXTENSIONDIFFERENT;
  s.selection = path.substr(o.nFileOffset);
  // The caller's structure is filled before the hook is asked, so that the hook can read the
  // chosen path from it. After a refusal those fields keep the refused name.
  if (Notify(s, CDN_FILEOK)) return;  // the hook refused the name
  // The hook may have destroyed the dialog during the notification.
  if (!IsWindow(s.dialog)) return;
  EndDialog(s.dialog, IDOK);
}

// Fits the dialog to the standard controls plus the hook's panel. If the panel has an stc32
// control, the panel covers the whole client area and the standard controls move to that control's
// place; otherwise the panel goes below them. A placeholder at (0, 40) in a panel 430 x 400 gives
// offsetY 40 and height max(400, 40 + 284) = 400.
void LayOut(FileDialogState& s) {
  DialogState* d = DialogFromHwnd(s.dialog);
  int offsetX = 0, offsetY = 0;
  int width = kBlockWidth, height = kBlockHeight;
  if (s.panel) {
    RECT pr{};
    GetClientRect(s.panel, &pr);
    HWND placeholder = GetDlgItem(s.panel, stc32);
    if (placeholder) {
      // It only marks the place of the standard controls.
      ShowWindow(placeholder, SW_HIDE);
      RECT r{};
      GetWindowRect(placeholder, &r);
      POINT tl{r.left, r.top};
      ScreenToClient(s.panel, &tl);
      offsetX = tl.x;
      offsetY = tl.y;
      width = std::max<int>(pr.right, offsetX + kBlockWidth);
      height = std::max<int>(pr.bottom, offsetY + kBlockHeight);
      MoveWindow(s.panel, d->origin.x, d->origin.y, width, height, FALSE);
    } else {
      width = std::max<int>(kBlockWidth, pr.right);
      height = kBlockHeight + pr.bottom;
      MoveWindow(s.panel, d->origin.x, d->origin.y + kBlockHeight, width, pr.bottom, FALSE);
    }
    // The panel is a sibling of the standard controls and can lie under them, so it goes to the
    // bottom of the order to leave them visible and clickable.
    SetWindowPos(s.panel, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (offsetX || offsetY) {
    for (HWND c : ChildrenInOrder(s.dialog)) {
      if (c == s.panel) continue;
      RECT r{};
      GetWindowRect(c, &r);
      // GetWindowRect gives screen coordinates, while MoveWindow wants a child's position in its
      // parent's client area.
      POINT tl{r.left, r.top};
      ScreenToClient(s.dialog, &tl);
      MoveWindow(c, tl.x + offsetX, tl.y + offsetY, r.right - r.left, r.bottom - r.top, FALSE);
    }
  }
  RECT w{};
  GetWindowRect(s.dialog, &w);
  // The origin holds the frame's thickness: x is the side border, also used at the bottom, and y
  // includes the caption. With an origin of (3, 22) the plain block would need 430 + 6 = 436 by
  // 284 + 22 + 3 = 309.
  MoveWindow(s.dialog, w.left, w.top, width + 2 * d->origin.x, height + d->origin.y + d->origin.x, FALSE);
}

// Forwards the panel's messages to the caller's hook. The state belongs to the file dialog, so it
// is looked up through the panel's parent.
INT_PTR PanelProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam) {
  FileDialogState* s = StateOf(GetParent(panel));
  if (!s || !s->ofn->lpfnHook) return FALSE;
  return static_cast<INT_PTR>(s->ofn->lpfnHook(panel, msg, wParam, lParam));
}

// The order inside WM_INITDIALOG matters: the panel is made, the dialog is sized and centred, the
// folder is filled, and only then does the hook hear CDN_INITDONE. The CDM messages put their
// answers in DWLP_MSGRESULT and return TRUE for "handled".
INT_PTR FileDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  FileDialogState* s = StateOf(dialog);
  if (!s) return FALSE;
  switch (msg) {
    case WM_INITDIALOG: {
      // Set before anything else, as the helpers below reach the controls and the hook through it.
      s->dialog = dialog;
      HWND types = GetDlgItem(dialog, cmb1);
      for (const auto& f : s->filters)
        SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
      SendMessage(types, CB_SETCURSEL, static_cast<WPARAM>(s->filterIndex), 0);
      OPENFILENAMEA& o = *s->ofn;
      const bool hook = (o.Flags & OFN_ENABLEHOOK) && o.lpfnHook;
      const DialogTemplate* t = nullptr;
      if (o.Flags & OFN_ENABLETEMPLATE)
        t = FindDialogTemplate(static_cast<UINT>(reinterpret_cast<uintptr_t>(o.lpTemplateName)));
      // A hook without a template still gets an empty panel, because the panel is the window that
      // receives its notifications.
      if (t || hook) {
        DialogLayout panel = t ? LayoutFromTemplate(*t) : DialogLayout{};
        // Replaces the template's own style, so that the panel is a child of this dialog whatever
        // the template says.
        panel.style = WS_CHILD | DS_CONTROL | WS_VISIBLE | WS_CLIPSIBLINGS;
        panel.x = DialogFromHwnd(dialog)->origin.x;
        panel.y = DialogFromHwnd(dialog)->origin.y;
        panel.caption.clear();
        s->panel = CreateDialogWindow(o.hInstance, panel, dialog, PanelProc, reinterpret_cast<LPARAM>(s->ofn),
                                      false);
        // Making the panel runs the hook's WM_INITDIALOG, which may have closed the dialog.
        if (!IsWindow(dialog)) return FALSE;
      }
      LayOut(*s);
      {
        RECT w{};
        GetWindowRect(dialog, &w);
        RECT screen = ScreenRectForDialogs();
        // Centring has to follow LayOut, which changes the size. On a screen from 0 to 800 a
        // dialog 436 wide gets left (800 - 436) / 2 = 182.
        MoveWindow(dialog, (screen.left + screen.right - (w.right - w.left)) / 2,
                   (screen.top + screen.bottom - (w.bottom - w.top)) / 2, w.right - w.left, w.bottom - w.top,
                   FALSE);
      }
      if (!Navigate(*s, s->initialFolder, false))
        Navigate(*s, GetFileDialogFileSystem().CurrentDirectory(), false);
      Notify(*s, CDN_INITDONE);
      if (!IsWindow(dialog)) return FALSE;
      // Written after CDN_INITDONE, so a name the hook puts in the box during that notification is
      // replaced by this one.
      SetDlgItemText(dialog, edt1, s->initialName.c_str());
      s->selection = s->initialName;
      Notify(*s, CDN_FOLDERCHANGE);
      if (!IsWindow(dialog)) return FALSE;
      SetFocus(GetDlgItem(dialog, edt1));
      SendDlgItemMessage(dialog, edt1, EM_SETSEL, 0, -1);
      // FALSE tells the dialog engine that the focus has already been set.
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == IDOK && code == BN_CLICKED) {
        Accept(*s);
      } else if (id == IDCANCEL && code == BN_CLICKED) {
        EndDialog(dialog, IDCANCEL);
      } else if (id == kFileDialogUpButton && code == BN_CLICKED) {
        Navigate(*s, ParentOf(s->folder), true);
      } else if (id == lst1 && code == LBN_SELCHANGE) {
        ListSelectionChanged(*s);
      } else if (id == lst1 && code == LBN_DBLCLK) {
        // Works from the selection that ListSelectionChanged recorded, not from the list box
        // itself.
        if (s->selectionIsFolder)
          Navigate(*s, s->folder + s->selection, true);
        else
          Accept(*s);
      } else if (id == edt1 && code == EN_CHANGE && !s->settingName) {
        // Typing replaces a choice made in the list, so a folder highlighted earlier is no longer
        // the one the buttons act on.
        s->selection = GetDlgItemTextString(dialog, edt1);
        s->selectionIsFolder = false;
      } else if (id == cmb1 && code == CBN_SELCHANGE) {
        const LRESULT i = SendDlgItemMessage(dialog, cmb1, CB_GETCURSEL, 0, 0);
        if (i >= 0) {
          s->filterIndex = static_cast<int>(i);
          // Picking a type ends a wildcard typed by hand; left in place, it would go on overriding
          // the new type in CurrentPatterns.
          s->customPattern.clear();
          // Updated before CDN_TYPECHANGE goes out, so the hook sees the new index.
          s->ofn->nFilterIndex = static_cast<DWORD>(i + 1);
          FillList(*s);
          Notify(*s, CDN_TYPECHANGE);
        }
      } else if (id == cmb2 && code == CBN_SELCHANGE) {
        const LRESULT i = SendDlgItemMessage(dialog, cmb2, CB_GETCURSEL, 0, 0);
        if (i >= 0 && i < static_cast<LRESULT>(s->folderChoices.size()) &&
            !Navigate(*s, s->folderChoices[static_cast<size_t>(i)], true)) {
          ShowProblem(*s, WithoutSlash(s->folderChoices[static_cast<size_t>(i)]) + " is not accessible.");
          // The combo already shows the folder that failed; rebuilding it puts the selection back
          // on the one still open.
          FillFolderCombo(*s);
        }
      }
      return TRUE;
    }
    case CDM_GETFILEPATH:
      return CopyResult(dialog, SelectedPath(*s), wParam, lParam);
    case CDM_GETFOLDERPATH:
      return CopyResult(dialog, WithoutSlash(s->folder), wParam, lParam);
    case CDM_GETSPEC:
      return CopyResult(dialog, GetDlgItemTextString(dialog, edt1), wParam, lParam);
    case CDM_SETCONTROLTEXT:
      SetDlgItemText(dialog, static_cast<int>(wParam), reinterpret_cast<LPCSTR>(lParam));
      SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
      return TRUE;
    case CDM_HIDECONTROL:
      ShowWindow(GetDlgItem(dialog, static_cast<int>(wParam)), SW_HIDE);
      SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
      return TRUE;
    case CDM_SETDEFEXT:
      s->defExt = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
      return TRUE;
    case CDM_SELECTNAME: {
      HWND list = GetDlgItem(dialog, lst1);
      // Starting at -1 searches from the top of the list. Folders are found by their bracketed
      // text and then turned down by the item data test.
      const LRESULT i = SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
      if (i < 0 || SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 1) {
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, FALSE);
        return TRUE;
      }
      SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      // LB_SETCURSEL sends no LBN_SELCHANGE, so the name box and the hook are brought up to date
      // by this call.
      ListSelectionChanged(*s);
      SetWindowLongPtr(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Shared by open and save. The state sits on this stack frame, which outlives the dialog because
// the modal loop runs inside this call.
BOOL RunFileDialog(OPENFILENAMEA* ofn, bool save) {
  LastError() = 0;
  if (!ofn) {
    LastError() = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  FileDialogState s;
  s.ofn = ofn;
  s.save = save;
  s.filters = ParseFilter(ofn->lpstrFilter);
  // The caller counts filters from 1, and 0 means none chosen. Both 0 and an index past the end
  // select the first: with 3 filters, 3 becomes 2 and 4 becomes 0.
  s.filterIndex = ofn->nFilterIndex ? static_cast<int>(ofn->nFilterIndex) - 1 : 0;
  if (s.filterIndex >= static_cast<int>(s.filters.size())) s.filterIndex = 0;
  s.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  // Checked before any window exists, so a missing template gets its own error code.
  if ((ofn->Flags & OFN_ENABLETEMPLATE) &&
      !FindDialogTemplate(static_cast<UINT>(reinterpret_cast<uintptr_t>(ofn->lpTemplateName)))) {
    LastError() = CDERR_FINDRESFAILURE;
    return FALSE;
  }
  FileDialogFileSystem& f = GetFileDialogFileSystem();
  // Taken before the dialog opens, since Navigate changes the current directory.
  const std::string startCwd = f.CurrentDirectory();
  std::string given = ofn->lpstrFile ? std::string(ofn->lpstrFile) : std::string();
  if (ofn->lpstrFile && ofn->nMaxFile && given.size() >= ofn->nMaxFile) given.resize(ofn->nMaxFile - 1);
  std::string initialFolder;
  // A full path is split into a folder and a name: "C:\a\b.txt" starts in "C:\a\" with "b.txt" in
  // the box, while an existing folder opens with an empty box. Anything else, such as "b.txt",
  // goes into the box as it is.
  if (given.find('\\') != std::string::npos && IsDrivePath(given)) {
    if (f.IsFolder(given)) {
      initialFolder = given;
    } else {
      initialFolder = ParentOf(given);
      s.initialName = NameOf(given);
    }
  } else {
    s.initialName = given;
  }
  // The folder is taken from the given path first, then from lpstrInitialDir, then from the
  // current directory; one that doesn't exist is passed over.
  if (initialFolder.empty() || !f.IsFolder(initialFolder)) {
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && f.IsFolder(ofn->lpstrInitialDir))
      initialFolder = ofn->lpstrInitialDir;
    else
      initialFolder = startCwd;
  }
  s.initialFolder = initialFolder;

  DialogLayout layout;
  layout.caption = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  layout.role = DialogRole::kFileDialog;
  layout.roleData = &s;
  layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  layout.width = kBlockWidth;
  layout.height = kBlockHeight;
  // Pixel positions within the block of kBlockWidth by kBlockHeight. The combo boxes' heights are
  // the closed box of 21 plus the room for the open list.
  layout.items = {
      ControlAt(stc4, ControlKind::kStatic, save ? "Save &in:" : "Look &in:", 8, 12, 62, 16),
      ControlAt(cmb2, ControlKind::kDropDownList, "", 72, 8, 260, 21 + 160),
      ControlAt(kFileDialogUpButton, ControlKind::kPushButton, "&Up", 338, 8, 84, 21),
      ControlAt(lst1, ControlKind::kListBox, "", 8, 36, 414, 182),
      ControlAt(stc3, ControlKind::kStatic, "File &name:", 8, 230, 82, 16),
      ControlAt(edt1, ControlKind::kEdit, "", 92, 226, 240, 21),
      ControlAt(IDOK, ControlKind::kDefPushButton, save ? "&Save" : "&Open", 338, 225, 84, 23),
      ControlAt(stc2, ControlKind::kStatic, save ? "Save as &type:" : "Files of &type:", 8, 258, 82, 16),
      ControlAt(cmb1, ControlKind::kDropDownList, "", 92, 254, 240, 21 + 100),
      ControlAt(IDCANCEL, ControlKind::kPushButton, "Cancel", 338, 253, 84, 23),
  };
  HWND owner = ofn->hwndOwner && IsWindow(ofn->hwndOwner) ? ofn->hwndOwner : nullptr;
  HWND dlg = CreateDialogWindow(ofn->hInstance, layout, owner, FileDialogProc, 0, true);
  if (!dlg) {
    LastError() = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  const INT_PTR r = RunModalDialog(dlg);
  // Applies after Cancel as well, because browsing alone has already moved the directory.
  if (ofn->Flags & OFN_NOCHANGEDIR) f.SetCurrentDirectory(startCwd);
  // Stays 0 after a plain Cancel, which lets the caller tell that from a failure.
  LastError() = s.error;
  return r == IDOK ? TRUE : FALSE;
}

// ---- The folder dialog ----

struct FolderDialogState {
  BROWSEINFOA* info = nullptr;
  HWND dialog = nullptr;
  // The open folder, and after OK the chosen one, which SHBrowseForFolder reads once the loop has
  // ended.
  std::string folder;
  // In the order of the drive combo, whose index is used to look up this vector.
  std::vector<std::string> drives;
};

FolderDialogState* FolderStateOf(HWND dialog) {
  DialogState* d = DialogFromHwnd(dialog);
  return d && d->role == DialogRole::kFolderDialog ? static_cast<FolderDialogState*>(d->roleData) : nullptr;
}

// Turns the highlighted row into a path: in "C:\a\", "[src]" gives "C:\a\src\", "[..]" gives
// "C:\", and no selection gives the open folder itself.
std::string FolderSelection(FolderDialogState& s) {
  HWND list = GetDlgItem(s.dialog, kFolderDialogList);
  const LRESULT i = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (i < 0) return s.folder;
  const int n = static_cast<int>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
  std::string t(static_cast<size_t>(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<size_t>(n));
  if (t == "[..]") return ParentOf(s.folder);
  if (t.size() >= 2 && t.front() == '[') return WithSlash(s.folder + t.substr(1, t.size() - 2));
  return s.folder;
}

// The list passed with BFFM_SELCHANGED lives on this stack frame, so the callback must copy the
// path if it wants to keep it. Other messages carry 0.
void FolderCallback(FolderDialogState& s, UINT msg, const std::string& path) {
  if (!s.info->lpfn) return;
  ITEMIDLIST id{WithoutSlash(path)};
  s.info->lpfn(s.dialog, msg, msg == BFFM_SELCHANGED ? reinterpret_cast<LPARAM>(&id) : 0, s.info->lParam);
}

// Like Navigate, it lists first and changes nothing on failure. Opening a folder counts as
// selecting it, so a success ends with BFFM_SELCHANGED.
bool FolderNavigate(FolderDialogState& s, const std::string& folder) {
  std::vector<FileDialogFileSystem::Entry> entries;
  std::string f = WithSlash(Normalise(folder));
  if (!GetFileDialogFileSystem().List(f, &entries)) return false;
  s.folder = f;
  HWND list = GetDlgItem(s.dialog, kFolderDialogList);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  // A root has no parent to go to, so it gets no "[..]" row.
  if (WithoutSlash(f).size() > 3) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
  for (const auto& e : entries)
    if (e.folder) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("[" + e.name + "]").c_str()));
  SetDlgItemText(s.dialog, kFolderDialogPath, WithoutSlash(f).c_str());
  HWND drives = GetDlgItem(s.dialog, cmb2);
  for (size_t i = 0; i < s.drives.size(); ++i)
    if (IEquals(s.drives[i].substr(0, 2), f.substr(0, 2))) SendMessage(drives, CB_SETCURSEL, i, 0);
  FolderCallback(s, BFFM_SELCHANGED, f);
  return true;
}

INT_PTR FolderDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  FolderDialogState* s = FolderStateOf(dialog);
  if (!s) return FALSE;
  switch (msg) {
    case WM_INITDIALOG: {
      s->dialog = dialog;
      HWND drives = GetDlgItem(dialog, cmb2);
      for (const std::string& d : s->drives)
        SendMessage(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WithoutSlash(d).c_str()));
      FolderNavigate(*s, s->folder);
      // Sent once the list is filled, so the callback can choose another folder with
      // BFFM_SETSELECTION. The first BFFM_SELCHANGED, from the line above, reaches it earlier than
      // this.
      FolderCallback(*s, BFFM_INITIALIZED, s->folder);
      return TRUE;
    }
    case BFFM_SETSELECTION: {
      std::string path;
      // wParam says what lParam points to: a path string if it is nonzero, an item id list if
      // zero. Null or an empty path leaves the folder as it is.
      if (wParam)
        path = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      else if (lParam)
        path = reinterpret_cast<const ITEMIDLIST*>(lParam)->path;
      if (!path.empty()) FolderNavigate(*s, path);
      return TRUE;
    }
    case BFFM_SETSTATUSTEXT:
      return TRUE;
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(dialog, IDOK), lParam ? TRUE : FALSE);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == IDOK && code == BN_CLICKED) {
        // Stored before the dialog ends, because the list box is gone by the time the result is
        // read.
        s->folder = FolderSelection(*s);
        EndDialog(dialog, IDOK);
      } else if (id == IDCANCEL && code == BN_CLICKED) {
        EndDialog(dialog, IDCANCEL);
      } else if (id == kFolderDialogList && code == LBN_DBLCLK) {
        FolderNavigate(*s, FolderSelection(*s));
      } else if (id == kFolderDialogList && code == LBN_SELCHANGE) {
        // A single click only reports the row; the open folder changes on a double click or on OK.
        FolderCallback(*s, BFFM_SELCHANGED, FolderSelection(*s));
      } else if (id == cmb2 && code == CBN_SELCHANGE) {
        const LRESULT i = SendMessage(GetDlgItem(dialog, cmb2), CB_GETCURSEL, 0, 0);
        if (i >= 0 && i < static_cast<LRESULT>(s->drives.size()))
          FolderNavigate(*s, s->drives[static_cast<size_t>(i)]);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

FileDialogState* FileDialogStateOf(HWND dialog) { return StateOf(dialog); }

}  // namespace plivex_widgets

using namespace plivex_widgets;

// The object stays the caller's and must live as long as it is set. Null brings back the built-in
// file system.
void SetFileDialogFileSystem(FileDialogFileSystem* f) { CurrentFs() = f; }
FileDialogFileSystem& GetFileDialogFileSystem() { return CurrentFs() ? *CurrentFs() : Builtin(); }

BOOL GetOpenFileName(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileName(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, true); }
DWORD CommDlgExtendedError() { return LastError(); }

std::string FileNotFoundText(const std::string& name) {
  return name + "\nFile not found.\nPlease verify the correct file name was given.";
}

// The caller owns the result and gives it back through ILFree or CoTaskMemFree. A null or empty
// path gives null.
LPITEMIDLIST ILCreateFromPath(LPCSTR path) {
  if (!path || !*path) return nullptr;
  auto* id = new ITEMIDLIST{WithoutSlash(path)};
  IdLists().insert(id);
  return id;
}

void ILFree(LPITEMIDLIST id) {
  // Erasing returns 1 just for a list still recorded, so null, a pointer from elsewhere and a
  // second call for the same list do nothing.
  if (id && IdLists().erase(id)) delete id;
}

void CoTaskMemFree(void* block) { ILFree(static_cast<LPITEMIDLIST>(block)); }

// The buffer must hold MAX_PATH characters, as no size is passed; a longer path is cut to fit.
BOOL SHGetPathFromIDList(LPCITEMIDLIST id, LPSTR path) {
  if (!id || !path) return FALSE;
  const size_t n = std::min<size_t>(id->path.size(), MAX_PATH - 1);
  std::memcpy(path, id->path.data(), n);
  path[n] = '\0';
  return TRUE;
}

LPITEMIDLIST SHBrowseForFolder(BROWSEINFOA* info) {
  if (!info) return nullptr;
  FolderDialogState s;
  s.info = info;
  FileDialogFileSystem& f = GetFileDialogFileSystem();
  s.drives = f.Drives();
  // pidlRoot sets the starting folder and not a limit: "[..]" and the drive combo still lead out
  // of it.
  s.folder = info->pidlRoot ? info->pidlRoot->path : f.CurrentDirectory();
  DialogLayout layout;
  layout.caption = "Browse for Folder";
  layout.role = DialogRole::kFolderDialog;
  layout.roleData = &s;
  layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  layout.width = 320;
  layout.height = 330;
  // SS_NOPREFIX on the path line keeps an '&' in a folder name from being taken as a shortcut
  // mark.
  layout.items = {
      ControlAt(kFolderDialogTitle, ControlKind::kStatic, info->lpszTitle ? info->lpszTitle : "", 10, 8, 300,
                32),
      ControlAt(cmb2, ControlKind::kDropDownList, "", 10, 42, 300, 21 + 100),
      ControlAt(kFolderDialogPath, ControlKind::kStatic, "", 10, 68, 300, 16, SS_NOPREFIX),
      ControlAt(kFolderDialogList, ControlKind::kListBox, "", 10, 86, 300, 200),
      ControlAt(IDOK, ControlKind::kDefPushButton, "OK", 148, 296, 75, 23),
      ControlAt(IDCANCEL, ControlKind::kPushButton, "Cancel", 235, 296, 75, 23),
  };
  layout.style |= DS_CENTER;
  HWND owner = info->hwndOwner && IsWindow(info->hwndOwner) ? info->hwndOwner : nullptr;
  HWND dlg = CreateDialogWindow(nullptr, layout, owner, FolderDialogProc, 0, true);
  if (!dlg) return nullptr;
  if (RunModalDialog(dlg) != IDOK) return nullptr;
  if (info->pszDisplayName) {
    std::string name = NameOf(WithoutSlash(s.folder));
    // NameOf gives nothing for a root, so "C:\" is shown in full.
    if (name.empty()) name = WithoutSlash(s.folder);
    const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.data(), n);
    info->pszDisplayName[n] = '\0';
  }
  return ILCreateFromPath(s.folder.c_str());
}

// ---- CFileDialog ----

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : m_bOpenFileDialog(openFileDialog) {
  m_pParentWnd = parent;
  if (filter) {
    filter_ = filter;
    // Turns the "Text|*.txt||" form into the zero-separated list that ParseFilter reads.
    for (char& c : filter_)
      if (c == '|') c = '\0';
  }
  // Two more zeros end the list even if the filter lacks its final bars.
  filter_.push_back('\0');
  filter_.push_back('\0');
  if (defaultExt) defExt_ = defaultExt;
  if (fileName) {
    const size_t n = std::min<size_t>(std::strlen(fileName), MAX_PATH - 1);
    std::memcpy(file_, fileName, n);
    file_[n] = '\0';
  }
  // These pointers lead into this object's own members. They are taken after filter_ has reached
  // its final length, since growing a string can move its text, and they hold only while the
  // object stays where it is.
  m_ofn.lpstrFilter = filter ? filter_.c_str() : nullptr;
  m_ofn.lpstrFile = file_;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrFileTitle = fileTitle_;
  m_ofn.nMaxFileTitle = MAX_PATH;
  m_ofn.lpstrDefExt = defaultExt ? defExt_.c_str() : nullptr;
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK;
  m_ofn.lpfnHook = HookProc;
  m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = OwnerHwnd();
  // Set again on each run, so changes made to m_ofn after construction can't cut the hook off from
  // this object.
  m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
  m_ofn.lpfnHook = HookProc;
  m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
  const BOOL ok = m_bOpenFileDialog ? GetOpenFileName(&m_ofn) : GetSaveFileName(&m_ofn);
  // The panel was destroyed with the dialog; from here on GetFolderPath returns an empty string.
  panel_ = nullptr;
  // A failure also shows up as IDCANCEL; CommDlgExtendedError tells it from a real Cancel.
  return ok ? IDOK : IDCANCEL;
}

// A static function has no object, so it finds the dialog's state through the panel's parent and
// the object through lCustData. Notifications are then passed on to the On... methods.
UINT_PTR CFileDialog::HookProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  FileDialogState* s = StateOf(::GetParent(hwnd));
  if (!s) return 0;
  auto* self = reinterpret_cast<CFileDialog*>(s->ofn->lCustData);
  if (!self) return 0;
  if (msg == WM_INITDIALOG) {
    self->panel_ = hwnd;
    return TRUE;
  }
  if (msg != WM_NOTIFY) return 0;
  auto* n = reinterpret_cast<OFNOTIFYA*>(lParam);
  switch (n->hdr.code) {
    case CDN_INITDONE:
      self->OnInitDone();
      break;
    case CDN_SELCHANGE:
      self->OnFileNameChange();
      break;
    case CDN_FOLDERCHANGE:
      self->OnFolderChange();
      break;
    case CDN_TYPECHANGE:
      self->OnTypeChange();
      break;
    case CDN_FILEOK: {
      const BOOL refuse = self->OnFileNameOK();
      // A nonzero OnFileNameOK refuses the name. The answer travels in DWLP_MSGRESULT because the
      // return value only says that the message was handled; Accept then keeps the dialog open.
      SetWindowLongPtr(hwnd, DWLP_MSGRESULT, refuse ? 1 : 0);
      return TRUE;
    }
    default:
      break;
  }
  return 0;
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile ? m_ofn.lpstrFile : ""); }
CString CFileDialog::GetFileName() const {
  std::string p = m_ofn.lpstrFile ? m_ofn.lpstrFile : "";
  return CString(NameOf(p));
}
// Counts from the last dot of the name: "a.tar.gz" gives "gz", and GetFileTitle gives "a.tar".
// Dots in folder names don't matter, as NameOf removes the folders first.
CString CFileDialog::GetFileExt() const {
  std::string n = NameOf(m_ofn.lpstrFile ? m_ofn.lpstrFile : "");
  auto dot = n.find_last_of('.');
  return CString(dot == std::string::npos ? std::string() : n.substr(dot + 1));
}
CString CFileDialog::GetFileTitle() const {
  std::string n = NameOf(m_ofn.lpstrFile ? m_ofn.lpstrFile : "");
  auto dot = n.find_last_of('.');
  return CString(dot == std::string::npos ? n : n.substr(0, dot));
}
// Works only while the dialog is open, since it asks the dialog itself. The path has no trailing
// slash except for a root.
CString CFileDialog::GetFolderPath() const {
  if (!panel_ || !IsWindow(panel_)) return CString();
  char buf[MAX_PATH] = {};
  ::SendMessage(::GetParent(panel_), CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(buf));
  return CString(buf);
}
