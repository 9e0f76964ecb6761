/*
 * Lists a slot's browse folder as a popup menu and turns the command id chosen there back into a
 * file or a folder. The menu's entries, folder and slot stay in one shared state after
 * ShowQuickBrowseMenu returns 1, because the command is handled later. Its handler must call
 * ResolveQuickBrowseChoice before EndQuickBrowse, which clears the entries the lookup needs.
 */
#include "ui/dialogs/quick_browse.h"

#include <string>

#include "app/state/shell_state.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/preferences.h"
#include "song/song.h"
#include "song/track_file.h"

namespace {

QuickBrowseState& State() {
  static QuickBrowseState state;
  return state;
}

QuickBrowseHooks g_hooks;

CPreferences* BrowsePreferences() {
  if (Shell().song) return &Shell().song->GetPreferences();
  return Shell().preferences;
}

bool IsBrowseSlot(int slot) { return slot >= 0 && slot < kSongSlots; }

// An empty folder stays empty instead of becoming a bare backslash, which would name the root of
// the current drive.
CString WithBackslash(CString folder) {
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '\\') folder += '\\';
  return folder;
}

void DropMenu(QuickBrowseState& s) {
  s.menu.DestroyMenu();
  s.entries.clear();
  s.active = 0;
}

}  // namespace

QuickBrowseState& GetQuickBrowseState() { return State(); }

void ResetQuickBrowseState() {
  QuickBrowseState& s = State();
  DropMenu(s);
  s.slot = 0;
  s.folder.Empty();
  g_hooks = QuickBrowseHooks{};
}

QuickBrowseHooks& GetQuickBrowseHooks() { return g_hooks; }

CString GetSlotBrowseFolder(int slot) {
  CPreferences* prefs = BrowsePreferences();
  if (!prefs || !IsBrowseSlot(slot)) return CString();
  return prefs->directories[slot];
}

void SetSlotBrowseFolder(int slot, const CString& folder) {
  CPreferences* prefs = BrowsePreferences();
  if (prefs && IsBrowseSlot(slot)) prefs->directories[slot] = folder;
}

int32_t ShowQuickBrowseMenu(int slot) {
  if (slot < 0 || slot > 15) return 0;
  QuickBrowseState& s = State();
  for (;;) {
    if (g_hooks.selectTrack) g_hooks.selectTrack(slot);
    const POINT at = g_hooks.menuAnchor ? g_hooks.menuAnchor(slot) : POINT{0, 0};
    DropMenu(s);
    s.menu.CreatePopupMenu();
    const CString folder = GetSlotBrowseFolder(slot);
    s.folder = folder;
    int32_t count = BuildFolderMenu(s.menu, folder, kTrackBrowseCodes, &s.entries);
    // A folder that is there but gives no listing (an empty drive root, one that cannot be read) has
    // nothing to offer; asking the user to bring it back would only bring it back again, forever.
    if (count < 0 && IsFolder(folder)) count = 0;
    if (count < 0) {
      // A true result asks for another attempt: the loop selects the slot again and rereads its
      // folder, which may have changed.
      if (VerifyMediaDirectory(slot)) continue;
      DropMenu(s);
      return 0;
    }
    if (count == 0) {
      ShowMessage(kNoTrackFilesString);
      DropMenu(s);
      return 0;
    }
    s.active = 1;
    GetTrackFileState().DialogTrack = Shell().song ? Shell().song->GetSlotTrack(slot) : nullptr;
    s.slot = slot;
    if (TrackPopupMenu(s.menu, TPM_RIGHTALIGN, at.x, at.y, 0, Shell().mainWindowHandle, nullptr)) return 1;
    DropMenu(s);
    return 0;
  }
}

// Tests folders by building a throwaway menu; a folder without tracks gives 0 and passes. If the
// slot's folder and the first content-CD folder cannot be listed but the second can, two folders
// are written and the second stays.
void ResetBrowseFolder(int slot) {
  if (!IsBrowseSlot(slot)) return;
  CMenu probe;
  probe.CreatePopupMenu();
  int next = 0;
  while (BuildFolderMenu(probe, GetSlotBrowseFolder(slot), kTrackBrowseCodes) < 0 &&
         next < kContentCDFolderCount) {
    SetSlotBrowseFolder(slot, CString(Shell().contentCDFolders[next]));
    ++next;
    if (next == kContentCDFolderCount) break;  // the last one is kept unchecked
  }
  probe.DestroyMenu();
}

QuickBrowseChoice ResolveQuickBrowseChoice(UINT commandId) {
  QuickBrowseChoice choice;
  const QuickBrowseState& s = State();
  if (!s.active || commandId >= s.entries.size()) return choice;
  const FolderMenuEntry& entry = s.entries[commandId];
  choice.slot = s.slot;
  choice.name = entry.name;
  const CString folder = WithBackslash(s.folder);
  if (!entry.isFolder) {
    choice.kind = QuickBrowseChoice::kTrack;
    choice.path = folder + entry.name;
    return choice;
  }
  if (entry.name.Left(2) == "..") {
    const CString trimmed = folder.Left(folder.GetLength() - 1);
    const int slash = trimmed.ReverseFind('\\');
    if (slash < 0) {
      choice.kind = QuickBrowseChoice::kCannotChangeDrive;
      return choice;
    }
    choice.kind = QuickBrowseChoice::kFolder;
    choice.path = trimmed.Left(slash + 1);
    return choice;
  }
  choice.kind = QuickBrowseChoice::kFolder;
  choice.path = folder + entry.name + "\\";
  return choice;
}

void EndQuickBrowse() { DropMenu(State()); }
