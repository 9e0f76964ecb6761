// Reading device-independent bitmaps: BMP file images from outside (checked against their size) and
// packed DIBs handed to the drawing functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/display/gdi.h"

namespace plivex_display {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row from the top
};

// A BMP file image: the 14-byte file header, a core, info or later header, the colour table and
// uncompressed bits of 1, 4, 8, 16, 24 or 32 bits per pixel (bit fields allowed). Anything that does
// not fit inside the size given is refused.
bool DecodeBmpFile(const uint8_t* data, size_t size, DecodedImage* out);

// Reads the pixels of a packed DIB: a header (core or info) with its colour table at info and the
// bits at bits (nullptr: right after the table). With DIB_PAL_COLORS the table holds indices into
// palette.
class DibReader {
 public:
  bool Open(const void* info, size_t infoSize, const void* bits, size_t bitsSize, UINT usage,
            const std::vector<PALETTEENTRY>* palette);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool TopDown() const { return topDown_; }
  // Row 0 is the top row of the picture.
  COLORREF At(int x, int rowFromTop) const;
  // Row r of the stored bits (bottom row first for bottom-up pictures).
  COLORREF AtStored(int x, int storedRow) const;

 private:
  int width_ = 0;
  int height_ = 0;
  bool topDown_ = false;
  int bpp_ = 0;
  uint32_t masks_[3] = {0, 0, 0};
  std::vector<COLORREF> colors_;
  const uint8_t* bits_ = nullptr;
  size_t stride_ = 0;
};

}  // namespace plivex_display
