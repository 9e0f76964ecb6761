// Pictures of the program's own icons on the track dialogs' buttons: Play (725), Stop (726), Copyright
// (727) and Play while a preview sounds (895). Drawn at 16 x 16 with soft edges, registered when the
// program starts like the dialog templates.
#include <cmath>
#include <functional>

#include "platform/widgets/icons.h"

namespace {

using plivex_widgets::IconImage;

constexpr int kSize = 16;
constexpr uint32_t kInk = 0x000000u;
constexpr uint32_t kPlayingInk = 0x00A000u;

// Each pixel's cover by `inside`, sampled 4 x 4 within the pixel, becomes its alpha.
IconImage Paint(uint32_t rgb, const std::function<bool(double, double)>& inside) {
  IconImage image;
  image.width = image.height = kSize;
  image.argb.resize(kSize * kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0)) ++hits;
      const uint32_t alpha = static_cast<uint32_t>(hits * 255 / 16);
      image.argb[static_cast<size_t>(y * kSize + x)] = alpha << 24 | rgb;
    }
  }
  return image;
}

bool PlayShape(double x, double y) {
  // A triangle pointing right, from (4, 2) and (4, 14) to (13, 8).
  if (x < 4.0 || x > 13.0) return false;
  const double half = 6.0 * (13.0 - x) / 9.0;
  return std::abs(y - 8.0) <= half;
}

bool StopShape(double x, double y) { return x >= 4.0 && x <= 12.0 && y >= 4.0 && y <= 12.0; }

bool CopyrightShape(double x, double y) {
  const double dx = x - 8.0, dy = y - 8.0;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r >= 6.2 && r <= 7.6) return true;  // the ring
  // The C: an arc open to the right.
  return r >= 2.6 && r <= 4.0 && !(dx > 0.0 && std::abs(dy) < 1.8);
}

struct ButtonIcons {
  ButtonIcons() {
    plivex_widgets::RegisterIconImage(725, Paint(kInk, PlayShape));
    plivex_widgets::RegisterIconImage(726, Paint(kInk, StopShape));
    plivex_widgets::RegisterIconImage(727, Paint(kInk, CopyrightShape));
    plivex_widgets::RegisterIconImage(895, Paint(kPlayingInk, PlayShape));
  }
} const kButtonIcons;

}  // namespace
