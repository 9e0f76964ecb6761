// CJoystick over the manual joystick device and a manual clock: scaling, the dead zone, the 15 ms
// throttle, the button latch with its 135 ms repeat, and a stick that goes away.
#include "services/joystick.h"

#include <gtest/gtest.h>

#include "platform/win/joystick_device.h"
#include "platform/win/wintime.h"

namespace {

class JoystickTest : public ::testing::Test {
 protected:
  JoystickTest() {
    SetMillisecondClock(&clock);
    JoystickSetManualMode(true);
    GetManualJoystick().attached = true;
  }
  ~JoystickTest() override {
    JoystickSetManualMode(false);
    SetMillisecondClock(nullptr);
  }
  ManualClock clock{1000};
};

TEST_F(JoystickTest, AxesAreTheHighByteLessHalf) {
  struct Case {
    DWORD raw;
    int32_t scaled;
  };
  const Case cases[] = {{0, -127}, {255, -127}, {256, -126}, {32768, 1}, {32767, 0}, {65535, 128}};
  for (const Case& c : cases) {
    GetManualJoystick().x = c.raw;
    GetManualJoystick().y = 65535 - c.raw;
    CJoystick stick;
    int32_t x = 99, y = 99;
    EXPECT_EQ(stick.ReadPosition(x, y), 1);
    EXPECT_EQ(x, c.scaled) << c.raw;
    EXPECT_EQ(y, static_cast<int32_t>((65535 - c.raw) >> 8) - 127);
  }
}

TEST_F(JoystickTest, FailedReadsGiveZeroAndKeepTheResult) {
  GetManualJoystick().x = 65535;
  CJoystick stick;
  GetManualJoystick().attached = false;
  int32_t x = 5, y = 5;
  EXPECT_EQ(stick.ReadPosition(x, y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(stick.GetLastResult(), JOYERR_UNPLUGGED);
  GetManualJoystick().driver = false;
  EXPECT_EQ(stick.SetDeadZone(18, 18), 0);
  EXPECT_EQ(stick.GetLastResult(), MMSYSERR_NODRIVER);
}

TEST_F(JoystickTest, AStickMissingAtStartStillHasADeadZoneAroundTheCentre) {
  GetManualJoystick().attached = false;
  CJoystick stick;
  EXPECT_EQ(stick.GetDeadZone().left, -18);
  EXPECT_EQ(stick.GetDeadZone().bottom, 18);
}

TEST_F(JoystickTest, PollsAtMostEvery15Ms) {
  CJoystick stick;
  clock.Advance(15);
  GetManualJoystick().x = 65535;
  stick.Poll();
  EXPECT_EQ(stick.GetX(), 128);
  GetManualJoystick().x = 0;
  GetManualJoystick().buttons = 1;
  clock.Advance(10);
  const uint64_t reads = JoystickDeviceReads();
  stick.Poll();  // too soon: nothing is read, the buttons neither
  EXPECT_EQ(JoystickDeviceReads(), reads);
  EXPECT_EQ(stick.GetX(), 128);
  EXPECT_EQ(stick.IsButtonDown(0), 0);
  clock.Advance(5);
  stick.Poll();
  EXPECT_EQ(stick.GetX(), -127);
  EXPECT_EQ(stick.IsButtonDown(0), 1);
}

TEST_F(JoystickTest, AfterAFailedReadTheNextPollReadsAtOnce) {
  CJoystick stick;
  clock.Advance(20);
  GetManualJoystick().attached = false;
  stick.Poll();
  EXPECT_EQ(stick.GetLastResult(), JOYERR_UNPLUGGED);
  GetManualJoystick().attached = true;
  GetManualJoystick().x = 65535;
  clock.Advance(1);
  stick.Poll();
  EXPECT_EQ(stick.GetX(), 128);
  EXPECT_EQ(stick.GetLastResult(), JOYERR_NOERROR);
}

TEST_F(JoystickTest, DeadZoneHoldsLeftAndTopButNotRightAndBottom) {
  // Rest at raw 127 * 256 = 0 scaled.
  GetManualJoystick().x = GetManualJoystick().y = 127 * 256;
  CJoystick stick;
  struct Case {
    int32_t dx;
    bool moves;
  };
  const Case cases[] = {{0, false}, {17, false}, {-18, false}, {18, true}, {-19, true}};
  DWORD last = stick.GetLastMovementTime();
  for (const Case& c : cases) {
    GetManualJoystick().x = static_cast<DWORD>((127 + c.dx) * 256);
    clock.Advance(20);
    stick.Poll();
    EXPECT_EQ(stick.GetLastMovementTime() != last, c.moves) << c.dx;
    last = stick.GetLastMovementTime();
  }
}

TEST_F(JoystickTest, HeldButtonRepeatsAfterEachTakenPress) {
  CJoystick stick;
  GetManualJoystick().buttons = 1u << 31;
  int presses = 0;
  // Held for one second, polled every 15 ms, each press taken as soon as it shows.
  for (int t = 0; t < 1000; t += 15) {
    clock.Advance(15);
    stick.Poll();
    if (stick.TakeButtonPress(31)) ++presses;
  }
  // The first at once, then one whenever more than 135 ms passed since the last: every tenth poll.
  EXPECT_EQ(presses, 7);
  EXPECT_FALSE(stick.TakeButtonPress(31));
  EXPECT_FALSE(stick.TakeButtonPress(0));

  // Released, the latch clears; the next press is reported at once.
  GetManualJoystick().buttons = 0;
  clock.Advance(15);
  stick.Poll();
  EXPECT_EQ(stick.IsButtonDown(31), 0);
  GetManualJoystick().buttons = 1u << 31;
  clock.Advance(15);
  stick.Poll();
  EXPECT_TRUE(stick.TakeButtonPress(31));
}

TEST_F(JoystickTest, UntakenPressStaysLatched) {
  CJoystick stick;
  GetManualJoystick().buttons = 4;
  clock.Advance(15);
  stick.Poll();
  GetManualJoystick().buttons = 0;
  clock.Advance(15);
  stick.Poll();
  EXPECT_TRUE(stick.TakeButtonPress(2));  // the press waited for its consumer
}

}  // namespace
