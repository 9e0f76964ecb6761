/*
 * Builds text from printf-style formats and typed arguments, and checks what happens when the two
 * disagree. Whether a mismatch throws is one setting shared by the tests, so the test that turns
 * it off has to turn it on again.
 */
#include "resources/format.h"

#include <gtest/gtest.h>

TEST(FormatText, ConversionsMatchPrintf) {
  struct Case {
    const char* format;
    std::initializer_list<FormatArg> args;
    const char* expected;
  };
  // 3.25 lies exactly halfway and rounds to the even digit, 3.2. With %*d the first argument is
  // the width, so 5 and 42 give three spaces and 42.
  const Case cases[] = {
      {"Trouble filling Mixer. %d", {265}, "Trouble filling Mixer. 265"},
      {"%1.1f Meg", {3.25}, "3.2 Meg"},
      {"Couldn't load %s.", {"a.trk"}, "Couldn't load a.trk."},
      {"GAlloc Failed on %ld bytes.", {int64_t{4096}}, "GAlloc Failed on 4096 bytes."},
      {"Slot #%i", {3}, "Slot #3"},
      {"%08X|%x|%u", {0xBEEFu, 255, -1}, "0000BEEF|ff|4294967295"},
      {"%-4d|%4s|%c", {7, "ab", 'Z'}, "7   |  ab|Z"},
      {"100%% done", {}, "100% done"},
      {"%*d", {5, 42}, "   42"},
      {"%d", {int64_t{0x100000001}}, "1"},  // a 32-bit int
  };
  for (const auto& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
}

TEST(FormatText, MismatchesThrowInTests) {
  ASSERT_TRUE(FormatMismatchThrows());
  EXPECT_THROW(FormatText("%d", {"text"}), FormatError);
  EXPECT_THROW(FormatText("%s", {5}), FormatError);
  EXPECT_THROW(FormatText("%f", {5}), FormatError);
  EXPECT_THROW(FormatText("%d %d", {5}), FormatError);
  EXPECT_THROW(FormatText("%d", {5, 6}), FormatError);
  EXPECT_THROW(FormatText("%q", {5}), FormatError);
  EXPECT_THROW(FormatText("tail %", {}), FormatError);
  EXPECT_THROW(FormatStringId(999999, {}), FormatError);
}

TEST(FormatText, MismatchesPrintAQuestionMarkInTheStudio) {
  SetFormatMismatchThrows(false);
  // A mismatched argument is still used up: "x" goes to %d and 3 to %s, so both print a question
  // mark.
  EXPECT_EQ(FormatText("a %d b %s", {"x", 3}), "a ? b ?");
  EXPECT_EQ(FormatText("n=%d", {}), "n=?");
  SetFormatMismatchThrows(true);
}

TEST(FormatText, CountsArguments) {
  EXPECT_EQ(CountFormatArguments("none"), 0);
  // The doubled percent sign takes no argument.
  EXPECT_EQ(CountFormatArguments("%s\n\n%s %%"), 2);
  EXPECT_EQ(CountFormatArguments("%*d"), 2);
  EXPECT_EQ(CountFormatArguments("bad %"), -1);
}

TEST(FormatStringId, FormatsATableEntry) {
  EXPECT_EQ(FormatStringId(391, {288}), "Trouble filling Mixer. 288");
  EXPECT_EQ(FormatStringId(641, {"x.rm", "locked"}), "Cannot Export to 'x.rm'.\n\nlocked");
}
