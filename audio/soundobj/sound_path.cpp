// Where a name given to the library meets the file system: the studio's names are Windows paths.
#include "audio/soundobj/audio_internal.h"
#include "platform/win/paths.h"

std::string AudioHostPath(const char* name) {
  std::string host;
  if (!name || !WindowsPathToLinux(name, host)) return {};
  return host;
}
