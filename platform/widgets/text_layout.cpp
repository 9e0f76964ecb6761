/*
 * Turns a control's raw text into the lines drawn for it. The text first loses its mnemonic marks
 * unless the caller opts out, is then cut at line breaks, and each paragraph has its tabs expanded
 * before it is measured and wrapped. Nothing is kept between calls.
 */
#include <string>
#include <vector>

#include "platform/widgets/control_model.h"
#include "platform/widgets/widget_internal.h"
#include "platform/win/code_page.h"

namespace plivex_widgets {

// A lone "&" vanishes, even at the end of the text: "Save && E&xit" becomes "Save & Exit".
std::string StripMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out.push_back('&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> WrapText(const std::string& raw, int width, WPARAM font, bool noPrefix) {
  const std::string text = noPrefix ? raw : StripMnemonic(raw);
  std::vector<std::string> lines;
  size_t start = 0;
  // The test is <=, so an empty text still gives one empty line, and "a\n" gives "a" and "".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string para = text.substr(start, end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    // Expand tabs to the next multiple of eight characters' width.
    std::string expanded;
    for (char c : para) {
      if (c == '\t') {
        do expanded.push_back(' ');
        while (expanded.size() % 8);
      } else {
        expanded.push_back(c);
      }
    }
    para = expanded;
    // A width of zero or less turns wrapping off.
    if (width <= 0 || MeasureText(para, font) <= width) {
      lines.push_back(para);
    } else {
      size_t s = 0;
      while (s < para.size()) {
        size_t fit = s;
        // Whole characters at a time: a line never ends inside one.
        while (fit < para.size()) {
          const size_t next = fit + TextCharAt(para, fit, nullptr);
          if (MeasureText(para.substr(s, next - s), font) > width) break;
          fit = next;
        }
        if (fit >= para.size()) {
          lines.push_back(para.substr(s));
          break;
        }
        // para[fit] is the first character that did not fit. If it is a space, the whole fitted
        // part stays on this line.
        size_t brk = fit;
        while (brk > s && para[brk] != ' ') --brk;
        // The max takes at least one character even when none fits; otherwise s would stand still
        // and the loop would not end.
        if (brk == s) brk = std::max(fit, s + TextCharAt(para, s, nullptr));  // one word wider than the line
        lines.push_back(para.substr(s, brk - s));
        s = brk;
        while (s < para.size() && para[s] == ' ') ++s;
      }
    }
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace plivex_widgets
