/*
 * Builds a name template from the temporary folder, a filtered stem and a filtered suffix, has
 * mkstemps create the file under a unique name, and wraps the descriptor in a stdio stream.
 */
#include "platform/win/temp_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

std::string Folder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string Clean(const char* text, bool dot) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || c == '-' || c == '_' || (dot && c == '.')) out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::FILE* CreateUserTempFile(const char* stem, const char* suffix, std::string* path) {
  if (path) path->clear();
  const std::string tail = Clean(suffix, true);
  std::string name = Folder() + "/" + Clean(stem, false) + "-XXXXXX" + tail;
  // mkstemps replaces the X's inside `name` itself and needs the suffix length to find them: with
  // ".txt" it skips the last 4 characters.
  const int fd = mkstemps(name.data(), static_cast<int>(tail.size()));
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(name.c_str());
    return nullptr;
  }
  if (path) *path = name;
  return file;
}
