// CJoystick over SDL's virtual joystick with the injected clock: scaling, the dead zone, the throttle,
// the button repeat, and the stick unplugged midway.
#include <gtest/gtest.h>

#include "platform/win/joystick_device.h"
#include "platform/win/joystick_device_testing.h"
#include "platform/win/wintime.h"
#include "services/joystick.h"

namespace {

TEST(JoystickOverSdl, VirtualStickPolledAndUnplugged) {
  ManualClock clock(1000);
  SetMillisecondClock(&clock);
  JoystickSetManualMode(false);
  if (!AttachVirtualJoystickForTests()) {
    SetMillisecondClock(nullptr);
    GTEST_SKIP() << "no SDL virtual joystick here";
  }
  SetVirtualJoystickAxisForTests(0, -32768 + 127 * 256);  // raw 127 * 256: scaled 0
  SetVirtualJoystickAxisForTests(1, -32768 + 127 * 256);
  CJoystick stick;
  ASSERT_EQ(stick.GetLastResult(), JOYERR_NOERROR);
  EXPECT_EQ(stick.GetDeadZone().left, -18);

  SetVirtualJoystickAxisForTests(0, -32768 + (127 + 17) * 256);  // inside the zone
  clock.Advance(15);
  stick.Poll();
  EXPECT_EQ(stick.GetX(), 17);
  EXPECT_EQ(stick.GetLastMovementTime(), 0u);

  SetVirtualJoystickAxisForTests(0, 32767);
  SetVirtualJoystickButtonForTests(3, true);
  clock.Advance(10);
  stick.Poll();  // too soon
  EXPECT_EQ(stick.GetX(), 17);
  clock.Advance(5);
  stick.Poll();
  EXPECT_EQ(stick.GetX(), 128);
  EXPECT_EQ(stick.GetLastMovementTime(), clock.NowMs());
  EXPECT_TRUE(stick.TakeButtonPress(3));
  clock.Advance(135);
  stick.Poll();
  EXPECT_FALSE(stick.TakeButtonPress(3));  // not more than 135 ms yet
  clock.Advance(15);
  stick.Poll();
  EXPECT_TRUE(stick.TakeButtonPress(3));

  DetachVirtualJoystickForTests();
  clock.Advance(15);
  stick.Poll();
  EXPECT_EQ(stick.GetLastResult(), JOYERR_UNPLUGGED);
  EXPECT_EQ(stick.GetX(), 128);  // the last position read stays
  JoystickDeviceShutdown();
  SetMillisecondClock(nullptr);
}

}  // namespace
