/*
 * Implements the byte string on a single std::string, s_, which keeps the exact length. Positions
 * and counts arrive as signed ints, so they are clamped or rejected before the cast to size_t,
 * where a negative value would turn huge. Extraction methods such as Left and Mid return new
 * strings, while the trimming and case methods change s_ in place and return *this for chaining.
 * Compare and CompareNoCase share CompareBytes, and both formatters share VFormat. Text written
 * through GetBuffer needs a ReleaseBuffer call afterwards to set the final length.
 */
#include "platform/framework/cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Orders by the first differing byte, then by length, so "ab" sorts before "abc". Bytes are
// compared as unsigned, which puts 0xE9 after 'z' (0x7A) even where char is signed. Folding to
// lower case also decides how punctuation sorts: '_' (0x5F) comes before every letter.
int CompareBytes(std::string_view a, std::string_view b, bool noCase) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(noCase ? AsciiLower(a[i]) : a[i]);
    unsigned char y = static_cast<unsigned char>(noCase ? AsciiLower(b[i]) : b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Formats in two passes: the first only measures, the second writes. The first pass uses up its
// va_list, hence the copy. An encoding error and an empty result both give an empty string.
std::string VFormat(const char* format, va_list args) {
  if (!format) return {};
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  // The size passed includes the terminator, which lands on the one std::string already keeps past
  // its end. For "%d items" with 42, n is 8 and the limit is 9.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

}  // namespace

// Copies exactly length bytes, zero bytes included, so s must have that many readable.
CString::CString(const char* s, int length) {
  if (s && length > 0) s_.assign(s, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* s) {
  s_ = s ? s : "";
  return *this;
}

CString& CString::operator=(char ch) {
  s_.assign(1, ch);
  return *this;
}

char CString::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) return '\0';
  return s_[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch) {
  if (index < 0 || index >= GetLength()) return;
  s_[static_cast<size_t>(index)] = ch;
}

// Growing changes GetLength at once, because the padding zeros count as text until ReleaseBuffer.
// With "abc", GetBuffer(10) makes the length 10; after "hello" and its terminator are written,
// ReleaseBuffer() brings it to 5. A smaller minLength never cuts the text.
char* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength), '\0');
  return s_.data();
}

char* CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(std::max(length, 0)), '\0');
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  size_t n = newLength < 0 ? std::strlen(s_.c_str()) : static_cast<size_t>(newLength);
  // Capped at the current size, so a too large newLength cannot add bytes.
  s_.resize(std::min(n, s_.size()));
}

CString CString::Left(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  // After the clamp, count is at most the size, so the subtraction below cannot wrap.
  count = std::clamp(count, 0, GetLength());
  return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  // first is settled before count, whose upper limit is what remains after it. Mid(3, 10) on
  // "hello" keeps first at 3, cuts count to 2 and returns "lo".
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const char* set) const {
  // A null set contains no byte, so the result is empty; npos means that every byte belongs to the
  // set and the whole string is returned.
  size_t n = set ? s_.find_first_not_of(set) : 0;
  return CString(s_.substr(0, n == std::string::npos ? s_.size() : n));
}

CString CString::SpanExcluding(const char* set) const {
  size_t n = set ? s_.find_first_of(set) : std::string::npos;
  return CString(s_.substr(0, n == std::string::npos ? s_.size() : n));
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t p = s_.find(ch, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
  // Unlike the single-byte search, start may equal the length here, where an empty sub is still
  // found.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t p = s_.find(sub, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
  size_t p = s_.rfind(ch);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
  if (!set) return -1;
  size_t p = s_.find_first_of(set);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = AsciiUpper(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : s_) c = AsciiLower(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

int CString::Compare(const char* other) const { return CompareBytes(s_, other ? other : "", false); }
int CString::Compare(const CString& other) const { return CompareBytes(s_, other.s_, false); }
int CString::CompareNoCase(const char* other) const { return CompareBytes(s_, other ? other : "", true); }
int CString::CompareNoCase(const CString& other) const { return CompareBytes(s_, other.s_, true); }

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && IsSpace(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  size_t n = s_.size();
  while (n > 0 && IsSpace(s_[n - 1])) --n;
  s_.resize(n);
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft(char ch) {
  size_t i = 0;
  while (i < s_.size() && s_[i] == ch) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight(char ch) {
  size_t n = s_.size();
  while (n > 0 && s_[n - 1] == ch) --n;
  s_.resize(n);
  return *this;
}

int CString::Replace(char from, char to) {
  int count = 0;
  for (char& c : s_) {
    if (c == from) {
      c = to;
      ++count;
    }
  }
  return count;
}

// Works from left to right without rescanning inserted text, so replacing "a" with "aa" ends.
// Replacing "aa" with "b" in "aaa" hits at 0, goes on at 2 and gives "ba" with a count of 1. A
// null to deletes the matches.
int CString::Replace(const char* from, const char* to) {
  // An empty from would match at every position without advancing pos, and the loop would not end.
  if (!from || !*from) return 0;
  std::string_view f(from);
  std::string_view t(to ? to : "");
  std::string out;
  int count = 0;
  size_t pos = 0;
  while (true) {
    size_t hit = s_.find(f, pos);
    if (hit == std::string::npos) break;
    out.append(s_, pos, hit - pos);
    out.append(t);
    pos = hit + f.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(s_, pos, std::string::npos);
  // s_ stays untouched until here, so from and to may point into this string.
  s_ = std::move(out);
  return count;
}

int CString::Remove(char ch) {
  size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, char ch) {
  index = std::clamp(index, 0, GetLength());
  s_.insert(static_cast<size_t>(index), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const char* s) {
  index = std::clamp(index, 0, GetLength());
  if (s) s_.insert(static_cast<size_t>(index), s);
  return GetLength();
}

int CString::Delete(int index, int count) {
  // A negative index moves to 0 but count is not reduced: Delete(-2, 3) on "abcdef" removes "abc".
  if (index < 0) index = 0;
  if (count > 0 && index < GetLength()) {
    count = std::min(count, GetLength() - index);
    s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  }
  return GetLength();
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is built completely before s_ is replaced, so an argument may be this string's own
  // c_str().
  s_ = VFormat(format, args);
  va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  s_ += VFormat(format, args);
  va_end(args);
}

CString& CString::operator+=(const CString& s) {
  s_ += s.s_;
  return *this;
}

CString& CString::operator+=(const char* s) {
  if (s) s_ += s;
  return *this;
}

CString& CString::operator+=(char ch) {
  s_ += ch;
  return *this;
}

CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
CString operator+(char a, const CString& b) { return CString(a + b.s_); }
