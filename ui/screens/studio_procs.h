// The studio's screen procedures and key map. Keys and clicks become studio key codes
// (studio_codes.h): MapStudioKey turns a Windows virtual key or command number with its press kind
// into a code; StudioWndProc, the procedure of the remixing and credits screens (screen types 0, 2 and
// 3), acts on codes directly while the song is stopped and pushes (code, press kind) on the song's
// command stack while it plays; MainMenuProc serves the main menu (type 6). The main window hands
// them every message of their screen.
//
// Timer 99 (the Windows key during playback) belongs to the main window's procedure alone, which
// counts each tick once; these procedures leave it alone.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/win/messages.h"

class CGraphicDD;

// The procedures' own state: the modifier flags that follow the keys and what the mouse rests on.
struct StudioInputState {
  BOOL shift = 0;  // Shift is down
  BOOL ctrl = 0;   // Ctrl is down while the song is stopped
  BOOL plus = 0;   // "=" was pressed with Shift, so its release is a lock key too
  int32_t hoveredElement = 26;
  CGraphicDD* hoveredImage = nullptr;
  int32_t hoveredSlot = 26;
};
StudioInputState& GetStudioInputState();
void ResetStudioInputState();

// The studio key code of a virtual key or command and its press kind (25 down, 24 up, 96 with Alt).
int MapStudioKey(int keyOrCommand, int pressKind);
// True for the virtual keys of the sixteen slot letters.
bool IsSlotKey(int virtualKey);

LRESULT StudioWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT MainMenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Bubble help on or off, and the screen redrawn with the help button's look.
void ToggleBubbleHelp();
// Asks for a mix file to save the song as, in the last mix folder or, when that cannot be written,
// the user's Mixes folder; on OK the song is saved there under the file's name.
void SaveMixAs();
// The quit button's question: true when the studio may quit (no loaded track, nothing changed, or the
// save question answered Yes and saved, or No).
bool AskBeforeQuitting();
// Whether a close of the main window may go on: the quit button has settled it already, or
// AskBeforeQuitting.
bool MayCloseStudio();
void MoveWindowToRect(HWND window, const RECT& rect);
