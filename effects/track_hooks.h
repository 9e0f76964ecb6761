// The track loader's fitting through the offline effects: a track whose tempo or pitch must be fitted
// on load is pitch-shifted or time-stretched by a processor of this module.
#pragma once

// Installs the rebuilder hook of the track-file loader (song/track_file.h). Start-up calls it once,
// before any track file is loaded; main thread.
void InstallEffectTrackFileHooks();
