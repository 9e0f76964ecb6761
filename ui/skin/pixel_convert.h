// Skin pictures into display pixels: the shared 256-colour table that 8-bit pictures are converted
// through, and the conversions of 8-, 16- and 24-bit BMP pictures to the display's depth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/screen.h"

// The table with the twenty static colours in entries 0-9 and 246-255 and the other entries black.
void ResetSharedColourTable(PALETTEENTRY table[256]);
// The static colours, and entries 10-245 from the picture's table (with PC_NOCOLLAPSE).
void RebuildSharedColourTable(PALETTEENTRY table[256], const PALETTEENTRY picture[256]);

// A 16-bit display pixel of a colour: 5-6-5 with the green flag, else 5-5-5.
constexpr uint16_t Pixel16FromRgb(uint8_t red, uint8_t green, uint8_t blue, bool green565) {
  return green565 ? static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3)
                  : static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
}
// A 5-5-5 pixel as 5-6-5 (the low green bit stays 0).
constexpr uint16_t Pixel555To565(uint16_t p) { return static_cast<uint16_t>((p >> 5) << 6 | (p & 0x1F)); }

// A BMP file image checked for the conversions: the 14-byte file header, an information header of at
// least 40 bytes, a width and a height above 0, and bottom-up rows that lie inside the image as the
// conversion reads them (8-bit indices for any bit count but 16 and 24; 16-bit rows of an even pixel
// count; 24-bit rows padded to 4 bytes).
struct BmpPicture {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  uint32_t headerSize = 0;
  const uint8_t* header = nullptr;  // the information header
  const uint8_t* bits = nullptr;    // the first row stored (the picture's bottom row)
  size_t stride = 0;                // bytes from one source row to the next
  size_t colourTableBytes = 0;      // between the information header and the bits
};
bool OpenBmpPicture(const uint8_t* data, size_t size, BmpPicture* out);

// Bytes of one source row as the conversion reads it.
size_t SkinSourceStride(int width, int bitCount);

// Fills a locked surface of the picture's size (rows `pitch` bytes apart) at the display's depth, top
// row first: the rows are stored bottom-up, so the last one stored becomes the surface's top row. 8-bit
// pictures go to every depth through the shared table (the fourth byte of a 32-bit pixel is left as it was);
// 16-bit pictures only to 16-bit displays (5-5-5 pixels made 5-6-5 with the green flag); 24-bit pictures only
// to 24-bit displays. False, with the surface left as it was, for any other combination.
bool FillSurfaceFromPicture(const BmpPicture& picture, uint8_t* surface, LONG pitch, int displayDepth,
                            bool green565, const PALETTEENTRY table[256]);
