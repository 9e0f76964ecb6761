// For tests of the presentation: what is marked as changed, presenting it at once, and the picture the
// window shows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/win_types.h"

namespace plivex_display {

// What changed on the screen since the last presentation, in screen pixels (empty: nothing).
RECT ScreenChangedArea();
// Presents what changed, as the loops do when a frame is due; false when nothing was presented.
bool PresentChangesNow();
// The window's picture as presented, 0x00RRGGBB at the screen's size; empty without a window.
std::vector<uint32_t> PresentedPicture();
// The window surface's pixels, 0x00RRGGBB at the window's size; empty on the renderer's path.
std::vector<uint32_t> WindowPixels(int* width, int* height);
// Windows opened from now on present through an SDL renderer rather than their own surface.
void UseRendererForTest(bool renderer);

}  // namespace plivex_display
