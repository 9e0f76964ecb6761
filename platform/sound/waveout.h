// A waveOut-like device: prepared headers queued with waveOutWrite and played one after another; a "done"
// notification per finished header on the device thread, which may queue the next header (and render it)
// from inside itself. waveOutReset and waveOutClose wait for a notification in progress to return.
#pragma once

#include <cstdint>

#include "platform/sound/sound_device.h"

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD WAVE_FORMAT_QUERY = 0x00000001;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;

constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;  // changed by the device thread; read it through std::atomic_ref
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
// The notification: WOM_OPEN, WOM_DONE (param1 is the header) and WOM_CLOSE.
using WaveOutProc = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                             DWORD_PTR param2);

UINT waveOutGetNumDevs();
// `callback` is a WaveOutProc cast to DWORD_PTR with CALLBACK_FUNCTION. The device claims the one sound
// device (MMSYSERR_ALLOCATED while another device holds it).
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
// Any thread, the notification included; never blocks or allocates.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutReset(HWAVEOUT device);
// Holds playback where it is (queued headers stay queued) and lets it go on.
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);

// Results the next calls give instead of doing their work (0 = work normally).
struct WaveOutScript {
  MMRESULT open = 0;
  MMRESULT prepare = 0;
  MMRESULT write = 0;
  MMRESULT reset = 0;
  MMRESULT unprepare = 0;
  MMRESULT close = 0;
  MMRESULT pause = 0;
  MMRESULT restart = 0;
};
WaveOutScript& WaveOutTestScript();

// Manual mode controls of the open device.
bool WaveOutManualOpen();
WAVEFORMATEX WaveOutManualFormat();
int WaveOutManualQueued();
bool WaveOutManualPaused();
// Plays the header at the head of the queue to its end: copies its bytes to `out` (up to `capacity`) when
// not null, marks it done and sends WOM_DONE on the calling thread. Null when nothing is queued or the
// device is paused.
const WAVEHDR* WaveOutManualDone(void* out, DWORD capacity);
