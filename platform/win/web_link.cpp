/*
 * Checks a link, then hands it either to the launcher set by tests or to xdg-open in a process of
 * its own. A TRUE result means the launcher accepted the link or the process started, not that a
 * page appeared.
 */
#include "platform/win/web_link.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

std::mutex g_lock;
std::function<bool(const std::string&)> g_launcher;

// Only `s` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool Spawn(const std::string& url) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The browser may keep xdg-open waiting; its end is collected off the caller's thread.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace

bool IsOpenableWebLink(const std::string& url) {
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
  const size_t host = url.find("//") + 2;
  if (host >= url.size()) return false;
  for (unsigned char c : url) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

BOOL OpenWebLink(const char* url) {
  const std::string link = url ? url : "";
  if (!IsOpenableWebLink(link)) return FALSE;
  std::function<bool(const std::string&)> launcher;
  {
    // The launcher is copied out and called without the lock, so it may itself call
    // SetWebLinkLauncherForTests.
    std::lock_guard<std::mutex> g(g_lock);
    launcher = g_launcher;
  }
  return (launcher ? launcher(link) : Spawn(link)) ? TRUE : FALSE;
}

void SetWebLinkLauncherForTests(std::function<bool(const std::string& url)> launcher) {
  std::lock_guard<std::mutex> g(g_lock);
  g_launcher = std::move(launcher);
}
