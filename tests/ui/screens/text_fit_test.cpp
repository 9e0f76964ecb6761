// Fitting panel texts into their rectangles, with a measure of 7 pixels a character, and the pan bar.
#include "ui/screens/text_fit.h"

#include <gtest/gtest.h>

namespace {

int SevenEach(const std::string& s) { return 7 * static_cast<int>(s.size()); }

TEST(TextFit, HeadShortensTailStays) {
  struct Case {
    const char* text;
    int width;
    const char* shown;
  };
  const Case cases[] = {
      {"Short", 70, "Short"},  // fits as it is
      {"Sunday Morning Groove~q / 1.2 Meg", 140, "Sunday... / 1.2 Meg"},
      {"Long name with blanks   end~q!", 63, "Long...!"},  // blanks before the dots go
      {"X", 0, "X"},                                       // one character is never shortened
      {"AB~q tail that never fits", 7, "A... tail that never fits"},
      {"~~ | bar drawn whole and wide", 7, " | bar drawn whole and wide"},
      {"~qonly a tail", 7, "only a tail"},
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FitStudioText(c.text, c.width, SevenEach), c.shown) << c.text;
}

TEST(TextFit, PanBarPlaces) {
  struct Case {
    int pan;
    int place;
    char mark;
  };
  for (const Case& c :
       {Case{0, 0, '|'}, Case{8, 0, '|'}, Case{9, 1, '|'}, Case{53, 5, '|'}, Case{60, 6, '|'},
        Case{61, 7, '0'}, Case{64, 7, '0'}, Case{66, 7, '0'}, Case{67, 8, '|'}, Case{82, 8, '|'},
        Case{83, 9, '|'}, Case{118, 12, '|'}, Case{119, 13, '|'}, Case{127, 13, '|'}}) {
    const std::string bar = PanBarText(c.pan);
    ASSERT_EQ(bar.size(), 16u);
    EXPECT_EQ(bar.substr(0, 2), "~~");
    for (int i = 0; i < 14; ++i) EXPECT_EQ(bar[2 + i], i == c.place ? c.mark : ' ') << c.pan << " at " << i;
  }
}

}  // namespace
