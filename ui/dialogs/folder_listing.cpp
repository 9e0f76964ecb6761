/*
 * Lists a folder, filtered by type codes, into a list box or a popup menu, and reads the chosen
 * list item back. Both listings walk the folder with one search handle, skip ".", test the name
 * and show a folder in brackets. Whether an item is a folder is kept beside its text, in the list
 * box's item data or in the entries vector, and GetDirectoryListSelection relies on that mark, not
 * on the brackets. A finished listing makes the start-up drive and folder current again.
 */
#include "ui/dialogs/folder_listing.h"

#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/menu.h"
#include "platform/win/files.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"

namespace {

// Folds ASCII letters only, so other bytes pass through unchanged whatever the locale. A null
// pointer gives an empty string.
std::string Upper(const char* text) {
  std::string s(text ? text : "");
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Compares as _mbsicmp does: both folded to lower case, then byte by byte.
int CompareFolded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Unsigned, so bytes from 0x80 up sort after ASCII, not before it. Folding to lower case also
    // decides where '[' (0x5B) falls: after digits and before letters, since 'A' (0x41) becomes
    // 'a' (0x61).
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// "C:\Mix" and "C:\Mix\" both give "C:\Mix\*.*". An empty folder gives plain "*.*", which searches
// the current folder.
CString ListingPattern(const CString& folder) {
  CString pattern = folder;
  if (!pattern.IsEmpty() && pattern[pattern.GetLength() - 1] != '\\') pattern += '\\';
  return pattern + "*.*";
}

CString ItemText(const char* name, bool isFolder) {
  return isFolder ? CString("[") + name + "]" : CString(name);
}

}  // namespace

// The extension keeps its dot and holds no other, so its substring tests work as prefix tests:
// ".FXP" passes kTypeEffect and ".MIDI" passes kTypeMidi, while "kick.trk.bak" is judged by
// ".BAK". A folder goes through the same tests, so one named "old.trk" passes kTypeTrack even
// without kTypeFolder.
bool IsTakenByTypeCodes(const char* name, bool isFolder, const uint8_t* codes) {
  if (!name || !codes) return false;
  const std::string upper = Upper(name);
  const size_t dot = upper.rfind('.');
  const std::string ext = dot == std::string::npos ? upper : upper.substr(dot);
  for (const uint8_t* c = codes; *c; ++c) {
    switch (*c) {
      case kTypeTrack:
        if (Contains(ext, ".TRK")) return true;
        break;
      case kTypeWav:
        if (Contains(ext, ".WAV")) return true;
        break;
      case kTypeMix:
        if (Contains(ext, ".MIX")) return true;
        break;
      case kTypeSong:
        if (Contains(ext, ".SNG")) return true;
        break;
      case kTypeSettings:
        if (Contains(upper, "SETTINGS.TXT")) return true;
        break;
      case kTypeIndex:
        if (Contains(upper, "INDEX.TXT")) return true;
        break;
      case kTypeEffect:
        if (Contains(ext, ".FX")) return true;
        break;
      case kTypeMidi:
        if (Contains(ext, ".MID")) return true;
        break;
      case kTypeAny:
        return true;
      case kTypeFolder:
        if (isFolder) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// _chdrive counts drives from 1 for A, so a value of 0 or less is skipped, as is an empty folder.
void RestoreStartupFolder() {
  if (Shell().startupDrive > 0) _chdrive(Shell().startupDrive);
  if (Shell().startupFolder[0]) _chdir(Shell().startupFolder);
}

int32_t FillDirectoryList(HWND dialog, int listId, const CString& folder, const uint8_t* codes,
                          int captionId) {
  WIN32_FIND_DATAA entry;
  // Opened before the caption or the list is touched, so a folder that cannot be read leaves both
  // as they were.
  HANDLE search = FindFirstFileA(ListingPattern(folder), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  SetDlgItemText(dialog, captionId, folder);
  SendDlgItemMessage(dialog, listId, LB_RESETCONTENT, 0, 0);
  do {
    const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // In a do-while loop, continue goes to the condition, so the next entry is still fetched after
    // a skip.
    if (isFolder && std::strcmp(entry.cFileName, ".") == 0) continue;
    if (!IsTakenByTypeCodes(entry.cFileName, isFolder, codes)) continue;
    const CString text = ItemText(entry.cFileName, isFolder);
    const LRESULT at =
        SendDlgItemMessage(dialog, listId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // LB_ADDSTRING answers with the index where the item landed, which in a sorted list need not
    // be the end, or with a negative error code.
    if (at >= 0) {
      SendDlgItemMessage(dialog, listId, LB_SETITEMDATA, static_cast<WPARAM>(at),
                         isFolder ? kListItemFolder : 0);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  RestoreStartupFolder();
  return 1;
}

int32_t GetDirectoryListSelection(HWND dialog, char* out, int size, int listId) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  const LRESULT selected = SendDlgItemMessage(dialog, listId, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return 0;
  const LRESULT length = SendDlgItemMessage(dialog, listId, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
  if (length == LB_ERR) return 0;
  // Measured on the item text with its terminator: "[Drums]" needs 8 bytes. The folder form
  // "Drums\" is shorter, so this one test covers both copies below.
  if (length + 1 > size) return 1;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendDlgItemMessage(dialog, listId, LB_GETTEXT, static_cast<WPARAM>(selected),
                     reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  const bool isFolder =
      SendDlgItemMessage(dialog, listId, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0) == kListItemFolder;
  if (!isFolder) {
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
  }
  // "[name]" becomes "name\": the same length as the text.
  std::string name = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  name += '\\';
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 1;
}

int32_t ListDrives(char* letters) {
  int32_t count = 0;
  char root[] = "A:\\";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    root[0] = letter;
    const UINT type = GetDriveTypeA(root);
    // Skips letters with no drive behind them. With A, C and D present, letters becomes "ACD" and
    // the result is 3.
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
    if (letters) letters[count] = letter;
    ++count;
  }
  if (letters) letters[count] = '\0';
  return count;
}

int32_t BuildFolderMenu(HMENU menu, const CString& folder, const uint8_t* codes,
                        std::vector<FolderMenuEntry>* entries) {
  if (entries) entries->clear();
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(ListingPattern(folder), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    RestoreStartupFolder();
    return -1;
  }
  // The texts in menu order and whether each is a file, beside the menu itself.
  std::vector<std::string> texts;
  std::vector<bool> isFile;
  int32_t count = 0;
  do {
    const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isFolder && std::strcmp(entry.cFileName, ".") == 0) continue;
    if (!IsTakenByTypeCodes(entry.cFileName, isFolder, codes)) continue;
    const CString text = ItemText(entry.cFileName, isFolder);
    // A file starts its search at the first file in the menu, a folder at the top. With "[Drums]"
    // and "bass.trk" present, "kick.trk" starts at 1, passes "bass.trk" and is appended at 2.
    // Equal texts are passed too, so a later one goes behind.
    size_t from = 0;
    if (!isFolder) {
      while (from < isFile.size() && !isFile[from]) ++from;
    }
    size_t at = from;
    while (at < texts.size() && CompareFolded(texts[at].c_str(), text.c_str()) <= 0) ++at;
    // The id follows the order of the search, not the place in the menu, so entries[id] finds the
    // item wherever it was inserted.
    const UINT id = static_cast<UINT>(count);
    if (at < texts.size()) {
      InsertMenu(menu, static_cast<UINT>(at), MF_BYPOSITION | MF_STRING, id, text);
    } else {
      AppendMenu(menu, MF_STRING, id, text);
    }
    texts.insert(texts.begin() + static_cast<long>(at), text.str());
    isFile.insert(isFile.begin() + static_cast<long>(at), !isFolder);
    if (entries) entries->push_back(FolderMenuEntry{CString(entry.cFileName), isFolder});
    ++count;
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  RestoreStartupFolder();
  return count;
}
