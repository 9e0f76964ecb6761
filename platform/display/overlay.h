// The layers above the studio's framebuffer, for the platform layers that draw popups themselves
// (dialogs rendered with Dear ImGui). Includes SDL: platform/ only.
#pragma once

#include <SDL.h>

#include "platform/win/messages.h"

namespace plivex_display {

// A screen-sized ARGB8888 layer above everything, transparent until its user draws; it keeps what is
// drawn until cleared.
SDL_Surface* GetTopLayer();
void MarkScreenChanged();

}  // namespace plivex_display
