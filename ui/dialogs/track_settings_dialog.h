// The Track Settings dialog (template 4001): pitch in half-steps, time-stretch ratio, automatic
// pitch shift or time scaling to the song tempo, the customise values and, for a track made from a WAV
// file, the five WAV options. Pitch and time changes rebuild DialogTrack by loading its file again;
// the dialog previews it and on "Load Track" hands it to the Load Track dialog. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/widgets/dialogs.h"
#include "song/song.h"

class CLoadTrackDialog;

constexpr UINT IDD_TRACK_SETTINGS = 4001;
enum TrackSettingsId : int {
  IDC_TS_FILE_NAME = 1232,
  IDC_TS_SONG_TEMPO = 1047,
  IDC_TS_TRACK_TEMPO = 1048,
  IDC_TS_AUTO_PITCH = 1031,
  IDC_TS_PITCH = 1019,
  IDC_TS_AUTO_TIME = 1032,
  IDC_TS_RATIO = 1018,
  IDC_TS_TIME_SHIFT = 1013,
  IDC_TS_LOOP_LENGTH = 1014,
  IDC_TS_MIN_SPACING = 1059,
  IDC_TS_LONG_RELEASE = 1042,
  IDC_TS_WAV_USE_TEMPO = 1052,
  IDC_TS_WAV_TEMPO = 1255,
  IDC_TS_WAV_USE_LOOP = 1079,
  IDC_TS_WAV_LOOP = 1257,
  IDC_TS_WAV_FROM_BEATS = 1259,
  IDC_TS_WAV_SYNC_START = 1260,
  IDC_TS_PLAY = 1006,
  IDC_TS_STOP = 1007,
};
// The command the dialog sends itself to rebuild the track.
constexpr int kRebuildTrackCommand = 1034;
// The slot number of the WAV options taken for no slot.
constexpr int kNoSlotWavOptions = 16;

// The WAV options of slot 16 (no slot), which the song does not keep, and the flag set when the
// options were last taken for no slot.
struct NoSlotWavOptions {
  SlotWavOptions options;
  int32_t lastForNoSlot = 0;
};
NoSlotWavOptions& GetNoSlotWavOptions();

class CTrackSettingsDialog {
 public:
  CTrackSettingsDialog(CLoadTrackDialog* loadDialog, int32_t slot);
  virtual ~CTrackSettingsDialog();
  CTrackSettingsDialog(const CTrackSettingsDialog&) = delete;
  CTrackSettingsDialog& operator=(const CTrackSettingsDialog&) = delete;

  // 1 for "Load Track", 0 for Cancel or a failed rebuild.
  INT_PTR DoModal();
  INT_PTR Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

  int32_t slot = -1;
  int32_t previewing = 0;
  CLoadTrackDialog* loadDialog = nullptr;
  CString trackPath;
  float previewTempo = 120.0f;
  double pitchRatio = 1.0;
  double timeRatio = 1.0;
  int32_t autoPitch = 0;
  int32_t autoTime = 0;
  float trackTempo = 120.0f;
  int32_t reloadNeeded = 0;
  int32_t timeShift = 0;
  int16_t loopLength = 0;
  int32_t minSpacing = 0;
  int32_t longRelease = 0;
  int32_t wavUseTempo = 0;
  float wavTempo = 120.0f;
  int32_t wavUseLoop = 0;
  int32_t wavLoopBeats = 4;
  int32_t wavFromBeats = 0;
  int32_t syncStart = 0;

 private:
  void OnInit();
  void GetDspFromTrk();
  void GetDspFromUser();
  void UpdateFromUser();
  bool RebuildTrack();
  void TogglePreview();
  void StopSettingsPreview();
  bool ReloadTrackPlain();
  void CompareBeforeUse(bool forOk);
  void SetAutoPitchBox();
  SlotWavOptions& StoredOptions();
  bool IsWavTrack() const;
  bool SongPlaying() const;
  float SongTempo() const;
  void Fail();

  HWND dialog_ = nullptr;
  UINT get_dsp_from_trk_ = 0;
  UINT get_dsp_from_user_ = 0;
  UINT update_message_ = 0;
  bool first_fill_ = false;
};
