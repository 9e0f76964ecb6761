// The options entry, the factory defaults, the older one-page options dialog with its "Sound Card
// Settings" dialog, the "Missing Default Directory" notice and the help page.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/options/options.h"
#include "app/state/shell_state.h"
#include "audio/output/output.h"
#include "audio/synth/output_start.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/preferences.h"
#include "song/settings_files.h"
#include "song/song.h"
#include "ui/dialogs/folder_listing.h"

namespace {

// Directory selections of the older dialog: 0-15 slots, 16 "All Tracks", 17 "Export", 18 "Mixes".
constexpr int kOlderExport = 17;
constexpr int kOlderMixes = 18;
// Type codes end with 0. Folders are in both lists so that the user can still move through the
// tree.
constexpr uint8_t kMixCodes[] = {kTypeMix, kTypeFolder, 0};
constexpr uint8_t kAnyCodes[] = {kTypeAny, kTypeFolder, 0};

// The older dialog's working copies, kept while it is open.
struct OlderOptions {
  int32_t trackNames = 0;
  int32_t bubbleHelp = 0;
  int32_t autoPan = 0;
  int16_t release = 0;  // the stored switch; the box shows its inverse
  int32_t realTimeEffects = 0;
  int32_t soundPriority = 0;
  // The radio button's id less 1086. It is not an index into the preference directories;
  // PreferenceIndexOf translates it.
  int selection = kOlderMixes;
  // Ends in a backslash once a folder has been listed, so that an entry's name can be appended
  // directly.
  CString shownFolder;
  // Room for 26 drive letters and the closing zero, which the loops over it stop at.
  char drives[27] = {};
  // Place of the shown folder's letter in drives, or -1 when it is not among them.
  int driveIndex = -1;
  // What ShowOptionsSheet does after the dialog closes: 0 for nothing, 99 to 102 for the button
  // that was pressed.
  int result = 0;
};
// The dialog procedure has no object of its own, so its state is here, and only one older dialog
// can be open at a time.
OlderOptions g_older;

// Made on the dialog's first message and reused at later openings. Edits stay in it until OK
// applies them.
CPerformance* g_soundCardCopy = nullptr;
// Both message numbers are 0 until the dialog's WM_INITDIALOG registers them.
UINT g_updateDisplay = 0;
UINT g_updatePerformance = 0;

RecordingOptionDialogs g_recordingDialogs;

// Prefs and Perf do not check their pointers. ShowOptionsSheet does so before it opens a dialog;
// other callers need both objects to exist already.
CPreferences& Prefs() { return *Shell().preferences; }
CPerformance& Perf() { return *Shell().performance; }

// The preference directory an older-dialog selection stands for.
int PreferenceIndexOf(int selection) {
  // The dialog numbers Export before Mixes, so both go through the named preference indexes. Slots
  // and "All Tracks" keep their number.
  if (selection == kOlderExport) return kExportDirectory;
  if (selection == kOlderMixes) return kMixesDirectory;
  return selection;
}

const uint8_t* CodesFor(int selection) {
  if (selection == kOlderMixes) return kMixCodes;
  if (selection == kOlderExport) return kAnyCodes;
  return kTrackBrowseCodes;
}

// "C:\Mixes" becomes "C:\Mixes\", a folder that already ends in a backslash is unchanged, and an
// empty one becomes a single backslash.
CString WithSlash(CString folder) {
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '\\') folder += "\\";
  return folder;
}

// shownFolder changes only after a successful listing, so after a failure callers still have the
// folder from before.
bool ListFolder(HWND dialog, const CString& folder) {
  if (!FillDirectoryList(dialog, 1041, folder, CodesFor(g_older.selection), 1043)) return false;
  g_older.shownFolder = WithSlash(folder);
  return true;
}

void SelectShownDrive(HWND dialog) {
  const CString& f = g_older.shownFolder;
  // Drive letters are compared in upper case. An empty folder gives letter 0, which matches
  // nothing.
  const char letter = f.IsEmpty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
  g_older.driveIndex = -1;
  for (int i = 0; g_older.drives[i]; ++i) {
    if (g_older.drives[i] == letter) g_older.driveIndex = i;
  }
  ::SendDlgItemMessage(dialog, 1076, CB_SETCURSEL, static_cast<WPARAM>(g_older.driveIndex), 0);
}

// Shows the folder, or after the notice the fallback.
void ShowFolderOrFallback(HWND dialog, const CString& folder, const CString& fallback) {
  // Neither outcome is written to the preferences here: showing the fallback does not replace the
  // user's missing folder.
  if (!ListFolder(dialog, folder)) {
    ShowMissingDefaultDirectory(folder);
    ListFolder(dialog, fallback);
  }
  SelectShownDrive(dialog);
}

// A folder the user moved to: every directory the selection stands for (one slot; all sixteen for
// "All Tracks").
void StoreShownFolder(bool allSlotsForASlot) {
  CPreferences& p = Prefs();
  const int sel = g_older.selection;
  // With slot 3 selected, a double click in the list passes false and changes directories[3]
  // alone, while a new drive passes true and changes all sixteen slots. "All Tracks" sets the
  // sixteen in both cases.
  if (sel < kAllTracksDirectory && !allSlotsForASlot) {
    p.directories[sel] = g_older.shownFolder;
  } else if (sel <= kAllTracksDirectory) {
    for (int i = 0; i < kAllTracksDirectory; ++i) p.directories[i] = g_older.shownFolder;
  } else {
    p.directories[PreferenceIndexOf(sel)] = g_older.shownFolder;
  }
}

CString DefaultInstallFolder() { return WithSlash(CString(Shell().defaultInstallFolder)); }

// Runs at opening and again after the factory defaults, so it sets everything afresh, including
// the result and the selection.
void InitOlderOptions(HWND dialog) {
  const CPreferences& p = Prefs();
  g_older.result = 0;
  g_older.trackNames = p.trackNames;
  g_older.bubbleHelp = p.bubbleHelp;
  g_older.autoPan = p.autoPan;
  g_older.release = p.cutAtEnd;
  g_older.realTimeEffects = p.realTimeEffects;
  g_older.soundPriority = p.soundPriority;
  CheckDlgButton(dialog, 1052, g_older.trackNames ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1159, g_older.bubbleHelp ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1429, g_older.soundPriority ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1158, Perf().optionFlag ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1114, g_older.autoPan ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1200, g_older.release ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(dialog, 1427, p.loopMixes ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1426, g_older.realTimeEffects ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1419, GetPitchSwitches().realTimePitch ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, 1420, GetPitchSwitches().tempoPitch ? BST_CHECKED : BST_UNCHECKED);
  // The two pitch boxes are for show only. StoreOlderOptions still reads them and so puts back the
  // values they were given above.
  EnableWindow(GetDlgItem(dialog, 1419), FALSE);
  EnableWindow(GetDlgItem(dialog, 1420), FALSE);
  SetDlgItemText(dialog, 1350, p.volumeProgram.c_str());
  SetDlgItemText(dialog, 1351, p.cdPlayer.c_str());
  SetDlgItemText(dialog, 1352, p.soundEditor.c_str());

  g_older.selection = kOlderMixes;
  // 1104 is 1086 + 18, the Mixes button, in step with the selection set just before.
  CheckRadioButton(dialog, 1086, 1104, 1104);
  // Clears the folder left from an earlier opening, which would otherwise remain if neither folder
  // below can be listed.
  g_older.shownFolder.Empty();
  ShowFolderOrFallback(dialog, p.directories[kMixesDirectory], DefaultInstallFolder());

  // Zeroing first drops the letters of an earlier opening.
  std::memset(g_older.drives, 0, sizeof g_older.drives);
  ListDrives(g_older.drives);
  ::SendDlgItemMessage(dialog, 1076, CB_RESETCONTENT, 0, 0);
  for (int i = 0; g_older.drives[i]; ++i) {
    const char entry[3] = {g_older.drives[i], ':', 0};
    ::SendDlgItemMessage(dialog, 1076, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  // The selection made by ShowFolderOrFallback came before the drive box was filled, so it is made
  // again now that the entries exist.
  SelectShownDrive(dialog);
  SetFocus(GetDlgItem(dialog, 1041));
  CenterWindowOnScreen(dialog);
}

// The dialog's values into the preferences and engine settings; no file is written.
void StoreOlderOptions(HWND dialog) {
  CPreferences& p = Prefs();
  // Switches without a working copy in g_older are read from their boxes here; the others were
  // followed click by click.
  GetPitchSwitches().realTimePitch = IsDlgButtonChecked(dialog, 1419) == BST_CHECKED ? 1 : 0;
  GetPitchSwitches().tempoPitch = IsDlgButtonChecked(dialog, 1420) == BST_CHECKED ? 1 : 0;
  p.loopMixes = IsDlgButtonChecked(dialog, 1427) == BST_CHECKED ? 1 : 0;
  p.trackNames = g_older.trackNames;
  p.bubbleHelp = g_older.bubbleHelp;
  p.autoPan = g_older.autoPan;
  p.cutAtEnd = g_older.release;
  p.realTimeEffects = g_older.realTimeEffects;
  p.soundPriority = g_older.soundPriority;
  char text[MAX_PATH] = "";
  GetDlgItemText(dialog, 1350, text, MAX_PATH);
  p.volumeProgram = text;
  GetDlgItemText(dialog, 1351, text, MAX_PATH);
  p.cdPlayer = text;
  GetDlgItemText(dialog, 1352, text, MAX_PATH);
  p.soundEditor = text;
  // The song holds its own copy of the preferences. Cancel restores the folders from that copy, so
  // it has to be brought up to date whenever values are accepted.
  if (Shell().song) Shell().song->GetPreferences().CopyFrom(p);
  // The switch goes both to the settings object and to the running engine, so it takes effect
  // without applying all the engine settings.
  Perf().pumpWhileLoading = g_older.soundPriority;
  Perf().optionFlag = IsDlgButtonChecked(dialog, 1158) == BST_CHECKED ? 1 : 0;
  Engine().pumpWhileLoading = g_older.soundPriority;
  std::snprintf(Shell().mixBrowseFolder, MAX_PATH, "%s", p.directories[kMixesDirectory].c_str());
}

// An entry takes one of three forms: one with a colon is used as a whole path, "..\" goes up one
// level, and anything else is appended to shownFolder.
void OlderListDoubleClick(HWND dialog) {
  char entry[MAX_PATH] = "";
  GetDirectoryListSelection(dialog, entry, MAX_PATH, 1041);
  if (!entry[0]) return;
  CString next;
  const CString chosen = entry;
  if (chosen.Find(':') >= 0) {
    next = chosen;
  } else if (chosen == "..\\") {
    CString folder = g_older.shownFolder;
    // The closing backslash goes first, so that the search finds the one before the last name:
    // "C:\Mixes\House\" leads to "C:\Mixes\". From "C:\" only "C:" remains, no backslash is found,
    // and message 22 says so.
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == '\\')
      folder = folder.Left(folder.GetLength() - 1);
    const int cut = folder.ReverseFind('\\');
    if (cut < 0) {
      ShowMessage(22);
      return;
    }
    next = folder.Left(cut + 1);
  } else {
    next = g_older.shownFolder + chosen;
  }
  // A failed listing leaves shownFolder and the stored directories as they were.
  if (!ListFolder(dialog, next)) {
    ShowMessage(44);
    return;
  }
  StoreShownFolder(false);
  SelectShownDrive(dialog);
}

void OlderDriveChange(HWND dialog) {
  const int index = static_cast<int>(::SendDlgItemMessage(dialog, 1076, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives a negative value when nothing is selected, and the upper bound keeps the
  // index inside the letters read at opening.
  if (index < 0 || index >= static_cast<int>(std::strlen(g_older.drives))) return;
  const char letter = g_older.drives[index];
  const CString root = CString(std::string(1, letter).c_str()) + ":\\";
  // A CD has its content one folder deeper. For Mixes, a CD in D: is tried at "D:\Plivex
  // Technologies\Mixes\" and a hard disk at "D:\Mixes\".
  const bool cd = IsPathOnCDROM(root) != 0;
  CString next = root;
  if (g_older.selection == kOlderMixes) {
    next += cd ? "Plivex Technologies\\Mixes\\" : "Mixes\\";
  } else if (g_older.selection == kOlderExport) {
    next += "Export\\";
  } else {
    next += cd ? "Plivex Technologies\\Tracks\\" : "Tracks\\";
  }
  const CString previous = g_older.shownFolder;
  // The root is tried only when the usual folder cannot be listed. If both fail, the previous
  // folder is listed again and the drive box goes back to its letter.
  if (!ListFolder(dialog, next) && !ListFolder(dialog, root)) {
    ShowMessage(44);
    ListFolder(dialog, previous);
    SelectShownDrive(dialog);
    return;  // nothing moved, so nothing is stored
  }
  StoreShownFolder(true);
}

void OlderBrowse(HWND dialog) {
  const CString filter = LoadResCString(2073);
  CFileDialog file(TRUE, "*.*", nullptr, OFN_HIDEREADONLY | OFN_NOCHANGEDIR, filter.c_str(),
                   Shell().mainWindow);
  // m_ofn keeps only a pointer to this text, so the string must stay alive until DoModal returns.
  const CString start = DefaultInstallFolder();
  file.m_ofn.lpstrInitialDir = start.c_str();
  // The request is set only while the file dialog runs and cleared whichever way it closes.
  Shell().centringRequest = 1;
  const INT_PTR r = file.DoModal();
  Shell().centringRequest = 0;
  // The choice goes only into the edit box; StoreOlderOptions takes it from there.
  if (r == IDOK) SetDlgItemText(dialog, 1352, file.GetPathName().c_str());
}

void ShowSoundCardValues(HWND dialog) {
  const CPerformance& c = *g_soundCardCopy;
  // The clamp keeps an out-of-range mixer type on one of the three buttons, 1408 to 1410.
  CheckRadioButton(dialog, 1408, 1410, 1408 + std::clamp<int>(c.mixerType, 0, 2));
  auto put = [&](int id, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetDlgItemText(dialog, id, text);
  };
  put(1162, c.maxBlocks);
  put(1004, c.leadBlocks);
  put(1006, c.backEndBlocks);
  put(1005, c.voices);
  put(1007, c.spareCount);
}

void ReadSoundCardValues(HWND dialog) {
  CPerformance& c = *g_soundCardCopy;
  auto get = [&](int id, int32_t& value) {
    int v = 0;
    // A field without a leading number keeps the copy's previous value instead of becoming 0.
    if (std::sscanf(GetDlgItemTextString(dialog, id).c_str(), "%d", &v) == 1) value = v;
  };
  // voices is read as a full integer and narrowed to eight bits only after it has been bounded. An
  // entry of 300 thus becomes 128; narrowed first it would be 44.
  int32_t voices = c.voices;
  get(1162, c.maxBlocks);
  get(1004, c.leadBlocks);
  get(1006, c.backEndBlocks);
  get(1005, voices);
  get(1007, c.spareCount);
  // Despite its name, maxBlocks takes the place of the minimum and backEndBlocks that of the
  // maximum. Afterwards 1 <= maxBlocks <= leadBlocks <= backEndBlocks <= 64 holds.
  BoundSoundCardValues(c.maxBlocks, c.leadBlocks, c.backEndBlocks, c.spareCount, voices);
  c.voices = static_cast<uint8_t>(voices);
}

// Runs the Sound Card Settings dialog alone.
void RunSoundCardSettings() {
  DialogBoxParam(nullptr, kSoundCardSettingsTemplate, Shell().mainWindowHandle, SoundCardSettingsProc, 0);
}

void LaunchOrSay(const CString& program) {
  // WinExec reports failure with a value below 32. The message then names the program that did not
  // start.
  if (WinExec(program.c_str(), SW_SHOW) < 32) {
    ShowMessageText(FormatText(LoadStringText(449), {program.c_str()}).c_str());
  }
}

INT_PTR MissingDirectoryProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // lParam is the folder text from ShowMissingDefaultDirectory. It stays valid because that call
    // waits until the dialog has closed.
    SetDlgItemText(dialog, 1271, reinterpret_cast<const char*>(lParam));
    CenterWindowOnScreen(dialog);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

RecordingOptionDialogs& GetRecordingOptionDialogs() { return g_recordingDialogs; }

void BoundSoundCardValues(int32_t& minimum, int32_t& normal, int32_t& maximum, int32_t& fill,
                          int32_t& voices) {
  // Runs from the largest value down, because each bound is the upper limit of the next and
  // std::clamp needs its low limit not above the high one. Minimum 10, normal 5 and maximum 80
  // become 5, 5 and 64.
  maximum = std::clamp(maximum, 1, 64);
  normal = std::clamp(normal, 1, maximum);
  minimum = std::clamp(minimum, 1, normal);
  fill = std::max(fill, 1);
  voices = std::clamp(voices, 1, 128);
}

void ShowMissingDefaultDirectory(const CString& folder) {
  DialogBoxParam(nullptr, kMissingDefaultDirectoryTemplate, Shell().mainWindowHandle, MissingDirectoryProc,
                 reinterpret_cast<LPARAM>(folder.c_str()));
}

// Replaces the live preferences and engine settings at once, without saving the preferences file.
void SetDefaultSettings() {
  CPreferences& p = Prefs();
  // The general defaults come first, so that the folders and the settings name set below are not
  // overwritten by them.
  p.SetDefaults();
  for (int i = 0; i < kAllTracksDirectory; ++i) p.directories[i] = Shell().cdTracksFolder;
  const CString base = PreferencesInstallFolder();
  p.directories[kMixesDirectory] = base + "Mixes\\";
  p.directories[kExportDirectory] = base + "Export\\";
  p.engineSettingsName = "Default.pfm";
  const CString file = EngineSettingsPath("Default.pfm");
  std::snprintf(Shell().engineSettingsFile, MAX_PATH, "%s", file.c_str());
  // Reads from the path just stored, then passes the values to the engine.
  LoadPerformanceSettings(Shell().engineSettingsFile, Perf());
  Perf().Apply();
}

// Gives FALSE when no help file is set, when its path has no Linux counterpart or when xdg-open
// cannot be started. TRUE does not tell whether a page appeared.
BOOL OpenHelpPage() {
  CString page = Shell().helpFile;
  if (page.IsEmpty()) return FALSE;
  ChangeExtension(page, ".html");
  std::string linux;
  if (!WindowsPathToLinux(page.c_str(), linux)) return FALSE;
  return SpawnProgram({"xdg-open", linux}) ? TRUE : FALSE;
}

void ShowSoundCardSettings() {
  RunSoundCardSettings();
  ShowOptionsSheet();
}

void ShowOptionsSheet() {
  // The pages edit the shell state's settings: before start-up made them there is nothing to show.
  if (!Shell().preferences || !Shell().performance) return;
  // After the Sound Card Settings dialog the options come again; a loop, not a call, so that going
  // round many times does not deepen the stack.
  for (;;) {
    // GetKeyState is negative while the key is down, so this branch is the one without Shift.
    if (GetKeyState(VK_SHIFT) >= 0) {
      COptionsTabbedDialog sheet(2084, nullptr, 0);
      sheet.DoModal();
      return;
    }
    const INT_PTR result =
        DialogBoxParam(nullptr, kOlderOptionsTemplate, Shell().mainWindowHandle, OlderOptionsProc, 0);
    switch (result) {
      case 98:
        OpenHelpPage();
        return;
      case 99:
        if (WinExec(LoadStringText(81).c_str(), SW_SHOW) < 32) ShowMessage(83);
        return;
      case 100:
        RunSoundCardSettings();
        // Goes back to the top of the loop, not just out of the switch, so the Shift key is read
        // afresh.
        continue;
      case 101:
        // The dialog stored its edit boxes before it closed, so a program typed just now is the
        // one started.
        LaunchOrSay(Prefs().cdPlayer);
        return;
      case 102:
        LaunchOrSay(Prefs().soundEditor);
        return;
      default:
        return;
    }
  }
}

INT_PTR OlderOptionsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    InitOlderOptions(dialog);
    // FALSE keeps the focus that InitOlderOptions gave to the folder list; TRUE would let the
    // dialog manager move it.
    return FALSE;
  }
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  // The list and the drive box are handled before the BN_CLICKED test, since their notices carry
  // other codes.
  if (id == 1041) {
    if (code == LBN_DBLCLK) OlderListDoubleClick(dialog);
    return TRUE;
  }
  if (id == 1076) {
    if (code == CBN_SELCHANGE) OlderDriveChange(dialog);
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  switch (id) {
    case 1052:
      // The click is followed by flipping the working copy, not by reading the box. This stays
      // right because InitOlderOptions sets the box and the copy from the same value.
      g_older.trackNames = !g_older.trackNames;
      return TRUE;
    case 1159:
      g_older.bubbleHelp = !g_older.bubbleHelp;
      return TRUE;
    case 1114:
      g_older.autoPan = !g_older.autoPan;
      return TRUE;
    case 1200:
      // The box shows the inverse of this value, but one click flips both, so they stay opposite.
      g_older.release = static_cast<int16_t>(!g_older.release);
      return TRUE;
    case 1426:
      g_older.realTimeEffects = !g_older.realTimeEffects;
      return TRUE;
    case 1429:
      g_older.soundPriority = !g_older.soundPriority;
      return TRUE;
    case 1103:
      g_older.selection = kOlderExport;
      CheckRadioButton(dialog, 1086, 1104, id);
      ShowFolderOrFallback(dialog, Prefs().directories[kExportDirectory],
                           DefaultInstallFolder() + "Export\\");
      return TRUE;
    case 1104:
      g_older.selection = kOlderMixes;
      CheckRadioButton(dialog, 1086, 1104, id);
      ShowFolderOrFallback(dialog, Prefs().directories[kMixesDirectory], DefaultInstallFolder() + "Mixes\\");
      return TRUE;
    case 1342:
      OlderBrowse(dialog);
      return TRUE;
    case 1414:
      if (g_recordingDialogs.showGainOptions) g_recordingDialogs.showGainOptions();
      return TRUE;
    case 1415:
      if (g_recordingDialogs.showTrimSilenceOptions) g_recordingDialogs.showTrimSilenceOptions();
      return TRUE;
    case 1203:
    case 1416:
    case 1417:
    case 1418:
      // Each of these buttons also accepts the dialog: the result is noted, then a posted OK click
      // stores the values and closes with that result. InitOlderOptions sets the result back to 0
      // at the next opening.
      g_older.result = id == 1203 ? 100 : id == 1416 ? 99 : id == 1417 ? 101 : 102;
      PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return TRUE;
    case 1117:
      SetDefaultSettings();
      ::SendDlgItemMessage(dialog, 1076, CB_RESETCONTENT, 0, 0);
      // Runs InitOlderOptions again to show the new defaults, which also returns the selection to
      // Mixes.
      SendMessage(dialog, WM_INITDIALOG, 0, 0);
      return TRUE;
    case IDOK:
      StoreOlderOptions(dialog);
      EndDialog(dialog, g_older.result);
      return TRUE;
    case 1118:
      StoreOlderOptions(dialog);
      // Values are stored before the files are written. Plain OK only stores them and writes no
      // file.
      SaveSettings();
      EndDialog(dialog, 0);
      return TRUE;
    case IDCANCEL:
      // Folder moves were stored at once; the song's copy still holds the folders from before.
      if (Shell().song) {
        const CPreferences& before = Shell().song->GetPreferences();
        for (int i = 0; i < kPreferenceDirectories; ++i) Prefs().directories[i] = before.directories[i];
      }
      EndDialog(dialog, 0);
      return TRUE;
    default:
      // Ids 1086 to 1101 are slots 0 to 15 and 1102 is "All Tracks"; 1090, for example, selects
      // slot 4.
      if (id >= 1086 && id <= 1102) {
        g_older.selection = id - 1086;
        CheckRadioButton(dialog, 1086, 1104, id);
        // "All Tracks" has no single folder to show, so slot 0 stands in for the sixteen.
        const int slot = g_older.selection == kAllTracksDirectory ? 0 : g_older.selection;
        ShowFolderOrFallback(dialog, Prefs().directories[slot], DefaultInstallFolder());
        return TRUE;
      }
      return FALSE;
  }
}

INT_PTR SoundCardSettingsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  // A dialog can receive messages before WM_INITDIALOG, so the copy is made on whichever comes
  // first.
  if (!g_soundCardCopy) g_soundCardCopy = new CPerformance();
  if (msg == WM_INITDIALOG) {
    // The program's settings under the engine's values, so the fields the engine does not hold stay
    // the user's when the copy is saved.
    *g_soundCardCopy = Perf();
    g_soundCardCopy->Capture();
    CheckRadioButton(dialog, 1408, 1410, 1408 + std::clamp<int>(GetMixerType(), 0, 2));
    // Registering the same name again gives the same number, so repeating this at each opening
    // does no harm. It must come before the first send below.
    g_updateDisplay = RegisterWindowMessage("UpdateDisplay");
    g_updatePerformance = RegisterWindowMessage("UpdatePerformance");
    SendMessage(dialog, g_updateDisplay, 0, 0);
    CenterWindowOnScreen(dialog);
    return TRUE;
  }
  // Without the test for 0, message 0 would match while the number is not yet registered.
  if (g_updateDisplay && msg == g_updateDisplay) {
    ShowSoundCardValues(dialog);
    return TRUE;
  }
  if (g_updatePerformance && msg == g_updatePerformance) {
    ReadSoundCardValues(dialog);
    return TRUE;
  }
  if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case 1376: {
      CPerformance& c = *g_soundCardCopy;
      c.spareCount = 20;
      c.voices = 48;
      // The suggested values follow the mixer the engine reports, not the marked radio button.
      // They change only the copy and the fields; the engine keeps its values until OK.
      const int type = GetMixerType();
      if (type == 0 && MixerIsDSSoftwareEmulation(Shell().mainWindowHandle) == 1) {
        c.maxBlocks = 8, c.leadBlocks = 12, c.backEndBlocks = 36;
      } else if (type == 0) {
        c.maxBlocks = 6, c.leadBlocks = kDirectSoundBlocks.lead, c.backEndBlocks = kDirectSoundBlocks.backEnd;
      } else if (type == 2) {
        c.maxBlocks = 2, c.leadBlocks = 2, c.backEndBlocks = 16;
      } else {
        c.maxBlocks = 12, c.leadBlocks = 12, c.backEndBlocks = 12;
      }
      SendMessage(dialog, g_updateDisplay, 0, 0);
      return TRUE;
    }
    case IDOK: {
      // SendMessage returns only after ReadSoundCardValues has run, so the copy holds the bounded
      // entries before it is applied.
      SendMessage(dialog, g_updatePerformance, 0, 0);
      CPerformance& c = *g_soundCardCopy;
      c.Apply();
      const CString path = EngineSettingsPath(Prefs().engineSettingsName);
      // With no path the settings still apply to the engine, but nothing is saved.
      if (!path.IsEmpty()) SavePerformanceSettings(path.c_str(), c);
      // Only the five edited fields go back to the program's settings; the rest of the copy
      // includes values captured from the engine.
      CPerformance& p = Perf();
      p.maxBlocks = c.maxBlocks;
      p.leadBlocks = c.leadBlocks;
      p.backEndBlocks = c.backEndBlocks;
      p.voices = c.voices;
      p.spareCount = c.spareCount;
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// The settings files and preferences reach these functions through the installed pointers, so they
// need not know the options code.
void InstallOptions() {
  SetDefaultSettingsHandler(&SetDefaultSettings);
  SetAssociatedProgramFinder(&FindAssociatedProgram);
}
