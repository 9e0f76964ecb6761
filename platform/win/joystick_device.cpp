/*
 * Answers joystick reads from one of two sources: a manual state that tests write, or the first
 * SDL stick. SDL's joystick subsystem starts with the first read that needs it, and the stick is
 * opened, closed and reopened as it comes and goes, so a caller only has to poll. The virtual
 * stick is read through the same SDL path and shares the same handle. The state sits in globals
 * without a lock, so calls belong on one thread.
 */
#include "platform/win/joystick_device.h"

#include <SDL.h>

#include "platform/win/joystick_device_testing.h"

namespace {

bool g_manual = false;
ManualJoystick g_state;
uint64_t g_reads = 0;
bool g_sdlUp = false;
bool g_sdlFailed = false;
SDL_Joystick* g_stick = nullptr;
int g_virtualIndex = -1;

// A failed start is remembered, so later reads fail at once instead of trying again;
// JoystickDeviceShutdown clears that.
bool EnsureSdl() {
  if (g_sdlUp) return true;
  if (g_sdlFailed) return false;
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    g_sdlFailed = true;
    return false;
  }
  g_sdlUp = true;
  return true;
}

void CloseStick() {
  if (g_stick) SDL_JoystickClose(g_stick);
  g_stick = nullptr;
}

// The open stick at index 0, opened when one is attached; nullptr when none.
SDL_Joystick* Stick() {
  // The update comes first so that the attached check sees the present state; a stick pulled out
  // is closed here and another can be opened in the same call.
  SDL_JoystickUpdate();
  if (g_stick && !SDL_JoystickGetAttached(g_stick)) CloseStick();
  if (!g_stick && SDL_NumJoysticks() > 0) g_stick = SDL_JoystickOpen(0);
  return g_stick;
}

// A missing axis reads as the centre. Otherwise -32768 gives 0, 0 gives 32768 and 32767 gives
// 65535.
DWORD AxisPosition(SDL_Joystick* stick, int axis) {
  if (axis >= SDL_JoystickNumAxes(stick)) return 32768;
  return static_cast<DWORD>(static_cast<int32_t>(SDL_JoystickGetAxis(stick, axis)) + 32768);
}

}  // namespace

UINT joyGetPosEx(UINT id, JOYINFOEX* info) {
  if (id != JOYSTICKID1 || !info) return JOYERR_PARMS;
  // Counted before the device is asked, so reads that end in "no driver" or "unplugged" count too.
  ++g_reads;
  DWORD x = 32768, y = 32768, buttons = 0;
  if (g_manual) {
    if (!g_state.driver) return MMSYSERR_NODRIVER;
    if (!g_state.attached) return JOYERR_UNPLUGGED;
    x = g_state.x & 0xFFFF;
    y = g_state.y & 0xFFFF;
    buttons = g_state.buttons;
  } else {
    if (!EnsureSdl()) return MMSYSERR_NODRIVER;
    SDL_Joystick* stick = Stick();
    if (!stick) return JOYERR_UNPLUGGED;
    x = AxisPosition(stick, 0);
    y = AxisPosition(stick, 1);
    const int count = SDL_JoystickNumButtons(stick);
    // The mask has 32 bits, so buttons from index 32 on are left out; button 3 alone gives 8.
    for (int i = 0; i < count && i < 32; ++i) {
      if (SDL_JoystickGetButton(stick, i)) buttons |= 1u << i;
    }
  }
  if (info->dwFlags & JOY_RETURNX) info->dwXpos = x;
  if (info->dwFlags & JOY_RETURNY) info->dwYpos = y;
  if (info->dwFlags & JOY_RETURNBUTTONS) info->dwButtons = buttons;
  return JOYERR_NOERROR;
}

void JoystickSetManualMode(bool on) {
  g_manual = on;
  g_state = ManualJoystick{};
}

ManualJoystick& GetManualJoystick() { return g_state; }

uint64_t JoystickDeviceReads() { return g_reads; }

void JoystickDeviceShutdown() {
  CloseStick();
  // Detaching needs the subsystem still running, so it comes before the quit.
  if (g_virtualIndex >= 0) DetachVirtualJoystickForTests();
  if (g_sdlUp) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  g_sdlUp = false;
  g_sdlFailed = false;
}

bool AttachVirtualJoystickForTests() {
  if (!EnsureSdl()) return false;
  if (g_virtualIndex >= 0) return true;
  g_virtualIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
  return g_virtualIndex >= 0;
}

namespace {
SDL_Joystick* VirtualStick() {
  if (g_virtualIndex < 0) return nullptr;
  return Stick();
}
}  // namespace

void SetVirtualJoystickAxisForTests(int axis, int16_t value) {
  if (SDL_Joystick* s = VirtualStick()) SDL_JoystickSetVirtualAxis(s, axis, value);
}

void SetVirtualJoystickButtonForTests(int button, bool down) {
  if (SDL_Joystick* s = VirtualStick()) SDL_JoystickSetVirtualButton(s, button, down ? 1 : 0);
}

void DetachVirtualJoystickForTests() {
  if (g_virtualIndex < 0) return;
  CloseStick();
  SDL_JoystickDetachVirtual(g_virtualIndex);
  g_virtualIndex = -1;
}
