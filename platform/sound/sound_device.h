// What the DirectSound-, waveOut-, ASIO- and waveIn-like devices share: the PCM format record, the rule of
// one sound device at a time, the manual mode for tests, and a thin SDL2 audio output.
//
// Manual mode: no SDL device is opened; tests move the DirectSound play cursor, finish waveOut buffers
// and switch ASIO halves themselves, on their own thread.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

using HRESULT = int32_t;
using MMRESULT = uint32_t;
using DWORD_PTR = uintptr_t;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

// A 16-bit PCM format record (block align and bytes per second filled in).
WAVEFORMATEX MakePcmFormat(DWORD rate, WORD channels, WORD bits);
// PCM, 1 or 2 channels, 8 or 16 bits, 1000..200000 Hz, consistent align and rate.
bool IsPlayablePcm(const WAVEFORMATEX& format);

void SoundSetManualMode(bool manual);
bool SoundManualMode();

// The one sound device: a device claims it while it plays (or records) and gives it back after.
bool SoundClaimDevice(const void* owner);
void SoundReleaseDevice(const void* owner);
bool SoundDeviceClaimed();

// Back to the start state: manual mode off, every script at its defaults, nothing claimed.
void SoundResetForTests();

// For tests over a real SDL driver: while one lives, the open output's device thread waits before its next
// period, so nothing more is played (nor written out) and a DirectSound play cursor stands still. Make and
// end it on one thread, and end it before the device closes.
class SoundOutputHold {
 public:
  SoundOutputHold();
  ~SoundOutputHold();
  SoundOutputHold(const SoundOutputHold&) = delete;
  SoundOutputHold& operator=(const SoundOutputHold&) = delete;

 private:
  uint32_t device_;
};

namespace sound_detail {

// One SDL2 audio stream. `fill` runs on SDL's audio thread: for an output it must fill every byte, for a
// capture it takes the bytes recorded.
class SdlOutput {
 public:
  using Fill = void (*)(void* context, uint8_t* bytes, int count);

  SdlOutput() = default;
  ~SdlOutput() { Close(); }
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  // Opens paused. `deviceName` null is the default device.
  bool Open(const WAVEFORMATEX& format, int periodFrames, Fill fill, void* context,
            const char* deviceName = nullptr, bool capture = false);
  bool IsOpen() const { return device_ != 0; }
  // Pausing waits for a callback in progress to return.
  void Pause(bool paused);
  // Closing waits for a callback in progress to return.
  void Close();

 private:
  static void Callback(void* self, uint8_t* out, int bytes);
  uint32_t device_ = 0;
  Fill fill_ = nullptr;
  void* context_ = nullptr;
};

// Initialises SDL's audio subsystem once; false when no audio driver works.
bool InitAudio();
// Names of SDL's output devices (at most `max`); returns the count.
int OutputDeviceNames(const char** names, int max);

}  // namespace sound_detail
