/*
 * Starts outside programs and finds out which program the desktop has set for a MIME type. A start
 * goes from WinExec, which turns Windows paths into Linux ones, through SpawnProgram to
 * posix_spawnp or to the spawner set by a test. The lookup asks xdg-mime for a .desktop file name,
 * looks for that file in the application folders, splits its Exec line and resolves the first word
 * in PATH. The two replaceable functions are the state kept between calls, and they have no lock.
 */
#include "platform/win/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/win/paths.h"

extern char** environ;

namespace {

std::function<bool(const std::vector<std::string>&)> g_spawner;
std::function<std::string(const std::string&)> g_mimeQuery;

bool RealSpawn(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return false;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // A finished child stays a zombie until somebody waits for it, so a detached thread does that
  // while the caller goes on. The pid is captured by value because this function returns before
  // the thread is done.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

// The standard output of a program run with an argument vector, at most 64 KiB; empty on failure.
std::string Capture(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its own write end: while it stays open, the read below would not see
  // end of file after the child exits.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 && out.size() < 65536)
      out.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    // Output counts only after a normal exit with status 0, so the partial text of a failed query
    // is not taken for an answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  }
  close(fds[0]);
  return out;
}

std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// The regular-file test matters because folders usually carry execute permission too and would
// pass access() alone.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return name;
}

// The user's folder comes before the system ones, so a user's own entry wins over a system entry
// of the same file name. A variable set to an empty string counts as unset.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> out;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) {
    out.push_back(std::string(dataHome) + "/applications/");
  } else if (home && *home) {
    out.push_back(std::string(home) + "/.local/share/applications/");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty()) out.push_back(dir + "/applications/");
  }
  return out;
}

}  // namespace

bool SpawnProgram(const std::vector<std::string>& argv) {
  if (g_spawner) return g_spawner(argv);
  return RealSpawn(argv);
}

UINT WinExec(const char* program, UINT /*show*/) {
  const std::string text = program ? program : "";
  if (text.empty()) return 2;
  std::string target = text;
  if (text.find('\\') != std::string::npos || text.find(':') != std::string::npos) {
    if (!WindowsPathToLinux(text, target)) return 2;
  }
  return SpawnProgram({target}) ? 33 : 2;
}

std::vector<std::string> ParseDesktopExec(std::string_view exec) {
  std::vector<std::string> args;
  std::string cur;
  // True once the current argument has begun, so quoted and unquoted pieces that touch join up:
  // a"b c"d gives the one argument "ab cd".
  bool inArg = false;
  bool quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        cur += exec[++i];
      } else {
        cur += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inArg) args.push_back(cur);
      cur.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' && i + 1 < exec.size()) {
      cur += exec[++i];
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') cur += '%';
      // Every other field code expands to nothing here: no file is handed over.
    } else {
      cur += c;
    }
  }
  if (quoted) return {};
  if (inArg && !cur.empty()) args.push_back(cur);
  // A field code that stood alone leaves no argument behind.
  std::vector<std::string> out;
  // In "app %f --new" the field code starts an argument but adds no text, so the list is "app",
  // "", "--new" here and "app", "--new" after this loop. An argument written as "" goes the same
  // way.
  for (std::string& a : args) {
    if (!a.empty()) out.push_back(std::move(a));
  }
  return out;
}

std::string DesktopEntryExec(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || line.compare(0, 4, "Exec") != 0) continue;
    const size_t eq = line.find('=');
    // Only blanks may stand between "Exec" and "=", so "Exec = app" matches, while "Exec[de]=app"
    // is passed over.
    if (eq == std::string::npos || Trim(line.substr(4, eq - 4)) != "") continue;
    return Trim(line.substr(eq + 1));
  }
  return {};
}

std::string DesktopDefaultProgram(const std::string& mimeType) {
  const std::string desktop =
      Trim(g_mimeQuery ? g_mimeQuery(mimeType) : Capture({"xdg-mime", "query", "default", mimeType}));
  // The answer is joined to folder names below, so it has to be a plain file name; one with a
  // slash could lead out of those folders.
  if (desktop.empty() || desktop.find('/') != std::string::npos) return {};
  for (const std::string& folder : ApplicationFolders()) {
    std::ifstream f(folder + desktop);
    if (!f) continue;
    std::stringstream ss;
    ss << f.rdbuf();
    const std::vector<std::string> args = ParseDesktopExec(DesktopEntryExec(ss.str()));
    // The first folder that has the file decides, even when its Exec line gives nothing; later
    // folders are tried only when the file cannot be opened.
    if (args.empty()) return {};
    return FindInPath(args[0]);
  }
  return {};
}

void SetProgramSpawnerForTests(std::function<bool(const std::vector<std::string>& argv)> spawner) {
  g_spawner = std::move(spawner);
}

void SetMimeDefaultQueryForTests(std::function<std::string(const std::string& mimeType)> query) {
  g_mimeQuery = std::move(query);
}
