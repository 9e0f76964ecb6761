/*
 * Decodes, compares and converts texts that may mix UTF-8 with stray single bytes. DecodeUtf8 is
 * the strict core: it either accepts a whole sequence or reports 0, and its callers then fall back
 * to the one byte at that position. TextCharAt packages that rule, and the cutting, counting,
 * comparing and wildcard functions step through a text by the lengths it returns. Case is ignored
 * by mapping both sides to upper case. The Cp1252 functions at the end work byte by byte with
 * their own case rules.
 */
#include "platform/win/code_page.h"

#include <cstdint>

namespace {

// Unicode code points of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Only 0x80 to 0x9F go through the table: 0x80 gives 0x20AC, while 0xE9 stays 0xE9.
uint32_t CodePointOf(uint8_t b) { return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b; }

// The inverse of CodePointOf, or -1 when no byte fits. Code points 0x80 to 0x9F must be searched
// for as well: 0x81 is in the table, but 0x80 is not and gives -1.
int ByteOf(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Expects a code point already known to be in range. 0x20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the bytes are not valid.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
  // miss the range tests.
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  size_t n;
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, which also keeps the loop below from
  // reading past it.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects values written with more bytes than they need, surrogates, and values beyond Unicode.
  // C0 80 decodes to 0, below the minimum of 0x80, so it is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The upper-case form of a code point, for the scripts that have case and whose names users type:
// Latin (ASCII, Latin-1, Latin Extended-A), Greek, Cyrillic and the full-width Latin letters.
uint32_t UpperCodePoint(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  if (cp == 0xFF) return 0x178;
  if (cp >= 0x100 && cp <= 0x17F) {
    // In these two runs the capital is the odd number, so 0x17E becomes 0x17D. In the rest of the
    // block it is the even one, so 0x161 becomes 0x160.
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return (cp & 1) ? cp : cp - 1;
    if (cp == 0x131) return 'I';
    // Exceptions to the pairing: the odd/even rule below would turn 0x149 into 0x148, an unrelated
    // letter.
    if (cp == 0x130 || cp == 0x138 || cp == 0x149 || cp == 0x178 || cp == 0x17F) return cp;
    return (cp & 1) ? cp - 1 : cp;
  }
  // Final sigma shares its capital with the ordinary sigma; subtracting 32 would give 0x3A2, which
  // is no letter.
  if (cp >= 0x3B1 && cp <= 0x3C9) return cp == 0x3C2 ? 0x3A3 : cp - 32;
  if (cp == 0x3AC) return 0x386;
  if (cp >= 0x3AD && cp <= 0x3AF) return cp - 37;
  if (cp == 0x3CC) return 0x38C;
  if (cp == 0x3CD || cp == 0x3CE) return cp - 63;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 32;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 80;
  if (cp >= 0x460 && cp <= 0x4FF && !(cp >= 0x482 && cp <= 0x489)) return (cp & 1) ? cp - 1 : cp;
  if (cp >= 0xFF41 && cp <= 0xFF5A) return cp - 32;
  return cp;
}

}  // namespace

size_t TextCharAt(std::string_view text, size_t at, uint32_t* codePoint) {
  if (at >= text.size()) return 0;
  uint32_t cp = 0;
  size_t n = DecodeUtf8(text, at, cp);
  // A failed decode uses up exactly one byte, so loops that step by the result move on and can
  // pick up valid text again at the next byte.
  if (n == 0) {
    cp = CodePointOf(static_cast<uint8_t>(text[at]));
    n = 1;
  }
  if (codePoint) *codePoint = cp;
  return n;
}

// An empty text counts as valid.
bool IsValidUtf8(std::string_view text) {
  uint32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string TextToUtf8(std::string_view text) {
  std::string out;
  // Only a starting size: a stray byte grows to two or three bytes in the output.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) {
      AppendUtf8(out, CodePointOf(static_cast<uint8_t>(text[i])));
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

size_t TextCharStartAtOrBefore(std::string_view text, size_t at) {
  if (at >= text.size()) return text.size();
  // A character is at most four bytes long: look back that far for one that covers `at`.
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    const size_t start = at - back;
    // A character starting `back` bytes earlier covers `at` only if it is longer than `back`. For
    // C3 A9 and at = 1, the length 2 at position 0 exceeds 1, so the answer is 0.
    if (TextCharAt(text, start, nullptr) > back) return start;
  }
  return at;
}

size_t TextFitBytes(std::string_view text, size_t room) {
  if (room >= text.size()) return text.size();
  // Byte `room` is the first that does not fit, so the cut goes where its character starts. "aé"
  // is three bytes; with room for 2 the result is 1.
  return TextCharStartAtOrBefore(text, room);
}

size_t TextCharCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += TextCharAt(text, i, nullptr)) ++count;
  return count;
}

// The two positions advance separately, because equal characters can differ in length: the single
// byte E9 equals the pair C3 A9. When one text is the beginning of the other, the shorter sorts
// first.
int CompareNoCaseText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t x = 0, y = 0;
    i += TextCharAt(a, i, &x);
    j += TextCharAt(b, j, &y);
    x = UpperCodePoint(x);
    y = UpperCodePoint(y);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i >= a.size() && j >= b.size()) return 0;
  return i >= a.size() ? -1 : 1;
}

bool MatchesNoCase(std::string_view mask, std::string_view name) {
  // Greedy match with one point to come back to: the last '*' seen.
  size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    uint32_t want = 0, have = 0;
    // A used-up mask gives length 0, which fails both tests below and forces a return to the last
    // '*'.
    const size_t mLen = m < mask.size() ? TextCharAt(mask, m, &want) : 0;
    const size_t nLen = TextCharAt(name, n, &have);
    // Tested before the literal comparison, since a '*' in the name itself would otherwise use the
    // wildcard up as an ordinary character.
    if (mLen && want == '*') {
      starM = m;
      starN = n;
      m += mLen;
      continue;
    }
    if (mLen && (want == '?' || UpperCodePoint(want) == UpperCodePoint(have))) {
      m += mLen;
      n += nLen;
      continue;
    }
    if (starM == std::string_view::npos) return false;
    // The last '*' swallows one more character and matching resumes right after it. With "*ab"
    // against "aab", 'b' fails on the second 'a', the star takes the first 'a', and "ab" then
    // matches.
    m = starM + 1;
    starN += TextCharAt(name, starN, nullptr);
    n = starN;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Each byte is converted by itself, so text that is already UTF-8 would be encoded a second time:
// C3 A9 would come out as four bytes.
std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) AppendUtf8(out, CodePointOf(static_cast<uint8_t>(ch)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  // Enough for the whole result, as each character of one or more bytes yields exactly one byte.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) {
      out += text[i];
      ++i;
      continue;
    }
    int b = ByteOf(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += n;
  }
  return out;
}

char UpperCp1252(char ch) {
  auto b = static_cast<uint8_t>(ch);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // 0xF7 is the division sign, not a letter. 0xFF is left out because subtracting 32 would give
  // 0xDF, a different letter; the switch handles it.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A:
      return static_cast<char>(0x8A);  // š
    case 0x9C:
      return static_cast<char>(0x8C);  // œ
    case 0x9E:
      return static_cast<char>(0x8E);  // ž
    case 0xFF:
      return static_cast<char>(0x9F);  // ÿ
    default:
      return ch;
  }
}

char LowerCp1252(char ch) {
  auto b = static_cast<uint8_t>(ch);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  // Skips the multiplication sign 0xD7, and stops before 0xDF, which has no capital in this code
  // page.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  switch (b) {
    case 0x8A:
      return static_cast<char>(0x9A);
    case 0x8C:
      return static_cast<char>(0x9C);
    case 0x8E:
      return static_cast<char>(0x9E);
    case 0x9F:
      return static_cast<char>(0xFF);
    default:
      return ch;
  }
}

int CompareNoCaseCp1252(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared unsigned, so accented letters sort after ASCII whatever the signedness of char.
    auto x = static_cast<uint8_t>(UpperCp1252(a[i]));
    auto y = static_cast<uint8_t>(UpperCp1252(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
