// The files the skin builder writes: BMP file images of its pictures and the skin archive that holds
// them (the layout CImageArchive reads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skin/canvas.h"
#include "tools/skin/palette.h"

// An 8-bit picture of palette entries (row by row from the top) with the whole 256-colour table.
std::vector<uint8_t> EncodeBmp8(const std::vector<uint8_t>& indices, int width, int height,
                                const SkinPalette& palette);
// A 16-bit 5-5-5 picture.
std::vector<uint8_t> EncodeBmp16(const Canvas& picture);
// A 24-bit picture.
std::vector<uint8_t> EncodeBmp24(const Canvas& picture);

struct ArchiveItem {
  std::string name;  // at most 16 characters
  int32_t homeX = 0;
  int32_t homeY = 0;
  std::vector<uint8_t> data;
};

// Header, then every entry's data, then the directory.
std::vector<uint8_t> WriteImageArchive(const std::vector<ArchiveItem>& items);
