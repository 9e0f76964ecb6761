#include "services/joystick.h"

#include "platform/win/joystick_device.h"
#include "platform/win/wintime.h"

namespace {

// Left and top inside, right and bottom outside.
bool InRect(const RECT& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

CJoystick::CJoystick() {
  lastPoll_ = GetTickCount();
  // Until a stick answers, the zone stands around the centre, so it is never left undefined.
  deadZone_ = RECT{-kJoystickDeadZone, -kJoystickDeadZone, kJoystickDeadZone, kJoystickDeadZone};
  SetDeadZone(kJoystickDeadZone, kJoystickDeadZone);
}

CJoystick::~CJoystick() = default;

int CJoystick::ReadPosition(int32_t& x, int32_t& y) {
  JOYINFOEX info;
  info.dwFlags = JOY_RETURNX | JOY_RETURNY;
  lastResult_ = joyGetPosEx(JOYSTICKID1, &info);
  if (lastResult_ != JOYERR_NOERROR) {
    x = y = 0;
    return 0;
  }
  x = static_cast<int32_t>(info.dwXpos >> 8) - 127;
  y = static_cast<int32_t>(info.dwYpos >> 8) - 127;
  return 1;
}

int CJoystick::SetDeadZone(int32_t halfWidth, int32_t halfHeight) {
  int32_t x = 0, y = 0;
  if (!ReadPosition(x, y)) return 0;
  deadZone_ = RECT{x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight};
  return 1;
}

void CJoystick::Poll() {
  if (static_cast<DWORD>(GetTickCount() - lastPoll_) < kJoystickPollMs) return;
  int32_t x = 0, y = 0;
  if (ReadPosition(x, y)) {
    x_ = x;
    y_ = y;
    lastPoll_ = GetTickCount();
    if (!InRect(deadZone_, x, y)) lastMovement_ = lastPoll_;
  }
  JOYINFOEX info;
  info.dwFlags = JOY_RETURNBUTTONS;
  lastResult_ = joyGetPosEx(JOYSTICKID1, &info);
  if (lastResult_ != JOYERR_NOERROR) return;
  const DWORD now = GetTickCount();
  for (int i = 0; i < kJoystickButtons; ++i) {
    const bool down = (info.dwButtons >> i) & 1u;
    pressed_[i] = down ? 1 : 0;
    // A taken press frees its latch once the button is up or the repeat time has passed; the same
    // poll may then latch it again.
    if (latch_[i] == -1 && (!down || static_cast<DWORD>(now - pressTime_[i]) > kJoystickRepeatMs))
      latch_[i] = 0;
    if (latch_[i] == 0 && down) {
      latch_[i] = 1;
      pressTime_[i] = now;
    }
  }
}

int32_t CJoystick::IsButtonDown(int button) const {
  return button >= 0 && button < kJoystickButtons ? pressed_[button] : 0;
}

bool CJoystick::TakeButtonPress(int button) {
  if (button < 0 || button >= kJoystickButtons || latch_[button] != 1) return false;
  latch_[button] = -1;
  return true;
}
