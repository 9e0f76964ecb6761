// The output back ends: the voice mixer's blocks delivered to the sound card through a DirectSound
// primary buffer (type 0), waveOut (type 1) or an ASIO driver (type 2), chosen by the mixer type word.
// Every back end works in whole mixer blocks and renders with the variant the MMX flag selects.
//
// Failures are stored in the mixer's error word (MixerError): 258 when the mixer is closed, 263-287 as
// listed in audio/mixer/mixer.h. A failing open leaves the output closed and the voices untouched.
//
// Threads: a busy word (an atomic exchange) keeps two fills of any back end from overlapping; a caller
// that finds a fill under way gets 0 blocks at once. Closing waits for a fill in progress on another
// thread before it releases the device.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

enum : int16_t {
  MIXER_TYPE_DIRECTSOUND = 0,
  MIXER_TYPE_WAVEOUT = 1,
  MIXER_TYPE_ASIO = 2,
};

extern "C" {

// 1 selects waveOut, 2 ASIO, any other value DirectSound. Change it only while the output is closed.
void SetMixerType(int16_t type);
int16_t GetMixerType(void);

void MixerOpenDS(HWND window);
// Returns the blocks rendered.
int32_t MixerFillDS(int16_t maxBlocks, int16_t leadBlocks);
void MixerCloseDS(void);

// waveOut parameters, before opening: device (-1 the wave mapper), blocks per buffer (at most 1024),
// blocks the notification renders by itself (0: none); the fourth word is not read.
void WAVE_SetMixerParams(int16_t device, int16_t blocksPerBuffer, int16_t blocksPerNotification,
                         int16_t unused);
// ASIO parameters, before opening: driver number, blocks per half, blocks the buffer switch renders by
// itself, and the circular-fill switch.
void ASIO_SetMixerParams(int16_t driver, int16_t blocksPerHalf, int16_t blocksPerSwitch, int32_t circular);

// 1 when the DirectSound primary buffer is emulated in software, 0 when in hardware; 258 (mixer closed),
// 263 (DirectSound output open), 265 (creation failed) or 256 (a later step failed) as the result itself.
int32_t MixerIsDSSoftwareEmulation(HWND window);
int32_t MixerCPUUsage(void);
int32_t GetBogusBufferCount(void);

void DS_MixerOpenDS(HWND window);
int32_t DS_MixerFillDS(int16_t maxBlocks, int16_t leadBlocks);
void DS_MixerCloseDS(void);
void WAVE_MixerOpenDS(HWND window);
int32_t WAVE_MixerFillDS(int16_t maxBlocks, int16_t leadBlocks);
void WAVE_MixerCloseDS(void);
void ASIO_MixerOpenDS(HWND window);
int32_t ASIO_MixerFillDS(int16_t maxBlocks, int16_t leadBlocks);
int32_t ASIO_MixerFillCircular(int16_t maxBlocks, int16_t leadBlocks);
void ASIO_MixerCloseDS(void);

}  // extern "C"

// Read-only views for tests and the options pages.
bool MixerOutputOpen();
int32_t MixerOutputBufferBytes();  // DirectSound buffer, waveOut buffer or ASIO half, in 16-bit stereo bytes
int16_t MixerOutputBlocksPerBuffer();
uint32_t MixerOutputWritePosition();  // DirectSound: byte offset of the next block
uint32_t MixerOutputPlayPosition();   // DirectSound: the primary buffer's play cursor; 0 while closed
double MixerOutputDeviceRate();       // the rate the open device plays at
// DirectSound: blocks rendered on the device's thread because the polling fill was late for a period.
int32_t MixerOutputTopUpBlocks();
void MixerOutputResetForTests();
// Runs `hook` once, inside the next ASIO fill that starts a half, between its claim of the free state and
// its reading of the half the driver named: where a buffer switch on the driver's thread may land.
void MixerOutputSetHalfStartHookForTests(void (*hook)());
// Runs `hook` on the closing thread when a close finds a fill in progress and starts waiting for it.
void MixerOutputSetCloseWaitHookForTests(void (*hook)());
