// Writes the skin reader's seed corpus: small archives of 8-, 16- and 24-bit pictures, an empty
// archive, BMP files (one without its image size, one whose rows stop short, one of more than 65,536
// pixels) and an old mix file's picture.
//   make_skin_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/skin/skin_files.h"
#include "ui/skin/skin_colours.h"

// Builds one palette and one tiny picture in memory and saves their encodings under fixed names in
// the given folder. The damaged BMPs and the old mix picture are changed copies of the same 8-bit
// file, so each differs from that good seed in one respect.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_skin_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  // The stream is a temporary that closes as the statement ends, and opening truncates, so a rerun
  // replaces older seeds.
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  SkinPalette palette{};
  for (int i = 0; i < 20; ++i)
    palette[SkinStaticColourEntry(i)] = {kSkinStaticColours[i].red, kSkinStaticColours[i].green,
                                         kSkinStaticColours[i].blue};
  // Set after the loop, so entry 20 holds this colour whatever the loop wrote.
  palette[20] = {10, 20, 30};
  Canvas picture(3, 2, MakeRgb(200, 100, 50));
  picture.At(0, 0) = MakeRgb(1, 2, 3);
  write("three_depths.zdf",
        WriteImageArchive({{"eight", 10, 20, EncodeBmp8({20, 255, 0, 1, 2, 3}, 3, 2, palette)},
                           {"sixteen", -4, 7, EncodeBmp16(picture)},
                           {"twentyfour", 639, 479, EncodeBmp24(picture)}}));
  write("one_dot.zdf", WriteImageArchive({{"unused1", 0, 0, EncodeBmp8({0}, 1, 1, palette)}}));
  write("empty.zdf", WriteImageArchive({}));
  const std::vector<uint8_t> bmp = EncodeBmp8({20, 255, 0, 1, 2, 3}, 3, 2, palette);
  write("picture.bmp", bmp);
  std::vector<uint8_t> noSize = bmp;
  // The file header takes 14 bytes and the image size sits 20 into the info header, so bytes 34 to
  // 37 become zero.
  for (int i = 0; i < 4; ++i) noSize[14 + 20 + i] = 0;
  write("picture_no_image_size.bmp", noSize);
  std::vector<uint8_t> shortRows = bmp;
  // A row of 3 one-byte pixels is padded to 4, so the last stored row keeps one byte.
  shortRows.resize(shortRows.size() - 3);
  write("picture_short_rows.bmp", shortRows);
  write("picture16.bmp", EncodeBmp16(picture));
  std::vector<uint8_t> wide(300 * 220, 20);
  // 300 is not a multiple of 7, so the marks shift: columns 0, 7, 14 in the first row, then 1, 8,
  // 15.
  for (size_t i = 0; i < wide.size(); i += 7) wide[i] = 255;
  write("picture_66000_pixels.bmp", EncodeBmp8(wide, 300, 220, palette));
  std::vector<uint8_t> oldPicture = {12, 0, 34, 0};  // x 12, y 34
  oldPicture.insert(oldPicture.end(), bmp.begin(), bmp.end());
  write("old_mix_picture.bin", oldPicture);
  return 0;
}
