// The main window: its procedure in front of the current screen's, the single copy and the hand-over,
// the banner host and the Windows key.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "audio/synth/synth.h"
#include "platform/display/display.h"
#include "platform/display/gdi.h"
#include "platform/win/paths.h"
#include "platform/win/single_copy.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/song_view.h"
#include "ui/help/help.h"
#include "ui/screens/song_ui.h"

namespace {

constexpr char kSingleCopyName[] = "OnePlivexOnly";
constexpr UINT kAdInitFailedString = 5017;
constexpr UINT kAdsExpiredString = 5016;
constexpr int kWindowsKeyTicks = 50;

ScreenProcedures g_procedures;
ShellScreenCalls g_calls;
SingleCopyState g_single;
WindowsKeyLibrary g_winkey;

struct Closing {
  bool asking = false;    // the save question of a close is on the screen
  bool deferred = false;  // a close came during a long job or a modal dialog
};
Closing g_closing;

void Call(void (*f)()) {
  if (f) f();
}

int ScreenType() { return Shell().songUI ? Shell().songUI->GetScreenType() : -1; }

void ShowRemixing() {
  if (Shell().songUI && Shell().graphicsUp) Shell().songUI->ShowRemixingStudio();
}

void RedrawByScreenType(bool resume) {
  CSongUI* ui = Shell().songUI;
  if (!ui) return;
  switch (ui->GetScreenType()) {
    case kScreenRemix:
      ui->ShowRemixingStudio();
      break;
    case kScreenCredits:
      ui->ShowCredits();
      break;
    case kScreenRecording:
      ui->ShowRecordingStudio();
      if (resume) Call(g_calls.openRecorder);
      Call(g_calls.reloadEditedRecording);
      break;
    default:
      RedrawStudio();
      break;
  }
}

// The command-line rule applied to a handed-over path: ".MIX" makes it the mix path, ".TRK" the track
// path, and the other path is cleared so that only the new file opens.
void TakeHandedOverPath(const char* text) {
  ShellState& s = Shell();
  char upper[MAX_PATH];
  std::snprintf(upper, sizeof upper, "%s", text);
  for (char* p = upper; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  s.mixPath[0] = '\0';
  s.trackPath[0] = '\0';
  if (std::strstr(upper, ".MIX")) {
    std::snprintf(s.mixPath, MAX_PATH, "%s", text);
    s.mixGiven = 1;
  } else if (std::strstr(upper, ".TRK")) {
    std::snprintf(s.trackPath, MAX_PATH, "%s", text);
  }
}

// What waits while a long job keeps the queue moving: keys (but the release of Shift and Ctrl, so the
// studio's idea of them follows the keyboard), the mouse, menu commands and the hand-over's messages.
bool RefusedDuringLongJob(UINT msg, WPARAM wParam) {
  if (msg == WM_KEYUP || msg == WM_SYSKEYUP) return wParam != VK_SHIFT && wParam != VK_CONTROL;
  if ((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST)) return true;
  if (msg == WM_COMMAND) return true;
  return msg >= WM_REGISTERED_FIRST &&
         (msg == g_single.loadMixMessage || msg == g_single.newMixMessage || msg == g_single.optionsMessage);
}

// Every way out asks the question about a changed mix once; a way out that comes while the studio is
// in the middle of something waits until it is done.
BOOL MayEndStudio(HWND window) {
  if (g_closing.asking) return FALSE;
  if (LongJobRunning() || (window && IsWindow(window) && !IsWindowEnabled(window))) {
    g_closing.deferred = true;
    return FALSE;
  }
  if (!g_calls.mayClose) {
    CSong* song = Shell().song;
    return song && song->IsChanged() ? FALSE : TRUE;
  }
  g_closing.asking = true;
  const BOOL may = g_calls.mayClose() ? TRUE : FALSE;
  g_closing.asking = false;
  return may;
}

}  // namespace

ScreenProcedures& GetScreenProcedures() { return g_procedures; }
ShellScreenCalls& GetShellScreenCalls() { return g_calls; }
SingleCopyState& GetSingleCopyState() { return g_single; }
WindowsKeyLibrary& GetWindowsKeyLibrary() { return g_winkey; }

// ---- CStudioWnd ----

CStudioWnd::~CStudioWnd() {
  if (banner.m_hWnd && IsWindow(banner.m_hWnd)) banner.DestroyWindow();
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
}

LRESULT CStudioWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_single.heartbeatMessage)
    g_single.heartbeatMessage = RegisterWindowMessage("PlivexSimpleHeartbeatRequest");
  if (msg == g_single.heartbeatMessage) return kHeartbeatAnswer;
  MainWindowProc(m_hWnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CLOSE:
      if (!OnClose()) return 0;
      break;
    case WM_DESTROY:
      ShowWindow(SW_HIDE);
      break;
    case WM_QUERYENDSESSION:
      return OnQueryEndSession();
    default:
      break;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

BOOL CStudioWnd::OnClose() { return Shell().appReady ? MayEndStudio(m_hWnd) : TRUE; }

BOOL CStudioWnd::OnQueryEndSession() { return MayEndStudio(m_hWnd); }

void RunDeferredClose() {
  if (!g_closing.deferred) return;
  g_closing.deferred = false;
  if (HWND main = Shell().mainWindowHandle) PostMessage(main, WM_CLOSE, 0, 0);
}

BOOL CStudioWnd::OnAdInitFailed() {
  ShowMessage(kAdInitFailedString);
  ::SendMessage(m_hWnd, WM_CLOSE, 0, 0);
  return TRUE;
}

BOOL CStudioWnd::OnAdsExpired() {
  ShowMessage(kAdsExpiredString);
  ::SendMessage(m_hWnd, WM_CLOSE, 0, 0);
  return TRUE;
}

// ---- The procedure ----

LRESULT CallMainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return MainWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT DispatchToScreen(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!Shell().appReady) return 0;
  WNDPROC proc = nullptr;
  switch (ScreenType()) {
    case 0:
    case 2:
    case 3:
      proc = g_procedures.studio;
      break;
    case kScreenRecording:
      proc = g_procedures.recordingStudio;
      break;
    case kScreenMainMenu:
      proc = g_procedures.mainMenu;
      break;
    default:
      break;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

void StopSongInBackground(bool stopAllSamples) {
  ShellState& s = Shell();
  CSong* song = s.song;
  if (!song || !song->IsPlaying()) return;
  if (s.synth) {
    if (stopAllSamples) s.synth->StopAllSamples();
    s.synth->Stop();
  }
  song->SetPlaying(0);
  // A looped recording would be started again by the idle loop about a millisecond later.
  song->SetLoopFlag(0);
  RestoreWindowsKey();
}

LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ShellState& s = Shell();
  // A command that came in the middle of a mix load, a save or a search would act on a half-made mix.
  if (LongJobRunning() && RefusedDuringLongJob(msg, wParam)) return 0;
  if (msg == WM_SYSKEYDOWN && wParam == 'T') {
    ReinitGraphics();
    return 0;
  }
  // The hand-over messages; a registration that has not happened yet (0) never matches.
  if (msg >= WM_REGISTERED_FIRST) {
    if (msg == g_single.loadMixMessage && g_single.loadMixMessage) {
      char title[4096] = "";
      HWND carrier = reinterpret_cast<HWND>(lParam);
      if (carrier && IsWindow(carrier)) {
        GetWindowText(carrier, title, sizeof title);
        ::DestroyWindow(carrier);
      }
      // Only once the studio exists; a path too long for the mix path is no path.
      if (s.appReady && s.graphicsUp && std::strlen(title) <= kHandOverPathMax) {
        ShowRemixing();
        TakeHandedOverPath(title);
        OpenStartupFile();
      }
    } else if (msg == g_single.newMixMessage && g_single.newMixMessage) {
      if (s.appReady && GetMixFileHooks().newMix) {
        GetMixFileHooks().newMix(1);
        ShowRemixing();
      }
    } else if (msg == g_single.optionsMessage && g_single.optionsMessage) {
      if (s.appReady) {
        ShowRemixing();
        Call(g_calls.showOptionsSheet);
      }
    }
  }
  if (!s.appReady) return 0;
  switch (msg) {
    case WM_ACTIVATE:
      ShowWindow(hwnd, SW_RESTORE);
      if (LOWORD(wParam) == WA_INACTIVE && s.centringRequest == 1 && lParam)
        CenterWindowOnScreen(reinterpret_cast<HWND>(lParam));
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      break;
    case WM_ACTIVATEAPP:
      if (wParam == 0) {
        Call(g_calls.stopPreviewThread);
        if (s.mixLoaded && s.song) {
          if (s.song->IsPlaying()) {
            StopSongInBackground(true);
            if (ScreenType() == kScreenRemix) {
              s.song->SetModeWord(0);
              ShowRemixing();
              Call(g_calls.clearTrackSelection);
            }
          }
          if (ScreenType() == kScreenRecording) Call(g_calls.stopInputMonitor);
        }
      } else if (s.mixLoaded) {
        if (HDC dc = GetDC(hwnd)) {
          RealizePalette(dc);
          ReleaseDC(hwnd, dc);
        }
        ShowWindow(hwnd, SW_RESTORE);
        if (s.songUI) s.songUI->RestoreSurfaces();
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        RedrawByScreenType(false);
      }
      return 0;
    case WM_TIMER:
      if (wParam == kBubbleTimer) {
        if (s.bubbleHelp) s.bubbleHelp->Show();
      } else if (wParam == kWindowsKeyTimer) {
        OnWindowsKeyTimer();
      } else {
        return DispatchToScreen(hwnd, msg, wParam, lParam);
      }
      break;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMSUSPEND) {
        if (!s.mixLoaded) return 0;
        StopSongInBackground(false);
        if (wParam == PBT_APMQUERYSUSPEND) return 1;
        Call(g_calls.stopInputMonitor);
        return 0;
      }
      if (wParam == PBT_APMRESUMECRITICAL || wParam == PBT_APMRESUMESUSPEND) {
        if (!s.mixLoaded) return 0;
        ShowWindow(hwnd, SW_RESTORE);
        if (s.songUI && s.songUI->RestoreSurfaces() == 0) ShowMessageText("Error restoring graphics.");
        RedrawByScreenType(true);
      }
      break;
    default:
      break;
  }
  return DispatchToScreen(hwnd, msg, wParam, lParam);
}

// ---- Single copy ----

void RegisterShellMessages() {
  g_single.loadMixMessage = RegisterWindowMessage("ZORVAN_PLIVEX_LOADMIX");
  g_single.newMixMessage = RegisterWindowMessage("PLIVEX_NEWMIX");
  g_single.optionsMessage = RegisterWindowMessage("PLIVEX_OPTIONSDLG");
}

void CheckSingleInstance() {
  InitProductStrings();
  if (!AcquireSingleCopy(kSingleCopyName)) {
    g_single.secondCopy = 1;
    g_single.runningCopyAnswered = FindRunningCopyWindow();
  }
}

int FindRunningCopyWindow() {
  SingleCopyRequest request;
  request.kind = SingleCopyRequestKind::kHeartbeat;
  uint32_t answer = 0;
  if (!SendSingleCopyRequest(kSingleCopyName, request, kHandOverTimeoutMs, &answer)) return 0;
  return answer == kHeartbeatAnswer ? 1 : 0;
}

int HandOverToRunningCopy() {
  if (!g_single.runningCopyAnswered) return 0;
  // The track goes over too, as a path of its own kind, so the running copy loads that track.
  SingleCopyRequest request;
  request.kind = SingleCopyRequestKind::kLoadFile;
  request.path = Shell().mixPath[0] ? Shell().mixPath : Shell().trackPath;
  uint32_t answer = 0;
  return SendSingleCopyRequest(kSingleCopyName, request, kHandOverTimeoutMs, &answer) ? 1 : 0;
}

void ServeHandOvers() {
  // The second copy waits until the studio has finished what it is doing.
  if (LongJobRunning()) return;
  ServeSingleCopyRequests([](const SingleCopyRequest& request) -> uint32_t {
    HWND main = Shell().mainWindowHandle;
    switch (request.kind) {
      case SingleCopyRequestKind::kHeartbeat:
        return static_cast<uint32_t>(
            ::SendMessage(main,
                          g_single.heartbeatMessage ? g_single.heartbeatMessage
                                                    : RegisterWindowMessage("PlivexSimpleHeartbeatRequest"),
                          0, 0));
      case SingleCopyRequestKind::kLoadFile: {
        // A second process cannot raise this window; the running copy raises itself.
        BringWindowToFront(main);
        HWND carrier = CreateWindowEx(0, "STATIC", request.path.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, nullptr, nullptr);
        ::SendMessage(main, g_single.loadMixMessage, 0, reinterpret_cast<LPARAM>(carrier));
        if (carrier && IsWindow(carrier)) ::DestroyWindow(carrier);
        return 1;
      }
      case SingleCopyRequestKind::kNewMix:
        ::SendMessage(main, g_single.newMixMessage, 0, 0);
        return 1;
      case SingleCopyRequestKind::kOptions:
        ::SendMessage(main, g_single.optionsMessage, 0, 0);
        return 1;
    }
    return 0;
  });
}

void BringWindowToFront(HWND hwnd) {
  if (!hwnd) return;
  ShowWindow(hwnd, SW_SHOW);
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetActiveWindow(hwnd);
  SetForegroundWindow(hwnd);
}

void ReleaseSingleInstance() {
  ShellState& s = Shell();
  delete s.bubbleHelp;
  s.bubbleHelp = nullptr;
  if (!g_single.secondCopy) RestoreWindowsKey();
  ReleaseSingleCopy();
}

// ---- Banner ----

int CreateAdBanner() {
  ShellState& s = Shell();
  auto* window = static_cast<CStudioWnd*>(s.mainWindowObject);
  if (!window) return 0;
  const int width = GetSystemMetrics(SM_CXSCREEN);
  int x = 0, y = 0;
  if (s.songUI) s.songUI->GetScreenOffset(&x, &y);
  RECT rect{(width - kAdBannerWidth) / 2, (y - s.bannerHeight) / 2, 0, 0};
  window->banner.SetEventSink([window](int event) {
    if (event == kAdEventInitFailed) window->OnAdInitFailed();
    if (event == kAdEventAdsExpired) window->OnAdsExpired();
  });
  if (!window->banner.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rect, window,
                             kAdControlId)) {
    window->OnAdInitFailed();
    return 0;
  }
  window->banner.SetAdProperty4(1043);
  window->banner.SetAdProperty32(kProductTitle);
  window->banner.SetAdProperty3(1);
  return 1;
}

// ---- Windows key ----

// The support library is an installation's choice; this build has none unless one is set, and then
// suppression does nothing, silently.
int LoadWindowsKeyLibrary() { return g_winkey.disableWindowsKey && g_winkey.enableWindowsKey ? 1 : 0; }

void SuppressWindowsKey() {
  if (g_winkey.suppressed || !LoadWindowsKeyLibrary()) return;
  g_winkey.disableWindowsKey(Shell().mainWindowHandle);
  g_winkey.suppressed = 1;
}

void RestoreWindowsKey() {
  if (!g_winkey.suppressed || !LoadWindowsKeyLibrary()) return;
  g_winkey.enableWindowsKey(Shell().mainWindowHandle);
  g_winkey.suppressed = 0;
}

void StartWindowsKeyTimer() {
  CSong* song = Shell().song;
  if (!song || !song->IsPlaying()) {
    RestoreWindowsKey();
    return;
  }
  g_winkey.ticks = 0;
  SetTimer(Shell().mainWindowHandle, kWindowsKeyTimer, 1000, nullptr);
}

void OnWindowsKeyTimer() {
  CSong* song = Shell().song;
  if (!song) return;
  if (song->IsPlaying()) {
    if (++g_winkey.ticks > kWindowsKeyTicks) RestoreWindowsKey();
    return;
  }
  KillTimer(Shell().mainWindowHandle, kWindowsKeyTimer);
  RestoreWindowsKey();
}

void ResetMainWindowState() {
  g_procedures = ScreenProcedures{};
  g_calls = ShellScreenCalls{};
  g_single = SingleCopyState{};
  g_winkey = WindowsKeyLibrary{};
  g_closing = Closing{};
  ReleaseSingleCopy();
}
