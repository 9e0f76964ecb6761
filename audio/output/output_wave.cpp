// The waveOut back end: one buffer in the device at a time while the next is assembled; each finished
// buffer's notification queues the one made meanwhile (or plays the old one again) and may render the next.
#include <algorithm>
#include <cstring>
#include <new>

#include "audio/mixer/mixer_backend.h"
#include "audio/output/output_internal.h"

using namespace output_detail;

namespace {

void ReleaseHeaders() {
  OutputState& s = State();
  for (int i = 0; i < 2; ++i) {
    s.headerData[i].reset();
    s.headers[i] = WAVEHDR{};
  }
}

void CloseDevice() {
  OutputState& s = State();
  if (!s.wave) return;
  waveOutReset(s.wave);
  for (WAVEHDR& h : s.headers) waveOutUnprepareHeader(s.wave, &h, sizeof(WAVEHDR));
  waveOutClose(s.wave);
  s.wave = nullptr;
}

// The waveOut fill, which stores `result` as the error of a fill that finds the output open.
int32_t Fill(int16_t maxBlocks, int32_t result) {
  OutputState& s = State();
  if (s.outputOpen.load() == 0) {
    SetMixerError(MIXER_ERR_OUTPUT_CLOSED);
    return 0;
  }
  SetMixerError(result);
  if (WaveState(s.waveWord.load(std::memory_order_acquire)) == kFillComplete) return 0;
  if (!EnterFill(s.busy)) return 0;

  const uint32_t b = static_cast<uint32_t>(MixerBlockBytes());
  int32_t word = s.waveWord.load(std::memory_order_acquire);
  int32_t rendered = 0;
  if (WaveState(word) != kFillComplete) {
    if (WaveState(word) == kFillFree) {
      s.fillOffset = 0;
      word = WaveWord(kFillFilling, WaveReady(word));
      s.waveWord.store(word, std::memory_order_release);
    }
    while (rendered < maxBlocks && s.fillOffset < s.bufferBytes) {
      MixerRender(reinterpret_cast<int16_t*>(Staging() + s.fillOffset), b, nullptr);
      s.fillOffset += b;
      ++rendered;
      if (s.fillOffset >= s.bufferBytes) {
        const int32_t target = 1 - WaveReady(word);
        std::memcpy(s.headerData[target].get(), Staging(), s.bufferBytes);
        s.waveWord.store(WaveWord(kFillComplete, target), std::memory_order_release);
      }
    }
  }
  if (rendered > 0) s.load.store(rendered);
  s.busy.store(0, std::memory_order_release);
  return rendered;
}

// The device thread, on every finished buffer.
void Notification(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  OutputState& s = State();
  if (message != WOM_DONE || s.outputOpen.load() == 0) return;
  const int32_t word = s.waveWord.load(std::memory_order_acquire);
  int32_t result = MIXER_OK;
  if (waveOutWrite(s.wave, &s.headers[WaveReady(word)], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    result = MIXER_ERR_WAVE_WRITE;
    SetMixerError(result);
  }
  int32_t complete = WaveWord(kFillComplete, WaveReady(word));
  if (WaveState(word) != kFillComplete ||
      !s.waveWord.compare_exchange_strong(complete, WaveWord(kFillFree, WaveReady(word)))) {
    s.underruns.fetch_add(1);  // the buffer just played goes again
  }
  // Nothing queued means no further notification: its own render must not report that as success.
  if (s.blocksPerNotification > 0) Fill(s.blocksPerNotification, result);
}

}  // namespace

extern "C" {

void WAVE_MixerOpenDS(HWND) {
  if (!BeginOpen()) return;
  OutputState& s = State();
  s.underruns.store(0);
  // The device plays at the mixer's own rate, so a 22050-Hz mixer keeps its speed.
  const WAVEFORMATEX format = MakePcmFormat(static_cast<DWORD>(MixerSampleRate()), 2, 16);
  const UINT device = s.device < 0 ? WAVE_MAPPER : static_cast<UINT>(s.device);
  // A refused open may clear the handle it was given; a device still playing must keep its own.
  HWAVEOUT wave = nullptr;
  if (waveOutOpen(&wave, device, &format, reinterpret_cast<DWORD_PTR>(&Notification), 0, CALLBACK_FUNCTION) !=
      MMSYSERR_NOERROR) {
    SetMixerError(MIXER_ERR_WAVE_OPEN);
    return;
  }
  s.wave = wave;
  s.bufferBytes = static_cast<uint32_t>(s.blocksPerBuffer) * static_cast<uint32_t>(MixerBlockBytes());
  std::memset(Staging(), 0, kStagingBytes);
  for (int i = 0; i < 2; ++i) {
    s.headerData[i].reset(new (std::nothrow) uint8_t[std::max<uint32_t>(s.bufferBytes, 1)]());
    s.headers[i] = WAVEHDR{};
    s.headers[i].lpData = reinterpret_cast<char*>(s.headerData[i].get());
    s.headers[i].dwBufferLength = s.bufferBytes;
    s.headers[i].dwUser = static_cast<DWORD_PTR>(i);
    if (!s.headerData[i] ||
        waveOutPrepareHeader(s.wave, &s.headers[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      CloseDevice();
      ReleaseHeaders();
      SetMixerError(MIXER_ERR_WAVE_PREPARE);
      return;
    }
  }
  s.deviceRate = MixerSampleRate();
  s.firstFill.store(1);
  s.waveWord.store(WaveWord(kFillFree, 0));
  s.fillOffset = 0;
  s.outputOpen.store(1, std::memory_order_seq_cst);
  SetMixerError(MIXER_OK);
  if (waveOutWrite(s.wave, &s.headers[0], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    CloseAndWaitForFills();
    CloseDevice();
    ReleaseHeaders();
    SetMixerError(MIXER_ERR_WAVE_WRITE);
  }
}

int32_t WAVE_MixerFillDS(int16_t maxBlocks, int16_t) { return Fill(maxBlocks, MIXER_OK); }

void WAVE_MixerCloseDS(void) {
  OutputState& s = State();
  if (s.outputOpen.load() == 0) return;
  CloseAndWaitForFills();
  SetMixerError(MIXER_OK);
  if (waveOutReset(s.wave) != MMSYSERR_NOERROR) SetMixerError(MIXER_ERR_WAVE_RESET);
  for (WAVEHDR& h : s.headers) {
    if (waveOutUnprepareHeader(s.wave, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      SetMixerError(MIXER_ERR_WAVE_UNPREPARE);
    }
  }
  if (waveOutClose(s.wave) != MMSYSERR_NOERROR) SetMixerError(MIXER_ERR_WAVE_CLOSE);
  s.wave = nullptr;
  ReleaseHeaders();
}

}  // extern "C"
