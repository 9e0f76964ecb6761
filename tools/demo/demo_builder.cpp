// Builds the demo content into the folder that the install tree's content drive (D:) maps:
//   plivex-demo-builder --out <folder>
// Its tracks and mixes refer to each other on D:, where the studio finds them.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/win/paths.h"
#include "tools/demo/demo_content.h"

int main(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: plivex-demo-builder --out <folder>\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  const std::string folder = std::filesystem::absolute(out, ec).lexically_normal().string();
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    std::fprintf(stderr, "plivex-demo-builder: cannot make %s\n", out.c_str());
    return 1;
  }
  std::string root = LinuxPathToWindows(folder);
  while (!root.empty() && root.back() == '\\') root.pop_back();
  const std::string drive(1, kContentDriveLetter);
  const int failures = demo::WriteDemoContent(demo::MakeDemoMixes(), root, drive + ":");
  return failures == 0 ? 0 : 1;
}
