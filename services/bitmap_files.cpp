/*
 * Moves bitmaps between BMP file images, packed DIB blocks, palettes and device bitmaps. The
 * header functions read fields at fixed byte offsets and build on one another: the colour count
 * gives the palette size, which with the mask size gives where the pixels start. They take no
 * length, so a block has to pass CheckPackedDIB first, as ReadDIBFile arranges. The functions that
 * take a handle keep the block locked while they work and unlock it on the way out.
 */
#include "services/bitmap_files.h"

#include <cstring>
#include <vector>

#include "platform/display/bitmap_file.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/pools.h"

namespace {

// Reading single bytes needs no alignment and gives little-endian order on any machine: 42 4D
// becomes 0x4D42.
uint16_t Get16(const void* p, size_t offset) {
  const BYTE* b = static_cast<const BYTE*>(p) + offset;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Get32(const void* p, size_t offset) {
  const BYTE* b = static_cast<const BYTE*>(p) + offset;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void Put16(BYTE* b, uint16_t v) {
  b[0] = static_cast<BYTE>(v);
  b[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(v >> (8 * i));
}

bool IsInfoHeader(const void* header) { return Get32(header, 0) == kDibInfoHeaderSize; }

// Offsets inside the 40-byte info header.
constexpr size_t kInfoWidth = 4;
constexpr size_t kInfoHeight = 8;
constexpr size_t kInfoPlanes = 12;
constexpr size_t kInfoBitCount = 14;
constexpr size_t kInfoCompression = 16;
constexpr size_t kInfoSizeImage = 20;
constexpr size_t kInfoClrUsed = 32;

int32_t InfoHeight(const void* header) { return static_cast<int32_t>(Get32(header, kInfoHeight)); }

// Widened to 64 bits before the sign change, because the lowest 32-bit height, -2147483648, has no
// positive counterpart in 32 bits.
uint64_t AbsHeight(int32_t height) {
  return height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height)) : static_cast<uint64_t>(height);
}

// The bytes from the header's start to the pixel bits.
uint64_t BitsOffset(const void* header) {
  // An 8-bit DIB with an info header and a zero colours-used field has its pixels at 40 + 0 + 256
  // * 4 = 1064; a 16-bit bit-fields one without colours at 40 + 12 + 0 = 52.
  return static_cast<uint64_t>(Get32(header, 0)) + DIBMaskSize(header) + PaletteSize(header);
}

}  // namespace

DWORD DIBWidth(const void* header) {
  return IsInfoHeader(header) ? Get32(header, kInfoWidth) : Get16(header, 4);
}

// A top-down height comes back as its raw unsigned bits, so -10 reads as 4294967286; InfoHeight
// gives the signed value.
DWORD DIBHeight(const void* header) {
  return IsInfoHeader(header) ? Get32(header, kInfoHeight) : Get16(header, 6);
}

WORD DIBPlanes(const void* header) {
  return IsInfoHeader(header) ? Get16(header, kInfoPlanes) : Get16(header, 8);
}

WORD DIBBitCount(const void* header) {
  return IsInfoHeader(header) ? Get16(header, kInfoBitCount) : Get16(header, 10);
}

WORD DIBNumColors(const void* header) {
  if (IsInfoHeader(header)) {
    const uint32_t used = Get32(header, kInfoClrUsed);
    if (used != 0) return static_cast<WORD>(used);
  }
  switch (DIBBitCount(header)) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

WORD PaletteSize(const void* header) {
  return static_cast<WORD>(DIBNumColors(header) * (IsInfoHeader(header) ? 4 : 3));
}

DWORD DIBMaskSize(const void* header) {
  return IsInfoHeader(header) && Get32(header, kInfoCompression) == kDibCompressionBitfields ? 12 : 0;
}

BYTE* FindDIBBits(void* header) { return static_cast<BYTE*>(header) + BitsOffset(header); }

const BYTE* FindDIBBits(const void* header) { return static_cast<const BYTE*>(header) + BitsOffset(header); }

// Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) >>
// 5 = 4 words, 16 bytes. The 64-bit width leaves room for the product of a full 32-bit width.
uint64_t DIBRowBytes(uint64_t width, uint32_t bitCount) { return ((width * bitCount + 31) >> 5) * 4; }

bool CheckPackedDIB(const void* dib, size_t bytes) {
  // The header questions above know the core and the 40-byte form only.
  plivex_display::DibHeader h;
  if (!plivex_display::CheckDibHeader(dib, bytes, DIB_RGB_COLORS, plivex_display::kDibRunLength, &h))
    return false;
  return plivex_display::DibBitsFit(h, bytes - h.bitsAt);
}

bool CheckBmpFile(const void* file, size_t bytes) {
  if (file == nullptr || bytes < kDibFileHeaderSize) return false;
  if (Get16(file, 0) != kDibFileType) return false;
  const uint32_t fileSize = Get32(file, 2);
  // The lower bound keeps the subtraction below from wrapping, and the upper one keeps the checked
  // DIB inside the caller's bytes.
  if (fileSize < kDibFileHeaderSize || fileSize > bytes) return false;
  const BYTE* dib = static_cast<const BYTE*>(file) + kDibFileHeaderSize;
  if (!CheckPackedDIB(dib, fileSize - kDibFileHeaderSize)) return false;
  return Get32(file, 10) == kDibFileHeaderSize + BitsOffset(dib);
}

HDIB ReadDIBFile(CArchive& ar, DWORD& byteCount) {
  BYTE fileHeader[kDibFileHeaderSize];
  if (ar.Read(fileHeader, kDibFileHeaderSize) < kDibFileHeaderSize) return nullptr;
  if (Get16(fileHeader, 0) != kDibFileType) return nullptr;
  const uint32_t fileSize = Get32(fileHeader, 2);
  // A size below the smallest header would wrap the count; one beyond the input cannot be read.
  if (fileSize < kDibFileHeaderSize + kDibCoreHeaderSize) return nullptr;
  // Set before the remaining checks, so the caller may rely on it only when a handle comes back.
  byteCount = fileSize - kDibFileHeaderSize;
  if (byteCount > ar.GetBytesLeft()) return nullptr;

  HDIB dib = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, byteCount);
  if (dib == nullptr) return nullptr;
  BYTE* block = static_cast<BYTE*>(GlobalLock(dib));
  ar.Flush();
  if (ar.GetFile()->Read(block, byteCount) != byteCount || !CheckPackedDIB(block, byteCount)) {
    GlobalUnlock(dib);
    GlobalFree(dib);
    return nullptr;
  }
  GlobalUnlock(dib);
  return dib;
}

BOOL SaveDIB(HDIB dib, CFile& file) {
  if (dib == nullptr) return 0;
  BYTE* header = static_cast<BYTE*>(GlobalLock(dib));
  if (header == nullptr) return 0;
  // Only the info header has the compression and image-size fields used below, so a core header is
  // refused before either is touched.
  if (!IsInfoHeader(header)) {
    GlobalUnlock(dib);
    return 0;
  }
  uint64_t dibSize = kDibInfoHeaderSize + DIBMaskSize(header) + PaletteSize(header);
  const uint32_t compression = Get32(header, kInfoCompression);
  if (compression == kDibCompressionRle8 || compression == kDibCompressionRle4) {
    // The size of run-length data does not follow from width and height, so the header's own field
    // is taken.
    dibSize += Get32(header, kInfoSizeImage);
  } else {
    // Top-down DIBs have a negative height; their image is as large as a bottom-up one's.
    const uint64_t imageSize =
        DIBRowBytes(Get32(header, kInfoWidth), DIBBitCount(header)) * AbsHeight(InfoHeight(header));
    Put32(header + kInfoSizeImage, static_cast<uint32_t>(imageSize));
    dibSize += static_cast<uint32_t>(imageSize);
  }

  BYTE fileHeader[kDibFileHeaderSize];
  Put16(fileHeader, kDibFileType);
  // A 2 by 2 image of 24 bits has rows of 8 bytes and 16 bytes of pixels: the DIB is 40 + 16 = 56
  // bytes, the file 70, and the bits offset 54.
  Put32(fileHeader + 2, static_cast<uint32_t>(dibSize + kDibFileHeaderSize));
  Put16(fileHeader + 6, 0);
  Put16(fileHeader + 8, 0);
  Put32(fileHeader + 10, static_cast<uint32_t>(kDibFileHeaderSize + BitsOffset(header)));
  try {
    file.Write(fileHeader, kDibFileHeaderSize);
    file.Write(header, static_cast<uint32_t>(dibSize));
  } catch (...) {
    GlobalUnlock(dib);
    throw;
  }
  GlobalUnlock(dib);
  return 1;
}

BOOL CreateDIBPalette(HDIB dib, CPalette* palette) {
  if (dib == nullptr) return 0;
  const BYTE* header = static_cast<const BYTE*>(GlobalLock(dib));
  if (header == nullptr) return 0;
  const WORD count = DIBNumColors(header);
  if (count == 0) {
    GlobalUnlock(dib);
    return 0;
  }
  std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * count, 0);
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = count;
  const bool info = IsInfoHeader(header);
  const BYTE* table = header + Get32(header, 0) + DIBMaskSize(header);
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = table + static_cast<size_t>(i) * (info ? 4 : 3);
    // The colour table stores blue, green, red, while PALETTEENTRY wants red first, hence the
    // reversed indexes.
    logical->palPalEntry[i] = {entry[2], entry[1], entry[0], PC_NOCOLLAPSE};
  }
  BOOL attached = 0;
  HPALETTE made = CreatePalette(logical);
  if (made) {
    attached = palette ? palette->Attach(made) : 0;
    // Once attached, the palette object holds the handle; otherwise nobody would, so it is deleted
    // here.
    if (!attached) DeleteObject(made);
  }
  GlobalUnlock(dib);
  return attached;
}

HBITMAP DIBToBitmap(HDIB dib, HPALETTE palette, DWORD byteCount) {
  if (dib == nullptr) return nullptr;
  const BYTE* block = static_cast<const BYTE*>(GlobalLock(dib));
  if (block == nullptr) return nullptr;
  CVGlobal* pool = CurrentPool;
  BYTE* copy = pool ? static_cast<BYTE*>(pool->VAlloc(byteCount)) : nullptr;
  if (copy == nullptr) {
    GlobalUnlock(dib);
    return nullptr;
  }
  // byteCount must not exceed the locked block: the whole count is copied before CheckPackedDIB
  // looks at the copy.
  std::memcpy(copy, block, byteCount);
  HBITMAP bitmap = nullptr;
  HDC dc = GetDC(nullptr);
  if (dc != nullptr) {
    HPALETTE previous = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    RealizePalette(dc);
    // A byte count that does not cover the DIB's own sizes never reaches the drawing code.
    if (CheckPackedDIB(copy, byteCount))
      bitmap = CreateDIBitmap(dc, reinterpret_cast<const BITMAPINFOHEADER*>(copy), CBM_INIT,
                              FindDIBBits(copy), reinterpret_cast<const BITMAPINFO*>(copy), DIB_RGB_COLORS);
    // The DC gets its earlier palette back before release, so the caller's palette is not left
    // selected in a screen DC.
    if (previous) SelectPalette(dc, previous, FALSE);
    ReleaseDC(nullptr, dc);
  }
  // The bitmap keeps pixels of its own, so the copy need not stay in the pool.
  pool->VFree(copy);
  GlobalUnlock(dib);
  return bitmap;
}
