/*
 * Picks the data folder from the environment and creates it when the choice differs from the last
 * one confirmed.
 */
#include "platform/win/data_root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string Choose() {
  if (const char* p = std::getenv("PLIVEX_HOME"); p && *p) return p;
  // A relative value is ignored, and the choice falls through to the home folder.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') {
    return std::string(x) + "/plivex-studio";
  }
  return HomeFolder() + "/.local/share/plivex-studio";
}

std::mutex g_mutex;
std::string g_made;  // the last folder made sure of

}  // namespace

std::string DataRootFolder() {
  std::string root = std::filesystem::absolute(Choose()).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Guards g_made, which spares later calls the file system work.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (root != g_made) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    // Remembered only once it really is a folder, so a failed creation is tried again on the next
    // call.
    if (std::filesystem::is_directory(root, ec)) g_made = root;
  }
  return root;
}
