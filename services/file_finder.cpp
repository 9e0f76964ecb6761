#include "services/file_finder.h"

#include <string>

#include "app/state/shell_state.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/win/files.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "services/safe_save.h"

PLIVEX_IMPLEMENT_SERIAL(CFileFinder, CObject, 1)

namespace {

constexpr uint32_t kSearchingForText = 41101;  // "Searching for "
int32_t g_cancel = 0;

int IndexOf(const CStringArray& list, const CString& text) {
  for (int i = 0; i < list.GetSize(); ++i) {
    if (list[i] == text) return i;
  }
  return -1;
}

}  // namespace

int32_t& FileSearchCancelFlag() { return g_cancel; }

bool IsSafeWantedName(const CString& name) {
  return !name.IsEmpty() && name.Find('/') < 0 && name.Find('\\') < 0 && name.Find("..") < 0;
}

CFileFinder::CFileFinder() = default;

CFileFinder::~CFileFinder() { CloseSearchDialog(); }

void CFileFinder::AddSearchRoot(CString& folder, uint16_t recursive) {
  if (folder.IsEmpty()) return;
  if (folder[folder.GetLength() - 1] != '\\') folder += '\\';
  if (IsSearchRoot(folder)) return;
  roots_.Add(folder);
  recursive_.Add(recursive);
}

void CFileFinder::AddSearchRootSz(const char* folder, uint16_t recursive) {
  CString text(folder);
  AddSearchRoot(text, recursive);
}

void CFileFinder::AddSearchRootFirst(const CString& folder, uint16_t recursive) {
  if (roots_.IsEmpty()) {
    roots_.Add(folder);
    recursive_.Add(recursive);
    return;
  }
  if (IsSearchRoot(folder)) return;
  roots_.InsertAt(0, folder);
  recursive_.InsertAt(0, recursive);
}

void CFileFinder::AddSearchRootFirstSz(const char* folder, uint16_t recursive) {
  AddSearchRootFirst(CString(folder), recursive);
}

int32_t CFileFinder::IsSearchRoot(const CString& folder) const {
  return IndexOf(roots_, folder) >= 0 ? 1 : 0;
}

void CFileFinder::AddExcluded(const CString& folder) {
  if (!IsExcluded(folder)) excluded_.Add(folder);
}

int32_t CFileFinder::IsExcluded(const CString& folder) const {
  return IndexOf(excluded_, folder) >= 0 ? 1 : 0;
}

void CFileFinder::ExcludeRecycleBins() {
  CString bin("A:\\Recycled\\");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    bin.SetAt(0, letter);
    AddExcluded(bin);
  }
}

int32_t CFileFinder::IsVisited(const CString& folder) const { return IndexOf(visited_, folder) >= 0 ? 1 : 0; }

void CFileFinder::AddVisited(const CString& folder) { visited_.Add(folder); }

void CFileFinder::ClearVisited() { visited_.RemoveAll(); }

int32_t CFileFinder::Find(const CString& wantedPath, CString& result, BOOL showDialog) {
  wantedPath_ = wantedPath;
  const int slash = wantedPath.ReverseFind('\\');
  wantedName_ = slash < 0 ? wantedPath : wantedPath.Mid(slash + 1);
  // The name comes from a mix file: one that could lead out of the roots is not looked for.
  if (!IsSafeWantedName(wantedName_)) {
    result.Empty();
    return 0;
  }
  return SearchRoots(result, showDialog);
}

int32_t CFileFinder::SearchRoots(CString& result, BOOL showDialog) {
  CLongJob job;
  result.Empty();
  g_cancel = 0;
  if (showDialog) OpenSearchDialog();
  bool found = false;
  for (int i = 0; i < roots_.GetSize() && !found; ++i) {
    const CString root = roots_[i];
    UpdateSearchDialog(root);
    result = root + wantedName_;
    if (recursive_[i]) {
      CString folder = root;
      if (SearchFolder(folder, wantedName_)) {
        result = folder + wantedName_;
        found = true;
      }
    } else if (PathExists(result)) {
      found = true;
    }
    if (!found && IsCancelled()) break;
  }
  if (!found) result.Empty();
  CloseSearchDialog();
  return found ? 1 : 0;
}

int32_t CFileFinder::SearchFolder(CString& folder, const CString& name) {
  if (IsCancelled()) return 0;
  if (IsExcluded(folder) || IsVisited(folder)) return 0;
  AddVisited(folder);
  UpdateSearchDialog(folder);
  // A folder whose path no longer fits a Windows path cannot be entered (this also ends a loop of
  // linked folders).
  if (folder.GetLength() + 3 >= MAX_PATH) return 0;
  const CString pattern = folder + "*.*";
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int32_t found = 0;
  do {
    const CString entryName(entry.cFileName);
    if (entryName == "." || entryName == "..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CString sub = folder + entryName + "\\";
      if (SearchFolder(sub, name)) {
        folder = sub;
        found = 1;
      }
    } else if (entryName == name) {
      found = 1;
    }
  } while (!found && FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

bool CFileFinder::PathExists(const CString& path) {
  if (path.GetLength() > kFinderStatPathMax) return false;
  // A folder named like the file is not the file: only a regular file counts.
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CFileFinder::OpenSearchDialog() {
  HWND dialog = CreateDialogParamA(nullptr, IDD_FILE_SEARCH, Shell().mainWindowHandle, SearchDialogProc, 0);
  if (!dialog) return;
  dialog_ = dialog;
  CenterWindowOnScreen(dialog);
  pathText_ = GetDlgItem(dialog, IDC_FILE_SEARCH_PATH);
  std::string caption = LoadStringText(kSearchingForText) + wantedName_.str();
  if (caption.size() > static_cast<size_t>(MAX_PATH - 1)) caption.resize(MAX_PATH - 1);
  SetWindowText(dialog, caption.c_str());
  dialogOpen_ = 1;
  lastRefresh_ = timeGetTime();
}

void CFileFinder::UpdateSearchDialog(const CString& folder) {
  if (!dialogOpen_) return;
  const uint32_t now = timeGetTime();
  if (now - lastRefresh_ <= refreshInterval_) return;
  ShowWindow(dialog_, SW_SHOW);
  if (pathText_) FitPathToControl(pathText_, folder);
  PumpSearchDialog();
  lastRefresh_ = now;
}

void CFileFinder::PumpSearchDialog() {
  UpdateWindow(dialog_);
  MSG msg{};
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      // A quit asked for during the search is the outer loop's to act on: keep it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessageA(dialog_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

void CFileFinder::CloseSearchDialog() {
  if (!dialogOpen_) return;
  DestroyWindow(dialog_);
  UpdateWindow(Shell().mainWindowHandle);
  dialog_ = nullptr;
  pathText_ = nullptr;
  dialogOpen_ = 0;
}

int32_t CFileFinder::IsCancelled() const { return dialogOpen_ && g_cancel ? 1 : 0; }

INT_PTR CFileFinder::SearchDialogProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
    case WM_COMMAND:
    case WM_DESTROY:
      g_cancel = 1;
      ShowWindow(dialog, SW_HIDE);
      return TRUE;
    default:
      return FALSE;
  }
}

int32_t CFileFinder::SaveSearchRoots(const CString& file) const {
  // A text file as the text mode writes it: each line ends in CR LF.
  std::string text;
  for (int i = 0; i < roots_.GetSize(); ++i) {
    // A root whose line would not fit is not kept: it could not be read back whole.
    if (roots_[i].GetLength() + 1 > kSearchRootLineMax) continue;
    text += roots_[i].str();
    text += "\r\n";
  }
  const SaveOutcome outcome =
      SaveFileSafely(file, [&](CFile& out) { out.Write(text.data(), static_cast<uint32_t>(text.size())); });
  return outcome.Saved() ? 1 : 0;
}

int32_t CFileFinder::LoadSearchRoots(const CString& file) {
  std::string host;
  CFile in;
  if (file.IsEmpty() || !WindowsPathToLinux(file.view(), host) ||
      !in.Open(host.c_str(), CFile::modeRead | CFile::shareDenyNone)) {
    return 0;
  }
  // Read as the text mode reads (CR LF is a line end), in pieces: a line longer than a root may be,
  // or one holding a NUL, is dropped whole and costs no memory, and a file of endless lines adds at
  // most kMaxFileSearchRoots roots.
  std::string line;
  bool dropped = false;
  int added = 0;
  auto endLine = [&] {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (!dropped && !line.empty() && added < kMaxFileSearchRoots) {
      CString root(line);
      const int before = roots_.GetSize();
      AddSearchRoot(root, 1);
      // A root that the added '\' makes too long for its line is not kept either.
      if (roots_.GetSize() > before && root.GetLength() + 1 > kSearchRootLineMax) {
        roots_.RemoveAt(before);
        recursive_.RemoveAt(before);
      } else if (roots_.GetSize() > before) {
        ++added;
      }
    }
    line.clear();
    dropped = false;
  };
  try {
    uint8_t buffer[4096];
    for (uint32_t n; (n = in.Read(buffer, sizeof buffer)) > 0;) {
      for (uint32_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(buffer[i]);
        if (c == '\n') {
          endLine();
        } else if (c == '\0' || line.size() >= static_cast<size_t>(kSearchRootLineMax)) {
          dropped = true;
        } else if (!dropped) {
          line += c;
        }
      }
    }
    endLine();
    in.Close();
  } catch (CException&) {
    in.Abort();
  }
  return 1;
}

void CFileFinder::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    schema_ = 1;
    ar << schema_;
  } else {
    ar >> schema_;
  }
}
