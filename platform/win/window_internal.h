// What the message, window, timer, loop and input files of platform/win share: the queue, timers, input
// bookkeeping and the resets behind ResetWindowSystem.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/window_table.h"

namespace plivex_win {

// Whether the studio's SDL window has the input focus (another program is in front when not).
void SetAppActive(bool active);
bool IsAppActive();

// Painting: the first window (top-level first, then its children) that has something to paint.
HWND FindWindowNeedingPaint(HWND filter);

// Queue internals used by the input translation and timers.
void PostInputMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostToFront(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void WakeMessageWait();
void PurgeMessagesFor(HWND hwnd);
void ResetQueue();

// Timers.
bool TakeDueTimer(HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* out);
void KillTimersFor(HWND hwnd);
bool AnyTimers();
void ResetTimers();

// The clock messages and timers are stamped with: timeGetTime, which tests replace with a manual clock.
DWORD MessageClockNow();

// Input.
void NoteRetrievedMessage(const MSG& msg, bool fromInput);  // keeps GetKeyState in step
void ResetInput();
void ResetSdlInput();
void PollInputEvents();  // SDL events become messages; nothing when SDL is not running
bool InputEventsActive();
void SendSetCursorFor(const MSG& msg);

// The display layer's default paint processing, run by DefWindowProc.
bool RunDefaultPaintHandler(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

void RunWaitHooks();
void ResetLoops();
void ResetWindows();

}  // namespace plivex_win
