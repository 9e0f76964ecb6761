// The skin's one 256-colour palette: the twenty static colours in their fixed entries and 236 colours
// chosen to fit every picture of the skin, and the mapping of true colours to their nearest entry.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tools/skin/canvas.h"

struct PaletteColour {
  uint8_t r = 0, g = 0, b = 0;
};
using SkinPalette = std::array<PaletteColour, 256>;

// Median cut over every picture's colours, refined by weighted k-means with the static colours held
// fixed. The same pictures always give the same palette.
SkinPalette BuildSharedPalette(const std::vector<const Canvas*>& pictures);

class PaletteMapper {
 public:
  explicit PaletteMapper(const SkinPalette& palette) : palette_(palette) {}
  uint8_t Index(Rgb c);
  // Every pixel of the picture as an entry, row by row from the top.
  std::vector<uint8_t> Map(const Canvas& picture);

 private:
  SkinPalette palette_;
  std::unordered_map<uint32_t, uint8_t> cache_;
};

// A colour channel rounded and limited to 0-255.
uint8_t ToByte(float v);
