// The remixing studio as the screen shows it: the backdrop, then every slot light at its home position,
// written from the framebuffer to a BMP file in the test's folder for a person to look at
// (PLIVEX_KEEP_TEST_HOME=1 keeps it).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/win/paths.h"
#include "tests/ui/skin/skin_display_fixture.h"
#include "ui/skin/skin.h"

using namespace skin_test;

namespace {

class StudioPicture : public SkinDisplayTest {};

TEST_F(StudioPicture, RemixingBackdropWithEverySlotLight) {
  Open(32, 800, 600);
  const int originX = (800 - kSkinWidth) / 2, originY = (600 - kSkinHeight) / 2;
  CImageArchive archive;
  ASSERT_EQ(archive.Open(GeneratedSkinCopy().c_str()), 1);
  ASSERT_EQ(archive.Load(), 1);
  CGraphicDD startup;
  LoadEntry(startup, archive, kSkinStartupPicture, TRUE);
  CGraphicDD backdrop;
  LoadEntry(backdrop, archive, kSkinRemixBackdrop);
  backdrop.Draw(main, originX, originY);

  // Each slot shows a different light set, so every set appears in both rings.
  CGraphicDD lights[16];
  for (int slot = 0; slot < 16; ++slot) {
    LoadEntry(lights[slot], archive, SkinLightEntry(slot % kSkinLightSetCount, slot));
    lights[slot].Draw(main, originX, originY);
  }
  const auto path = plivex_test::MakeTempDir("picture") / "remixing_studio.bmp";
  ASSERT_TRUE(plivex_display::SaveScreenBmp(path.string()));
  std::printf("studio picture: %s\n", path.c_str());

  // Each light's pixels are on the screen where its home says, and the backdrop around them.
  for (int slot = 0; slot < 16; ++slot) {
    const SkinEntry& e = *FindSkinEntry(SkinLightEntry(slot % kSkinLightSetCount, slot));
    ASSERT_EQ(lights[slot].Lock(), 1);
    const uint8_t* centre =
        lights[slot].GetLockedPixels() + lights[slot].GetPitch() * (e.height / 2) + 4 * (e.width / 2 - 8);
    const COLORREF expected = RGB(centre[2], centre[1], centre[0]);
    lights[slot].Unlock();
    EXPECT_EQ(
        plivex_display::CaptureScreenPixel(originX + e.x + e.width / 2 - 8, originY + e.y + e.height / 2),
        expected)
        << slot;
  }
  EXPECT_NE(plivex_display::CaptureScreenPixel(originX + 320, originY + 240), RGB(0, 0, 0));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(originX - 1, originY - 1), RGB(0, 0, 0));  // outside the skin
}

}  // namespace
