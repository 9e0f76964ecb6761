// CJoystick: the poller of joystick 0. Positions scaled to -127..+128 ((raw >> 8) - 127), at most one
// reading every 15 ms, the time of the last movement outside a dead zone around the rest position,
// the last driver result, and 32 buttons whose presses are latched until a consumer takes them and
// repeat 135 ms after a taken press while held. The Controller options page shows it. Main thread.
#pragma once

#include <cstdint>

#include "platform/framework/object.h"
#include "platform/win/win_types.h"

inline constexpr int kJoystickButtons = 32;
inline constexpr DWORD kJoystickPollMs = 15;
inline constexpr DWORD kJoystickRepeatMs = 135;
inline constexpr int32_t kJoystickDeadZone = 18;

class CJoystick : public CObject {
 public:
  CJoystick();
  ~CJoystick() override;

  void Poll();
  int32_t GetX() const { return x_; }
  int32_t GetY() const { return y_; }
  // The dead zone around the position read now; 0 (the zone as it was) when the read failed.
  int SetDeadZone(int32_t halfWidth, int32_t halfHeight);
  // The position scaled; 0 and X = Y = 0 when the driver failed. The result is kept either way.
  int ReadPosition(int32_t& x, int32_t& y);

  UINT GetLastResult() const { return lastResult_; }
  DWORD GetLastMovementTime() const { return lastMovement_; }
  const RECT& GetDeadZone() const { return deadZone_; }
  // 1 while button i was down at the last poll.
  int32_t IsButtonDown(int button) const;
  // A latched press of button i, taken: true once per press (and once per repeat while held).
  bool TakeButtonPress(int button);

 private:
  int32_t pressed_[kJoystickButtons] = {};
  int32_t latch_[kJoystickButtons] = {};  // 0 idle, 1 waiting to be taken, -1 taken
  DWORD pressTime_[kJoystickButtons] = {};
  int32_t x_ = 0;
  int32_t y_ = 0;
  DWORD lastPoll_ = 0;
  DWORD lastMovement_ = 0;
  RECT deadZone_{};
  UINT lastResult_ = 0;
};
