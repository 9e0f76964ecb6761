// The screens' side of the shell's tables: the procedure of each screen type and the calls the main
// window makes into the screens and dialogs. Each entry is the screens' own function; an entry whose
// screen is not part of the program yet stays empty.
#include "app/export/export.h"
#include "app/options/options.h"
#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "ui/dialogs/recorder.h"
#include "ui/dialogs/studio_links.h"
#include "ui/dialogs/track_preview.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/studio_hooks.h"
#include "ui/screens/studio_procs.h"

void FillScreenTables() {
  ScreenProcedures& procedures = GetScreenProcedures();
  procedures.studio = StudioWndProc;
  procedures.mainMenu = MainMenuProc;
  procedures.recordingStudio = RecordingStudioProc;

  ShellScreenCalls& calls = GetShellScreenCalls();
  calls.installStudioHooks = [] {
    InstallStudioHooks();
    InstallStudioDialogHooks();
  };
  calls.clearTrackSelection = ClearTrackSelection;
  calls.stopPreviewThread = StopPreviewThread;
  calls.showOptionsSheet = [] { ShowOptionsSheet(); };
  calls.stopInputMonitor = [] { StopInputMonitor(); };
  calls.openRecorder = [] { OpenRecorder(); };
  calls.reloadEditedRecording = ReloadEditedRecording;
  calls.discardTakeFile = DiscardTakeFile;
  calls.mayClose = [] { return MayCloseStudio() ? 1 : 0; };

  RecordingOptionDialogs& recording = GetRecordingOptionDialogs();
  recording.showGainOptions = ShowGainOptions;
  recording.showTrimSilenceOptions = ShowTrimSilenceOptions;

  StudioShellHooks& shell = GetStudioShellHooks();
  shell.callMainWindowProc = [](UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallMainWindowProc(Shell().mainWindowHandle, msg, wParam, lParam);
  };
  shell.showOptionsSheet = [] { ShowOptionsSheet(); };
  shell.exportMixAs = [] { ExportMixAs(); };
  shell.firstRunHelp = ShowFirstRunHelp;
  shell.exportHintArmed = ExportHintArmed;
  shell.showExportHint = ShowExportHint;
  shell.showOpenHints = ShowOpenHints;
}
