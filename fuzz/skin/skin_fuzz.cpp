// Arbitrary bytes as a skin archive, read as the studio reads its skin: the header and directory, every
// entry's data, and each entry's picture converted to every display depth.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/win/paths.h"
#include "ui/skin/image_archive.h"
#include "ui/skin/pixel_convert.h"

namespace {

// A file of this process's own, named at random, for the archive reader that opens files by path.
const std::filesystem::path& ScratchFile() {
  static const std::filesystem::path path = [] {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           ("plivex-skin-fuzz-" + std::to_string(random()) + std::to_string(random()) + ".zdf");
  }();
  return path;
}

void Convert(const uint8_t* data, size_t size) {
  BmpPicture picture;
  if (!OpenBmpPicture(data, size, &picture)) return;
  if (static_cast<uint64_t>(picture.width) * picture.height > (1u << 16)) return;
  PALETTEENTRY table[256];
  ResetSharedColourTable(table);
  for (int depth : {8, 16, 24, 32}) {
    const LONG pitch = picture.width * (depth / 8) + 3;
    std::vector<uint8_t> surface(static_cast<size_t>(pitch) * picture.height);
    FillSurfaceFromPicture(picture, surface.data(), pitch, depth, depth == 16, table);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CImageArchive archive;
  if (archive.Open(LinuxPathToWindows(ScratchFile().string()).c_str()) && archive.Load()) {
    const int count = archive.GetEntryCount();
    for (int n = 0; n <= count + 1 && n <= 1000; ++n) {
      volatile const char* name = archive.GetEntryName(n);
      (void)name;
      if (const uint8_t* entry = archive.GetEntry(n)) Convert(entry, archive.GetEntrySize(n));
      archive.FreeEntry(n);
    }
  }
  archive.Close();
  Convert(data, size);
  std::error_code ec;
  std::filesystem::remove(ScratchFile(), ec);
  return 0;
}
