// The checked formatter for the string table's printf-style formats ("%d", "%s", "%1.1f", "%ld", ...).
// Arguments carry their kind, so a format whose conversions do not match its arguments is caught
// instead of reading the wrong thing: in tests (PLIVEX_TESTING=1) it throws FormatError; otherwise the
// offending conversion prints as "?" and the rest of the text stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

class FormatError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kFloat, kText };

  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::kSigned), i_(static_cast<int64_t>(v)) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::kUnsigned), u_(static_cast<uint64_t>(v)) {}
  FormatArg(double v) : kind_(Kind::kFloat), d_(v) {}
  FormatArg(float v) : kind_(Kind::kFloat), d_(v) {}
  FormatArg(const char* s) : kind_(Kind::kText), s_(s ? s : "") {}
  FormatArg(const std::string& s) : kind_(Kind::kText), s_(s.c_str()) {}

  Kind kind() const { return kind_; }
  int64_t as_signed() const { return i_; }
  uint64_t as_unsigned() const { return u_; }
  double as_float() const { return d_; }
  const char* as_text() const { return s_; }

 private:
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_;
    double d_;
    const char* s_;
  };
};

// Formats `format` with `args`. Integer conversions take 32-bit values, as int and long are in the
// 32-bit program the formats were written for; "%s" takes text, "%f"/"%e"/"%g" take floating point,
// "%c" an integer.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

// Number of arguments `format` consumes, or -1 when it is not a valid format.
int CountFormatArguments(std::string_view format);

// Formats string `id` of the table.
std::string FormatStringId(uint32_t id, std::initializer_list<FormatArg> args);

// True while format mismatches throw (tests); false in the studio. Read from PLIVEX_TESTING at first use.
bool FormatMismatchThrows();
void SetFormatMismatchThrows(bool on);
