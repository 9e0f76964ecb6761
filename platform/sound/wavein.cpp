/*
 * Records captured bytes into buffers that the caller queues. waveInOpen publishes one device in
 * g_open, waveInAddBuffer pushes prepared headers to its queue, and after waveInStart the SDL
 * callback (or WaveInManualCapture) runs Record, which fills them in order and gives full ones
 * back through Return. waveInReset returns whatever is left, which must happen before waveInClose,
 * as that refuses while headers are queued. Notifications to a callback function run on the thread
 * that returned the header, often the audio thread.
 */
#include "platform/sound/wavein.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/sound/header_queue_internal.h"
#include "platform/sound/sound_internal.h"
#include "platform/win/messages.h"

namespace {

constexpr int kPeriodFrames = 512;

WaveInScript g_script;

using sound_detail::HeaderFlags;

// A header passes from the caller to queue, then to current, then back through Return. The queued
// count covers both the waiting headers and the one being filled.
struct WaveInDevice {
  WAVEFORMATEX format{};
  DWORD kind = CALLBACK_NULL;
  DWORD_PTR callback = 0;
  DWORD_PTR instance = 0;
  sound_detail::HeaderQueue queue;
  WAVEHDR* current = nullptr;  // owned by whoever records: the device thread, a manual capture or a reset
  std::atomic<int> queued{0};
  std::atomic<bool> started{false};
  std::atomic<bool> recording{false};  // a manual capture or a reset is touching the record side
  sound_detail::SdlOutput input;

  HWAVEIN Handle() { return reinterpret_cast<HWAVEIN>(this); }

  void Notify(UINT message, DWORD_PTR param1) {
    if (kind == CALLBACK_FUNCTION && callback) {
      reinterpret_cast<WaveInProc>(callback)(Handle(), message, instance, param1, 0);
    } else if (kind == CALLBACK_WINDOW && callback) {
      PostMessage(reinterpret_cast<HWND>(callback), message, reinterpret_cast<WPARAM>(Handle()),
                  static_cast<LPARAM>(param1));
    }
  }

  void Return(WAVEHDR* header) {
    // All bookkeeping ends before the notification, so a callback may add the same header again at
    // once.
    HeaderFlags(header).fetch_and(~WHDR_INQUEUE);
    HeaderFlags(header).fetch_or(WHDR_DONE);
    queued.fetch_sub(1);
    Notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
  }

  // Takes recorded bytes into the buffers; returns how many found room.
  DWORD Record(const uint8_t* data, DWORD bytes) {
    DWORD taken = 0;
    // One block may span several buffers: with 1000-byte buffers, 1024 bytes fill the first and
    // leave 24 in the next, which stays in current for the following block. When no buffer is
    // queued the loop stops, and the SDL callback drops the rest.
    while (taken < bytes) {
      if (!current) {
        current = queue.Pop();
        if (!current) break;
        current->dwBytesRecorded = 0;
      }
      const DWORD n = std::min(bytes - taken, current->dwBufferLength - current->dwBytesRecorded);
      std::memcpy(current->lpData + current->dwBytesRecorded, data + taken, n);
      current->dwBytesRecorded += n;
      taken += n;
      if (current->dwBytesRecorded >= current->dwBufferLength) {
        WAVEHDR* full = current;
        // Cleared before Return, because from then on the header belongs to the caller and may
        // already be queued again.
        current = nullptr;
        Return(full);
      }
    }
    return taken;
  }

  static void Captured(void* self, uint8_t* data, int bytes) {
    WaveInDevice* d = static_cast<WaveInDevice*>(self);
    if (d->started.load()) d->Record(data, static_cast<DWORD>(bytes));
  }
};

std::atomic<WaveInDevice*> g_open{nullptr};

// Compares the handle with the open device without dereferencing it, so a null handle, or one left
// over after closing, yields null.
WaveInDevice* Device(HWAVEIN handle) {
  WaveInDevice* d = g_open.load();
  return d && reinterpret_cast<HWAVEIN>(d) == handle ? d : nullptr;
}

// Spins until the record side is free. The SDL callback does not take this flag, so callers must
// first pause or close the input to keep that thread out.
void HoldRecordSide(WaveInDevice* d) {
  while (d->recording.exchange(true)) std::this_thread::yield();
}

}  // namespace

UINT waveInGetNumDevs() {
  if (SoundManualMode()) return 1;
  return sound_detail::InitAudio() ? 1 : 0;
}

MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
  if (!format || !IsPlayablePcm(*format)) return WAVERR_BADFORMAT;
  // WAVE_MAPPER skips the range check; otherwise only id 0 passes, and only when a device is
  // reported.
  if (deviceId != WAVE_MAPPER && deviceId >= waveInGetNumDevs()) return MMSYSERR_BADDEVICEID;
  // A query ends here, before a handle is needed or anything is claimed, so it also works while a
  // device is open.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!device) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (g_script.open != 0) return g_script.open;
  const DWORD kind = flags & 0x00070000;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION && kind != CALLBACK_WINDOW)
    return MMSYSERR_INVALFLAG;
  auto* d = new WaveInDevice;
  WaveInDevice* expected = nullptr;
  // The slot is taken before the SDL device opens, so a second open fails without touching the
  // running capture.
  if (!g_open.compare_exchange_strong(expected, d)) {
    delete d;
    return MMSYSERR_ALLOCATED;
  }
  d->format = *format;
  d->kind = kind;
  d->callback = callback;
  d->instance = instance;
  // The callback fields are filled in by now, as notifications read them. On failure the slot is
  // emptied before the object is deleted.
  if (!SoundManualMode() &&
      !d->input.Open(*format, kPeriodFrames, &WaveInDevice::Captured, d, nullptr, true)) {
    g_open.store(nullptr);
    delete d;
    return MMSYSERR_NODRIVER;
  }
  *device = d->Handle();
  d->Notify(WIM_OPEN, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size) {
  if (!Device(device)) return MMSYSERR_INVALHANDLE;
  if (g_script.prepare != 0) return g_script.prepare;
  if (!header || size < sizeof(WAVEHDR) || !header->lpData || header->dwBufferLength == 0) {
    return MMSYSERR_INVALPARAM;
  }
  // Only the prepared bit is added; waveInAddBuffer refuses a header without it.
  HeaderFlags(header).fetch_or(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size) {
  if (!Device(device)) return MMSYSERR_INVALHANDLE;
  if (g_script.unprepare != 0) return g_script.unprepare;
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // A queued header is still the device's to write, so it cannot be unprepared until it has been
  // returned.
  if (HeaderFlags(header).load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  HeaderFlags(header).fetch_and(~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size) {
  WaveInDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.addBuffer != 0) return g_script.addBuffer;
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  const DWORD flags = HeaderFlags(header).load();
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwBytesRecorded = 0;
  // Flags and count are set before the push, because the audio thread may fill and return the
  // header as soon as it is in the queue. Set afterwards, they could wipe out its done flag or let
  // the count drop below zero.
  HeaderFlags(header).store((flags | WHDR_INQUEUE) & ~WHDR_DONE);
  d->queued.fetch_add(1);
  // The queue holds 64 headers. When it is full, the count and the old flags are put back, so the
  // header stays the caller's.
  if (!d->queue.Push(header)) {
    d->queued.fetch_sub(1);
    HeaderFlags(header).store(flags);
    return MMSYSERR_NOMEM;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN device) {
  WaveInDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.start != 0) return g_script.start;
  // Set before unpausing, since the callback discards data while it is false.
  d->started.store(true);
  d->input.Pause(false);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN device) {
  WaveInDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.reset != 0) return g_script.reset;
  d->started.store(false);
  // After the pause the audio thread no longer touches current; the hold below then keeps a manual
  // capture out as well.
  d->input.Pause(true);  // returns once a capture in progress has returned
  HoldRecordSide(d);
  // The partly filled buffer goes back first and keeps its byte count, so the end of the recording
  // is not lost. The untouched ones follow with a count of zero.
  if (d->current) {
    WAVEHDR* h = d->current;
    d->current = nullptr;
    d->Return(h);
  }
  while (WAVEHDR* h = d->queue.Pop()) {
    h->dwBytesRecorded = 0;
    d->Return(h);
  }
  d->recording.store(false);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN device) {
  WaveInDevice* d = Device(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (g_script.close != 0) return g_script.close;
  // Headers still out would be left marked as queued for good, so the caller has to reset first.
  if (d->queued.load() > 0) return WAVERR_STILLPLAYING;
  // Closing the input waits for a running callback, which uses this object. The slot is emptied
  // before WIM_CLOSE is sent, so the handle is already invalid inside that callback.
  d->input.Close();
  HoldRecordSide(d);
  g_open.store(nullptr);
  d->Notify(WIM_CLOSE, 0);
  delete d;
  return MMSYSERR_NOERROR;
}

WaveInScript& WaveInTestScript() { return g_script; }

bool WaveInManualOpen() { return g_open.load() != nullptr; }

bool WaveInManualStarted() {
  WaveInDevice* d = g_open.load();
  return d && d->started.load();
}

WAVEFORMATEX WaveInManualFormat() {
  WaveInDevice* d = g_open.load();
  return d ? d->format : WAVEFORMATEX{};
}

int WaveInManualQueued() {
  WaveInDevice* d = g_open.load();
  return d ? d->queued.load() : 0;
}

DWORD WaveInManualCapture(const void* data, DWORD bytes) {
  WaveInDevice* d = g_open.load();
  // Tries the flag instead of waiting: a capture that meets a reset or another capture takes
  // nothing and returns 0.
  if (!d || !d->started.load() || d->recording.exchange(true)) return 0;
  const DWORD taken = d->Record(static_cast<const uint8_t*>(data), bytes);
  d->recording.store(false);
  return taken;
}

void ResetWaveInForTests() {
  g_script = WaveInScript{};
  // Drops the device without returning its headers or sending WIM_CLOSE. The input closes first,
  // so no callback can reach the deleted object.
  if (WaveInDevice* d = g_open.exchange(nullptr)) {
    d->input.Close();
    delete d;
  }
}
