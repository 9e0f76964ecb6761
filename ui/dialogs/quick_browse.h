// The quick browse: a right click on a slot light of the stopped remixing studio opens a popup menu of
// the track and WAV files and the sub-folders of the slot's browse folder; a click on an item posts
// WM_COMMAND (the item's id) to the main window, whose procedure then reads the choice here
// (ResolveQuickBrowseChoice), loads the track or opens the menu again one folder further, and destroys
// the menu (EndQuickBrowse).
//
// The slot's browse folder is the track folder of the slot in the song's preferences (the
// process-wide preferences while no song exists). Selecting the slot and placing the menu beside its
// light belong to the studio screen, which hands them in (QuickBrowseHooks) at start-up.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/widgets/menu.h"
#include "ui/dialogs/folder_listing.h"

constexpr UINT kNoTrackFilesString = 17;       // "No track files in this default directory."
constexpr UINT kCannotChangeDriveString = 22;  // "Can't change drives this way."

struct QuickBrowseState {
  CMenu menu;          // the popup menu, kept after a choice for the command that follows
  int32_t active = 0;  // the quick-browse flag: 1 from the menu's opening until its command ran
  int32_t slot = 0;    // the current browse slot
  CString folder;      // the folder the menu lists
  std::vector<FolderMenuEntry> entries;  // the menu's items by command id
};
QuickBrowseState& GetQuickBrowseState();
void ResetQuickBrowseState();  // the menu destroyed, everything back to its state at load (tests)

// What the studio screen does for the quick browse.
struct QuickBrowseHooks {
  // SelectTrack (slot).
  std::function<void(int slot)> selectTrack;
  // The right edge and top of the slot light's image plus the screen origin, in screen pixels.
  std::function<POINT(int slot)> menuAnchor;
};
QuickBrowseHooks& GetQuickBrowseHooks();

// The slot's browse folder (0..15); empty without preferences or for another slot.
CString GetSlotBrowseFolder(int slot);
void SetSlotBrowseFolder(int slot, const CString& folder);

// Opens the quick-browse menu of the slot (0..15). 1 when an item was chosen (its WM_COMMAND is
// posted to the main window and the menu kept for it), 0 otherwise (nothing listed, string 17 for a
// folder without tracks, or the menu left without a choice).
int32_t ShowQuickBrowseMenu(int slot);

// Gives the slot a browse folder that can be listed: the next of the content-CD folders while the
// current one cannot be (after the last no further check is made).
void ResetBrowseFolder(int slot);

// What a command id of the open menu stands for.
struct QuickBrowseChoice {
  enum Kind { kNone, kTrack, kFolder, kCannotChangeDrive };
  Kind kind = kNone;
  int slot = 0;
  // kTrack: the track file's path (browse folder + name). kFolder: the new browse folder, ending in
  // '\' (one level up for ".."). kCannotChangeDrive: ".." at the top of a drive (string 22).
  CString path;
  CString name;  // the item's name
};
// The choice for `commandId` while the menu is active; kind kNone for any other id.
QuickBrowseChoice ResolveQuickBrowseChoice(UINT commandId);

// The menu destroyed and the flag cleared, once the chosen command has run.
void EndQuickBrowse();
