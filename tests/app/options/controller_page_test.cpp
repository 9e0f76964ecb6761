// The Controller page: the joystick shown live through the manual device on timer 66, the status
// texts and Calibrate, the scratch lists, the stillness timeout's range; the size-list parser and the
// view's mapping.
#include <gtest/gtest.h>

#include "platform/display/screen.h"
#include "platform/win/joystick_device.h"
#include "platform/win/wintime.h"
#include "tests/app/options/options_fixture.h"

namespace {

using options_test::OptionsTest;
using plivex_widgets::Answerer;
using plivex_widgets::SheetDriver;
using Entries = std::vector<CJoystickOptionsTab::SizeEntry>;

TEST(ControllerPage, SizeEntriesParse) {
  const Entries given = CJoystickOptionsTab::ParseSizeEntries(
      "16th note,120,8th note,240,1 beat,480,1.5 beats,720,2 beats,960,2.5 beats,1200,3 beats, 1440, 3.5 "
      "beats,1680,1 bar, 1920");
  ASSERT_EQ(given.size(), 9u);
  EXPECT_EQ(given[0].label, "16th note");
  EXPECT_EQ(given[0].ticks, 120);
  EXPECT_EQ(given[6].label, "3 beats");
  EXPECT_EQ(given[6].ticks, 1440);
  EXPECT_EQ(given[7].label, "3.5 beats");
  EXPECT_EQ(given[8].label, "1 bar");
  EXPECT_EQ(given[8].ticks, 1920);
  // A label without a value ends the list.
  EXPECT_EQ(CJoystickOptionsTab::ParseSizeEntries("a,1,b,2,c").size(), 2u);
  EXPECT_TRUE(CJoystickOptionsTab::ParseSizeEntries("").empty());
  std::string many;
  for (int i = 0; i < 20; ++i) many += "x," + std::to_string(i) + ",";
  const Entries capped = CJoystickOptionsTab::ParseSizeEntries(many.c_str());
  ASSERT_EQ(capped.size(), 16u);
  EXPECT_EQ(capped[15].ticks, 15);
}

TEST(ControllerPage, StatusTextsAndMapping) {
  struct Case {
    UINT result;
    UINT text;
  };
  const Case cases[] = {{0, 5019}, {6, 5021}, {165, 5020}, {167, 5020}, {1, 5023}, {166, 5023}};
  for (const Case& c : cases) EXPECT_EQ(CJoystickOptionsTab::StatusTextId(c.result), c.text) << c.result;
  // A view 100 wide after the shrink: the centre lands at 49, not 50.
  EXPECT_EQ(CJoystickOptionsTab::MapAxis(10, 110, -127), 10);
  EXPECT_EQ(CJoystickOptionsTab::MapAxis(10, 110, 0), 59);
  EXPECT_EQ(CJoystickOptionsTab::MapAxis(10, 110, 128), 110);
}

TEST_F(OptionsTest, ControllerShowsTheStickLive) {
  ManualClock clock(5000);
  SetMillisecondClock(&clock);
  GetManualJoystick().driver = false;
  Answerer ans;
  ans.PropertySheet([&](SheetDriver& s) {
    EXPECT_EQ(s.ActivePage(), 0);
    EXPECT_EQ(s.Text(1482), "Status:");
    EXPECT_EQ(s.Count(1480), 9);
    EXPECT_EQ(s.ItemText(1485, 8), "1 bar");
    ASSERT_EQ(s.Count(1486), 4);
    EXPECT_EQ(s.ItemText(1486, 0), "beginning");
    EXPECT_EQ(s.ItemText(1486, 3), "loudest part");
    auto tick = [&] {
      clock.Advance(100);
      s.Do([&](HWND) { ::SendMessage(s.PageWindow(), WM_TIMER, kControllerViewTimer, 0); });
      s.Paint();
    };
    tick();
    EXPECT_EQ(s.Text(1481), "ALERT: There is no joystick installed.");
    EXPECT_FALSE(s.Enabled(1483));
    GetManualJoystick().driver = true;
    tick();
    EXPECT_EQ(s.Text(1481), "ALERT: The joystick is unplugged.");
    GetManualJoystick().attached = true;
    GetManualJoystick().x = 65535;
    tick();
    EXPECT_EQ(s.Text(1481), "There is a joystick connected to this system.");
    EXPECT_TRUE(s.Enabled(1483));
    // The dot follows the stick: against the picture with the stick at rest (the dot in the middle),
    // what changes lies right of the middle with the stick right and left of it with the stick left.
    auto* page = dynamic_cast<CJoystickOptionsTab*>(CWnd::FromHandlePermanent(s.PageWindow()));
    ASSERT_NE(page, nullptr);
    RECT view = page->viewRect;
    ClientToScreen(s.PageWindow(), reinterpret_cast<POINT*>(&view.left));
    ClientToScreen(s.PageWindow(), reinterpret_cast<POINT*>(&view.right));
    ASSERT_GT(view.right - view.left, 20);
    auto picture = [&](DWORD x) {
      GetManualJoystick().x = x;
      tick();
      const std::vector<uint32_t> screen = plivex_display::CaptureScreen();
      const size_t screenWidth = static_cast<size_t>(plivex_display::CurrentScreenMode().width);
      std::vector<uint32_t> pixels;
      for (int py = view.top; py < view.bottom; ++py)
        for (int px = view.left; px < view.right; ++px)
          pixels.push_back(screen[static_cast<size_t>(py) * screenWidth + static_cast<size_t>(px)]);
      return pixels;
    };
    // The mean column of the pixels that differ between two pictures, or -1 when none do.
    auto changedColumn = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
      const int width = view.right - view.left;
      long sum = 0, count = 0;
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) sum += static_cast<long>(i % static_cast<size_t>(width)), ++count;
      return count ? static_cast<int>(sum / count) : -1;
    };
    const std::vector<uint32_t> right = picture(65535);
    const std::vector<uint32_t> rest = picture(32768);
    const std::vector<uint32_t> left = picture(0);
    const int middle = (view.right - view.left) / 2;
    EXPECT_GT(changedColumn(right, rest), middle);
    const int leftColumn = changedColumn(left, rest);
    EXPECT_NE(leftColumn, -1);
    EXPECT_LT(leftColumn, middle);
    EXPECT_EQ(changedColumn(picture(65535), right), -1);  // the same stick, the same picture
    s.Click(1483);
    // The page's own values are checked but kept nowhere.
    s.Select(1480, 3).SetCheck(1473, true).Type(1477, "250");
    EXPECT_TRUE(s.ApplyEnabled());
    s.Ok();
  });
  ans.MessageBox(IDOK);
  ShowOptionsSheet();
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(ans.Seen()[1].text, "Joystick calibration is not available yet.");
  // Its Apply saves the other settings.
  EXPECT_TRUE(std::filesystem::exists(Host("Default.prf")));
  EXPECT_TRUE(std::filesystem::exists(Host("Default.pfm")));
  SetMillisecondClock(nullptr);
}

}  // namespace
