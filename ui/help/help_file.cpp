/*
 * Turns the bytes of a help file into a list of entries. ReadHelpEntries maps the Windows path,
 * reads at most kHelpFileMaxBytes and hands the bytes to ParseHelpText, which works on any buffer.
 * There a single LineReader feeds one forward pass, and the place in the loop decides whether a
 * line counts as key, title or text. A path that cannot be mapped, a failed open and a
 * CFileException all give an empty list.
 */
#include "ui/help/help_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/win/paths.h"

namespace {

// Yields the file's lines as ReadString does: without "\n", a "\r" before it dropped.
class LineReader {
 public:
  LineReader(const char* data, size_t size) : data_(data), size_(size) {}
  bool Next(std::string_view& line) {
    if (at_ >= size_) return false;
    const char* begin = data_ + at_;
    const void* nl = std::memchr(begin, '\n', size_ - at_);
    size_t length = nl ? static_cast<size_t>(static_cast<const char*>(nl) - begin) : size_ - at_;
    // Steps past the whole line before the cut below, so the tail of an overlong line is not
    // handed out as a line of its own. For "ab\r\ncd" the first call gives "ab" and leaves at_ at
    // 4.
    at_ += length + (nl ? 1 : 0);
    if (length > 0 && begin[length - 1] == '\r') --length;
    line = std::string_view(begin, std::min<size_t>(length, kHelpLineMaxChars));
    return true;
  }

 private:
  const char* data_;
  size_t size_;
  size_t at_ = 0;
};

bool IsKeyLine(std::string_view line) {
  const size_t first = line.find('"');
  return first != std::string_view::npos && line.find('"', first + 1) != std::string_view::npos;
}

bool EndsEntry(std::string_view line) { return line.find("#E#") != std::string_view::npos; }

CString Text(std::string_view s) { return CString(std::string(s)); }

}  // namespace

std::vector<HelpEntry> ParseHelpText(const char* data, size_t size) {
  std::vector<HelpEntry> entries;
  if (!data) return entries;
  LineReader lines(data, std::min(size, kHelpFileMaxBytes));
  std::string_view line;
  while (entries.size() < kHelpMaxEntries && lines.Next(line)) {
    if (!IsKeyLine(line)) continue;
    HelpEntry entry;
    std::string key;
    for (char c : line)
      if (c != '"') key += c;
    entry.key = CString(std::move(key));

    if (lines.Next(line)) {
      const size_t paren = line.find('(');
      std::string title(line.substr(0, paren));
      // A title that starts with a capital W gets a space in front: "Wave (W)" gives the title "
      // Wave " and the shortcut "(W)".
      if (!title.empty() && title[0] == 'W') title.insert(title.begin(), ' ');
      entry.title = CString(std::move(title));
      if (paren != std::string_view::npos) entry.shortcut = Text(line.substr(paren));

      if (lines.Next(line) && !EndsEntry(line)) {
        std::string text(line);
        while (lines.Next(line) && !EndsEntry(line)) {
          // The 1 counts the "\r". A line that does not fit is skipped but reading goes on, so the
          // end mark is still consumed and a later, shorter line can still be added.
          if (text.size() + 1 + line.size() > static_cast<size_t>(kHelpTextMaxChars)) continue;
          text += '\r';
          text += line;
        }
        entry.text = CString(std::move(text));
      }
    }
    // Also reached when the data ends right after the key line; the other fields are then empty.
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<HelpEntry> ReadHelpEntries(const char* windowsPath) {
  std::string linuxPath;
  if (!windowsPath || !WindowsPathToLinux(windowsPath, linuxPath)) return {};
  CFile file;
  if (!file.Open(linuxPath.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return {};
  try {
    const uint64_t length = std::min<uint64_t>(file.GetLength(), kHelpFileMaxBytes);
    std::string bytes(static_cast<size_t>(length), '\0');
    const uint32_t got = file.Read(bytes.data(), static_cast<uint32_t>(length));
    bytes.resize(got);
    return ParseHelpText(bytes.data(), bytes.size());
  } catch (CFileException&) {
    return {};
  }
}
