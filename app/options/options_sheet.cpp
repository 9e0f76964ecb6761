// The options sheet and its pages other than the Controller page.
#include <algorithm>
#include <cmath>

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
#include "services/registry_access.h"
#include "song/preferences.h"
#include "song/settings_files.h"
#include "song/song.h"

namespace {

// Written when a sheet is destroyed and read when the next one opens, so within one run the sheet
// comes back on the page the user left. It is an index in AddPage order, not a control id.
int32_t g_lastActivePage = 0;

// Both accessors dereference without a check. The page constructors use them at once, so the shell
// must hold its preferences and performance records before a sheet is built.
CPreferences& Prefs() { return *Shell().preferences; }
CPerformance& Perf() { return *Shell().performance; }

// The current song keeps its own copy of the preferences; the pages keep it in step.
void CopyPreferencesIntoSong() {
  // With no song loaded there is no copy to bring up to date, and the shell's own preferences
  // stand alone.
  if (Shell().song && Shell().preferences) Shell().song->GetPreferences().CopyFrom(Prefs());
}

// A stored number as the whole number a box shows: truncated, kept inside the box's range, and the
// default when the file held no finite number (a cast of NaN or infinity is undefined).
int WholeNumberInRange(double value, int low, int high, int fallback) {
  if (!std::isfinite(value)) return fallback;
  // Truncation goes toward zero and comes before the clamp: in a range of -90 to 0, -55.9 gives
  // -55 and -120.5 gives -120, then -90. Clamping while still a double keeps the cast within int
  // even for a huge stored value.
  return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(low), static_cast<double>(high)));
}

// The kind of file an extension names, for the desktop's defaults.
const char* MimeTypeOf(CString ext) {
  // The parameter is a copy, so the caller's text keeps its case. The table holds upper case with
  // a leading dot: ".wav" matches, "wav" does not.
  ext.MakeUpper();
  struct Kind {
    const char* ext;
    const char* mime;
  };
  static const Kind kinds[] = {{".WAV", "audio/x-wav"}, {".AIF", "audio/x-aiff"}, {".AIFF", "audio/x-aiff"},
                               {".AU", "audio/basic"},  {".MID", "audio/midi"},   {".MP3", "audio/mpeg"},
                               {".HTM", "text/html"},   {".HTML", "text/html"},   {".TXT", "text/plain"}};
  for (const Kind& k : kinds) {
    if (ext == k.ext) return k.mime;
  }
  return nullptr;
}

}  // namespace

int32_t& LastActiveOptionsPage() { return g_lastActivePage; }

// OnApply calls this after the page has stored its fields, so both records are current. An empty
// engine settings path skips only that file; the performance values are still applied.
void SaveSettings() {
  if (!Shell().preferences || !Shell().performance) return;
  SavePreferences();
  const CString path = EngineSettingsPath(Prefs().engineSettingsName);
  if (!path.IsEmpty()) SavePerformanceSettings(path.c_str(), Perf());
  Perf().Apply();
}

// Cuts the program out of a shell open command and drops its arguments. An opening quote without a
// closing one, or an unquoted command without a blank, gives an empty string.
CString ProgramOfOpenCommand(const CString& commandText) {
  CString command = commandText;
  command.Trim();
  CString program;
  if (!command.IsEmpty() && command[0] == '"') {
    // The search starts at 1 to pass the opening quote. For "a.exe" %1 the closing quote is at 6,
    // so Mid(1, 5) takes a.exe.
    const int close = command.Find('"', 1);
    if (close < 0) return CString();
    program = command.Mid(1, close - 1);
  } else {
    const int blank = command.Find(' ');
    if (blank < 0) return CString();
    program = command.Left(blank);
  }
  program.Trim();
  return program;
}

// Follows the registry from the extension to its type and on to the type's open command. A
// registered type settles the matter: if its command yields nothing the result is empty, and the
// desktop is asked only when there is no type.
CString FindAssociatedProgram(const CString& extension) {
  CString ext = extension;
  // Callers may leave out the dot, as SetDefaults does with "wav"; both the registry key and the
  // MIME table need it.
  if (ext.IsEmpty() || ext[0] != '.') ext = CString(".") + ext;
  const CString type = ReadRegistryString(HKEY_CLASSES_ROOT, ext, "", "");
  if (!type.IsEmpty()) {
    return ProgramOfOpenCommand(
        ReadRegistryString(HKEY_CLASSES_ROOT, type + "\\shell\\open\\command", "", ""));
  }
  const char* mime = MimeTypeOf(ext);
  if (!mime) return CString();
  const std::string program = DesktopDefaultProgram(mime);
  if (program.empty()) return CString();
  // A leading slash marks a Linux path, which is converted because the program fields hold Windows
  // paths. Any other answer is passed on as it is.
  return CString(program[0] == '/' ? LinuxPathToWindows(program).c_str() : program.c_str());
}

// ---- Pages ----

BOOL COptionsPage::OnApply() {
  // The order matters: StoreSettings moves the page's fields into the shared records, and
  // SaveSettings writes those records out. Reversed, the files would get the values from before
  // the edit.
  StoreSettings();
  SaveSettings();
  SetModified(FALSE);
  return CPropertyPage::OnApply();
}

BOOL COptionsPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const WORD code = HIWORD(wParam);
  // Only the user's changes count, not the page's own filling of its controls.
  if (lParam && !filling_) {
    const DWORD type =
        static_cast<DWORD>(::GetWindowLong(reinterpret_cast<HWND>(lParam), GWL_STYLE)) & BS_TYPEMASK;
    // Push buttons start an action and are no setting in themselves, so their clicks do not count
    // as a change. The type matters for BN_CLICKED alone; in an edit or combo box the same style
    // bits mean something else, and the other two codes do not test it.
    const bool pushButton = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    if ((code == BN_CLICKED && !pushButton) || code == EN_CHANGE || code == CBN_SELCHANGE) {
      OnChanged();
    }
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

// Shows fields that were changed in code, such as by SetDefaults. It calls OnInitDialog directly
// on controls that already exist, so a page's OnInitDialog must bear being run more than once. No
// WM_INITDIALOG passes through WindowProc here, hence the flag is set again.
void COptionsPage::Refill() {
  filling_ = true;
  OnInitDialog();
  filling_ = false;
}

// Setting an edit box's text sends EN_CHANGE just as typing does. Raising the flag around the
// whole message covers the derived page's OnInitDialog too, so opening a page does not mark it as
// changed.
LRESULT COptionsPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return CPropertyPage::WindowProc(msg, wParam, lParam);
  filling_ = true;
  const LRESULT r = CPropertyPage::WindowProc(msg, wParam, lParam);
  filling_ = false;
  return r;
}

// Activating a page can write its fields into the controls again, and those notices must not pass
// for the user's edits either.
BOOL COptionsPage::OnSetActive() {
  filling_ = true;
  const BOOL r = CPropertyPage::OnSetActive();
  filling_ = false;
  return r;
}

// Applications

CApplicationsTab::CApplicationsTab() : COptionsPage(kApplicationsPageTemplate) {
  // The page works on its own copies. Browsing changes only these until StoreSettings writes them
  // back, so cancelling leaves the preferences as they were.
  volumeProgram = Prefs().volumeProgram;
  cdPlayer = Prefs().cdPlayer;
  soundEditor = Prefs().soundEditor;
}

// Nothing to exchange: the paths live in the fields and ShowProgram draws them, so no control text
// is read back.
void CApplicationsTab::DoDataExchange(CDataExchange*) {}

BOOL CApplicationsTab::OnInitDialog() {
  COptionsPage::OnInitDialog();
  // Each call names the icon control first and the label second. The same pairs appear in
  // OnCommand and must agree with these; in the third pair the icon has the lower number.
  ShowProgram(1062, 1061, volumeProgram);
  ShowProgram(1058, 1057, cdPlayer);
  ShowProgram(1015, 1016, soundEditor);
  return TRUE;
}

// The label gets the file name alone, fitted to its width, while the full path stays in the field.
// The label is therefore never a source for the path.
void CApplicationsTab::ShowProgram(int iconId, int nameId, const CString& path) {
  const CString name = GetFileName(ProperCaseFileName(path));
  if (HWND label = ::GetDlgItem(m_hWnd, nameId)) FitPathToControl(label, name);
  // Programs have no pictures of their own here: a generic one when the program is there.
  std::string linux;
  bool existed = false;
  const bool found = !path.IsEmpty() && WindowsPathToLinux(path.c_str(), linux, &existed) && existed;
  // A null instance asks for the system's shared icons, which must not be destroyed, so the handle
  // needs no cleanup.
  HICON icon = LoadIcon(nullptr, found ? IDI_APPLICATION : IDI_QUESTION);
  ::SendDlgItemMessage(m_hWnd, iconId, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// The first two are bare names without a folder, which leaves finding them to the system's program
// search. The sound editor comes from the wav association and can be empty, in which case the
// question mark is shown.
void CApplicationsTab::SetDefaults() {
  volumeProgram = "Sndvol32.exe";
  cdPlayer = "Cdplayer.exe";
  soundEditor = FindAssociatedProgram("wav");
}

void CApplicationsTab::StoreSettings() {
  Prefs().volumeProgram = volumeProgram;
  Prefs().cdPlayer = cdPlayer;
  Prefs().soundEditor = soundEditor;
  CopyPreferencesIntoSong();
}

// The path is a reference to one of the page's fields, so the choice lands there directly. Leaving
// the dialog without OK changes neither the field nor the display.
void CApplicationsTab::Browse(CString& path, int iconId, int nameId) {
  const CString filter = LoadResCString(2088);
  const CString initial = ProperCaseFileName(path);
  CFileDialog dialog(TRUE, "exe", initial.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(),
                     this);
  if (dialog.DoModal() != IDOK) return;
  const CString chosen = dialog.GetPathName();
  // The comparison must come before the assignment, or it would always find the two equal. Picking
  // the same file again does not mark the page.
  if (chosen != path) SetModified(TRUE);
  path = chosen;
  ShowProgram(iconId, nameId, path);
}

void CApplicationsTab::Run(const CString& path) {
  // WinExec reports success with a value above 31; smaller values are error codes, and the message
  // then names the path that was tried.
  if (WinExec(path.c_str(), SW_SHOW) < 32) {
    ShowMessageText(FormatText(LoadStringText(449), {path.c_str()}).c_str());
  }
  // Applying comes before the cancel command below, so the page's edits are kept although the
  // sheet closes by way of Cancel. The command is posted, not sent, so this handler has returned
  // before the sheet starts to close.
  OnApply();
  if (CPropertySheet* sheet = GetSheet(); sheet && sheet->m_hWnd)
    ::PostMessage(sheet->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

BOOL CApplicationsTab::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The buttons handled here do not reach the base handler. Browse decides for itself whether the
  // page has changed, and Run applies the page.
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case 1063:
        Browse(volumeProgram, 1062, 1061);
        return TRUE;
      case 1059:
        Browse(cdPlayer, 1058, 1057);
        return TRUE;
      case 1013:
        Browse(soundEditor, 1015, 1016);
        return TRUE;
      case 1064:
        Run(volumeProgram);
        return TRUE;
      case 1060:
        Run(cdPlayer);
        return TRUE;
      case 1014:
        Run(soundEditor);
        return TRUE;
      default:
        break;
    }
  }
  return COptionsPage::OnCommand(wParam, lParam);
}

// Directories

CDirectoriesTab::CDirectoriesTab() : COptionsPage(kDirectoriesPageTemplate) {
  // The preferences keep the wav folder in a field of its own, while the page treats it as slot 19
  // so that one index serves all the radio buttons. StoreSettings splits them again in the same
  // way.
  for (int i = 0; i < kPreferenceDirectories; ++i) folders[i] = Prefs().directories[i];
  folders[19] = Prefs().wavFolder;
}

BOOL CDirectoriesTab::OnInitDialog() {
  COptionsPage::OnInitDialog();
  SetWindowFontBold(::GetDlgItem(m_hWnd, 1043), TRUE);
  // The call covers 1086 to 1104 and ticks 1102, which is slot 16. Button 1105 lies outside that
  // range and is cleared separately; otherwise two buttons could be ticked after a Refill, and
  // SelectedIndex would take the lower one.
  CheckRadioButton(1086, 1104, 1102);
  ::CheckDlgButton(m_hWnd, 1105, BST_UNCHECKED);
  ShowSelection();
  return TRUE;
}

// The button's distance from 1086 is the index into folders: 1086 gives 0 and 1105 gives 19. With
// none ticked, the shared tracks slot is used.
int CDirectoriesTab::SelectedIndex() const {
  for (int id = 1086; id <= 1105; ++id) {
    if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id - 1086;
  }
  return kAllTracksDirectory;
}

void CDirectoriesTab::ShowSelection() {
  if (HWND text = ::GetDlgItem(m_hWnd, 1043)) FitPathToControl(text, folders[SelectedIndex()]);
}

void CDirectoriesTab::SetDefaults() {
  const CString install = PreferencesInstallFolder();
  CString tracks = GetCDTracksFolder();
  if (tracks.IsEmpty()) tracks = install + "Tracks";
  // The loop includes the shared slot itself, so it agrees with the single track folders. Mixes
  // and Export are assigned after it and keep their own values wherever their slots lie.
  for (int i = 0; i <= kAllTracksDirectory; ++i) folders[i] = tracks;
  folders[kMixesDirectory] = install + "Mixes";
  folders[kExportDirectory] = install + "Export";
  folders[19] = Prefs().GetStandardSetDir();
}

void CDirectoriesTab::StoreSettings() {
  for (int i = 0; i < kPreferenceDirectories; ++i) Prefs().directories[i] = folders[i];
  Prefs().wavFolder = folders[19];
  CopyPreferencesIntoSong();
}

void CDirectoriesTab::Browse() {
  const int index = SelectedIndex();
  const CString chosen = BrowseForFolder(m_hWnd, folders[index], 2085);
  // An empty result means no folder was chosen, and everything stays as it was.
  if (chosen.IsEmpty()) return;
  folders[index] = chosen;
  // A folder chosen for the shared slot replaces each one below it, including those set singly
  // before. A single slot can still be changed afterwards without touching the others.
  if (index == kAllTracksDirectory) {
    for (int i = 0; i < kAllTracksDirectory; ++i) folders[i] = chosen;
  }
  SetModified(TRUE);
  ShowSelection();
}

BOOL CDirectoriesTab::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (id == 1011 && code == BN_CLICKED) {
    Browse();
    return TRUE;
  }
  if (id >= 1086 && id <= 1105) {
    // The first click of the pair has already moved the selection, so Browse works on the button
    // that was double-clicked.
    if (code == BN_DBLCLK) {
      Browse();
      return TRUE;
    }
    // A radio button is not a push button, so the base handler would take this click as a change;
    // returning here prevents that.
    if (code == BN_CLICKED) {
      ShowSelection();
      return TRUE;  // choosing what to show changes nothing
    }
  }
  return COptionsPage::OnCommand(wParam, lParam);
}

// Recording

namespace {

// These limits serve both the loading of stored values and the checks on typed ones. A value out
// of range in the file is thus pulled in before it is shown, and the user is not stopped over a
// number they never typed.
constexpr int kAverageGainMin = -90;
constexpr int kAverageGainDefault = -55;
constexpr int kSilenceThresholdMin = -130;
constexpr int kSilenceThresholdDefault = -95;
constexpr int kSilenceTimeMaxMs = 10000;
constexpr int kPreTimeDefaultMs = 50;
constexpr int kPostTimeDefaultMs = 250;

}  // namespace

CRecordingOptionsTab::CRecordingOptionsTab() : COptionsPage(kRecordingPageTemplate) {
  const CPerformance& p = Perf();
  gainAdjustment = p.gainAdjustment;
  averageGain = WholeNumberInRange(p.averageGainTarget, kAverageGainMin, 0, kAverageGainDefault);
  trimSilence = p.trimSilence;
  silenceThreshold =
      WholeNumberInRange(p.silenceThreshold, kSilenceThresholdMin, 0, kSilenceThresholdDefault);
  // Rounded: seconds held in binary would otherwise lose a millisecond on some values (4007).
  preTimeMs = static_cast<UINT>(
      WholeNumberInRange(std::round(p.silencePreTime * 1000.0), 0, kSilenceTimeMaxMs, kPreTimeDefaultMs));
  // For example 0.25 seconds becomes 250, 12 seconds becomes 12000 and is then held at 10000, and
  // a value that is not finite gives the default of 250.
  postTimeMs = static_cast<UINT>(
      WholeNumberInRange(std::round(p.silencePostTime * 1000.0), 0, kSilenceTimeMaxMs, kPostTimeDefaultMs));
}

// Runs in both directions, filling the controls and reading them. Each range check must directly
// follow the exchange of its own field, because a failed check puts the focus on the control
// exchanged last.
void CRecordingOptionsTab::DoDataExchange(CDataExchange* pDX) {
  DDX_Check(pDX, 1304, gainAdjustment);
  DDX_Text(pDX, 1314, averageGain);
  DDV_MinMaxInt(pDX, averageGain, kAverageGainMin, 0);
  DDX_Check(pDX, 1052, trimSilence);
  DDX_Text(pDX, 1313, silenceThreshold);
  DDV_MinMaxInt(pDX, silenceThreshold, kSilenceThresholdMin, 0);
  DDX_Text(pDX, 1176, preTimeMs);
  DDV_MinMaxUInt(pDX, preTimeMs, 0, kSilenceTimeMaxMs);
  DDX_Text(pDX, 1177, postTimeMs);
  DDV_MinMaxUInt(pDX, postTimeMs, 0, kSilenceTimeMaxMs);
}

// The up-down control takes its range as two signed 16-bit words, with the upper limit 0 in the
// low word and the lower limit -130 in the high one. The literal must stay equal to
// kSilenceThresholdMin, or the arrows and the typed check would allow different values.
BOOL CRecordingOptionsTab::OnInitDialog() {
  COptionsPage::OnInitDialog();
  ::SendDlgItemMessage(m_hWnd, 1268, UDM_SETRANGE, 0, MAKELONG(0, -130));
  return TRUE;
}

void CRecordingOptionsTab::SetDefaults() {
  gainAdjustment = 1;
  averageGain = kAverageGainDefault;
  trimSilence = 1;
  silenceThreshold = kSilenceThresholdDefault;
  preTimeMs = kPreTimeDefaultMs;
  postTimeMs = kPostTimeDefaultMs;
}

void CRecordingOptionsTab::StoreSettings() {
  CPerformance& p = Perf();
  p.gainAdjustment = gainAdjustment;
  p.averageGainTarget = averageGain;
  p.trimSilence = trimSilence;
  p.silenceThreshold = silenceThreshold;
  // Milliseconds go back to seconds, so 250 is stored as about 0.25. The rounding in the
  // constructor absorbs the small binary error when the value is read again.
  p.silencePreTime = preTimeMs * 0.001;
  p.silencePostTime = postTimeMs * 0.001;
  p.Apply();
}

// Audio

CAudioOptionsTab::CAudioOptionsTab() : COptionsPage(kAudioPageTemplate) {
  const CPreferences& p = Prefs();
  autoPan = p.autoPan;
  // The box says the opposite of the stored field: cutAtEnd set shows it unticked. StoreSettings
  // turns it round again.
  longRelease = p.cutAtEnd ? 0 : 1;
  loopMixes = p.loopMixes;
  // The state at opening is kept so that StoreSettings can tell a changed loop choice from an
  // untouched one.
  startLoop_ = loopMixes;
  // The two pitch options live in the pitch switches and not in the preferences, so they are read
  // from there and written back there.
  realTimePitch = GetPitchSwitches().realTimePitch;
  tempoPitch = GetPitchSwitches().tempoPitch;
  realTimeEffects = p.realTimeEffects;
}

void CAudioOptionsTab::DoDataExchange(CDataExchange* pDX) {
  DDX_Check(pDX, 1000, autoPan);
  DDX_Check(pDX, 1001, longRelease);
  DDX_Check(pDX, 1004, loopMixes);
  DDX_Check(pDX, 1002, realTimePitch);
  DDX_Check(pDX, 1003, tempoPitch);
  DDX_Check(pDX, 1005, realTimeEffects);
}

void CAudioOptionsTab::SetDefaults() {
  autoPan = 1;
  longRelease = 1;
  loopMixes = 0;
  realTimePitch = 0;
  tempoPitch = 0;
  realTimeEffects = 1;
}

void CAudioOptionsTab::StoreSettings() {
  CPreferences& p = Prefs();
  p.autoPan = autoPan;
  p.cutAtEnd = static_cast<int16_t>(longRelease ? 0 : 1);
  p.loopMixes = loopMixes;
  // Written only when the box differs from its state at opening, so applying some other audio
  // option does not disturb a pending value.
  if (loopMixes != startLoop_) p.pendingLoop = loopMixes;
  GetPitchSwitches().realTimePitch = realTimePitch;
  GetPitchSwitches().tempoPitch = tempoPitch;
  p.realTimeEffects = realTimeEffects;
  CopyPreferencesIntoSong();
}

// Display

CDisplayOptionsTab::CDisplayOptionsTab() : COptionsPage(kDisplayPageTemplate) {
  const CPreferences& p = Prefs();
  bubbleHelp = p.bubbleHelp;
  trackNames = p.trackNames;
  olderLoadTrack = p.olderLoadTrackDialog;
  // This one belongs to the performance record, unlike its neighbours. It is not part of the copy
  // made into the song and takes effect through the Apply in SaveSettings.
  videoRam = Perf().optionFlag;
  soundPriority = p.soundPriority;
  numLock = p.numLock;
}

void CDisplayOptionsTab::DoDataExchange(CDataExchange* pDX) {
  DDX_Check(pDX, 1012, bubbleHelp);
  DDX_Check(pDX, 1013, trackNames);
  DDX_Check(pDX, 1007, olderLoadTrack);
  DDX_Check(pDX, 1008, videoRam);
  DDX_Check(pDX, 1009, soundPriority);
  DDX_Check(pDX, 1470, numLock);
}

void CDisplayOptionsTab::SetDefaults() {
  bubbleHelp = 1;
  trackNames = 1;
  olderLoadTrack = 0;
  videoRam = 0;
  soundPriority = 0;
  numLock = 1;
}

void CDisplayOptionsTab::StoreSettings() {
  CPreferences& p = Prefs();
  p.bubbleHelp = bubbleHelp;
  p.trackNames = trackNames;
  p.olderLoadTrackDialog = olderLoadTrack;
  Perf().optionFlag = videoRam;
  p.soundPriority = soundPriority;
  p.numLock = numLock;
  CopyPreferencesIntoSong();
}

// Sound Card

CSoundCardOptionsTab::CSoundCardOptionsTab() : COptionsPage(kSoundCardPageTemplate) {
  // The program's settings first, so the fields the engine does not hold are the user's and not the
  // record's defaults; then the engine's values over them.
  settings = Perf();
  settings.Capture();
  // The exchange works on these separate fields, some wider than the record's own: the record
  // holds the mixer type in 16 bits and the voices in 8. StoreSettings narrows them again.
  mixerType = settings.mixerType;
  maxBlocks = settings.maxBlocks;
  leadBlocks = settings.leadBlocks;
  backEndBlocks = settings.backEndBlocks;
  voices = settings.voices;
  spareCount = settings.spareCount;
}

void CSoundCardOptionsTab::DoDataExchange(CDataExchange* pDX) {
  // The value is the zero-based position within the group that starts at 1408, or -1 when no
  // button is ticked.
  DDX_Radio(pDX, 1408, mixerType);
  // At least one block and one voice: the mixer cannot open with none, and the voice count is 8 bits.
  DDX_Text(pDX, 1460, maxBlocks);
  DDV_MinMaxInt(pDX, maxBlocks, 1, 100);
  DDX_Text(pDX, 1461, leadBlocks);
  DDV_MinMaxInt(pDX, leadBlocks, 1, 100);
  DDX_Text(pDX, 1462, backEndBlocks);
  DDV_MinMaxInt(pDX, backEndBlocks, 1, 100);
  DDX_Text(pDX, 1463, voices);
  DDV_MinMaxInt(pDX, voices, 1, 255);
  // The Display page also has a control 1007. Ids are looked up inside the page's own window, so
  // the two do not meet.
  DDX_Text(pDX, 1007, spareCount);
  DDV_MinMaxInt(pDX, spareCount, 0, 500);
}

void CSoundCardOptionsTab::SetDefaults() {
  spareCount = 20;
  voices = 48;
  // The block counts follow the mixer in use now, not the button ticked on the page, and the mixer
  // choice itself is left alone. For type 0, software emulation gets 8, 12 and 36 in place of the
  // shared DirectSound figures.
  switch (GetMixerType()) {
    case 0:
      if (MixerIsDSSoftwareEmulation(Shell().mainWindowHandle) == 1) {
        maxBlocks = 8, leadBlocks = 12, backEndBlocks = 36;
      } else {
        maxBlocks = kDirectSoundBlocks.max, leadBlocks = kDirectSoundBlocks.lead;
        backEndBlocks = kDirectSoundBlocks.backEnd;
      }
      break;
    case 2:
      maxBlocks = 2, leadBlocks = 2, backEndBlocks = 16;
      break;
    default:
      maxBlocks = 12, leadBlocks = 12, backEndBlocks = 12;
      break;
  }
}

void CSoundCardOptionsTab::StoreSettings() {
  // The clamp turns the -1 of an unticked group into 0 and keeps the number within the three mixer
  // types.
  settings.mixerType = static_cast<int16_t>(std::clamp(mixerType, 0, 2));
  settings.maxBlocks = maxBlocks;
  settings.leadBlocks = leadBlocks;
  settings.backEndBlocks = backEndBlocks;
  settings.voices = static_cast<uint8_t>(voices);
  settings.spareCount = spareCount;
  // SaveSettings runs after this and applies the program's own record. The same values must
  // therefore be copied there below, or that second call would bring the old ones back.
  settings.Apply();
  // Only what this page edits goes back: the rest of the program's settings (the recording values
  // the Recording page may just have stored) stay as they are.
  CPerformance& p = Perf();
  p.mixerType = settings.mixerType;
  p.maxBlocks = settings.maxBlocks;
  p.leadBlocks = settings.leadBlocks;
  p.backEndBlocks = settings.backEndBlocks;
  p.voices = settings.voices;
  p.spareCount = settings.spareCount;
}

// ---- The sheet ----

COptionsTabbedDialog::COptionsTabbedDialog(UINT captionId, CWnd* parent, UINT firstPage)
    : CPropertySheet(LoadStringText(captionId).c_str(), parent, firstPage) {
  // The order here fixes each page's index, which the remembered page relies on. The pages are
  // members of the sheet, so they live as long as it does and are not freed separately.
  AddPage(&joystick);
  AddPage(&applications);
  AddPage(&directories);
  AddPage(&recording);
  AddPage(&audio);
  AddPage(&display);
  AddPage(&soundCard);
}

BOOL COptionsTabbedDialog::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  RECT apply{};
  HWND applyButton = ::GetDlgItem(m_hWnd, ID_APPLY_NOW);
  if (applyButton) {
    ::GetWindowRect(applyButton, &apply);
    POINT tl{apply.left, apply.top}, br{apply.right, apply.bottom};
    ::ScreenToClient(m_hWnd, &tl);
    ::ScreenToClient(m_hWnd, &br);
    apply = RECT{tl.x, tl.y, br.x, br.y};
  }
  const int w = apply.right - apply.left;
  int left = 0;
  if (CWnd* tab = GetTabControl(); tab && tab->m_hWnd) {
    RECT t{};
    ::GetWindowRect(tab->m_hWnd, &t);
    POINT p{t.left, t.top};
    ::ScreenToClient(m_hWnd, &p);
    left = p.x;
  } else {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Without a tab control the button mirrors the gap on the right: in a client area 400 wide
    // with Apply ending at 390, it starts at 10.
    left = client.right - apply.right;
  }
  // It shares Apply's row and height but is two thirds wider for its longer text: a width of 75
  // becomes 75 + 50 = 125.
  const RECT r{left, apply.top, left + w + (2 * w) / 3, apply.bottom};
  const CString text = LoadResCString(2086);
  factoryDefaults.Create(text.c_str(), WS_CHILD | WS_TABSTOP, r, this, kFactoryDefaultsButton);
  // A control created in code starts with the system font, so it takes the one Apply uses. This
  // happens while it is still hidden, so no redraw is asked for.
  if (applyButton) factoryDefaults.SendMessage(WM_SETFONT, ::SendMessage(applyButton, WM_GETFONT, 0, 0), 0);
  factoryDefaults.ShowWindow(SW_SHOW);
  // The clamp guards against an index that no page has: with seven pages, 9 becomes 6 and a
  // negative number becomes 0.
  SetActivePage(std::clamp<int>(g_lastActivePage, 0, GetPageCount() - 1));
  return TRUE;
}

// Resets the active page alone. The fields change first and Refill then shows them; the shared
// records keep their values until the page is applied.
void COptionsTabbedDialog::ResetToFactoryDefaults() {
  auto* page = dynamic_cast<COptionsPage*>(GetActivePage());
  if (!page) return;
  page->SetDefaults();
  page->Refill();
}

void COptionsTabbedDialog::OnDestroy() {
  // The index must be read before the base class handles the destruction, while the sheet still
  // has its active page.
  g_lastActivePage = GetActiveIndex();
  CPropertySheet::OnDestroy();
}

LRESULT COptionsTabbedDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The button was added to the sheet at run time and belongs to no page, so its click arrives
  // here.
  if (msg == WM_COMMAND && LOWORD(wParam) == kFactoryDefaultsButton && HIWORD(wParam) == BN_CLICKED) {
    ResetToFactoryDefaults();
    return 0;
  }
  return CPropertySheet::WindowProc(msg, wParam, lParam);
}
