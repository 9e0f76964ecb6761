/*
 * Points the track-file loader's and writer's hooks at the CTrk methods, the bubble help and the
 * slot options that do the work, after installing the effect hooks. The lambdas capture nothing
 * and act on the track or slot passed in.
 */
#include "ui/dialogs/track_file_hooks.h"

#include "app/state/shell_state.h"
#include "effects/track_hooks.h"
#include "song/mix_file.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "ui/help/bubble_help.h"

void InstallTrackFileHooks() {
  InstallEffectTrackFileHooks();
  TrackFileHooks& hooks = GetTrackFileHooks();
  hooks.importWav = [](CTrk& track, const CString& path, double beats) {
    return track.ImportWav(path, beats);
  };
  hooks.importWavAtTempo = [](CTrk& track, const CString& path, double tempo) {
    return track.ImportWavAtTempo(path, tempo);
  };
  hooks.writeImportedAsWav = [](CTrk& track, const CString& path, int index) {
    return track.WriteImportedAsWav(path, index);
  };
  hooks.applyEffectChain = [](CTrk& track, double tempo) {
    return track.ApplyEffectChain(tempo, CString(), -1);
  };
  hooks.clearBubbleHelpPending = [] {
    // Looked up at each call, as there may be no bubble help.
    if (Shell().bubbleHelp) Shell().bubbleHelp->ClearPending();
  };
  hooks.clearSlotLoadOptions = [](int slot) { ClearSlotWavOptions(slot); };
}
