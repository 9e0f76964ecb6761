// Device-independent bitmaps: reading packed DIBs and BMP files, drawing them into DCs, making device
// bitmaps from them, and loading bitmap files.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/display/bitmap_file.h"
#include "platform/display/gdi_internal.h"
#include "platform/win/paths.h"

namespace plivex_display {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Longest side, in pixels, that DibReader::Open accepts. The test is made on the unsigned header
// values before they become int, and at 32 bits per pixel it keeps a row to 131072 bytes.
constexpr int kMaxSide = 32768;

// Builds the value byte by byte, so it depends neither on the alignment of p nor on the host's
// byte order. The casts come before the shifts so that a high top byte does not shift into the
// sign of an int.
uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Counts the zero bits below the mask, for example 5 for 0x03E0. The test of mask itself ends the
// loop for zero, which has no set bit to stop at.
int Shift(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Scales a colour field to 0..255 with rounding. With mask 0x7C00 the field's maximum m is 31, so
// a value of 16 becomes (16 * 255 + 15) / 31 = 132 and 31 becomes 255. An empty mask returns early
// because m would be zero in the division.
BYTE Channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  const int s = Shift(mask);
  const uint32_t m = mask >> s;
  const uint32_t v = (pixel & mask) >> s;
  return static_cast<BYTE>(m == 255 ? v : (v * 255 + m / 2) / m);
}

// A COLORREF has red in its low byte while the decoded image wants it in bits 16 to 23, so red and
// blue change places: 0x0000FF becomes 0xFF0000.
uint32_t ToXrgb(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}

// Draws a DIB's rectangle (source rows counted in the reader's top-down terms) into a DC with a
// raster operation that may use the source and the destination.
int DrawDib(DCData& d, const DibReader& dib, int x, int y, int w, int h, int sx, int syTop, int sw, int sh,
            DWORD rop, const std::function<bool(int, int, COLORREF*)>& sample) {
  Resolved r;
  if (!Resolve(d, &r)) return 0;
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return 0;
  // Mirroring depends on whether the two signs differ, so two negative extents cancel out. This
  // must come before the next lines, which make the extents positive and lose the signs.
  const bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
  // A negative extent runs back from the given corner: x = 100 with w = -20 becomes x = 80 with w
  // = 20. The same is done for the height and for the source rectangle.
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (sw < 0) sx += sw, sw = -sw;
  if (sh < 0) syTop += sh, sh = -sh;
  const int left = x + r.originX, top = y + r.originY;
  // The destination cut to the clip rectangle. If they do not meet, the loops below simply do not
  // run.
  const RECT area{std::max<int>(left, r.clip.left), std::max<int>(top, r.clip.top),
                  std::min<int>(left + w, r.clip.right), std::min<int>(top + h, r.clip.bottom)};
  for (int dy = area.top; dy < area.bottom; ++dy) {
    // Counted from the unclipped top, so that clipping hides part of the picture instead of
    // shifting or rescaling it.
    int j = dy - top;
    if (flipY) j = h - 1 - j;
    // Nearest-row scaling, with the product in 64 bits so that it cannot overflow. For sh = 10 and
    // h = 4 the rows are 0, 2, 5 and 7; as j is below h, the offset stays below sh.
    const int srow = syTop + static_cast<int>(static_cast<int64_t>(j) * sh / h);
    for (int dx = area.left; dx < area.right; ++dx) {
      int i = dx - left;
      if (flipX) i = w - 1 - i;
      const int scol = sx + static_cast<int>(static_cast<int64_t>(i) * sw / w);
      COLORREF c;
      if (sample) {
        // A refused sample leaves the destination pixel as it was, as does a source position
        // outside the picture in the other branch.
        if (!sample(scol, srow, &c)) continue;
      } else {
        if (scol < 0 || srow < 0 || scol >= dib.Width() || srow >= dib.Height()) continue;
        c = dib.At(scol, srow);
      }
      if (rop == SRCCOPY) {
        r.target.Put(dx, dy, c);
      } else {
        // Source and destination operations (SRCAND, SRCPAINT, SRCINVERT, ...); no pattern here.
        const uint32_t s = c & 0xFFFFFF, dst = r.target.Get(dx, dy) & 0xFFFFFF;
        const uint32_t code = (rop >> 16) & 0xFF;
        uint32_t out = 0;
        // The code is a truth table whose index has pattern as 4, source as 2 and destination as
        // 1; entries with the pattern bit are skipped. SRCAND has code 0x88, bits 3 and 7: bit 7
        // is skipped and bit 3 gives s & dst. SRCINVERT, 0x66, leaves bits 1 and 2, which together
        // make the exclusive or.
        for (int bit = 0; bit < 8; ++bit) {
          if (!((code >> bit) & 1) || (bit & 4)) continue;
          out |= ((bit & 2) ? s : ~s) & ((bit & 1) ? dst : ~dst);
        }
        r.target.Put(dx, dy, out & 0xFFFFFF);
      }
    }
  }
  NoteDrawn(r, area);
  // Reports the source rows asked for, already made positive, even when clipping drew fewer.
  return sh;
}

// Supplies the colours that DIB_PAL_COLORS tables point into: the palette selected in the DC, or
// the screen's 256 entries when there is none. The result is a copy, independent of later palette
// changes.
std::vector<PALETTEENTRY> PaletteOf(const DCData& d) {
  GdiObject* p = FindObject(d.state.palette, OBJ_PAL);
  if (p) return p->palette.entries;
  std::vector<PALETTEENTRY> screen(256);
  GetScreenPalette(screen.data());
  return screen;
}

}  // namespace

// Works in a local header and writes *out at the very end, so a refused header leaves the caller's
// struct untouched.
bool CheckDibHeader(const void* infoPtr, size_t infoSize, UINT usage, unsigned accept, DibHeader* out) {
  const uint8_t* info = static_cast<const uint8_t*>(infoPtr);
  if (!info || !out || infoSize < 12) return false;
  DibHeader h;
  h.headerSize = LE32(info);
  size_t entrySize;
  uint32_t used = 0;
  // The 12-byte core header has unsigned 16-bit sides, so it cannot express a top-down picture,
  // and its colour entries take 3 bytes instead of 4.
  if (h.headerSize == 12) {
    h.width = LE16(info + 4);
    h.height = LE16(info + 6);
    h.bitCount = LE16(info + 10);
    if (LE16(info + 8) != 1) return false;
    if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24) return false;
    entrySize = 3;
  } else if (h.headerSize == 40 || (h.headerSize > 40 && (accept & kDibLaterHeaders))) {
    if (infoSize < h.headerSize) return false;
    const int32_t w = static_cast<int32_t>(LE32(info + 4));
    const int32_t rows = static_cast<int32_t>(LE32(info + 8));
    if (w <= 0 || rows == 0) return false;
    h.width = static_cast<uint32_t>(w);
    h.topDown = rows < 0;
    // Negated in 64 bits because the lowest 32-bit value has no positive counterpart in 32 bits.
    h.height = h.topDown ? static_cast<uint32_t>(-static_cast<int64_t>(rows)) : static_cast<uint32_t>(rows);
    if (LE16(info + 12) != 1) return false;
    h.bitCount = LE16(info + 14);
    h.compression = LE32(info + 16);
    h.imageSize = LE32(info + 20);
    used = LE32(info + 32);
    const int b = h.bitCount;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return false;
    switch (h.compression) {
      case BI_RGB:
        break;
      case BI_RLE8:
      case BI_RLE4:
        // Run-length data needs the caller's consent, bottom-up rows and the depth matching its
        // kind. DibReader::Open does not pass that consent, so it refuses such pictures.
        if (!(accept & kDibRunLength) || h.topDown || b != (h.compression == BI_RLE8 ? 8 : 4)) return false;
        break;
      case BI_BITFIELDS:
        if (b != 16 && b != 32) return false;
        break;
      default:
        return false;
    }
    // The whole 32-bit field, so that a count that 16-bit readers would wrap is refused.
    if (used > (b <= 8 ? (1u << b) : 256u)) return false;
    entrySize = 4;
  } else {
    return false;
  }
  if (h.width == 0 || h.height == 0) return false;
  h.tableAt = h.headerSize;
  if (h.compression == BI_BITFIELDS) {
    // Later headers hold the masks themselves; after a 40-byte one they follow it.
    h.masksAt = h.headerSize >= 52 ? 40 : h.headerSize;
    if (infoSize != kDibSizeUnknown && infoSize < h.masksAt + 12) return false;
    // The three 4-byte masks sit between a 40-byte header and its table, which moves the table
    // from 40 to 52.
    if (h.headerSize < 52) h.tableAt += 12;
  }
  // Pictures of more than 8 bits may carry an optional table too (colours used); the bits follow it.
  h.tableEntries = used ? used : (h.bitCount <= 8 ? size_t{1} << h.bitCount : 0);
  // Palette-index entries are 16-bit numbers. An 8-bit picture with no count given has 256
  // entries: 1024 bytes as colours, so after a 40-byte header the bits start at 1064, or 512 bytes
  // as indices.
  const size_t tableBytes = h.tableEntries * (usage == DIB_PAL_COLORS ? 2 : entrySize);
  // The first comparison must stay ahead of the subtraction, which would otherwise wrap around.
  if (infoSize != kDibSizeUnknown && (infoSize < h.tableAt || infoSize - h.tableAt < tableBytes))
    return false;
  h.bitsAt = h.tableAt + tableBytes;
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  h.stride = ((static_cast<size_t>(h.width) * static_cast<size_t>(h.bitCount) + 31) / 32) * 4;
  *out = h;
  return true;
}

// Run-length data has no fixed row size, so its stated size decides and must not be zero. Other
// pictures are checked by division, which cannot overflow as a product could: with a stride of 16,
// 47 bytes hold 2 rows and fail a height of 3.
bool DibBitsFit(const DibHeader& h, size_t bitsSize) {
  if (h.compression == BI_RLE8 || h.compression == BI_RLE4)
    return h.imageSize != 0 && h.imageSize <= bitsSize;
  return h.stride != 0 && bitsSize / h.stride >= h.height;
}

// Members are filled before the last size check, so use the reader only after a true result. The
// colours are copied but the bits are not, so the caller's buffer must outlive the reader.
bool DibReader::Open(const void* infoPtr, size_t infoSize, const void* bitsPtr, size_t bitsSize, UINT usage,
                     const std::vector<PALETTEENTRY>* palette) {
  DibHeader h;
  if (!CheckDibHeader(infoPtr, infoSize, usage, kDibLaterHeaders, &h)) return false;
  if (h.width > kMaxSide || h.height > kMaxSide) return false;
  const uint8_t* info = static_cast<const uint8_t*>(infoPtr);
  width_ = static_cast<int>(h.width);
  height_ = static_cast<int>(h.height);
  topDown_ = h.topDown;
  bpp_ = h.bitCount;
  if (bpp_ == 16) {
    // The default 16-bit layout, five bits per channel. BI_BITFIELDS replaces these defaults
    // below, so its step has to come after them.
    masks_[0] = 0x7C00, masks_[1] = 0x03E0, masks_[2] = 0x001F;
  } else if (bpp_ == 32) {
    masks_[0] = 0xFF0000, masks_[1] = 0x00FF00, masks_[2] = 0x0000FF;
  }
  if (h.compression == BI_BITFIELDS)
    for (int i = 0; i < 3; ++i) masks_[i] = LE32(info + h.masksAt + 4 * static_cast<size_t>(i));
  const size_t entrySize = usage == DIB_PAL_COLORS ? 2 : (h.headerSize == 12 ? 3 : 4);
  // Sized for every index the depth can express and filled with black, so a pixel that points past
  // a short table still finds an entry. CheckDibHeader keeps tableEntries within this size for the
  // indexed depths.
  colors_.assign(size_t{1} << (bpp_ <= 8 ? bpp_ : 0), RGB(0, 0, 0));
  for (size_t i = 0; i < h.tableEntries && bpp_ <= 8; ++i) {
    const uint8_t* e = info + h.tableAt + i * entrySize;
    if (usage == DIB_PAL_COLORS) {
      const size_t index = LE16(e);
      // An index outside the palette, or no palette at all, leaves the entry black.
      if (palette && index < palette->size()) {
        const PALETTEENTRY& p = (*palette)[index];
        colors_[i] = RGB(p.peRed, p.peGreen, p.peBlue);
      }
    } else {
      colors_[i] = RGB(e[2], e[1], e[0]);
    }
  }
  stride_ = h.stride;
  // Without a separate pointer the DIB is packed, with its bits directly after the colour table.
  bits_ = bitsPtr ? static_cast<const uint8_t*>(bitsPtr) : info + h.bitsAt;
  return bitsSize == kDibSizeUnknown || DibBitsFit(h, bitsSize);
}

// Takes the row in storage order and checks no bounds; callers must have limited x and the row
// beforehand.
COLORREF DibReader::AtStored(int x, int storedRow) const {
  const uint8_t* row = bits_ + static_cast<size_t>(storedRow) * stride_;
  switch (bpp_) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. At 4 bits,
      // an even x is likewise the high half of its byte.
      return colors_[(row[x / 8] >> (7 - x % 8)) & 1];
    case 4:
      return colors_[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
    case 8:
      return colors_[row[x]];
    case 16: {
      const uint32_t p = LE16(row + 2 * x);
      return RGB(Channel(p, masks_[0]), Channel(p, masks_[1]), Channel(p, masks_[2]));
    }
    case 24:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: {
      const uint32_t p = LE32(row + 4 * x);
      return RGB(Channel(p, masks_[0]), Channel(p, masks_[1]), Channel(p, masks_[2]));
    }
  }
}

// A bottom-up picture stores its last row first, so row 0 from the top is stored row height_ - 1.
COLORREF DibReader::At(int x, int rowFromTop) const {
  return AtStored(x, topDown_ ? rowFromTop : height_ - 1 - rowFromTop);
}

bool DecodeBmpFile(const uint8_t* data, size_t size, DecodedImage* out) {
  // The 14-byte file header plus the smallest info header. This also keeps the later size - 14
  // from wrapping.
  if (!data || !out || size < 14 + 12) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offBits = LE32(data + 10);
  const uint32_t headerSize = LE32(data + 14);
  if (headerSize > size - 14) return false;
  if (offBits < 14 + headerSize || offBits > size) return false;
  DibReader dib;
  // The table lies between the header and the bits; the bits run to the end of the file.
  if (!dib.Open(data + 14, offBits - 14, data + offBits, size - offBits, DIB_RGB_COLORS, nullptr))
    return false;
  out->width = dib.Width();
  out->height = dib.Height();
  // The side limit alone would let through 32768 by 32768, or 2^30 pixels; this refuses more than
  // 2^26 before allocating. Width and height are already written by then, so they count only after
  // a true result.
  if (static_cast<int64_t>(out->width) * out->height > (int64_t{1} << 26)) return false;
  out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x)
      out->pixels[static_cast<size_t>(y) * static_cast<size_t>(out->width) + static_cast<size_t>(x)] =
          ToXrgb(dib.At(x, y));
  return true;
}

}  // namespace plivex_display

using namespace plivex_display;

// The call carries no buffer sizes, so Open gets them as unknown and the memory must really hold
// what the header describes. Null bits mean a packed DIB here.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || !info) return 0;
  const std::vector<PALETTEENTRY> pal = PaletteOf(*d);
  DibReader dib;
  if (!dib.Open(info, kDibSizeUnknown, bits, kDibSizeUnknown, usage, &pal)) return 0;
  // For a bottom-up picture the source rectangle is measured from its bottom-left corner.
  const int syTop = dib.TopDown() ? sy : dib.Height() - sy - sh;
  return DrawDib(*d, dib, x, y, width, height, sx, syTop, sw, sh, rop, nullptr);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || !info || !bits) return 0;
  const std::vector<PALETTEENTRY> pal = PaletteOf(*d);
  DibReader dib;
  if (!dib.Open(info, kDibSizeUnknown, bits, kDibSizeUnknown, usage, &pal)) return 0;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const int total = dib.Height();
  // The buffer holds scanLines stored rows from startScan on (bottom-up rows count from the bottom).
  auto sample = [&](int col, int rowFromTop, COLORREF* c) {
    if (col < 0 || col >= dib.Width() || rowFromTop < 0 || rowFromTop >= total) return false;
    // For a bottom-up picture of 100 rows with startScan 20 and scanLines 10, row 75 from the top
    // is stored row 24, which is row 4 of the buffer.
    const int stored = dib.TopDown() ? rowFromTop : total - 1 - rowFromTop;
    if (stored < static_cast<int>(startScan) || stored >= static_cast<int>(startScan + scanLines))
      return false;
    *c = dib.AtStored(col, stored - static_cast<int>(startScan));
    return true;
  };
  const int syTop = dib.TopDown() ? sy : total - sy - h;
  // The same width and height serve as source and destination, so nothing is scaled.
  DrawDib(*d, dib, x, y, w, h, sx, syTop, w, h, SRCCOPY, sample);
  return static_cast<int>(scanLines);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || !header) return nullptr;
  int w, h;
  // The two header kinds keep their sides in fields of different width, so the size must be read
  // through the matching struct.
  if (header->biSize == 12) {
    const auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
    w = core->bcWidth;
    h = core->bcHeight;
  } else {
    w = header->biWidth;
    h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  }
  HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
  // Without CBM_INIT, or without a description of the bits, the new bitmap is returned with no
  // pixels copied in.
  if (!bm || !(init & CBM_INIT) || !info) return bm;
  const std::vector<PALETTEENTRY> pal = PaletteOf(*d);
  DibReader dib;
  if (!dib.Open(info, kDibSizeUnknown, bits, kDibSizeUnknown, usage, &pal)) {
    // The bitmap already exists at this point and would leak if the function just returned.
    DeleteObject(bm);
    return nullptr;
  }
  BitmapData& data = FindObject(bm, OBJ_BITMAP)->bitmap;
  const PixelTarget t = data.Target();
  // The bitmap's size comes from header but the pixels are described by info, and the two may
  // disagree; copying the smaller extent stays inside both.
  for (int yy = 0; yy < std::min(h, dib.Height()); ++yy)
    for (int xx = 0; xx < std::min(w, dib.Width()); ++xx) t.Put(xx, yy, dib.At(xx, yy));
  return bm;
}

HGDIOBJ LoadImage(HINSTANCE, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE)) return nullptr;
  std::string linuxPath;
  if (!WindowsPathToLinux(name, linuxPath)) return nullptr;
  std::ifstream in(linuxPath, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1, which the first half catches along with an empty file; files over 256
  // MiB are refused before the buffer is allocated.
  if (size <= 0 || size > (std::streamoff{256} << 20)) return nullptr;
  in.seekg(0);
  bytes.resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  DecodedImage img;
  if (!DecodeBmpFile(bytes.data(), bytes.size(), &img)) return nullptr;
  // Taken only now, so that reading and decoding the file do not hold up other users of the
  // display.
  Guard g(DisplayLock());
  // A side of zero or less means the picture's own size, for each side separately.
  const int w = cx > 0 ? cx : img.width, h = cy > 0 ? cy : img.height;
  HDC screen = GetDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(screen, w, h);
  // The DC served just to choose the bitmap's format. Releasing it before the test covers the
  // failure path too.
  ReleaseDC(nullptr, screen);
  if (!bm) return nullptr;
  BitmapData& data = FindObject(bm, OBJ_BITMAP)->bitmap;
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      // Nearest-pixel scaling: from 100 columns to 50, column 49 reads column 98. As xx is below
      // w, the result stays below img.width.
      const int sx = static_cast<int>(static_cast<int64_t>(xx) * img.width / w);
      const int sy = static_cast<int>(static_cast<int64_t>(yy) * img.height / h);
      data.pixels[static_cast<size_t>(yy) * static_cast<size_t>(w) + static_cast<size_t>(xx)] =
          img.pixels[static_cast<size_t>(sy) * static_cast<size_t>(img.width) + static_cast<size_t>(sx)];
    }
  return bm;
}
