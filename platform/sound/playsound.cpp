/*
 * Loads a whole WAV file into memory and plays it as a single waveOut buffer. PlaySound stops the
 * earlier sound, parses the new file, then opens the device, prepares the header and writes it;
 * SoundIsPlaying polls the done flag that the device sets on that header. The device, header and
 * sample bytes live together in one global player, because the queued header points into the bytes
 * until Stop has reset and closed the device.
 */
#include "platform/sound/playsound.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sound/waveout.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"

namespace {

struct Player {
  HWAVEOUT device = nullptr;
  WAVEHDR header{};
  std::vector<char> data;
};
Player g_player;

// Little-endian read. The top byte is widened to unsigned before the shift, since a value of 0x80
// or more shifted by 24 would not fit a signed int.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The PCM format and sample bytes of a RIFF WAVE file; false when it is not one.
bool ReadWave(const char* windowsPath, WAVEFORMATEX& format, std::vector<char>& data) {
  std::string path;
  if (!WindowsPathToLinux(windowsPath, path)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  bool haveFormat = false, haveData = false;
  size_t at = 12;
  // Walks the chunks after the 12-byte RIFF header, in whatever order they come. Needing 8 bytes
  // for a chunk header also keeps avail from wrapping below zero.
  while (at + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = Le32(chunk + 4);
    const size_t body = at + 8;
    const size_t avail = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
      const uint8_t* f = bytes.data() + body;
      format = WAVEFORMATEX{Le16(f), Le16(f + 2), Le32(f + 4), Le32(f + 8), Le16(f + 12), Le16(f + 14), 0};
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A take cut short keeps what it holds.
      const size_t take = size < avail ? size : avail;
      data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                  bytes.begin() + static_cast<std::ptrdiff_t>(body + take));
      haveData = true;
    }
    // A chunk that claims more than the file holds is the last one; stepping over it would lead
    // past the end.
    if (size > avail) break;
    // Chunks are padded to an even length: a body at 20 with size 5 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  return haveFormat && haveData && IsPlayablePcm(format);
}

void Stop() {
  Player& p = g_player;
  if (!p.device) return;
  // The reset ends playback so that the header can be unprepared. The samples are freed last, when
  // the device can no longer read them.
  waveOutReset(p.device);
  waveOutUnprepareHeader(p.device, &p.header, sizeof p.header);
  waveOutClose(p.device);
  p.device = nullptr;
  p.header = WAVEHDR{};
  p.data.clear();
  p.data.shrink_to_fit();
}

}  // namespace

bool SoundIsPlaying() {
  Player& p = g_player;
  if (!p.device) return false;
  // The flag is read atomically because the device thread may set it meanwhile. A finished sound
  // reports false although its device stays open until Stop.
  return (std::atomic_ref<DWORD>(p.header.dwFlags).load() & WHDR_DONE) == 0;
}

BOOL PlaySound(const char* sound, HMODULE module, DWORD flags) {
  (void)module;
  if (!sound) {
    Stop();
    return TRUE;
  }
  if ((flags & SND_NOSTOP) && SoundIsPlaying()) return FALSE;
  // From here on the earlier sound is gone, even if the new one then fails to load or open.
  Stop();
  if (!(flags & SND_FILENAME)) return FALSE;
  WAVEFORMATEX format{};
  std::vector<char> data;
  if (!ReadWave(sound, format, data) || data.empty()) return FALSE;
  Player& p = g_player;
  p.data = std::move(data);
  if (waveOutOpen(&p.device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR || !p.device) {
    p.device = nullptr;
    p.data.clear();
    return FALSE;
  }
  // The pointer is taken after the move into the player, so it refers to the storage that outlives
  // this call.
  p.header.lpData = p.data.data();
  p.header.dwBufferLength = static_cast<DWORD>(p.data.size());
  if (waveOutPrepareHeader(p.device, &p.header, sizeof p.header) != MMSYSERR_NOERROR ||
      waveOutWrite(p.device, &p.header, sizeof p.header) != MMSYSERR_NOERROR) {
    Stop();
    return FALSE;
  }
  // In manual mode a synchronous start returns at once: the test itself finishes the buffer, so
  // waiting on its thread would never end.
  if (!(flags & SND_ASYNC) && !SoundManualMode()) {
    while (SoundIsPlaying()) Sleep(5);
    Stop();
  }
  return TRUE;
}
