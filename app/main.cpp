// Start-up of the studio. The studio screens are not built yet, so the program shows what is: the
// generated skin's remixing backdrop with a light on every slot, in the studio window, until the
// window is closed or Esc is pressed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/display/display.h"
#include "platform/win/data_root.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "ui/skin/skin.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSlotLights = 16;
constexpr char kWindowClass[] = "PlivexStudio";

// The skin pictures on the screen: loaded once, drawn on every paint.
class SkinView {
 public:
  ~SkinView() {
    for (CGraphicDD& light : lights_) light.Release();
    backdrop_.Release();
    startup_.Release();
    if (primary_) primary_->Release();
    if (dd_) dd_->Release();
    archive_.Close();
  }

  // False, with a line on stderr, when something cannot be loaded.
  bool Load(HWND window, const fs::path& archivePath) {
    window_ = window;
    const plivex_display::ScreenMode mode = plivex_display::CurrentScreenMode();
    depth_ = mode.depth;
    green565_ = mode.green565;
    originX_ = (mode.width - kSkinWidth) / 2;
    originY_ = (mode.height - kSkinHeight) / 2;
    if (DirectDrawCreate(nullptr, &dd_, nullptr) != DD_OK ||
        dd_->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK)
      return Fail("the display cannot be opened");
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (dd_->CreateSurface(&d, &primary_, nullptr) != DD_OK) return Fail("the screen surface cannot be made");

    if (archive_.Open(LinuxPathToWindows(archivePath.string()).c_str()) != 1)
      return Fail(archive_.GetLastError() == 11 ? "another copy of the studio holds the skin archive"
                                                : "the skin archive cannot be opened");
    if (archive_.Load() != 1) return Fail("the skin archive is damaged");
    // The start-up picture's colour table is the palette every 8-bit skin picture is shown through.
    if (!LoadEntry(startup_, kSkinStartupPicture, TRUE) || !LoadEntry(backdrop_, kSkinRemixBackdrop, FALSE))
      return false;
    if (depth_ == 8) startup_.ApplyPalette();
    // Each slot shows a different light set, so every set is seen.
    for (int slot = 0; slot < kSlotLights; ++slot)
      if (!LoadEntry(lights_[slot], SkinLightEntry(slot % kSkinLightSetCount, slot), FALSE)) return false;
    return true;
  }

  void Draw() {
    backdrop_.Draw(window_, originX_, originY_);
    for (CGraphicDD& light : lights_) light.Draw(window_, originX_, originY_);
  }

 private:
  static bool Fail(const char* what) {
    std::fprintf(stderr, "Plivex Studio: %s.\n", what);
    return false;
  }

  bool LoadEntry(CGraphicDD& image, int entry, BOOL withPalette) {
    if (image.LoadFromArchive(&archive_, window_, dd_, primary_, entry, FALSE, TRUE) != 1) {
      std::fprintf(stderr, "Plivex Studio: the skin archive has no entry %d.\n", entry);
      return false;
    }
    image.SetGreen565(green565_);
    if (image.Reload(0, 0, depth_, withPalette) != 1) {
      std::fprintf(stderr, "Plivex Studio: skin entry %d cannot be shown.\n", entry);
      return false;
    }
    return true;
  }

  HWND window_ = nullptr;
  IDirectDraw* dd_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  CImageArchive archive_;
  CGraphicDD startup_;
  CGraphicDD backdrop_;
  CGraphicDD lights_[kSlotLights];
  int depth_ = 32;
  bool green565_ = true;
  int originX_ = 0, originY_ = 0;
};

SkinView* g_view = nullptr;

LRESULT StudioWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      if (g_view) g_view->Draw();
      EndPaint(hwnd, &ps);
      return 0;
    }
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
// build).
fs::path SkinArchivePath(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  return (exe.parent_path() / ".." / "share" / "drivers" / "studio2_8.zdf").lexically_normal();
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

  std::printf(
      "Plivex Studio: the studio screens are not built yet; this window shows the generated skin "
      "(Esc or closing the window quits).\n");
  std::fflush(stdout);

  const std::string dataRoot = DataRootFolder();
  std::error_code ec;
  if (!fs::is_directory(dataRoot, ec)) {
    std::fprintf(stderr, "Plivex Studio: the data folder %s cannot be made.\n", dataRoot.c_str());
    return 1;
  }
  const fs::path archivePath = SkinArchivePath(argv[0]);
  if (!fs::is_regular_file(archivePath, ec)) {
    std::fprintf(stderr, "Plivex Studio: the skin archive %s is missing; build the program first.\n",
                 archivePath.c_str());
    return 1;
  }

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

  bool presentFailed = false;
  int result = 0;
  {
    SkinView view;
    if (!view.Load(main, archivePath)) {
      DestroyWindow(main);
      ResetWindowSystem();
      return 1;
    }
    if (!plivex_display::OpenScreenWindow("Plivex Studio", false)) {
      std::fprintf(stderr, "Plivex Studio: the screen window cannot be opened (%s).\n",
                   plivex_display::ScreenWindowFailure().c_str());
      DestroyWindow(main);
      ResetWindowSystem();
      return 1;
    }
    g_view = &view;
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);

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
    g_view = nullptr;
  }
  ResetWindowSystem();
  plivex_display::CloseScreenWindow();
  return presentFailed ? 1 : result;
}
