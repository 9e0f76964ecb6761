// Mix files (".mix") and song files (".sng"): a framework archive of one CSong. A mix names its tracks
// instead of holding them: each slot records its track file's name and path and the slot's settings,
// and the reader loads every track file again. Version 34 is written; versions 1 and 9 (the old
// layout, converted on reading) and 27 to 34 are read, later versions as 34.
//
// The entry points the studio's file commands call: LoadMix, LoadSong, SaveMix, OpenMixFile,
// OpenFileByType and AskSaveChanges. A mix is outside input: a file is read whole and checked before
// the song changes, so a damaged one gives the loader's message and leaves the current song (and its
// playback) as it was. Saving writes a temporary file beside the mix and renames it over the old one.
//
// What the mix file needs from modules built later (the studio screen's drawing, the slot operations,
// the skin's pictures) it reaches through MixFileHooks. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/framework/cstring.h"
#include "platform/win/win_types.h"
#include "services/safe_save.h"

class CArchive;
class CSong;
class CSongView;

inline constexpr uint16_t kMixVersionWritten = 34;
inline constexpr uint16_t kMixOldestCurrentLayout = 27;
inline constexpr int kMixSnapshotRows = 79;
inline constexpr uint32_t kSongFilePoolBytes = 8388608;  // 8 MiB, reserved for a song file
inline constexpr int kMixLoadBufferBytes = 16382;
inline constexpr int kMixSaveBufferBytes = 4096;
// The loop-mixes value that leaves the process-wide preference in force.
inline constexpr int32_t kLoopMixesFromPreferences = 0xFFFF;
// A slot record of version 27 after its two texts: the fields c to o.
inline constexpr uint32_t kSlotRecordFixedBytes = 58;

struct MixFileHooks {
  // ---- The studio screen (CSongUI) ----
  // The studio screen object as the song's view, wired into every song the loaders make. Empty: the
  // song the loader replaces keeps its view, a first song has none.
  std::function<CSongView*()> songView;
  std::function<void(const CString& name)> showTrackName;
  std::function<void(const CString& text)> showMixName;
  std::function<void(int state)> resetLightStates;
  std::function<void(int slot, int state)> setTrackLightState;
  std::function<int(int slot)> getTrackLightState;
  std::function<void(int slot)> drawTrackLight;
  // The track panel: pan, pitch, volume, tempo and its text.
  std::function<void(int pan, int pitch, int volume, int tempo, const CString& text)> setPanelInfo;
  // The studio redrawn while screen type 6 shows.
  std::function<void()> redrawStudio;

  // ---- Slot operations and the studio's commands ----
  std::function<void(int slot)> selectTrack;
  std::function<void(int showStudio)> newMix;
  // The slot clipboard emptied, its track deleted, before the song pool is reset or released.
  std::function<void()> emptySlotClipboard;
  // The Save As command: gives the song a path and saves it. Empty: the save dialog below.
  std::function<void()> saveAs;

  // ---- The old layout ----
  // Reads one picture of an old mix (a CGraphic) and discards it; false when it does not read as
  // valid, which ends the old reading. Empty: the pictures end the reading.
  std::function<bool(CArchive& ar)> readOldPicture;
};
MixFileHooks& GetMixFileHooks();
// Hooks and the module's state back to their state at load (tests).
void ResetMixFileState();

// The process-wide values of the mix commands.
struct MixFileState {
  int32_t openDialogShowing = 0;  // 1 while the open dialog shows
};
MixFileState& GetMixFileState();

// ---- Reading without the song ----
// Why a read failed, as the loaders report it: the string id (27, 20, 26), or 0 for none.
struct MixReadProblem {
  UINT message = 0;
  bool Failed() const { return message != 0; }
};
// Reads the whole file at the Windows path as a mix, changing nothing; a file that cannot be opened
// gives `opened` false and no problem.
MixReadProblem CheckMixFile(const CString& path, bool* opened = nullptr);

// ---- Writing without dialogs or messages ----
// Writes the song as a mix file at the Windows path through a temporary file beside it; the tracks are
// not collected. The song's changed flag is cleared when saved. The outcome says why it failed.
SaveOutcome WriteMixFile(CSong& song, const CString& path);

// ---- The entry points ----
// 1 when the mix was read, else 0 (after its message).
int LoadMix(const char* path);
// 1 when the song file was read, else 0.
int LoadSong(const char* path);
// Saves the current song to its path; a song without one, or whose file cannot be written where it
// is (the content drive), goes to Save As. The changed flag is cleared only when the file was written.
// Every failure is shown.
void SaveMix();
// Save As once its path is chosen: the song takes the path and the file's name as its mix name and is
// saved there; 1 when saved. A save that fails leaves the song its old path and name.
int SaveMixToNewPath(const CString& path);
// Where the Save As dialog opens: the last mix folder when a mix can be written there, else the
// user's Mixes folder.
CString SaveAsStartFolder();
// 1 when the user chose a file (whether or not it loaded), 0 on Cancel.
int OpenMixFile();
// The loader's result for ".MIX" and ".SNG" paths, else 0.
int OpenFileByType(const char* path);
// IDYES when the mix was saved, IDNO, or IDCANCEL (also when the user chose Yes and the save did not
// happen). `reserved` is passed as 0.
int AskSaveChanges(int32_t reserved);
// The track loader's clearSlotLoadOptions: the current song's use-tempo, use-loop-length and
// tempo-from-beats WAV options of the slot (0..15) become 0.
void ClearSlotWavOptions(int slot);
// The save dialog for a song without a path; true with the chosen Windows path.
bool AskMixSavePath(CString& path);
