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

// The memory and time a user's machine gives one file the studio loads: a run of a target that loads
// files as the studio does takes these unless its command line names its own, so an input that needs
// more is reported (an out-of-memory or a timeout) instead of being waited for. For
// LLVMFuzzerInitialize; the arguments it adds live as long as the process.
inline void UseUserMachineLimits(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char memory[] = "-rss_limit_mb=2048";
  static char time[] = "-timeout=10";
  args.assign(*argv, *argv + *argc);
  auto given = [&](const char* flag) {
    for (int i = 1; i < *argc; ++i)
      if (std::string((*argv)[i]).rfind(flag, 0) == 0) return true;
    return false;
  };
  if (!given("-rss_limit_mb=")) args.push_back(memory);
  if (!given("-timeout=")) args.push_back(time);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

}  // namespace fuzz_support
