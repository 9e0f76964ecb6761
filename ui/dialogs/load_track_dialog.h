// The Load Track dialog: our open-file dialog with the panel of template 131, which shows the
// information of the selected track or WAV file (read by a worker thread), previews it through the
// synthesiser, opens the Track Settings dialog and leads to the recording studio. The track taken is
// placed in its slot of the song on OK.
//
// Everything but the information worker runs on the user-interface thread. The worker only reads the
// file it is given and hands the record over under its lock; a newer selection always wins, and a
// read in progress gives up as soon as the selection changes or the dialog closes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/framework/cstring.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/win_types.h"
#include "song/track_info.h"

class CTrk;

// Panel controls (template 131).
enum LoadTrackPanelId : int {
  IDC_LT_PLACEHOLDER = 1119,
  IDC_LT_PLAY = 1152,
  IDC_LT_STOP = 1004,
  IDC_LT_SONG_TEMPO = 1453,
  IDC_LT_SETTINGS = 1006,
  IDC_LT_RECORDER = 1007,
  IDC_LT_COPYRIGHT = 1263,
  IDC_LT_PICTURE = 1008,
  IDC_LT_TITLE = 1003,
  IDC_LT_AUTHOR_LABEL = 1009,
  IDC_LT_AUTHOR = 1001,
  IDC_LT_USAGE_LABEL = 1467,
  IDC_LT_USAGE = 1010,
  IDC_LT_STAMP = 1002,
};
constexpr UINT IDD_LOAD_TRACK_PANEL = 131;
constexpr UINT IDD_COPYRIGHTS = 148;
// Copyrights dialog controls.
constexpr int IDC_CR_PUBLISHING = 1011;
constexpr int IDC_CR_RECORDING = 1012;
constexpr int IDC_CR_TEXT = 1013;

// The result of LoadTrackIntoSlot when the user chose the recording studio.
constexpr int kLoadTrackRecordingStudio = 4;

class CLoadTrackDialog {
 public:
  CLoadTrackDialog();
  virtual ~CLoadTrackDialog();
  CLoadTrackDialog(const CLoadTrackDialog&) = delete;
  CLoadTrackDialog& operator=(const CLoadTrackDialog&) = delete;

  // 1 when the open-file dialog ended with OK.
  int OpenLoadTrackDialog();
  // The panel's procedure.
  UINT_PTR HookProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam);

  void RequestTrackInfo();
  void OnNewTrackInfo(std::unique_ptr<CTrackInfo> record);
  void StartPreview();
  void StopPreview();
  bool LoadSelectedTrack();
  bool LoadSelectedTrackForSlot();
  int OpenTrackSettings();
  void ShowCopyrights();

  int32_t slot = -1;
  HWND hookWindow = nullptr;
  int32_t accepted = 0;
  int32_t doubleClickPending = 0;
  int32_t selectOnSetText = 0;
  int32_t settingsAtOnce = 0;
  CTrk* loadedTrack = nullptr;
  CTrk* sourceTrack = nullptr;
  int32_t previewing = 0;
  CString startPath;
  CString loadedPath;
  CString selectedPath;
  float songTempo = 120.0f;
  int32_t atSongTempo = 0;
  std::unique_ptr<CTrackInfo> trackInfo;
  int32_t resultCode = -1;
  UINT messageNumber = 0;

  // The information on show (tests).
  const CTrackInfo* GetTrackInfo() const { return trackInfo.get(); }
  // The dialog open now, or null.
  static CLoadTrackDialog* Active();

 private:
  // What the worker and the user-interface thread share, under `lock`.
  struct WorkerBlock {
    std::mutex lock;
    std::condition_variable wake;
    std::unique_ptr<CTrackInfo> pending;
    std::unique_ptr<CTrackInfo> ready;
    uint64_t requested = 0;
    bool quit = false;
    std::atomic<bool> cancel{false};
    HWND target = nullptr;
    UINT message = 0;
  };
  static void TrackInfoWorker(WorkerBlock* block);
  void StopWorker();
  void TakeReadyInfo();
  void SetPanelButtons(bool enabled);
  void ShowInfoTexts();
  void SetPlayIcon(uintptr_t icon);
  bool OverLink(POINT screenPoint) const;
  bool SongPlaying() const;
  bool LoadTrack(bool forSlot);
  CString CurrentFilePath() const;
  void PlaceTitle(bool plain);

  WorkerBlock worker_;
  std::thread worker_thread_;
  HCURSOR hand_cursor_ = nullptr;
  RECT title_rect_ = {};  // the title area as the template places it, in panel coordinates
};

// The track the track dialogs work on (GetTrackFileState().DialogTrack).
CTrk*& DialogTrack();

// Opens the Load Track dialog for the selected slot (mode 0) and places the track taken: 4 when the
// user chose the recording studio, 1 after OK, 0 otherwise. With Alt held or the preference for the
// older dialog set, the classic Load Track dialog opens instead (both entry points), with its result.
int LoadTrackIntoSlot(int16_t mode);
// The same for `slot` (0..15, or -1 for none), with DialogTrack the slot's own track while it runs and
// cleared after it. The studio does not come this way: its load command (LoadTrack, ui/screens/slot_ops)
// hands the slot's track over and calls LoadTrackIntoSlot.
int DoLoadTrackDialog(int slot);
