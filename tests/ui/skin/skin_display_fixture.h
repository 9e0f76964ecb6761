// A display at a chosen depth with DirectDraw and its primary surface open, a fresh skin-image state,
// and small skin archives written for the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/win/paths.h"
#include "tests/platform/display/display_fixture.h"
#include "tests/support/test_support.h"
#include "tools/skin/skin_files.h"
#include "ui/skin/graphic_dd.h"

namespace skin_test {

// The Windows path of a copy of the generated skin: the reader opens its file exclusively, and test
// processes run side by side.
inline std::string GeneratedSkinCopy() {
  const auto copy = plivex_test::MakeTempDir("generated") / "studio2_8.zdf";
  std::filesystem::copy_file(PLIVEX_SKIN_ARCHIVE, copy);
  return LinuxPathToWindows(copy.string());
}

class SkinDisplayTest : public plivex_test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ResetShellState();
    ResetSkinImageState();
    Open(32);
  }
  void TearDown() override {
    Close();
    ResetSkinImageState();
    DisplayTest::TearDown();
  }
  // The screen at a depth (15: 16-bit 5-5-5) with DirectDraw and the primary surface.
  void Open(int depth, int width = 320, int height = 240) {
    Close();
    Configure(depth, width, height);
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    displayDepth = depth == 15 ? 16 : depth;
    green565 = depth == 16;
  }
  void Close() {
    if (primary) primary->Release();
    if (dd) dd->Release();
    primary = nullptr;
    dd = nullptr;
  }
  // Writes the archive and opens it.
  void OpenArchive(CImageArchive& archive, const std::vector<ArchiveItem>& items) {
    const auto path = plivex_test::MakeTempDir("skin") / "test.zdf";
    plivex_test::WriteBytes(path, WriteImageArchive(items));
    ASSERT_EQ(archive.Open(LinuxPathToWindows(path.string()).c_str()), 1);
    ASSERT_EQ(archive.Load(), 1);
  }
  // An image of archive entry n with its pixels made at the display's depth.
  void LoadEntry(CGraphicDD& image, CImageArchive& archive, int n, BOOL withPalette = FALSE) {
    ASSERT_EQ(image.LoadFromArchive(&archive, main, dd, primary, n, FALSE, TRUE), 1);
    image.SetGreen565(green565);
    ASSERT_EQ(image.Reload(0, 0, displayDepth, withPalette), 1);
  }

  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* primary = nullptr;
  int displayDepth = 32;
  bool green565 = true;
};

}  // namespace skin_test
