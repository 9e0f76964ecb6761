// The content drive: D: as a CD-ROM drive over the install tree's share/content.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/win/paths.h"

// Works from the running program's own location: /opt/x/bin/app gives /opt/x/share/content. Empty
// when the link cannot be read; whether the folder exists is not checked.
std::string InstallContentFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  return (exe.parent_path() / ".." / "share" / "content").lexically_normal().string();
}

bool MapContentDrive(const std::string& linuxFolder) {
  const char root[] = {kContentDriveLetter, ':', '\\', '\0'};
  const UINT type = GetDriveTypeA(root);
  // A letter already in use by another kind of drive is left alone.
  if (type != DRIVE_NO_ROOT_DIR && type != DRIVE_CDROM) return false;
  std::string mapped;
  // Repeating the same mapping succeeds without mapping again.
  if (type == DRIVE_CDROM && GetDriveFolder(kContentDriveLetter, mapped) && mapped == linuxFolder)
    return true;
  return MapDriveLetter(kContentDriveLetter, linuxFolder, DRIVE_CDROM);
}
