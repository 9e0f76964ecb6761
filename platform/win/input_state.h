// Device-side key and pointer state, shared by the SDL translation and the key-state functions. Not
// for use outside platform/.
#pragma once

#include <functional>

#include "platform/win/messages.h"

namespace plivex_win {

void SetAsyncKey(int vk, bool down);
bool IsAsyncKeyDown(int vk);
bool IsAsyncToggled(int vk);
void SetToggleState(int vk, bool on);  // both tables, as the lock keys' lamps say
void ReleaseAllAsyncKeys();
void SetCursorPosition(POINT pt);
// Called when SetCursor changes the shape (the SDL layer shows it).
void SetCursorShownHandler(std::function<void(HCURSOR)> handler);
// The character a key down gives on a US keyboard; 0 for none.
char CharForKey(int vk, bool shift, bool ctrl, bool caps, bool alt);

}  // namespace plivex_win
