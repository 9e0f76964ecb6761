/*
 * Puts a hand-driven clock behind the time functions for one scope, then reads the system clock
 * without it.
 */
#include "platform/win/wintime.h"

#include <gtest/gtest.h>

TEST(ClockTest, ManualClockDrivesEveryReaderAndWrapsUnsigned) {
  {
    ScopedManualClock scoped(0xFFFFFF00u);
    ManualClock& clock = scoped.clock();
    DWORD t0 = timeGetTime();
    EXPECT_EQ(t0, 0xFFFFFF00u);
    EXPECT_EQ(GetTickCount(), t0);
    clock.Advance(0x200);  // past the wrap
    DWORD t1 = timeGetTime();
    // 0xFFFFFF00 + 0x200 keeps only its low 32 bits, 0x100; the unsigned difference is still
    // 0x200.
    EXPECT_EQ(t1, 0x100u);
    EXPECT_EQ(static_cast<DWORD>(t1 - t0), 0x200u);

    Sleep(1700);  // the splash wait: no real time passes, the clock moves
    EXPECT_EQ(static_cast<DWORD>(timeGetTime() - t1), 1700u);
    EXPECT_EQ(clock.SleptMs(), 1700u);

    clock.SetAdvanceOnSleep(false);
    Sleep(5);
    // Sleep still adds to the slept total, but time stands still.
    EXPECT_EQ(static_cast<DWORD>(timeGetTime() - t1), 1700u);
    EXPECT_EQ(clock.SleptMs(), 1705u);
  }
  EXPECT_EQ(GetMillisecondClock(), nullptr);
}

TEST(ClockTest, SystemClockNeverRunsBackwards) {
  DWORD a = timeGetTime();
  DWORD b = timeGetTime();
  EXPECT_LT(static_cast<DWORD>(b - a), 1000u);  // unsigned difference stays small
}
