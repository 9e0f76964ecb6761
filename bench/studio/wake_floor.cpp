// The peer of the real program's processor share: a process that wakes as the studio must while it
// plays and does nothing else. Its main thread sleeps 1 ms a pass, as the idle loop does between
// passes, and SDL runs an output device of the studio's format and period whose callback writes
// silence. What the studio takes beyond this is its own work. Runs until it is killed.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/sound/dsound.h"

namespace {

void Silence(void*, Uint8* stream, int length) { std::memset(stream, 0, static_cast<size_t>(length)); }

}  // namespace

int main() {
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "wake floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = static_cast<Uint16>(kDirectSoundPeriodFrames);
  want.callback = Silence;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    std::fprintf(stderr, "wake floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
