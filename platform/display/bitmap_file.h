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

// Stands for a byte count that is not known (a DIB handed over by pointer alone).
inline constexpr size_t kDibSizeUnknown = SIZE_MAX;

// What a checked DIB header says, and where its parts lie from the header's start.
struct DibHeader {
  uint32_t headerSize = 0;
  uint32_t width = 0;   // above 0
  uint32_t height = 0;  // rows, above 0
  bool topDown = false;
  int bitCount = 0;
  uint32_t compression = BI_RGB;
  uint32_t imageSize = 0;  // the image-size field (info headers)
  size_t masksAt = 0;      // the three channel masks (bit fields only)
  size_t tableAt = 0;      // the colour table
  size_t tableEntries = 0;
  size_t bitsAt = 0;  // right after the colour table
  size_t stride = 0;  // bytes of one uncompressed row, padded to 32 bits
};

// Header forms and encodings a reader takes beyond the core header, the 40-byte info header and
// uncompressed bits.
inline constexpr unsigned kDibLaterHeaders = 1;  // info headers longer than 40 bytes
inline constexpr unsigned kDibRunLength = 2;     // RLE8 and RLE4, bottom-up only

// The one check of a DIB header and its colour table: a core header (1, 4, 8 or 24 bits) or an info
// header (1, 4, 8, 16, 24 or 32 bits) inside the `infoSize` bytes, one plane, a width above 0 and a
// height other than 0 (negative for top-down rows, never compressed), a compression that fits the bit
// count, at most as many colours as the bit count allows (256 above 8 bits), and the masks and the colour
// table (entries of 2 bytes with DIB_PAL_COLORS) inside the bytes. With kDibSizeUnknown only the header
// fields are checked.
bool CheckDibHeader(const void* info, size_t infoSize, UINT usage, unsigned accept, DibHeader* out);

// Whether `bitsSize` bytes hold the picture's bits: every row when uncompressed, the image size (not 0)
// when compressed.
bool DibBitsFit(const DibHeader& header, size_t bitsSize);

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
