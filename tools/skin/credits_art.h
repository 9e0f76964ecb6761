// The credits picture ("Credits.bmp") that scrolls up the credits screen: white and cyan lines on
// black, which the scroller shows through.
#pragma once

#include "tools/skin/canvas.h"

inline constexpr int kCreditsPictureWidth = 280;

Canvas PaintCredits(Fonts& fonts);
