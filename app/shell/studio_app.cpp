// The application object: start-up in its fixed order, the idle pass that drives playback, and
// shut-down.
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/shell/shell.h"
#include "app/state/levels.h"
#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/synth/message_beep.h"
#include "audio/synth/output_start.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/display/display.h"
#include "platform/display/gdi.h"
#include "platform/widgets/cdialog.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/data_root.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/files_paths.h"
#include "services/global_pools.h"
#include "services/messages.h"
#include "services/progress.h"
#include "services/registry_access.h"
#include "song/mix_file.h"
#include "song/preferences.h"
#include "song/settings_files.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "ui/help/help.h"
#include "ui/screens/song_ui.h"
#include "ui/skin/skin.h"

namespace {

namespace fs = std::filesystem;

// String-table numbers, each used for one message or screen text of start-up and file opening.
constexpr UINT kNoMemoryString = 26;
constexpr UINT kFromCdString = 99;
constexpr UINT kDirectDrawString = 100;
constexpr UINT kGraphicsFileString = 101;
constexpr UINT kLowMemoryString = 102;
constexpr UINT kEmptyMixString = 107;
constexpr UINT kLoadingMixString = 235;
constexpr UINT kNoOpenSlotString = 701;
constexpr UINT kCannotRunString = 872;
constexpr UINT kResolutionString = 5007;
// The slot selected again once an empty mix has replaced one that failed to load.
constexpr int kSelectedSlotAfterOpen = 6;
constexpr char kProgramFolderName[] = "Plivex Studio";

// Module state kept outside ShellState. The two flags tell the undo and shut-down steps what is
// still to be given back, and ResetShellModule replaces the whole object.
struct AppState {
  std::string shareFolder;  // the install tree's share/
  // The longest suffix is four characters and a terminator. Empty means that none of the listed
  // languages matched.
  char languageSuffix[8] = "";
  // What start-up took, so a start-up that fails half-way gives it back.
  bool numLockForced = false;
  // Set only after OpenAudioOutput succeeds and cleared by the code that closes the mixer, so that
  // a failed start does not close one that was not opened.
  bool mixerOpened = false;
};

AppState& A() {
  static AppState s;
  return s;
}

// The size is not passed, so the destination must hold MAX_PATH bytes. Null text gives an empty
// string, and longer text is cut.
void CopyText(char* dest, const char* text) { std::snprintf(dest, MAX_PATH, "%s", text ? text : ""); }

std::string Upper(const char* text) {
  std::string u(text ? text : "");
  // The cast matters for accented letters: a negative char passed to toupper is undefined
  // behaviour.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The drive goes first, then the folder on it. A zero drive or an empty folder is skipped, so a
// call made before InitGlobals has recorded them does no harm.
void MakeStartupFolderCurrent() {
  ShellState& s = Shell();
  if (s.startupDrive) _chdrive(s.startupDrive);
  if (s.startupFolder[0]) SetCurrentDirectoryA(s.startupFolder);
}

// The empty mix of a start-up without a file, made by the studio's New Mix.
int NewMixForStartup() {
  // Success is judged by the shell having a song afterwards, because the hook's own result is not
  // used. A song that was kept therefore counts as well as a new one.
  MixFileHooks& hooks = GetMixFileHooks();
  if (!hooks.newMix) return 0;
  hooks.newMix(0);
  return Shell().song ? 1 : 0;
}

// The song's blank track for the slot is only a placeholder, so a slot holding it is as free as
// one with no track.
bool SlotIsFree(CSong& song, int slot) {
  CTrk* track = song.GetSlotTrack(slot);
  return !track || track == song.GetBlankTrack(slot);
}

// Order matters: the song is destroyed while its pool still exists, and only then is the pool
// freed as a whole. Freeing it first would leave the destructor working on released memory.
void DeleteSong() {
  ShellState& s = Shell();
  // The clipboard's track keeps a pool of its own and may hold song memory: it goes first.
  if (auto& emptyClipboard = GetMixFileHooks().emptySlotClipboard) emptyClipboard();
  if (s.song) {
    // The guard ends with this block, before the pool it names is freed below.
    CPoolGuard guard(&SongPool);
    delete s.song;
  }
  s.song = nullptr;
  s.mixLoaded = 0;
  SongPool.FreeMemoryPool();
}

// Takes the screen apart in the reverse of its making. InitGraphics pointed the progress line at
// this object, so the line is detached before the delete. Clearing songUI and graphicsUp keeps
// later steps from drawing on it.
void DeleteStudioScreen() {
  ShellState& s = Shell();
  if (s.songUI) {
    SetProgressLine(nullptr);
    s.songUI->ReleaseDirectDraw();
    CPoolGuard guard(&SkinPool);
    delete s.songUI;
  }
  s.songUI = nullptr;
  s.graphicsUp = 0;
  SkinPool.FreeMemoryPool();
}

// The beep handler reads Shell().synth, so it is removed before the synth goes. Deleting a null
// pointer does nothing, which lets this run after a partial start and run again.
void DeleteEngineObjects() {
  ShellState& s = Shell();
  SetMessageBeepHandler(nullptr);  // the beeps play on the synth
  delete s.synth;
  s.synth = nullptr;
  delete s.preferences;
  s.preferences = nullptr;
  delete s.performance;
  s.performance = nullptr;
}

// Reads the whole key table afresh and changes only the Num Lock entry, so the other keys keep
// their present state. Clearing the flag makes a second call do nothing.
void PutNumLockBack() {
  if (!A().numLockForced) return;
  BYTE keys[256];
  if (GetKeyboardState(keys)) {
    keys[VK_NUMLOCK] = Shell().savedNumLock;
    SetKeyboardState(keys);
  }
  A().numLockForced = false;
}

// A start-up that stopped after it took resources gives them back (the shut-down does not run then).
void UndoFailedStartup() {
  // Must bear being run twice: AppStartup calls it on failure, and ExitInstance calls it again
  // because startupResult is not 1. Hence the flags, and the pointers set to null as things are
  // deleted. The mixer is closed before the song and engine objects are deleted.
  PutNumLockBack();
  if (A().mixerOpened) {
    MixerClose();
    A().mixerOpened = false;
  }
  DeleteSong();
  if (Shell().graphicsUp || Shell().songUI) DeleteStudioScreen();
  DeleteEngineObjects();
}

// Returns true without copying when the target is at least as new as the source, so a file changed
// in the program folder after installation is kept. Errors go to the error code instead of being
// thrown.
bool CopyIfNewer(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec) && fs::last_write_time(to, ec) >= fs::last_write_time(from, ec)) return true;
  fs::create_directories(to.parent_path(), ec);
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// A file named for opening, checked before anything of the studio's mix goes: a missing one gives the
// open dialog's not-found message, a mix that does not read its loader's message.
bool FileCanBeOpened(const char* path, bool mix) {
  // A mix is read through by CheckMixFile, while a track is only tested for opening; its contents
  // are judged later by LoadTrackFileSimple.
  bool opened = false;
  MixReadProblem problem;
  if (mix) {
    problem = CheckMixFile(CString(path), &opened);
  } else {
    CFile file;
    std::string host;
    opened =
        WindowsPathToLinux(path, host) && file.Open(host.c_str(), CFile::modeRead | CFile::shareDenyNone);
  }
  if (!opened) {
    MessageBoxA(Shell().mainWindowHandle, FileNotFoundText(path).c_str(), Shell().productTitle,
                MB_OK | MB_ICONINFORMATION);
    return false;
  }
  if (problem.Failed()) {
    ShowMessage(problem.message);
    return false;
  }
  return true;
}

}  // namespace

// ---- The program folder ----

void SetInstallShareFolder(const std::string& linuxFolder) { A().shareFolder = linuxFolder; }

// Each call makes the drivers folder, and with it the program folder above, so callers can write
// there at once. A failure to create them is not reported here.
std::string ProgramFolderLinux() {
  const std::string folder = DataRootFolder() + "/" + kProgramFolderName;
  std::error_code ec;
  fs::create_directories(folder + "/drivers", ec);
  return folder;
}

// Does nothing until SetInstallShareFolder has named a folder. Only regular files directly inside
// drivers are copied, not those in subfolders, and a missing source folder gives an empty loop.
void FillProgramFolder() {
  const std::string& share = A().shareFolder;
  if (share.empty()) return;
  const fs::path from = fs::path(share) / "drivers";
  const fs::path to = fs::path(ProgramFolderLinux()) / "drivers";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (entry.is_regular_file(ec)) CopyIfNewer(entry.path(), to / entry.path().filename());
  }
  // The help page lives beside the program, where the help file is looked for.
  const fs::path help = fs::path(share) / "Plivex.html";
  if (fs::is_regular_file(help, ec)) CopyIfNewer(help, fs::path(ProgramFolderLinux()) / help.filename());
}

// ---- Small steps ----

void InitProductStrings() {
  ShellState& s = Shell();
  CopyText(s.productTitle, kProductTitle);
  std::snprintf(s.contentCDKeyPath, MAX_PATH, "Software\\%s\\%s\\CD", kCompanyName, kProductTitle);
  SetProductTitle(s.productTitle);
}

// A null window is refused before any state changes. The working folder set here is what
// InitGlobals later records as the start-up folder, so this has to run first, and after
// ParseCommandLine has resolved relative paths.
int InitProcessContext(HINSTANCE instance, HWND window, CWnd* mainWindow) {
  if (!window) return 0;
  ShellState& s = Shell();
  s.instanceHandle = instance;
  s.mainWindowHandle = window;
  s.mainWindow = mainWindow;
  SetMessagesMainWindow(window);
  // The executable's folder is the program folder on the data drive.
  const std::string folder = LinuxPathToWindows(ProgramFolderLinux()) + "\\";
  SetModuleFileName((folder + "Plivex.exe").c_str());
  SetCurrentDirectoryA(folder.c_str());
  return 1;
}

CString GetInstallFolder() { return PreferencesInstallFolder(); }

// Chooses the suffix for translated files, then leaves the process in the C locale. The locale
// name is copied into a string first, since a later setlocale call may overwrite the buffer it
// returned.
void DetectLanguageSuffix() {
  const char* locale = std::setlocale(LC_ALL, "");
  // The language the user reads: the messages category of the locale taken, else (a locale that is
  // not installed) what the environment names.
  std::string name;
  if (locale) {
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    name = messages ? messages : locale;
  } else {
    // The same precedence setlocale uses: LC_ALL overrides LC_MESSAGES, which overrides LANG. An
    // empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value && *value) {
        name = value;
        break;
      }
    }
  }
  // Numbers and texts are read and written the C way whatever the user's language.
  std::setlocale(LC_ALL, "C");
  static const struct {
    const char* code;      // as Linux names it: "de_DE.UTF-8"
    const char* language;  // as Windows names it: "German_Germany.1252"
    const char* suffix;
  } kLanguages[] = {{"pt", "Portuguese", "_ptg"},
                    {"es", "Spanish", "_esp"},
                    {"fr", "French", "_fra"},
                    {"de", "German", "_deu"},
                    {"it", "Italian", "_ita"}};
  // "de_DE.UTF-8" is cut to "de", which gives "_deu". A name with none of the separators is kept
  // whole, and "C" matches no entry, so the suffix stays empty.
  const std::string code = name.substr(0, name.find_first_of("_.@"));
  A().languageSuffix[0] = '\0';
  for (const auto& l : kLanguages) {
    // "German_Germany.1252" is cut to "German", which is no code in the table, so the full name is
    // also searched for the language word.
    if (code == l.code || name.find(l.language) != std::string::npos) {
      std::snprintf(A().languageSuffix, sizeof A().languageSuffix, "%s", l.suffix);
      break;
    }
  }
}

const char* GetLanguageSuffix() { return A().languageSuffix; }

// Has to come before InitGlobals, which creates the CSongUI under a SkinPool guard. On success
// SkinPool stays the current pool after the return; on failure the user is told and the pool is
// released.
int ReserveSkinPool() {
  if (!SkinPool.ReserveMemoryPool(StudioSkinPoolBytes())) {
    ShowMessage(kNoMemoryString);
    SkinPool.FreeMemoryPool();
    return 0;
  }
  CurrentPool = &SkinPool;
  return 1;
}

// Expands nothing: it copies the source as given when it exists and leaves an empty string
// otherwise. Callers test the first character to learn whether the path was found.
void GetLongPath(const char* source, char* destination, int size) {
  if (!destination || size <= 0) return;
  destination[0] = '\0';
  if (!source) return;
  std::string linux;
  bool existed = false;
  if (!WindowsPathToLinux(source, linux, &existed) || !existed) return;
  std::snprintf(destination, static_cast<size_t>(size), "%s", source);
}

// Returns 1 if the file can be opened for reading. As a side effect the start-up folder is current
// afterwards, whatever the result.
int ProbeFileOnDrive(const char* path) {
  char copy[MAX_PATH];
  std::snprintf(copy, sizeof copy, "%s", path ? path : "");
  const int previous = _getdrive();
  int result = 0;
  bool reached = true;
  if (copy[0] && copy[1] == ':') {
    const int letter = std::toupper(static_cast<unsigned char>(copy[0]));
    // _chdrive counts from 1, so C gives 3. A drive that cannot be entered ends the probe with 0.
    reached = letter >= 'A' && letter <= 'Z' && _chdrive(letter - 'A' + 1) == 0;
  }
  if (reached) {
    CFile file;
    std::string host;
    if (WindowsPathToLinux(copy, host) && file.Open(host.c_str(), CFile::modeRead | CFile::shareDenyNone)) {
      file.Close();
      result = 1;
    }
    _chdrive(previous);
  }
  MakeStartupFolderCurrent();
  return result;
}

uint32_t SplashWaitMs(uint32_t t0, uint32_t t1) {
  // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
  // gives 32.
  const uint32_t elapsed = t1 - t0;
  return elapsed < kSplashMinimumMs ? kSplashMinimumMs - elapsed : 0;
}

// ---- The command line ----

void ParseCommandLine(const char* text) {
  // Both paths are cleared first, so a start without a file leaves them empty. The whole text is
  // one path, spaces included; it is not split into arguments.
  ShellState& s = Shell();
  s.mixPath[0] = '\0';
  s.trackPath[0] = '\0';
  if (!text || !text[0]) return;
  SetMessageFilterMask(0xFFFF);
  std::string path = text;
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  // Paths that would not fit the MAX_PATH buffers are dropped here, not cut into the name of some
  // other file.
  if (path.empty() || path.size() >= MAX_PATH) return;
  // A Linux path (absolute or from the working folder) becomes its Windows form once, here, before
  // start-up makes the program folder current.
  std::string windows;
  // A colon in second place marks a path that is already in Windows form.
  if (path.size() >= 2 && path[1] == ':')
    windows = path;
  else
    windows = LinuxPathToWindows(path);
  std::string full;
  if (!FullWindowsPath(windows, full) || full.size() >= MAX_PATH) return;
  char longForm[MAX_PATH];
  GetLongPath(full.c_str(), longForm, MAX_PATH);
  // A file that does not exist stays named, so that opening it says so.
  if (!longForm[0]) CopyText(longForm, full.c_str());
  // Upper case is used for the comparison only, so "song.mix" and "SONG.MIX" both match while the
  // stored path keeps its own case.
  const std::string upper = Upper(longForm);
  if (upper.find(".MIX") != std::string::npos) {
    s.mixGiven = 1;
    CopyText(s.mixPath, longForm);
  }
  if (upper.find(".TRK") != std::string::npos) CopyText(s.trackPath, longForm);
}

// A result of 1 means the start can go on with what the shell now holds; 0 asks FinishStartup for
// an empty mix. When both paths are set, the mix is taken and the track is left alone.
int OpenStartupFile() {
  ShellState& s = Shell();
  MakeStartupFolderCurrent();
  CLongJob job;
  if (s.mixPath[0]) {
    // At start-up there is no mix yet: the caller makes an empty one.
    if (!FileCanBeOpened(s.mixPath, true)) return s.song ? 1 : 0;
    // The open is abandoned when the user cancels the question about the changed mix: NewMix then
    // keeps the changed song.
    CSong* before = s.song;
    const bool changedBefore = before && before->IsChanged();
    NewMixForStartup();
    if (changedBefore && s.song == before && s.song->IsChanged()) return 1;
    if (s.songUI) {
      s.songUI->ShowRemixingStudio();
      s.songUI->DrawMixName(LoadResCString(kLoadingMixString));
    }
    // A failed load still ends in 1: an empty mix takes its place, and the size text shown below
    // is that of the empty mix.
    if (!LoadMix(s.mixPath)) {
      NewMixForStartup();
      // The lights of the mix that went are drawn again for the empty one.
      if (s.song && GetMixFileHooks().selectTrack) GetMixFileHooks().selectTrack(kSelectedSlotAfterOpen);
    }
    if (s.songUI) s.songUI->ShowRemixingStudio();
    if (s.song && s.songUI) {
      CString text;
      s.song->GetSizeText(text);
      s.songUI->ShowMixName(text);
    }
    return 1;
  }
  if (s.trackPath[0]) {
    if (!FileCanBeOpened(s.trackPath, false)) return s.song ? 1 : 0;
    // A track joins the mix that is already there; an empty one is made only if there is none.
    if (!s.song) NewMixForStartup();
    if (s.songUI) s.songUI->ShowRemixingStudio();
    CTrk* track = LoadTrackFileSimple(s.trackPath, s.loadMode, nullptr);
    if (track && s.song) {
      int slot = 0;
      while (slot < 16 && !SlotIsFree(*s.song, slot)) ++slot;
      // Slots run from 0 to 15, so 16 means the search found none free. The song has not taken the
      // track in that case, and it is deleted here.
      if (slot == 16) {
        ShowMessage(kNoOpenSlotString);
        delete track;
      } else {
        s.song->SetTrack(track, static_cast<SHORT>(slot), 1);
        if (GetMixFileHooks().selectTrack) GetMixFileHooks().selectTrack(slot);
      }
    }
    return 1;
  }
  return 0;
}

// ---- Start-up ----

namespace {

// The install tree's content drive stands for the content CD, which an installation names under the
// product's key; the preferences' track folders and the track finder start from it. A key that an
// installation already wrote is left as it is.
void RegisterContentDrive() {
  // Writes the key only if the drive reports itself as a CD-ROM and holds a Tracks folder at the
  // expected place.
  if (HasContentCDSubkey()) return;
  const char root[] = {kContentDriveLetter, ':', '\\', '\0'};
  const std::string folder = std::string(root) + "Plivex Technologies\\";
  if (GetDriveTypeA(root) != DRIVE_CDROM || !IsFolder(CString((folder + "Tracks").c_str()))) return;
  WriteAppRegistryString("CD", "", folder.c_str());
}

}  // namespace

// Builds the shell's objects, then derives the folders, then loads settings, each stage using the
// one before. It expects the skin pool to be reserved and the program folder to be current. After
// it, a failing start must go through UndoFailedStartup.
void InitGlobals() {
  ShellState& s = Shell();
  {
    // The screen object is created under the skin pool, and DeleteStudioScreen deletes it under
    // the same one.
    CPoolGuard guard(&SkinPool);
    s.songUI = new CSongUI;
  }
  if (s.songUI) {
    s.songUI->SetMainWindow(s.mainWindow);
    s.songUI->SetLanguageSuffix(A().languageSuffix);
  }
  s.song = nullptr;
  // Comes before CPreferences is created and before the key is asked for again to fill
  // cdTracksFolder, so a first run already finds it.
  RegisterContentDrive();
  s.preferences = new CPreferences;
  s.performance = new CPerformance;
  s.synth = new CSynth;
  // Looks the synth up at each beep instead of capturing the pointer, so the handler can be set
  // once here.
  SetMessageBeepHandler([](UINT type) { PlayMessageBeep(Shell().synth, type); });

  s.graphicsUp = 0;
  s.mixLoaded = 0;
  s.centringRequest = 0;
  s.loadMode = 0;
  s.pooledMemory = 1;
  s.newMixPoolSize = kNewMixPoolSize;
  SetMessageFilterMask(0xFFFF);

  s.startupDrive = _getdrive();
  char cwd[MAX_PATH] = "";
  _getcwd(cwd, MAX_PATH - 1);
  // Adds the closing backslash only where it is lacking: "C:\" stays as it is and "C:\Studio"
  // becomes "C:\Studio\". Later names are joined to it directly.
  std::snprintf(s.startupFolder, MAX_PATH, "%s%s", cwd,
                cwd[0] && cwd[std::strlen(cwd) - 1] == '\\' ? "" : "\\");
  GetParentDirectory(s.startupFolder, s.defaultInstallFolder);
  FindContentCDDrive();
  MakeStartupFolderCurrent();

  // Four places on the content drive, from the most specific folder down to the root.
  const char drive = GetFilesPathsState().contentCDDrive;
  std::snprintf(s.contentCDFolders[0], MAX_PATH, "%c:\\Plivex Technologies\\Tracks\\", drive);
  std::snprintf(s.contentCDFolders[1], MAX_PATH, "%c:\\Tracks\\", drive);
  std::snprintf(s.contentCDFolders[2], MAX_PATH, "%c:\\Plivex Technologies\\", drive);
  std::snprintf(s.contentCDFolders[3], MAX_PATH, "%c:\\", drive);

  s.installFolder = GetInstallFolder();
  char longForm[MAX_PATH];
  // An empty result means the folder does not exist; the path found earlier is then kept, here and
  // for the two below.
  GetLongPath(s.defaultInstallFolder, longForm, MAX_PATH);
  if (longForm[0]) CopyText(s.defaultInstallFolder, longForm);
  GetLongPath(s.startupFolder, longForm, MAX_PATH);
  if (longForm[0]) CopyText(s.startupFolder, longForm);
  GetLongPath(s.installFolder, longForm, MAX_PATH);
  if (longForm[0]) s.installFolder = longForm;

  // Folder names are appended without a separator, so the install folder has to end in a
  // backslash.
  const std::string install = s.installFolder.c_str();
  const CString cdTracks = HasContentCDSubkey() ? GetCDTracksFolder() : CString();
  CopyText(s.cdTracksFolder, cdTracks.IsEmpty() ? (install + "Tracks\\").c_str() : cdTracks.c_str());
  CopyText(s.mixesFolder, (install + "Mixes\\").c_str());
  CopyText(s.effectsFolder, (install + "Effects\\").c_str());
  CopyText(s.standardSetFolder, (install + "Tracks\\Standard Set\\Wav\\").c_str());
  CopyText(s.mixBrowseFolder, (install + "Mixes\\").c_str());
  CopyText(s.realTimePresetsFolder, (install + "VELT Effects\\").c_str());
  CopyText(s.exportFolder, (install + "Export\\").c_str());
  CopyText(s.driversFolder, (std::string(s.startupFolder) + "drivers\\").c_str());
  CopyText(s.preferencesFile, (std::string(s.driversFolder) + "Default.prf").c_str());

  s.physicalMemory = GetPhysicalMemoryMB();

  // The marker file asks for a clean first run: the stored Default.pfm is removed before
  // LoadSettings is called. The marker is deleted too, so one marker clears the file once.
  const std::string marker = std::string(s.driversFolder) + "FirstTimeRun.inf";
  if (ProbeFileOnDrive(marker.c_str())) {
    DeleteFileA((std::string(s.driversFolder) + "Default.pfm").c_str());
    DeleteFileA(marker.c_str());
  }

  for (const char* below :
       {"Mixes\\My Mixes", "Mixes\\Plivex Singles", "Tracks", "Tracks\\Standard Set\\Wav", "Export"})
    EnsureFolderExists(CString((install + below).c_str()));

  LoadSettings();

  // Carries loaded preferences into the objects that use them. Real-time effects are switched on
  // whatever was loaded, and the preferred mixes folder replaces the default set above, while
  // mixBrowseFolder keeps the default.
  if (s.preferences && s.performance) {
    s.performance->pumpWhileLoading = s.preferences->soundPriority;
    Engine().pumpWhileLoading = s.preferences->soundPriority;
    s.preferences->realTimeEffects = 1;
    CopyText(s.mixesFolder, s.preferences->directories[kMixesDirectory].c_str());
  }

  CopyText(s.helpFile, (std::string(s.startupFolder) + "Plivex.hlp").c_str());
  CopyText(s.takeName, "tmp17q38.wav");
  CopyText(s.tempTrackName, "temp.trk");

  if (s.preferences && s.preferences->numLock) {
    BYTE keys[256];
    if (GetKeyboardState(keys)) {
      // The whole byte is saved for PutNumLockBack. Bit 0 of a key's state is its toggle, so
      // setting it turns Num Lock on without marking the key as pressed.
      s.savedNumLock = keys[VK_NUMLOCK];
      keys[VK_NUMLOCK] |= 1;
      SetKeyboardState(keys);
      A().numLockForced = true;
    }
  }

  s.currentStudioKey = kNoStudioKey;
  // Provisional: AppStartup replaces this with the result of FinishStartup.
  s.appReady = 1;
}

// The screen calls return 0 for success. graphicsUp is set only after all three have worked, and a
// failure leaves the clean-up to the caller.
int InitGraphics() {
  ShellState& s = Shell();
  ProbeDisplayDriver();
  if (!s.songUI) return 0;
  CPoolGuard guard(&SkinPool);
  if (s.songUI->InitDirectDraw(FALSE) != 0) {
    ShowMessage(kDirectDrawString);
    return 0;
  }
  if (s.songUI->OpenGraphicsFile() != 0 || s.songUI->LoadGraphics() != 0) {
    ShowMessage(kGraphicsFileString);
    return 0;
  }
  s.graphicsUp = 1;
  SetProgressLine(s.songUI);
  return 1;
}

// Rebuilds the screen while the song lives on, and refuses to do so during playback. If a step
// fails, graphicsUp stays 0, as DeleteStudioScreen left it.
void ReinitGraphics() {
  ShellState& s = Shell();
  if (s.song && s.song->IsPlaying()) return;
  DeleteStudioScreen();
  CurrentPool = &SkinPool;
  {
    CPoolGuard guard(&SkinPool);
    s.songUI = new CSongUI;
  }
  if (!s.songUI) return;
  s.songUI->SetMainWindow(s.mainWindow);
  s.songUI->SetLanguageSuffix(A().languageSuffix);
  // The song still points at the screen object deleted above and must be given the new one before
  // anything draws.
  if (s.song) s.song->SetSongUI(s.songUI);
  // DeleteStudioScreen released the pool's memory, so it is reserved again before the graphics are
  // loaded.
  if (!SkinPool.ReserveMemoryPool(StudioSkinPoolBytes())) {
    ShowMessage(kNoMemoryString);
    SkinPool.FreeMemoryPool();
    return;
  }
  CPoolGuard guard(&SkinPool);
  if (s.songUI->InitDirectDraw(FALSE) != 0) {
    ShowMessage(kDirectDrawString);
    return;
  }
  if (s.songUI->OpenGraphicsFile() != 0 || s.songUI->LoadGraphics() != 0) {
    ShowMessage(kGraphicsFileString);
    return;
  }
  s.graphicsUp = 1;
  SetProgressLine(s.songUI);
  RedrawStudio();
}

int RunSystemChecks() {
  ShellState& s = Shell();
  // Low memory is only a question, and the user may go on; running from a CD ends the start.
  if (s.physicalMemory < kLowMemoryMB && !AskYesNo(kLowMemoryString)) return 0;
  // Half the memory in megabytes, capped to fit 16 bits: 8192 gives 4096, while 131072 would give
  // 65536 and is held at 32767.
  s.memoryBudget = static_cast<int16_t>(std::min<double>(s.physicalMemory * 0.5, 32767.0));
  if (IsCurrentDriveCDROM()) {
    const CString text = LoadResCString(kFromCdString);
    MessageBoxA(s.mainWindowHandle, text.c_str(), s.productTitle, MB_OK);
    return 0;
  }
  return 1;
}

int FinishStartup() {
  if (!OpenStartupFile() && !NewMixForStartup()) {
    ShowMessage(kEmptyMixString);
    return 0;
  }
  BuildLevelTables();
  return 1;
}

// Runs the start-up steps in an order they depend on and returns 1 once the studio is up. Failures
// before InitGlobals return directly; the later ones call UndoFailedStartup first.
int AppStartup(HINSTANCE instance, HWND window, CWnd* mainWindow, int drawing) {
  ShellState& s = Shell();
  s.drawingEnabled = drawing;
  if (!CanWriteClassesRoot()) {
    ShowMessage(kCannotRunString);
    return 0;
  }
  InitProductStrings();
  if (!InitProcessContext(instance, window, mainWindow)) return 0;
  RegisterShellMessages();
  // A second copy stops before it writes to the program folder or opens audio. Its 0 is not an
  // error: Run turns it into exit code 0.
  if (GetSingleCopyState().secondCopy) {
    HandOverToRunningCopy();
    return 0;
  }
  FillProgramFolder();
  InstallStartupSeams();
  DetectLanguageSuffix();
  PrepareFirstRunTexts();
  if (!ReserveSkinPool()) return 0;
  InitGlobals();
  if (!OpenAudioOutput()) {
    UndoFailedStartup();
    return 0;
  }
  A().mixerOpened = true;
  if (s.performance) SavePerformanceSettings(s.engineSettingsFile, *s.performance);
  // Taken before the graphics load, so the loading time counts towards the splash minimum and a
  // slow load adds no further wait.
  const uint32_t t0 = timeGetTime();
  if (!InitGraphics()) {
    UndoFailedStartup();
    return 0;
  }
  if (!s.hiddenStart) ShowWindow(window, SW_SHOW);
  s.bubbleHelp = new CBubbleHelp;
  const uint32_t wait = SplashWaitMs(t0, timeGetTime());
  if (wait) Sleep(wait);
  // songUI needs no test here, because InitGraphics fails without it.
  s.songUI->CloseSplash();
  if (!RunSystemChecks()) {
    UndoFailedStartup();
    return 0;
  }
  // If not even an empty mix could be made, appReady becomes 0 but the start still counts as
  // successful.
  s.appReady = FinishStartup();
  const std::string install = s.installFolder.c_str();
  for (const char* folder : {"Export", "Tracks"}) {
    const std::string path = install + folder;
    if (!IsFolder(CString(path.c_str()))) _mkdir(path.c_str());
  }
  if (s.drawingEnabled == 1 && s.songUI) s.songUI->ShowRemixingStudio();
  return 1;
}

// The counterpart of a start that succeeded. The window goes first, then the mixer is closed, and
// only after that are the song, the engine objects and the screen deleted.
void AppShutdown() {
  ShellState& s = Shell();
  // The window may already have been destroyed by the time this runs, so the handle is checked as
  // well.
  if (s.mainWindowHandle && IsWindow(s.mainWindowHandle)) {
    ShowWindow(s.mainWindowHandle, SW_HIDE);
    DestroyWindow(s.mainWindowHandle);
  }
  s.appReady = 0;
  MakeStartupFolderCurrent();
  PutNumLockBack();
  SaveHelpDlgFlags();
  {
    CWaitCursor wait;
    MixerClose();
    A().mixerOpened = false;
  }
  if (s.mixLoaded || s.song) DeleteSong();
  DeleteEngineObjects();
  if (s.graphicsUp || s.songUI) DeleteStudioScreen();
  if (GetShellScreenCalls().discardTakeFile) GetShellScreenCalls().discardTakeFile();
  ReleaseSingleInstance();
}

// Queues a command and runs the queue. kNoStudioKey adds nothing and only runs what is waiting;
// without a loaded mix, a command stays queued.
int SongCommand(int code, int value) {
  ShellState& s = Shell();
  if (code != kNoStudioKey && s.song) s.song->PushCommand(code, value);
  if (s.mixLoaded && s.song) s.song->RunQueuedCommands();
  return 1;
}

int AppIdle() {
  ShellState& s = Shell();
  if (s.mixLoaded) SongCommand(kNoStudioKey, 0);
  // A looping song that has come to its end is started again by posting the Return key to the main
  // window, the same path a key press takes.
  if (s.song && s.song->GetLoopFlag() && !s.song->IsPlaying())
    PostMessage(s.mainWindowHandle, WM_KEYDOWN, VK_RETURN, 0);
  // A hand-over, and a close that came in the middle of something, wait here until the studio is up
  // and between play steps.
  ServeHandOvers();
  RunDeferredClose();
  ServeMessageBeep(s.synth);
  // Gives up the processor briefly, so that idle passes do not keep it fully busy.
  Sleep(1);
  return 1;
}

// ---- The application object ----

CStudioApp::CStudioApp() = default;

CStudioApp::~CStudioApp() = default;

// Prepares the window and display, then hands over to AppStartup. Run calls ExitInstance whatever
// the result, so the early returns here release nothing themselves.
BOOL CStudioApp::InitInstance(const StudioLaunch& launch) {
  ShellState& s = Shell();
  if (launch.showCommand == SW_HIDE) s.hiddenStart = 1;
  std::snprintf(productTitle, sizeof productTitle, "%s", kProductTitle);

  WNDCLASSA wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = DefWindowProc;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.hIcon = LoadIcon(nullptr, kMainWindowIcon);
  wc.lpszClassName = kMainWindowClass;
  RegisterClass(&wc);
  mainWindowClassName = kMainWindowClass;

  // A command-line path is made absolute against the working folder before anything moves it.
  ParseCommandLine(launch.commandLine.c_str());
  CheckSingleInstance();
  if (GetSingleCopyState().secondCopy) {
    // The second copy shows nothing: it hands its file over and ends.
    auto* window = new CStudioWnd;
    s.mainWindowObject = window;
    RECT none{0, 0, 0, 0};
    window->CreateEx(0, kMainWindowClass, productTitle, WS_POPUP, none, nullptr, 0);
    // Goes through AppStartup because the hand-over happens there, and InitProcessContext refuses
    // a null window; that is why even this copy creates one.
    startupResult = AppStartup(nullptr, window->m_hWnd, window, 1);
    return FALSE;
  }

  const plivex_display::ScreenMode mode = plivex_display::DefaultScreenMode();
  // The mode is configured before the metrics are read, since they give the size of the main
  // window.
  plivex_display::ConfigureScreen(mode);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (height < kMinimumScreenHeight) {
    AfxMessageBox(LoadResCString(kResolutionString).c_str(), MB_ICONINFORMATION);
    s.bannerHeight = 0;
    return FALSE;
  }
  s.bannerHeight = kBannerHeight;
  auto* window = new CStudioWnd;
  // Stored before the window is created, so that ExitInstance deletes the object even if creation
  // fails.
  s.mainWindowObject = window;
  const RECT whole{0, 0, width, height};
  if (!window->CreateEx(0, kMainWindowClass, productTitle, WS_POPUP, whole, nullptr, 0)) {
    MessageBoxA(nullptr, "Can't create main window", "Fatal Error", MB_OK);
    return FALSE;
  }
  SetMainWindow(window->m_hWnd);
  if (launch.openScreenWindow) {
    if (!plivex_display::OpenScreenWindow(productTitle, false)) {
      std::fprintf(stderr, "Plivex Studio: the screen window cannot be opened (%s).\n",
                   plivex_display::ScreenWindowFailure().c_str());
      return FALSE;
    }
    screenWindowOpen_ = true;
  }
  if (!s.hiddenStart) {
    window->ShowWindow(SW_SHOW);
    window->UpdateWindow();
  }
  startupResult = AppStartup(nullptr, window->m_hWnd, window, 1);
  // A missing banner turns a finished start into a failed one: the loop does not run, and
  // ExitInstance takes the undo path.
  if (startupResult == 1 && !CreateAdBanner()) startupResult = 0;
  if (startupResult == 1) StartFirstRunHelp();
  return startupResult;
}

BOOL CStudioApp::OnIdle(LONG) { return AppIdle(); }

// Chooses between full shut-down and undo by startupResult. The window object is deleted after
// that, because AppShutdown still uses its handle, and the screen window is closed last.
int CStudioApp::ExitInstance() {
  ShellState& s = Shell();
  if (startupResult == 1)
    AppShutdown();
  else
    UndoFailedStartup();
  ReleaseSingleInstance();
  delete s.mainWindowObject;
  s.mainWindowObject = nullptr;
  s.mainWindowHandle = nullptr;
  s.mainWindow = nullptr;
  ResetWindowSystem();
  if (screenWindowOpen_) plivex_display::CloseScreenWindow();
  screenWindowOpen_ = false;
  return 0;
}

int CStudioApp::Run(const StudioLaunch& launch) {
  const BOOL started = InitInstance(launch);
  // Read before ExitInstance, which releases the single-instance state.
  const bool secondCopy = GetSingleCopyState().secondCopy != 0;
  int code = 0;
  if (started) code = RunAppLoop([this](LONG count) { return OnIdle(count); });
  ExitInstance();
  if (secondCopy) return 0;
  // The exit code is the loop's own after a normal run and 1 when the start failed.
  return started ? code : 1;
}

// Puts the module back to its first state but releases no mixer or song, so it belongs after
// ExitInstance. The share folder is forgotten too and must be set again before another start.
void ResetShellModule() {
  extern void ResetMainWindowState();
  extern void ResetFirstRunHelp();
  ResetMainWindowState();
  ResetFirstRunHelp();
  A() = AppState{};
  RemoveStartupSeams();
}
