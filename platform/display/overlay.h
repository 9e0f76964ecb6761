// The layers above the studio's framebuffer, for the platform layers that draw popups themselves
// (dialogs rendered with Dear ImGui). Includes SDL: platform/ only.
#pragma once

#include <SDL.h>

#include "platform/win/messages.h"

namespace plivex_display {

// The layer a top-level popup window draws into (ARGB8888, the window's size, composed at the
// window's place in the z-order); nullptr for the main window and its children, which draw into the
// framebuffer. Drawing into it directly must be followed by MarkScreenChanged.
SDL_Surface* GetWindowLayer(HWND popup);
// A screen-sized ARGB8888 layer above everything, transparent until its user draws; it keeps what is
// drawn until cleared.
SDL_Surface* GetTopLayer();
void MarkScreenChanged();
// The presentation window, when one is open.
SDL_Window* GetScreenSdlWindow();

}  // namespace plivex_display
