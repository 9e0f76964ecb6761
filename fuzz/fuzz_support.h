// What the fuzz targets share: a scratch folder of the run's own, the input written as a file, and
// an object stored to bytes through its Serialize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/win/paths.h"

namespace fuzz_support {

// A folder of this run's own for the files, removed at the end; `windows` is its path as the studio
// writes it, with the closing backslash.
struct ScratchFolder {
  explicit ScratchFolder(const std::string& stem) {
    std::random_device random;
    path = std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(random()));
    std::filesystem::create_directories(path);
    windows = LinuxPathToWindows(path.string()) + "\\";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::filesystem::path path;
  std::string windows;
};

inline void WriteWholeFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The bytes `object.Serialize` stores.
template <typename T>
std::vector<uint8_t> Store(T& object) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  object.Serialize(ar);
  ar.Close();
  return mem.CopyContents();
}

}  // namespace fuzz_support
