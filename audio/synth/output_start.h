// The start-up choice of the audio output: DirectSound first, then ASIO, then waveOut through the wave
// mapper, each with its own block counts unless the engine-settings file already settled them for that
// back end; and the DirectSound probe that the choice and the sound-card options use.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"

inline constexpr int kSoundCardTextSize = 260;

// The DirectSound block counts of a hardware primary buffer: three blocks ahead of the play cursor,
// with the device's period, keep a note under 10 ms from its tick to the device's output.
struct OutputBlocks {
  int16_t backEnd, max, lead;
};
inline constexpr OutputBlocks kDirectSoundBlocks{3, 8, 3};
inline constexpr int kMaxListedSoundDevices = 32;

// Lists the DirectSound devices, then creates the default one and reads its caps. 1 when it passes;
// else 0. `text` (kSoundCardTextSize bytes) gets the result text, empty when no object was made.
int32_t TestSoundCard(char* text);

// Chooses and opens the output, leaving the choice in the engine globals and, through Capture, in the
// shell state's engine settings. 1 on success; 0 after telling the user that no output could be opened.
int32_t OpenAudioOutput();

// The devices the last probe listed, at most kMaxListedSoundDevices: description and module name.
struct SoundDeviceLists {
  int count = 0;
  CString descriptions[kMaxListedSoundDevices];
  CString modules[kMaxListedSoundDevices];
};
const SoundDeviceLists& GetSoundDeviceLists();
void ResetSoundDeviceLists();  // tests
