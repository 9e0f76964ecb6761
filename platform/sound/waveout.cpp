/*
 * Plays queued headers through one output and reports each finished header to the caller's
 * callback. waveOutWrite pushes a header onto the device's queue; Fill, called by the output, pops
 * headers, copies their bytes and hands the finished ones to Complete. In manual mode no output is
 * opened, and WaveOutManualDone does Fill's part one header at a time. The open device is held in
 * g_open, and its address is the handle. Pausing the output stops the device thread, while the
 * `playing` flag keeps a manual "done" and a reset or close apart.
 */
#include "platform/sound/waveout.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/sound/header_queue_internal.h"
#include "platform/sound/sound_internal.h"

namespace {

constexpr int kPeriodFrames = 256;
constexpr int kMaxCompletionsPerPeriod = 64;  // zero-length headers must not spin the device thread

WaveOutScript g_script;

using sound_detail::HeaderQueue;

std::atomic_ref<DWORD> Flags(WAVEHDR* h) { return sound_detail::HeaderFlags(h); }

struct WaveOutDevice {
  WAVEFORMATEX format{};
  WaveOutProc proc = nullptr;
  DWORD_PTR instance = 0;
  HeaderQueue queue;
  // Owned by whoever plays: the device thread, a manual "done", or a reset with the device stopped.
  WAVEHDR* current = nullptr;
  DWORD offset = 0;
  // Headers written but not yet completed, `current` included, so waveOutClose refuses even while
  // the last one is part-way through.
  std::atomic<int> queued{0};
  std::atomic<bool> playing{false};  // a manual "done" or a reset is touching the play side
  std::atomic<bool> paused{false};
  sound_detail::SdlOutput output;

  HWAVEOUT Handle() { return reinterpret_cast<HWAVEOUT>(this); }

  void Notify(UINT message, DWORD_PTR param1) {
    if (proc) proc(Handle(), message, instance, param1, 0);
  }

  // Flags and count are settled before the notification, so the callback can write the same header
  // again: waveOutWrite refuses one that still has WHDR_INQUEUE.
  void Complete(WAVEHDR* header) {
    Flags(header).fetch_and(~WHDR_INQUEUE);
    Flags(header).fetch_or(WHDR_DONE);
    queued.fetch_sub(1);
    Notify(WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
  }

  // 8-bit PCM is unsigned with its middle at 0x80; wider integer samples are signed and rest at
  // zero.
  uint8_t Silence() const { return format.wBitsPerSample == 8 ? 0x80 : 0; }

  static void Fill(void* self, uint8_t* out, int bytes) {
    WaveOutDevice* d = static_cast<WaveOutDevice*>(self);
    int completions = 0;
    DWORD want = static_cast<DWORD>(bytes);
    while (want > 0) {
      if (!d->current) {
        d->current = d->queue.Pop();
        d->offset = 0;
        // At the limit, the header just popped stays in `current` at offset 0 and the rest of the
        // period is silent. With 65 empty headers queued, 64 complete now and the last one in the
        // next call.
        if (!d->current || completions >= kMaxCompletionsPerPeriod) break;
      }
      const DWORD n = std::min(want, d->current->dwBufferLength - d->offset);
      std::memcpy(out, d->current->lpData + d->offset, n);
      out += n;
      want -= n;
      d->offset += n;
      if (d->offset >= d->current->dwBufferLength) {
        WAVEHDR* done = d->current;
        d->current = nullptr;
        ++completions;
        d->Complete(done);
      }
    }
    std::memset(out, d->Silence(), want);
  }
};

std::atomic<WaveOutDevice*> g_open{nullptr};

WaveOutDevice* Device(HWAVEOUT handle) {
  WaveOutDevice* d = g_open.load();
  // The handle is compared, not dereferenced, so a null handle or one of a closed device is
  // refused without being read through.
  return d && reinterpret_cast<HWAVEOUT>(d) == handle ? d : nullptr;
}

// Takes the play side from a manual "done" on another thread (the device thread is stopped by then).
void HoldPlaySide(WaveOutDevice* d) {
  while (d->playing.exchange(true)) std::this_thread::yield();
}

}  // namespace

UINT waveOutGetNumDevs() {
  if (SoundManualMode()) return 1;
  return sound_detail::InitAudio() ? 1 : 0;
}

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
  if (!format || !IsPlayablePcm(*format)) return WAVERR_BADFORMAT;
  if (deviceId != WAVE_MAPPER && deviceId >= waveOutGetNumDevs()) return MMSYSERR_BADDEVICEID;
  // A query ends before `device` is looked at, so that pointer may be null, and nothing is
  // claimed.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!device) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (g_script.open != 0) return g_script.open;
  const DWORD kind = flags & 0x00070000;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  auto* d = new WaveOutDevice;
  if (!SoundClaimDevice(d)) {
    delete d;
    return MMSYSERR_ALLOCATED;
  }
  // These must be set before the output opens, because Fill may then run on the device thread and
  // read them.
  d->format = *format;
  d->proc = kind == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutProc>(callback) : nullptr;
  d->instance = instance;
  if (!SoundManualMode()) {
    if (!d->output.Open(*format, kPeriodFrames, &WaveOutDevice::Fill, d)) {
      SoundReleaseDevice(d);
      delete d;
      return MMSYSERR_NODRIVER;
    }
    d->output.Pause(false);
  }
  g_open.store(d);
  *device = d->Handle();
  d->Notify(WOM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (!Device(device)) return MMSYSERR_INVALHANDLE;
  if (g_script.prepare != 0) return g_script.prepare;
  if (!header || size < sizeof(WAVEHDR) || (!header->lpData && header->dwBufferLength > 0)) {
    return MMSYSERR_INVALPARAM;
  }
  Flags(header).fetch_or(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (!Device(device)) return MMSYSERR_INVALHANDLE;
  if (g_script.unprepare != 0) return g_script.unprepare;
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (Flags(header).load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  Flags(header).fetch_and(~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
  WaveOutDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.write != 0) return g_script.write;
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  const DWORD flags = Flags(header).load();
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  Flags(header).store((flags | WHDR_INQUEUE) & ~WHDR_DONE);
  // Counted and flagged before the push: once pushed, the header may be completed at once by the
  // device thread, and a later increment would let the count dip below zero. A failed push undoes
  // both.
  d->queued.fetch_add(1);
  if (!d->queue.Push(header)) {
    d->queued.fetch_sub(1);
    Flags(header).store(flags);
    return MMSYSERR_NOMEM;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  WaveOutDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.reset != 0) return g_script.reset;
  d->output.Pause(true);  // returns once a notification in progress has returned
  HoldPlaySide(d);
  // The part-played header goes first, then the queue, so notifications come in the order of
  // writing, on the thread that called the reset.
  if (d->current) {
    WAVEHDR* h = d->current;
    d->current = nullptr;
    d->Complete(h);
  }
  while (WAVEHDR* h = d->queue.Pop()) d->Complete(h);
  d->playing.store(false);
  if (!d->paused.load()) d->output.Pause(false);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT device) {
  WaveOutDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.pause != 0) return g_script.pause;
  d->paused.store(true);
  d->output.Pause(true);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT device) {
  WaveOutDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.restart != 0) return g_script.restart;
  d->paused.store(false);
  d->output.Pause(false);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  WaveOutDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.close != 0) return g_script.close;
  if (d->queued.load() > 0) return WAVERR_STILLPLAYING;
  d->output.Close();
  HoldPlaySide(d);
  // Cleared before WOM_CLOSE, so calls the callback makes with this handle get
  // MMSYSERR_INVALHANDLE. The device itself must live until Notify has read its proc and instance.
  g_open.store(nullptr);
  d->Notify(WOM_CLOSE, 0);
  SoundReleaseDevice(d);
  delete d;
  return MMSYSERR_NOERROR;
}

WaveOutScript& WaveOutTestScript() { return g_script; }

bool WaveOutManualOpen() { return g_open.load() != nullptr; }

WAVEFORMATEX WaveOutManualFormat() {
  WaveOutDevice* d = g_open.load();
  return d ? d->format : WAVEFORMATEX{};
}

int WaveOutManualQueued() {
  WaveOutDevice* d = g_open.load();
  return d ? d->queued.load() : 0;
}

bool WaveOutManualPaused() {
  WaveOutDevice* d = g_open.load();
  return d && d->paused.load();
}

const WAVEHDR* WaveOutManualDone(void* out, DWORD capacity) {
  WaveOutDevice* d = g_open.load();
  // The exchange comes last, so a call refused for a pause leaves the flag alone. If it was
  // already true, another call holds the play side and will clear it.
  if (!d || d->paused.load() || d->playing.exchange(true)) return nullptr;
  WAVEHDR* h = d->current ? d->current : d->queue.Pop();
  d->current = nullptr;
  if (h) {
    // Copied before Complete, since the callback may refill the buffer.
    if (out) std::memcpy(out, h->lpData, std::min(capacity, h->dwBufferLength));
    d->Complete(h);
  }
  d->playing.store(false);
  return h;
}

// Sends no WOM_CLOSE itself, and does not complete headers that are still queued.
void ResetWaveOutForTests() {
  g_script = WaveOutScript{};
  // A device whose close failed (as scripted) is taken down here.
  if (WaveOutDevice* d = g_open.exchange(nullptr)) {
    d->output.Close();
    SoundReleaseDevice(d);
    delete d;
  }
}
