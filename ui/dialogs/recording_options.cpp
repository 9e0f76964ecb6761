// The "Trim Silence Options" and "Gain Options" dialogs over the engine settings.
#include "ui/dialogs/recording_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/state/shell_state.h"
#include "audio/synth/performance.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "services/files_paths.h"
#include "song/preferences.h"
#include "song/settings_files.h"
#include "ui/dialogs/recorder.h"

namespace {

// May be null, so the callers here test the pointer before they use it.
CPerformance* Perf() { return Shell().performance; }

// Shows a whole number, and that text is what the Store functions later read back: a pre-time of
// 0.0504 s appears as "50" and is stored as 0.05 when the dialog is accepted.
void ShowValue(HWND dialog, int id, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%1.0f", value);
  SetDlgItemText(dialog, id, text);
}

// The box's number ("%f"); `fallback` when it holds none.
double ReadValue(HWND dialog, int id, double fallback) {
  const std::string text = GetDlgItemTextString(dialog, id);
  double value = 0.0;
  // sscanf takes the leading number and ignores what follows, so "12abc" reads as 12 here;
  // BoxesHoldNumbers is the stricter test. %lf also accepts "inf" and "nan", hence the isfinite.
  return std::sscanf(text.c_str(), "%lf", &value) == 1 && std::isfinite(value) ? value : fallback;
}

// The range is inclusive and in the unit the box shows, which for the two times is milliseconds
// and not the engine's seconds.
struct NumberBox {
  int id;
  double low;
  double high;
};

constexpr NumberBox kTrimBoxes[] = {{IDC_TRIM_THRESHOLD, kSilenceThresholdMin, kSilenceThresholdMax},
                                    {IDC_TRIM_PRE_TIME, 0.0, kTrimTimeMaxMs},
                                    {IDC_TRIM_POST_TIME, 0.0, kTrimTimeMaxMs}};
constexpr NumberBox kGainBoxes[] = {{IDC_GAIN_TARGET, kGainTargetMin, kGainTargetMax}};

// A box that holds no finite number in its range is named and focused, and nothing is stored: "nan"
// or "inf" would leave every later take untrimmed without a word.
template <size_t N>
bool BoxesHoldNumbers(HWND dialog, const NumberBox (&boxes)[N]) {
  for (const NumberBox& box : boxes) {
    const std::string text = GetDlgItemTextString(dialog, box.id);
    double value = 0.0;
    char rest = 0;
    // The count is 1 only when nothing but white space follows the number: "12abc" gives 2 because
    // %c finds the "a", "abc" gives 0, and an empty box gives EOF.
    const int read = std::sscanf(text.c_str(), "%lf %c", &value, &rest);
    if (read == 1 && std::isfinite(value) && value >= box.low && value <= box.high) continue;
    char message[96];
    std::snprintf(message, sizeof message, "Please enter a number between %.0f and %.0f.", box.low, box.high);
    MessageBox(dialog, message, nullptr, MB_ICONEXCLAMATION);
    HWND edit = GetDlgItem(dialog, box.id);
    SetFocus(edit);
    // Selects the whole text, so that typing replaces the refused entry. Checking stops at the
    // first bad box; a second one is reported on the next try.
    SendMessage(edit, EM_SETSEL, 0, -1);
    return false;
  }
  return true;
}

// Writes what the engine holds, not what the boxes hold, so the matching Store function has to run
// first. Without an engine, preferences or a settings name nothing is written, and the values last
// only in the engine.
void SaveEngineSettings() {
  CPerformance* perf = Perf();
  if (!perf || !Shell().preferences) return;
  const CString name = Shell().preferences->engineSettingsName;
  if (name.IsEmpty()) return;
  // Only a plain name of the drivers folder: a stored name must not lead the file anywhere else.
  const CString path = EngineSettingsPath(name);
  if (path.IsEmpty()) return;
  SavePerformanceSettings(path.c_str(), *perf);
}

// Expects BoxesHoldNumbers to have passed, as it checks no range itself. The engine keeps seconds:
// "250" is stored as 0.25. The fallbacks are scaled to milliseconds first, so that the shared
// division brings an unreadable box back to the old value.
void StoreTrim(HWND dialog) {
  CPerformance* perf = Perf();
  if (!perf) return;
  perf->silenceThreshold = ReadValue(dialog, IDC_TRIM_THRESHOLD, perf->silenceThreshold);
  perf->silencePreTime = ReadValue(dialog, IDC_TRIM_PRE_TIME, perf->silencePreTime * 1000.0) / 1000.0;
  perf->silencePostTime = ReadValue(dialog, IDC_TRIM_POST_TIME, perf->silencePostTime * 1000.0) / 1000.0;
  perf->trimSilence = IsDlgButtonChecked(dialog, IDC_TRIM_SWITCH) ? 1 : 0;
}

void StoreGain(HWND dialog) {
  CPerformance* perf = Perf();
  if (!perf) return;
  perf->averageGainTarget = ReadValue(dialog, IDC_GAIN_TARGET, perf->averageGainTarget);
  perf->gainAdjustment = IsDlgButtonChecked(dialog, IDC_GAIN_SWITCH) ? 1 : 0;
}

}  // namespace

// OK changes the engine only, Save also writes the settings file, and Cancel touches neither. TRUE
// tells the dialog manager that the message was handled.
INT_PTR TrimSilenceOptionsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Without an engine the boxes show a default-constructed one. It is declared in this scope
      // so that the reference below stays valid until the boxes are filled.
      const CPerformance defaults;
      const CPerformance& perf = Perf() ? *Perf() : defaults;
      ShowValue(dialog, IDC_TRIM_THRESHOLD, perf.silenceThreshold);
      ShowValue(dialog, IDC_TRIM_PRE_TIME, perf.silencePreTime * 1000.0);
      ShowValue(dialog, IDC_TRIM_POST_TIME, perf.silencePostTime * 1000.0);
      CheckDlgButton(dialog, IDC_TRIM_SWITCH, perf.trimSilence ? BST_CHECKED : BST_UNCHECKED);
      CenterWindowOnScreen(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // Returning without EndDialog keeps the dialog open, with the refused box focused.
          if (!BoxesHoldNumbers(dialog, kTrimBoxes)) return TRUE;
          StoreTrim(dialog);
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_TRIM_SAVE:
          if (!BoxesHoldNumbers(dialog, kTrimBoxes)) return TRUE;
          StoreTrim(dialog);
          SaveEngineSettings();
          EndDialog(dialog, 1);
          return TRUE;
        // Fills the boxes only: the engine changes on OK or Save, and the trim switch keeps its
        // state.
        case IDC_TRIM_DEFAULTS:
          ShowValue(dialog, IDC_TRIM_THRESHOLD, kFactorySilenceThreshold);
          ShowValue(dialog, IDC_TRIM_PRE_TIME, kFactoryPreTimeMs);
          ShowValue(dialog, IDC_TRIM_POST_TIME, kFactoryPostTimeMs);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

// Works like the trim dialog, with two buttons that step the target. They too change only the box
// until OK or Save.
INT_PTR GainOptionsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      const CPerformance defaults;
      const CPerformance& perf = Perf() ? *Perf() : defaults;
      ShowValue(dialog, IDC_GAIN_TARGET, perf.averageGainTarget);
      CheckDlgButton(dialog, IDC_GAIN_SWITCH, perf.gainAdjustment ? BST_CHECKED : BST_UNCHECKED);
      CenterWindowOnScreen(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_GAIN_SOFTER:
        case IDC_GAIN_LOUDER: {
          const bool louder = LOWORD(wParam) == IDC_GAIN_LOUDER;
          // A box without a number steps from the factory target: Louder then gives -54 and Softer
          // -56.
          double value = ReadValue(dialog, IDC_GAIN_TARGET, kFactoryGainTarget);
          // Holds at the end of the range it moves towards: Louder at 0 stays 0, and Softer at
          // -130 stays -130.
          value = louder ? std::min(kGainTargetMax, value + 1.0) : std::max(kGainTargetMin, value - 1.0);
          ShowValue(dialog, IDC_GAIN_TARGET, value);
          return TRUE;
        }
        case IDC_GAIN_DEFAULTS:
          ShowValue(dialog, IDC_GAIN_TARGET, kFactoryGainTarget);
          return TRUE;
        case IDOK:
          if (!BoxesHoldNumbers(dialog, kGainBoxes)) return TRUE;
          StoreGain(dialog);
          EndDialog(dialog, 1);
          return TRUE;
        case IDC_GAIN_SAVE:
          if (!BoxesHoldNumbers(dialog, kGainBoxes)) return TRUE;
          // Stored before saving, because SaveEngineSettings reads the engine.
          StoreGain(dialog);
          SaveEngineSettings();
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

// Owned by the window that asked (the older options dialog, or the studio itself), which is then
// disabled until the dialog closes: nothing can be clicked or closed under it.
namespace {
// GetActiveWindow knows only the windows of the calling thread and gives null when none of them is
// active; the main window then owns the dialog.
HWND OptionsOwner() {
  HWND active = GetActiveWindow();
  return active && IsWindow(active) ? active : Shell().mainWindowHandle;
}
}  // namespace

// Modal: returns once the dialog is closed. The result is dropped, since the dialog has already
// stored whatever was accepted.
void ShowTrimSilenceOptions() {
  DialogBoxParam(Shell().instanceHandle, IDD_TRIM_SILENCE_OPTIONS, OptionsOwner(), TrimSilenceOptionsProc, 0);
}

void ShowGainOptions() {
  DialogBoxParam(Shell().instanceHandle, IDD_GAIN_OPTIONS, OptionsOwner(), GainOptionsProc, 0);
}
