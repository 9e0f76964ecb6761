// The application shell: the application object (start-up, the idle heart beat, shut-down), the main
// window and its procedure with the dispatch to the current screen, the single-copy rule with the
// hand-over of a file from a second copy, the banner host, the Windows-key suppression and the
// first-run help. The executable (app/main.cpp) only builds a CStudioApp and runs it. Everything here
// runs on the main thread.
//
// The screens above the mix file reach the shell through two tables that start-up fills from
// ui/screens (FillScreenTables, screen_tables.cpp): the screen procedures by screen type, and the
// calls of the screens and dialogs that this module makes. An empty entry does nothing (a procedure:
// result 0), so the shell builds and runs before every screen exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/adhost/adhost.h"
#include "platform/framework/cstring.h"
#include "platform/widgets/cwnd.h"
#include "platform/win/messages.h"

// ---- The tables the screens fill ----

struct ScreenProcedures {
  WNDPROC studio = nullptr;           // screen types 0, 2 and 3
  WNDPROC recordingStudio = nullptr;  // 4
  WNDPROC mainMenu = nullptr;         // 6
};
ScreenProcedures& GetScreenProcedures();

struct ShellScreenCalls {
  // Fills the mix file's and the quick browse's screen hooks (the studio's lights, panel and slot
  // operations).
  void (*installStudioHooks)() = nullptr;
  void (*stopPreviewThread)() = nullptr;
  void (*clearTrackSelection)() = nullptr;
  void (*stopInputMonitor)() = nullptr;
  void (*openRecorder)() = nullptr;
  void (*reloadEditedRecording)() = nullptr;
  void (*showOptionsSheet)() = nullptr;
  void (*discardTakeFile)() = nullptr;
  // Whether the studio may close: the quit button already settled it, or the save question about a
  // changed mix was answered Yes (and saved) or No. Empty: a changed song keeps the studio open.
  int (*mayClose)() = nullptr;
};
ShellScreenCalls& GetShellScreenCalls();

// Fills both tables from ui/screens and ui/dialogs (screen_tables.cpp). Called by AppStartup.
void FillScreenTables();

// ---- The application object ----

class CStudioWnd;

// What InitInstance takes from the process: the command line (without the program name, as one
// text), the show command and whether the screen window really opens (tests run without one).
struct StudioLaunch {
  std::string commandLine;
  int showCommand = SW_SHOW;
  bool openScreenWindow = true;
};

class CStudioApp {
 public:
  CStudioApp();
  ~CStudioApp();
  CStudioApp(const CStudioApp&) = delete;
  CStudioApp& operator=(const CStudioApp&) = delete;

  BOOL InitInstance(const StudioLaunch& launch);
  BOOL OnIdle(LONG count);
  int ExitInstance();
  // InitInstance, the framework's loop while it succeeded, then ExitInstance; the process exit code
  // (0 also for a second copy that handed its file over).
  int Run(const StudioLaunch& launch);

  char productTitle[260] = "";
  CString mainWindowClassName;
  int32_t startupResult = 0;

 private:
  bool screenWindowOpen_ = false;
};

// ---- Start-up and shut-down ----

inline constexpr char kProductTitle[] = "Plivex Studio Demo";
inline constexpr char kCompanyName[] = "Plivex Technologies, Inc.";
inline constexpr char kMainWindowClass[] = "PlivexStudioMain";
inline constexpr uintptr_t kMainWindowIcon = 104;
inline constexpr uint32_t kSplashMinimumMs = 2000;
inline constexpr int kMinimumScreenHeight = 600;
inline constexpr uint32_t kLowMemoryMB = 15;

int AppStartup(HINSTANCE instance, HWND window, CWnd* mainWindow, int drawing);
void AppShutdown();
int AppIdle();
int SongCommand(int code, int value);
int InitProcessContext(HINSTANCE instance, HWND window, CWnd* mainWindow);
void InitProductStrings();
CString GetInstallFolder();
void DetectLanguageSuffix();
const char* GetLanguageSuffix();
int ReserveSkinPool();
void InitGlobals();
int InitGraphics();
void ReinitGraphics();
int RunSystemChecks();
int FinishStartup();
// The command line: a path in one pair of quotes has them taken off (a path without quotes is taken
// whole), a relative path is made absolute from the working folder, and a path that does not fit 259
// bytes is no path. ".MIX" in it names the mix path, ".TRK" the track path; a path that does not exist
// is kept, and opening it says that it was not found.
void ParseCommandLine(const char* text);
int OpenStartupFile();
void GetLongPath(const char* source, char* destination, int size);
int ProbeFileOnDrive(const char* path);

// The start-up picture stays at least kSplashMinimumMs: how long to wait after `elapsed` ms.
uint32_t SplashWaitMs(uint32_t t0, uint32_t t1);

// Where the program folder on the data drive comes from: the install tree's share/ folder. Start-up
// copies its files into the program folder when one is missing or older there.
void SetInstallShareFolder(const std::string& linuxFolder);
std::string ProgramFolderLinux();  // the program folder on C: (made when missing)
void FillProgramFolder();

// ---- The main window ----

inline constexpr UINT kWindowsKeyTimer = 99;
inline constexpr LRESULT kHeartbeatAnswer = 1285;
inline constexpr UINT kAdControlId = 1486;
inline constexpr int kAdBannerWidth = 468;
inline constexpr uint32_t kHandOverTimeoutMs = 30000;

class CStudioWnd : public CWnd {
 public:
  CStudioWnd() = default;
  ~CStudioWnd() override;

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Alt+F4, Ctrl+Q, the close box: TRUE lets the window close. The end of the session asks the same.
  // While a long job or a modal dialog runs, the close waits for the studio's next idle pass.
  BOOL OnClose();
  BOOL OnQueryEndSession();
  BOOL OnAdInitFailed();
  BOOL OnAdsExpired();

  CAdWindow banner;
};

struct SingleCopyState {
  int32_t secondCopy = 0;
  int32_t runningCopyAnswered = 0;  // the running copy answered the heartbeat with 1285
  UINT loadMixMessage = 0;
  UINT newMixMessage = 0;
  UINT optionsMessage = 0;
  UINT heartbeatMessage = 0;
};
SingleCopyState& GetSingleCopyState();

LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallMainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DispatchToScreen(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The registered window messages of the hand-over; AppStartup registers them.
void RegisterShellMessages();
void CheckSingleInstance();
// 1 when a copy holding the lock answered the heartbeat with 1285.
int FindRunningCopyWindow();
// The second copy's hand-over: the path of the command line (mix, else track) to the running copy.
// 1 when the running copy answered.
int HandOverToRunningCopy();
// The running copy's side: answers the requests waiting on the single-copy socket, never while a
// long job runs.
void ServeHandOvers();
// A close that had to wait for a long job or a modal dialog, asked again (the idle pass).
void RunDeferredClose();
void BringWindowToFront(HWND hwnd);
void ReleaseSingleInstance();
int CreateAdBanner();
int LoadWindowsKeyLibrary();
void SuppressWindowsKey();
void RestoreWindowsKey();
void StartWindowsKeyTimer();
void OnWindowsKeyTimer();
// The library's two entry points, when an installation provides them (tests set them).
struct WindowsKeyLibrary {
  void (*disableWindowsKey)(HWND) = nullptr;
  void (*enableWindowsKey)(HWND) = nullptr;
  int32_t suppressed = 0;
  int32_t ticks = 0;
};
WindowsKeyLibrary& GetWindowsKeyLibrary();
// Stops the song after the program lost the front or the machine goes to sleep: the synthesiser
// silenced, play and its loop ended, so the idle loop does not start it again in the background.
void StopSongInBackground(bool stopAllSamples);

// ---- First-run help ----

struct FirstRunHelp {
  int16_t templateSwitch = 1;
  int16_t howToSwitch = 1;
  int16_t tipsSwitch = 1;
  int16_t exportSwitch = 1;
  CString welcomeText;
  CString howToText;
  CString tipsText;
  CString exportHint;
  int32_t oncePerRun = 1;
};
FirstRunHelp& GetFirstRunHelp();
void PrepareFirstRunTexts();
void LoadHelpDlgFlags();
void SaveHelpDlgFlags();
void StartFirstRunHelp();
void ShowFirstRunHelp();
void AppendListItem(CString& list, const char* item, int& counter);
// What the studio shows later from the same texts: whether the export hint is still to come, the hint
// itself (after a recorded performance), and the how-to and tips texts after a mix was opened.
bool ExportHintArmed();
void ShowExportHint();
void ShowOpenHints();
// Who opens a Mix template when the offer is taken (OpenMixFile; tests replace it).
void SetMixTemplateOpener(std::function<int()> opener);

// ---- The seams of the lower modules ----

// Installs everything the lower modules leave for start-up: the WAV reader, the media folders, the
// track pictures, the associated-program finder, the song's shell calls, the default settings, the
// track finder, the missing-track questions and the offline effects' track hooks.
void InstallStartupSeams();
void RemoveStartupSeams();
// The names of the seams still empty (start-up leaves none).
std::vector<std::string> EmptyStartupSeams();

// Every value of this module back to its state at load (tests).
void ResetShellModule();
