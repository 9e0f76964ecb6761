// The installer of every hook of the track-file loader and writer (song/track_file.h) and of the
// track's effect chain: the WAV import and writing of CTrk, the chain through the offline effects,
// the fitting rebuilder, the bubble help's pending flag and the song's per-slot WAV options.
#pragma once

// Start-up calls it once, before any track or mix file is loaded; main thread. Calling it again
// installs the same hooks again.
void InstallTrackFileHooks();
