/*
 * Paints one tall picture of centred text lines from a fixed table. PaintCredits goes through the
 * table twice: once to add up the heights and size the canvas, once to draw the lines at a running
 * y. Both passes take their steps from LineHeight, so the last line's step ends exactly at the
 * bottom edge.
 */
#include "tools/skin/credits_art.h"

#include <vector>

namespace {

struct Line {
  const char* text;
  int size;
  bool bold;
  int kind;  // 0 heading, 1 name, 2 note, 3 gap
};

// Black is the scroller's see-through colour, so the darkest text stays well above it.
constexpr Rgb kHeading = MakeRgb(80, 220, 240);
constexpr Rgb kName = MakeRgb(240, 244, 250);
constexpr Rgb kNote = MakeRgb(150, 160, 176);

const std::vector<Line>& Lines() {
  static const std::vector<Line> lines = {
      {"PLIVEX STUDIO", 26, true, 0},
      {"Loop-based remixing and live performance", 12, false, 2},
      {"", 0, false, 3},
      {"Sixteen slots, one clock,", 13, false, 1},
      {"and every beat in time.", 13, false, 1},
      {"", 0, false, 3},
      {"BUILT ON OPEN SOURCE", 15, true, 0},
      {"", 0, false, 3},
      {"SDL2", 15, true, 1},
      {"Simple DirectMedia Layer", 11, false, 2},
      {"SDL2_ttf and FreeType", 15, true, 1},
      {"Text drawing", 11, false, 2},
      {"Dear ImGui", 15, true, 1},
      {"Dialogs and controls", 11, false, 2},
      {"SoX (libsox)", 15, true, 1},
      {"Sound file reading and writing", 11, false, 2},
      {"FFTW", 15, true, 1},
      {"The phase vocoder's transforms", 11, false, 2},
      {"Opus (libopusenc, libopusfile)", 15, true, 1},
      {"Exported mixes", 11, false, 2},
      {"Liberation Fonts", 15, true, 1},
      {"The studio's lettering", 11, false, 2},
      {"GoogleTest and Google Benchmark", 15, true, 1},
      {"Testing and measuring", 11, false, 2},
      {"Debian GNU/Linux", 15, true, 1},
      {"Where it is all built", 11, false, 2},
      {"", 0, false, 3},
      {"THANK YOU", 15, true, 0},
      {"To everyone who writes, tests and", 12, false, 1},
      {"shares free software, and to you,", 12, false, 1},
      {"for playing.", 12, false, 1},
  };
  return lines;
}

int LineHeight(const Line& l) { return l.kind == 3 ? 22 : l.size + (l.kind == 2 ? 14 : 8); }

}  // namespace

Canvas PaintCredits(Fonts& fonts) {
  int height = 0;
  for (const Line& l : Lines()) height += LineHeight(l);
  Canvas c(kCreditsPictureWidth, height, MakeRgb(0, 0, 0));
  int y = 0;
  for (const Line& l : Lines()) {
    const int h = LineHeight(l);
    if (l.kind != 3) {
      const Rgb colour = l.kind == 0 ? kHeading : l.kind == 1 ? kName : kNote;
      // The box is size + 6 tall, less than the smallest step of size + 8, so neighbouring boxes
      // never overlap.
      c.Text(fonts, l.text, 0, y, kCreditsPictureWidth, l.size + 6, l.size, l.bold, colour);
    }
    y += h;
  }
  return c;
}
