// The remixing studio's slot operations: selecting one, none or all of the sixteen slots, copying,
// cutting, pasting and deleting the selected track through a one-track clipboard, loading a track
// into the selected slot, and New Mix, which replaces the song with an empty one in a fresh song pool.
// Free functions over the one song and the one studio screen object (Shell()); each does nothing
// without a song. Invalid requests show their string-table message and change nothing.
//
// Main thread only; called by the screen procedures, the quick browse and the mix file's commands.
#pragma once

#include <cstdint>

#include "song/song.h"

class CTrk;

inline constexpr int kNewMixSelectedSlot = 6;

// The clipboard track with the WAV options of the slot it came from. Its track has a pool of its own
// and is deleted (with that pool) whenever it is replaced or the song pool goes.
struct SlotClipboard {
  CTrk* track = nullptr;
  SlotWavOptions options;
};

struct SlotOpsState {
  SlotClipboard clipboard;
  int32_t browseSlot = 0;       // the slot whose track the Load Track dialog works on
  CTrk* dialogTrack = nullptr;  // what this module last gave the track dialogs
};
SlotOpsState& GetSlotOpsState();
// Forgets the clipboard without deleting its track, and everything else back to its state at load.
void ResetSlotOpsState();

void SelectTrack(int slot);
void ClearTrackSelection();
void ToggleSelectAll();
int CountSelectedTracks();
int FirstSelectedTrack();
// The one selected slot, or -1 after string 13 when not exactly one is selected.
int SingleSelectedTrack();
// The selected slots' tracks in slot order; `tracks` holds 16.
void GetSelectedTracks(CTrk** tracks, int* count);

void DeleteSelectedTracks();
void CopyTrack();
void CutTrack();
void PasteTrack();
void LoadTrack();
// Deletes the clipboard track unless a slot holds that very track; the clipboard is empty after.
void FreeClipboardTrack();

// 1, or 0 when the skin is not loaded or the song pool cannot be had (the program then closes).
int NewMix(int redraw);
