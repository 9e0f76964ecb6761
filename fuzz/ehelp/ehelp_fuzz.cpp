// Arbitrary bytes as the bubble-help file: parsed in memory, read from a file by the help manager, and
// every entry found again by its key.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win/paths.h"
#include "ui/help/bubble_help.h"
#include "ui/help/help_file.h"

namespace {

// A file of this process's own, named at random, for the reader that opens files by path.
const std::filesystem::path& ScratchFile() {
  static const std::filesystem::path path = [] {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           ("plivex-ehelp-fuzz-" + std::to_string(random()) + std::to_string(random()) + ".txt");
  }();
  return path;
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ec;
    std::filesystem::remove(ScratchFile(), ec);
  }
} g_remove;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<HelpEntry> entries = ParseHelpText(reinterpret_cast<const char*>(data), size);
  for (const HelpEntry& e : entries) {
    if (e.key.GetLength() > kHelpLineMaxChars || e.title.GetLength() > kHelpLineMaxChars + 1 ||
        e.text.GetLength() > kHelpTextMaxChars)
      __builtin_trap();
  }
  if (entries.size() > kHelpMaxEntries) __builtin_trap();

  fuzz_support::WriteWholeFile(ScratchFile(), data, size);
  CBubbleHelp help(LinuxPathToWindows(ScratchFile().string()).c_str());
  if (help.GetEntryCount() != entries.size()) __builtin_trap();
  for (const HelpEntry& e : entries) {
    const HelpEntry* found = help.FindEntry(e.key);
    if (!found || found->key != e.key) __builtin_trap();
  }
  help.ToggleHelp();
  if (!entries.empty()) help.SetKeyAndCaptionText(entries.back().key, entries.back().title);
  (void)help.HasSomethingToShow();
  return 0;
}
