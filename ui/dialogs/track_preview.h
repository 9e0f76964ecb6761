// The preview of the track dialogs: a track played through the synthesiser on a thread of its own
// while the user browses, and the level meters it drives.
//
// StartPreviewThread, StopPreviewThread and DrawPreviewMeters run on the user-interface thread; the
// preview thread only pumps the track and notes the mixer's peaks, which the user-interface thread
// draws, so the two never meet on the screen.
#pragma once

#include <cstdint>

class CTrk;

// Plays the track from its start at `tempo` (after stopping a preview that runs): 1 when it started;
// 0 while a stop is under way, when the output cannot start, or after string 56 when the thread
// cannot be made.
int StartPreviewThread(CTrk* track, float tempo);
// Ends the preview and waits until its thread has drained the voices and ended.
void StopPreviewThread();
// True while a preview thread runs (it may end by itself at the end of the track).
bool PreviewThreadRunning();
// The peaks the preview last noted (0, 0 once it ended).
void GetPreviewPeaks(uint32_t* left, uint32_t* right);
// Draws the studio's recording meters from those peaks.
void DrawPreviewMeters();
