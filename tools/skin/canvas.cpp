/*
 * Paints antialiased shapes and text into an array of colours held in memory. Most shapes hand a
 * bounding box and a coverage function to one shared loop, which samples the function at pixel
 * centres and mixes the colour in by the result. Plain fills, gradients, pastes and the brushed
 * texture write pixels directly and do their own clipping. For text, a cache of opened fonts
 * renders a string to an alpha mask, which is then blended like any other coverage.
 */
#include "tools/skin/canvas.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace {

// NaN fails both comparisons and passes through unchanged.
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Coverage of a pixel whose centre lies `d` outside an edge (negative inside).
float FromDistance(float d) { return Clamp01(0.5f - d); }

// Signed distance to the outline, negative inside. Symmetry folds the point into one corner, and
// `qx` and `qy` measure it from the centre of that corner's circle. For a 20 by 10 box with radius
// 2, the middle gives -8 and -3, so the result is -3 - 2 = -5, the distance to the nearest side.
// The radius should not exceed half the shorter side, or the corner circles cross over.
float RoundRectDistance(float px, float py, float x, float y, float w, float h, float radius) {
  const float cx = x + w / 2, cy = y + h / 2;
  const float qx = std::fabs(px - cx) - (w / 2 - radius);
  const float qy = std::fabs(py - cy) - (h / 2 - radius);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float SegmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  // A segment of zero length would divide by zero, so it is treated as a point.
  float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
  // Clamping keeps the nearest point on the segment, which gives lines their round ends.
  t = Clamp01(t);
  const float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Even-odd test: each edge crossed by a ray to the right flips the answer, so areas covered twice
// count as outside. Starting `j` at the last point closes the outline.
bool InsidePolygon(const std::vector<Point>& p, float x, float y) {
  bool inside = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    // Comparing both ends with the same strict test counts a shared vertex once. It also skips
    // horizontal edges, whose height difference would be a zero divisor.
    if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
      inside = !inside;
  }
  return inside;
}

}  // namespace

// `t` is not clamped here; values outside 0 to 1 run past the two colours, so callers keep it in
// range.
Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Canvas::Blend(int x, int y, Rgb c, float alpha) {
  // Points off the canvas are dropped here, so callers may pass coordinates that overhang its
  // edges.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
  Rgb& p = At(x, y);
  p = Mix(p, c, std::min(alpha, 1.0f));
}

// `coverage` gets the centre of a pixel and returns how much of it the shape fills, from 0 to 1.
// The box must enclose the whole shape, since nothing is drawn beyond it and its small margin.
template <typename Coverage>
void Canvas::Shade(float x0, float y0, float x1, float y1, Rgb c, float alpha, Coverage coverage) {
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1);
  const int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
  const int ix1 = std::min(width_, static_cast<int>(std::ceil(x1)) + 1);
  const int iy1 = std::min(height_, static_cast<int>(std::ceil(y1)) + 1);
  for (int y = iy0; y < iy1; ++y)
    for (int x = ix0; x < ix1; ++x) Blend(x, y, c, alpha * coverage(x + 0.5f, y + 0.5f));
}

void Canvas::FillRect(int x, int y, int w, int h, Rgb c) {
  for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx) At(xx, yy) = c;
}

void Canvas::Gradient(int x, int y, int w, int h, Rgb top, Rgb bottom) {
  for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy) {
    // Dividing by `h - 1` makes the last row exactly `bottom`: five rows give 0, 0.25, 0.5, 0.75
    // and 1. Counting from `y`, not from the clipped start, keeps the colours in place when the
    // top is cut off.
    const Rgb c = Mix(top, bottom, h > 1 ? float(yy - y) / float(h - 1) : 0);
    for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx) At(xx, yy) = c;
  }
}

void Canvas::Bevel(int x, int y, int w, int h, int depth, Rgb light, Rgb dark) {
  for (int d = 0; d < depth; ++d) {
    // Each ring inwards is fainter: a depth of 3 gives 1, 0.75 and 0.5.
    const float a = 1.0f - float(d) / float(depth + 1);
    for (int xx = x + d; xx < x + w - d; ++xx) {
      Blend(xx, y + d, light, a);
      Blend(xx, y + h - 1 - d, dark, a);
    }
    // The columns leave out the first and last row of the ring, which the loop above has already
    // blended. Otherwise the corners would be mixed twice.
    for (int yy = y + d + 1; yy < y + h - d - 1; ++yy) {
      Blend(x + d, yy, light, a);
      Blend(x + w - 1 - d, yy, dark, a);
    }
  }
}

void Canvas::RoundRect(float x, float y, float w, float h, float radius, Rgb c, float alpha) {
  Shade(x, y, x + w, y + h, c, alpha,
        [&](float px, float py) { return FromDistance(RoundRectDistance(px, py, x, y, w, h, radius)); });
}

// The colour changes with each row, while the shared loop takes a single one, so this shape runs
// its own loops over the same kind of box.
void Canvas::RoundRectGradient(float x, float y, float w, float h, float radius, Rgb top, Rgb bottom) {
  const int iy0 = std::max(0, static_cast<int>(std::floor(y)) - 1);
  const int iy1 = std::min(height_, static_cast<int>(std::ceil(y + h)) + 1);
  const int ix0 = std::max(0, static_cast<int>(std::floor(x)) - 1);
  const int ix1 = std::min(width_, static_cast<int>(std::ceil(x + w)) + 1);
  for (int py = iy0; py < iy1; ++py) {
    // Sampled at the row's centre, so 10 rows run from 0.05 to 0.95. The clamp covers the margin
    // rows above and below the shape.
    const Rgb c = Mix(top, bottom, Clamp01((py + 0.5f - y) / h));
    for (int px = ix0; px < ix1; ++px)
      Blend(px, py, c, FromDistance(RoundRectDistance(px + 0.5f, py + 0.5f, x, y, w, h, radius)));
  }
}

void Canvas::RoundRectOutline(float x, float y, float w, float h, float radius, float lineWidth, Rgb c,
                              float alpha) {
  Shade(x, y, x + w, y + h, c, alpha, [&](float px, float py) {
    const float d = RoundRectDistance(px, py, x, y, w, h, radius);
    // The band reaches from the edge inwards by `lineWidth`, so the outline stays inside the
    // rectangle. With a width of 2, a point 1 pixel inside is fully covered, and one on the edge
    // or 2 pixels inside is half covered.
    return FromDistance(std::fabs(d + lineWidth / 2) - lineWidth / 2);
  });
}

void Canvas::Disc(float cx, float cy, float r, Rgb c, float alpha) {
  Shade(cx - r, cy - r, cx + r, cy + r, c, alpha,
        [&](float px, float py) { return FromDistance(std::hypot(px - cx, py - cy) - r); });
}

void Canvas::Lens(float cx, float cy, float r, Rgb centre, Rgb edge, float hx, float hy) {
  const int ix0 = std::max(0, int(cx - r) - 1), ix1 = std::min(width_, int(cx + r) + 2);
  const int iy0 = std::max(0, int(cy - r) - 1), iy1 = std::min(height_, int(cy + r) + 2);
  for (int py = iy0; py < iy1; ++py) {
    for (int px = ix0; px < ix1; ++px) {
      const float fx = px + 0.5f, fy = py + 0.5f;
      const float cover = FromDistance(std::hypot(fx - cx, fy - cy) - r);
      if (cover <= 0) continue;
      // `hx` and `hy` are canvas coordinates of the highlight, not offsets from the centre. The
      // edge colour is reached 1.6 radii from there, so with the highlight in the middle the rim
      // is only about two thirds of the way to it.
      const float t = Clamp01(std::hypot(fx - hx, fy - hy) / (r * 1.6f));
      Blend(px, py, Mix(centre, edge, t * t * (3 - 2 * t)), cover);
    }
  }
}

void Canvas::Ring(float cx, float cy, float r, float lineWidth, Rgb c, float alpha, float gapDegrees) {
  const float outer = r + lineWidth / 2;
  const float halfGap = gapDegrees / 2 * 3.14159265f / 180;
  Shade(cx - outer, cy - outer, cx + outer, cy + outer, c, alpha, [&](float px, float py) {
    float cover = FromDistance(std::fabs(std::hypot(px - cx, py - cy) - r) - lineWidth / 2);
    if (halfGap > 0) {
      const float angle = std::atan2(px - cx, -(py - cy));  // 0 at the top
      const float fromGap = std::fabs(angle) - halfGap;
      // Multiplying the angle by `r` turns it into arc length in pixels, so the cut ends get a
      // soft edge one pixel wide at any radius. A pixel exactly at the gap's limit gets half
      // cover.
      cover *= Clamp01(fromGap * r + 0.5f);
    }
    return cover;
  });
}

void Canvas::Glow(float cx, float cy, float r, Rgb c, float alpha) {
  Shade(cx - r, cy - r, cx + r, cy + r, c, alpha, [&](float px, float py) {
    const float t = 1 - Clamp01(std::hypot(px - cx, py - cy) / r);
    // Squaring makes the light fall off fast: halfway out, a quarter is left.
    return t * t;
  });
}

void Canvas::Line(float x0, float y0, float x1, float y1, float lineWidth, Rgb c, float alpha) {
  // The round ends reach half a line width past the end points, so a full width is more than
  // enough room.
  const float pad = lineWidth;
  Shade(std::min(x0, x1) - pad, std::min(y0, y1) - pad, std::max(x0, x1) + pad, std::max(y0, y1) + pad, c,
        alpha, [&](float px, float py) {
          return FromDistance(SegmentDistance(px, py, x0, y0, x1, y1) - lineWidth / 2);
        });
}

void Canvas::Polygon(const std::vector<Point>& points, Rgb c, float alpha) {
  if (points.size() < 3) return;
  float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  Shade(x0, y0, x1, y1, c, alpha, [&](float px, float py) {
    // Coverage is counted on a 4 by 4 grid of points inside the pixel, giving steps of one
    // sixteenth. Each point tests every edge, so large shapes with many points are costly.
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
      for (int sx = 0; sx < 4; ++sx)
        inside += InsidePolygon(points, px - 0.5f + (sx + 0.5f) / 4, py - 0.5f + (sy + 0.5f) / 4);
    return inside / 16.0f;
  });
}

void Canvas::SevenSegment(float x, float y, float w, float h, int digit, Rgb on, Rgb off) {
  // Segments a-g: top, top right, bottom right, bottom, bottom left, top left, middle.
  static const uint8_t kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // A digit outside 0 to 9 lights nothing, so all seven segments appear in the `off` colour.
  const uint8_t lit = digit >= 0 && digit <= 9 ? kDigits[digit] : 0;
  const float t = std::max(2.0f, w * 0.16f);  // segment thickness
  const float slant = w * 0.08f;
  const float mid = y + h / 2;
  // Leans the digit to the right: points above the middle shift right and points below shift left,
  // by up to `slant` at the top and bottom.
  auto xAt = [&](float px, float py) { return px + slant * (mid - py) / (h / 2); };
  auto horizontal = [&](float cy) {
    const float l = x + t * 0.6f, r = x + w - t * 0.6f;
    return std::vector<Point>{
        {xAt(l, cy), cy}, {xAt(l + t / 2, cy - t / 2), cy - t / 2}, {xAt(r - t / 2, cy - t / 2), cy - t / 2},
        {xAt(r, cy), cy}, {xAt(r - t / 2, cy + t / 2), cy + t / 2}, {xAt(l + t / 2, cy + t / 2), cy + t / 2}};
  };
  auto vertical = [&](float cx, float top, float bottom) {
    // Pulling both ends in leaves a thin gap between neighbouring segments.
    top += t * 0.6f, bottom -= t * 0.6f;
    return std::vector<Point>{{xAt(cx, top), top},
                              {xAt(cx + t / 2, top + t / 2), top + t / 2},
                              {xAt(cx + t / 2, bottom - t / 2), bottom - t / 2},
                              {xAt(cx, bottom), bottom},
                              {xAt(cx - t / 2, bottom - t / 2), bottom - t / 2},
                              {xAt(cx - t / 2, top + t / 2), top + t / 2}};
  };
  const float left = x + t / 2, right = x + w - t / 2, top = y + t / 2, bottom = y + h - t / 2;
  const std::vector<Point> segments[7] = {
      horizontal(top),    vertical(right, top, mid),   vertical(right, mid, bottom),
      horizontal(bottom), vertical(left, mid, bottom), vertical(left, top, mid),
      horizontal(mid)};
  // Bit `s` of the mask switches entry `s` of the array, so the order of the segments above must
  // not change without the masks.
  for (int s = 0; s < 7; ++s) Polygon(segments[s], (lit >> s) & 1 ? on : off);
}

// Returns the width of the text in pixels, or 0 if nothing could be rendered. The box only
// positions the text and does not clip it: centred text that is too wide spills over both sides.
int Canvas::Text(Fonts& fonts, const std::string& text, int x, int y, int w, int h, int size, bool bold,
                 Rgb c, Align align, float alpha) {
  int tw = 0, th = 0;
  const std::vector<uint8_t> cover = fonts.Render(text, size, bold, tw, th);
  if (cover.empty()) return 0;
  int left = x;
  if (align == Align::kCentre) left = x + (w - tw) / 2;
  if (align == Align::kRight) left = x + w - tw;
  const int top = y + (h - th) / 2;
  for (int yy = 0; yy < th; ++yy)
    for (int xx = 0; xx < tw; ++xx) {
      const uint8_t a = cover[static_cast<size_t>(yy) * tw + xx];
      if (a) Blend(left + xx, top + yy, c, alpha * a / 255.0f);
    }
  return tw;
}

// The result is `w` by `h` even when the area overhangs the canvas; the parts outside keep the new
// canvas's initial fill.
Canvas Canvas::Crop(int x, int y, int w, int h) const {
  Canvas out(w, h);
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx)
      if (x + xx >= 0 && x + xx < width_ && y + yy >= 0 && y + yy < height_)
        out.At(xx, yy) = At(x + xx, y + yy);
  return out;
}

void Canvas::Paste(const Canvas& c, int x, int y) {
  for (int yy = 0; yy < c.Height(); ++yy)
    for (int xx = 0; xx < c.Width(); ++xx)
      if (x + xx >= 0 && x + xx < width_ && y + yy >= 0 && y + yy < height_)
        At(x + xx, y + yy) = c.At(xx, yy);
}

void Canvas::Brush(int x, int y, int w, int h, float amount, uint32_t seed) {
  // The generator is local and relies on unsigned wrap-around, so a given seed and area repeat the
  // same texture.
  uint32_t state = seed;
  auto next = [&] {
    state = state * 214013u + 2531011u;
    return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
  };
  for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy) {
    float streak = next() - 0.5f;
    for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx) {
      // Each row keeps one shade for up to 16 pixels, then moves partly towards a new random
      // value, which makes long horizontal streaks. The weights add up to 1, so the streak stays
      // within half a unit either way; an `amount` of 0.1 scales colours by 0.95 to 1.05.
      if ((xx & 15) == 0) streak = streak * 0.7f + (next() - 0.5f) * 0.3f;
      const float k = 1 + amount * streak;
      At(xx, yy) = Scale(At(xx, yy), k);
    }
  }
}

Fonts::Fonts(std::string folder) : folder_(std::move(folder)) { ok_ = TTF_WasInit() || TTF_Init() == 0; }

Fonts::~Fonts() {
  // The fonts must be closed before the library shuts down. Null entries are remembered failures
  // and are skipped.
  for (auto& [key, font] : fonts_)
    if (font) TTF_CloseFont(static_cast<TTF_Font*>(font));
  if (ok_) TTF_Quit();
}

// The cache owns the returned font, so callers must not close it. Null means that it could not be
// opened.
void* Fonts::Font(int size, bool bold) {
  auto it = fonts_.find({size, bold});
  if (it != fonts_.end()) return it->second;
  const std::string path = folder_ + (bold ? "/LiberationSans-Bold.ttf" : "/LiberationSans-Regular.ttf");
  TTF_Font* font = TTF_OpenFont(path.c_str(), size);
  if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  // A failed open is stored too, so a missing file is tried only once for each size and weight.
  fonts_[{size, bold}] = font;
  return font;
}

std::vector<uint8_t> Fonts::Render(const std::string& text, int size, bool bold, int& width, int& height) {
  // Cleared first, so every early return leaves a size of zero along with the empty mask.
  width = height = 0;
  TTF_Font* font = static_cast<TTF_Font*>(Font(size, bold));
  if (!font || text.empty()) return {};
  SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
  if (!rendered) return {};
  // The fixed format puts alpha in the top byte of each 32-bit pixel, which the shift below
  // depends on. The white text colour is never used.
  SDL_Surface* surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(rendered);
  if (!surface) return {};
  width = surface->w;
  height = surface->h;
  std::vector<uint8_t> cover(static_cast<size_t>(width) * height);
  SDL_LockSurface(surface);
  for (int y = 0; y < height; ++y) {
    // Rows are found by `pitch`, in bytes, because a surface row may be padded beyond its visible
    // width.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                            static_cast<size_t>(y) * surface->pitch);
    for (int x = 0; x < width; ++x)
      cover[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(row[x] >> 24);
  }
  SDL_UnlockSurface(surface);
  SDL_FreeSurface(surface);
  return cover;
}
