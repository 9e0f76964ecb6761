// The joystick device over SDL's virtual joystick: positions moved into 0..65535, buttons as bits, a
// stick unplugged midway; and the manual device's answers.
#include "platform/win/joystick_device.h"

#include <gtest/gtest.h>

#include "platform/win/joystick_device_testing.h"

namespace {

// The stick starts absent, is attached, read twice and detached. Each reading maps a signed axis
// value to an unsigned one by adding 32768, and sets bit n for button n held down.
TEST(JoystickDevice, VirtualStickThroughSdl) {
  JoystickSetManualMode(false);
  JOYINFOEX info;
  info.dwFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNBUTTONS;
  const UINT before = joyGetPosEx(JOYSTICKID1, &info);
  if (before == MMSYSERR_NODRIVER) GTEST_SKIP() << "no SDL joystick support here";
  ASSERT_EQ(before, JOYERR_UNPLUGGED);  // headless: nothing attached
  ASSERT_TRUE(AttachVirtualJoystickForTests());
  // The two ends of the signed range: -32768 + 32768 gives 0 and 32767 + 32768 gives 65535. The
  // centre, 0, reads as 32768 further down.
  SetVirtualJoystickAxisForTests(0, -32768);
  SetVirtualJoystickAxisForTests(1, 32767);
  // Button 0 sets 0x00000001 and button 31 sets 0x80000000, together 0x80000001. Letting go of
  // button 0 leaves just the top bit.
  SetVirtualJoystickButtonForTests(0, true);
  SetVirtualJoystickButtonForTests(31, true);
  ASSERT_EQ(joyGetPosEx(JOYSTICKID1, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwXpos, 0u);
  EXPECT_EQ(info.dwYpos, 65535u);
  EXPECT_EQ(info.dwButtons, 0x80000001u);
  SetVirtualJoystickAxisForTests(0, 0);
  SetVirtualJoystickButtonForTests(0, false);
  ASSERT_EQ(joyGetPosEx(JOYSTICKID1, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwXpos, 32768u);
  EXPECT_EQ(info.dwButtons, 0x80000000u);
  DetachVirtualJoystickForTests();
  EXPECT_EQ(joyGetPosEx(JOYSTICKID1, &info), JOYERR_UNPLUGGED);
  JoystickDeviceShutdown();
}

TEST(JoystickDevice, ManualAnswersAndBadArguments) {
  JoystickSetManualMode(true);
  JOYINFOEX info;
  info.dwFlags = JOY_RETURNX;
  EXPECT_EQ(joyGetPosEx(JOYSTICKID1, &info), JOYERR_UNPLUGGED);
  GetManualJoystick().attached = true;
  GetManualJoystick().x = 1234;
  // With dwFlags asking for X alone, this 999 must not reach dwYpos, which is to read 0.
  GetManualJoystick().y = 999;
  EXPECT_EQ(joyGetPosEx(JOYSTICKID1, &info), JOYERR_NOERROR);
  EXPECT_EQ(info.dwXpos, 1234u);
  EXPECT_EQ(info.dwYpos, 0u);  // not asked for
  EXPECT_EQ(joyGetPosEx(1, &info), JOYERR_PARMS);
  EXPECT_EQ(joyGetPosEx(JOYSTICKID1, nullptr), JOYERR_PARMS);
  GetManualJoystick().driver = false;
  EXPECT_EQ(joyGetPosEx(JOYSTICKID1, &info), MMSYSERR_NODRIVER);
  JoystickSetManualMode(false);
}

}  // namespace
