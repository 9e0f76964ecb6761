/*
 * Connects the mix file code to the studio's screen. InstallStudioHooks fills the shared mix file
 * hooks with functions that look up the song UI at each call, so they can be installed before it
 * exists; those that draw or set lights do nothing while it is null. The dialog and shell hooks
 * are two tables kept here, handed out by reference and emptied by ResetStudioHooks.
 */
#include "ui/screens/studio_hooks.h"

#include "app/state/shell_state.h"
#include "song/mix_file.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/studio_procs.h"
#include "ui/skin/graphic.h"

namespace {

StudioDialogHooks g_dialogs;
StudioShellHooks g_shell;

CSongUI* UI() { return Shell().songUI; }

}  // namespace

StudioDialogHooks& GetStudioDialogHooks() { return g_dialogs; }
StudioShellHooks& GetStudioShellHooks() { return g_shell; }

// Leaves the mix file hooks installed.
void ResetStudioHooks() {
  g_dialogs = StudioDialogHooks{};
  g_shell = StudioShellHooks{};
}

void InstallStudioHooks() {
  MixFileHooks& h = GetMixFileHooks();
  h.songView = []() -> CSongView* { return UI(); };
  h.showTrackName = [](const CString& name) {
    if (CSongUI* ui = UI()) ui->ShowTrackName(name);
  };
  h.showMixName = [](const CString& text) {
    if (CSongUI* ui = UI()) ui->ShowMixName(text);
  };
  h.resetLightStates = [](int state) {
    CSongUI* ui = UI();
    if (!ui) return;
    // Must come before the loop, as it sets every slot to 6.
    ui->ResetLightStates();
    for (int slot = 0; slot < 16; ++slot) ui->SetTrackLightState(slot, state);
  };
  h.setTrackLightState = [](int slot, int state) {
    if (CSongUI* ui = UI()) ui->SetTrackLightState(slot, state);
  };
  h.getTrackLightState = [](int slot) {
    CSongUI* ui = UI();
    return ui ? ui->GetTrackLightState(slot) : 0;
  };
  h.drawTrackLight = [](int slot) {
    if (CSongUI* ui = UI()) ui->DrawTrackLight(slot);
  };
  h.setPanelInfo = [](int pan, int pitch, int volume, int tempo, const CString& text) {
    // The empty track name makes SetPanelInfo store its no-track text.
    if (CSongUI* ui = UI()) ui->SetPanelInfo(pan, pitch, volume, tempo, text, "");
  };
  h.redrawStudio = [] { RedrawStudio(); };
  h.selectTrack = [](int slot) { SelectTrack(slot); };
  h.newMix = [](int showStudio) { NewMix(showStudio); };
  h.emptySlotClipboard = [] {
    FreeClipboardTrack();
    // A track a slot still holds goes with the song; the clipboard must not point at it after.
    GetSlotOpsState().clipboard = SlotClipboard{};
  };
  h.saveAs = [] { SaveMixAs(); };
  h.readOldPicture = [](CArchive& ar) {
    // Read only to move the archive past it and report whether it was valid; the picture is
    // dropped on return.
    CGraphic picture;
    picture.Serialize(ar);
    return picture.IsValid() != 0;
  };
}
