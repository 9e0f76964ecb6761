// Device-side key and pointer state, shared by the SDL translation and the key-state functions.
#pragma once

#include "platform/win/input_sdl.h"
#include "platform/win/messages.h"

namespace plivex_win {

void SetAsyncKey(int vk, bool down);
bool IsAsyncKeyDown(int vk);
bool IsAsyncToggled(int vk);
void ReleaseAllAsyncKeys();
void SetCursorPosition(POINT pt);

}  // namespace plivex_win
