// The track finder's roots file ("drivers\TrackFinderMap.txt") is a text file anyone may edit. Any
// bytes read as it give roots that are each a whole line ending in '\', without line feeds or NULs (a
// carriage return inside a line is part of its name), short enough to be written back, never twice
// and never more than the reader takes from one file; saved and read again, they are the same roots in
// the same order.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/win/paths.h"
#include "services/file_finder.h"

namespace {

std::vector<std::string> Roots(const CFileFinder& f) {
  std::vector<std::string> out;
  for (int i = 0; i < f.GetSearchRoots().GetSize(); ++i) out.push_back(f.GetSearchRoots()[i].str());
  return out;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::ScratchFolder folder("plivex-finder-fuzz");
  const std::filesystem::path file = folder.path / "TrackFinderMap.txt";
  fuzz_support::WriteWholeFile(file, data, size);
  const CString path(LinuxPathToWindows(file.string()));

  CFileFinder first;
  Check(first.LoadSearchRoots(path) == 1);
  const std::vector<std::string> roots = Roots(first);
  Check(roots.size() <= static_cast<size_t>(kMaxFileSearchRoots));
  Check(first.GetRecursiveFlags().GetSize() == static_cast<int>(roots.size()));
  for (size_t i = 0; i < roots.size(); ++i) {
    const std::string& r = roots[i];
    Check(!r.empty() && r.back() == '\\');
    Check(r.size() + 1 <= static_cast<size_t>(kSearchRootLineMax));
    Check(r.find_first_of(std::string("\n\0", 2)) == std::string::npos);
    Check(first.GetRecursiveFlags()[static_cast<int>(i)] == 1);
    for (size_t j = 0; j < i; ++j) Check(roots[j] != r);
  }

  Check(first.SaveSearchRoots(path) == 1);
  CFileFinder second;
  Check(second.LoadSearchRoots(path) == 1);
  Check(Roots(second) == roots);
  std::filesystem::remove(file);
  return 0;
}
