/*
 * Expands printf-style text without ever handing the caller's format to snprintf. FormatText
 * copies plain characters, has ParseConversion split each conversion into its parts, checks the
 * next argument's kind, and builds a fresh directive for Printf to run on that one value.
 * CountFormatArguments walks a format with the same parser, so both agree on what is valid.
 * Disagreements go through Mismatch, which throws or writes "?" depending on the process-wide
 * g_throws.
 */
#include "resources/format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/strings.h"

namespace {

int g_throws = -1;  // -1 until read from the environment

// A width or precision of -1 means none was given, which differs from an explicit 0: "%.0f" has
// precision 0, "%f" has -1.
struct Conversion {
  std::string flags;
  int width = -1;  // -2: taken from an argument ("*")
  int precision = -1;
  char length = 0;  // 'h', 'l' or 0
  char conv = 0;
};

// Parses one conversion after '%'; returns the index after it, or npos when malformed.
size_t ParseConversion(std::string_view f, size_t i, Conversion& s) {
  while (i < f.size() && std::strchr("-+ #0", f[i])) s.flags += f[i++];
  if (i < f.size() && f[i] == '*') {
    s.width = -2;
    ++i;
  } else if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    s.width = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      s.width = s.width * 10 + (f[i++] - '0');
      // Checked after every digit, so the number cannot overflow: it is at most 4096 before the
      // next step, hence at most 40969 after it.
      if (s.width > 4096) return std::string_view::npos;
    }
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    // A dot without digits means precision 0, as in printf. A '*' precision is not supported; it
    // falls through to the conversion letter check and makes the format malformed.
    s.precision = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      s.precision = s.precision * 10 + (f[i++] - '0');
      if (s.precision > 4096) return std::string_view::npos;
    }
  }
  // One length letter at most: in "%lld" the second 'l' is taken for the conversion letter and
  // rejected.
  if (i < f.size() && (f[i] == 'h' || f[i] == 'l')) s.length = f[i++];
  if (i >= f.size()) return std::string_view::npos;
  s.conv = f[i];
  if (!std::strchr("diouxXcsfeEgG", s.conv)) return std::string_view::npos;
  return i + 1;
}

void Mismatch(const std::string& what, std::string& out) {
  if (FormatMismatchThrows()) throw FormatError(what);
  out += '?';
}

// The directive must fit the type of value exactly, since snprintf cannot check it. Results up to
// 127 characters fit buf with its terminator; for longer ones the first call has returned the full
// length, and a second call fills a string of that size plus one, which is then trimmed.
std::string Printf(const std::string& directive, auto value) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, directive.c_str(), value);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), directive.c_str(), value);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

bool FormatMismatchThrows() {
  // The environment is read once; later changes to it have no effect. A prior call to
  // SetFormatMismatchThrows leaves g_throws at 0 or 1, so the variable is then not consulted at
  // all.
  if (g_throws < 0) {
    const char* t = std::getenv("PLIVEX_TESTING");
    g_throws = (t && std::strcmp(t, "1") == 0) ? 1 : 0;
  }
  return g_throws == 1;
}

void SetFormatMismatchThrows(bool on) { g_throws = on ? 1 : 0; }

// A '*' width consumes an argument of its own, so "%*d of 100%%" counts 2.
int CountFormatArguments(std::string_view f) {
  int count = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 < f.size() && f[i + 1] == '%') {
      ++i;
      continue;
    }
    Conversion s;
    size_t next = ParseConversion(f, i + 1, s);
    if (next == std::string_view::npos) return -1;
    count += (s.width == -2) ? 2 : 1;
    i = next - 1;
  }
  return count;
}

// Text arguments hold only a pointer, so their strings must live until this returns; temporaries
// in the argument list do.
std::string FormatText(std::string_view f, std::initializer_list<FormatArg> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Conversion s;
    size_t next = ParseConversion(f, i + 1, s);
    if (next == std::string_view::npos) {
      Mismatch("malformed conversion in \"" + std::string(f) + "\"", out);
      return out;
    }
    // Steps back one because the loop's ++i moves on to the character after the conversion.
    i = next - 1;
    int width = s.width;
    if (width == -2) {
      if (arg == args.end() || arg->kind() == FormatArg::Kind::kText ||
          arg->kind() == FormatArg::Kind::kFloat) {
        Mismatch("'*' width needs an integer in \"" + std::string(f) + "\"", out);
        if (arg != args.end()) ++arg;
        continue;
      }
      width = static_cast<int>(arg->kind() == FormatArg::Kind::kSigned
                                   ? arg->as_signed()
                                   : static_cast<int64_t>(arg->as_unsigned()));
      if (width < -4096 || width > 4096) width = 0;
      if (width < 0) {  // a negative '*' width left-justifies
        s.flags += '-';
        width = -width;
      }
      ++arg;
    }
    // For "%*d" with -6 and 42, the flags are now "-" and the width 6, giving "%-6d" and 42
    // followed by four spaces.
    std::string directive = "%" + s.flags;
    if (width >= 0) directive += std::to_string(width);
    if (s.precision >= 0) directive += "." + std::to_string(s.precision);
    // Later conversions still run, each adding its own "?": "%d of %d" with only 3 gives "3 of ?".
    if (arg == args.end()) {
      Mismatch("too few arguments for \"" + std::string(f) + "\"", out);
      continue;
    }
    const FormatArg& a = *arg++;
    bool integral = a.kind() == FormatArg::Kind::kSigned || a.kind() == FormatArg::Kind::kUnsigned;
    int64_t iv = a.kind() == FormatArg::Kind::kSigned ? a.as_signed() : static_cast<int64_t>(a.as_unsigned());
    switch (s.conv) {
      case 'd':
      case 'i':
        if (!integral) {
          Mismatch("%d needs an integer in \"" + std::string(f) + "\"", out);
          break;
        }
        // The 'l' is dropped because the value has been cut to an int, which "%ld" would misread
        // where long is 64 bits. 5000000000 prints as 705032704, and 65535 under "%hd" as -1.
        out += Printf(directive + (s.length == 'h' ? "hd" : "d"),
                      s.length == 'h' ? static_cast<int>(static_cast<int16_t>(iv))
                                      : static_cast<int>(static_cast<int32_t>(iv)));
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (!integral) {
          Mismatch(std::string("%") + s.conv + " needs an integer in \"" + std::string(f) + "\"", out);
          break;
        }
        out += Printf(directive + s.conv, s.length == 'h' ? static_cast<unsigned>(static_cast<uint16_t>(iv))
                                                          : static_cast<unsigned>(static_cast<uint32_t>(iv)));
        break;
      case 'c':
        if (!integral) {
          Mismatch("%c needs an integer in \"" + std::string(f) + "\"", out);
          break;
        }
        out += Printf(directive + "c", static_cast<int>(static_cast<unsigned char>(iv)));
        break;
      case 's':
        if (a.kind() != FormatArg::Kind::kText) {
          Mismatch("%s needs text in \"" + std::string(f) + "\"", out);
          break;
        }
        out += Printf(directive + "s", a.as_text());
        break;
      default:  // f e E g G
        if (a.kind() != FormatArg::Kind::kFloat) {
          Mismatch(std::string("%") + s.conv + " needs a floating-point value in \"" + std::string(f) + "\"",
                   out);
          break;
        }
        out += Printf(directive + s.conv, a.as_float());
        break;
    }
  }
  // The surplus shows only by throwing; the "?" goes to a throwaway string, leaving the finished
  // text as it is.
  if (arg != args.end()) {
    std::string ignored;
    Mismatch("too many arguments for \"" + std::string(f) + "\"", ignored);
  }
  return out;
}

// An unknown id yields an empty string when mismatches do not throw, so callers cannot tell it
// from an empty entry.
std::string FormatStringId(uint32_t id, std::initializer_list<FormatArg> args) {
  const char* t = FindStringText(id);
  if (!t) {
    if (FormatMismatchThrows()) throw FormatError("no string " + std::to_string(id));
    return std::string();
  }
  return FormatText(t, args);
}
