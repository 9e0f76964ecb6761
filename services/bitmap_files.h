// Bitmap files: BMP file images read from an archive into packed device-independent bitmaps (DIBs) and
// written back, palettes from a DIB's colour table, device bitmaps made from a DIB, and the size
// questions pictures ask of a DIB's header.
//
// A packed DIB is one block holding, contiguously, the info header (40 bytes) or the core header
// (12 bytes), the colour table (4-byte blue, green, red, reserved entries after an info header; 3-byte
// blue, green, red after a core header) and the pixel bits. Its first 32-bit word tells which header it
// has: 40 is the info header, any other value the core header. The caller owns the block and frees it
// with GlobalFree.
//
// Every packed DIB that ReadDIBFile hands out has been checked against the bytes it holds (see
// CheckPackedDIB), so the header functions below never reach outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/cpalette.h"
#include "platform/display/gdi.h"
#include "platform/win/memory.h"
#include "platform/win/win_types.h"

class CArchive;
class CFile;

using HDIB = HGLOBAL;

constexpr WORD kDibFileType = 0x4D42;  // 'B','M'
constexpr DWORD kDibFileHeaderSize = 14;
constexpr DWORD kDibInfoHeaderSize = 40;
constexpr DWORD kDibCoreHeaderSize = 12;
constexpr DWORD kDibCompressionRgb = 0;
constexpr DWORD kDibCompressionRle8 = 1;
constexpr DWORD kDibCompressionRle4 = 2;
constexpr DWORD kDibCompressionBitfields = 3;

// A packed DIB read from the archive: 14 bytes of file header first (null when fewer arrive or the type
// is not 'BM'), then as many bytes as the file-size field says, less 14, read directly from the
// archive's file after a flush, so an image embedded in a larger stream is read exactly. `byteCount`
// receives that size. Null when the bytes cannot be read or the DIB they hold is not consistent.
HDIB ReadDIBFile(CArchive& ar, DWORD& byteCount);

// Writes a packed DIB with an info header as a BMP file image. 1 when written; 0 with nothing written
// for a null handle or another header. The image-size field of the caller's header is set for
// uncompressed DIBs. A file error is passed on as the framework's file exception.
BOOL SaveDIB(HDIB dib, CFile& file);

// A logical palette from the DIB's colour table (every entry PC_NOCOLLAPSE), attached to `palette`; 0
// for a DIB without one.
BOOL CreateDIBPalette(HDIB dib, CPalette* palette);

// A device bitmap of the screen made from a copy of the first `byteCount` bytes of the DIB, taken
// from the current pool, with `palette` (when given) selected and realised; null on failure. The copy
// goes back to the pool once the bitmap holds the pixels.
HBITMAP DIBToBitmap(HDIB dib, HPALETTE palette, DWORD byteCount);

// Header questions, from either header form.
DWORD DIBWidth(const void* header);
DWORD DIBHeight(const void* header);
WORD DIBPlanes(const void* header);
WORD DIBBitCount(const void* header);
// Colour-table entries: a non-zero colours-used field of an info header (taken as 16 bits), else 2, 16
// or 256 for 1, 4 or 8 bits per pixel, else 0.
WORD DIBNumColors(const void* header);
// Colour-table size in bytes.
WORD PaletteSize(const void* header);
// The three 32-bit channel masks that follow an info header of a bit-fields DIB: 12, else 0.
DWORD DIBMaskSize(const void* header);
// The pixel bits: after the header, the masks and the colour table.
BYTE* FindDIBBits(void* header);
const BYTE* FindDIBBits(const void* header);

// Bytes of one uncompressed pixel row, padded to 32 bits.
uint64_t DIBRowBytes(uint64_t width, uint32_t bitCount);

// Whether `bytes` bytes at `dib` make a packed DIB these functions can use: a 12- or 40-byte header
// inside the block, one plane, 1, 4, 8 or 24 bits per pixel (core) or 1, 4, 8, 16, 24 or 32 (info), a
// width above 0 and a height other than 0 (negative for top-down rows, uncompressed only), a colour
// count no larger than the bit count allows (at most 256), a compression that fits the bit count, and
// the colour table and every pixel row (or the compressed image size) inside the block.
bool CheckPackedDIB(const void* dib, size_t bytes);

// Whether `bytes` bytes at `file` make a BMP file image: the file header's type is 'BM', its file size
// is at most `bytes`, the packed DIB after it passes CheckPackedDIB and the bits offset points exactly
// at its pixel bits.
bool CheckBmpFile(const void* file, size_t bytes);
