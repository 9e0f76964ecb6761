// A DirectSound-like device: a looping primary buffer that the program writes directly, whose play cursor
// the device thread advances. Two-region lock and unlock, status, restore after loss, buffer and device
// caps, and the device list. Only the primary buffer exists; the studio writes nothing else.
//
// Over SDL2 the primary buffer plays at the rate of its format. The cursor moves in steps of one SDL period
// and is published before the period's bytes are copied out, so a writer that keeps its lead never writes
// into bytes being played.
#pragma once

#include <cstdint>

#include "platform/sound/sound_device.h"

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010;
constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;
constexpr DWORD DSCAPS_CERTIFIED = 0x00000040;

struct DSBUFFERDESC {
  DWORD dwSize;  // sizeof(DSBUFFERDESC)
  DWORD dwFlags;
  DWORD dwBufferBytes;  // 0 for the primary buffer
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;  // null for the primary buffer
};

struct DSBCAPS {
  DWORD dwSize;  // 20
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};

struct DSCAPS {
  DWORD dwSize;  // 96
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwReserved[19];
};
static_assert(sizeof(DSCAPS) == 96);
static_assert(sizeof(DSBCAPS) == 20);

class IDirectSoundBuffer {
 public:
  virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
  virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  // Lock returns one region, or two when it wraps past the end of the buffer.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                       DWORD* secondBytes, DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;
  virtual HRESULT Restore() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

class IDirectSound {
 public:
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IDirectSound() = default;
};

// `device` null is the default output. DSSCL_WRITEPRIMARY claims the sound device (DSERR_ALLOCATED while
// another device holds it) until the object is released.
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** out, void* outer);

using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, const char* description, const char* module, void* context);
// The primary driver first (null GUID), then every output device; stops when the callback returns FALSE.
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);

// Frames the primary buffer's device takes at a time (SDL's period); the write cursor lies this far
// past the play cursor.
inline constexpr int kDirectSoundPeriodFrames = 64;

// Periods the primary buffer created last has played that reached past what was written into it since
// it was made (the device then plays stale bytes); 0 without a buffer.
uint32_t DirectSoundUnderruns();

// Run on the device's thread each time before it takes a period from a primary buffer (in manual mode,
// by DirectSoundManualPlay): whoever writes the buffer can put in what the period still lacks when
// its own writer is late. Null for none.
void DirectSoundSetPeriodHook(void (*hook)());

// What the next DirectSound objects do; SoundResetForTests restores these defaults.
struct DirectSoundScript {
  HRESULT create = DS_OK;
  bool objectDespiteError = false;  // a failing create still hands out an object
  HRESULT cooperativeLevel = DS_OK;
  HRESULT createBuffer = DS_OK;
  HRESULT setFormat = DS_OK;
  HRESULT bufferCaps = DS_OK;
  HRESULT deviceCaps = DS_OK;
  DWORD primaryBytes = 32768;
  DWORD bufferLocation = DSBCAPS_LOCHARDWARE;  // or DSBCAPS_LOCSOFTWARE: an emulated primary buffer
  DWORD deviceFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                      DSCAPS_CONTINUOUSRATE;
  int lockFailures = 0;  // the next this many locks fail with DSERR_INVALIDCALL
  HRESULT unlock = DS_OK;
  const char* deviceNames[4] = {};  // the device list in manual mode
};
DirectSoundScript& DirectSoundTestScript();

// Manual mode controls of the primary buffer created last.
bool DirectSoundManualExists();
void DirectSoundManualSetCursor(DWORD playCursor);
// Plays `bytes` from the cursor (copied to `out` when not null) and advances it; 0 unless playing.
DWORD DirectSoundManualPlay(DWORD bytes, void* out);
// The buffer is lost (as when another program takes the device); the next `restoreFailures` restores fail.
void DirectSoundManualLose(int restoreFailures);
bool DirectSoundManualPlaying();
const uint8_t* DirectSoundManualData(DWORD* bytes);
WAVEFORMATEX DirectSoundManualFormat();
