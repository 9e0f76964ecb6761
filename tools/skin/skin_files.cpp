/*
 * Packs painted canvases into BMP file images and joins such images into one archive, all in
 * memory. The encoders differ in how they fill a row: Encode builds the DIB around their callback,
 * has SaveDIB turn it into a file image and returns the bytes. WriteImageArchive lays the finished
 * blocks end to end and closes with a directory of their offsets, sizes and home positions.
 */
#include "tools/skin/skin_files.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/framework/file.h"
#include "services/bitmap_files.h"
#include "ui/skin/image_archive.h"

namespace {

// Low byte first whatever the machine's own order: 0x1234 becomes 34 12.
void Put16(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP file image of a bottom-up packed DIB made by `fillRow` (row y counted from the top).
template <typename FillRow>
std::vector<uint8_t> Encode(int width, int height, int bitCount, const SkinPalette* palette,
                            FillRow fillRow) {
  const size_t rowBytes = static_cast<size_t>(DIBRowBytes(static_cast<uint64_t>(width), bitCount));
  const size_t table = palette ? 1024 : 0;
  const size_t size = kDibInfoHeaderSize + table + rowBytes * height;
  // Zeroed memory matters: the header fields not set below, the fourth byte of each palette entry
  // and the padding at the end of rows all stay 0.
  HDIB dib = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (!dib) throw std::bad_alloc();
  uint8_t* b = static_cast<uint8_t*>(GlobalLock(dib));
  Put32(b, kDibInfoHeaderSize);
  Put32(b + 4, static_cast<uint32_t>(width));
  Put32(b + 8, static_cast<uint32_t>(height));
  Put16(b + 12, 1);
  Put16(b + 14, static_cast<uint32_t>(bitCount));
  Put32(b + 16, kDibCompressionRgb);
  Put32(b + 24, 2835);  // 72 dots per inch
  Put32(b + 28, 2835);
  if (palette) {
    for (int i = 0; i < 256; ++i) {
      uint8_t* q = b + kDibInfoHeaderSize + 4 * i;
      q[0] = (*palette)[i].b;
      q[1] = (*palette)[i].g;
      q[2] = (*palette)[i].r;
    }
  }
  uint8_t* bits = FindDIBBits(b);
  // A positive height means the bottom row is stored first, so with height 3 the top row, y = 0,
  // goes to stored row 2.
  for (int y = 0; y < height; ++y) fillRow(y, bits + rowBytes * static_cast<size_t>(height - 1 - y));
  GlobalUnlock(dib);
  CMemFile out;
  const BOOL saved = SaveDIB(dib, out);
  // Freed before the result is tested, so the throw does not leak the block.
  GlobalFree(dib);
  if (!saved) throw std::runtime_error("the picture could not be written as a BMP image");
  return out.CopyContents();
}

}  // namespace

std::vector<uint8_t> EncodeBmp8(const std::vector<uint8_t>& indices, int width, int height,
                                const SkinPalette& palette) {
  return Encode(width, height, 8, &palette, [&](int y, uint8_t* row) {
    std::memcpy(row, indices.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width));
  });
}

std::vector<uint8_t> EncodeBmp16(const Canvas& picture) {
  return Encode(picture.Width(), picture.Height(), 16, nullptr, [&](int y, uint8_t* row) {
    for (int x = 0; x < picture.Width(); ++x) {
      const Rgb& c = picture.At(x, y);
      // Keeps the top five bits of each channel: 255, 128, 8 gives 31, 16, 1, packed as 0x7E01.
      const uint32_t p =
          (uint32_t{ToByte(c.r)} >> 3) << 10 | (uint32_t{ToByte(c.g)} >> 3) << 5 | ToByte(c.b) >> 3;
      Put16(row + 2 * x, p);
    }
  });
}

std::vector<uint8_t> EncodeBmp24(const Canvas& picture) {
  return Encode(picture.Width(), picture.Height(), 24, nullptr, [&](int y, uint8_t* row) {
    for (int x = 0; x < picture.Width(); ++x) {
      const Rgb& c = picture.At(x, y);
      row[3 * x] = ToByte(c.b);
      row[3 * x + 1] = ToByte(c.g);
      row[3 * x + 2] = ToByte(c.r);
    }
  });
}

std::vector<uint8_t> WriteImageArchive(const std::vector<ArchiveItem>& items) {
  // The header is reserved as zeros and filled in after the data, because the directory's offset
  // is known only then.
  std::vector<uint8_t> out(kImageArchiveHeaderSize);
  std::vector<uint32_t> offsets;
  for (const ArchiveItem& item : items) {
    // Taken before the data is added. The padding after the data is not part of the recorded size:
    // a 10-byte item on a multiple of four takes 12 bytes but is recorded as 10.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out.insert(out.end(), item.data.begin(), item.data.end());
    while (out.size() % 4) out.push_back(0);
  }
  const uint32_t directory = static_cast<uint32_t>(out.size());
  Put32(out.data() + 4, kImageArchiveMagic);
  Put32(out.data() + 12, directory);
  Put32(out.data() + 16, static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    // Starts as zeros, so a short name is zero-filled; a name that fills its field has no
    // terminator, and a longer one is cut.
    uint8_t record[kImageArchiveRecordSize] = {};
    Put32(record, static_cast<uint32_t>(items[i].data.size()));
    Put32(record + 12, offsets[i]);
    Put32(record + 16, static_cast<uint32_t>(items[i].homeX));
    Put32(record + 20, static_cast<uint32_t>(items[i].homeY));
    std::memcpy(record + 24, items[i].name.data(),
                std::min<size_t>(items[i].name.size(), kImageArchiveNameSize));
    out.insert(out.end(), record, record + kImageArchiveRecordSize);
  }
  return out;
}
