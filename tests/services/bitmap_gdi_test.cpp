// Palettes and device bitmaps made from packed DIBs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/display/gdi.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/bitmap_files.h"
#include "services/pools.h"
#include "tests/platform/display/display_fixture.h"
#include "tests/services/bitmap_test_dibs.h"

using namespace bitmap_test;

namespace {

// Turns packed DIBs into palettes and device bitmaps and reads the results back through GDI. Each
// test builds its bytes with MakeDib, moves them into a global block with ToHandle and passes that
// handle to CreateDIBPalette or DIBToBitmap. DIBToBitmap works through a memory pool, so a
// successful call needs a reserved CVGlobal and a live CPoolGuard first. Pixels are checked by
// selecting the bitmap into a memory DC, which has to let go of it before the bitmap is deleted.
class BitmapGdiTest : public plivex_test::DisplayTest {};

TEST_F(BitmapGdiTest, PaletteFromEitherTableForm) {
  struct Case {
    DibShape shape;
    UINT entries;
  };
  // The fields are width, height, bit count, colours used, compression and core header. A colour
  // count of 0 means the full table, 1 << bitCount, so 8 bits give 256 entries, while the second
  // case states 20 and gets 20. The last case has the 12-byte core header with 3-byte table
  // entries.
  const Case cases[] = {
      {{4, 4, 8}, 256}, {{4, 4, 8, 20}, 20}, {{4, 4, 4}, 16}, {{4, 4, 1}, 2}, {{4, 4, 8, 0, 0, true}, 256}};
  for (const Case& c : cases) {
    HDIB h = ToHandle(MakeDib(c.shape));
    CPalette palette;
    ASSERT_NE(CreateDIBPalette(h, &palette), 0) << c.entries;
    ASSERT_NE(palette.GetSafeHandle(), nullptr);
    WORD count = 0;
    // For a palette, GetObject writes a single WORD, the number of entries.
    GetObject(palette.GetSafeHandle(), sizeof count, &count);
    EXPECT_EQ(count, c.entries);
    PALETTEENTRY e[2];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 2, e), 2u);
    // Entry i of the test table is (red i / 2, green 255 - i, blue i).
    EXPECT_EQ(e[1].peRed, 0);
    EXPECT_EQ(e[1].peGreen, 254);
    EXPECT_EQ(e[1].peBlue, 1);
    // MakeDib leaves the fourth byte of a table entry at 0, and core entries have none, so this
    // flag is set by CreateDIBPalette and not copied from the DIB.
    EXPECT_EQ(e[1].peFlags, PC_NOCOLLAPSE);
    GlobalFree(h);
  }
}

TEST_F(BitmapGdiTest, NoPaletteWithoutAColourTable) {
  // With 24 bits and no stated colour count, MakeDib writes no table, so the pixels follow the
  // header directly.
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
  // Pixels are stored blue, green, red, and each 6-byte row is padded to 8 bytes, which explains
  // the two zeros ending each row.
  const uint8_t bits[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0};
  // The pixels start at 40 because a 24-bit DIB has only its header before them; the whole block
  // is 56 bytes.
  std::copy(std::begin(bits), std::end(bits), dib.begin() + 40);
  HDIB h = ToHandle(dib);

  EXPECT_EQ(DIBToBitmap(h, nullptr, static_cast<DWORD>(dib.size())), nullptr) << "no pool, no copy";

  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
  // DIBToBitmap takes no pool argument, so the guard is what puts this pool in its reach. Declared
  // after the pool, the guard is destroyed first.
  CPoolGuard guard(&pool);
  HBITMAP bitmap = DIBToBitmap(h, nullptr, static_cast<DWORD>(dib.size()));
  ASSERT_NE(bitmap, nullptr);
  // The pool copy is only needed during the call, so every chunk must be free again while the
  // bitmap lives on.
  for (size_t i = 0; i < pool.GetChunkCount(); ++i) EXPECT_TRUE(pool.GetChunk(i).IsFree()) << "chunk " << i;

  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // GetPixel counts y from the top, so the row stored second in the DIB is y = 0 here.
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
  // The pixel follows a 40-byte header and 256 entries of 4 bytes.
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

// A BMP file of every depth, stored either way up, read and made a device bitmap: each pixel lands
// where the picture has it.
TEST_F(BitmapGdiTest, PicturesOfEveryDepthShowTheRightWayUp) {
  // Colour-table entry i of the test DIBs is (red i / 2, green 255 - i, blue i).
  auto entry = [](int i) { return RGB(i / 2, 255 - i, i); };
  // Three by two, top row first: indices for the table depths, colours for 24 bits.
  const int indices1[2][3] = {{1, 0, 1}, {0, 1, 1}};
  const int indices[2][3] = {{1, 2, 3}, {4, 5, 15}};
  const COLORREF colours[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                                  {RGB(255, 255, 255), RGB(1, 2, 3), RGB(200, 100, 50)}};
  for (uint16_t bits : {1, 4, 8, 24}) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (topDown ? "-bit top-down" : "-bit bottom-up"));
      std::vector<uint8_t> dib = MakeDib({3, topDown ? -2 : 2, bits});
      uint8_t* pixels = dib.data() + (FindDIBBits(dib.data()) - dib.data());
      // Rows are rounded up to 4 bytes: three pixels take 4 bytes at 1, 4 and 8 bits, and 12 at 24
      // bits.
      const size_t stride = RowBytes(3, bits);
      // The 1-bit and 4-bit pixels are ORed in below, so the counting bytes from MakeDib have to
      // go first.
      std::fill(pixels, dib.data() + dib.size(), 0);
      COLORREF expected[2][3];
      for (int y = 0; y < 2; ++y) {
        // Bottom-up storage puts picture row 0 last, so with two rows y = 0 goes to stored row 1.
        uint8_t* row = pixels + stride * static_cast<size_t>(topDown ? y : 1 - y);
        for (int x = 0; x < 3; ++x) {
          const int i = bits == 1 ? indices1[y][x] : indices[y][x];
          expected[y][x] = bits == 24 ? colours[y][x] : entry(i);
          // The leftmost pixel is the highest bit: the row 1, 0, 1 becomes 0xA0.
          if (bits == 1) row[0] |= static_cast<uint8_t>(i << (7 - x));
          // The even pixel takes the high half of the byte: 1, 2, 3 becomes 0x12, 0x30.
          if (bits == 4) row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? i << 4 : i);
          if (bits == 8) row[x] = static_cast<uint8_t>(i);
          if (bits == 24) {
            row[3 * x] = GetBValue(colours[y][x]);
            row[3 * x + 1] = GetGValue(colours[y][x]);
            row[3 * x + 2] = GetRValue(colours[y][x]);
          }
        }
      }
      const std::vector<uint8_t> file = MakeBmpFile(dib);
      CMemFile in(CMemFile::View{}, file.data(), file.size());
      CArchive ar(&in, CArchive::load);
      DWORD bytes = 0;
      HDIB h = ReadDIBFile(ar, bytes);
      ASSERT_NE(h, nullptr);
      // The sign of the height has to survive the reading, since it alone tells which way up the
      // rows are stored.
      EXPECT_EQ(static_cast<int32_t>(DIBHeight(GlobalLock(h))), topDown ? -2 : 2);
      GlobalUnlock(h);

      CVGlobal pool;
      ASSERT_EQ(pool.ReserveMemoryPool(4096), 1);
      CPoolGuard guard(&pool);
      HBITMAP bitmap = DIBToBitmap(h, nullptr, bytes);
      ASSERT_NE(bitmap, nullptr);
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, bitmap);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(GetPixel(dc, x, y), expected[y][x]) << x << "," << y;
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(bitmap);
      GlobalFree(h);
      pool.FreeMemoryPool();
    }
  }
}

}  // namespace
