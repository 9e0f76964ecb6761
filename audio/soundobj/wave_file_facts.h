// What the path services' one-sentence description of a WAV file needs, read through this library.
// Start-up hands it to SetWaveFileReader (services/files_paths.h).
#pragma once

#include "services/files_paths.h"

// Opens `path` as a sound file for reading; false when it cannot be opened or its status is not 0.
bool ReadWaveFileFacts(const CString& path, WaveFileFacts& facts);
