/*
 * Builds BMP images in memory, opens them as BmpPicture and checks the pixels that
 * FillSurfaceFromPicture writes at each display depth. OpenBmpPicture has to accept an image
 * first, since it checks that the header and rows fit the bytes given. Pixels of 8-bit pictures
 * are indices into the shared colour table, which the last test checks by itself. Surfaces are
 * prefilled with a marker byte so that a write outside the pixels shows up.
 */
#include "ui/skin/pixel_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ui/skin/skin_colours.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP file image whose stored rows are given bottom row first, each padded as the file would be.
std::vector<uint8_t> Bmp(int width, int height, int bitCount,
                         const std::vector<std::vector<uint8_t>>& rowsBottomUp, size_t tableEntries = 0) {
  // Each inner vector may be shorter than the stride but never longer, and there must be at least
  // height of them. For width 3 at 8 bits the stride is 4, so one padding byte stays 0xEE.
  const size_t stride = SkinSourceStride(width, bitCount);
  const size_t bitsAt = 14 + 40 + tableEntries * 4;
  // Header fields not written below, such as the compression at offset 30, keep the 0xEE fill, and
  // the pictures are still expected to open.
  std::vector<uint8_t> b(bitsAt + stride * height, 0xEE);
  Put16(b, 0, 0x4D42);
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, static_cast<uint32_t>(bitsAt));
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint32_t>(bitCount));
  // The file's own colour table is all black. A conversion that took colours from it and not from
  // the shared table would fail the colour checks.
  for (size_t i = 0; i < tableEntries * 4; ++i) b[54 + i] = 0;
  for (int r = 0; r < height; ++r)
    std::memcpy(b.data() + bitsAt + stride * r, rowsBottomUp[r].data(), rowsBottomUp[r].size());
  return b;
}

struct Surface {
  // Declared before bytes because members are initialised in this order and the size of bytes
  // depends on the pitch. The 5 extra bytes keep the pitch different from the stored stride: 4
  // one-byte pixels give 9, not 4.
  int pitch;
  std::vector<uint8_t> bytes;
  Surface(int width, int height, int bytesPerPixel)
      : pitch(width * bytesPerPixel + 5), bytes(pitch * height, 0xA5) {}
  const uint8_t* Row(int y) const { return bytes.data() + pitch * y; }
  uint16_t At16(int x, int y) const { return static_cast<uint16_t>(Row(y)[2 * x] | Row(y)[2 * x + 1] << 8); }
};

struct SharedTable {
  PALETTEENTRY e[256];
  SharedTable() {
    ResetSharedColourTable(e);
    // Entries 20 and 21 lie outside the static colours, so they can be given values whose red,
    // green and blue all differ, which exposes swapped channels.
    e[20] = {10, 20, 30, 0};
    e[21] = {200, 100, 50, 0};
  }
};

TEST(PixelConvert, SixteenBitFormulas) {
  struct Case {
    uint8_t r, g, b;
    uint16_t p565, p555;
  };
  // For 128 grey in 5-6-5, red is 16 << 11 = 0x8000, green is 32 << 5 = 0x0400 and blue is 16,
  // together 0x8410. In 5-5-5, green keeps five bits as well: 0x4000 + 0x0200 + 0x10 = 0x4210.
  const Case cases[] = {{255, 255, 255, 0xFFFF, 0x7FFF}, {128, 128, 128, 0x8410, 0x4210},
                        {0, 0, 0, 0x0000, 0x0000},       {255, 0, 0, 0xF800, 0x7C00},
                        {0, 255, 0, 0x07E0, 0x03E0},     {0, 0, 255, 0x001F, 0x001F}};
  for (const Case& c : cases) {
    EXPECT_EQ(Pixel16FromRgb(c.r, c.g, c.b, true), c.p565);
    EXPECT_EQ(Pixel16FromRgb(c.r, c.g, c.b, false), c.p555);
  }
  // Red and green move up one bit and blue stays. The new lowest green bit is left 0, so white
  // becomes 0xFFC0 + 0x1F = 0xFFDF and not 0xFFFF.
  EXPECT_EQ(Pixel555To565(0x7FFF), 0xFFDF);
  EXPECT_EQ(Pixel555To565(0x001F), 0x001F);
  EXPECT_EQ(Pixel555To565(0x03E0), 0x07C0);
}

TEST(PixelConvert, EightBitPictureAtEveryDepth) {
  SharedTable t;
  // White (static 255) and grey (static 248) and two free colours, in one row of four.
  const std::vector<uint8_t> bmp = Bmp(4, 1, 8, {{255, 248, 20, 21}}, 256);
  BmpPicture p;
  ASSERT_TRUE(OpenBmpPicture(bmp.data(), bmp.size(), &p));

  Surface s8(4, 1, 1);
  ASSERT_TRUE(FillSurfaceFromPicture(p, s8.bytes.data(), s8.pitch, 8, false, t.e));
  // At 8 bits the surface gets the indices unchanged; the colours come in at the other depths.
  EXPECT_EQ(std::vector<uint8_t>(s8.Row(0), s8.Row(0) + 4), (std::vector<uint8_t>{255, 248, 20, 21}));

  for (bool green565 : {true, false}) {
    Surface s(4, 1, 2);
    ASSERT_TRUE(FillSurfaceFromPicture(p, s.bytes.data(), s.pitch, 16, green565, t.e));
    EXPECT_EQ(s.At16(0, 0), green565 ? 0xFFFF : 0x7FFF);
    EXPECT_EQ(s.At16(1, 0), green565 ? 0x8410 : 0x4210);
    EXPECT_EQ(s.At16(2, 0), Pixel16FromRgb(10, 20, 30, green565));
  }

  Surface s24(4, 1, 3);
  ASSERT_TRUE(FillSurfaceFromPicture(p, s24.bytes.data(), s24.pitch, 24, false, t.e));
  // Pixels 2 and 3 start at byte 6, three bytes each, in the order blue, green, red.
  EXPECT_EQ(std::vector<uint8_t>(s24.Row(0) + 6, s24.Row(0) + 12),
            (std::vector<uint8_t>{30, 20, 10, 50, 100, 200}));

  Surface s32(4, 1, 4);
  ASSERT_TRUE(FillSurfaceFromPicture(p, s32.bytes.data(), s32.pitch, 32, false, t.e));
  EXPECT_EQ(std::vector<uint8_t>(s32.Row(0) + 8, s32.Row(0) + 16),
            (std::vector<uint8_t>{30, 20, 10, 0xA5, 50, 100, 200, 0xA5}));  // the fourth byte is left alone
  EXPECT_EQ(s32.Row(0)[16], 0xA5);                                          // nothing past the row
}

TEST(PixelConvert, SixteenAndTwentyFourBitPicturesOnlyAtTheirOwnDepth) {
  SharedTable t;
  const std::vector<uint8_t> bmp16 = Bmp(1, 1, 16, {{0xFF, 0x7F}});
  const std::vector<uint8_t> bmp24 = Bmp(1, 1, 24, {{1, 2, 3}});
  BmpPicture p16, p24;
  ASSERT_TRUE(OpenBmpPicture(bmp16.data(), bmp16.size(), &p16));
  ASSERT_TRUE(OpenBmpPicture(bmp24.data(), bmp24.size(), &p24));

  Surface s565(1, 1, 2), s555(1, 1, 2);
  ASSERT_TRUE(FillSurfaceFromPicture(p16, s565.bytes.data(), s565.pitch, 16, true, t.e));
  ASSERT_TRUE(FillSurfaceFromPicture(p16, s555.bytes.data(), s555.pitch, 16, false, t.e));
  // The stored word 0x7FFF is 5-5-5 white. A 5-6-5 surface gets it widened to 0xFFDF, a 5-5-5
  // surface gets it as it is.
  EXPECT_EQ(s565.At16(0, 0), 0xFFDF);
  EXPECT_EQ(s555.At16(0, 0), 0x7FFF);

  Surface s24(1, 1, 3);
  ASSERT_TRUE(FillSurfaceFromPicture(p24, s24.bytes.data(), s24.pitch, 24, false, t.e));
  EXPECT_EQ(std::vector<uint8_t>(s24.Row(0), s24.Row(0) + 3), (std::vector<uint8_t>{1, 2, 3}));

  struct Refused {
    const BmpPicture* picture;
    int depth;
  };
  for (const Refused& r : {Refused{&p16, 8}, Refused{&p16, 24}, Refused{&p16, 32}, Refused{&p24, 8},
                           Refused{&p24, 16}, Refused{&p24, 32}}) {
    // Four bytes per pixel give room for every depth tried, and the marker must survive in all of
    // them because a refusal has to come before the first write.
    Surface s(1, 1, 4);
    EXPECT_FALSE(FillSurfaceFromPicture(*r.picture, s.bytes.data(), s.pitch, r.depth, true, t.e));
    EXPECT_EQ(s.bytes, std::vector<uint8_t>(s.bytes.size(), 0xA5)) << "left unfilled";
  }
}

// Stored rows are bottom-up and padded; the surface is top-down with its own pitch.
TEST(PixelConvert, RowsFlipAndSkipTheirPadding) {
  SharedTable t;
  {
    const std::vector<uint8_t> bmp = Bmp(3, 2, 8, {{1, 2, 3}, {4, 5, 6}}, 256);  // stride 4
    BmpPicture p;
    ASSERT_TRUE(OpenBmpPicture(bmp.data(), bmp.size(), &p));
    Surface s(3, 2, 1);
    ASSERT_TRUE(FillSurfaceFromPicture(p, s.bytes.data(), s.pitch, 8, false, t.e));
    // Surface row 0 is the row stored last. A conversion that stepped by 3 bytes and not by the
    // stride of 4 would start that row on a padding byte.
    EXPECT_EQ(std::vector<uint8_t>(s.Row(0), s.Row(0) + 3), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(s.Row(1), s.Row(1) + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(s.Row(0)[3], 0xA5);
  }
  {
    // 16-bit, odd width: each stored row holds 4 pixels.
    const std::vector<uint8_t> bmp = Bmp(3, 2, 16, {{1, 0, 2, 0, 3, 0, 9, 9}, {4, 0, 5, 0, 6, 0, 9, 9}});
    BmpPicture p;
    ASSERT_TRUE(OpenBmpPicture(bmp.data(), bmp.size(), &p));
    // Three 16-bit pixels take 6 bytes and are padded to 8.
    EXPECT_EQ(p.stride, 8u);
    Surface s(3, 2, 2);
    ASSERT_TRUE(FillSurfaceFromPicture(p, s.bytes.data(), s.pitch, 16, false, t.e));
    EXPECT_EQ(s.At16(0, 0), 4);
    EXPECT_EQ(s.At16(2, 1), 3);
    // Byte 6 comes right after the third pixel, so copying the stored padding pixel would
    // overwrite the marker with 9.
    EXPECT_EQ(s.Row(0)[6], 0xA5);
  }
  {
    // 24-bit, one pixel: rows of 4 bytes.
    const std::vector<uint8_t> bmp = Bmp(1, 2, 24, {{1, 2, 3, 9}, {4, 5, 6, 9}});
    BmpPicture p;
    ASSERT_TRUE(OpenBmpPicture(bmp.data(), bmp.size(), &p));
    Surface s(1, 2, 3);
    ASSERT_TRUE(FillSurfaceFromPicture(p, s.bytes.data(), s.pitch, 24, false, t.e));
    EXPECT_EQ(std::vector<uint8_t>(s.Row(0), s.Row(0) + 3), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(s.Row(1), s.Row(1) + 3), (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST(PixelConvert, PicturesWhoseRowsDoNotFitAreRefused) {
  const std::vector<uint8_t> good = Bmp(3, 2, 8, {{1, 2, 3}, {4, 5, 6}}, 256);
  BmpPicture p;
  ASSERT_TRUE(OpenBmpPicture(good.data(), good.size(), &p));
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  };
  // The undamaged image is 1086 bytes: 54 of headers, 1024 of colour table and two rows of 4.
  // Width 5 needs rows of 8, so 16 bytes where 8 are stored. The huge height times 4 does not fit
  // in 32 bits, so the size has to be worked out without wrapping. The top-down height is -2 when
  // read as signed.
  const Case cases[] = {
      {"one row more than stored", [](auto& b) { Put32(b, 22, 3); }},
      {"huge height", [](auto& b) { Put32(b, 22, 0x7FFFFFFF); }},
      {"top-down height", [](auto& b) { Put32(b, 22, 0xFFFFFFFE); }},
      {"width 0", [](auto& b) { Put32(b, 18, 0); }},
      {"wider than the rows", [](auto& b) { Put32(b, 18, 5); }},
      {"bits offset past the end", [](auto& b) { Put32(b, 10, 5000); }},
      {"bits offset inside the header", [](auto& b) { Put32(b, 10, 20); }},
      {"header of 12 bytes", [](auto& b) { Put32(b, 14, 12); }},
      {"header larger than the file", [](auto& b) { Put32(b, 14, 0x10000); }},
      {"not BM", [](auto& b) { b[0] = 'X'; }},
      {"cut short", [](auto& b) { b.resize(b.size() - 1); }},
      {"a 4-bit picture read as indices",
       [](auto& b) { Put16(b, 28, 4), Put32(b, 18, 8), b.resize(b.size() - 2); }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so the changes never add up.
    std::vector<uint8_t> b = good;
    c.damage(b);
    EXPECT_FALSE(OpenBmpPicture(b.data(), b.size(), &p)) << c.what;
  }
}

TEST(SharedColourTable, StaticColoursStayAndTheRestComesFromThePicture) {
  PALETTEENTRY table[256];
  ResetSharedColourTable(table);
  for (int i = 0; i < 20; ++i) {
    const PALETTEENTRY& e = table[SkinStaticColourEntry(i)];
    EXPECT_EQ(e.peRed, kSkinStaticColours[i].red);
    EXPECT_EQ(e.peGreen, kSkinStaticColours[i].green);
    EXPECT_EQ(e.peBlue, kSkinStaticColours[i].blue);
  }
  // Checks fixed positions directly, since the loop above finds its entries through
  // SkinStaticColourEntry and would not notice a static colour moved elsewhere.
  EXPECT_EQ(table[1].peRed, 128);
  EXPECT_EQ(table[9].peBlue, 240);
  EXPECT_EQ(table[246].peGreen, 251);
  EXPECT_EQ(table[100].peRed, 0);

  PALETTEENTRY picture[256];
  // A single colour for all 256 entries shows where the picture got through: 100 and 245 turn red,
  // while 5, 246 and 255 must keep their static colours.
  for (int i = 0; i < 256; ++i) picture[i] = {255, 0, 0, 0};  // red everywhere, 5 and 100 included
  RebuildSharedColourTable(table, picture);
  EXPECT_EQ(table[5].peRed, 128);  // static (128, 0, 128)
  EXPECT_EQ(table[5].peBlue, 128);
  EXPECT_EQ(table[100].peRed, 255);
  // With this flag Windows gives the colour a system palette entry of its own and does not match
  // it to an existing one.
  EXPECT_EQ(table[100].peFlags, PC_NOCOLLAPSE);
  EXPECT_EQ(table[245].peRed, 255);
  EXPECT_EQ(table[246].peBlue, 240);
  EXPECT_EQ(table[255].peGreen, 255);
}

}  // namespace
