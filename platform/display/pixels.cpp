// Pixel formats: raw values and COLORREF colours in each format the screen and its surfaces use.
#include <climits>
#include <cstring>

#include "platform/display/display_internal.h"

namespace plivex_display {

// Converts between COLORREF colours and the raw values a pixel holds in memory, and moves those
// values to and from a pixel's address. Put turns a colour into a raw value with RawFromColor and
// stores it through PutRaw; Get runs the other way through GetRaw and ColorFromRaw. BytesPerPixel
// sets the step along a row for both directions, so its sizes must agree with the bytes GetRaw and
// PutRaw touch.
int BytesPerPixel(PixelKind kind) {
  switch (kind) {
    case PixelKind::Index8:
      return 1;
    case PixelKind::Rgb555:
    case PixelKind::Rgb565:
      return 2;
    case PixelKind::Rgb24:
      return 3;
    case PixelKind::Xrgb32:
    case PixelKind::Argb32:
    case PixelKind::Mono:  // bitmaps keep one 32-bit word, 0 or 1, per pixel
      return 4;
  }
  return 4;
}

// The 565 flag counts at depth 16 alone; a depth not listed here falls back to Xrgb32.
PixelKind KindForDepth(int depth, bool green565) {
  switch (depth) {
    case 8:
      return PixelKind::Index8;
    case 16:
      return green565 ? PixelKind::Rgb565 : PixelKind::Rgb555;
    case 24:
      return PixelKind::Rgb24;
    default:
      return PixelKind::Xrgb32;
  }
}

// Picks the entry with the smallest squared RGB distance. The palette must hold 256 entries;
// without one the result is index 0.
int NearestPaletteIndex(const PALETTEENTRY* palette, COLORREF c) {
  if (!palette) return 0;
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  int best = 0;
  int bestDistance = INT_MAX;
  for (int i = 0; i < 256; ++i) {
    const int dr = palette[i].peRed - r, dg = palette[i].peGreen - g, db = palette[i].peBlue - b;
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison lets the lowest index win among equally near or duplicate entries.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

uint32_t RawFromColor(PixelKind kind, COLORREF c, const PALETTEENTRY* palette) {
  // PALETTEINDEX(i) names an entry of the palette directly.
  if ((c >> 24) == 0x01) {
    const int index = static_cast<int>(c & 0xFF);
    if (kind == PixelKind::Index8) return static_cast<uint32_t>(index);
    // Without a palette an indexed colour becomes black in the direct-colour formats.
    const PALETTEENTRY& e = palette ? palette[index] : PALETTEENTRY{0, 0, 0, 0};
    c = RGB(e.peRed, e.peGreen, e.peBlue);
  }
  const uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (kind) {
    case PixelKind::Index8:
      return static_cast<uint32_t>(NearestPaletteIndex(palette, c & 0xFFFFFF));
    case PixelKind::Rgb555:
      // The low bits are cut off, not rounded: RGB(255, 128, 0) gives 31, 16 and 0, packed as
      // 0x7E00.
      return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelKind::Rgb565:
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PixelKind::Rgb24:
    case PixelKind::Xrgb32:
      return (r << 16) | (g << 8) | b;
    case PixelKind::Argb32:
      return 0xFF000000u | (r << 16) | (g << 8) | b;
    case PixelKind::Mono:
      // The weights add up to 100, so the cut is at a brightness of 128: pure green (255 * 59 =
      // 15045) gives 1, pure red (7650) gives 0.
      return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? 1 : 0;
  }
  return 0;
}

COLORREF ColorFromRaw(PixelKind kind, uint32_t raw, const PALETTEENTRY* palette) {
  // The top bits are repeated in the low ones so that full intensity survives: 31 becomes 248 | 7
  // = 255, where a plain shift would stop at 248.
  auto expand5 = [](uint32_t v) { return static_cast<BYTE>((v << 3) | (v >> 2)); };
  auto expand6 = [](uint32_t v) { return static_cast<BYTE>((v << 2) | (v >> 4)); };
  switch (kind) {
    case PixelKind::Index8: {
      if (!palette) return 0;
      const PALETTEENTRY& e = palette[raw & 0xFF];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    case PixelKind::Rgb555:
      return RGB(expand5((raw >> 10) & 0x1F), expand5((raw >> 5) & 0x1F), expand5(raw & 0x1F));
    case PixelKind::Rgb565:
      return RGB(expand5((raw >> 11) & 0x1F), expand6((raw >> 5) & 0x3F), expand5(raw & 0x1F));
    case PixelKind::Rgb24:
    case PixelKind::Xrgb32:
    case PixelKind::Argb32:
      return RGB(static_cast<BYTE>(raw >> 16), static_cast<BYTE>(raw >> 8), static_cast<BYTE>(raw));
    case PixelKind::Mono:
      return raw ? RGB(255, 255, 255) : RGB(0, 0, 0);
  }
  return 0;
}

uint32_t PixelTarget::GetRaw(int x, int y) const {
  // Nothing is clipped here: x and y must already lie inside the target.
  const uint8_t* p = Row(y) + static_cast<ptrdiff_t>(x) * BytesPerPixel(kind);
  switch (kind) {
    case PixelKind::Index8:
      return p[0];
    case PixelKind::Rgb555:
    case PixelKind::Rgb565:
      return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case PixelKind::Rgb24:
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    case PixelKind::Xrgb32:
    case PixelKind::Argb32:
    case PixelKind::Mono: {
      uint32_t v;
      // Copying the bytes avoids an aligned 32-bit read through a byte pointer.
      std::memcpy(&v, p, 4);
      // PutRaw leaves the fourth byte of Xrgb32 untouched, so it is masked off to keep stale bits
      // out of the raw value.
      return kind == PixelKind::Xrgb32 ? (v & 0xFFFFFF) : v;
    }
  }
  return 0;
}

void PixelTarget::PutRaw(int x, int y, uint32_t v) const {
  uint8_t* p = Row(y) + static_cast<ptrdiff_t>(x) * BytesPerPixel(kind);
  switch (kind) {
    case PixelKind::Index8:
      p[0] = static_cast<uint8_t>(v);
      break;
    case PixelKind::Rgb555:
    case PixelKind::Rgb565:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    case PixelKind::Rgb24:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    case PixelKind::Xrgb32:
      // The fourth byte is left as it was.
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    case PixelKind::Argb32:
    case PixelKind::Mono:
      std::memcpy(p, &v, 4);
      break;
  }
}

COLORREF PixelTarget::Get(int x, int y) const { return ColorFromRaw(kind, GetRaw(x, y), palette); }

// On an Argb32 target this also makes the pixel opaque, as RawFromColor sets the alpha to 0xFF;
// PutRaw stores a chosen alpha.
void PixelTarget::Put(int x, int y, COLORREF c) const { PutRaw(x, y, RawFromColor(kind, c, palette)); }

}  // namespace plivex_display
