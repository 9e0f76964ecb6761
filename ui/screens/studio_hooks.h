// What the studio's procedures and slot operations reach in modules built after this one: the track
// dialogs and the quick browse (ui/dialogs), the recording studio, the shell's main window, options
// sheet, export dialog and first-run texts. Their owners fill these at start-up; an empty entry leaves
// its part out (a Load Track without its dialog loads nothing). InstallStudioHooks fills, in turn, what
// the mix file (song/mix_file.h) asks of the studio screen and the slot operations.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/cstring.h"
#include "platform/win/win_types.h"

class CTrk;

// A quick-browse menu item, as the quick browse resolves it.
struct StudioBrowseChoice {
  enum Kind { kNone, kTrack, kFolder, kCannotChangeDrive };
  Kind kind = kNone;
  int slot = 0;
  CString path;  // kTrack: the track file; kFolder: the slot's new browse folder
};

struct StudioDialogHooks {
  // LoadTrackIntoSlot (mode): 4 for the recording studio, 1 after OK, else 0.
  std::function<int(int16_t mode)> loadTrackIntoSlot;
  // The track the track dialogs work on (DialogTrack) and the flag beside it.
  std::function<void(CTrk* track, int flag)> setDialogTrack;
  // The quick browse: whether its menu is open, its end (menu gone, flag cleared), its opening for a
  // slot, what an item of the open menu stands for, and a slot's browse folder.
  std::function<bool()> quickBrowseOpen;
  std::function<void()> endQuickBrowse;
  std::function<int(int slot)> showQuickBrowseMenu;
  std::function<StudioBrowseChoice(UINT commandId)> resolveQuickBrowse;
  std::function<void(int slot, const CString& folder)> setSlotBrowseFolder;
  // The recording studio's recorder made ready as the studio is shown.
  std::function<void()> prepareRecorder;
};
StudioDialogHooks& GetStudioDialogHooks();

struct StudioShellHooks {
  // The main window's procedure (CallMainWindowProc). Empty: the message is sent to the main window.
  std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)> callMainWindowProc;
  std::function<void()> showOptionsSheet;
  std::function<void()> exportMixAs;
  // The first-run texts: the export hint after a recorded Stop, the play-and-record and tips texts
  // after an Open, and the help the main menu's Remixing button runs.
  // Whether the first-run export hint is still to be shown.
  std::function<bool()> exportHintArmed;
  std::function<void()> showExportHint;
  std::function<void()> showOpenHints;
  std::function<void()> firstRunHelp;
};
StudioShellHooks& GetStudioShellHooks();

// Both sets of hooks empty again (tests).
void ResetStudioHooks();

// Fills every MixFileHooks entry from the studio screen object (Shell().songUI) and the slot
// operations, and the old mix files' picture reader from the skin's CGraphic. Start-up calls it once.
void InstallStudioHooks();
