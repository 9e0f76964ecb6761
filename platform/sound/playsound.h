// PlaySound-like playback of a WAV file over the waveOut-like device: one sound at a time, started
// asynchronously; a start with SND_NOSTOP fails while the earlier sound still plays, which is how a
// caller polls for the end. PlaySound(nullptr, ...) stops the sound at once. The device is claimed only
// while a sound plays (or has played and was not stopped yet). Main thread only.
#pragma once

#include "platform/sound/sound_device.h"
#include "platform/win/files.h"

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_NOSTOP = 0x0010;
constexpr DWORD SND_NOWAIT = 0x2000;
constexpr DWORD SND_FILENAME = 0x00020000;

// `sound` is a Windows path (SND_FILENAME); only 8- or 16-bit PCM WAV files play. FALSE when the file
// cannot be read or played, or with SND_NOSTOP while a sound plays.
BOOL PlaySound(const char* sound, HMODULE module, DWORD flags);
inline BOOL PlaySoundA(const char* sound, HMODULE module, DWORD flags) {
  return PlaySound(sound, module, flags);
}
// Whether a started sound has not yet played to its end.
bool SoundIsPlaying();
