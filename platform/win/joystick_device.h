// Joystick 0 as the multimedia joystick functions report it, over SDL2's joystick API: positions in
// 0..65535 per axis (SDL's -32768..32767 moved up by 32768), buttons as a bit mask, and the driver
// results the studio shows. Tests switch to a manual device whose state they set. Main thread.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

constexpr UINT JOYSTICKID1 = 0;
constexpr UINT JOYERR_NOERROR = 0;
constexpr UINT MMSYSERR_NODRIVER = 6;
constexpr UINT JOYERR_PARMS = 165;
constexpr UINT JOYERR_UNPLUGGED = 167;

constexpr DWORD JOY_RETURNX = 0x00000001;
constexpr DWORD JOY_RETURNY = 0x00000002;
constexpr DWORD JOY_RETURNBUTTONS = 0x00000080;

struct JOYINFOEX {
  DWORD dwSize = sizeof(JOYINFOEX);
  DWORD dwFlags = 0;
  DWORD dwXpos = 0;
  DWORD dwYpos = 0;
  DWORD dwButtons = 0;
};

// The fields asked for in dwFlags, for joystick `id` (only 0 exists). JOYERR_NOERROR; MMSYSERR_NODRIVER
// when there is no joystick support at all; JOYERR_UNPLUGGED when no stick is attached; JOYERR_PARMS
// for another id or a null record.
UINT joyGetPosEx(UINT id, JOYINFOEX* info);

// ---- Manual device (tests) ----
// On: joyGetPosEx answers from the state below and SDL is not touched. Off: SDL again, and the manual
// state goes back to "driver present, nothing attached".
void JoystickSetManualMode(bool on);
struct ManualJoystick {
  bool driver = true;     // false: MMSYSERR_NODRIVER
  bool attached = false;  // false: JOYERR_UNPLUGGED
  DWORD x = 32768, y = 32768;
  DWORD buttons = 0;
};
ManualJoystick& GetManualJoystick();
// How many reads reached the device (position or buttons), manual or not.
uint64_t JoystickDeviceReads();

// Closes the SDL joystick and its subsystem (tests, shut-down).
void JoystickDeviceShutdown();
