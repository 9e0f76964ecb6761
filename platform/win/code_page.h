// The program's ANSI code page is UTF-8 (as Windows allows): its texts, paths and counted strings are
// UTF-8 bytes, and Linux file names pass through unchanged. A byte that is not part of valid UTF-8 (an
// older file's Windows-1252 name) stands for the Windows-1252 character of that byte wherever a text
// is shown or compared. Sizes and positions stay in bytes; these helpers keep cuts on whole characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bytes of the character at `at` (1 to 4; 1 for a byte that is not valid UTF-8, 0 at or past the end)
// and its code point (such a byte's Windows-1252 character).
size_t TextCharAt(std::string_view text, size_t at, uint32_t* codePoint);
// Where the character holding byte `at` starts; text.size() at or past the end.
size_t TextCharStartAtOrBefore(std::string_view text, size_t at);
size_t TextCharCount(std::string_view text);
// The length of the longest head of `text` of at most `room` bytes that ends on a whole character.
size_t TextFitBytes(std::string_view text, size_t room);
bool IsValidUtf8(std::string_view text);
// The text as valid UTF-8, for the screen: valid sequences unchanged, every other byte as its
// Windows-1252 character.
std::string TextToUtf8(std::string_view text);
// Case-insensitive comparison by character (Latin, Greek, Cyrillic case); <0, 0 or >0.
int CompareNoCaseText(std::string_view a, std::string_view b);
inline bool EqualNoCaseText(std::string_view a, std::string_view b) { return CompareNoCaseText(a, b) == 0; }
// File-name wildcards ('*' any run, '?' one character) without regard to case.
bool MatchesNoCase(std::string_view mask, std::string_view name);

// Older single-byte texts.

// Every byte has a character (the five unassigned bytes map to the C1 controls of the same number),
// so this never loses anything.
std::string Cp1252ToUtf8(std::string_view text);
// Characters the code page lacks become '?'. A byte that is not valid UTF-8 is taken as the code-page
// byte of the same value, so names written in an older single-byte encoding still come through.
std::string Utf8ToCp1252(std::string_view text);

// Upper-case form of a code-page byte (ASCII and the code page's accented letters).
char UpperCp1252(char ch);
char LowerCp1252(char ch);
// Case-insensitive comparison over the code page; <0, 0 or >0.
int CompareNoCaseCp1252(std::string_view a, std::string_view b);
inline bool EqualNoCaseCp1252(std::string_view a, std::string_view b) {
  return CompareNoCaseCp1252(a, b) == 0;
}
