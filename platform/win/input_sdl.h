// SDL2 events as Win32 messages. The message loops poll SDL themselves while its video part runs;
// this header is for the platform layers that need the events first (dialog rendering, the display's
// window) and for tests that feed events in. Includes SDL: platform/ only.
#pragma once

#include <SDL.h>

#include <functional>

#include "platform/win/messages.h"

namespace plivex_win {

// Turns one SDL event into the messages it stands for and posts them: keys to the focus window
// (else the active window), mouse messages to the capture window or the window under the pointer in
// client coordinates, focus changes as WM_ACTIVATEAPP to every top-level window and WM_ACTIVATE to
// the active one, the close box as WM_CLOSE and the end of the session (SDL_QUIT) as WM_QUERYENDSESSION to
// the main window. Returns whether it posted anything.
bool TranslateSdlEvent(const SDL_Event& event);

// Sees every SDL event before the translation; returning true keeps it from being translated.
using SdlEventHook = std::function<bool(const SDL_Event&)>;
int AddSdlEventHook(SdlEventHook hook);
void RemoveSdlEventHook(int id);

// The virtual key, scan code and extended flag of an SDL key, with Num Lock as the key state says.
struct VirtualKey {
  int vk;
  int scan;
  bool extended;
};
VirtualKey VirtualKeyFromSdl(const SDL_Keysym& key);

// Called when SetCursor changes the shape; the display's window shows it.
void SetCursorShownHandler(std::function<void(HCURSOR)> handler);
// Sets a lock key's state in both key tables, as its lamp says (tests start from a known Num Lock).
void SetToggleState(int vk, bool on);
// Forgets every key, button and click seen so far, windows left as they are (a test's next case).
void ResetInputState();
// The character a key down gives on a US keyboard; 0 for none.
char CharForKey(int vk, bool shift, bool ctrl, bool caps, bool alt);

}  // namespace plivex_win
