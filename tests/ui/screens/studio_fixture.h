// The studio screen object on a display of a chosen depth, with the generated skin, its credits
// picture and help texts in a program folder of the test's own, and the framebuffer read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/display/display.h"
#include "platform/widgets/cwnd.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/pools.h"
#include "song/song.h"
#include "tests/platform/display/display_fixture.h"
#include "tests/support/test_support.h"
#include "ui/help/help.h"
#include "ui/screens/song_ui.h"
#include "ui/skin/skin.h"

namespace screens_test {

namespace fs = std::filesystem;

// A program folder with drivers/ holding the generated skin and, when asked, the credits picture and
// the help texts. The skin reader opens its file exclusively, so each test has its own copy.
inline fs::path MakeProgramFolder(bool credits = true, bool help = true) {
  const fs::path folder = plivex_test::MakeTempDir("program");
  fs::create_directories(folder / "drivers");
  fs::copy_file(PLIVEX_SKIN_ARCHIVE, folder / "drivers" / "studio2_8.zdf");
  if (credits) fs::copy_file(PLIVEX_CREDITS_PICTURE, folder / "drivers" / "Credits.bmp");
  if (help) fs::copy_file(PLIVEX_HELP_FILE, folder / "drivers" / "ehelp.txt");
  return folder;
}

inline void UseProgramFolder(const fs::path& folder) {
  const std::string windows = LinuxPathToWindows(folder.string()) + "\\";
  std::snprintf(Shell().startupFolder, MAX_PATH, "%s", windows.c_str());
  std::snprintf(Shell().driversFolder, MAX_PATH, "%sdrivers\\", windows.c_str());
  SetModuleFileName((windows + "Plivex.exe").c_str());
}

class StudioScreenTest : public plivex_test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ResetShellState();
    ResetSkinImageState();
    ResetScreensState();
    ResetBubbleStudioLink();
    LinkSkinClasses();
    program = MakeProgramFolder();
    UseProgramFolder(program);
  }
  void TearDown() override {
    Close();
    SetModuleFileName(nullptr);
    ResetSkinImageState();
    ResetShellState();
    DisplayTest::TearDown();
  }

  // The screen at a depth (15: 16-bit 5-5-5), the studio window over it and the screen object with
  // every skin image loaded.
  void Open(int depth, int width = 800, int height = 600) {
    Close();
    Configure(depth, width, height);
    displayDepth = depth == 15 ? 16 : depth;
    MakeObject();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ui->InitDirectDraw(FALSE), 0);
    ASSERT_EQ(ui->OpenGraphicsFile(), 0) << ui->GetSkinPath();
    CPoolGuard guard(&pool);
    ASSERT_EQ(ui->LoadGraphics(), 0);
  }
  // The screen object alone, on the studio window, without the display opened.
  void MakeObject() {
    Shell().mainWindowHandle = main;
    Shell().mainWindow = CWnd::FromHandle(main);
    ASSERT_EQ(pool.ReserveMemoryPool(StudioSkinPoolBytes()), 1);
    {
      CPoolGuard guard(&pool);
      ui = new CSongUI;
    }
    ASSERT_NE(ui, nullptr);
    Shell().songUI = ui;
    ui->SetMainWindow(Shell().mainWindow);
  }
  void MakeSong() {
    ASSERT_EQ(songPool.ReserveMemoryPool(kNewMixPoolSize), 1);
    CPoolGuard guard(&songPool);
    song = new CSong;
    ASSERT_NE(song, nullptr);
    song->SetSongUI(ui);
    Shell().song = song;
  }
  void Close() {
    if (song) {
      CPoolGuard guard(&songPool);
      delete song;
      song = nullptr;
    }
    songPool.FreeMemoryPool();
    Shell().song = nullptr;
    if (ui) {
      CPoolGuard guard(&pool);
      delete ui;
      ui = nullptr;
    }
    Shell().songUI = nullptr;
    pool.FreeMemoryPool();
  }

  int BytesPerPixel() const { return displayDepth / 8; }

  // The framebuffer's bytes, row after row without the padding.
  std::vector<uint8_t> Frame() {
    IDirectDrawSurface* primary = ui->GetPrimary();
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const size_t row = static_cast<size_t>(d.dwWidth) * BytesPerPixel();
    std::vector<uint8_t> out(row * d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; ++y)
      std::memcpy(out.data() + row * y,
                  static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(d.lPitch) * y, row);
    primary->Unlock(nullptr);
    return out;
  }

  // Whether the screen shows the image's pixels, every one, at its place (origin + home).
  ::testing::AssertionResult ImageOnScreen(int entry) {
    CGraphicDD* image = ui->GetImage(entry);
    if (!image) return ::testing::AssertionFailure() << "no image " << entry;
    int ox = 0, oy = 0;
    ui->GetScreenOffset(&ox, &oy);
    const int bpp = BytesPerPixel();
    // The fourth byte of a 32-bit image pixel is never written; only the colour counts.
    const int compared = bpp == 4 ? 3 : bpp;
    IDirectDrawSurface* primary = ui->GetPrimary();
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK)
      return ::testing::AssertionFailure() << "lock";
    if (!image->Lock()) {
      primary->Unlock(nullptr);
      return ::testing::AssertionFailure() << "image lock";
    }
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < image->GetHeight(); ++y) {
      const uint8_t* src = image->GetLockedPixels() + static_cast<ptrdiff_t>(image->GetPitch()) * y;
      const uint8_t* dst = static_cast<uint8_t*>(d.lpSurface) +
                           static_cast<ptrdiff_t>(d.lPitch) * (oy + image->GetHomeY() + y) +
                           static_cast<ptrdiff_t>(ox + image->GetHomeX()) * bpp;
      for (int x = 0; x < image->GetWidth(); ++x) {
        if (std::memcmp(src + x * bpp, dst + x * bpp, static_cast<size_t>(compared)) != 0) {
          if (wrong++ == 0) firstX = x, firstY = y;
        }
      }
    }
    image->Unlock();
    primary->Unlock(nullptr);
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << wrong << " pixels of entry " << entry << " differ, first at " << firstX << "," << firstY;
  }

  // The screen as a BMP file in the test's folder, for a person to look at.
  fs::path SavePicture(const std::string& name) {
    const fs::path path = plivex_test::MakeTempDir("picture") / (name + ".bmp");
    EXPECT_TRUE(plivex_display::SaveScreenBmp(path.string()));
    return path;
  }

  fs::path program;
  CVGlobal pool;
  CVGlobal songPool;
  CSongUI* ui = nullptr;
  CSong* song = nullptr;
  int displayDepth = 32;
  ScopedManualClock clock{1000};
};

}  // namespace screens_test
