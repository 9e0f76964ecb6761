/*
 * Packs tiny BMP pictures into an archive, loads them as CGraphicDD surfaces and checks them as
 * raw surface bytes or as captured screen pixels. An image is first bound to an entry with
 * LoadFromArchive, then Reload fills its surface, and Draw or DrawPart copies that to the screen
 * at an origin plus the picture's home position. The tests also steer state that images share: the
 * drawing switch in Shell(), the pump setting in Engine() and the colours in GetSkinImageState().
 * Failures are provoked through the plivex_display test hooks and through damaged files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/synth/performance.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/pools.h"
#include "tests/ui/skin/skin_display_fixture.h"
#include "ui/skin/skin_colours.h"

using namespace skin_test;

namespace {

// The static colours go to their fixed places and three colours of its own to 20, 21 and 100; the
// remaining entries stay black. Each of the three has unequal channels, so swapped red and blue
// would show.
SkinPalette TestPalette() {
  SkinPalette p{};
  for (int i = 0; i < 20; ++i)
    p[SkinStaticColourEntry(i)] = {kSkinStaticColours[i].red, kSkinStaticColours[i].green,
                                   kSkinStaticColours[i].blue};
  p[20] = {10, 20, 30};
  p[21] = {200, 100, 50};
  p[100] = {7, 8, 9};
  return p;
}

// Takes the colours row by row from y = 0. The list must hold at least w * h of them, because the
// iterator is not checked against its end.
Canvas Pixels(int w, int h, std::initializer_list<Rgb> colours) {
  Canvas c(w, h);
  auto it = colours.begin();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.At(x, y) = *it++;
  return c;
}

// 1: an 8-bit 3 x 2 picture at (10, 20); 2: a 1 x 1 picture; 3: a 16-bit 2 x 1 picture at (30, 40);
// 4: a 24-bit 1 x 1 picture at (50, 60).
std::vector<ArchiveItem> TestItems() {
  const SkinPalette palette = TestPalette();
  // Entry numbers count from 1 in list order. The 8-bit indices are given top row first, so 20,
  // 21, 255 is the upper row and 248, 20, 21 the lower.
  return {
      {"eight", 10, 20, EncodeBmp8({20, 21, 255, 248, 20, 21}, 3, 2, palette)},
      {"dot", 0, 0, EncodeBmp8({21}, 1, 1, palette)},
      {"sixteen", 30, 40, EncodeBmp16(Pixels(2, 1, {{255, 255, 255}, {0, 0, 255}}))},
      {"twentyfour", 50, 60, EncodeBmp24(Pixels(1, 1, {{1, 2, 3}}))},
  };
}

// The image's raw surface pixel at x, y.
uint32_t Raw(CGraphicDD& image, int x, int y, int bytes) {
  EXPECT_EQ(image.Lock(), 1);
  // Rows are a pitch apart, which may be more than width * bytes. Gathering single bytes, low one
  // first, lets the same loop read 3-byte pixels: 1E 14 0A gives 0x0A141E.
  const uint8_t* p = image.GetLockedPixels() + static_cast<ptrdiff_t>(image.GetPitch()) * y + x * bytes;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  image.Unlock();
  return v;
}

class GraphicDDTest : public SkinDisplayTest {};

TEST_F(GraphicDDTest, EightBitEntryAtEveryDepth) {
  struct Case {
    int depth;  // 15: 5-5-5
    int bytes;
    uint32_t topLeft, topRight;  // raw pixels of (10, 20, 30) and (255, 255, 255), the top row's ends
  };
  // At 8 bits the surface holds the palette index itself, 20 or 255. The deeper displays hold the
  // colour: white fills 15 bits as 0x7FFF and 16 bits as 0xFFFF, and at 24 and 32 bits red is the
  // highest of the three colour bytes.
  const Case cases[] = {
      {8, 1, 20, 255},
      {15, 2, Pixel16FromRgb(10, 20, 30, false), 0x7FFF},
      {16, 2, Pixel16FromRgb(10, 20, 30, true), 0xFFFF},
      {24, 3, 0x0A141E, 0xFFFFFF},
      {32, 4, 0x0A141E, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    Open(c.depth);
    ResetSkinImageState();
    CImageArchive archive;
    OpenArchive(archive, TestItems());
    CGraphicDD image;
    LoadEntry(image, archive, 1, TRUE);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetHomeX(), 10);
    EXPECT_EQ(image.GetHomeY(), 20);
    EXPECT_STREQ(image.GetName(), "eight");
    // Rows are stored bottom-up; the surface's top row is the picture's top row: 20, 21, 255.
    EXPECT_EQ(Raw(image, 0, 0, c.bytes), c.topLeft) << c.depth;
    EXPECT_EQ(Raw(image, 2, 0, c.bytes), c.topRight) << c.depth;
  }
}

TEST_F(GraphicDDTest, SixteenAndTwentyFourBitEntriesAtTheirDepth) {
  for (int depth : {15, 16}) {
    Open(depth);
    CImageArchive archive;
    OpenArchive(archive, TestItems());
    CGraphicDD image;
    LoadEntry(image, archive, 3);
    // White is stored as 5-5-5. On a 5-6-5 display the five green bits move up by one and the new
    // lowest green bit stays 0: 0xF800 + 0x07C0 + 0x001F = 0xFFDF. Blue keeps its place, so the
    // second pixel is the same at both depths.
    EXPECT_EQ(Raw(image, 0, 0, 2), depth == 16 ? 0xFFDFu : 0x7FFFu);
    EXPECT_EQ(Raw(image, 1, 0, 2), 0x001Fu);
  }
  Open(24);
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 4);
  EXPECT_EQ(Raw(image, 0, 0, 3), 0x010203u);
}

TEST_F(GraphicDDTest, DrawBlitsAtOriginPlusHome) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 1, TRUE);
  // Origin (5, 7) plus home (10, 20) puts the top left pixel at (15, 27). The grey below it is
  // static colour 248.
  ASSERT_EQ(image.Draw(main, 5, 7), 1);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(15, 27), RGB(10, 20, 30));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(17, 27), RGB(255, 255, 255));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(15, 28), RGB(128, 128, 128));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(17, 28), RGB(200, 100, 50));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(18, 27), RGB(0, 0, 0));  // right of the picture
  // Right and bottom lie just outside the picture, 15 + 3 = 18 and 27 + 2 = 29, and HitTest leaves
  // them out too.
  const RECT dest = image.GetDestRect();
  EXPECT_EQ(dest.left, 15);
  EXPECT_EQ(dest.top, 27);
  EXPECT_EQ(dest.right, 18);
  EXPECT_EQ(dest.bottom, 29);
  EXPECT_TRUE(image.HitTest(15, 27));
  EXPECT_TRUE(image.HitTest(17, 28));
  EXPECT_FALSE(image.HitTest(18, 28));
  EXPECT_FALSE(image.HitTest(15, 29));
}

// A transparent image leaves its colour key's pixels alone; while the engine settings ask for it, every
// blit pumps the audio output first.
TEST_F(GraphicDDTest, TransparentImagesSkipTheirKeyAndEveryBlitPumpsFirst) {
  // Static, so that the lambda can count without a capture; it keeps its value if the test is
  // repeated in one run, hence the reset.
  static int pumps;
  pumps = 0;
  GetSkinImageState().drawPump = [] { ++pumps; };
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 1, TRUE);
  Engine().pumpWhileLoading = 1;
  // The key is compared in the surface's own format, red in the high byte, unlike RGB(10, 20, 30),
  // which would be 0x1E140A. Index 20 occurs at (0, 0) and (1, 1), so those two places stay black.
  image.SetTransparent(TRUE, 0x0A141E);  // the surface pixel of (10, 20, 30)
  ASSERT_EQ(image.Draw(main, 0, 0), 1);
  EXPECT_EQ(pumps, 1);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(10, 20), RGB(0, 0, 0));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(11, 20), RGB(200, 100, 50));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(12, 20), RGB(255, 255, 255));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(10, 21), RGB(128, 128, 128));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(11, 21), RGB(0, 0, 0));

  image.SetTransparent(FALSE, 0);
  image.Draw(main, 0, 0);
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(10, 20), RGB(10, 20, 30));
  image.DrawPart(0, 0, RECT{10, 20, 11, 21});
  EXPECT_EQ(pumps, 3);
  // Skipped images pump nothing.
  CGraphicDD dot;
  LoadEntry(dot, archive, 2, TRUE);
  dot.Draw(main, 0, 0);
  EXPECT_EQ(pumps, 3);
  // Without the setting nothing is pumped.
  Engine().pumpWhileLoading = 0;
  image.Draw(main, 0, 0);
  image.DrawPart(0, 0, RECT{10, 20, 11, 21});
  EXPECT_EQ(pumps, 3);
}

TEST_F(GraphicDDTest, OnePixelImagesAreNeverDrawn) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 2, TRUE);
  // The entry's single pixel is (200, 100, 50), so black at its place shows that the blit was
  // skipped.
  image.Draw(main, 0, 0);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(0, 0), RGB(0, 0, 0));
}

TEST_F(GraphicDDTest, DrawPartRestoresOnlyTheRectangle) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 1, TRUE);
  // The rectangle is in skin coordinates. Cut against the image's area, x 10 to 12 and y 20 to 21,
  // it leaves x 11 to 12 on row 20, which the origin of 100 moves to (111, 120) and (112, 120).
  const RECT skinRect = {11, 0, 40, 21};  // the image's middle and right pixels of its top row
  image.DrawPart(100, 100, skinRect);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(110, 120), RGB(0, 0, 0));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(111, 120), RGB(200, 100, 50));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(112, 120), RGB(255, 255, 255));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(111, 121), RGB(0, 0, 0));
}

TEST_F(GraphicDDTest, NothingIsDrawnOrMadeWhileDrawingIsDisabled) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  ASSERT_EQ(image.LoadFromArchive(&archive, main, dd, primary, 1, FALSE, TRUE), 1);
  Shell().drawingEnabled = 0;
  // Reload reports success here although no surface exists, so its result alone does not tell
  // whether there is something to draw.
  EXPECT_EQ(image.Reload(0, 0, 32, TRUE), 1);
  EXPECT_EQ(image.GetSurface(), nullptr);
  EXPECT_FALSE(image.IsLoaded());
  Shell().drawingEnabled = 1;
  ASSERT_EQ(image.Reload(0, 0, 32, TRUE), 1);
  Shell().drawingEnabled = 0;
  image.Draw(main, 0, 0);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(11, 21), RGB(0, 0, 0));

  // A BMP file loads without a surface, and that counts as success.
  const auto folder = plivex_test::MakeTempDir("disabled");
  plivex_test::WriteBytes(folder / "splash.bmp",
                          EncodeBmp8(std::vector<uint8_t>(4 * 2, 21), 4, 2, TestPalette()));
  CGraphicDD splash(main, dd, primary);
  EXPECT_NE(splash.LoadFromBmpFile(LinuxPathToWindows((folder / "splash.bmp").string()).c_str(), 0, 0, 32),
            0);
  EXPECT_EQ(splash.GetSurface(), nullptr);
  // The place is still worked out without a surface: a 4 x 2 picture centred in 640 x 480 stands
  // at 636 / 2 = 318 and 478 / 2 = 239.
  EXPECT_EQ(splash.GetHomeX(), 318);
  EXPECT_EQ(splash.GetHomeY(), 239);
  Shell().drawingEnabled = 1;
}

TEST_F(GraphicDDTest, MissingEntriesLeaveTheImageEmpty) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  // The archive holds entries 1 to 4, so 5 and 0 lie just outside at either end.
  EXPECT_EQ(image.LoadFromArchive(&archive, main, dd, primary, 5, FALSE, TRUE), 0);
  EXPECT_EQ(image.LoadFromArchive(&archive, main, dd, primary, 0, FALSE, TRUE), 0);
  EXPECT_EQ(image.Reload(0, 0, 32, FALSE), 0);
  EXPECT_EQ(image.GetEntryNumber(), 0);
}

TEST_F(GraphicDDTest, LostSurfacesAreRestoredFromTheArchive) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 1, TRUE);
  ASSERT_EQ(Raw(image, 0, 0, 4), 0x0A141Eu);
  EXPECT_EQ(image.RestoreIfLost(0, 0), 1);  // nothing lost: nothing to do
  plivex_display::LoseAllSurfaces();
  EXPECT_EQ(image.GetSurface()->IsLost(), DDERR_SURFACELOST);
  // The primary was lost as well and is restored first. Restoring a DirectDraw surface brings back
  // its memory but not its contents, so the image has to read its pixels from the archive again,
  // which must still be open.
  primary->Restore();
  EXPECT_EQ(image.RestoreIfLost(0, 0), 1);
  EXPECT_EQ(Raw(image, 0, 0, 4), 0x0A141Eu);

  plivex_display::LoseAllSurfaces();
  plivex_display::SetRestoreFailsForTest(true);
  EXPECT_EQ(image.RestoreIfLost(0, 0), 0);
}

TEST_F(GraphicDDTest, ThePaletteFlagRebuildsTheSharedTable) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD plain;
  LoadEntry(plain, archive, 1, FALSE);
  EXPECT_FALSE(plain.HasPalette());
  EXPECT_EQ(GetSkinImageState().sharedColours[20].peRed, 0);  // only the static colours so far

  CGraphicDD carrier;
  LoadEntry(carrier, archive, 1, TRUE);
  EXPECT_TRUE(carrier.HasPalette());
  const PALETTEENTRY* shared = GetSkinImageState().sharedColours;
  EXPECT_EQ(shared[20].peRed, 10);
  // PC_NOCOLLAPSE asks the system to give a colour its own slot instead of matching it to an
  // existing one. The static colours carry no flag.
  EXPECT_EQ(shared[20].peFlags, PC_NOCOLLAPSE);
  EXPECT_EQ(shared[100].peBlue, 9);
  EXPECT_EQ(shared[1].peRed, 128);  // static
  EXPECT_EQ(shared[1].peFlags, 0);
  EXPECT_EQ(carrier.GetPaletteEntries()[21].peGreen, 100);
}

TEST_F(GraphicDDTest, EightBitDisplaysShowTheRealisedTable) {
  Open(8);
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 1, TRUE);
  // The surface holds only indices at this depth, so the colours on the screen depend on the
  // palette put in force here.
  image.ApplyPalette();
  image.Draw(main, 0, 0);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(10, 20), RGB(10, 20, 30));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(11, 20), RGB(200, 100, 50));
}

TEST_F(GraphicDDTest, BmpFilesAreCentredAndBringTheirPalette) {
  Open(32, 640, 480);
  const auto folder = plivex_test::MakeTempDir("splash");
  SkinPalette palette = TestPalette();
  std::vector<uint8_t> indices(100 * 50, 21);
  std::vector<uint8_t> file = EncodeBmp8(indices, 100, 50, palette);
  plivex_test::WriteBytes(folder / "splash.bmp", file);
  // The image-size field may be 0 in an uncompressed picture.
  std::vector<uint8_t> noSize = file;
  std::memset(noSize.data() + 14 + 20, 0, 4);
  plivex_test::WriteBytes(folder / "nosize.bmp", noSize);
  // A header that claims more rows than the file holds.
  std::vector<uint8_t> lying = file;
  // Raises the height from 50 to 60 rows, 1000 bytes more than the file has. The image size is
  // cleared as well, so the loader cannot lean on that field and has to work out the length from
  // the header's width and height.
  lying[14 + 8] = 60;
  std::memset(lying.data() + 14 + 20, 0, 4);
  plivex_test::WriteBytes(folder / "lying.bmp", lying);
  // Sizes at the ends of the int range: refused, with no overflow placing the picture.
  std::vector<uint8_t> extreme = file;
  // Sets only the sign bit in the width and then in the height. The length is given because the
  // bytes include zeros.
  for (int at : {14 + 4, 14 + 8}) std::memcpy(extreme.data() + at, "\x00\x00\x00\x80", 4);
  plivex_test::WriteBytes(folder / "extreme.bmp", extreme);

  for (const char* name : {"splash.bmp", "nosize.bmp"}) {
    ResetSkinImageState();
    CGraphicDD image(main, dd, primary);
    ASSERT_NE(image.LoadFromBmpFile(LinuxPathToWindows((folder / name).string()).c_str(), 0, 0, 32), 0)
        << name;
    // (640 - 100) / 2 = 270 and (480 - 50) / 2 = 215; the last pixel is then at 270 + 99 = 369 and
    // 215 + 49 = 264.
    EXPECT_EQ(image.GetHomeX(), 270);
    EXPECT_EQ(image.GetHomeY(), 215);
    EXPECT_TRUE(image.HasPalette());
    EXPECT_EQ(GetSkinImageState().sharedColours[21].peRed, 200);
    image.Draw(main, 0, 0);
    EXPECT_EQ(plivex_display::CaptureScreenPixel(270, 215), RGB(200, 100, 50));
    EXPECT_EQ(plivex_display::CaptureScreenPixel(369, 264), RGB(200, 100, 50));
  }
  CGraphicDD image(main, dd, primary);
  EXPECT_EQ(image.LoadFromBmpFile(LinuxPathToWindows((folder / "lying.bmp").string()).c_str(), 0, 0, 32), 0);
  EXPECT_EQ(image.LoadFromBmpFile(LinuxPathToWindows((folder / "extreme.bmp").string()).c_str(), 0, 0, 32),
            0);
  EXPECT_EQ(image.LoadFromBmpFile(LinuxPathToWindows((folder / "missing.bmp").string()).c_str(), 0, 0, 32),
            0);
  EXPECT_EQ(image.LoadFromBmpFile(nullptr, 0, 0, 32), 0);
}

TEST_F(GraphicDDTest, VideoMemoryFallsBackToSystemMemory) {
  plivex_display::SetVideoMemoryForTest(0);
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  ASSERT_EQ(image.LoadFromArchive(&archive, main, dd, primary, 1, TRUE, FALSE), 1);
  ASSERT_EQ(image.Reload(0, 0, 32, FALSE), 1);
  DDSCAPS caps{};
  image.GetSurface()->GetCaps(&caps);
  EXPECT_TRUE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  // The note keeps the failed first attempt, with the entry number, even though the load as a
  // whole succeeded.
  EXPECT_STREQ(image.GetSurfaceNote(), "Couldn't create surface # 1 in Video Ram...");
}

TEST_F(GraphicDDTest, FillBlackClearsThePrimary) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 1, TRUE);
  image.Draw(main, 0, 0);
  // The screen starts black, so the test first makes sure that there is something to clear.
  ASSERT_EQ(plivex_display::CaptureScreenPixel(10, 20), RGB(10, 20, 30));
  image.FillBlack();
  EXPECT_EQ(plivex_display::CaptureScreenPixel(10, 20), RGB(0, 0, 0));
}

TEST_F(GraphicDDTest, SerializeKeepsThePixelsAndTheFields) {
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  CGraphicDD image;
  LoadEntry(image, archive, 1, TRUE);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    image.Serialize(ar);
    ar.Close();
  }
  // Storing left the file position at the end; loading has to start from the first byte.
  file.SeekToBegin();
  // This image never sees the picture archive, so its size, home and pixels can come only from the
  // stream.
  CGraphicDD copy;
  {
    CArchive ar(&file, CArchive::load);
    copy.Serialize(ar);
  }
  EXPECT_EQ(copy.GetWidth(), 3);
  EXPECT_EQ(copy.GetHeight(), 2);
  EXPECT_EQ(copy.GetHomeX(), 10);
  EXPECT_EQ(copy.GetSourceBitCount(), 8);
  ASSERT_NE(copy.GetSurface(), nullptr);
  EXPECT_EQ(Raw(copy, 0, 0, 4), 0x0A141Eu);
  EXPECT_EQ(Raw(copy, 2, 0, 4), 0xFFFFFFu);

  // A stream with another schema word is refused.
  std::vector<uint8_t> bytes = file.CopyContents();
  // Changes the low byte of the schema word, which stands first in the stream.
  bytes[0] = 2;
  CMemFile bad(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&bad, CArchive::load);
  CGraphicDD other;
  EXPECT_THROW(other.Serialize(ar), CArchiveException);
}

TEST_F(GraphicDDTest, ImagesLiveInTheCurrentPool) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(1 << 16), 1);
  CImageArchive archive;
  OpenArchive(archive, TestItems());
  {
    // The pool is current only while the guard lives, so the image has to be created inside this
    // block to be placed in it.
    CPoolGuard guard(&pool);
    CGraphicDD* image = new CGraphicDD;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetOwningPool(), &pool);
    ASSERT_EQ(image->LoadFromArchive(&archive, main, dd, primary, 1, FALSE, TRUE), 1);
    ASSERT_EQ(image->Reload(0, 0, 32, FALSE), 1);
    EXPECT_EQ(pool.GetLiveObjectCount(), 1u);
    // The image's storage belongs to the pool, so it must be deleted before FreeMemoryPool gives
    // that memory back.
    delete image;
    EXPECT_EQ(pool.GetLiveObjectCount(), 0u);
  }
  pool.FreeMemoryPool();
}

}  // namespace
