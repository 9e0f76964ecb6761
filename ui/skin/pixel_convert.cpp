/*
 * Turns BMP file images into display pixels in two steps: OpenBmpPicture checks the image and
 * records where its rows lie, then FillSurfaceFromPicture copies or converts those rows, flipping
 * them to top-down. Both rely on SkinSourceStride, so the size that was checked is the size that
 * is read. Pictures with 8-bit indices take their colours from the caller's 256-entry table, which
 * must be built before they are converted to 16, 24 or 32 bits.
 */
#include "ui/skin/pixel_convert.h"

#include <cstring>

#include "ui/skin/skin_colours.h"

namespace {

uint32_t Get32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void Put16(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void ResetSharedColourTable(PALETTEENTRY table[256]) {
  std::memset(table, 0, sizeof(PALETTEENTRY) * 256);
  for (int i = 0; i < static_cast<int>(kSkinStaticColours.size()); ++i) {
    const SkinColour& c = kSkinStaticColours[i];
    // The colours split around the free entries: i = 9 goes to entry 9 and i = 10 to entry 246.
    table[SkinStaticColourEntry(i)] = {c.red, c.green, c.blue, 0};
  }
}

void RebuildSharedColourTable(PALETTEENTRY table[256], const PALETTEENTRY picture[256]) {
  // Resetting first fills the static entries; the loop then stays within 10-245 and cannot
  // overwrite them.
  ResetSharedColourTable(table);
  for (int i = kSkinFirstFreeColour; i <= kSkinLastFreeColour; ++i)
    table[i] = {picture[i].peRed, picture[i].peGreen, picture[i].peBlue, PC_NOCOLLAPSE};
}

size_t SkinSourceStride(int width, int bitCount) {
  const size_t w = static_cast<size_t>(width);
  switch (bitCount) {
    case 16:
      // An odd width gains one pixel of padding: 5 pixels take 12 bytes.
      return (w + (w & 1)) * 2;
    case 24:
      // Rounds up to a multiple of 4: 5 pixels are 15 bytes of colour, stored in 16.
      return (w * 3 + 3) & ~size_t{3};
    default:
      return (w + 3) & ~size_t{3};
  }
}

bool OpenBmpPicture(const uint8_t* data, size_t size, BmpPicture* out) {
  constexpr size_t kFileHeader = 14;
  if (data == nullptr || size < kFileHeader + 40) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  // Filled locally and copied to the caller only at the end, so a refused image leaves *out
  // unchanged.
  BmpPicture p;
  p.header = data + kFileHeader;
  p.headerSize = Get32(p.header);
  const int32_t width = static_cast<int32_t>(Get32(p.header + 4));
  const int32_t height = static_cast<int32_t>(Get32(p.header + 8));
  p.bitCount = p.header[14] | (p.header[15] << 8);
  const uint32_t bitsOffset = Get32(data + 10);
  // Subtracting from size cannot wrap, because size was already found to be at least 54.
  if (p.headerSize < 40 || p.headerSize > size - kFileHeader) return false;
  if (width <= 0 || height <= 0) return false;
  if (bitsOffset < kFileHeader + p.headerSize || bitsOffset > size) return false;
  p.width = width;
  p.height = height;
  p.stride = SkinSourceStride(width, p.bitCount);
  // Dividing the bytes left by the stride avoids overflow in height * stride. The stride is not 0,
  // as the width is at least 1.
  if (static_cast<uint64_t>(height) > (size - bitsOffset) / p.stride) return false;
  p.bits = data + bitsOffset;
  p.colourTableBytes = bitsOffset - kFileHeader - p.headerSize;
  *out = p;
  return true;
}

bool FillSurfaceFromPicture(const BmpPicture& picture, uint8_t* surface, LONG pitch, int displayDepth,
                            bool green565, const PALETTEENTRY table[256]) {
  const int w = picture.width;
  const int h = picture.height;
  // Surface row 0 reads stored row h - 1, the last one; for a height of 480 that is row 479.
  auto sourceRow = [&](int y) { return picture.bits + picture.stride * static_cast<size_t>(h - 1 - y); };
  // The pitch stays signed, so a negative one steps backwards through memory.
  auto surfaceRow = [&](int y) { return surface + static_cast<ptrdiff_t>(pitch) * y; };

  if (picture.bitCount == 16) {
    if (displayDepth != 16) return false;
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = sourceRow(y);
      uint8_t* dst = surfaceRow(y);
      if (!green565) {
        // Only the pixels are copied, not the source row's padding, so nothing is written past the
        // surface row's w pixels.
        std::memcpy(dst, src, static_cast<size_t>(w) * 2);
        continue;
      }
      // Each pixel is widened on its own: white 0x7FFF becomes 0xFFDF, with the low green bit 0.
      for (int x = 0; x < w; ++x)
        Put16(dst + 2 * x, Pixel555To565(static_cast<uint16_t>(src[2 * x] | src[2 * x + 1] << 8)));
    }
    return true;
  }
  if (picture.bitCount == 24) {
    if (displayDepth != 24) return false;
    for (int y = 0; y < h; ++y) std::memcpy(surfaceRow(y), sourceRow(y), static_cast<size_t>(w) * 3);
    return true;
  }
  switch (displayDepth) {
    case 8:
      // The indices are copied unchanged and the table is not consulted, so the colours seen
      // depend on the display's own palette.
      for (int y = 0; y < h; ++y) std::memcpy(surfaceRow(y), sourceRow(y), static_cast<size_t>(w));
      return true;
    case 16:
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = sourceRow(y);
        uint8_t* dst = surfaceRow(y);
        for (int x = 0; x < w; ++x) {
          const PALETTEENTRY& c = table[src[x]];
          Put16(dst + 2 * x, Pixel16FromRgb(c.peRed, c.peGreen, c.peBlue, green565));
        }
      }
      return true;
    case 24:
    case 32: {
      const int step = displayDepth / 8;
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = sourceRow(y);
        uint8_t* dst = surfaceRow(y);
        // The step is 3 or 4 bytes, but three are written in blue, green, red order.
        for (int x = 0; x < w; ++x, dst += step) {
          const PALETTEENTRY& c = table[src[x]];
          dst[0] = c.peBlue;
          dst[1] = c.peGreen;
          dst[2] = c.peRed;
        }
      }
      return true;
    }
    default:
      return false;
  }
}
