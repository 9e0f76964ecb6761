#include "platform/win/code_page.h"

#include <gtest/gtest.h>

#include <string>

TEST(CodePageTest, EveryByteRoundTripsAndForeignTextDegradesToQuestionMarks) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);

  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
  EXPECT_EQ(Cp1252ToUtf8("Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(Utf8ToCp1252("\xE6\x97\xA5.wav"), "?.wav");  // not in the code page
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x8E\xB5"), "?");
  EXPECT_EQ(Utf8ToCp1252("Caf\xE9"), "Caf\xE9");    // an old single-byte name stays itself
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "\xC3");          // a cut-off sequence too
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "\xC0\xAF");  // an overlong '/' is no separator

  EXPECT_EQ(CompareNoCaseCp1252("SONG.MIX", "song.mix"), 0);
  EXPECT_EQ(CompareNoCaseCp1252("\xC9t\xE9", "\xE9T\xC9"), 0);  // accented letters fold too
  EXPECT_EQ(CompareNoCaseCp1252("\x8A", "\x9A"), 0);
  EXPECT_LT(CompareNoCaseCp1252("alpha", "Beta"), 0);
  EXPECT_LT(CompareNoCaseCp1252("ab", "abc"), 0);
  EXPECT_NE(CompareNoCaseCp1252("\xD7", "\xF7"), 0);  // the multiplication and division signs are not letters
}
