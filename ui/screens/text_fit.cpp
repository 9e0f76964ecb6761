/*
 * Shortens panel texts by measuring them again after each lost character, and draws the pan bar as
 * a text exempt from that.
 */
#include "ui/screens/text_fit.h"

std::string FitStudioText(const std::string& text, int width,
                          const std::function<int(const std::string&)>& measure) {
  if (text.rfind("~~", 0) == 0) return text.substr(2);
  const size_t split = text.find("~q");
  std::string head = split == std::string::npos ? text : text.substr(0, split);
  const std::string tail = split == std::string::npos ? std::string() : text.substr(split + 2);
  std::string out = head + tail;
  while (head.size() > 1) {
    if (measure(out) <= width) break;
    head.pop_back();
    while (!head.empty() && head.back() == ' ') head.pop_back();
    out = head + "..." + tail;
  }
  return out;
}

std::string PanBarText(int pan) {
  std::string bar(14, ' ');
  if (pan >= 61 && pan <= 66) {
    bar[7] = '0';
  } else {
    // Each entry is the highest pan of its place: 70 is above 66 and at most 82, so it lands in
    // place 8. Place 7 is not reached here, as 61-66 took the branch above.
    static constexpr int kUpper[] = {8, 17, 26, 35, 44, 53, 60, 66, 82, 91, 100, 109, 118, 127};
    int place = 13;
    for (int p = 0; p < 14; ++p) {
      if (pan <= kUpper[p]) {
        place = p;
        break;
      }
    }
    bar[place] = '|';
  }
  return "~~" + bar;
}
