// The program's texts are bytes in the Windows-1252 code page; Linux file names and the screen use
// UTF-8. Conversion happens only where a text leaves for, or arrives from, the Linux side.
#pragma once

#include <string>
#include <string_view>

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
