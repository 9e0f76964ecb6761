// CString: byte semantics, clamped ranges and the path operations the studio relies on.
#include "platform/framework/cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The array has no terminator and holds a zero, so the length 4 is passed in; counting to the
// first zero would keep only "a".
TEST(CString, HoldsRawBytesIncludingZeroAndHighBytes) {
  const char raw[] = {'a', '\0', '\xE9', '\xFF'};
  CString s(raw, 4);
  EXPECT_EQ(s.GetLength(), 4);
  EXPECT_EQ(s.GetAt(1), '\0');
  // Plain char may be signed, where 0xE9 reads as -23; the cast makes the comparison with 233 hold
  // either way.
  EXPECT_EQ(static_cast<unsigned char>(s[2]), 0xE9);
  // GetAt answers '\0' at the length itself and below zero instead of failing.
  EXPECT_EQ(s.GetAt(4), '\0');
  EXPECT_EQ(s.GetAt(-1), '\0');
  // High bytes sort above ASCII, as unsigned bytes do.
  EXPECT_LT(CString("z").Compare(CString("\xE9")), 0);
  EXPECT_TRUE(CString("abc") < CString("abd"));
  // Case changes touch ASCII letters only.
  CString u("caf\xE9 mix");
  u.MakeUpper();
  EXPECT_EQ(u, "CAF\xE9 MIX");
  EXPECT_EQ(CString(nullptr), "");
  EXPECT_TRUE(CString().IsEmpty());
}

// A negative start counts as 0 and leaves the count alone, so Mid(-3, 2) is "C:"; a count past the
// end is cut, so Mid(17, 10) of these 18 bytes is "k".
TEST(CString, SubstringsClampTheirRanges) {
  CString s("C:\\Tracks\\Loop.trk");
  struct Case {
    CString got;
    const char* want;
  };
  const Case cases[] = {
      {s.Left(2), "C:"},
      {s.Left(-1), ""},
      {s.Left(100), s},
      {s.Right(3), "trk"},
      {s.Right(100), s},
      {s.Right(-2), ""},
      {s.Mid(10), "Loop.trk"},
      {s.Mid(10, 4), "Loop"},
      {s.Mid(-3, 2), "C:"},
      {s.Mid(17, 10), "k"},
      {s.Mid(40), ""},
      {s.Mid(3, -1), ""},
      {s.SpanIncluding("C:"), "C:"},
      {s.SpanExcluding("\\"), "C:"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CString, FindsFromEitherEnd) {
  CString s("C:\\Tracks\\Loop.TRK");
  EXPECT_EQ(s.ReverseFind('\\'), 9);
  EXPECT_EQ(s.Find('\\'), 2);
  EXPECT_EQ(s.Find('\\', 3), 9);
  EXPECT_EQ(s.Find("Tracks\\"), 3);
  EXPECT_EQ(s.Find(".TRK"), 14);
  EXPECT_EQ(s.Find("x"), -1);
  EXPECT_EQ(s.Find('C', 50), -1);
  EXPECT_EQ(s.Find("", 0), 0);
  EXPECT_EQ(s.FindOneOf(".:"), 1);
  EXPECT_EQ(CString().ReverseFind('\\'), -1);
  CString upper = s;
  upper.MakeUpper();
  EXPECT_NE(upper.Find(".TRK"), -1);
  EXPECT_EQ(s.CompareNoCase("c:\\tracks\\loop.trk"), 0);
  EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
  EXPECT_GT(CString("abcd").CompareNoCase("ABC"), 0);
}

TEST(CString, BufferAccessAndEditing) {
  CString s("ab");
  char* p = s.GetBuffer(10);
  std::strcpy(p, "hello");
  // With no argument ReleaseBuffer takes the length from the zero that strcpy wrote, here 5.
  s.ReleaseBuffer();
  EXPECT_EQ(s, "hello");
  EXPECT_EQ(s.GetLength(), 5);
  p = s.GetBuffer(0);
  p[1] = 'a';
  s.ReleaseBuffer(3);
  EXPECT_EQ(s, "hal");
  s.ReleaseBuffer(99);  // never beyond what the buffer holds
  EXPECT_EQ(s, "hal");
  // GetBufferSetLength fixes the length at 4 at once, so the bytes need no terminator and no
  // ReleaseBuffer follows.
  std::memcpy(s.GetBufferSetLength(4), "wxyz", 4);
  EXPECT_EQ(s, "wxyz");

  CString t("  \tmix name \r\n");
  t.Trim();
  EXPECT_EQ(t, "mix name");
  CString slashes("dir\\\\");
  slashes.TrimRight('\\');
  EXPECT_EQ(slashes, "dir");
  CString r("a.b.c");
  EXPECT_EQ(r.Replace('.', '/'), 2);
  EXPECT_EQ(r, "a/b/c");
  EXPECT_EQ(r.Replace("/", "::"), 2);
  EXPECT_EQ(r, "a::b::c");
  // The edits return different things: Remove the number of bytes taken out, Insert and Delete the
  // new length. Here 4 colons go, leaving "abc", and the insert makes "a-bc", length 4.
  EXPECT_EQ(r.Remove(':'), 4);
  EXPECT_EQ(r.Insert(1, "-"), 4);
  EXPECT_EQ(r.Insert(99, '!'), 5);
  EXPECT_EQ(r, "a-bc!");
  EXPECT_EQ(r.Delete(1, 10), 1);
  EXPECT_EQ(r, "a");
  EXPECT_EQ(r.Delete(5), 1);
}

TEST(CString, ConcatenationAndFormat) {
  CString dir("C:\\Mixes");
  CString path = dir + '\\' + "song" + CString(".mix");
  EXPECT_EQ(path, "C:\\Mixes\\song.mix");
  EXPECT_EQ("x" + CString("y"), "xy");
  path += ".bak";
  EXPECT_STREQ(path, "C:\\Mixes\\song.mix.bak");
  CString f;
  f.Format("%1.1f Meg", 2.25);
  // 2.25 is exact in binary, so one decimal is a tie, and rounding to even gives 2.2, not 2.3.
  EXPECT_EQ(f, "2.2 Meg");
  f.AppendFormat(" %d/%s", 7, "x");
  EXPECT_EQ(f, "2.2 Meg 7/x");
  f.Format("%s", "");
  EXPECT_TRUE(f.IsEmpty());
  CString repeat('-', 3);
  EXPECT_EQ(repeat, "---");
}
