/*
 * Puts the questions about a missing track file to the user and turns the way each dialog ends
 * into a small result code for the track finder. The two template dialogs take the path to show
 * from the shared state, so each Show function stores it there before opening its dialog. The
 * choice dialog also keeps its drive letters and the picked entry there, so the pick lasts from
 * one opening to the next, while the full-search flag, the search drive and the cancel-all flag go
 * straight into the finder's state. InstallMissingTrackQuestions hands the functions over as
 * callbacks.
 */
#include "ui/dialogs/missing_file_dialogs.h"

#include <cctype>
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/messages.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/track_collection.h"
#include "ui/dialogs/folder_listing.h"

namespace {

MissingFileDialogsState g_state;

// The entry the drive box starts on: the one of the mix-browse folder's drive, else the second, else
// the first (an index into the listed letters, or -1 for an empty list).
int32_t InitialDriveIndex(const char* letters, int32_t count) {
  // The cast to unsigned char keeps a byte above 127 from reaching toupper as a negative value.
  // The match is exact, so the listed letters have to be capitals: with A, C, D and a folder on d:
  // the result is 2, and with a folder on an unlisted drive it is 1, the entry of C.
  const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(Shell().mixBrowseFolder[0])));
  for (int32_t i = 0; i < count; ++i) {
    if (letters[i] == wanted) return i;
  }
  if (count > 1) return 1;
  return count > 0 ? 0 : -1;
}

// Runs for each of the five buttons before EndDialog, while the box can still be read.
void KeepAlwaysFullSearch(HWND dialog) {
  GetTrackFinderState().alwaysFullSearch = IsDlgButtonChecked(dialog, IDC_MISSING_CHOICE_ALWAYS_FULL) ? 1 : 0;
}

// The first opening ticks the box whatever the finder's flag was; later openings show the flag as
// it was last stored.
void InitChoice(HWND dialog) {
  TrackFinderState& finder = GetTrackFinderState();
  if (!g_state.choiceOpened) {
    g_state.choiceOpened = 1;
    finder.alwaysFullSearch = 1;
  }
  CheckDlgButton(dialog, IDC_MISSING_CHOICE_ALWAYS_FULL,
                 finder.alwaysFullSearch ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(dialog, IDC_MISSING_CHOICE_PATH, g_state.path);
  // An entry's index in the box is later used as an index into driveLetters, so the entries must
  // keep the order in which they are added here.
  const int32_t count = ListDrives(g_state.driveLetters);
  for (int32_t i = 0; i < count; ++i) {
    const char entry[] = {g_state.driveLetters[i], ':', '\0'};
    SendDlgItemMessage(dialog, IDC_MISSING_CHOICE_DRIVES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  // The entry picked here is the one a full search uses unless the user picks another: a pick made
  // by the program sends no selection change, so the index is noted now.
  if (g_state.driveIndex < 0 || g_state.driveIndex >= count) {
    // A remembered index stays while it fits the list; with three drives listed now, an index of 4
    // from an earlier opening is replaced.
    g_state.driveIndex = InitialDriveIndex(g_state.driveLetters, count);
  }
  if (g_state.driveIndex >= 0) {
    SendDlgItemMessage(dialog, IDC_MISSING_CHOICE_DRIVES, CB_SETCURSEL,
                       static_cast<WPARAM>(g_state.driveIndex), 0);
  }
  CenterWindowOnScreen(dialog);
}

}  // namespace

MissingFileDialogsState& GetMissingFileDialogsState() { return g_state; }

// This also clears choiceOpened, so the next choice ticks the box again. The finder's own flags
// are not touched.
void ResetMissingFileDialogsState() { g_state = MissingFileDialogsState{}; }

INT_PTR MissingTrackDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetDlgItemText(dialog, IDC_MISSING_TRACK_PATH, g_state.path);
      CenterWindowOnScreen(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Comparing with 1 makes a dialog that could not be opened count as Cancel, since DialogBoxParam
// then gives 0 or -1.
int32_t ShowMissingTrackDialog(const CString& path) {
  g_state.path = path;
  const INT_PTR result = DialogBoxParam(Shell().instanceHandle, IDD_MISSING_TRACK, Shell().mainWindowHandle,
                                        MissingTrackDialogProc, 0);
  return result == 1 ? 1 : 0;
}

// Skip has the id IDCANCEL, so Escape ends the dialog as a skip and still stores the state of the
// box.
INT_PTR MissingTrackChoiceProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      InitChoice(dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDC_MISSING_CHOICE_DRIVES) {
        if (HIWORD(wParam) == CBN_SELCHANGE) {
          const LRESULT at = SendDlgItemMessage(dialog, IDC_MISSING_CHOICE_DRIVES, CB_GETCURSEL, 0, 0);
          // CB_GETCURSEL is negative when nothing is selected; the earlier pick then stays.
          if (at >= 0) g_state.driveIndex = static_cast<int32_t>(at);
        }
        return TRUE;
      }
      switch (id) {
        case IDC_MISSING_FULL_SEARCH: {
          KeepAlwaysFullSearch(dialog);
          // The length of the letters is the number of drives listed. Without a valid index the
          // finder's drive is left as it was, and the answer is still a full search.
          const int32_t count = static_cast<int32_t>(std::char_traits<char>::length(g_state.driveLetters));
          if (g_state.driveIndex >= 0 && g_state.driveIndex < count) {
            GetTrackFinderState().fullSearchDrive = g_state.driveLetters[g_state.driveIndex];
          }
          EndDialog(dialog, kMissingChoiceFullSearch);
          return TRUE;
        }
        case IDC_MISSING_MANUAL_BROWSE:
          KeepAlwaysFullSearch(dialog);
          EndDialog(dialog, kMissingChoiceBrowse);
          return TRUE;
        case IDC_MISSING_TRY_AGAIN:
          KeepAlwaysFullSearch(dialog);
          EndDialog(dialog, kMissingChoiceTryAgain);
          return TRUE;
        case IDC_MISSING_SKIP:
          KeepAlwaysFullSearch(dialog);
          EndDialog(dialog, kMissingChoiceSkip);
          return TRUE;
        case IDC_MISSING_CANCEL_ALL:
          KeepAlwaysFullSearch(dialog);
          // The result is the same as for Skip, so this flag is what tells the finder to stop
          // asking.
          GetTrackFinderState().cancelAll = 1;
          EndDialog(dialog, kMissingChoiceSkip);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

int32_t ShowMissingTrackChoice(const CString& path) {
  g_state.path = path;
  const INT_PTR result = DialogBoxParam(Shell().instanceHandle, IDD_MISSING_TRACK_CHOICE,
                                        Shell().mainWindowHandle, MissingTrackChoiceProc, 0);
  PumpMessages(Shell().mainWindowHandle);
  switch (result) {
    case kMissingChoiceFullSearch:
    case kMissingChoiceBrowse:
    case kMissingChoiceTryAgain:
      return static_cast<int32_t>(result);
    default:
      // A dialog that failed to open also ends up here, so the caller sees just the four known
      // codes.
      return kMissingChoiceSkip;
  }
}

int32_t BrowseForMissingTrack(CString& path, const CString& name) {
  const CString fileName = FileNameFromPath(name);
  const std::string filter = LoadStringText(kTrackAndWavFilterString);
  CFileDialog dialog(TRUE, nullptr, name, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT,
                     filter.c_str(), Shell().mainWindow);
  const std::string title = FormatStringId(kBrowseForString, {fileName.str()});
  // The structure keeps bare pointers, so title and startFolder have to live until DoModal
  // returns.
  dialog.m_ofn.lpstrTitle = title.c_str();
  const CString startFolder = path;
  if (!startFolder.IsEmpty()) dialog.m_ofn.lpstrInitialDir = startFolder.c_str();
  // Both flags are up only for the modal call and down again before the waiting messages are
  // pumped.
  g_state.fileDialogOpen = 1;
  Shell().centringRequest = 1;
  const INT_PTR result = dialog.DoModal();
  Shell().centringRequest = 0;
  g_state.fileDialogOpen = 0;
  PumpMessages(Shell().mainWindowHandle);
  if (result != IDOK) return 0;
  path = dialog.GetPathName();
  return 1;
}

void InstallMissingTrackQuestions() {
  MissingTrackQuestions& q = GetMissingTrackQuestions();
  q.showMissingTrackDialog = ShowMissingTrackDialog;
  q.showMissingTrackChoice = ShowMissingTrackChoice;
  q.browseForMissingTrack = BrowseForMissingTrack;
}
