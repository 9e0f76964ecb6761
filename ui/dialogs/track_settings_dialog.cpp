/*
 * Runs the modal dialog that sets a track's pitch, time ratio, tempo fit, loop length and timing,
 * with a preview. Changes that need the audio fitted again set reloadNeeded; the others go
 * straight to the track. Play and OK compare the boxes with the members, send update_message_ to
 * apply the light settings, and call RebuildTrack if a reload is due. DialogTrack() and the load
 * dialog's loadedTrack refer to one track, which a rebuild deletes and replaces, so the preview
 * must be stopped first and CTrk pointers fetched again afterwards.
 */
#include "ui/dialogs/track_settings_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/controls.h"
#include "platform/win/messages.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/direction_track.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "ui/dialogs/dialog_fields_internal.h"
#include "ui/dialogs/load_track_dialog.h"
#include "ui/dialogs/track_preview.h"

namespace {

using dialog_fields::Check;
using dialog_fields::Checked;
using dialog_fields::Enable;
using dialog_fields::HalfStepsToRatio;
using dialog_fields::kMaxHalfSteps;
using dialog_fields::kMaxRatio;
using dialog_fields::kMinRatio;
using dialog_fields::kPlayIcon;
using dialog_fields::kPlayingIcon;
using dialog_fields::kStopIcon;
using dialog_fields::ReadDouble;
using dialog_fields::ReadLong;
using dialog_fields::SetButtonIcon;
using dialog_fields::Show;
using dialog_fields::Text;

// The dialog that SettingsProc passes messages to. DoModal saves and restores it, so one dialog
// may open inside another.
CTrackSettingsDialog* g_active = nullptr;
HWND g_window = nullptr;
WNDPROC g_play_proc = nullptr;
// The WAV options used when no song slot applies. They outlive the dialog, so the next one without
// a slot starts from them.
NoSlotWavOptions g_no_slot;

// Enter on Play takes the track, as "Load Track" does.
LRESULT PlayButtonProc(HWND button, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Without DLGC_WANTALLKEYS the dialog manager would keep Enter for itself and the key test below
  // would not see it. The flag is added to the button's own answer, which keeps its normal
  // behaviour.
  if (msg == WM_GETDLGCODE && g_play_proc)
    return CallWindowProc(g_play_proc, button, msg, wParam, lParam) | DLGC_WANTALLKEYS;
  if (msg == WM_KEYDOWN && wParam == VK_RETURN && g_window) {
    // Posted rather than sent, so the key handler returns before the dialog starts loading and
    // closing.
    PostMessage(g_window, WM_COMMAND, IDOK, 0);
    return 0;
  }
  return g_play_proc ? CallWindowProc(g_play_proc, button, msg, wParam, lParam)
                     : DefWindowProc(button, msg, wParam, lParam);
}

INT_PTR SettingsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) g_active = reinterpret_cast<CTrackSettingsDialog*>(lParam);
  return g_active ? g_active->Proc(dialog, msg, wParam, lParam) : FALSE;
}

}  // namespace

NoSlotWavOptions& GetNoSlotWavOptions() { return g_no_slot; }

CTrackSettingsDialog::CTrackSettingsDialog(CLoadTrackDialog* load, int32_t s) : slot(s), loadDialog(load) {
  if (loadDialog) previewTempo = loadDialog->songTempo;
}

CTrackSettingsDialog::~CTrackSettingsDialog() {
  if (g_active == this) g_active = nullptr;
}

INT_PTR CTrackSettingsDialog::DoModal() {
  CTrackSettingsDialog* outer = g_active;
  // Set before the window is made, because messages such as WM_SETFONT arrive ahead of
  // WM_INITDIALOG.
  g_active = this;
  HWND owner =
      loadDialog && loadDialog->hookWindow ? GetParent(loadDialog->hookWindow) : Shell().mainWindowHandle;
  const INT_PTR result = DialogBoxParam(Shell().instanceHandle, IDD_TRACK_SETTINGS, owner, SettingsProc,
                                        reinterpret_cast<LPARAM>(this));
  // Covers every way the dialog can end. The window is already gone here, which is why
  // StopSettingsPreview tests it before touching the icon.
  StopSettingsPreview();
  g_active = outer;
  g_window = nullptr;
  // Only an accepted dialog gives 1; a cancel, and a dialog that could not be created (-1), both
  // give 0.
  return result == 1 ? 1 : 0;
}

bool CTrackSettingsDialog::SongPlaying() const { return Shell().song && Shell().song->IsPlaying(); }

// The load dialog's tempo comes first, then the song's, and 120 when there is neither.
float CTrackSettingsDialog::SongTempo() const {
  return loadDialog ? loadDialog->songTempo : (Shell().song ? Shell().song->GetTempo() : 120.0f);
}

bool CTrackSettingsDialog::IsWavTrack() const { return DialogTrack() && DialogTrack()->IsImported(); }

// Returns a reference, so writes land directly in the song's slot. Without a song, or with a slot
// outside 0 to kSongSlots - 1, they land in the shared no-slot options.
SlotWavOptions& CTrackSettingsDialog::StoredOptions() {
  if (Shell().song && slot >= 0 && slot < kSongSlots) return Shell().song->GetSlotWavOptions(slot);
  return g_no_slot.options;
}

void CTrackSettingsDialog::Fail() { EndDialog(dialog_, 0); }

// Used when a WAV tempo is chosen while neither pitch nor time is automatic. The pitch box is
// disabled, since its value no longer counts.
void CTrackSettingsDialog::SetAutoPitchBox() {
  autoPitch = 1;
  Check(dialog_, IDC_TS_AUTO_PITCH, true);
  Enable(dialog_, IDC_TS_PITCH, false);
}

INT_PTR CTrackSettingsDialog::Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  dialog_ = dialog;
  // The test for 0 matters because RegisterWindowMessage returns 0 on failure, and such an id
  // would match WM_NULL.
  if (msg != 0 && msg == get_dsp_from_trk_) {
    GetDspFromTrk();
    return TRUE;
  }
  if (msg != 0 && msg == get_dsp_from_user_) {
    GetDspFromUser();
    return TRUE;
  }
  if (msg != 0 && msg == update_message_) {
    UpdateFromUser();
    return TRUE;
  }
  switch (msg) {
    case WM_INITDIALOG:
      OnInit();
      // FALSE keeps the dialog manager from setting the focus, which OnInit has put on Play.
      return FALSE;
    case WM_DESTROY:
      // WM_DESTROY reaches the dialog before its children are destroyed, so the button gets its
      // own procedure back while it still exists.
      if (HWND play = GetDlgItem(dialog, IDC_TS_PLAY); play && g_play_proc)
        SetWindowLongPtr(play, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_play_proc));
      g_play_proc = nullptr;
      return FALSE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  CTrk* track = DialogTrack();
  switch (LOWORD(wParam)) {
    case IDOK: {
      StopSettingsPreview();
      // Has to run before the update message: it may rewrite the loop length box from the WAV
      // beats, and UpdateFromUser reads that box.
      CompareBeforeUse(true);
      SendMessage(dialog, update_message_, 0, 0);
      if (reloadNeeded) {
        // RebuildTrack has already ended the dialog with 0 when it fails, so nothing is left to
        // do. On success the old pointer is deleted, hence the new fetch.
        if (!RebuildTrack()) return TRUE;
        track = DialogTrack();
        if (IsWavTrack()) {
          track->SetSampleTempoSync(syncStart, SongPlaying() ? SongTempo() : track->GetTempo());
          loopLength = static_cast<int16_t>(ReadLong(dialog, IDC_TS_LOOP_LENGTH, loopLength));
          track->SetLoopLengthBeats(loopLength);
          wavLoopBeats = loopLength;
        }
      }
      if (slot == kNoSlotWavOptions) {
        g_no_slot.lastForNoSlot = 1;
      } else {
        g_no_slot.lastForNoSlot = 0;
      }
      // The slot's options take the dialog's choices here. The tempo is the exception:
      // CompareBeforeUse and RebuildTrack write it earlier as well.
      SlotWavOptions& stored = StoredOptions();
      stored.useTempo = wavUseTempo;
      stored.tempo = wavTempo;
      stored.useLoopLength = wavUseLoop;
      stored.loopBeats = wavLoopBeats;
      stored.tempoFromBeats = wavFromBeats;
      if (loadDialog) loadDialog->loadedTrack = DialogTrack();
      EndDialog(dialog, 1);
      return TRUE;
    }
    case IDCANCEL:
      StopSettingsPreview();
      EndDialog(dialog, 0);
      return TRUE;
    case kRebuildTrackCommand:
      RebuildTrack();
      return TRUE;
    case IDC_TS_PLAY: {
      // Edits made while the preview sounds count too: a change that needs the track rebuilt
      // rebuilds it and plays on; otherwise Play stops the preview. The preview is stopped before the
      // track is touched, as the rebuild would stop it anyway.
      const bool wasPreviewing = previewing != 0 && PreviewThreadRunning();
      if (wasPreviewing) StopSettingsPreview();
      CompareBeforeUse(false);
      SendMessage(dialog, update_message_, 0, 0);
      const bool rebuild = reloadNeeded != 0;
      if (rebuild && !RebuildTrack()) return TRUE;
      if ((rebuild || !wasPreviewing) && DialogTrack() && !DialogTrack()->IsEmpty()) TogglePreview();
      SetFocus(GetDlgItem(dialog, IDC_TS_PLAY));
      return TRUE;
    }
    case IDC_TS_STOP:
      StopSettingsPreview();
      // The track is put on the channel of the slot it is meant for; a negative slot becomes
      // channel 0.
      if (track && loadDialog) track->SetChannel(std::max(loadDialog->slot, 0));
      SetButtonIcon(dialog, IDC_TS_PLAY, kPlayIcon);
      SetFocus(GetDlgItem(dialog, IDC_TS_PLAY));
      return TRUE;
    case IDC_TS_AUTO_PITCH:
      StopSettingsPreview();
      reloadNeeded = 1;
      // The member is flipped and the box is then drawn from it, unlike the WAV boxes below, whose
      // state is read back.
      autoPitch = !autoPitch;
      Check(dialog, IDC_TS_AUTO_PITCH, autoPitch != 0);
      // Either way the pitch starts again from zero. pitchRatio follows later, when GetDspFromUser
      // reads the box during the rebuild.
      SetDlgItemText(dialog, IDC_TS_PITCH, "0.00");
      Enable(dialog, IDC_TS_PITCH, !autoPitch);
      return TRUE;
    case IDC_TS_AUTO_TIME:
      StopSettingsPreview();
      reloadNeeded = 1;
      autoTime = !autoTime;
      Check(dialog, IDC_TS_AUTO_TIME, autoTime != 0);
      timeRatio = 1.0;
      Show(dialog, IDC_TS_RATIO, "%5.4f", timeRatio);
      Enable(dialog, IDC_TS_RATIO, !autoTime);
      return TRUE;
    case IDC_TS_LONG_RELEASE:
      StopSettingsPreview();
      longRelease = !longRelease;
      Check(dialog, IDC_TS_LONG_RELEASE, longRelease != 0);
      // Goes straight to the direction track, so no reload is asked for.
      if (track && track->GetDirectionTrack()) track->GetDirectionTrack()->SetReleaseMarker(longRelease);
      return TRUE;
    case IDC_TS_WAV_USE_TEMPO:
      StopSettingsPreview();
      reloadNeeded = 1;
      wavUseTempo = Checked(dialog, IDC_TS_WAV_USE_TEMPO) ? 1 : 0;
      Enable(dialog, IDC_TS_WAV_TEMPO, wavUseTempo != 0);
      if (wavUseTempo) {
        // A given tempo and a tempo worked out from beats exclude each other, so switching one on
        // clears the other.
        wavFromBeats = 0;
        Check(dialog, IDC_TS_WAV_FROM_BEATS, false);
        if (!autoPitch && !autoTime) SetAutoPitchBox();
      }
      return TRUE;
    case IDC_TS_WAV_USE_LOOP:
      StopSettingsPreview();
      reloadNeeded = 1;
      wavUseLoop = Checked(dialog, IDC_TS_WAV_USE_LOOP) ? 1 : 0;
      Enable(dialog, IDC_TS_WAV_LOOP, wavUseLoop != 0);
      if (wavUseLoop) {
        // The WAV beats also become the track's loop length, and both boxes are kept equal: 8 here
        // shows 8 in the other box too.
        wavLoopBeats = static_cast<int32_t>(ReadLong(dialog, IDC_TS_WAV_LOOP, wavLoopBeats));
        if (track) track->SetLoopLengthBeats(wavLoopBeats);
        loopLength = static_cast<int16_t>(wavLoopBeats);
        Show(dialog, IDC_TS_LOOP_LENGTH, "%ld", static_cast<long>(loopLength));
      }
      return TRUE;
    case IDC_TS_WAV_FROM_BEATS:
      StopSettingsPreview();
      reloadNeeded = 1;
      wavFromBeats = Checked(dialog, IDC_TS_WAV_FROM_BEATS) ? 1 : 0;
      if (wavFromBeats) {
        wavUseTempo = 0;
        Check(dialog, IDC_TS_WAV_USE_TEMPO, false);
        Enable(dialog, IDC_TS_WAV_TEMPO, false);
        // Working out the tempo needs a number of beats, so the loop length is switched on with
        // it.
        wavUseLoop = 1;
        Check(dialog, IDC_TS_WAV_USE_LOOP, true);
        Enable(dialog, IDC_TS_WAV_LOOP, true);
        if (!autoPitch && !autoTime) SetAutoPitchBox();
      }
      return TRUE;
    case IDC_TS_WAV_SYNC_START:
      StopSettingsPreview();
      // Only noted here; UpdateFromUser hands it to the track on Play or OK, without a rebuild.
      syncStart = Checked(dialog, IDC_TS_WAV_SYNC_START) ? 1 : 0;
      return TRUE;
    default:
      return FALSE;
  }
}

// Reads the track and the stored options into the members first, then shows the track as it is or
// rebuilds it, and fills the remaining boxes last, so that they show the result of a rebuild.
void CTrackSettingsDialog::OnInit() {
  CTrk* track = DialogTrack();
  if (!track) {
    ShowMessageText("No track loaded!");
    EndDialog(dialog_, 0);
    return;
  }
  g_window = dialog_;
  if (HWND play = GetDlgItem(dialog_, IDC_TS_PLAY)) {
    g_play_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(play, GWLP_WNDPROC));
    SetWindowLongPtr(play, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PlayButtonProc));
  }
  // Folds any negative slot into the one value that the OK branch tests for.
  if (slot < 0) slot = kNoSlotWavOptions;
  SetButtonIcon(dialog_, IDC_TS_PLAY, kPlayIcon);
  SetButtonIcon(dialog_, IDC_TS_STOP, kStopIcon);
  SetDlgItemText(dialog_, IDC_TS_FILE_NAME, FileNameFromPath(track->GetPath()).c_str());
  // Kept by the dialog because RebuildTrack loads from it after deleting the track that supplied
  // it.
  trackPath = track->GetPath();
  get_dsp_from_trk_ = RegisterWindowMessage("GetDspFromTrk");
  get_dsp_from_user_ = RegisterWindowMessage("GetDspFromUser");
  update_message_ = RegisterWindowMessage("UpdateMessage");
  reloadNeeded = 0;
  for (int id : {IDC_TS_PLAY, IDC_TS_STOP, IDC_TS_AUTO_PITCH, IDC_TS_AUTO_TIME, IDC_TS_TIME_SHIFT,
                 IDC_TS_LOOP_LENGTH, IDC_TS_MIN_SPACING})
    Enable(dialog_, id, true);

  CDirectionTrack* direction = track->GetDirectionTrack();
  longRelease = direction ? direction->GetReleaseMarker() : 0;
  syncStart = track->GetTempoSync();
  loopLength = static_cast<int16_t>(track->GetLoopLengthBeats());
  // The box shows the offset with its sign turned: an offset of -30 appears as 30. UpdateFromUser
  // and RebuildTrack turn it back.
  timeShift = -track->GetTimeOffset();
  minSpacing = direction ? static_cast<int32_t>(direction->GetHoldTime()) : 0;
  trackTempo = track->GetTempo();

  const SlotWavOptions& stored = StoredOptions();
  wavUseTempo = stored.useTempo;
  wavTempo = stored.tempo;
  wavUseLoop = stored.useLoopLength;
  wavLoopBeats = stored.loopBeats;
  wavFromBeats = stored.tempoFromBeats;
  if (IsWavTrack()) loopLength = static_cast<int16_t>(wavLoopBeats);

  pitchRatio = track->GetPitchRatio();
  timeRatio = track->GetStretchRatio();
  autoPitch = track->GetPitchToTempo();
  autoTime = track->GetStretchToTempo();

  // With a sourceTrack the loaded track is shown as it stands. Otherwise it is rebuilt, and
  // first_fill_ makes RebuildTrack use the members and stored options, since the boxes are still
  // empty.
  const bool ownTrack = loadDialog && loadDialog->sourceTrack;
  if (ownTrack) {
    SendMessage(dialog_, get_dsp_from_trk_, 0, 0);
  } else {
    first_fill_ = true;
    if (!RebuildTrack()) return;
    // The rebuild deleted the track fetched above.
    track = DialogTrack();
  }

  trackTempo = IsWavTrack() ? StoredOptions().tempo : track->GetTempo();
  Show(dialog_, IDC_TS_TRACK_TEMPO, "%1.0f", static_cast<double>(trackTempo));
  Show(dialog_, IDC_TS_WAV_TEMPO, "%1.0f", static_cast<double>(trackTempo));
  if (SongPlaying())
    Show(dialog_, IDC_TS_SONG_TEMPO, "%1.0f", static_cast<double>(SongTempo()));
  else
    SetDlgItemText(dialog_, IDC_TS_SONG_TEMPO, "---");

  Check(dialog_, IDC_TS_LONG_RELEASE, longRelease != 0);
  Show(dialog_, IDC_TS_TIME_SHIFT, "%ld", static_cast<long>(timeShift));
  Show(dialog_, IDC_TS_LOOP_LENGTH, "%ld", static_cast<long>(loopLength));
  Show(dialog_, IDC_TS_MIN_SPACING, "%ld", static_cast<long>(minSpacing));

  const bool wav = IsWavTrack();
  // Enabled for imported tracks only; the tempo and loop boxes are then narrowed further by their
  // own switches.
  for (int id : {IDC_TS_WAV_USE_TEMPO, IDC_TS_WAV_TEMPO, IDC_TS_WAV_USE_LOOP, IDC_TS_WAV_LOOP,
                 IDC_TS_WAV_FROM_BEATS, IDC_TS_WAV_SYNC_START})
    Enable(dialog_, id, wav);
  if (wav) {
    Check(dialog_, IDC_TS_WAV_USE_TEMPO, wavUseTempo != 0);
    Enable(dialog_, IDC_TS_WAV_TEMPO, wavUseTempo != 0);
    Show(dialog_, IDC_TS_WAV_TEMPO, "%5.1f", static_cast<double>(wavTempo));
    Check(dialog_, IDC_TS_WAV_USE_LOOP, wavUseLoop != 0);
    Enable(dialog_, IDC_TS_WAV_LOOP, wavUseLoop != 0);
    Show(dialog_, IDC_TS_WAV_LOOP, "%d", wavLoopBeats);
    Check(dialog_, IDC_TS_WAV_FROM_BEATS, wavFromBeats != 0);
    Check(dialog_, IDC_TS_WAV_SYNC_START, syncStart != 0);
  }
  CenterWindowOnScreen(dialog_);
  SetFocus(GetDlgItem(dialog_, IDC_TS_PLAY));
}

// Carries the fitting values from the track to the members and the boxes. Loop length, time shift,
// spacing and release are left alone, so the user's choices survive the call inside RebuildTrack.
void CTrackSettingsDialog::GetDspFromTrk() {
  CTrk* track = DialogTrack();
  if (!track) return;
  pitchRatio = track->GetPitchRatio();
  timeRatio = track->GetStretchRatio();
  autoPitch = track->GetPitchToTempo();
  autoTime = track->GetStretchToTempo();
  trackTempo = track->GetTempo();
  Show(dialog_, IDC_TS_TRACK_TEMPO, "%1.0f", static_cast<double>(trackTempo));
  Show(dialog_, IDC_TS_PITCH, "%3.2f", CTrk::PitchRatioToSemitones(pitchRatio));
  Show(dialog_, IDC_TS_RATIO, "%5.4f", timeRatio);
  // The ratios are what the boxes show.
  pitchRatio = HalfStepsToRatio(ReadDouble(dialog_, IDC_TS_PITCH, 0.0));
  // CompareBeforeUse tests this ratio for exact equality. A ratio of 1.23456 is shown as 1.2346
  // and must be kept as 1.2346, or an untouched box would ask for a rebuild.
  timeRatio = ReadDouble(dialog_, IDC_TS_RATIO, timeRatio);
  Check(dialog_, IDC_TS_AUTO_PITCH, autoPitch != 0);
  Enable(dialog_, IDC_TS_PITCH, !autoPitch);
  Check(dialog_, IDC_TS_AUTO_TIME, autoTime != 0);
  Enable(dialog_, IDC_TS_RATIO, !autoTime);
}

// Carries the boxes to the members before a rebuild, without touching the track. An automatic
// pitch or time overrides its box with the neutral value, 0 half steps or a ratio of 1.
void CTrackSettingsDialog::GetDspFromUser() {
  double halfSteps = CTrk::PitchRatioToSemitones(pitchRatio);
  if (autoPitch) {
    SetDlgItemText(dialog_, IDC_TS_PITCH, "0.0");
    halfSteps = 0.0;
  } else {
    halfSteps = ReadDouble(dialog_, IDC_TS_PITCH, halfSteps);
  }
  if (autoTime) {
    timeRatio = 1.0;
    Show(dialog_, IDC_TS_RATIO, "%5.4f", timeRatio);
  } else {
    timeRatio = ReadDouble(dialog_, IDC_TS_RATIO, timeRatio);
  }
  // A value beyond the limits is brought back to the nearest one and written to its box, so the
  // user sees what will be used. The pitch below is treated the same way.
  if (timeRatio < kMinRatio || timeRatio > kMaxRatio) {
    timeRatio = std::clamp(timeRatio, kMinRatio, kMaxRatio);
    Show(dialog_, IDC_TS_RATIO, "%5.4f", timeRatio);
  }
  if (halfSteps < -kMaxHalfSteps || halfSteps > kMaxHalfSteps) {
    halfSteps = std::clamp(halfSteps, -kMaxHalfSteps, kMaxHalfSteps);
    Show(dialog_, IDC_TS_PITCH, "%3.2f", halfSteps);
  }
  pitchRatio = HalfStepsToRatio(halfSteps);
  timeShift = static_cast<int32_t>(ReadLong(dialog_, IDC_TS_TIME_SHIFT, timeShift));
  loopLength = static_cast<int16_t>(ReadLong(dialog_, IDC_TS_LOOP_LENGTH, loopLength));
  minSpacing = static_cast<int32_t>(ReadLong(dialog_, IDC_TS_MIN_SPACING, minSpacing));
  longRelease = Checked(dialog_, IDC_TS_LONG_RELEASE) ? 1 : 0;
}

// Applies the settings that a loaded track can take without being rebuilt. A box without a number
// leaves its member as it was.
void CTrackSettingsDialog::UpdateFromUser() {
  CTrk* track = DialogTrack();
  if (!track) return;
  timeShift = static_cast<int32_t>(ReadLong(dialog_, IDC_TS_TIME_SHIFT, timeShift));
  loopLength = static_cast<int16_t>(ReadLong(dialog_, IDC_TS_LOOP_LENGTH, loopLength));
  minSpacing = static_cast<int32_t>(ReadLong(dialog_, IDC_TS_MIN_SPACING, minSpacing));
  longRelease = Checked(dialog_, IDC_TS_LONG_RELEASE) ? 1 : 0;
  track->SetTimeOffset(-timeShift);
  track->SetLoopLengthBeats(loopLength);
  if (CDirectionTrack* direction = track->GetDirectionTrack()) {
    // Negative spacing becomes 0 before the cast: -5 as a DWORD would be 4294967291.
    direction->SetHoldTime(static_cast<DWORD>(std::max(minSpacing, 0)));
    direction->SetReleaseMarker(longRelease);
  }
  track->SetSampleTempoSync(syncStart, SongPlaying() ? SongTempo() : track->GetTempo());
}

// The comparisons that "Load Track" and Play make before the track is used.
void CTrackSettingsDialog::CompareBeforeUse(bool) {
  CTrk* track = DialogTrack();
  const double halfSteps = ReadDouble(dialog_, IDC_TS_PITCH, CTrk::PitchRatioToSemitones(pitchRatio));
  // Clamped as GetDspFromUser does, so an entry beyond the limit is compared by the pitch it would
  // really give. The margin of 0.001 absorbs the rounding of the conversion from half steps.
  if (std::fabs(HalfStepsToRatio(std::clamp(halfSteps, -kMaxHalfSteps, kMaxHalfSteps)) - pitchRatio) > 0.001)
    reloadNeeded = 1;
  if (ReadDouble(dialog_, IDC_TS_RATIO, timeRatio) != timeRatio) reloadNeeded = 1;
  if (IsWavTrack()) {
    SlotWavOptions& stored = StoredOptions();
    const float tempo = static_cast<float>(ReadDouble(dialog_, IDC_TS_WAV_TEMPO, stored.tempo));
    if (tempo != stored.tempo) {
      reloadNeeded = 1;
      stored.tempo = tempo;
      wavTempo = tempo;
    }
    // Handled before the general loop box and copied into it, so the test below finds the two
    // equal. If the WAV beats go from 8 to 16, the other box is rewritten to 16 and cannot bring
    // the 8 back.
    const int32_t beats = static_cast<int32_t>(ReadLong(dialog_, IDC_TS_WAV_LOOP, wavLoopBeats));
    if (beats != wavLoopBeats) {
      reloadNeeded = 1;
      if (track) track->SetLoopLengthBeats(beats);
      wavLoopBeats = beats;
      loopLength = static_cast<int16_t>(beats);
      Show(dialog_, IDC_TS_LOOP_LENGTH, "%ld", static_cast<long>(loopLength));
    }
  }
  const int16_t boxLoop = static_cast<int16_t>(ReadLong(dialog_, IDC_TS_LOOP_LENGTH, loopLength));
  // A new loop length alone is set on the track directly and needs no rebuild.
  if (boxLoop != loopLength) {
    if (track) track->SetLoopLengthBeats(boxLoop);
    loopLength = boxLoop;
    if (IsWavTrack()) wavLoopBeats = boxLoop;
  }
}

// Replaces the track with a fresh load from trackPath, fitted with the current ratios and tempos,
// and then gives it the remaining settings again. False means that the load failed and the dialog
// has been told to close.
bool CTrackSettingsDialog::RebuildTrack() {
  StopSettingsPreview();
  if (!first_fill_) SendMessage(dialog_, get_dsp_from_user_, 0, 0);
  CWaitCursor wait;
  // The mix's tempo whether or not it plays: the automatic pitch and time fit the track to the mix
  // it goes into, as a reload of the mix does; fitted to its own tempo, a WAV loop taken with its
  // beats would play at its own tempo and leave a hole or lose its end every loop.
  const double songTempoArg = SongTempo();
  // Carries one of three meanings to the loader: 0 for no WAV tempo, a positive number for a
  // tempo, and a negative one for a count of beats. A loop of 8 beats is passed as -8.
  double wavTempoArg = 0.0;
  const bool wav = IsWavTrack();
  SlotWavOptions& stored = StoredOptions();
  if (wav) {
    if ((wavUseTempo || wavFromBeats) && !autoPitch && !autoTime) SetAutoPitchBox();
    if (wavUseTempo) {
      if (!first_fill_) wavTempo = static_cast<float>(ReadDouble(dialog_, IDC_TS_WAV_TEMPO, wavTempo));
      wavTempoArg = first_fill_ ? stored.tempo : wavTempo;
    } else {
      stored.tempo = SongTempo();
    }
    if (wavUseLoop && !first_fill_)
      loopLength = static_cast<int16_t>(ReadLong(dialog_, IDC_TS_WAV_LOOP, loopLength));
    if (wavFromBeats) {
      const long beats = first_fill_ ? stored.loopBeats : ReadLong(dialog_, IDC_TS_WAV_LOOP, wavLoopBeats);
      wavTempoArg = -static_cast<double>(beats);
    }
  }
  // DialogTrack and the Load Track dialog's candidate are one track: replaced together, so that
  // neither is left pointing at the deleted one.
  CTrk* old = DialogTrack();
  if (loadDialog && loadDialog->loadedTrack == old) loadDialog->loadedTrack = nullptr;
  // Cleared before the delete, so that neither shared pointer refers to a deleted track during the
  // load.
  DialogTrack() = nullptr;
  delete old;
  CTrk* track = LoadTrackFile(trackPath, Shell().loadMode, pitchRatio, timeRatio, autoPitch, autoTime, 1, 1,
                              nullptr, songTempoArg, wavTempoArg);
  DialogTrack() = track;
  if (loadDialog) loadDialog->loadedTrack = track;
  if (!track) {
    // When the fitted load fails, the file is read again without fitting, so that both pointers
    // hold its track, if it can be read, when the dialog closes with 0.
    CTrk* plain = ReadTrackFile(trackPath);
    DialogTrack() = plain;
    if (loadDialog) loadDialog->loadedTrack = plain;
    first_fill_ = false;
    Fail();
    return false;
  }
  // The new track comes from the file, so the effects of the source track are copied to it and
  // applied again. They run at the song's tempo, or at the track's own if that is not above 0.
  if (loadDialog && loadDialog->sourceTrack && loadDialog->sourceTrack->HasEffects()) {
    track->CopyEffectTables(*loadDialog->sourceTrack);
    track->ApplyEffectChain(songTempoArg > 0.0 ? songTempoArg : track->GetTempo(), CString(), -1);
  }
  first_fill_ = false;
  reloadNeeded = 0;
  SendMessage(dialog_, get_dsp_from_trk_, 0, 0);
  reloadNeeded = 0;
  track->SetSynth(Shell().synth);
  if (wav) {
    // With the loop switch on, the chosen beats are imposed on the track; with it off, the length
    // the track reports fills both boxes.
    if (wavUseLoop) {
      loopLength = static_cast<int16_t>(wavLoopBeats);
      track->SetLoopLengthBeats(loopLength);
    } else {
      loopLength = static_cast<int16_t>(track->GetLoopLengthBeats());
      wavLoopBeats = loopLength;
    }
    Show(dialog_, IDC_TS_LOOP_LENGTH, "%ld", static_cast<long>(loopLength));
    Show(dialog_, IDC_TS_WAV_LOOP, "%d", wavLoopBeats);
    // The tempo the load arrived at replaces the stored one. It must be taken before SetTempo
    // below, which may put the song's tempo on the track.
    stored.tempo = track->GetTempo();
    wavTempo = stored.tempo;
    Show(dialog_, IDC_TS_TRACK_TEMPO, "%5.1f", static_cast<double>(wavTempo));
    Show(dialog_, IDC_TS_WAV_TEMPO, "%5.1f", static_cast<double>(wavTempo));
  }
  // A playing song sets the tempo of the preview; otherwise the track keeps its own. The start
  // sync at the end reads the tempo back from the track, so it has to follow SetTempo.
  previewTempo = SongPlaying() ? SongTempo() : track->GetTempo();
  track->SetTempo(previewTempo);
  // The fresh track knows nothing of the choices made in the dialog, so the members that outlived
  // the old one are applied again.
  if (CDirectionTrack* direction = track->GetDirectionTrack()) {
    direction->SetReleaseMarker(longRelease);
    direction->SetHoldTime(static_cast<DWORD>(std::max(minSpacing, 0)));
  }
  track->SetLoopLengthBeats(loopLength);
  track->SetTimeOffset(-timeShift);
  track->SetSampleTempoSync(syncStart, track->GetTempo());
  return true;
}

void CTrackSettingsDialog::TogglePreview() {
  if (previewing) {
    StopSettingsPreview();
    return;
  }
  // Reached only if a change is still pending; the Play button has already rebuilt the track by
  // then.
  if (reloadNeeded) ReloadTrackPlain();
  if (!DialogTrack()) return;
  // The icon and the flag change only when the preview really started.
  if (StartPreviewThread(DialogTrack(), previewTempo)) {
    SetButtonIcon(dialog_, IDC_TS_PLAY, kPlayingIcon);
    previewing = 1;
  }
}

// May be called with no preview, when StopPreviewThread returns at once. It waits for the thread
// to end, so the track may be changed or deleted afterwards.
void CTrackSettingsDialog::StopSettingsPreview() {
  StopPreviewThread();
  previewing = 0;
  if (dialog_ && IsWindow(dialog_)) SetButtonIcon(dialog_, IDC_TS_PLAY, kPlayIcon);
}

// Reads the file again without the pitch, time and tempo values that RebuildTrack passes. If the
// file cannot be read, both track pointers end up null and the result is false.
bool CTrackSettingsDialog::ReloadTrackPlain() {
  CWaitCursor wait;
  StopSettingsPreview();
  CTrk* old = DialogTrack();
  if (loadDialog && loadDialog->loadedTrack == old) loadDialog->loadedTrack = nullptr;
  delete old;
  DialogTrack() = ReadTrackFile(trackPath);
  if (loadDialog) loadDialog->loadedTrack = DialogTrack();
  return DialogTrack() != nullptr;
}
