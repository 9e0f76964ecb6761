// The credits scroller on the credits screen: where the picture is after so many ticks of its timer,
// and its start again from the bottom once it has left the top.
#include <gtest/gtest.h>

#include "tests/ui/screens/studio_fixture.h"
#include "tools/skin/skin_files.h"

using namespace screens_test;

namespace {

class Credits : public StudioScreenTest {
 protected:
  // A short picture of our own in place of the real one, so that it scrolls out in few ticks.
  void UseShortPicture(int width, int height) {
    Canvas picture(width, height, MakeRgb(200, 200, 40));
    plivex_test::WriteBytes(program / "drivers" / "Credits.bmp", EncodeBmp24(picture));
  }
};

TEST_F(Credits, TheRealPictureScrollsIntoTheColumn) {
  Open(32);
  ui->ShowCredits();
  CCreditsWnd& credits = ui->GetCredits();
  ASSERT_TRUE(credits.IsRunning());
  EXPECT_EQ(credits.GetPictureWidth(), 280);
  EXPECT_GT(credits.GetPictureHeight(), 334);
  for (int i = 0; i < 20; ++i) {
    clock.clock().Advance(100);
    PumpWaitingMessages();
  }
  EXPECT_EQ(credits.GetPosition(), 334 - 56 - 40);
}

TEST_F(Credits, ScrollsTwoPixelsATickAndStartsAgain) {
  UseShortPicture(120, 61);
  Open(32);
  ui->ShowCredits();
  CCreditsWnd& credits = ui->GetCredits();
  ASSERT_TRUE(credits.IsRunning());
  const int height = credits.GetPictureHeight();
  ASSERT_EQ(height, 61);
  int ox = 0, oy = 0;
  ui->GetScreenOffset(&ox, &oy);
  // Right-aligned in the column from x 300 to 600, y 50 to 384 of the skin.
  EXPECT_EQ(credits.GetScreenRect().right, ox + 600);
  EXPECT_EQ(credits.GetScreenRect().left, ox + 600 - credits.GetPictureWidth());
  EXPECT_EQ(credits.GetScreenRect().top, oy + 50);
  EXPECT_EQ(credits.GetScreenRect().bottom, oy + 384);
  const int start = 334 - 56;
  EXPECT_EQ(credits.GetPosition(), start);

  // Ticks arrive as timer 5643 every 100 ms.
  for (int i = 0; i < 10; ++i) {
    clock.clock().Advance(100);
    PumpWaitingMessages();
  }
  EXPECT_EQ(credits.GetPosition(), start - 20);

  // The last tick that leaves part of the picture in sight, then the restart.
  const int ticksToEnd = (start + height) / 2 - 10;
  for (int i = 0; i < ticksToEnd; ++i) credits.Tick();
  EXPECT_EQ(credits.GetPosition(), start - 2 * (ticksToEnd + 10));
  EXPECT_GE(credits.GetPosition(), -height);
  while (credits.GetPosition() - 2 >= -height) credits.Tick();
  credits.Tick();
  EXPECT_EQ(credits.GetPosition(), start);

  // The picture is on the screen where the position says: its top row at the column's top + position.
  for (int i = 0; i < 100; ++i) credits.Tick();
  const int shownTop = credits.GetScreenRect().top + credits.GetPosition();
  EXPECT_EQ(plivex_display::CaptureScreenPixel(credits.GetScreenRect().left + 5, shownTop + 1),
            RGB(200, 200, 40));
  EXPECT_NE(plivex_display::CaptureScreenPixel(credits.GetScreenRect().left + 5, shownTop - 2),
            RGB(200, 200, 40));

  // Another screen stops it.
  ui->ShowRemixingStudio();
  EXPECT_FALSE(credits.IsRunning());
  EXPECT_FALSE(credits.HasPicture());
  // Clicks over the column reach the studio again.
  const RECT column = credits.GetScreenRect();
  EXPECT_EQ(WindowFromPoint(POINT{(column.left + column.right) / 2, (column.top + column.bottom) / 2}), main);
  const int stopped = credits.GetPosition();
  clock.clock().Advance(500);
  PumpWaitingMessages();
  EXPECT_EQ(credits.GetPosition(), stopped);
  // And the credits screen starts it again from the bottom.
  ui->ShowCredits();
  EXPECT_TRUE(credits.IsRunning());
  EXPECT_EQ(credits.GetPosition(), start);
}

TEST_F(Credits, NoPictureNoScroller) {
  std::filesystem::remove(program / "drivers" / "Credits.bmp");
  Open(32);
  ui->ShowCredits();
  EXPECT_EQ(ui->GetScreenType(), kScreenCredits);
  EXPECT_FALSE(ui->GetCredits().IsRunning());
  ui->GetCredits().Tick();
}

}  // namespace
