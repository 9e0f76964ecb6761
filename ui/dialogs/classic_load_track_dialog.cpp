/*
 * Runs the older Load Track dialog as a modal box over one shared state, g_state, and the track
 * that DialogTrack() refers to. OnInit lists a folder and the drives; after that, commands open
 * folders, load files, preview them and finally place the track in a song slot. Five registered
 * messages carry values between the boxes, the state and the track, and are sent rather than
 * posted, so each has finished when the sender goes on. Two flags steer most paths: newFolder says
 * the selection is not loaded yet, reloadNeeded that changed settings need the file loaded again.
 * While loadedHere is set, the dialog must delete the track or hand it to the song.
 */
#include "ui/dialogs/classic_load_track_dialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/controls.h"
#include "platform/win/messages.h"
#include "resources/format.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/direction_track.h"
#include "song/preferences.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "ui/dialogs/dialog_fields_internal.h"
#include "ui/dialogs/folder_listing.h"
#include "ui/dialogs/load_track_dialog.h"
#include "ui/dialogs/missing_file_dialogs.h"
#include "ui/dialogs/quick_browse.h"
#include "ui/dialogs/track_preview.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/studio_procs.h"

namespace {

using dialog_fields::Check;
using dialog_fields::Checked;
using dialog_fields::Enable;
using dialog_fields::HalfStepsToRatio;
using dialog_fields::kMaxHalfSteps;
using dialog_fields::kMaxRatio;
using dialog_fields::kMinRatio;
using dialog_fields::ReadDouble;
using dialog_fields::ReadLong;
using dialog_fields::Show;
using dialog_fields::Text;

constexpr UINT kInsertCdRom = 19;
constexpr UINT kCannotChangeDrives = 22;
constexpr UINT kCannotOpenDrive = 44;
constexpr UINT kNoTrackToLoad = 54;
constexpr UINT kUsingInMemoryTrack = 55;
constexpr UINT kKeyNone = 375;
constexpr UINT kFirstKeyName = 41301;  // "A" .. "Ab": 41301 .. 41312
constexpr UINT kUnknownKey = 41313;
// Space kept below the Settings button when the dialog is in its compact size.
constexpr int kCompactMargin = 15;

// Outlives the dialog: whatever OnInit does not set again carries over to the next opening until
// ResetClassicLoadTrackState is called.
ClassicLoadTrackState g_state;
HWND g_dialog = nullptr;
// The five message numbers are 0 until OnInit registers them, which is why the dialog procedure
// leaves message 0 out of its comparisons.
UINT g_get_dsp = 0;
UINT g_set_dsp = 0;
UINT g_get_user = 0;
UINT g_update = 0;
UINT g_new_message = 0;
// Preview and Stop, attached while the dialog is open.
CButton g_preview_button;
CButton g_stop_button;

// Sent, not posted: the command has run to its end on return, and callers read the state and track
// it leaves behind straight away. The notification code is 0, as for a button click.
void Command(HWND dialog, int id) {
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}
void FocusList(HWND dialog) { SetFocus(GetDlgItem(dialog, IDC_CL_FILES)); }

CSong* Song() { return Shell().song; }
bool SongPlaying() { return Song() && Song()->IsPlaying(); }
float SongTempo() { return Song() ? Song()->GetTempo() : 120.0f; }

// The tempo a track's samples follow: the song's while it plays, else the track's own.
float SyncTempo(const CTrk& track) { return SongPlaying() ? SongTempo() : track.GetTempo(); }

bool EndsWithBackslash(const char* text) {
  const size_t n = std::strlen(text);
  return n > 0 && text[n - 1] == '\\';
}

// Cuts a path that is too long, so callers compare its length with the buffer first.
void SetFolder(const CString& folder) {
  std::snprintf(g_state.currentFolder, sizeof g_state.currentFolder, "%s", folder.c_str());
}

// Lists `folder` into the file list and the folder caption.
bool ListFolder(const CString& folder) {
  return FillDirectoryList(g_dialog, IDC_CL_FILES, folder, g_state.listCodes, IDC_CL_FOLDER) == 1;
}

void SelectFirstItem() { SendDlgItemMessage(g_dialog, IDC_CL_FILES, LB_SETCURSEL, 0, 0); }

// Letters are compared in upper case. A folder with no listed drive letter, such as a network
// path, leaves the selection alone. CB_SETCURSEL sends no CBN_SELCHANGE, so this does not run
// ChangeDrive again.
void SelectDriveOf(const char* folder) {
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
  for (int i = 0; i < g_state.driveCount; ++i) {
    if (g_state.driveLetters[i] == letter) {
      g_state.driveIndex = i;
      SendDlgItemMessage(g_dialog, IDC_CL_DRIVES, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
}

// Space in the file list previews; everything else is the list's own.
LRESULT FileListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN && wParam == VK_SPACE) {
    // Posted so that the key message is finished before the preview starts; returning 0 keeps the
    // space from the list's own key handling.
    PostMessage(GetParent(list), WM_COMMAND, IDC_CL_PREVIEW, 0);
    return 0;
  }
  // Null once RestoreListProc has run, so late messages fall through to the default procedure.
  WNDPROC own = g_state.listProc;
  return own ? CallWindowProc(own, list, msg, wParam, lParam) : DefWindowProc(list, msg, wParam, lParam);
}

// Reached from EndWith and again from WM_DESTROY; clearing the pointer makes the second call do
// nothing.
void RestoreListProc() {
  HWND list = GetDlgItem(g_dialog, IDC_CL_FILES);
  if (list && g_state.listProc)
    SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_state.listProc));
  g_state.listProc = nullptr;
}

void SetAutoPitchBox() {
  g_state.autoPitch = 1;
  Check(g_dialog, IDC_CL_AUTO_PITCH, true);
  Enable(g_dialog, IDC_CL_PITCH, false);
}

// ---- The five messages ----

void SetDsp() {
  ClassicLoadTrackState& s = g_state;
  // Values go from the track to the state, then to the boxes and back. Without a track, both state
  // and boxes stay as they are.
  CTrk* track = DialogTrack();
  if (!track) return;
  s.pitchRatio = track->GetPitchRatio();
  s.timeRatio = track->GetStretchRatio();
  s.autoPitch = track->GetPitchToTempo();
  s.autoTime = track->GetStretchToTempo();
  Show(g_dialog, IDC_CL_PITCH, "%3.2f", CTrk::PitchRatioToSemitones(s.pitchRatio));
  Show(g_dialog, IDC_CL_RATIO, "%5.4f", s.timeRatio);
  // The values are what the boxes show.
  s.pitchRatio = HalfStepsToRatio(ReadDouble(g_dialog, IDC_CL_PITCH, 0.0));
  // Reading the box back stores the rounded value. A ratio of 1.23456 is shown and kept as 1.2346;
  // otherwise the exact comparison in CompareBoxes would see a change the user never made.
  s.timeRatio = ReadDouble(g_dialog, IDC_CL_RATIO, s.timeRatio);
  Check(g_dialog, IDC_CL_AUTO_PITCH, s.autoPitch != 0);
  Enable(g_dialog, IDC_CL_PITCH, !s.autoPitch);
  Check(g_dialog, IDC_CL_AUTO_TIME, s.autoTime != 0);
  Enable(g_dialog, IDC_CL_RATIO, !s.autoTime);
}

// Moves the pitch and time boxes into the state ahead of a load. An automatic setting overrides
// its box with the neutral value, and a value outside the limits is clamped and shown again, so
// box and state agree.
void GetDsp() {
  ClassicLoadTrackState& s = g_state;
  // Toggling automatic pitch leaves the ratio at 0.0, which has no semitone value; it counts as
  // 1.0 here.
  double halfSteps = CTrk::PitchRatioToSemitones(s.pitchRatio > 0.0 ? s.pitchRatio : 1.0);
  if (s.autoPitch) {
    SetDlgItemText(g_dialog, IDC_CL_PITCH, "0.0");
    halfSteps = 0.0;
  } else {
    halfSteps = ReadDouble(g_dialog, IDC_CL_PITCH, halfSteps);
  }
  if (s.autoTime) {
    s.timeRatio = 1.0;
    Show(g_dialog, IDC_CL_RATIO, "%5.4f", s.timeRatio);
  } else {
    s.timeRatio = ReadDouble(g_dialog, IDC_CL_RATIO, s.timeRatio);
  }
  if (s.timeRatio < kMinRatio || s.timeRatio > kMaxRatio) {
    s.timeRatio = std::clamp(s.timeRatio, kMinRatio, kMaxRatio);
    Show(g_dialog, IDC_CL_RATIO, "%5.4f", s.timeRatio);
  }
  if (halfSteps < -kMaxHalfSteps || halfSteps > kMaxHalfSteps) {
    halfSteps = std::clamp(halfSteps, -kMaxHalfSteps, kMaxHalfSteps);
    Show(g_dialog, IDC_CL_PITCH, "%3.2f", halfSteps);
  }
  s.pitchRatio = HalfStepsToRatio(halfSteps);
}

// Reads the boxes that can be applied to a loaded track without loading its file again. The loop
// length is narrowed to 16 bits, as the state holds it.
void GetUser() {
  ClassicLoadTrackState& s = g_state;
  s.timeShift = static_cast<int32_t>(ReadLong(g_dialog, IDC_CL_TIME_SHIFT, s.timeShift));
  s.loopLength = static_cast<int16_t>(ReadLong(g_dialog, IDC_CL_LOOP_LENGTH, s.loopLength));
  s.minSpacing = static_cast<int32_t>(ReadLong(g_dialog, IDC_CL_MIN_SPACING, s.minSpacing));
  s.longRelease = Checked(g_dialog, IDC_CL_LONG_RELEASE) ? 1 : 0;
}

void PutCustomiseValues(CTrk& track) {
  const ClassicLoadTrackState& s = g_state;
  // The box and the track use opposite signs: a shift of 30 is stored as an offset of -30, and
  // NewTrackLoaded turns it round again when reading.
  track.SetTimeOffset(-s.timeShift);
  track.SetLoopLengthBeats(s.loopLength);
  if (CDirectionTrack* direction = track.GetDirectionTrack()) {
    // Clamped before the cast, since -1 as a DWORD would be 4294967295.
    direction->SetHoldTime(static_cast<DWORD>(std::max(s.minSpacing, 0)));
    direction->SetReleaseMarker(s.longRelease);
  }
}

void UpdateFromUser() {
  // The boxes are read even when there is no track to put them on, so the state is current either
  // way.
  GetUser();
  CTrk* track = DialogTrack();
  if (!track) return;
  PutCustomiseValues(*track);
  track->SetSampleTempoSync(g_state.syncStart, SyncTempo(*track));
}

// Brings track and boxes into line, in a direction set by reloadNeeded. When it is set, the
// dialog's values are put on the track, because the user changed them for this file; when it is
// clear, the track's own values replace the dialog's. Callers must therefore settle reloadNeeded
// before sending this message.
void NewTrackLoaded() {
  ClassicLoadTrackState& s = g_state;
  CTrk* track = DialogTrack();
  if (!track) return;
  // A blank track has nothing to shift or stretch, so old ratios are not carried into the next
  // load.
  if (track->IsEmpty()) s.pitchRatio = s.timeRatio = 1.0;
  const bool wav = track->IsImported() != 0;
  // Switches the WAV controls as a group by whether the track was imported; the tempo and loop
  // boxes are narrowed further at the end, after this loop.
  for (int id : {IDC_CL_WAV_TEMPO, IDC_CL_WAV_USE_TEMPO, IDC_CL_WAV_LOOP, IDC_CL_WAV_USE_LOOP,
                 IDC_CL_WAV_FROM_BEATS, IDC_CL_WAV_SYNC_START})
    Enable(g_dialog, id, wav);
  for (int id : {IDC_CL_PREVIEW, IDC_CL_STOP, IDC_CL_AUTO_PITCH, IDC_CL_AUTO_TIME, IDC_CL_TIME_SHIFT,
                 IDC_CL_LOOP_LENGTH, IDC_CL_MIN_SPACING})
    Enable(g_dialog, id, true);
  s.trackKey = track->GetStoredWord();
  s.trackTempo = track->GetTempo();
  Show(g_dialog, IDC_CL_TRACK_TEMPO, "%1.0f", static_cast<double>(s.trackTempo));
  CDirectionTrack* direction = track->GetDirectionTrack();
  if (s.reloadNeeded) {
    if (direction) direction->SetReleaseMarker(s.longRelease);
    track->SetSampleTempoSync(s.syncStart, SyncTempo(*track));
  } else {
    s.longRelease = direction ? direction->GetReleaseMarker() : 0;
    s.syncStart = track->GetTempoSync();
  }
  Check(g_dialog, IDC_CL_LONG_RELEASE, s.longRelease != 0);
  SetDlgItemText(g_dialog, IDC_CL_TRACK_KEY, ClassicKeyName(s.trackKey).c_str());
  // A range of 0 to -1 selects the whole text.
  SendDlgItemMessage(g_dialog, IDC_CL_TRACK_KEY, EM_SETSEL, 0, -1);
  if (s.reloadNeeded) {
    PutCustomiseValues(*track);
  } else {
    s.timeShift = -track->GetTimeOffset();
    s.loopLength = static_cast<int16_t>(track->GetLoopLengthBeats());
    s.minSpacing = direction ? static_cast<int32_t>(direction->GetHoldTime()) : 0;
    // The WAV boxes start from the file's own tempo and loop; for other tracks they keep what they
    // had.
    if (wav) {
      s.wavTempo = track->GetTempo();
      s.wavLoopBeats = s.loopLength;
    }
  }
  Show(g_dialog, IDC_CL_TIME_SHIFT, "%ld", static_cast<long>(s.timeShift));
  Show(g_dialog, IDC_CL_LOOP_LENGTH, "%ld", static_cast<long>(s.loopLength));
  Show(g_dialog, IDC_CL_MIN_SPACING, "%ld", static_cast<long>(s.minSpacing));
  Show(g_dialog, IDC_CL_WAV_TEMPO, "%5.1f", static_cast<double>(s.wavTempo));
  Show(g_dialog, IDC_CL_WAV_LOOP, "%d", s.wavLoopBeats);
  Check(g_dialog, IDC_CL_WAV_USE_TEMPO, s.wavUseTempo != 0);
  Check(g_dialog, IDC_CL_WAV_USE_LOOP, s.wavUseLoop != 0);
  Check(g_dialog, IDC_CL_WAV_FROM_BEATS, s.wavFromBeats != 0);
  Check(g_dialog, IDC_CL_WAV_SYNC_START, s.syncStart != 0);
  if (wav) {
    // Must follow the group switch above, which would otherwise leave both boxes open while their
    // options are off.
    Enable(g_dialog, IDC_CL_WAV_TEMPO, s.wavUseTempo != 0);
    Enable(g_dialog, IDC_CL_WAV_LOOP, s.wavUseLoop != 0);
  }
}

// ---- Opening ----

bool OnInit() {
  ClassicLoadTrackState& s = g_state;
  CSong* song = Song();
  // DialogTrack() gives a reference, so this stores slot 0's track as the dialog's when none was
  // set beforehand.
  if (!DialogTrack() && song) DialogTrack() = song->GetSlotTrack(0);
  HWND list = GetDlgItem(g_dialog, IDC_CL_FILES);
  if (list) {
    // The list's own procedure has to be saved before it is replaced, since FileListProc passes on
    // to it everything but the space key.
    s.listProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(list, GWLP_WNDPROC));
    SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FileListProc));
  }
  g_preview_button.Attach(GetDlgItem(g_dialog, IDC_CL_PREVIEW));
  g_stop_button.Attach(GetDlgItem(g_dialog, IDC_CL_STOP));
  // Windows gives the same number for the same text throughout a session, so opening the dialog
  // again yields the same ones. They must exist before the sends further down.
  g_get_dsp = RegisterWindowMessage("GetDsp");
  g_set_dsp = RegisterWindowMessage("SetDsp");
  g_get_user = RegisterWindowMessage("GetUser");
  g_update = RegisterWindowMessage("UpdateMessage");
  g_new_message = RegisterWindowMessage("NewMessage");
  s.loadedHere = s.reloadNeeded = s.newFolder = s.autoPreview = s.trackIsWav = 0;
  // The slot's own track is not the dialog's work until something is loaded here.
  s.inUse = 0;
  for (int id : {IDC_CL_SONG_TEMPO, IDC_CL_SONG_KEY, IDC_CL_TRACK_TEMPO, IDC_CL_TRACK_KEY, IDC_CL_RECORD})
    Enable(g_dialog, id, false);
  // Plain loading belongs to the compact size the dialog opens in; the Settings button changes
  // both together.
  s.plainLoad = 1;
  s.wavUseTempo = s.wavUseLoop = s.wavFromBeats = 0;

  s.songTempo = SongTempo();
  if (SongPlaying())
    Show(g_dialog, IDC_CL_SONG_TEMPO, "%1.0f", static_cast<double>(s.songTempo));
  else
    SetDlgItemText(g_dialog, IDC_CL_SONG_TEMPO, "---");
  s.songKey = song ? song->GetKeyWord() : 0;
  SetDlgItemText(g_dialog, IDC_CL_SONG_KEY, ClassicKeyName(s.songKey).c_str());
  CTrk* track = DialogTrack();
  if (track) {
    s.trackTempo = track->GetTempo();
    s.trackKey = track->GetStoredWord();
    if (!track->GetPath().IsEmpty()) s.trackPath = track->GetPath();
  }
  s.emptyTrack = track ? track->IsEmpty() : 1;
  // A negative slot leaves the choice to the dialog: the selected track if exactly one is
  // selected, else slot 0.
  if (s.slot < 0) s.slot = CountSelectedTracks() == 1 ? std::max(FirstSelectedTrack(), 0) : 0;

  const CString folder =
      track && !track->GetPath().IsEmpty() ? DirectoryFromPath(track->GetPath()) : CString();
  if (!folder.IsEmpty()) {
    CString withSlash = folder;
    if (!EndsWithBackslash(withSlash.c_str())) withSlash += "\\";
    // Strictly less, to leave room for the terminating zero.
    const bool fits = static_cast<size_t>(withSlash.GetLength()) < sizeof s.currentFolder;
    if (fits) SetFolder(withSlash);
    if (fits && ListFolder(withSlash)) {
      const CString name = FileNameFromPath(track->GetPath());
      // A start of -1 searches from the top of the list; the match is by beginning and ignores
      // case.
      SendDlgItemMessage(g_dialog, IDC_CL_FILES, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(name.c_str()));
    } else {
      // The folder of the slot's track cannot be used: the user is told, and returning false makes
      // the dialog procedure close the dialog with 0.
      if (IsPathOnCDROM(withSlash)) {
        const std::string drive(1, withSlash[0]);
        ShowMessageText(FormatStringId(kInsertCdRom, {drive}).c_str());
      } else {
        ShowMissingTrackDialog(withSlash);
      }
      return false;
    }
  } else {
    // With no track file to start from, the folder comes from the song's preferences for this
    // slot. Without a song the text is empty and becomes a lone backslash.
    CString start =
        song ? song->GetPreferences().directories[std::clamp(s.slot, 0, kSongSlots - 1)] : CString();
    if (!EndsWithBackslash(start.c_str())) start += "\\";
    const bool fits = static_cast<size_t>(start.GetLength()) < sizeof s.currentFolder;
    if (fits) SetFolder(start);
    if (!fits || !ListFolder(start)) {
      VerifyMediaDirectory(s.slot);
      return false;
    }
    SelectFirstItem();
    // The first item is highlighted but not loaded, so Preview or Load Track must load it before
    // using the dialog's track.
    s.newFolder = 1;
  }

  s.driveCount = ListDrives(s.driveLetters);
  for (int i = 0; i < s.driveCount; ++i) {
    char entry[] = "A:";
    entry[0] = s.driveLetters[i];
    SendDlgItemMessage(g_dialog, IDC_CL_DRIVES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  // Needs the drive letters filled in above, as it searches that table.
  SelectDriveOf(s.currentFolder);

  SendMessage(g_dialog, g_new_message, 0, 0);
  SendMessage(g_dialog, g_set_dsp, 0, 0);
  FocusList(g_dialog);
  CenterWindowOnScreen(g_dialog);
  // Measured after centring, so both sizes share the same top left corner. The compact one only
  // moves the bottom edge: a button ending at 300 gives 315.
  GetWindowRect(g_dialog, &s.fullRect);
  RECT button{};
  GetWindowRect(GetDlgItem(g_dialog, IDC_CL_SETTINGS), &button);
  s.compactRect = s.fullRect;
  s.compactRect.bottom = button.bottom + kCompactMargin;
  s.expanded = 0;
  MoveWindowToRect(g_dialog, s.compactRect);
  return true;
}

// ---- Commands ----

void StopPreview() { Command(g_dialog, IDC_CL_STOP); }

// The boxes against the values: a change that needs the file loaded again sets reload needed.
void CompareBoxes() {
  ClassicLoadTrackState& s = g_state;
  // The box is clamped as GetDsp would clamp it, so a number past the limit does not count as a
  // change when the limit is already in use. The small tolerance absorbs the conversion between
  // half steps and ratio.
  const double halfSteps = ReadDouble(g_dialog, IDC_CL_PITCH, CTrk::PitchRatioToSemitones(s.pitchRatio));
  if (!s.autoPitch && std::fabs(HalfStepsToRatio(std::clamp(halfSteps, -kMaxHalfSteps, kMaxHalfSteps)) -
                                s.pitchRatio) > 0.001)
    s.reloadNeeded = 1;
  if (!s.autoTime && ReadDouble(g_dialog, IDC_CL_RATIO, s.timeRatio) != s.timeRatio) s.reloadNeeded = 1;
  if (s.trackIsWav) {
    // The cast matters: 120.1 read as a double never equals 120.1 kept as a float, and each
    // comparison would ask for a reload.
    if (static_cast<float>(ReadDouble(g_dialog, IDC_CL_WAV_TEMPO, s.wavTempo)) != s.wavTempo)
      s.reloadNeeded = 1;
    if (ReadLong(g_dialog, IDC_CL_WAV_LOOP, s.wavLoopBeats) != s.wavLoopBeats) s.reloadNeeded = 1;
  }
}

// The dialog's pointer is cleared first, so it is never left on a deleted track. Stop the preview
// before calling this, as its thread may still be playing the track.
void DeleteTrackLoadedHere() {
  CTrk* track = DialogTrack();
  DialogTrack() = nullptr;
  if (!track) return;
  CSong* song = Song();
  for (int slot = 0; song && slot < kSongSlots; ++slot) {
    // A track a slot holds is the song's to delete.
    if (song->GetSlotTrack(slot) == track || song->GetHomeTrack(slot) == track) return;
  }
  delete track;
}

// Handles three kinds of entry: a drive, the parent folder and a subfolder. No backslash is added
// after a subfolder's name, so the entry must bring its own; LoadFileEntry joins file names
// directly to the current folder.
void OpenFolderEntry(const char* name) {
  ClassicLoadTrackState& s = g_state;
  std::string path = s.currentFolder;
  const size_t n = std::strlen(name);
  if (n >= 2 && name[1] == ':' && (n == 2 || (n == 3 && name[2] == '\\'))) {
    path = std::string(name, 2) + "\\";
  } else if (std::strcmp(name, "..\\") == 0) {
    // From "C:\Music\Live\" the last backslash goes, the cut falls after "Music" and "C:\Music\"
    // remains. "C:\" becomes "C:", where no backslash is left to cut at, so the message is shown.
    if (!path.empty() && path.back() == '\\') path.pop_back();
    const size_t cut = path.rfind('\\');
    if (cut == std::string::npos) {
      ShowMessage(kCannotChangeDrives);
      return;
    }
    path.resize(cut + 1);
  } else {
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += name;
  }
  // The current folder holds a path that fits; a longer one is not opened.
  if (path.size() >= sizeof s.currentFolder) return;
  std::snprintf(s.workPath, sizeof s.workPath, "%s", path.c_str());
  // The current folder and the slot's browse folder change only once the listing has worked.
  if (!ListFolder(CString(path.c_str()))) return;
  SetFolder(CString(path.c_str()));
  SetSlotBrowseFolder(s.slot, CString(path.c_str()));
  SelectDriveOf(s.currentFolder);
  SelectFirstItem();
  s.newFolder = 1;
}

// Replaces the dialog's track with the named file. The order matters: the preview stops before the
// old track is deleted, and the boxes are read into the state before the load uses them. On
// success the dialog owns the new track; on failure it falls back to the slot's home track and
// owns nothing.
void LoadFileEntry(const char* name) {
  ClassicLoadTrackState& s = g_state;
  StopPreviewThread();
  if (s.loadedHere) DeleteTrackLoadedHere();
  const CString path = CString(s.currentFolder) + name;
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t dot = upper.rfind('.');
  // Compared in upper case, so "loop.wav" and "Loop.Wav" both count.
  const bool wavFile = dot != std::string::npos && upper.substr(dot) == ".WAV";
  SendMessage(g_dialog, g_get_dsp, 0, 0);
  SendMessage(g_dialog, g_get_user, 0, 0);
  CWaitCursor wait;
  const double songTempoArg = SongPlaying() ? SongTempo() : 0.0;
  CTrk* track = nullptr;
  // There are three ways to load: plainly; with the pitch, time and WAV values of the dialog, for
  // a WAV or for a reload in the expanded size; or through the slot loader for other files.
  if (s.plainLoad) {
    track = LoadTrackFileSimple(path, Shell().loadMode, nullptr);
  } else if ((s.expanded && !s.newFolder) || wavFile) {
    double wavTempoArg = 0.0;
    if (wavFile) {
      // A WAV given a tempo or a beat count gets automatic pitch when neither automatic setting is
      // on.
      if ((s.wavUseTempo || s.wavFromBeats) && !s.autoPitch && !s.autoTime) SetAutoPitchBox();
      if (s.wavUseTempo) {
        s.wavTempo = static_cast<float>(ReadDouble(g_dialog, IDC_CL_WAV_TEMPO, s.wavTempo));
        wavTempoArg = s.wavTempo;
      } else {
        s.wavTempo = SongTempo();
      }
      if (s.wavUseLoop)
        s.loopLength = static_cast<int16_t>(ReadLong(g_dialog, IDC_CL_WAV_LOOP, s.loopLength));
      // Tempo and beats share one argument: a positive number is a tempo, a negative one a beat
      // count. A loop of 16 beats is passed as -16, and 0 means neither was given.
      if (s.wavFromBeats) wavTempoArg = -static_cast<double>(s.loopLength);
    }
    // Fitted to the mix's tempo whether or not it plays, as a reload of the mix fits it: a WAV loop
    // taken with its beats then lasts those beats at the mix tempo.
    track = LoadTrackFile(path, Shell().loadMode, s.pitchRatio, s.timeRatio, s.autoPitch, s.autoTime, 1, 1,
                          nullptr, SongTempo(), wavTempoArg);
    // When newFolder is clear, the same file is being loaded again, so the user's own settings are
    // put back on it. A newly chosen file keeps its own.
    if (track && !s.newFolder) {
      if (track->IsImported()) {
        if (CSong* song = Song(); song && s.slot >= 0 && s.slot < kSongSlots)
          song->GetSlotWavOptions(s.slot).tempo = s.wavTempo;
        track->SetSampleTempoSync(s.syncStart, SyncTempo(*track));
        if (s.loopChanged) s.loopLength = s.newLoopLength;
      }
      // Comes after the changed loop length above, so the WAV loop box has the last word when its
      // option is on.
      if (track->IsImported() && s.wavUseLoop)
        s.loopLength = static_cast<int16_t>(ReadLong(g_dialog, IDC_CL_WAV_LOOP, s.loopLength));
      PutCustomiseValues(*track);
    }
  } else {
    track = LoadTrackFileInSlot(path, Shell().loadMode, nullptr, songTempoArg);
  }
  s.loopChanged = 0;
  if (track) {
    DialogTrack() = track;
    s.trackPath = path;
    s.inUse = 1;
    s.loadedHere = 1;
    // A newly chosen file must show its own values, so reloadNeeded is cleared before
    // NewTrackLoaded runs; a reload leaves it set and keeps the user's.
    if (s.newFolder) s.reloadNeeded = 0;
    s.newFolder = 0;
    s.autoPreview = 1;
    s.trackIsWav = track->IsImported() ? 1 : 0;
    track->SetSynth(Shell().synth);
    SendMessage(g_dialog, g_set_dsp, 0, 0);
    SendMessage(g_dialog, g_new_message, 0, 0);
  } else {
    // The earlier track may already be deleted, so the dialog takes the slot's home track.
    // Clearing loadedHere keeps that track from being deleted as the dialog's own.
    DialogTrack() = Song() ? Song()->GetHomeTrack(std::clamp(s.slot, 0, kSongSlots - 1)) : nullptr;
    s.inUse = 1;
    s.loadedHere = s.reloadNeeded = s.newFolder = s.autoPreview = s.trackIsWav = 0;
  }
}

void OpenSelection() {
  FocusList(g_dialog);
  if (PreviewThreadRunning()) StopPreview();
  char name[MAX_PATH] = {};
  const bool selected = SendDlgItemMessage(g_dialog, IDC_CL_FILES, LB_GETCURSEL, 0, 0) != LB_ERR;
  const int32_t isFolder = GetDirectoryListSelection(g_dialog, name, sizeof name, IDC_CL_FILES);
  // Nothing is selected, so nothing is loaded; the message depends on whether a track with content
  // is already in the dialog.
  if (!selected || !name[0]) {
    CTrk* track = DialogTrack();
    ShowMessage(!track || track->IsEmpty() ? kNoTrackToLoad : kUsingInMemoryTrack);
    return;
  }
  if (isFolder)
    OpenFolderEntry(name);
  else
    LoadFileEntry(name);
}

bool SelectionIsFolder() {
  char name[MAX_PATH] = {};
  return SendDlgItemMessage(g_dialog, IDC_CL_FILES, LB_GETCURSEL, 0, 0) != LB_ERR &&
         GetDirectoryListSelection(g_dialog, name, sizeof name, IDC_CL_FILES) == 1;
}

// Works as a toggle: pressed during playback it stops, unless a new file has been chosen, in which
// case it goes on to load and play that one.
void Preview() {
  ClassicLoadTrackState& s = g_state;
  if (PreviewThreadRunning()) {
    StopPreview();
    if (!s.newFolder) return;
  }
  FocusList(g_dialog);
  Enable(g_dialog, IDC_CL_RECORD, false);
  CompareBoxes();
  SendMessage(g_dialog, g_update, 0, 0);
  // A folder selected is opened by a double click or Load Track, never by the preview.
  if ((s.newFolder || s.reloadNeeded) && !SelectionIsFolder()) {
    s.okPressed = 0;
    // Runs to its end before returning, so the track fetched below is the newly loaded one.
    Command(g_dialog, kClassicOpenSelection);
    s.newFolder = 0;
  }
  CTrk* track = DialogTrack();
  if (track && !track->IsEmpty()) {
    // Has to come before reloadNeeded is cleared, since NewTrackLoaded reads the flag to decide
    // whose values count.
    SendMessage(g_dialog, g_new_message, 0, 0);
    s.reloadNeeded = 0;
    // The song's tempo applies only while it plays and the track follows it. With the song at 140
    // and automatic time on, the preview runs at 140; with both settings off, a 125 track stays at
    // 125.
    const float tempo = SongPlaying() && (s.autoPitch || s.autoTime) ? SongTempo() : track->GetTempo();
    StartPreviewThread(track, tempo);
  }
}

void Stop() {
  StopPreviewThread();
  FocusList(g_dialog);
  Enable(g_dialog, IDC_CL_RECORD, true);
  // Set after the preview thread has been stopped, not while it plays the track.
  if (CTrk* track = DialogTrack()) track->SetChannel(g_state.loadCommandSlot);
}

void ChangeDrive() {
  ClassicLoadTrackState& s = g_state;
  const LRESULT index = SendDlgItemMessage(g_dialog, IDC_CL_DRIVES, CB_GETCURSEL, 0, 0);
  // A combo box without a selection answers with a negative index.
  if (index < 0 || index >= s.driveCount) return;
  const char letter = s.driveLetters[index];
  const std::string bare = std::string(1, letter) + ":";
  std::string listed = bare;
  // The drive is tried as a letter and colon, then with a backslash. If both fail, the earlier
  // folder is listed again and its drive selected, so list and state still match.
  if (!ListFolder(CString(bare.c_str()))) {
    listed = bare + "\\";
    if (!ListFolder(CString(listed.c_str()))) {
      ShowMessage(kCannotOpenDrive);
      listed = s.currentFolder;
      ListFolder(CString(listed.c_str()));
      SelectDriveOf(s.currentFolder);
      SelectFirstItem();
      return;
    }
  }
  if (listed.back() != '\\') listed += '\\';
  SetFolder(CString(listed.c_str()));
  s.driveIndex = static_cast<int32_t>(index);
  SelectFirstItem();
  s.newFolder = 1;
}

// The list gets its own procedure back before the dialog ends.
void EndWith(int result) {
  RestoreListProc();
  EndDialog(g_dialog, result);
}

// Takes the dialog's track into the song slot. A selected folder is only opened and the dialog
// stays. Otherwise a waiting selection is loaded, changed settings cause one more load, the
// remaining boxes are applied, and a track loaded here is handed to the song.
void LoadTrackButton() {
  ClassicLoadTrackState& s = g_state;
  StopPreview();
  s.okPressed = 0;
  if (SelectionIsFolder()) {
    Command(g_dialog, kClassicOpenSelection);
    return;
  }
  if (s.newFolder) Command(g_dialog, kClassicOpenSelection);
  s.okPressed = 1;
  CTrk* track = DialogTrack();
  if (s.inUse && track) {
    CompareBoxes();
    const int16_t box = static_cast<int16_t>(ReadLong(g_dialog, IDC_CL_LOOP_LENGTH, s.loopLength));
    // Kept aside because the reload reads the boxes again and may take a new length from the file;
    // LoadFileEntry puts this one back on an imported track.
    if (box != s.loopLength) {
      s.loopChanged = 1;
      s.newLoopLength = box;
    }
    track->SetSampleTempoSync(s.syncStart, SyncTempo(*track));
    if (s.reloadNeeded || s.newFolder || (s.plainLoad && !s.trackIsWav)) {
      // Plain loading is switched off for this one load, so that LoadFileEntry takes one of its
      // other two branches, and is then put back to match the dialog's size.
      const int32_t plain = s.plainLoad;
      s.plainLoad = 0;
      Command(g_dialog, kClassicOpenSelection);
      s.plainLoad = plain;
    }
  }
  // Fetched again because a reload deletes the earlier track and the local pointer would be stale.
  track = DialogTrack();
  // A blank track is no track to take.
  if (!track || track->IsEmpty()) {
    if (s.loadedHere) DeleteTrackLoadedHere();
    s.loadedHere = 0;
    if (Song()) DialogTrack() = Song()->GetSlotTrack(std::clamp(s.slot, 0, kSongSlots - 1));
    EndWith(0);
    return;
  }
  // Puts the last edits of the boxes on the track before the song receives it.
  SendMessage(g_dialog, g_update, 0, 0);
  if (s.loadedHere) {
    if (!Song() || s.slot < 0 || s.slot >= kSongSlots) {
      // Nowhere to place it.
      DeleteTrackLoadedHere();
      s.loadedHere = 0;
      EndWith(0);
      return;
    }
    Song()->SetTrack(track, static_cast<SHORT>(s.slot), 1);
    s.loadedHere = 0;  // the song's now
  }
  EndWith(1);
}

// Leaving without the track loaded here: it goes, and the slot's own track is the dialog's again.
void DropTrackLoadedHere() {
  ClassicLoadTrackState& s = g_state;
  // The thread must be stopped before its track can be deleted.
  StopPreviewThread();
  if (s.loadedHere && s.inUse) {
    DeleteTrackLoadedHere();
    if (Song()) DialogTrack() = Song()->GetSlotTrack(std::clamp(s.slot, 0, kSongSlots - 1));
  }
  s.loadedHere = 0;
}

// Keeps the WAV options consistent. A tempo and a beat count exclude each other, since they share
// one load argument, and the beat count switches the loop box on because its number comes from
// there. Any change here asks for a reload.
void ToggleWavOption(int id) {
  ClassicLoadTrackState& s = g_state;
  StopPreview();
  s.reloadNeeded = 1;
  const bool on = Checked(g_dialog, id);
  if (id == IDC_CL_WAV_USE_TEMPO) {
    s.wavUseTempo = on;
    Enable(g_dialog, IDC_CL_WAV_TEMPO, on);
    if (on) {
      s.wavFromBeats = 0;
      Check(g_dialog, IDC_CL_WAV_FROM_BEATS, false);
      if (!s.autoPitch && !s.autoTime) SetAutoPitchBox();
    }
  } else if (id == IDC_CL_WAV_USE_LOOP) {
    s.wavUseLoop = on;
    Enable(g_dialog, IDC_CL_WAV_LOOP, on);
    if (on) {
      s.wavLoopBeats = static_cast<int32_t>(ReadLong(g_dialog, IDC_CL_WAV_LOOP, s.wavLoopBeats));
      // The loop length goes on the current track at once, without waiting for the reload.
      if (CTrk* track = DialogTrack()) track->SetLoopLengthBeats(s.wavLoopBeats);
      s.loopLength = static_cast<int16_t>(s.wavLoopBeats);
      Show(g_dialog, IDC_CL_LOOP_LENGTH, "%ld", static_cast<long>(s.loopLength));
    }
  } else {
    s.wavFromBeats = on;
    if (on) {
      s.wavUseTempo = 0;
      Check(g_dialog, IDC_CL_WAV_USE_TEMPO, false);
      Enable(g_dialog, IDC_CL_WAV_TEMPO, false);
      s.wavUseLoop = 1;
      Check(g_dialog, IDC_CL_WAV_USE_LOOP, true);
      Enable(g_dialog, IDC_CL_WAV_LOOP, true);
      if (!s.autoPitch && !s.autoTime) SetAutoPitchBox();
    }
  }
}

INT_PTR OnCommand(WORD id, WORD code) {
  ClassicLoadTrackState& s = g_state;
  switch (id) {
    case IDC_CL_SETTINGS:
      StopPreview();
      // Size and loading mode change together: compact loads plainly, expanded uses the dialog's
      // settings.
      if (s.expanded) {
        MoveWindowToRect(g_dialog, s.compactRect);
        s.plainLoad = 1;
      } else {
        MoveWindowToRect(g_dialog, s.fullRect);
        s.plainLoad = 0;
      }
      s.expanded = !s.expanded;
      FocusList(g_dialog);
      return TRUE;
    case IDC_CL_DRIVES:
      if (code == CBN_SELCHANGE) {
        StopPreview();
        ChangeDrive();
      }
      return TRUE;
    case IDC_CL_FILES:
      if (code == LBN_SELCHANGE) {
        // Selecting a file marks it as not yet loaded; selecting a folder leaves the current track
        // in use.
        if (!SelectionIsFolder()) s.newFolder = 1;
      } else if (code == LBN_DBLCLK) {
        Command(g_dialog, kClassicOpenSelection);
        // The load just made sets autoPreview when it succeeds and clears it when it fails, so a
        // failed file is not played.
        if (s.autoPreview) Command(g_dialog, IDC_CL_PREVIEW);
      }
      return TRUE;
    case kClassicOpenSelection:
      OpenSelection();
      return TRUE;
    case IDC_CL_PREVIEW:
      Preview();
      return TRUE;
    case IDC_CL_STOP:
      Stop();
      return TRUE;
    case IDC_CL_AUTO_PITCH:
      StopPreview();
      // Here the stored flag is flipped and the box set from it, whereas the WAV options are read
      // from their boxes.
      s.autoPitch = !s.autoPitch;
      s.reloadNeeded = 1;
      Check(g_dialog, IDC_CL_AUTO_PITCH, s.autoPitch != 0);
      SetDlgItemText(g_dialog, IDC_CL_PITCH, "0.00");
      s.pitchRatio = 0.0;  // until read again
      Enable(g_dialog, IDC_CL_PITCH, !s.autoPitch);
      return TRUE;
    case IDC_CL_AUTO_TIME:
      StopPreview();
      s.autoTime = !s.autoTime;
      s.reloadNeeded = 1;
      Check(g_dialog, IDC_CL_AUTO_TIME, s.autoTime != 0);
      s.timeRatio = 1.0;
      Show(g_dialog, IDC_CL_RATIO, "%5.4f", s.timeRatio);
      Enable(g_dialog, IDC_CL_RATIO, !s.autoTime);
      return TRUE;
    case IDC_CL_LONG_RELEASE: {
      StopPreview();
      s.longRelease = Checked(g_dialog, IDC_CL_LONG_RELEASE) ? 1 : 0;
      CTrk* track = DialogTrack();
      if (track && track->GetDirectionTrack()) track->GetDirectionTrack()->SetReleaseMarker(s.longRelease);
      return TRUE;
    }
    case IDC_CL_WAV_SYNC_START:
      StopPreview();
      // Asks for no reload: the setting reaches the track with the next update before a preview or
      // on Load Track.
      s.syncStart = Checked(g_dialog, IDC_CL_WAV_SYNC_START) ? 1 : 0;
      return TRUE;
    case IDC_CL_WAV_USE_TEMPO:
    case IDC_CL_WAV_USE_LOOP:
    case IDC_CL_WAV_FROM_BEATS:
      ToggleWavOption(id);
      return TRUE;
    case IDOK:
      LoadTrackButton();
      return TRUE;
    case IDCANCEL:
      // The loaded track is dropped while the dialog and its state are still there.
      DropTrackLoadedHere();
      EndWith(0);
      return TRUE;
    case IDC_CL_RECORD:
      // The recording studio takes no track from here.
      DropTrackLoadedHere();
      EndWith(kLoadTrackRecordingStudio);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

ClassicLoadTrackState& GetClassicLoadTrackState() { return g_state; }

// Also clears the saved list procedure, so this must not be called while the dialog is open.
void ResetClassicLoadTrackState() { g_state = ClassicLoadTrackState{}; }

// Key 0 is "none" and keys 1 to 12 map to consecutive strings, so key 3 gives 41303. Anything
// else, negative numbers included, gets the unknown text.
CString ClassicKeyName(int32_t key) {
  if (key == 0) return LoadResCString(kKeyNone);
  if (key >= 1 && key <= 12) return LoadResCString(kFirstKeyName + static_cast<UINT>(key - 1));
  return LoadResCString(kUnknownKey);
}

bool WantClassicLoadTrackDialog() {
  // The top bit says the key is down, which makes the returned SHORT negative. Holding Alt asks
  // for this dialog whatever the preferences say; after that the shell's preferences come before
  // the song's.
  if (GetAsyncKeyState(VK_MENU) < 0) return true;
  if (Shell().preferences) return Shell().preferences->olderLoadTrackDialog != 0;
  return Song() && Song()->GetPreferences().olderLoadTrackDialog != 0;
}

INT_PTR ClassicLoadTrackProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  // Set on every message, because the helpers already need the handle during WM_INITDIALOG, before
  // DialogBoxParam returns.
  g_dialog = dialog;
  if (msg != 0) {
    // Registered numbers are known only at run time, so they cannot be cases of the switch below.
    if (msg == g_get_dsp) {
      GetDsp();
      return TRUE;
    }
    if (msg == g_set_dsp) {
      SetDsp();
      return TRUE;
    }
    if (msg == g_get_user) {
      GetUser();
      return TRUE;
    }
    if (msg == g_update) {
      UpdateFromUser();
      return TRUE;
    }
    if (msg == g_new_message) {
      NewTrackLoaded();
      return TRUE;
    }
  }
  switch (msg) {
    case WM_INITDIALOG:
      if (!OnInit()) EndWith(0);
      // FALSE tells Windows to leave the focus where OnInit put it, on the file list.
      return FALSE;
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_DESTROY:
      StopPreviewThread();
      RestoreListProc();
      g_preview_button.Detach();
      g_stop_button.Detach();
      return FALSE;
    default:
      return FALSE;
  }
}

int RunClassicLoadTrackDialog(int slot, int loadCommandSlot) {
  // Stored unchecked: OnInit replaces a negative slot, and later uses clamp it or test its range.
  g_state.slot = slot;
  g_state.loadCommandSlot = std::clamp(loadCommandSlot, 0, kSongSlots - 1);
  const INT_PTR result = DialogBoxParam(Shell().instanceHandle, IDD_CLASSIC_LOAD_TRACK,
                                        Shell().mainWindowHandle, ClassicLoadTrackProc, 0);
  StopPreviewThread();
  g_dialog = nullptr;
  // Only a taken track or the request for the recording studio is passed on; cancelling and a
  // dialog that could not be created, which gives -1, both become 0.
  if (result == 1 || result == kLoadTrackRecordingStudio) return static_cast<int>(result);
  return 0;
}
