// The command line is whatever the desktop or a user passes. Any text (up to its first NUL) taken as
// it gives a mix path only when the path has ".MIX" in it, a track path only with ".TRK", each ending
// inside its buffer (a file that is not there stays named, so that opening it says so), and nothing
// else of the shell state changes. The working folder holds a few files, so relative and absolute,
// quoted and bare paths name something.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Contains(const char* path, const char* what) {
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(what) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::ScratchFolder folder("plivex-cmdline-fuzz");
  static const bool made = [] {
    std::filesystem::create_directories(folder.path / "Mix Folder");
    for (const char* name : {"Song.mix", "Beat.trk", "both.MIX.trk", "Mix Folder/Live Set.Mix"}) {
      const uint8_t x = 'x';
      fuzz_support::WriteWholeFile(folder.path / name, &x, 1);
    }
    return true;
  }();
  (void)made;

  // An empty input may come with no buffer at all.
  const char* chars = reinterpret_cast<const char*>(data);
  const std::string text = size ? std::string(chars, strnlen(chars, size)) : std::string();
  ShellState& s = Shell();
  s.mixGiven = 0;
  // Relative paths start in the folder of files; the fuzzer's own paths in the one it started in.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path);
  ParseCommandLine(text.c_str());
  std::filesystem::current_path(before);
  Check(std::memchr(s.mixPath, '\0', sizeof s.mixPath) != nullptr);
  Check(std::memchr(s.trackPath, '\0', sizeof s.trackPath) != nullptr);
  if (s.mixPath[0])
    Check(s.mixGiven == 1 && Contains(s.mixPath, ".MIX"));
  else
    Check(s.mixGiven == 0);
  if (s.trackPath[0]) Check(Contains(s.trackPath, ".TRK"));
  return 0;
}
