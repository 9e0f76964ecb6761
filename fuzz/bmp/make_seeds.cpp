// Writes the BMP reader's seed corpus: small pictures of every depth and header form, top-down and
// bottom-up, compressed, with bit fields, one inside a longer stream, and two of more than 65,536
// pixels (a 1-bit one and a compressed one whose runs stop early).
//   make_bmp_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/services/bitmap_test_dibs.h"

using namespace bitmap_test;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_bmp_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write("mono1.bmp", MakeBmpFile(MakeDib({9, 3, 1})));
  write("nibble4_topdown.bmp", MakeBmpFile(MakeDib({5, -2, 4})));
  write("pal8_used20.bmp", MakeBmpFile(MakeDib({3, 2, 8, 20})));
  write("rgb24.bmp", MakeBmpFile(MakeDib({3, 2, 24})));
  write("rgb24_topdown.bmp", MakeBmpFile(MakeDib({2, -3, 24})));
  write("bits16_fields.bmp", MakeBmpFile(MakeDib({3, 2, 16, 0, 3})));
  write("rgb32.bmp", MakeBmpFile(MakeDib({2, 2, 32})));
  write("core8.bmp", MakeBmpFile(MakeDib({3, 2, 8, 0, 0, true})));
  std::vector<uint8_t> rle = MakeDib({2, 2, 8, 2, 1});
  const uint8_t runs[] = {2, 1, 0, 0, 2, 0, 0, 0, 0, 1};
  rle.resize(40 + 8);
  rle.insert(rle.end(), std::begin(runs), std::end(runs));
  Put32(rle, 20, sizeof runs);
  write("rle8.bmp", MakeBmpFile(rle));
  write("mono1_520x128.bmp", MakeBmpFile(MakeDib({520, 128, 1})));
  std::vector<uint8_t> bigRle = MakeDib({300, 300, 8, 2, 1});
  const uint8_t bigRuns[] = {255, 1, 45, 0, 0, 0, 0, 1};
  bigRle.resize(40 + 8);
  bigRle.insert(bigRle.end(), std::begin(bigRuns), std::end(bigRuns));
  Put32(bigRle, 20, sizeof bigRuns);
  write("rle8_300x300.bmp", MakeBmpFile(bigRle));
  std::vector<uint8_t> stream = MakeBmpFile(MakeDib({4, 1, 8, 2}));
  stream.push_back(0xEF);
  stream.push_back(0xBE);
  write("embedded.bmp", stream);
  return 0;
}
