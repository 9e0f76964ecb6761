// The dialogs of the path services: the folder picker, the content-CD prompt and the missing track
// directory. Kept apart from the drawing helpers, whose GDI header does not mix with the dialog
// controls' one.
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/cdialog.h"
#include "platform/widgets/cwnd.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/registry_access.h"

// ---- User dialogs ----

namespace {

// Stays null until SetMediaDirectories is called, and VerifyMediaDirectory then returns 0. The
// pointer is only borrowed, as nothing here deletes the object.
MediaDirectories*& TheMediaDirectories() {
  static MediaDirectories* directories = nullptr;
  return directories;
}

// The shell calls this while SHBrowseForFolderA runs, so the start folder reaches it through the
// module state, which BrowseForFolder must fill before opening the dialog.
int BrowseCallback(HWND dialog, UINT msg, LPARAM, LPARAM) {
  if (msg != BFFM_INITIALIZED) return 0;
  const CString& start = GetFilesPathsState().browseStartFolder;
  if (LPITEMIDLIST id = ILCreateFromPath(start)) {
    // FALSE says that the last argument is an item list, not a path string. SendMessage returns
    // after the dialog has handled it, so the list can be freed next.
    SendMessage(dialog, BFFM_SETSELECTION, FALSE, reinterpret_cast<LPARAM>(id));
    CoTaskMemFree(id);
  }
  if (CWnd* wnd = CWnd::FromHandle(dialog)) wnd->CenterWindow();
  return 0;
}

int Ask(const std::string& text, UINT type) {
  return MessageBoxA(Shell().mainWindowHandle, text.c_str(), Shell().productTitle, type);
}

}  // namespace

CString BrowseForFolder(HWND owner, const CString& startFolder, UINT titleId) {
  GetFilesPathsState().browseStartFolder = startFolder;
  CString title(LoadStringText(titleId));
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info;
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseCallback;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  CString folder;
  // A cancelled dialog gives null. Otherwise the item list belongs to this function, which frees
  // it even when it yields no path.
  if (chosen) {
    char path[MAX_PATH] = {};
    if (SHGetPathFromIDListA(chosen, path)) folder = path;
    CoTaskMemFree(chosen);
  }
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '\\') folder += '\\';
  return folder;
}

void SetMediaDirectories(MediaDirectories* directories) { TheMediaDirectories() = directories; }

// The drive type picks the question: removable and CD drives offer Retry first, while network and
// other drives go straight to the offer to browse.
int32_t VerifyMediaDirectory(int32_t slot) {
  MediaDirectories* prefs = TheMediaDirectories();
  if (!prefs || slot < 0 || slot >= kPreferenceDirectoryCount) return 0;
  CString dir = prefs->GetDirectory(slot);
  if (IsFolder(dir)) return 1;
  // Matches are noted before any dialog opens. If slots 0 to 3 share the lost folder, one choice
  // replaces all four.
  bool same[kPreferenceDirectoryCount] = {};
  for (int32_t i = 0; i < kPreferenceDirectoryCount; ++i) same[i] = prefs->GetDirectory(i) == dir;

  UINT type = dir.GetLength() >= 2 && dir[1] == ':' ? GetDriveTypeA(dir.Left(3)) : DRIVE_FIXED;
  bool browse;
  if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) {
    while (true) {
      int answer = Ask(FormatStringId(680, {dir.str()}), MB_RETRYCANCEL | MB_ICONINFORMATION);
      if (answer == IDRETRY) {
        if (IsFolder(dir)) return 1;
        continue;
      }
      break;
    }
    browse = Ask(LoadStringText(684), MB_YESNO | MB_ICONQUESTION) == IDYES;
  } else if (type == DRIVE_REMOTE) {
    browse = Ask(FormatStringId(682, {dir.str()}), MB_YESNO | MB_ICONQUESTION) == IDYES;
  } else {
    browse = Ask(FormatStringId(676, {dir.str()}), MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  if (!browse) return 0;

  HWND main = Shell().mainWindowHandle;
  if (main) {
    InvalidateRect(main, nullptr, TRUE);
    UpdateWindow(main);
  }
  CString start;
  // Tested again because the folder may have come back while the questions were open.
  if (IsFolder(dir)) {
    start = dir;
  } else if (IsFolder(Shell().cdTracksFolder)) {
    start = Shell().cdTracksFolder;
  } else {
    char above[MAX_PATH];
    GetParentDirectory(Shell().startupFolder, above);
    start = above;
  }
  CString chosen = BrowseForFolder(main, start, 678);
  if (chosen.IsEmpty() || chosen == "\\") return 0;
  for (int32_t i = 0; i < kPreferenceDirectoryCount; ++i) {
    if (same[i]) prefs->SetDirectory(i, chosen);
  }
  prefs->CommitAndSave();
  return 1;
}

int32_t PromptForTrackCD() {
  CString folder(Shell().cdTracksFolder);
  // Without the registry subkey, or with the tracks folder off a CD-ROM drive, this returns 1
  // without testing that the folder exists.
  if (!HasContentCDSubkey() || GetDriveTypeA(folder.Left(3)) != DRIVE_CDROM) return 1;
  CString text(FormatStringId(2098, {"Plivex Studio", folder.Left(2).str()}));
  if (IsFolder(folder)) return 1;
  while (true) {
    int answer = AfxMessageBox(text, MB_RETRYCANCEL | MB_ICONINFORMATION);
    // Anything but Retry (Cancel, or a box that could not be shown) gives up.
    if (answer != IDRETRY) return 0;
    if (IsFolder(folder)) return 1;
  }
}
