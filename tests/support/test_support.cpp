/*
 * Finds the paths the tests work in, reads and writes whole files, and swaps TMPDIR for a while.
 * The data root comes from PLIVEX_HOME, which has to be set before the first DataRoot call because
 * the path is then kept for the whole process; MakeTempDir builds on it.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace plivex_test {

const std::filesystem::path& DataRoot() {
  static const std::filesystem::path root = [] {
    const char* home = std::getenv("PLIVEX_HOME");
    if (!home) throw std::runtime_error("PLIVEX_HOME is not set");
    return std::filesystem::path(home);
  }();
  return root;
}

std::filesystem::path MakeTempDir(const std::string& stem) {
  // create_directories returns false when the folder already exists, so the loop moves on to the
  // next number: tmp-x-0, then tmp-x-1.
  for (int i = 0;; ++i) {
    auto p = DataRoot() / ("tmp-" + stem + "-" + std::to_string(i));
    if (std::filesystem::create_directories(p)) return p;
  }
}

std::filesystem::path FixturePath(const std::string& name) {
#ifdef PLIVEX_SOURCE_DIR
  return std::filesystem::path(PLIVEX_SOURCE_DIR) / "tests" / "fixtures" / name;
#else
  return std::filesystem::path("tests") / "fixtures" / name;
#endif
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

ScopedTmpDir::ScopedTmpDir(const std::string& folder) {
  const char* old = std::getenv("TMPDIR");
  // An unset TMPDIR and an empty one differ, which saved_ alone cannot tell.
  had_ = old != nullptr;
  saved_ = old ? old : "";
  setenv("TMPDIR", folder.c_str(), 1);
}

void ScopedTmpDir::Restore() {
  // The destructor calls this too; the flag keeps a second call from overwriting a TMPDIR set
  // since.
  if (restored_) return;
  restored_ = true;
  if (had_) {
    setenv("TMPDIR", saved_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace plivex_test
