// The studio program: the application object run with the command line. With --frames N (tests,
// checks) the program closes its window by itself after N presented frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/shell/shell.h"
#include "platform/display/display.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"

namespace {

namespace fs = std::filesystem;

// The install tree: the executable's folder with share/ beside it (build/app and build/share).
fs::path ShareFolder(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  return (exe.parent_path() / ".." / "share").lexically_normal();
}

int Usage() {
  std::fprintf(stderr, "usage: plivex-studio [--frames N] [FILE.mix | FILE.trk]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long frames = 0;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      char* end = nullptr;
      frames = std::strtol(argv[++i], &end, 10);
      if (*end || frames <= 0 || frames > 1000000) return Usage();
    } else if (argv[i][0] == '-' || !file.empty()) {
      return Usage();
    } else {
      file = argv[i];
    }
  }

  const fs::path share = ShareFolder(argv[0]);
  std::error_code ec;
  const fs::path archive = share / "drivers" / "studio2_8.zdf";
  if (!fs::is_regular_file(archive, ec)) {
    std::fprintf(stderr, "Plivex Studio: the skin archive %s is missing; build the program first.\n",
                 archive.c_str());
    return 1;
  }
  SetInstallShareFolder(share.string());
  // The demo content of the install tree is the content drive, where the content-CD logic looks.
  const std::string content = InstallContentFolder();
  if (!content.empty() && fs::is_directory(content, ec)) MapContentDrive(content);

  int hook = 0;
  long presented = 0;
  if (frames > 0) {
    hook = AddWaitHook([&presented, frames] {
      if (plivex_display::PresentScreen() && ++presented == frames)
        PostMessage(GetMainWindow(), WM_CLOSE, 0, 0);
    });
  }
  StudioLaunch launch;
  launch.commandLine = file;
  CStudioApp app;
  const int code = app.Run(launch);
  if (hook) RemoveWaitHook(hook);
  return code;
}
