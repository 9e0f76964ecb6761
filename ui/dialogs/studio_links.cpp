/*
 * Fills two sets of callbacks: one through which the quick browse selects a slot and finds the
 * place for its menu, and one through which the studio loads tracks, opens the recorder and runs
 * the quick browse. The lambdas capture nothing and look up the shell and the shared states when
 * called, so a song window replaced later is still found.
 */
#include "ui/dialogs/studio_links.h"

#include "app/state/shell_state.h"
#include "platform/win/messages.h"
#include "song/track_file.h"
#include "ui/dialogs/load_track_dialog.h"
#include "ui/dialogs/quick_browse.h"
#include "ui/dialogs/recorder.h"
#include "ui/screens/hit_tests.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/studio_hooks.h"

void InstallStudioDialogHooks() {
  QuickBrowseHooks& browse = GetQuickBrowseHooks();
  browse.selectTrack = [](int slot) { SelectTrack(slot); };
  browse.menuAnchor = [](int slot) {
    POINT anchor{0, 0};
    if (CSongUI* ui = Shell().songUI) {
      // The mask keeps the index within 0 to 15: 16 becomes 0.
      const RECT r = SkinHotRect(*ui, SkinLightEntry(0, slot & 15));
      anchor = POINT{r.right, r.top};
      // The rectangle is in client coordinates, so its top right corner is converted to screen
      // ones. Without a song window the anchor stays at 0, 0.
      if (HWND main = ui->GetMainWindowHandle()) ClientToScreen(main, &anchor);
    }
    return anchor;
  };

  StudioDialogHooks& studio = GetStudioDialogHooks();
  studio.loadTrackIntoSlot = [](int16_t mode) { return LoadTrackIntoSlot(mode); };
  studio.setDialogTrack = [](CTrk* track, int flag) {
    GetTrackFileState().DialogTrack = track;
    GetTrackFileState().dialogTrackFlag = flag;
  };
  studio.prepareRecorder = [] { OpenRecorder(); };
  studio.quickBrowseOpen = [] { return GetQuickBrowseState().active != 0; };
  studio.endQuickBrowse = [] { EndQuickBrowse(); };
  studio.showQuickBrowseMenu = [](int slot) { return static_cast<int>(ShowQuickBrowseMenu(slot)); };
  studio.setSlotBrowseFolder = [](int slot, const CString& folder) { SetSlotBrowseFolder(slot, folder); };
  studio.resolveQuickBrowse = [](UINT id) {
    const QuickBrowseChoice choice = ResolveQuickBrowseChoice(id);
    StudioBrowseChoice out;
    out.slot = choice.slot;
    out.path = choice.path;
    switch (choice.kind) {
      case QuickBrowseChoice::kTrack:
        out.kind = StudioBrowseChoice::kTrack;
        break;
      case QuickBrowseChoice::kFolder:
        out.kind = StudioBrowseChoice::kFolder;
        break;
      case QuickBrowseChoice::kCannotChangeDrive:
        out.kind = StudioBrowseChoice::kCannotChangeDrive;
        break;
      // A kind not listed above reaches the studio as no choice.
      default:
        out.kind = StudioBrowseChoice::kNone;
        break;
    }
    return out;
  };
}
