// Writes the skin reader's seed corpus: small archives of 8-, 16- and 24-bit pictures, an empty
// archive, and the entry table's first pictures as the builder draws them.
//   make_skin_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/skin/skin_files.h"
#include "ui/skin/skin_colours.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_skin_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  SkinPalette palette{};
  for (int i = 0; i < 20; ++i)
    palette[SkinStaticColourEntry(i)] = {kSkinStaticColours[i].red, kSkinStaticColours[i].green,
                                         kSkinStaticColours[i].blue};
  palette[20] = {10, 20, 30};
  Canvas picture(3, 2, MakeRgb(200, 100, 50));
  picture.At(0, 0) = MakeRgb(1, 2, 3);
  write("three_depths.zdf",
        WriteImageArchive({{"eight", 10, 20, EncodeBmp8({20, 255, 0, 1, 2, 3}, 3, 2, palette)},
                           {"sixteen", -4, 7, EncodeBmp16(picture)},
                           {"twentyfour", 639, 479, EncodeBmp24(picture)}}));
  write("one_dot.zdf", WriteImageArchive({{"unused1", 0, 0, EncodeBmp8({0}, 1, 1, palette)}}));
  write("empty.zdf", WriteImageArchive({}));
  write("picture.bmp", EncodeBmp8({20, 255, 0, 1, 2, 3}, 3, 2, palette));
  return 0;
}
