// Packed DIBs and BMP file images made byte by byte for the bitmap tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "services/bitmap_files.h"

namespace bitmap_test {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct DibShape {
  int32_t width = 10;
  int32_t height = 10;  // negative: top-down
  uint16_t bitCount = 8;
  uint32_t colorsUsed = 0;
  uint32_t compression = 0;
  bool core = false;
};

inline size_t RowBytes(int32_t width, uint16_t bitCount) {
  return ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
}

// A packed DIB with colour entry i = (blue i, green 255 - i, red i / 2) and pixel bytes that count up
// from 1, so every row and every table entry can be told apart.
inline std::vector<uint8_t> MakeDib(const DibShape& s) {
  const size_t headerSize = s.core ? 12 : 40;
  size_t colours = s.colorsUsed;
  if (colours == 0 && s.bitCount <= 8) colours = size_t{1} << s.bitCount;
  const size_t entry = s.core ? 3 : 4;
  const size_t masks = (!s.core && s.compression == 3) ? 12 : 0;
  const size_t rows = static_cast<size_t>(s.height < 0 ? -s.height : s.height);
  const size_t image = RowBytes(s.width, s.bitCount) * rows;
  std::vector<uint8_t> b(headerSize + masks + colours * entry + image);
  Put32(b, 0, static_cast<uint32_t>(headerSize));
  if (s.core) {
    Put16(b, 4, static_cast<uint32_t>(s.width));
    Put16(b, 6, static_cast<uint32_t>(s.height));
    Put16(b, 8, 1);
    Put16(b, 10, s.bitCount);
  } else {
    Put32(b, 4, static_cast<uint32_t>(s.width));
    Put32(b, 8, static_cast<uint32_t>(s.height));
    Put16(b, 12, 1);
    Put16(b, 14, s.bitCount);
    Put32(b, 16, s.compression);
    Put32(b, 32, s.colorsUsed);
  }
  size_t at = headerSize;
  if (masks) {
    Put32(b, at, 0x7C00);
    Put32(b, at + 4, 0x03E0);
    Put32(b, at + 8, 0x001F);
    at += 12;
  }
  for (size_t i = 0; i < colours; ++i, at += entry) {
    b[at] = static_cast<uint8_t>(i);
    b[at + 1] = static_cast<uint8_t>(255 - i);
    b[at + 2] = static_cast<uint8_t>(i / 2);
  }
  for (size_t i = 0; at < b.size(); ++at, ++i) b[at] = static_cast<uint8_t>(i + 1);
  return b;
}

// The BMP file image of a packed DIB, with the bits offset right after its colour table.
inline std::vector<uint8_t> MakeBmpFile(const std::vector<uint8_t>& dib) {
  std::vector<uint8_t> f(14 + dib.size());
  Put16(f, 0, 0x4D42);
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, static_cast<uint32_t>(14 + (FindDIBBits(dib.data()) - dib.data())));
  std::memcpy(f.data() + 14, dib.data(), dib.size());
  return f;
}

// A global block holding a copy of `bytes`.
inline HDIB ToHandle(const std::vector<uint8_t>& bytes) {
  HDIB h = GlobalAlloc(GMEM_FIXED, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

inline std::vector<uint8_t> FromHandle(HDIB h, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(h));
  std::vector<uint8_t> v(p, p + bytes);
  GlobalUnlock(h);
  return v;
}

}  // namespace bitmap_test
