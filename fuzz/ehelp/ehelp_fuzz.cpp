// Arbitrary bytes as the bubble-help file: parsed in memory, read from a file by the help manager, and
// every entry found again by its key.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win/paths.h"
#include "ui/help/bubble_help.h"
#include "ui/help/help_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<HelpEntry> entries = ParseHelpText(reinterpret_cast<const char*>(data), size);
  for (const HelpEntry& e : entries) {
    if (e.key.GetLength() > kHelpLineMaxChars || e.title.GetLength() > kHelpLineMaxChars + 1 ||
        e.text.GetLength() > kHelpTextMaxChars)
      __builtin_trap();
  }
  if (entries.size() > kHelpMaxEntries) __builtin_trap();

  // Removed with its folder when the run ends.
  static const fuzz_support::ScratchFolder folder("plivex-ehelp-fuzz");
  fuzz_support::WriteWholeFile(folder.path / "ehelp.txt", data, size);
  CBubbleHelp help((folder.windows + "ehelp.txt").c_str());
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
