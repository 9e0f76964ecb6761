// Text: fonts and metrics, DrawText's layout flags and measuring, TextOut, ink where it belongs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/platform/display/display_fixture.h"

using namespace plivex_test;

namespace {

// The bounding box of the pixels that differ from the background, within a region.
struct Ink {
  // The start values are an empty box turned inside out: left and top lie far beyond a 400 by 300
  // screen and right and bottom before it, so the first differing pixel sets all four through min
  // and max. Right and bottom are the last inked column and row, hence the strict comparisons with
  // a RECT's exclusive edges.
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  int count = 0;
  bool Any() const { return count > 0; }
};

// The region isn't clipped here, so it must lie within the current screen mode.
Ink FindInk(const RECT& region, COLORREF background) {
  std::vector<uint32_t> px = plivex_display::CaptureScreen();
  const int w = plivex_display::CurrentScreenMode().width;
  // A COLORREF keeps red in its low byte while captured pixels keep blue there, so the channels
  // are swapped before comparing: RGB(0, 0, 255) is 0xFF0000 as a COLORREF and 0x0000FF as a
  // pixel.
  const uint32_t bg = (static_cast<uint32_t>(GetRValue(background)) << 16) |
                      (static_cast<uint32_t>(GetGValue(background)) << 8) | GetBValue(background);
  Ink ink;
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x) {
      if (px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] == bg) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      ++ink.count;
    }
  return ink;
}

class TextTest : public DisplayTest {
 protected:
  // Leaves a black screen and a DC holding the font, colour and transparent mode that the tests
  // rely on. FindInk calls with RGB(0, 0, 0) depend on this fill.
  void SetUp() override {
    DisplayTest::SetUp();
    Configure(32, 400, 300);
    dc = GetDC(main);
    RECT all{0, 0, 400, 300};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The panel font of the studio.
    font = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 1, "Arial");
    SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 196, 0));
    SetBkMode(dc, TRANSPARENT);
  }
  // The DC goes first, as a font must not be deleted while it is selected into a DC.
  void TearDown() override {
    ReleaseDC(main, dc);
    DeleteObject(font);
    DisplayTest::TearDown();
  }
  static constexpr RECT kScreen{0, 0, 400, 300};
  HDC dc = nullptr;
  HFONT font = nullptr;
};

TEST_F(TextTest, FontsHaveTheCellHeightTheyAskFor) {
  struct FontCase {
    int height;
    int weight;
    DWORD italic;
  };
  const FontCase cases[] = {{14, 400, 0}, {14, 700, 0}, {14, 400, 1}, {16, 400, 0}, {24, 400, 0}};
  for (const auto& c : cases) {
    HFONT f = CreateFontA(c.height, 0, 0, 0, c.weight, c.italic, 0, 0, 0, 0, 0, 0, 1, "Arial");
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    // The cell may come out up to two pixels short but not taller than asked: a height of 14
    // accepts 12 to 14.
    EXPECT_LE(tm.tmHeight, c.height) << c.height;
    EXPECT_GE(tm.tmHeight, c.height - 2) << c.height;
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_GT(tm.tmAveCharWidth, 3);
    // The earlier font goes back in before this one is deleted, so the DC doesn't hold a dead
    // handle in the next round.
    SelectObject(dc, old);
    DeleteObject(f);
  }
  // Bold is wider; a negative height is the character height, so the cell is taller.
  SIZE normal, bold;
  GetTextExtentPoint32(dc, "Plivex Studio", 13, &normal);
  HFONT b = CreateFontA(16, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 1, "Arial");
  SelectObject(dc, b);
  GetTextExtentPoint32(dc, "Plivex Studio", 13, &bold);
  EXPECT_GT(bold.cx, normal.cx);
  HFONT em = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 1, "Arial");
  SelectObject(dc, em);
  TEXTMETRICA tm;
  GetTextMetrics(dc, &tm);
  EXPECT_GT(tm.tmHeight, 16);
  // The negative-height font is still selected here, so the fixture's font has to replace it
  // before the two are deleted.
  SelectObject(dc, font);
  DeleteObject(b);
  DeleteObject(em);
  // The font's description comes back as it was made.
  LOGFONTA lf{};
  // GetObject returns the number of bytes it stored, so a full structure means every field checked
  // below was filled in.
  ASSERT_EQ(GetObject(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, 16);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  EXPECT_EQ(lf.lfPitchAndFamily, 1);
}

TEST_F(TextTest, MeasuringGrowsWithTheTextAndCalcRectDrawsNothing) {
  SIZE a, ab, empty;
  ASSERT_TRUE(GetTextExtentPoint32(dc, "Mix", 3, &a));
  ASSERT_TRUE(GetTextExtentPoint32(dc, "Mix name", 8, &ab));
  ASSERT_TRUE(GetTextExtentPoint32(dc, "", 0, &empty));
  EXPECT_GT(a.cx, 0);
  EXPECT_GT(ab.cx, a.cx);
  EXPECT_EQ(empty.cx, 0);
  TEXTMETRICA tm;
  GetTextMetrics(dc, &tm);
  EXPECT_EQ(a.cy, tm.tmHeight);

  RECT r{10, 10, 300, 100};
  // With DT_CALCRECT the call only rewrites the rectangle: left and top stay at 10, right shrinks
  // from 300 to 10 plus the text width, and bottom from 100 to 10 plus one line.
  const int h = DrawText(dc, "Mix name", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  EXPECT_EQ(h, tm.tmHeight);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 10 + ab.cx);
  EXPECT_EQ(r.bottom, 10 + tm.tmHeight);
  EXPECT_FALSE(FindInk(kScreen, RGB(0, 0, 0)).Any());
}

TEST_F(TextTest, AlignedTextPutsItsInkInsideTheRectangle) {
  struct AlignCase {
    const char* name;
    UINT format;
  };
  const AlignCase cases[] = {
      {"left", DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_VCENTER},
      {"centre", DT_SINGLELINE | DT_NOPREFIX | DT_CENTER | DT_VCENTER},
      {"right", DT_SINGLELINE | DT_NOPREFIX | DT_RIGHT | DT_VCENTER},
  };
  const RECT box{50, 50, 350, 90};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from black again, otherwise the ink of the previous alignment would widen
    // the box that FindInk returns.
    RECT all = kScreen;
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT r = box;
    DrawText(dc, "Tempo 120", -1, &r, c.format);
    const Ink ink = FindInk(kScreen, RGB(0, 0, 0));
    ASSERT_TRUE(ink.Any());
    EXPECT_GE(ink.left, box.left);
    EXPECT_LT(ink.right, box.right);
    EXPECT_GE(ink.top, box.top);
    EXPECT_LT(ink.bottom, box.bottom);
    // Both gaps count empty columns. The last column of the box is 349, so ink ending at 347
    // leaves a right gap of 2.
    const int leftGap = ink.left - box.left, rightGap = box.right - 1 - ink.right;
    // DT_LEFT is zero and can't be tested as a bit, so left alignment is what remains in the last
    // branch. The three pixels of slack allow for the blank margin glyphs carry at their sides.
    if (c.format & DT_CENTER) {
      EXPECT_LE(std::abs(leftGap - rightGap), 3);
    } else if (c.format & DT_RIGHT) {
      EXPECT_LE(rightGap, 3);
    } else {
      EXPECT_LE(leftGap, 3);
    }
    // Centred vertically: about as much room above as below.
    EXPECT_LE(std::abs((ink.top - box.top) - (box.bottom - 1 - ink.bottom)), 6);
  }
  // Fully covered pixels are the text colour.
  bool sawInk = false;
  // Green 196 is 0xC4, which makes the text colour 0x00C400 as a pixel. Only the right-aligned
  // text is still on the screen at this point.
  for (uint32_t p : plivex_display::CaptureScreen()) sawInk = sawInk || p == 0x00C400;
  EXPECT_TRUE(sawInk);
}

TEST_F(TextTest, TextIsClippedToItsRectangleUnlessAskedNotTo) {
  RECT r{100, 100, 120, 120};
  // The box is 20 pixels wide, far too narrow for the text, so without clipping the ink would run
  // past column 119.
  DrawText(dc, "A long mix name that cannot fit", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  Ink ink = FindInk(kScreen, RGB(0, 0, 0));
  ASSERT_TRUE(ink.Any());
  EXPECT_GE(ink.left, 100);
  EXPECT_LT(ink.right, 120);
  RECT all = kScreen;
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  r = RECT{100, 100, 120, 120};
  DrawText(dc, "A long mix name that cannot fit", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  ink = FindInk(kScreen, RGB(0, 0, 0));
  // Ink beyond column 150 is more than 30 pixels outside the box, which a glyph merely overhanging
  // the edge could not explain.
  EXPECT_GT(ink.right, 150);
}

TEST_F(TextTest, WordBreakWrapsToTheWidthAndLineBreaksSplit) {
  TEXTMETRICA tm;
  GetTextMetrics(dc, &tm);
  const char* text = "Double-click to load or preview a track. Right-click to quick-browse.";
  RECT r{0, 0, 120, 0};
  const int h = DrawText(dc, text, -1, &r, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  EXPECT_GE(h, 3 * tm.tmHeight);
  // Lines are stacked at exactly tmHeight with nothing between them: four lines of 16 would give
  // 64, with no remainder.
  EXPECT_EQ(h % tm.tmHeight, 0);
  EXPECT_LE(r.right, 120);
  // The rectangle's top is 0, so its bottom equals the returned height.
  EXPECT_EQ(r.bottom, h);
  // A word wider than the box widens it.
  RECT narrow{0, 0, 10, 0};
  DrawText(dc, "Backdrop", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_GT(narrow.right, 10);
  // CR, LF and CR LF each end a line; a single line ignores them.
  RECT lines{0, 0, 300, 0};
  // CR, CR LF and LF make three breaks and thus four lines. Counting the CR LF pair as two breaks
  // would give five.
  EXPECT_EQ(DrawText(dc, "title\rtext\r\nmore\nend", -1, &lines, DT_NOPREFIX | DT_CALCRECT), 4 * tm.tmHeight);
  RECT one{0, 0, 300, 0};
  EXPECT_EQ(DrawText(dc, "title\rtext", -1, &one, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
  // Drawn wrapped text stays in its column.
  RECT box{20, 20, 140, 200};
  DrawText(dc, text, -1, &box, DT_WORDBREAK | DT_NOPREFIX);
  const Ink ink = FindInk(kScreen, RGB(0, 0, 0));
  EXPECT_GE(ink.left, 20);
  EXPECT_LT(ink.right, 140);
  // Ink at least two line heights tall shows that drawing wraps as well, since one clipped line
  // would also stay within the column.
  EXPECT_GE(ink.bottom - ink.top, 2 * tm.tmHeight);
}

TEST_F(TextTest, PrefixesEllipsisAndTabs) {
  SIZE withAmp, plain;
  RECT a{0, 0, 300, 0}, b{0, 0, 300, 0};
  // A single & marks the next letter and takes no width, so this measures as "Open". With
  // DT_NOPREFIX the & is an ordinary character. GetTextExtentPoint32 knows no prefixes and so
  // gives the reference widths; the rectangles start at 0, which makes right the width.
  DrawText(dc, "&Open", -1, &a, DT_SINGLELINE | DT_CALCRECT);
  DrawText(dc, "&Open", -1, &b, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  GetTextExtentPoint32(dc, "Open", 4, &plain);
  GetTextExtentPoint32(dc, "&Open", 5, &withAmp);
  EXPECT_EQ(a.right, plain.cx);
  EXPECT_EQ(b.right, withAmp.cx);
  RECT amp{0, 0, 300, 0};
  // A doubled && stands for one literal &, so the text measures as "R&B".
  DrawText(dc, "R&&B", -1, &amp, DT_SINGLELINE | DT_CALCRECT);
  SIZE rb;
  GetTextExtentPoint32(dc, "R&B", 3, &rb);
  EXPECT_EQ(amp.right, rb.cx);

  RECT e{0, 0, 60, 0};
  DrawText(dc, "A very long track name indeed", -1, &e, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
  // The shortened text must fit into 60 pixels, and the lower bound makes sure that it wasn't cut
  // down to almost nothing.
  EXPECT_LE(e.right, 60);
  EXPECT_GT(e.right, 20);

  RECT t1{0, 0, 300, 0}, t2{0, 0, 300, 0};
  DrawText(dc, "a\tb", -1, &t1, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
  DrawText(dc, "a b", -1, &t2, DT_SINGLELINE | DT_CALCRECT);
  // An expanded tab moves on to the next tab stop, so "b" starts further right than after a single
  // space.
  EXPECT_GT(t1.right, t2.right);
}

// Names are UTF-8 and drawn as such; a byte that is not UTF-8 (an older name) is its Windows-1252
// character.
TEST_F(TextTest, Utf8NamesDrawAsTheirCharactersAndOlderBytesAsWindows1252) {
  // The length passed is in bytes, not characters, so "Café.wav" counts as 9 in UTF-8 and 8 in its
  // older form.
  auto width = [&](const std::string& text) {
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &s));
    return s.cx;
  };
  // 0xE9 opens a three-byte UTF-8 sequence, but the full stop after it can't continue one, so the
  // byte falls back to Windows-1252, where it is é like the pair C3 A9.
  EXPECT_EQ(width("Caf\xE9.wav"), width("Caf\xC3\xA9.wav"));
  const std::string cyrillic = "\xD0\x9C\xD0\xB8\xD1\x80";  // "Мир", three letters in six bytes
  // Its bytes read one by one as Windows-1252 would be six characters ("ÐœÐ¸Ñ€").
  const std::string asBytes = "\xC3\x90\xC5\x93\xC3\x90\xC2\xB8\xC3\x91\xE2\x82\xAC";
  EXPECT_LT(width(cyrillic), width(asBytes));
  EXPECT_EQ(width(cyrillic + "\xE9"), width(cyrillic + "\xC3\xA9"));  // mixed: each part as it is
  RECT r{10, 10, 390, 60};
  DrawText(dc, cyrillic.c_str(), -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_TRUE(FindInk(RECT{10, 10, 390, 60}, RGB(0, 0, 0)).Any());
}

// Characters the Liberation fonts lack (Japanese here) are drawn from the fallback font: two different
// characters leave different ink, where missing glyphs would leave the same box twice.
TEST_F(TextTest, CharactersBeyondTheMainFontComeFromTheFallbackFont) {
  // Returns the whole screen after drawing on fresh black at a fixed point, so two results can
  // differ only through the glyphs.
  auto inkOf = [&](const char* text) {
    RECT all{0, 0, 400, 300};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    TextOutA(dc, 20, 20, text, static_cast<int>(std::strlen(text)));
    return plivex_display::CaptureScreen();
  };
  const auto sun = inkOf("\xE6\x97\xA5");   // 日
  const auto book = inkOf("\xE6\x9C\xAC");  // 本
  EXPECT_NE(sun, book);
  // The second character is still on the screen. This rules out that the captures differ because
  // one of them is blank.
  EXPECT_TRUE(FindInk(RECT{0, 0, 400, 300}, RGB(0, 0, 0)).Any());
  // A name of mixed scripts measures as its parts do, and its ink starts where it should.
  SIZE ja{}, latin{}, both{};
  GetTextExtentPoint32(dc, "\xE6\x97\xA5", 3, &ja);
  GetTextExtentPoint32(dc, ".wav", 4, &latin);
  // The length is 7 bytes: three for the Japanese character and four for ".wav". The widths must
  // add up exactly, although the two parts come from different fonts.
  GetTextExtentPoint32(dc, "\xE6\x97\xA5.wav", 7, &both);
  EXPECT_GT(ja.cx, latin.cx / 4);
  EXPECT_EQ(both.cx, ja.cx + latin.cx);
}

TEST_F(TextTest, OpaqueBackgroundAndTextOut) {
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 255));
  ASSERT_TRUE(TextOut(dc, 30, 40, "Loading Mix...", 14));
  SIZE s;
  GetTextExtentPoint32(dc, "Loading Mix...", 14, &s);
  // OPAQUE fills the whole text cell. Its first and last corners are blue, while the column at 30
  // + s.cx is just outside and still black.
  EXPECT_EQ(plivex_display::CaptureScreenPixel(30, 40), RGB(0, 0, 255));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(30 + s.cx - 1, 40 + s.cy - 1), RGB(0, 0, 255));
  EXPECT_EQ(plivex_display::CaptureScreenPixel(30 + s.cx, 40), RGB(0, 0, 0));
  // Blue is the background inside the cell, so only glyph pixels are counted and not the fill.
  const Ink ink =
      FindInk(RECT{30, 40, 30 + static_cast<LONG>(s.cx), 40 + static_cast<LONG>(s.cy)}, RGB(0, 0, 255));
  EXPECT_GT(ink.count, 20);
  // Right alignment puts the text left of the point.
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_RIGHT);
  TextOut(dc, 390, 200, "x", 1);
  const Ink right = FindInk(RECT{300, 190, 400, 230}, RGB(0, 0, 0));
  ASSERT_TRUE(right.Any());
  EXPECT_LT(right.right, 390);
}

TEST_F(TextTest, EightBitScreensGetSolidTextInPaletteColours) {
  // The DC is fetched anew for the 8-bit mode, and the font, colour and background mode are set on
  // it again. The font belongs to no DC and carries over; TearDown releases the new DC.
  ReleaseDC(main, dc);
  Configure(8, 400, 300);
  dc = GetDC(main);
  RECT all{0, 0, 400, 300};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  RECT r{10, 10, 300, 40};
  DrawText(dc, "Plivex", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  std::vector<uint32_t> px = plivex_display::CaptureScreen();
  int white = 0, other = 0;
  // Smoothed edges would leave shades between black and white. Each pixel must be one or the
  // other, so anything else counts against the test.
  for (uint32_t p : px) {
    if (p == 0xFFFFFF)
      ++white;
    else if (p != 0)
      ++other;
  }
  EXPECT_GT(white, 20);
  EXPECT_EQ(other, 0);
}

TEST_F(TextTest, PopupTextGoesToItsLayer) {
  // The one-pixel border puts the client area at (201, 151) and makes it 148 by 38, which gives
  // the region searched below: 201 to 349 and 151 to 189.
  HWND bubble = CreateWindow("StudioTest", "plivex_bubble", WS_POPUP | WS_VISIBLE | WS_BORDER, 200, 150, 150,
                             40, main, nullptr, nullptr, nullptr);
  HDC bdc = GetDC(bubble);
  RECT c;
  GetClientRect(bubble, &c);
  FillRect(bdc, &c, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HFONT bold = CreateFontA(14, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 1, "Arial");
  SelectObject(bdc, bold);
  SetBkMode(bdc, TRANSPARENT);
  // The rectangle reaches past the 148-pixel client width, so the text needs no wrapping and the
  // window's own edge is the limit.
  RECT text{8, 4, 258, 300};
  DrawText(bdc, "Open Mix", -1, &text, DT_NOPREFIX | DT_WORDBREAK);
  ReleaseDC(bubble, bdc);
  const Ink ink = FindInk(RECT{201, 151, 349, 189}, RGB(255, 255, 255));
  ASSERT_TRUE(ink.Any());
  EXPECT_GE(ink.left, 201 + 8);
  EXPECT_GE(ink.top, 151 + 4);
  EXPECT_LT(ink.right, 349);
  // The studio under it is untouched.
  EXPECT_FALSE(FindInk(RECT{0, 0, 200, 150}, RGB(0, 0, 0)).Any());
  DeleteObject(bold);
}

}  // namespace
