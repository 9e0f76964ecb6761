// The help file "ehelp.txt": per entry a key line (a line holding two double quotes; the key is the
// line without them), a title line "Title (shortcut)", then text lines up to a line holding "#E#".
// Lines before a key line are skipped. The file is outside input: lines, texts and the number of
// entries are bounded, and a damaged file gives the entries read so far.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/framework/cstring.h"

struct HelpEntry {
  CString key;
  CString title;
  CString shortcut;
  CString text;  // lines joined with "\r"
};

inline constexpr size_t kHelpFileMaxBytes = 1u << 20;  // a larger file is read only this far
inline constexpr int kHelpLineMaxChars = 1024;         // a longer line keeps its head
inline constexpr int kHelpTextMaxChars = 4096;         // further lines of a longer text are dropped
inline constexpr size_t kHelpMaxEntries = 2000;

// The entries of a help file's bytes, in file order.
std::vector<HelpEntry> ParseHelpText(const char* data, size_t size);
// The entries of the help file at a Windows path; none when it cannot be opened.
std::vector<HelpEntry> ReadHelpEntries(const char* windowsPath);
