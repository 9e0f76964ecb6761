// The DirectSound back end: blocks written straight into the looping primary buffer, a fixed lead ahead of
// the play cursor, by a caller that polls.
#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/mixer/mixer_backend.h"
#include "audio/output/output_internal.h"

using namespace output_detail;

namespace {

void ReleaseDirectSound() {
  OutputState& s = State();
  if (s.primary) {
    s.primary->Release();
    s.primary = nullptr;
  }
  if (s.directSound) {
    s.directSound->Release();
    s.directSound = nullptr;
  }
}

HRESULT CreatePrimary(HWND window, bool* createFailed) {
  OutputState& s = State();
  *createFailed = false;
  HRESULT hr = DirectSoundCreate(nullptr, &s.directSound, nullptr);
  if (hr != DS_OK) {
    *createFailed = true;
    return hr;
  }
  if ((hr = s.directSound->SetCooperativeLevel(window, DSSCL_WRITEPRIMARY)) != DS_OK) return hr;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(DSBUFFERDESC);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_GETCURRENTPOSITION2;
  if ((hr = s.directSound->CreateSoundBuffer(&desc, &s.primary, nullptr)) != DS_OK) return hr;
  const WAVEFORMATEX format = MakePcmFormat(static_cast<DWORD>(MixerSampleRate()), 2, 16);
  return s.primary->SetFormat(&format);
}

// The play cursor, restoring a lost buffer once.
bool ReadCursor(DWORD* cursor) {
  IDirectSoundBuffer* b = State().primary;
  HRESULT hr = b->GetCurrentPosition(cursor, nullptr);
  if (hr == DSERR_BUFFERLOST) {
    b->Restore();
    hr = b->GetCurrentPosition(cursor, nullptr);
  }
  return hr == DS_OK;
}

// Distance from the play cursor to the write position, in bytes (negative: behind it).
int32_t WriteDistance(const OutputState& s, DWORD cursor) {
  const int32_t size = static_cast<int32_t>(s.bufferBytes);
  int32_t distance = static_cast<int32_t>(s.writePosition) - static_cast<int32_t>(cursor);
  if (distance < -size / 4) {
    distance += size;
  } else if (distance >= 3 * size / 4) {
    distance -= size;
  }
  return distance;
}

// Renders whole blocks of `wanted` bytes at the write position; the blocks rendered, or -1 with the
// error in `*error`.
int32_t RenderAhead(OutputState& s, int32_t wanted, int32_t* error) {
  const int32_t b = MixerBlockBytes();
  IDirectSoundBuffer* buffer = s.primary;
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0, secondBytes = 0;
  HRESULT hr = buffer->Lock(s.writePosition, static_cast<DWORD>(wanted), &first, &firstBytes, &second,
                            &secondBytes, 0);
  if (hr == DSERR_BUFFERLOST) {
    buffer->Restore();
    hr = buffer->Lock(s.writePosition, static_cast<DWORD>(wanted), &first, &firstBytes, &second, &secondBytes,
                      0);
  }
  if (hr != DS_OK) {
    *error = MIXER_ERR_DS_LOCK;
    return -1;
  }

  const uint32_t blocks = (firstBytes + secondBytes) / static_cast<uint32_t>(b);
  uint8_t* one = static_cast<uint8_t*>(first);
  uint8_t* two = static_cast<uint8_t*>(second);
  uint32_t inFirst = 0;
  uint32_t inSecond = 0;
  for (uint32_t i = 0; i < blocks; ++i) {
    if (inFirst + static_cast<uint32_t>(b) <= firstBytes) {
      MixerRender(reinterpret_cast<int16_t*>(one + inFirst), static_cast<uint32_t>(b), nullptr);
      inFirst += static_cast<uint32_t>(b);
    } else if (inFirst < firstBytes) {
      // The block that meets the end of the first region is split across both.
      const uint32_t head = firstBytes - inFirst;
      MixerRender(reinterpret_cast<int16_t*>(one + inFirst), head, reinterpret_cast<int16_t*>(two));
      inFirst = firstBytes;
      inSecond = static_cast<uint32_t>(b) - head;
    } else {
      MixerRender(reinterpret_cast<int16_t*>(two + inSecond), static_cast<uint32_t>(b), nullptr);
      inSecond += static_cast<uint32_t>(b);
    }
    s.writePosition += static_cast<uint32_t>(b);
    if (s.writePosition >= s.bufferBytes) s.writePosition -= s.bufferBytes;
  }
  if (buffer->Unlock(first, inFirst, second, inSecond) != DS_OK) {
    *error = MIXER_ERR_DS_UNLOCK;
    return -1;
  }
  return static_cast<int32_t>(blocks);
}

struct LeaveFill {
  ~LeaveFill() { State().busy.store(0, std::memory_order_release); }
};

// On the device's thread, before it takes a period: when the polling fill has fallen so far behind
// that the period would reach past what was written, the blocks it lacks (and one more) are rendered
// here, so the device never plays stale bytes. A fill under way on the other thread is waited for a
// little (it takes microseconds, unless that thread lost the processor in it).
void TopUpBeforePeriod() {
  OutputState& s = State();
  if (s.outputOpen.load() == 0 || s.firstFill.load() != 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
  while (!EnterFill(s.busy)) {
    if (s.outputOpen.load() == 0 || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::yield();
  }
  LeaveFill leave;
  DWORD cursor = 0;
  if (s.primary->GetCurrentPosition(&cursor, nullptr) != DS_OK) return;
  const int32_t b = MixerBlockBytes();
  const int32_t need = kDirectSoundPeriodFrames * 4 + b;
  const int32_t distance = WriteDistance(s, cursor);
  if (distance >= need) return;
  int32_t error = 0;
  const int32_t rendered = RenderAhead(s, (need - distance + b - 1) / b * b, &error);
  if (rendered > 0) s.topUps.fetch_add(rendered);
}

}  // namespace

extern "C" {

void DS_MixerOpenDS(HWND window) {
  if (!BeginOpen()) return;
  OutputState& s = State();
  if (s.outputOpen.load() != 0) {
    SetMixerError(MIXER_ERR_DS_OPEN);
    return;
  }
  bool createFailed = false;
  DSBCAPS caps{};
  caps.dwSize = sizeof(DSBCAPS);
  if (CreatePrimary(window, &createFailed) != DS_OK || s.primary->GetCaps(&caps) != DS_OK) {
    ReleaseDirectSound();
    SetMixerError(MIXER_ERR_DS_CREATE);
    return;
  }
  s.bufferBytes = caps.dwBufferBytes;
  s.writePosition = 0;

  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0, secondBytes = 0;
  if (s.primary->Lock(0, s.bufferBytes, &first, &firstBytes, &second, &secondBytes, 0) != DS_OK) {
    ReleaseDirectSound();
    SetMixerError(MIXER_ERR_DS_LOCK);
    return;
  }
  std::fill_n(static_cast<uint8_t*>(first), firstBytes, 0);
  if (second) std::fill_n(static_cast<uint8_t*>(second), secondBytes, 0);
  if (s.primary->Unlock(first, firstBytes, second, secondBytes) != DS_OK) {
    ReleaseDirectSound();
    SetMixerError(MIXER_ERR_DS_UNLOCK);
    return;
  }
  s.primary->Play(0, 0, DSBPLAY_LOOPING);
  s.deviceRate = MixerSampleRate();
  s.firstFill.store(1);
  s.outputOpen.store(1, std::memory_order_seq_cst);
  DirectSoundSetPeriodHook(TopUpBeforePeriod);
  SetMixerError(MIXER_OK);
}

int32_t DS_MixerFillDS(int16_t maxBlocks, int16_t leadBlocks) {
  OutputState& s = State();
  if (s.outputOpen.load() == 0) {
    SetMixerError(MIXER_ERR_OUTPUT_CLOSED);
    return 0;
  }
  SetMixerError(MIXER_OK);
  if (!EnterFill(s.busy)) return 0;
  LeaveFill leave;

  const int32_t b = MixerBlockBytes();
  const int32_t size = static_cast<int32_t>(s.bufferBytes);
  IDirectSoundBuffer* buffer = s.primary;
  DWORD cursor = 0;
  if (!ReadCursor(&cursor)) {
    SetMixerError(MIXER_ERR_DS_LOCK);
    return 0;
  }
  DWORD status = 0;
  if (buffer->GetStatus(&status) == DS_OK && !(status & DSBSTATUS_PLAYING))
    buffer->Play(0, 0, DSBPLAY_LOOPING);

  const int32_t play = static_cast<int32_t>(cursor);
  const int32_t lead = std::min(leadBlocks * b, size / 2);
  if (s.firstFill.exchange(0) != 0) {
    int32_t w = play - play % b + lead + size / 8;
    if (w >= size) w -= size;
    s.writePosition = static_cast<uint32_t>(w);
  }
  const int32_t distance = WriteDistance(s, cursor);
  int32_t wanted = lead - distance;
  if (wanted < b) return 0;
  wanted = std::min(wanted, maxBlocks * b);
  // A maximum of no blocks asks for nothing; locking no bytes would fail and read as a lost device.
  if (wanted < b) return 0;

  int32_t error = 0;
  const int32_t rendered = RenderAhead(s, wanted, &error);
  if (rendered < 0) {
    SetMixerError(error);
    return 0;
  }
  const uint32_t blocks = static_cast<uint32_t>(rendered);

  DWORD after = cursor;
  if (blocks > 0 && ReadCursor(&after)) {
    int32_t elapsed = static_cast<int32_t>(after) - play;
    if (elapsed < 0) elapsed += size;
    s.load.store(
        static_cast<int32_t>(static_cast<int64_t>(elapsed) * 100 / (static_cast<int64_t>(b) * blocks)));
  }
  SetMixerError(MIXER_OK);
  return static_cast<int32_t>(blocks);
}

void DS_MixerCloseDS(void) {
  OutputState& s = State();
  if (s.outputOpen.load() == 0) return;
  CloseAndWaitForFills();
  DirectSoundSetPeriodHook(nullptr);
  if (s.primary) s.primary->Stop();
  ReleaseDirectSound();
}

int32_t MixerIsDSSoftwareEmulation(HWND window) {
  OutputState& s = State();
  if (!MixerIsOpen()) return MIXER_ERR_NOT_OPEN;
  if (s.outputOpen.load() != 0) return MIXER_ERR_DS_OPEN;
  bool createFailed = false;
  const HRESULT hr = CreatePrimary(window, &createFailed);
  DSBCAPS caps{};
  caps.dwSize = sizeof(DSBCAPS);
  if (hr != DS_OK || s.primary->GetCaps(&caps) != DS_OK) {
    ReleaseDirectSound();
    return createFailed ? MIXER_ERR_DS_CREATE : MIXER_ERR_DS_EMULATION_STEP;
  }
  ReleaseDirectSound();
  SetMixerError(MIXER_OK);
  return (caps.dwFlags & DSBCAPS_LOCSOFTWARE) != 0 ? 1 : 0;
}

}  // extern "C"
