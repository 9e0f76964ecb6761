// The classic Load Track dialog (template 104): a drive box and a folder-and-file list of its own,
// the song's and the track's tempo and key, a preview, and, once expanded with "Settings...", the
// pitch, time, customise and WAV options of the Track Settings dialog. It works on DialogTrack and
// places the track taken in the slot. Its values live on from one opening to the next, so the folder
// and the pitch and time settings are remembered.
//
// LoadTrackIntoSlot opens it in place of the Load Track dialog while Alt is held or the preferences
// ask for the older dialog. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/win_types.h"

constexpr UINT IDD_CLASSIC_LOAD_TRACK = 104;
enum ClassicLoadTrackId : int {
  IDC_CL_DRIVES = 1076,
  IDC_CL_FILES = 1041,
  IDC_CL_FOLDER = 1033,
  IDC_CL_PREVIEW = 1006,
  IDC_CL_STOP = 1007,
  IDC_CL_SETTINGS = 1054,
  IDC_CL_RECORD = 1151,
  IDC_CL_DSP_SCREEN = 1150,
  IDC_CL_SAVE = 1055,
  IDC_CL_ZDT = 1214,
  IDC_CL_SONG_TEMPO = 1047,
  IDC_CL_SONG_KEY = 1077,
  IDC_CL_TRACK_TEMPO = 1048,
  IDC_CL_TRACK_KEY = 1078,
  IDC_CL_AUTO_PITCH = 1031,
  IDC_CL_PITCH = 1019,
  IDC_CL_AUTO_TIME = 1032,
  IDC_CL_RATIO = 1018,
  IDC_CL_TIME_SHIFT = 1013,
  IDC_CL_LOOP_LENGTH = 1014,
  IDC_CL_MIN_SPACING = 1059,
  IDC_CL_LONG_RELEASE = 1042,
  IDC_CL_WAV_USE_TEMPO = 1052,
  IDC_CL_WAV_TEMPO = 1255,
  IDC_CL_WAV_USE_LOOP = 1079,
  IDC_CL_WAV_LOOP = 1257,
  IDC_CL_WAV_FROM_BEATS = 1259,
  IDC_CL_WAV_SYNC_START = 1260,
};
// The command the dialog sends itself to open or load the list's selection.
constexpr int kClassicOpenSelection = 1034;

// The values the dialog keeps from one opening to the next.
struct ClassicLoadTrackState {
  char currentFolder[MAX_PATH] = "";
  char workPath[MAX_PATH] = "";
  char driveLetters[27] = {};
  int32_t driveCount = 0;
  int32_t driveIndex = -1;
  int32_t slot = 0;             // the single selected slot, else 0
  int32_t loadCommandSlot = 0;  // the slot the load command works for
  int32_t loadedHere = 0;       // DialogTrack was loaded in this opening (the dialog owns it)
  int32_t inUse = 0;
  int32_t reloadNeeded = 0;
  int32_t newFolder = 0;  // a folder was just opened or another file selected
  int32_t okPressed = 0;
  int32_t autoPreview = 0;
  int32_t trackIsWav = 0;
  int32_t expanded = 0;
  int32_t plainLoad = 1;
  RECT fullRect{};
  RECT compactRect{};
  double pitchRatio = 1.0;
  double timeRatio = 1.0;
  int32_t autoPitch = 0;
  int32_t autoTime = 0;
  int32_t timeShift = 0;
  int16_t loopLength = 0;
  int32_t minSpacing = 0;
  int32_t longRelease = 0;
  int32_t syncStart = 0;
  int32_t loopChanged = 0;
  int16_t newLoopLength = 0;
  int32_t wavUseTempo = 0;
  float wavTempo = 120.0f;
  int32_t wavUseLoop = 0;
  int32_t wavLoopBeats = 4;
  int32_t wavFromBeats = 0;
  int32_t trackKey = 0;
  float trackTempo = 120.0f;
  int32_t songKey = 0;
  float songTempo = 120.0f;
  int32_t emptyTrack = 0;
  CString trackPath;
  WNDPROC listProc = nullptr;
  uint8_t listCodes[4] = {1, 2, 101, 0};
};
ClassicLoadTrackState& GetClassicLoadTrackState();
void ResetClassicLoadTrackState();  // back to the state at load (tests)

// The name shown for a key number: "None", "A" .. "Ab", or "?".
CString ClassicKeyName(int32_t key);

// True while Alt is held or the preferences ask for the older Load Track dialog.
bool WantClassicLoadTrackDialog();

// Runs the dialog modally over the main window for `slot` (-1: the single selected slot, else 0);
// `loadCommandSlot` is the slot the load command works for. 1 when a track was taken, 0 otherwise,
// 4 for " Record  a Sound".
int RunClassicLoadTrackDialog(int slot, int loadCommandSlot);

INT_PTR ClassicLoadTrackProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
