// A waveIn-like capture device over SDL2 capture: prepared buffers are added, filled one after another
// once started, and each full one is handed back as done: posted to a window as MM_WIM_DATA (wParam the
// device, lParam the header), sent to a callback function as WIM_DATA, or only marked done. The capture
// device is separate from the output device; one capture device is open at a time.
#pragma once

#include <cstdint>

#include "platform/sound/sound_device.h"
#include "platform/sound/waveout.h"

constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;
constexpr UINT MM_WIM_OPEN = 0x3BE;
constexpr UINT MM_WIM_CLOSE = 0x3BF;
constexpr UINT MM_WIM_DATA = 0x3C0;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;

struct HWAVEIN__;
using HWAVEIN = HWAVEIN__*;
using WaveInProc = void (*)(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2);

UINT waveInGetNumDevs();
// `callback` is a window (CALLBACK_WINDOW) or a WaveInProc (CALLBACK_FUNCTION), cast to DWORD_PTR.
MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInStart(HWAVEIN device);
// Stops recording and hands back every buffer (the one being filled with what it holds).
MMRESULT waveInReset(HWAVEIN device);
MMRESULT waveInClose(HWAVEIN device);

struct WaveInScript {
  MMRESULT open = 0;
  MMRESULT prepare = 0;
  MMRESULT addBuffer = 0;
  MMRESULT start = 0;
  MMRESULT reset = 0;
  MMRESULT unprepare = 0;
  MMRESULT close = 0;
};
WaveInScript& WaveInTestScript();

// Manual mode controls of the open capture device.
bool WaveInManualOpen();
bool WaveInManualStarted();
WAVEFORMATEX WaveInManualFormat();
int WaveInManualQueued();
// Records `bytes` from `data` into the buffers, handing back each one it fills on the calling thread;
// returns the bytes taken (fewer when the buffers run out or recording is not started).
DWORD WaveInManualCapture(const void* data, DWORD bytes);
