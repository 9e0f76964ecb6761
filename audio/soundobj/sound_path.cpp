// Where a name given to the library meets the file system.
#include "audio/soundobj/audio_internal.h"

std::string AudioHostPath(const char* name) { return name ? std::string(name) : std::string(); }
