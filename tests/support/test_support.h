// Shared helpers for the tests: a fresh data root per test process, fixture paths, scratch files,
// the temporary folder pointed elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plivex_test {

// The data root made for this test process (also in $PLIVEX_HOME).
const std::filesystem::path& DataRoot();

// A new empty folder under the data root.
std::filesystem::path MakeTempDir(const std::string& stem);

// tests/fixtures/<name> in the source tree.
std::filesystem::path FixturePath(const std::string& name);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Points TMPDIR at `folder` while it lives, or until Restore, then puts back what was there (or
// nothing, when it was not set).
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& folder);
  ~ScopedTmpDir() { Restore(); }
  ScopedTmpDir(const ScopedTmpDir&) = delete;
  ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;
  void Restore();

 private:
  bool had_ = false;
  std::string saved_;
  bool restored_ = false;
};

}  // namespace plivex_test
