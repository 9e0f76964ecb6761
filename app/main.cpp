// Start-up of the studio. Until the full start-up sequence is built, the program opens the display and
// the skin through the studio screen object, makes an empty mix and shows its remixing studio, with
// bubble help and the screen's own drawing, until the window is closed or Esc is pressed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/state/shell_state.h"
#include "audio/realtime/realtime_kernels.h"
#include "effects/track_hooks.h"
#include "platform/display/display.h"
#include "platform/widgets/cwnd.h"
#include "platform/win/data_root.h"
#include "platform/win/files.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "services/messages.h"
#include "services/progress.h"
#include "song/song.h"
#include "ui/help/help.h"
#include "ui/screens/screens.h"
#include "ui/skin/skin.h"

namespace {

namespace fs = std::filesystem;

constexpr char kWindowClass[] = "PlivexStudio";
constexpr UINT kStringDirectDrawFailed = 100;
constexpr UINT kStringCannotOpenGraphics = 101;
constexpr UINT kStringNoMemory = 26;

LRESULT StudioWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      if (Shell().songUI) Shell().songUI->Redraw();
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kBubbleTimer && Shell().bubbleHelp) {
        Shell().bubbleHelp->Show();
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_ESCAPE)) {
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The install tree holds the executable's folder and share/ beside it (build/app and build/share in the
// build). Until start-up fills a program folder on the data drive, share/ is the program folder.
fs::path ShareFolder(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  return (exe.parent_path() / ".." / "share").lexically_normal();
}

void UseProgramFolder(const fs::path& share) {
  const std::string folder = LinuxPathToWindows(share.string()) + "\\";
  std::snprintf(Shell().startupFolder, MAX_PATH, "%s", folder.c_str());
  std::snprintf(Shell().driversFolder, MAX_PATH, "%sdrivers\\", folder.c_str());
  SetModuleFileName((folder + "Plivex.exe").c_str());
}

int Usage() {
  std::fprintf(stderr, "usage: plivex-studio [--frames N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // With --frames the program ends by itself after that many presented frames (tests, checks).
  long frames = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      char* end = nullptr;
      frames = std::strtol(argv[++i], &end, 10);
      if (*end || frames <= 0 || frames > 1000000) return Usage();
    } else {
      return Usage();
    }
  }

  // Tracks fitted to the song tempo on load go through the offline effects.
  InstallEffectTrackFileHooks();
  // The mix's real-time presets reach the mixer's effect host, and the host its kernels.
  InstallRealTimeHost();

  const std::string dataRoot = DataRootFolder();
  std::error_code ec;
  if (!fs::is_directory(dataRoot, ec)) {
    std::fprintf(stderr, "Plivex Studio: the data folder %s cannot be made.\n", dataRoot.c_str());
    return 1;
  }
  // The demo content of the install tree is the content drive, where the content-CD logic looks.
  const std::string content = InstallContentFolder();
  if (!content.empty() && fs::is_directory(content, ec)) MapContentDrive(content);
  const fs::path share = ShareFolder(argv[0]);
  const fs::path archivePath = share / "drivers" / "studio2_8.zdf";
  if (!fs::is_regular_file(archivePath, ec)) {
    std::fprintf(stderr, "Plivex Studio: the skin archive %s is missing; build the program first.\n",
                 archivePath.c_str());
    return 1;
  }
  UseProgramFolder(share);
  LinkSkinClasses();

  const plivex_display::ScreenMode mode = plivex_display::DefaultScreenMode();
  plivex_display::ConfigureScreen(mode);
  WNDCLASSA wc{};
  wc.lpszClassName = kWindowClass;
  wc.lpfnWndProc = StudioWindowProc;
  RegisterClass(&wc);
  HWND main = CreateWindow(kWindowClass, "Plivex Studio", WS_POPUP, 0, 0, mode.width, mode.height, nullptr,
                           nullptr, nullptr, nullptr);
  if (!main) {
    std::fprintf(stderr, "Plivex Studio: the studio window cannot be made.\n");
    return 1;
  }
  SetMainWindow(main);
  // The screen window first, so that a message about the skin is seen.
  if (!plivex_display::OpenScreenWindow("Plivex Studio", false)) {
    std::fprintf(stderr, "Plivex Studio: the screen window cannot be opened (%s).\n",
                 plivex_display::ScreenWindowFailure().c_str());
    DestroyWindow(main);
    ResetWindowSystem();
    return 1;
  }
  Shell().mainWindowHandle = main;
  Shell().mainWindow = CWnd::FromHandle(main);
  SetMessagesMainWindow(main);

  int result = 1;
  bool presentFailed = false;
  if (!SkinPool.ReserveMemoryPool(StudioSkinPoolBytes()) || !SongPool.ReserveMemoryPool(kNewMixPoolSize)) {
    ShowMessage(kStringNoMemory);
  } else {
    CSongUI* ui = nullptr;
    {
      CPoolGuard skin(&SkinPool);
      ui = new CSongUI;
    }
    bool up = ui != nullptr;
    if (up) {
      CPoolGuard skin(&SkinPool);
      Shell().songUI = ui;
      ui->SetMainWindow(Shell().mainWindow);
      if (ui->InitDirectDraw(FALSE) != 0) {
        ShowMessage(kStringDirectDrawFailed);
        up = false;
      } else if (ui->OpenGraphicsFile() != 0 || ui->LoadGraphics() != 0) {
        ShowMessage(kStringCannotOpenGraphics);
        up = false;
      }
    }
    CBubbleHelp* bubble = nullptr;
    CSong* song = nullptr;
    if (up) {
      Shell().graphicsUp = 1;
      bubble = new CBubbleHelp;
      Shell().bubbleHelp = bubble;
      ui->CloseSplash();
      CPoolGuard songPool(&SongPool);
      song = new CSong;
      up = song != nullptr;
    }
    if (up) {
      Shell().song = song;
      Shell().mixLoaded = 1;
      song->SetSongUI(ui);
      SetProgressLine(ui);
      ShowWindow(main, SW_SHOW);
      SetForegroundWindow(main);
      ui->ShowRemixingStudio();
      long presented = 0;
      result = RunAppLoop([&](LONG) -> BOOL {
        if (frames == 0) return FALSE;
        if (!plivex_display::PresentScreen()) {
          std::fprintf(stderr, "Plivex Studio: the screen cannot be presented.\n");
          presentFailed = true;
          DestroyWindow(main);
          return FALSE;
        }
        if (++presented >= frames) {
          DestroyWindow(main);
          return FALSE;
        }
        return TRUE;
      });
    }
    SetProgressLine(nullptr);
    {
      CPoolGuard songPool(&SongPool);
      delete song;
    }
    Shell().song = nullptr;
    delete bubble;
    Shell().bubbleHelp = nullptr;
    {
      CPoolGuard skin(&SkinPool);
      delete ui;
    }
    Shell().songUI = nullptr;
  }
  ResetWindowSystem();
  plivex_display::CloseScreenWindow();
  SongPool.FreeMemoryPool();
  SkinPool.FreeMemoryPool();
  return presentFailed ? 1 : result;
}
