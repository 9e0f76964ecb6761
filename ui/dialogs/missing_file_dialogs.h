// The questions asked while a mix loads and names a track file that is not where it should be: the
// "Missing Track File" notice (insert the disc, OK to try again), the "Missing Track File!" choice
// (full-disk search on a chosen drive, browse, try again, skip, cancel all) and the browse dialog for
// a replacement. The track finder (song/track_collection.h) asks them through MissingTrackQuestions,
// which InstallMissingTrackQuestions fills at start-up. The "Always Do Full Search" box, the drive
// chosen for a full search and the cancel-all flag are the track finder's state.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/widgets/dialogs.h"

// Templates and their controls.
constexpr int IDD_MISSING_TRACK = 1558;
constexpr int IDC_MISSING_TRACK_PATH = 1271;
constexpr int IDD_MISSING_TRACK_CHOICE = 157;
constexpr int IDC_MISSING_CHOICE_PATH = 1182;
constexpr int IDC_MISSING_CHOICE_DRIVES = 1076;
constexpr int IDC_MISSING_CHOICE_ALWAYS_FULL = 1431;
constexpr int IDC_MISSING_FULL_SEARCH = 3;
constexpr int IDC_MISSING_MANUAL_BROWSE = IDOK;
constexpr int IDC_MISSING_TRY_AGAIN = 5;
constexpr int IDC_MISSING_SKIP = IDCANCEL;
constexpr int IDC_MISSING_CANCEL_ALL = 4;

constexpr UINT kBrowseForString = 709;            // "Browse for '%s'"
constexpr UINT kTrackAndWavFilterString = 41102;  // the browse dialog's filter

// Results of ShowMissingTrackChoice.
constexpr int32_t kMissingChoiceSkip = 0;  // also Cancel All
constexpr int32_t kMissingChoiceFullSearch = 1;
constexpr int32_t kMissingChoiceBrowse = 2;
constexpr int32_t kMissingChoiceTryAgain = 3;

struct MissingFileDialogsState {
  CString path;                // the path the two missing-file dialogs show
  int32_t choiceOpened = 0;    // 1 once the choice opened (it ticks "Always Do Full Search" the first time)
  int32_t driveIndex = -1;     // the drive box's entry in use, -1 until one is chosen
  char driveLetters[27] = {};  // the letters the drive box lists
  int32_t fileDialogOpen = 0;  // 1 while the browse dialog runs
};
MissingFileDialogsState& GetMissingFileDialogsState();
void ResetMissingFileDialogsState();  // back to the state at load (tests)

// The notice: 1 for OK, 0 for Cancel.
int32_t ShowMissingTrackDialog(const CString& path);
// The choice: kMissingChoiceFullSearch (the drive chosen becomes the full-search drive),
// kMissingChoiceBrowse, kMissingChoiceTryAgain, or kMissingChoiceSkip for Skip and for Cancel All
// (which sets the cancel-all flag). Every ending keeps the state of "Always Do Full Search".
int32_t ShowMissingTrackChoice(const CString& path);
// The open-file dialog for a replacement of `name`, starting in the folder `path` names: 1 with the
// chosen file in `path`, 0 when cancelled.
int32_t BrowseForMissingTrack(CString& path, const CString& name);

INT_PTR MissingTrackDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR MissingTrackChoiceProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Hands the three questions to the track finder.
void InstallMissingTrackQuestions();
