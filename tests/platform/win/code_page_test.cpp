#include "platform/win/code_page.h"

#include <gtest/gtest.h>

#include <iterator>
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

// UTF-8 is the code page: valid sequences are characters, any other byte is its Windows-1252 character.
TEST(CodePageTest, CharactersAreUtf8SequencesOrSingleWindows1252Bytes) {
  struct Case {
    const char* text;
    size_t at;
    size_t length;
    uint32_t codePoint;
  } cases[] = {
      {"a", 0, 1, 'a'},
      {"\xC3\xA9", 0, 2, 0xE9},
      {"\xE6\x97\xA5", 0, 3, 0x65E5},
      {"\xF0\x9F\x8E\xB5", 0, 4, 0x1F3B5},
      {"\xE9t\xE9", 0, 1, 0xE9},        // an older single-byte name
      {"\x80", 0, 1, 0x20AC},           // the euro sign of Windows-1252
      {"\xE6\x97", 0, 1, 0xE6},         // a sequence cut short is bytes
      {"\xC0\xAF", 0, 1, 0xC0},         // overlong
      {"\xED\xA0\x80", 0, 1, 0xED},     // a surrogate half
      {"x\xE6\x97\xA5", 2, 1, 0x2014},  // inside a character, a byte stands alone (0x97: the dash)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t cp = 0;
    EXPECT_EQ(TextCharAt(c.text, c.at, &cp), c.length);
    EXPECT_EQ(cp, c.codePoint);
  }
  EXPECT_EQ(TextCharAt("ab", 2, nullptr), 0u);
  EXPECT_TRUE(IsValidUtf8("\xE6\x97\xA5\xE6\x9C\xAC.wav"));
  EXPECT_FALSE(IsValidUtf8("Caf\xE9.wav"));
  EXPECT_EQ(TextCharCount("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.wav"), 7u);
  EXPECT_EQ(TextToUtf8("\xE6\x97\xA5 Caf\xE9 \x80"), "\xE6\x97\xA5 Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(CodePageTest, CutsFallBetweenCharacters) {
  const std::string name = "ab\xE6\x97\xA5\xC3\xA9";  // a b 日 é
  const size_t expected[] = {0, 1, 2, 2, 2, 5, 5, 7, 7};
  for (size_t room = 0; room < std::size(expected); ++room)
    EXPECT_EQ(TextFitBytes(name, room), expected[room]) << room;
  EXPECT_EQ(TextCharStartAtOrBefore(name, 4), 2u);
  EXPECT_EQ(TextCharStartAtOrBefore(name, 6), 5u);
  EXPECT_EQ(TextCharStartAtOrBefore("\xE9\xE9", 1), 1u);  // single bytes are characters of their own
}

TEST(CodePageTest, NamesCompareAndMatchWithoutCaseInEveryScript) {
  EXPECT_EQ(CompareNoCaseText("SONG.MIX", "song.mix"), 0);
  EXPECT_EQ(CompareNoCaseText("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"), 0);                // ÉTÉ / été
  EXPECT_EQ(CompareNoCaseText("\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"), 0);  // ΣΟΦ / σοφ
  EXPECT_EQ(CompareNoCaseText("\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"), 0);  // МИР / мир
  EXPECT_EQ(CompareNoCaseText("\xC5\xBB", "\xC5\xBC"), 0);                                  // Ż / ż
  EXPECT_EQ(CompareNoCaseText("Caf\xE9", "CAF\xC3\x89"), 0);  // an older name finds its UTF-8 twin
  EXPECT_NE(CompareNoCaseText("\xE6\x97\xA5", "\xE6\x9C\xAC"), 0);
  EXPECT_LT(CompareNoCaseText("ab", "abc"), 0);
  EXPECT_GT(CompareNoCaseText("\xE6\x97\xA5", "z"), 0);  // by character, not by byte sign

  EXPECT_TRUE(MatchesNoCase("*.WAV", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.wav"));
  EXPECT_TRUE(MatchesNoCase("?.wav", "\xE6\x97\xA5.wav"));  // '?' is one character, not one byte
  EXPECT_FALSE(MatchesNoCase("?.wav", "\xE6\x97\xA5\xE6\x9C\xAC.wav"));
  EXPECT_TRUE(MatchesNoCase("\xD0\xBC*", "\xD0\x9C\xD0\x98\xD0\xA0.trk"));
  EXPECT_TRUE(MatchesNoCase("a*b*c", "aXbYbZc"));
  EXPECT_FALSE(MatchesNoCase("a*b*c", "aXbYbZ"));
  EXPECT_TRUE(MatchesNoCase("*", ""));
}
