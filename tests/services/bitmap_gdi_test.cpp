// Palettes and device bitmaps made from packed DIBs.
#include <gtest/gtest.h>

#include <vector>

#include "platform/display/gdi.h"
#include "services/bitmap_files.h"
#include "services/pools.h"
#include "tests/platform/display/display_fixture.h"
#include "tests/services/bitmap_test_dibs.h"

using namespace bitmap_test;

namespace {

class BitmapGdiTest : public plivex_test::DisplayTest {};

TEST_F(BitmapGdiTest, PaletteFromEitherTableForm) {
  struct Case {
    DibShape shape;
    UINT entries;
  };
  const Case cases[] = {
      {{4, 4, 8}, 256}, {{4, 4, 8, 20}, 20}, {{4, 4, 4}, 16}, {{4, 4, 1}, 2}, {{4, 4, 8, 0, 0, true}, 256}};
  for (const Case& c : cases) {
    HDIB h = ToHandle(MakeDib(c.shape));
    CPalette palette;
    ASSERT_NE(CreateDIBPalette(h, &palette), 0) << c.entries;
    ASSERT_NE(palette.GetSafeHandle(), nullptr);
    WORD count = 0;
    GetObject(palette.GetSafeHandle(), sizeof count, &count);
    EXPECT_EQ(count, c.entries);
    PALETTEENTRY e[2];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 2, e), 2u);
    // Entry i of the test table is (red i / 2, green 255 - i, blue i).
    EXPECT_EQ(e[1].peRed, 0);
    EXPECT_EQ(e[1].peGreen, 254);
    EXPECT_EQ(e[1].peBlue, 1);
    EXPECT_EQ(e[1].peFlags, PC_NOCOLLAPSE);
    GlobalFree(h);
  }
}

TEST_F(BitmapGdiTest, NoPaletteWithoutAColourTable) {
  HDIB h = ToHandle(MakeDib({3, 3, 24}));
  CPalette palette;
  EXPECT_EQ(CreateDIBPalette(h, &palette), 0);
  EXPECT_EQ(palette.GetSafeHandle(), nullptr);
  EXPECT_EQ(CreateDIBPalette(nullptr, &palette), 0);
  GlobalFree(h);
}

TEST_F(BitmapGdiTest, DeviceBitmapFromAPoolCopyThatGoesBack) {
  // A 2 x 2 24-bit picture: bottom row blue, red; top row green, white.
  std::vector<uint8_t> dib = MakeDib({2, 2, 24});
  const uint8_t bits[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
  std::copy(std::begin(bits), std::end(bits), dib.begin() + 40);
  HDIB h = ToHandle(dib);

  EXPECT_EQ(DIBToBitmap(h, nullptr, static_cast<DWORD>(dib.size())), nullptr) << "no pool, no copy";

  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
  CPoolGuard guard(&pool);
  HBITMAP bitmap = DIBToBitmap(h, nullptr, static_cast<DWORD>(dib.size()));
  ASSERT_NE(bitmap, nullptr);
  for (size_t i = 0; i < pool.GetChunkCount(); ++i) EXPECT_TRUE(pool.GetChunk(i).IsFree()) << "chunk " << i;

  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);

  // A byte count short of the DIB makes no bitmap.
  EXPECT_EQ(DIBToBitmap(h, nullptr, 45), nullptr);
  GlobalFree(h);
  pool.FreeMemoryPool();
}

TEST_F(BitmapGdiTest, EightBitBitmapThroughItsPalette) {
  std::vector<uint8_t> dib = MakeDib({1, 1, 8});
  dib[40 + 1024] = 7;  // the pixel is entry 7: (3, 248, 7)
  HDIB h = ToHandle(dib);
  CPalette palette;
  ASSERT_NE(CreateDIBPalette(h, &palette), 0);
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
  CPoolGuard guard(&pool);
  HBITMAP bitmap = DIBToBitmap(h, palette, static_cast<DWORD>(dib.size()));
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(3, 248, 7));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  GlobalFree(h);
  pool.FreeMemoryPool();
}

}  // namespace
