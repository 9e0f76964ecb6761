/*
 * Keeps the state the sound devices share and wraps SDL audio streams. A device claims the single
 * owner slot by its address, and SdlOutput forwards SDL's callback to the fill function given at
 * Open. Open also publishes the id of an output stream, which SoundOutputHold uses to lock that
 * stream's callback out.
 */
#include "platform/sound/sound_device.h"

#include <SDL.h>

#include <atomic>
#include <mutex>

#include "platform/sound/sound_internal.h"

namespace {

std::atomic<bool> g_manual{false};
std::atomic<const void*> g_owner{nullptr};
std::atomic<uint32_t> g_output{0};  // the SDL id of the output opened last, while open

}  // namespace

// For 44100 Hz, 2 channels and 16 bits the block align is 2 * 16 / 8 = 4 and the byte rate 176400.
WAVEFORMATEX MakePcmFormat(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  f.cbSize = 0;
  return f;
}

bool IsPlayablePcm(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 200000) return false;
  // The derived fields must agree with the basic ones, so callers can compute sizes from either.
  // The limits above keep the product at 800000 or less, far from overflow.
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

void SoundSetManualMode(bool manual) { g_manual.store(manual); }
bool SoundManualMode() { return g_manual.load(); }

bool SoundClaimDevice(const void* owner) {
  const void* expected = nullptr;
  if (g_owner.compare_exchange_strong(expected, owner)) return true;
  // A failed exchange leaves the present owner in expected, so claiming again by the same owner
  // succeeds. Claims are not counted: one release ends them.
  return expected == owner;
}

void SoundReleaseDevice(const void* owner) {
  const void* expected = owner;
  // Does nothing unless the caller is the present owner, so a late release cannot take the device
  // from another.
  g_owner.compare_exchange_strong(expected, nullptr);
}

bool SoundDeviceClaimed() { return g_owner.load() != nullptr; }

void SoundResetForTests() {
  g_manual.store(false);
  g_owner.store(nullptr);
  ResetDirectSoundForTests();
  ResetWaveOutForTests();
  ResetAsioForTests();
  ResetWaveInForTests();
}

// The id is copied once, so the destructor unlocks the same stream that was locked here. With no
// output open it is 0 and both ends do nothing.
SoundOutputHold::SoundOutputHold() : device_(g_output.load()) {
  if (device_ != 0) SDL_LockAudioDevice(device_);
}

SoundOutputHold::~SoundOutputHold() {
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

namespace sound_detail {

bool InitAudio() {
  static std::once_flag once;
  static bool ok = false;
  // The result of the first attempt is kept; a failure is not tried again.
  std::call_once(once, [] { ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
  return ok;
}

int OutputDeviceNames(const char** names, int max) {
  if (!InitAudio()) return 0;
  const int n = SDL_GetNumAudioDevices(0);
  int count = 0;
  for (int i = 0; i < n && count < max; ++i) {
    // The strings belong to SDL. A null name is skipped, so an index in the result may differ from
    // SDL's device index.
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name) names[count++] = name;
  }
  return count;
}

void SdlOutput::Callback(void* self, uint8_t* out, int bytes) {
  const SdlOutput* o = static_cast<const SdlOutput*>(self);
  o->fill_(o->context_, out, bytes);
}

bool SdlOutput::Open(const WAVEFORMATEX& format, int periodFrames, Fill fill, void* context,
                     const char* deviceName, bool capture) {
  Close();
  if (!InitAudio()) return false;
  // Set before the device opens, because the callback reads them on SDL's thread. The object's
  // address goes to SDL as well, so it must stay in place while open.
  fill_ = fill;
  context_ = context;

  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.nSamplesPerSec);
  want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(format.nChannels);
  want.samples = static_cast<Uint16>(periodFrames);
  want.callback = Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants.
  device_ = SDL_OpenAudioDevice(deviceName, capture ? 1 : 0, &want, &have, 0);
  // Capture streams are not published, so a hold never locks one.
  if (device_ != 0 && !capture) g_output.store(device_);
  return device_ != 0;
}

void SdlOutput::Pause(bool paused) {
  if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlOutput::Close() {
  if (device_ == 0) return;
  uint32_t open = device_;
  // Clears the published id only if it is still this stream's; closing a capture or an older
  // output leaves it alone.
  g_output.compare_exchange_strong(open, 0);
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

}  // namespace sound_detail
