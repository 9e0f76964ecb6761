// CString: the framework's counted byte string. It holds raw bytes in the program's code page, UTF-8
// (older files may bring Windows-1252 bytes, kept as they are), and may hold zero bytes; lengths and
// positions count bytes.
// Positions and lengths are 32-bit ints, as in the 32-bit file layout; out-of-range arguments are
// clamped the way the framework clamps them, never undefined.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  CString(const char* s, int length);
  CString(char ch, int repeat = 1);
  CString(std::string s) : s_(std::move(s)) {}
  CString(std::string_view s) : s_(s) {}
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* s);
  CString& operator=(char ch);

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }

  // Byte access; GetAt/SetAt outside the string read as 0 / change nothing.
  char GetAt(int index) const;
  void SetAt(int index, char ch);
  char operator[](int index) const { return GetAt(index); }

  // The zero-terminated bytes (LPCTSTR); valid until the string changes.
  const char* c_str() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }

  // A writable buffer of at least minLength bytes plus a terminator, holding the current text. After
  // writing into it, ReleaseBuffer(-1) takes the length up to the first zero byte; ReleaseBuffer(n)
  // keeps exactly n bytes (clamped to the buffer).
  char* GetBuffer(int minLength = 0);
  char* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString SpanIncluding(const char* set) const;
  CString SpanExcluding(const char* set) const;

  // Positions from 0; -1 when absent.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* set) const;

  // Case changes and case-insensitive comparison work on ASCII letters only, which leaves every UTF-8
  // sequence whole; file names are compared by character where the files are (platform/win).
  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  int Compare(const char* other) const;
  int Compare(const CString& other) const;
  int CompareNoCase(const char* other) const;
  int CompareNoCase(const CString& other) const;

  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim();
  CString& TrimLeft(char ch);
  CString& TrimRight(char ch);
  int Replace(char from, char to);
  int Replace(const char* from, const char* to);
  int Remove(char ch);
  int Insert(int index, char ch);
  int Insert(int index, const char* s);
  int Delete(int index, int count = 1);

  // printf-style formatting for formats written in the code; texts from the string table go through
  // the checked formatter instead.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  CString& operator+=(const CString& s);
  CString& operator+=(const char* s);
  CString& operator+=(char ch);

  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char* b);
  friend CString operator+(const char* a, const CString& b);
  friend CString operator+(const CString& a, char b);
  friend CString operator+(char a, const CString& b);

  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator==(const char* a, const CString& b) { return b == a; }
  friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  friend bool operator!=(const char* a, const CString& b) { return !(b == a); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }
  friend bool operator>(const CString& a, const CString& b) { return b.s_ < a.s_; }
  friend bool operator<=(const CString& a, const CString& b) { return !(b.s_ < a.s_); }
  friend bool operator>=(const CString& a, const CString& b) { return !(a.s_ < b.s_); }

 private:
  std::string s_;
};
