// A true-colour drawing surface for the skin builder: rectangles and gradients, anti-aliased rounded
// rectangles, discs, rings, lines and polygons, bevels, seven-segment digits and text (Liberation Sans
// through SDL2_ttf). Pictures are drawn here first and turned into the shared palette afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct Rgb {
  float r = 0, g = 0, b = 0;
};

constexpr Rgb MakeRgb(int r, int g, int b) { return {float(r), float(g), float(b)}; }
Rgb Mix(Rgb a, Rgb b, float t);  // a at t = 0, b at t = 1
Rgb Scale(Rgb c, float k);

struct Point {
  float x, y;
};

enum class Align { kLeft, kCentre, kRight };

class Fonts;

class Canvas {
 public:
  Canvas() = default;
  Canvas(int width, int height, Rgb fill = {});

  int Width() const { return width_; }
  int Height() const { return height_; }
  const Rgb& At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  Rgb& At(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Blend(int x, int y, Rgb c, float alpha);

  void FillRect(int x, int y, int w, int h, Rgb c);
  void Gradient(int x, int y, int w, int h, Rgb top, Rgb bottom);
  // Light top and left edges, dark bottom and right ones, `depth` pixels wide.
  void Bevel(int x, int y, int w, int h, int depth, Rgb light, Rgb dark);

  void RoundRect(float x, float y, float w, float h, float radius, Rgb c, float alpha = 1);
  void RoundRectGradient(float x, float y, float w, float h, float radius, Rgb top, Rgb bottom);
  void RoundRectOutline(float x, float y, float w, float h, float radius, float lineWidth, Rgb c,
                        float alpha = 1);
  void Disc(float cx, float cy, float r, Rgb c, float alpha = 1);
  // A lit lens: `centre` at the highlight point (hx, hy), fading to `edge` at the rim.
  void Lens(float cx, float cy, float r, Rgb centre, Rgb edge, float hx, float hy);
  // A ring of the given width around radius r; an arc when `gapDegrees` leaves a gap at the top.
  void Ring(float cx, float cy, float r, float lineWidth, Rgb c, float alpha = 1, float gapDegrees = 0);
  // A soft glow: alpha falls from `alpha` at the centre to 0 at radius r.
  void Glow(float cx, float cy, float r, Rgb c, float alpha);
  void Line(float x0, float y0, float x1, float y1, float lineWidth, Rgb c, float alpha = 1);
  void Polygon(const std::vector<Point>& points, Rgb c, float alpha = 1);

  // A seven-segment digit (0-9; -1 for every segment off) in the box.
  void SevenSegment(float x, float y, float w, float h, int digit, Rgb on, Rgb off);

  // Text centred vertically in the box, aligned horizontally; returns the width drawn.
  int Text(Fonts& fonts, const std::string& text, int x, int y, int w, int h, int size, bool bold, Rgb c,
           Align align = Align::kCentre, float alpha = 1);

  Canvas Crop(int x, int y, int w, int h) const;
  void Paste(const Canvas& c, int x, int y);
  // Small random grain along rows, as on brushed metal (the same pattern on every run).
  void Brush(int x, int y, int w, int h, float amount, uint32_t seed);

 private:
  template <typename Coverage>
  void Shade(float x0, float y0, float x1, float y1, Rgb c, float alpha, Coverage coverage);

  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

// Liberation Sans (regular and bold) at any pixel size, opened once each.
class Fonts {
 public:
  explicit Fonts(std::string folder);
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  bool Ok() const { return ok_; }
  // Coverage of the rendered text, row by row; empty for an empty text.
  std::vector<uint8_t> Render(const std::string& text, int size, bool bold, int& width, int& height);

 private:
  void* Font(int size, bool bold);

  std::string folder_;
  bool ok_ = false;
  std::map<std::pair<int, bool>, void*> fonts_;
};
