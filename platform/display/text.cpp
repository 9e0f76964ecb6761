// Text: fonts through SDL2_ttf (Liberation in place of Arial and its kin), TextOut, DrawText with its
// layout flags, measuring and metrics.
#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/display/gdi_internal.h"
#include "platform/win/code_page.h"

namespace plivex_display {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Searched in order, first hit wins. Each entry ends in a slash because OpenAt joins the file name
// straight on.
const char* const kFontDirs[] = {"/usr/share/fonts/truetype/liberation2/",
                                 "/usr/share/fonts/truetype/liberation/", "/usr/share/fonts/truetype/droid/"};
// Characters the Liberation fonts lack (Chinese, Japanese, Korean) come from this one (Debian
// fonts-droid-fallback), at the same size.
const char kFallbackFile[] = "DroidSansFallbackFull.ttf";

enum class Family { Sans, Serif, Mono };

// Picks a family from parts of the face name, ignoring case. Fixed-width names are tested first,
// so a face matching both groups becomes Mono.
Family FamilyOf(const char* face) {
  std::string f(face);
  for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (f.find("courier") != std::string::npos || f.find("fixed") != std::string::npos ||
      f.find("terminal") != std::string::npos || f.find("mono") != std::string::npos ||
      f.find("consol") != std::string::npos)
    return Family::Mono;
  // "MS Sans Serif" contains "serif" too, so the test for "sans" is what keeps it out of the serif
  // family.
  if (f.find("times") != std::string::npos ||
      (f.find("serif") != std::string::npos && f.find("sans") == std::string::npos))
    return Family::Serif;
  return Family::Sans;  // Arial, MS Sans Serif, System, Helvetica, Tahoma, ...
}

// Bold and italic are separate font files, not styles applied to the regular one: a bold italic
// serif gives "LiberationSerif-BoldItalic.ttf".
std::string FileFor(Family family, bool bold, bool italic) {
  const char* base = family == Family::Mono    ? "LiberationMono"
                     : family == Family::Serif ? "LiberationSerif"
                                               : "LiberationSans";
  const char* style = bold && italic ? "-BoldItalic" : bold ? "-Bold" : italic ? "-Italic" : "-Regular";
  return std::string(base) + style + ".ttf";
}

// Owns the opened fonts for the life of the process; the pointers handed out are borrowed. The
// destructor closes the fonts before shutting SDL_ttf down, because they cannot be closed properly
// afterwards.
struct FontCache {
  ~FontCache() {
    for (auto& [key, font] : fonts)
      if (font) TTF_CloseFont(font);
    if (ready) TTF_Quit();
  }
  bool tried = false;
  bool ready = false;
  // A null font is a stored answer too: it records that the file could not be opened at that size.
  std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts;  // file, point size, style
  std::map<std::tuple<std::string, int>, int> pointForCell;      // file, cell height
};

FontCache& Cache() {
  static FontCache c;
  return c;
}

// Starts SDL_ttf at most once. A failure is remembered, and text then falls back to estimated
// metrics with no glyphs drawn.
bool TtfReady() {
  FontCache& c = Cache();
  if (!c.tried) {
    c.tried = true;
    c.ready = TTF_WasInit() || TTF_Init() == 0;
  }
  return c.ready;
}

// Opens a font through the cache. The style is part of the key because TTF_SetFontStyle changes
// the font object itself; a shared one would turn underlining on for everyone using that size.
TTF_Font* OpenAt(const std::string& file, int points, int style) {
  FontCache& c = Cache();
  auto key = std::make_tuple(file, points, style);
  auto it = c.fonts.find(key);
  if (it != c.fonts.end()) return it->second;
  TTF_Font* f = nullptr;
  for (const char* dir : kFontDirs) {
    f = TTF_OpenFont((std::string(dir) + file).c_str(), points);
    if (f) break;
  }
  if (f) TTF_SetFontStyle(f, style);
  // Stored even when null, so a font that is not installed does not cause a new search of the
  // directories on each call.
  c.fonts[key] = f;
  return f;
}

struct Fonts {
  TTF_Font* main = nullptr;
  TTF_Font* fallback = nullptr;
};

// A positive height is the character cell (ascent + descent); a negative one the em size.
Fonts FontsFor(const LOGFONTA& lf) {
  if (!TtfReady()) return Fonts{};
  // Weights from 600 up use the bold file; lighter ones use the normal file. Only underline and
  // strikeout are left for SDL_ttf to add as styles.
  const std::string file = FileFor(FamilyOf(lf.lfFaceName), lf.lfWeight >= 600, lf.lfItalic != 0);
  const int style =
      (lf.lfUnderline ? TTF_STYLE_UNDERLINE : 0) | (lf.lfStrikeOut ? TTF_STYLE_STRIKETHROUGH : 0);
  int points;
  if (lf.lfHeight < 0) {
    // For an em height the size is passed on directly, since SDL_ttf's points amount to pixels:
    // -12 opens the font at 12.
    points = std::clamp<int>(-lf.lfHeight, 1, 500);
  } else {
    // A height of 0 asks for the default, taken here as a cell of 16.
    const int cell = std::clamp<int>(lf.lfHeight == 0 ? 16 : lf.lfHeight, 1, 500);
    auto key = std::make_tuple(file, cell);
    auto& table = Cache().pointForCell;
    auto it = table.find(key);
    if (it != table.end()) {
      points = it->second;
    } else {
      points = 1;
      // Looks for the largest size whose full height fits the cell, counting down from the cell
      // height itself. For a cell of 16 it tries 16, 15, 14 and so on, and stops at the first that
      // is at most 16 high. The answer is kept in the table, as each probe may open a font.
      for (int p = cell; p >= 1; --p) {
        TTF_Font* f = OpenAt(file, p, 0);
        // If the file cannot be opened, smaller sizes are not tried and the size stays 1; the
        // final OpenAt then decides whether there is a main font.
        if (!f) break;
        if (TTF_FontHeight(f) <= cell) {
          points = p;
          break;
        }
      }
      table[key] = points;
    }
  }
  return Fonts{OpenAt(file, points, style), OpenAt(kFallbackFile, points, style)};
}

TTF_Font* FontFor(const LOGFONTA& lf) { return FontsFor(lf).main; }

// A line as runs of one font each: the main font's characters, and those only the fallback has.
struct Run {
  TTF_Font* font;
  std::string utf8;
};

// Converts the text to UTF-8 and splits it wherever the font changes. The main font must not be
// null; both callers check that first.
std::vector<Run> RunsOf(const Fonts& fonts, const std::string& printable) {
  std::vector<Run> runs;
  const std::string utf8 = TextToUtf8(printable);
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t n = TextCharAt(utf8, i, &cp);
    TTF_Font* f = fonts.main;
    // The fallback is used only for a character it has and the main font lacks. One that neither
    // has stays with the main font, so it does not break up the run.
    if (fonts.fallback && !TTF_GlyphIsProvided32(fonts.main, cp) && TTF_GlyphIsProvided32(fonts.fallback, cp))
      f = fonts.fallback;
    if (runs.empty() || runs.back().font != f) runs.push_back(Run{f, std::string()});
    runs.back().utf8.append(utf8, i, n);
    i += n;
  }
  return runs;
}

int RunWidth(const Run& run) {
  int w = 0, h = 0;
  return TTF_SizeUTF8(run.font, run.utf8.c_str(), &w, &h) == 0 ? w : 0;
}

// What SDL_ttf is given for a line: tabs show as blanks, other control characters as nothing.
std::string Printable(const std::string& text) {
  // Bytes are compared as unsigned, so those from 128 up, which carry accented and multi-byte
  // characters, are kept where char is signed.
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\t')
      out += ' ';
    else if (c >= 32)
      out += ch;
  }
  return out;
}

int MeasureRaw(const Fonts& fonts, const std::string& text, int fallbackHeight) {
  const std::string p = Printable(text);
  if (p.empty()) return 0;
  // Without a font, each character counts as 11/20 of the height, at least 1: at height 16 that is
  // 8 pixels. MetricsOf uses the same ratio for its average width, so layout and metrics agree.
  if (!fonts.main) return static_cast<int>(TextCharCount(p)) * std::max(1, fallbackHeight * 11 / 20);
  int width = 0;
  // Widths are added run by run, the same way DrawTextLine advances, so measured and drawn text
  // end at the same place.
  for (const Run& run : RunsOf(fonts, p)) width += RunWidth(run);
  return width;
}

struct Line {
  std::string text;
  // Byte index into text of the character to underline, or -1 for none.
  int underline = -1;
};

// Takes "&" prefixes out: "&&" is one "&", "&x" underlines x.
Line StripPrefix(const std::string& text, bool noPrefix) {
  Line l;
  if (noPrefix) {
    l.text = text;
    return l;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      // Only the first prefixed character is underlined. The index is the length of the output so
      // far, which is where the character is about to go: "Save &As" gives "Save As" with 5.
      if (text[i + 1] != '&' && l.underline < 0) l.underline = static_cast<int>(l.text.size());
      // Steps over the ampersand so that the character after it, possibly a second ampersand, is
      // appended below.
      ++i;
    } else if (text[i] == '&') {
      // An ampersand at the very end has nothing to mark and is dropped.
      continue;
    }
    l.text += text[i];
  }
  return l;
}

// Replaces tabs with blanks up to the next stop, with stops eight average character widths apart.
// Proportional blanks may overshoot a stop by part of a blank.
std::string ExpandTabs(const std::string& text, const LOGFONTA& lf) {
  const int stop = 8 * std::max(1, MetricsOf(lf).aveCharWidth);
  std::string out;
  for (char c : text) {
    if (c != '\t') {
      out += c;
      continue;
    }
    const int w = TextWidth(lf, out);
    // The next stop lies strictly beyond the current width. With stops every 56 pixels, a width of
    // 60 goes on to 112, and so does a width of exactly 56.
    const int next = (w / stop + 1) * stop;
    do out += ' ';
    while (TextWidth(lf, out) < next);
  }
  return out;
}

// Word-wraps one paragraph to a width; a word wider than the width stands alone on its line.
std::vector<std::string> Wrap(const std::string& para, const LOGFONTA& lf, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < para.size()) {
    // Takes the blanks before a word and the word itself as one step, so that blanks can be kept
    // or dropped depending on where the line breaks.
    size_t j = i;
    while (j < para.size() && para[j] == ' ') ++j;
    size_t k = j;
    while (k < para.size() && para[k] != ' ') ++k;
    const std::string spaces = para.substr(i, j - i);
    const std::string word = para.substr(j, k - j);
    const std::string candidate = line + spaces + word;
    if (word.empty()) {  // blanks at the end: kept when they fit, never a line of their own
      if (TextWidth(lf, candidate) <= width) line = candidate;
      break;
    }
    if (line.empty()) {
      // Blanks that open the paragraph are kept as indentation; those at a break are dropped, so a
      // continued line starts with its word.
      line = lines.empty() ? candidate : word;
    } else if (TextWidth(lf, candidate) <= width) {
      line = candidate;
    } else {
      lines.push_back(line);
      line = word;
    }
    i = k;
  }
  // Runs for an empty paragraph as well, giving one empty line, so blank lines in the text keep
  // their height.
  lines.push_back(line);
  return lines;
}

// Shortens text to fit with three dots at the end. When not even the dots fit, the result is the
// dots alone, which may still be wider than the width.
std::string Ellipsize(const std::string& text, const LOGFONTA& lf, int width) {
  if (TextWidth(lf, text) <= width) return text;
  std::string t = text;
  // Whole characters come off, never part of one.
  while (!t.empty() && TextWidth(lf, t + "...") > width) t.resize(TextCharStartAtOrBefore(t, t.size() - 1));
  return t + "...";
}

}  // namespace

FontMetrics MetricsOf(const LOGFONTA& lf) {
  FontMetrics m;
  TTF_Font* f = FontFor(lf);
  // Estimates for when no font can be opened. An em height of -14 becomes a cell of 14 * 8 / 7 =
  // 16, with ascent 12, descent 4 and an average width of 8.
  if (!f) {
    const int cell = lf.lfHeight > 0 ? lf.lfHeight : lf.lfHeight < 0 ? -lf.lfHeight * 8 / 7 : 16;
    m.height = std::max(1, cell);
    m.ascent = m.height * 4 / 5;
    m.descent = m.height - m.ascent;
    m.aveCharWidth = std::max(1, m.height * 11 / 20);
    m.maxCharWidth = m.height;
    return m;
  }
  m.height = TTF_FontHeight(f);
  m.ascent = TTF_FontAscent(f);
  m.descent = m.height - m.ascent;  // Windows' cell is ascent plus descent exactly
  // Internal leading is the part of the cell above the em size. For a positive height the em is
  // taken to be the whole cell, so the leading is 0.
  const int em = lf.lfHeight < 0 ? -lf.lfHeight : m.height;
  m.internalLeading = std::max(0, m.height - em);
  m.externalLeading = std::max(0, TTF_FontLineSkip(f) - m.height);
  // As Windows does for dialog units: the mean width of the 52 letters, rounded.
  const Fonts fonts{f, nullptr};
  // Measured with MeasureRaw and not TextWidth, because TextWidth calls MetricsOf and the two
  // would recurse without end.
  const int letters = MeasureRaw(fonts, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", m.height);
  // Rounds to the nearest whole pixel by halving twice the average: a total of 390 gives 390 / 26
  // = 15, and (15 + 1) / 2 = 8 for a mean of 7.5.
  m.aveCharWidth = std::max(1, (letters / 26 + 1) / 2);
  m.maxCharWidth = std::max(1, MeasureRaw(fonts, "W", m.height));
  return m;
}

int TextWidth(const LOGFONTA& lf, const std::string& text) {
  return MeasureRaw(FontsFor(lf), text, MetricsOf(lf).height);
}

// Draws one line with its top left at (x, y) in target coordinates; callers have already added the
// origin. Pixels are tested against the clip rectangle here, and the caller reports the changed
// area through NoteDrawn.
void DrawTextLine(const Resolved& r, const LOGFONTA& lf, const DCState& s, int x, int y,
                  const std::string& text, int underlineAt) {
  const FontMetrics m = MetricsOf(lf);
  const int width = TextWidth(lf, text);
  // Opaque mode paints the full cell behind the text before any glyph, since the smoothed edges
  // are then mixed with whatever lies under them. The colour is converted once for the whole
  // rectangle.
  if (s.bkMode == OPAQUE) {
    const uint32_t raw = RawFromColor(r.target.kind, s.bkColor, r.target.palette);
    const int x0 = std::max<int>(x, r.clip.left), x1 = std::min<int>(x + width, r.clip.right);
    const int y0 = std::max<int>(y, r.clip.top), y1 = std::min<int>(y + m.height, r.clip.bottom);
    for (int yy = y0; yy < y1; ++yy)
      for (int xx = x0; xx < x1; ++xx) r.target.PutRaw(xx, yy, raw);
  }
  const Fonts fonts = FontsFor(lf);
  const std::string p = Printable(text);
  if (!fonts.main || p.empty()) return;
  // Palette and monochrome targets get solid text, as unsmoothed fonts drew there.
  const bool solid = r.target.kind == PixelKind::Index8 || r.target.kind == PixelKind::Mono;
  const COLORREF ink = s.textColor;
  int runX = x;
  for (const Run& run : RunsOf(fonts, p)) {
    const int rx = runX;
    const int ry = y + TTF_FontAscent(fonts.main) - TTF_FontAscent(run.font);  // on one baseline
    // The position advances before rendering, so a run that fails to render leaves a gap and the
    // later runs stay in place.
    runX += RunWidth(run);
    // Rendered in white because only the alpha is used as coverage; the ink comes from the text
    // colour. The conversion that follows guarantees that alpha sits in the top byte.
    SDL_Surface* glyphs = TTF_RenderUTF8_Blended(run.font, run.utf8.c_str(), SDL_Color{255, 255, 255, 255});
    if (!glyphs) continue;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(glyphs);
    if (!argb) continue;
    SDL_LockSurface(argb);
    for (int yy = 0; yy < argb->h; ++yy) {
      const int dy = ry + yy;
      if (dy < r.clip.top || dy >= r.clip.bottom) continue;
      const uint32_t* row =
          reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + yy * argb->pitch);
      for (int xx = 0; xx < argb->w; ++xx) {
        const int dx = rx + xx;
        if (dx < r.clip.left || dx >= r.clip.right) continue;
        const uint32_t a = row[xx] >> 24;
        if (a == 0) continue;
        if (solid || a == 255) {
          // On solid targets a pixel is either inked or left alone, with half coverage as the
          // limit: alpha 128 draws, 127 does not.
          if (!solid || a >= 128) r.target.Put(dx, dy, ink);
          continue;
        }
        const COLORREF under = r.target.Get(dx, dy);
        // Mixes ink and background by coverage, rounded to nearest: black ink on 255 with alpha 64
        // gives (255 * 191 + 127) / 255 = 191.
        auto mix = [&](BYTE o, BYTE u) { return static_cast<BYTE>((o * a + u * (255 - a) + 127) / 255); };
        r.target.Put(dx, dy,
                     RGB(mix(GetRValue(ink), GetRValue(under)), mix(GetGValue(ink), GetGValue(under)),
                         mix(GetBValue(ink), GetBValue(under))));
      }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
  }
  if (underlineAt >= 0 && underlineAt < static_cast<int>(text.size())) {
    const int ux = x + TextWidth(lf, text.substr(0, static_cast<size_t>(underlineAt)));
    // Gives the length in bytes of the whole character, so the line runs under all of a multi-byte
    // one.
    const size_t chars = TextCharAt(text, static_cast<size_t>(underlineAt), nullptr);
    const int uw = std::max(1, TextWidth(lf, text.substr(static_cast<size_t>(underlineAt), chars)));
    const int uy = y + m.ascent + 1;
    if (uy >= r.clip.top && uy < r.clip.bottom)
      for (int xx = std::max<int>(ux, r.clip.left); xx < std::min<int>(ux + uw, r.clip.right); ++xx)
        r.target.Put(xx, uy, ink);
  }
}

}  // namespace plivex_display

using namespace plivex_display;

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || !text) return FALSE;
  // A negative count means the text ends at its null character; otherwise exactly count bytes are
  // taken.
  const std::string s(text, count < 0 ? std::strlen(text) : static_cast<size_t>(count));
  const LOGFONTA& lf = CurrentFont(*d);
  const FontMetrics m = MetricsOf(lf);
  const int width = TextWidth(lf, s);
  const UINT align = d->state.textAlign;
  // With this flag the text starts at the pen position and the x and y passed in are ignored.
  if (align & TA_UPDATECP) {
    x = d->state.penPos.x;
    y = d->state.penPos.y;
  }
  int left = x;
  // TA_CENTER includes the bit of TA_RIGHT, so all its bits are compared, and before TA_RIGHT is
  // tested; otherwise centred text would be taken for right-aligned. TA_BASELINE and TA_BOTTOM
  // below overlap in the same way.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (align & TA_RIGHT)
    left = x - width;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - m.ascent;
  else if (align & TA_BOTTOM)
    top = y - m.height;
  if (align & TA_UPDATECP) d->state.penPos.x = (align & TA_RIGHT) ? x - width : x + width;
  Resolved r;
  if (!Resolve(*d, &r)) return FALSE;
  DrawTextLine(r, lf, d->state, left + r.originX, top + r.originY, s, -1);
  // A glyph may reach out of its advance (italics, overhangs) by up to the line's height.
  const int dl = left + r.originX, dt = top + r.originY;
  NoteDrawn(r, RECT{dl - m.height, dt, dl + width + m.height, dt + m.height});
  return TRUE;
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  // Unlike TextOut, a negative count is refused. A count of 0 succeeds, with no width but the full
  // line height.
  if (!d || !size || !text || count < 0) return FALSE;
  const LOGFONTA& lf = CurrentFont(*d);
  size->cx = TextWidth(lf, std::string(text, static_cast<size_t>(count)));
  size->cy = MetricsOf(lf).height;
  return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRICA* tm) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || !tm) return FALSE;
  const LOGFONTA& lf = CurrentFont(*d);
  const FontMetrics m = MetricsOf(lf);
  // Fields not set below read as zero.
  std::memset(tm, 0, sizeof *tm);
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  // A weight of 0 leaves the choice open, so the normal weight is reported for it.
  tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmItalic = lf.lfItalic;
  tm->tmUnderlined = lf.lfUnderline;
  tm->tmStruckOut = lf.lfStrikeOut;
  tm->tmPitchAndFamily = lf.lfPitchAndFamily;
  tm->tmCharSet = lf.lfCharSet;
  return TRUE;
}

// Splits the text into lines, shortens them if asked, then either measures or draws them. The
// return value is a height, and 0 means that an argument was unusable or there was nothing to draw
// on.
int DrawText(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
  Guard g(DisplayLock());
  DCData* d = FindDC(dc);
  if (!d || !text || !rect) return 0;
  std::string s(text, count < 0 ? std::strlen(text) : static_cast<size_t>(count));
  const LOGFONTA& lf = CurrentFont(*d);
  const FontMetrics m = MetricsOf(lf);
  const int boxWidth = rect->right - rect->left;
  const bool single = (format & DT_SINGLELINE) != 0;

  // Lines: one for a single line (line breaks dropped), else split at CR, LF and CR LF, then
  // word-wrapped when asked.
  std::vector<Line> lines;
  // Prefixes come out before wrapping, so ampersands take no width and the underline index refers
  // to the text as shown.
  auto addParagraph = [&](const std::string& para) {
    Line l = StripPrefix(para, (format & DT_NOPREFIX) != 0);
    if (format & DT_EXPANDTABS) l.text = ExpandTabs(l.text, lf);
    if ((format & DT_WORDBREAK) && !single) {
      int consumed = 0;
      for (const std::string& w : Wrap(l.text, lf, boxWidth)) {
        Line part{w, -1};
        // Finds where the wrapped line sits in the paragraph, because Wrap drops the blanks at
        // breaks, and moves the underline to match. For "one &two" broken after "one", the index
        // is 4, "two" is found at 4, and its underline becomes 0.
        const size_t at = l.text.find(w, static_cast<size_t>(consumed));
        if (l.underline >= 0 && at != std::string::npos && l.underline >= static_cast<int>(at) &&
            l.underline < static_cast<int>(at + w.size()))
          part.underline = l.underline - static_cast<int>(at);
        // Searching on from here keeps a repeated word from being matched at its earlier place.
        if (at != std::string::npos) consumed = static_cast<int>(at + w.size());
        lines.push_back(part);
      }
    } else {
      lines.push_back(l);
    }
  };
  if (single) {
    std::string flat;
    for (char c : s)
      if (c != '\r' && c != '\n') flat += c;
    addParagraph(flat);
  } else {
    std::string para;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r' || s[i] == '\n') {
        addParagraph(para);
        para.clear();
        // Skips the LF of a CR LF pair, which would otherwise add an empty line.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      } else {
        para += s[i];
      }
    }
    // The text after the last break is a paragraph even when empty, so text ending in a break has
    // an empty last line and empty text has one line.
    addParagraph(para);
  }
  if (format & DT_END_ELLIPSIS) {
    for (Line& l : lines) {
      const std::string e = Ellipsize(l.text, lf, boxWidth);
      // The underlined character may have been cut off, so a shortened line loses its underline.
      if (e != l.text) l.underline = -1;
      l.text = e;
    }
  }

  int widest = 0;
  for (const Line& l : lines) widest = std::max(widest, TextWidth(lf, l.text));
  const int total = m.height * static_cast<int>(lines.size());
  // Only measures: the left and top stay, and the right and bottom are moved to fit. Wrapping has
  // already used the width passed in, and a single long word can make the result wider than that.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }

  int y = rect->top;
  if (single && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - m.height) / 2;
  if (single && (format & DT_BOTTOM)) y = rect->bottom - m.height;
  Resolved r;
  if (!Resolve(*d, &r)) return 0;
  // The box is moved into target coordinates before it is intersected with the clip. If they do
  // not overlap, the clip comes out empty and the drawing loops write nothing.
  if (!(format & DT_NOCLIP)) {
    RECT box{rect->left + r.originX, rect->top + r.originY, rect->right + r.originX,
             rect->bottom + r.originY};
    r.clip = RECT{std::max(r.clip.left, box.left), std::max(r.clip.top, box.top),
                  std::min(r.clip.right, box.right), std::min(r.clip.bottom, box.bottom)};
  }
  for (const Line& l : lines) {
    const int w = TextWidth(lf, l.text);
    int x = rect->left;
    // Text wider than the box gets a negative offset here and sticks out on both sides, where the
    // clip cuts it unless DT_NOCLIP is set.
    if (format & DT_CENTER)
      x = rect->left + (boxWidth - w) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - w;
    DrawTextLine(r, lf, d->state, x + r.originX, y + r.originY, l.text, l.underline);
    y += m.height;
  }
  NoteDrawn(r);
  // y has moved past the line by now, so this is the distance from the top of the box to the
  // bottom of the text: 7 + 16 = 23 in a box 30 high.
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top;
  return total;
}
