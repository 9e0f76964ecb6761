/*
 * Runs the system's open-file dialog with a panel of its own hooked in, and turns the file chosen
 * there into a track placed in a song slot. The entry points build one dialog object on the stack,
 * and plain callbacks reach it through g_active. A selection change asks a worker thread for the
 * file's details, which come back through a posted message, while preview, settings and OK load
 * the track itself. The candidate is shared between loadedTrack and DialogTrack() and must be
 * deleted once: the destructor does it unless accepted is set, which leaves the track to the song.
 */
#include "ui/dialogs/load_track_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app/state/shell_state.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/web_link.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/track_info.h"
#include "song/trk.h"
#include "ui/dialogs/classic_load_track_dialog.h"
#include "ui/dialogs/dialog_fields_internal.h"
#include "ui/dialogs/track_preview.h"
#include "ui/dialogs/track_settings_dialog.h"
#include "ui/screens/slot_ops.h"

namespace {

using dialog_fields::kPlayIcon;
using dialog_fields::kPlayingIcon;
using dialog_fields::kStopIcon;
using dialog_fields::SetButtonIcon;

constexpr UINT kSelectSingleTrack = 13;
constexpr UINT kLoadTrackFilter = 2077;
constexpr UINT kLoadTrackTitle = 2078;
constexpr UINT kLoadTrackExtension = 2079;
constexpr UINT kNoArtistInfo = 2080;
constexpr UINT kAuthorLabel = 2082;
constexpr UINT kWaveFile = 2092;
constexpr UINT kFolderHint = 2094;
constexpr UINT kPersonalUse = 2074;
constexpr UINT kLimitedUse = 2075;
constexpr UINT kProductionUse = 2076;

constexpr uintptr_t kCopyrightIcon = 727;
constexpr int kStampPersonal = 718;
constexpr int kStampLimited = 717;
constexpr int kStampProduction = 2076;
constexpr UINT_PTR kMeterTimer = 1;
constexpr UINT kMeterTimerMs = 40;

// Set just before GetOpenFileName and cleared by the destructor. One pointer is enough because
// g_open turns away a second dialog while the first is up.
CLoadTrackDialog* g_active = nullptr;
bool g_open = false;
// The list's procedure from before FileListProc took its place; messages not handled there are
// passed on to it.
WNDPROC g_list_proc = nullptr;
HWND g_list = nullptr;

// The common dialog calls a plain function, so the object is found through g_active. Without one,
// 0 leaves the message to the default handling.
UINT_PTR CALLBACK_Hook(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam) {
  CLoadTrackDialog* d = g_active;
  return d ? d->HookProc(panel, msg, wParam, lParam) : 0;
}

// Enter and Space in the file list belong to the list: Space previews, Enter takes the track.
LRESULT FileListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
  CLoadTrackDialog* d = g_active;
  WNDPROC own = g_list_proc;
  // Without DLGC_WANTALLKEYS the dialog manager would take Enter for the default button, and the
  // WM_KEYDOWN branch below would not see it.
  if (d && msg == WM_GETDLGCODE) {
    return (own ? CallWindowProc(own, list, msg, wParam, lParam) : 0) | DLGC_WANTALLKEYS;
  }
  if (d && msg == WM_KEYDOWN && (wParam == VK_SPACE || wParam == VK_RETURN)) {
    char buf[MAX_PATH] = {};
    SendMessage(GetParent(list), CDM_GETFILEPATH, sizeof buf, reinterpret_cast<LPARAM>(buf));
    d->selectedPath = buf;
    // With a folder or a missing file selected, the key goes on to the list's own procedure.
    if (FileExists(d->selectedPath) && !IsFolder(d->selectedPath)) {
      if (wParam == VK_SPACE) {
        if (d->previewing)
          d->StopPreview();
        else
          d->StartPreview();
      } else {
        // A candidate already loaded from this path is kept, be it from a preview or the copy of
        // the slot's own track. EndDialog closes without the OK button's CDN_FILEOK, so loading
        // and accepted must be settled first.
        if (!d->loadedTrack || d->loadedTrack->GetPath() != d->selectedPath) d->LoadSelectedTrackForSlot();
        d->accepted = 1;
        EndDialog(GetParent(list), IDOK);
      }
      return 0;
    }
  }
  // Noted before the list sees the click, because the OK it raises reaches CDN_FILEOK looking like
  // a press of the button.
  if (d && msg == WM_LBUTTONDBLCLK) d->doubleClickPending = 1;
  return own ? CallWindowProc(own, list, msg, wParam, lParam) : DefWindowProc(list, msg, wParam, lParam);
}

// The right and bottom edges are outside: a control from 10 to 20 holds 10 to 19. A hidden control
// holds no point, so a hidden picture is no link.
bool ContainsPoint(HWND control, POINT screen) {
  if (!control || !IsWindowVisible(control)) return false;
  RECT r{};
  GetWindowRect(control, &r);
  return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

// A value that is neither limited nor production reads as personal use. StampFor falls back the
// same way, which keeps text and stamp in step.
CString UsageText(int32_t usage) {
  if (usage == CTrackInfo::kUsageLimited) return LoadResCString(kLimitedUse);
  if (usage == CTrackInfo::kUsageProduction) return LoadResCString(kProductionUse);
  return LoadResCString(kPersonalUse);
}

int StampFor(int32_t usage) {
  if (usage == CTrackInfo::kUsageLimited) return kStampLimited;
  if (usage == CTrackInfo::kUsageProduction) return kStampProduction;
  return kStampPersonal;
}

INT_PTR CopyrightsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace

// Hands out the shared pointer by reference, so an assignment changes what other users of the
// track-file state see. Code that deletes the track must clear or replace this pointer as well.
CTrk*& DialogTrack() { return GetTrackFileState().DialogTrack; }

CLoadTrackDialog* CLoadTrackDialog::Active() { return g_active; }

// A registered number cannot collide with the common dialog's own messages. Registration gives 0
// on failure, and HookProc tests for that, since 0 is also WM_NULL.
CLoadTrackDialog::CLoadTrackDialog() { messageNumber = RegisterWindowMessage("NewTrkInfo"); }

// The order matters: the preview thread uses the track, so it stops before the delete, and the
// worker uses worker_, so it is joined before the members go away.
CLoadTrackDialog::~CLoadTrackDialog() {
  StopPreview();
  if (!accepted && loadedTrack) {
    if (DialogTrack() == loadedTrack) DialogTrack() = nullptr;
    delete loadedTrack;
    loadedTrack = nullptr;
  }
  trackInfo.reset();
  StopWorker();
  // A second dialog turned away by g_open is destroyed while the first still runs, and must not
  // clear the first one's pointer.
  if (g_active == this) g_active = nullptr;
}

bool CLoadTrackDialog::SongPlaying() const { return Shell().song && Shell().song->IsPlaying(); }

// The panel is a child of the common dialog, so its parent is the window to ask. With no panel,
// the last remembered path stands in.
CString CLoadTrackDialog::CurrentFilePath() const {
  if (!hookWindow) return selectedPath;
  char buf[MAX_PATH] = {};
  SendMessage(GetParent(hookWindow), CDM_GETFILEPATH, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return CString(buf);
}

int CLoadTrackDialog::OpenLoadTrackDialog() {
  if (g_open) return 0;
  g_open = true;
  int result = 0;
  CTrk* own = DialogTrack();
  bool go = true;
  // A slot's blank track names no file of its own.
  if (own && !own->GetPath().IsEmpty() && !DirectoryFromPath(own->GetPath()).IsEmpty()) {
    startPath = own->GetPath();
    // Preview and settings work on this copy, so cancelling leaves the slot's own track as it was.
    // sourceTrack remembers where the copy came from until a file is loaded in its place.
    loadedTrack = own->Clone();
    sourceTrack = own;
    selectedPath = startPath;
    if (!PromptForTrackCD()) go = false;
  } else {
    if (slot >= 0 && !VerifyMediaDirectory(slot)) go = false;
    // A slot below 0 uses the folder of slot 0. The added backslash marks the path as a folder
    // with no file name.
    if (go && Shell().song)
      startPath = Shell().song->GetPreferences().directories[slot < 0 ? 0 : slot] + "\\";
  }
  if (go) {
    std::string filter = LoadResCString(kLoadTrackFilter).c_str();
    // GetOpenFileName wants its filter texts separated by zero bytes, so the resource text carries
    // '|' and is converted here.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    char file[MAX_PATH] = {};
    const CString name = FileNameFromPath(startPath);
    std::snprintf(file, sizeof file, "%s", name.c_str());
    const CString folder = DirectoryFromPath(startPath);
    const CString title = LoadResCString(kLoadTrackTitle);
    const CString ext = LoadResCString(kLoadTrackExtension);
    OPENFILENAME ofn;
    ofn.hwndOwner = Shell().mainWindowHandle;
    ofn.hInstance = Shell().instanceHandle;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = ext.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST |
                OFN_PATHMUSTEXIST;
    ofn.lpTemplateName = MAKEINTRESOURCE(IDD_LOAD_TRACK_PANEL);
    ofn.lpfnHook = CALLBACK_Hook;
    ofn.lCustData = reinterpret_cast<LPARAM>(this);
    // Armed once per opening: the first CDN_FOLDERCHANGE clears it, so later folder changes do not
    // select the slot's file again.
    selectOnSetText = 1;
    g_active = this;
    if (GetOpenFileName(&ofn)) result = 1;
  }
  g_open = false;
  // The preview ends before the window handles are forgotten. Once hookWindow is null,
  // CurrentFilePath falls back to selectedPath and late track information is stored without being
  // shown.
  StopPreview();
  hookWindow = nullptr;
  g_list = nullptr;
  g_list_proc = nullptr;
  return result;
}

void CLoadTrackDialog::SetPlayIcon(uintptr_t icon) {
  // StopPreview also runs just after the dialog has closed, when hookWindow still holds the
  // destroyed window's handle; IsWindow catches that.
  if (hookWindow && IsWindow(hookWindow)) SetButtonIcon(hookWindow, IDC_LT_PLAY, icon);
}

void CLoadTrackDialog::SetPanelButtons(bool enabled) {
  if (!hookWindow) return;
  for (int id : {IDC_LT_SETTINGS, IDC_LT_PLAY, IDC_LT_STOP, IDC_LT_SONG_TEMPO})
    EnableWindow(GetDlgItem(hookWindow, id), enabled ? TRUE : FALSE);
}

// A return of 0 leaves the message to the common dialog. For notifications and the cursor, the
// actual answer goes into DWLP_MSGRESULT, and returning TRUE alone would not deliver it.
UINT_PTR CLoadTrackDialog::HookProc(HWND panel, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == messageNumber && messageNumber != 0) {
    TakeReadyInfo();
    return TRUE;
  }
  switch (msg) {
    case WM_INITDIALOG:
      hookWindow = panel;
      // At 40 ms the timer ticks about 25 times a second; it moves the meters and notices a
      // preview that has ended.
      SetTimer(panel, kMeterTimer, kMeterTimerMs, nullptr);
      // Posted, not sent, so the settings open after the dialog has finished its own set-up.
      if (settingsAtOnce && loadedTrack) PostMessage(panel, WM_COMMAND, IDC_LT_SETTINGS, 0);
      return TRUE;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const OFNOTIFY*>(lParam);
      if (!n) return 0;
      HWND dialog = GetParent(panel);
      switch (n->hdr.code) {
        case CDN_INITDONE: {
          const CString ok = LoadResCString(kLoadTrackTitle);
          SendMessage(dialog, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>(ok.c_str()));
          SetButtonIcon(panel, IDC_LT_PLAY, kPlayIcon);
          SetButtonIcon(panel, IDC_LT_STOP, kStopIcon);
          SetButtonIcon(panel, IDC_LT_COPYRIGHT, kCopyrightIcon);
          hand_cursor_ = LoadCursor(nullptr, IDC_HAND);
          // The file list belongs to the common dialog, not to the panel, so it is looked up in
          // the parent. By CDN_INITDONE the controls are in place and the list can be given
          // FileListProc.
          g_list = GetDlgItem(dialog, lst1);
          if (g_list) {
            g_list_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(g_list, GWLP_WNDPROC));
            SetWindowLongPtr(g_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FileListProc));
          }
          // The buttons stay off until RequestTrackInfo finds an existing WAV or track file
          // selected.
          SetPanelButtons(false);
          CenterWindowOnScreen(dialog);
          return 0;
        }
        case CDN_FOLDERCHANGE:
          // The first name the dialog shows is the slot's own track: chosen in the list as it opens.
          if (selectOnSetText) {
            selectOnSetText = 0;
            const CString name = FileNameFromPath(startPath);
            // A successful selection brings CDN_SELCHANGE, which requests the information. With no
            // name, or one not in the list, the request has to be made here.
            if (name.IsEmpty() ||
                !SendMessage(dialog, CDM_SELECTNAME, 0, reinterpret_cast<LPARAM>(name.c_str())))
              RequestTrackInfo();
          }
          return 0;
        case CDN_SELCHANGE:
          StopPreview();
          RequestTrackInfo();
          selectedPath = CurrentFilePath();
          // A double click on a folder opens it and raises no CDN_FILEOK. Left set, the flag would
          // make the next real OK count as a double click and preview instead of loading.
          if (IsFolder(selectedPath)) doubleClickPending = 0;
          if (g_list) SetFocus(g_list);
          return 0;
        case CDN_FILEOK: {
          // Enter in the list is the list's own; an OK that comes while the list has the focus is its
          // double click, which previews.
          const bool doubleClick = doubleClickPending || (g_list && GetFocus() == g_list);
          if (doubleClick) {
            selectedPath = CurrentFilePath();
            LoadSelectedTrack();
            StartPreview();
            doubleClickPending = 0;
            // A nonzero result tells the common dialog to stay open; the 0 set further down lets
            // it close.
            SetWindowLongPtr(panel, DWLP_MSGRESULT, 1);
            return TRUE;
          }
          // A name or path typed into the name box never was a selection: take the one being OKed.
          const auto* notify = reinterpret_cast<const OFNOTIFYA*>(lParam);
          if (notify && notify->lpOFN && notify->lpOFN->lpstrFile && notify->lpOFN->lpstrFile[0])
            selectedPath = notify->lpOFN->lpstrFile;
          // Loads again even after a preview, because the slot load passes the song's tempo by its
          // own rule. accepted is set even when this fails: loadedTrack is then null and
          // RunLoadTrack places nothing.
          const bool loaded = LoadSelectedTrackForSlot();
          accepted = 1;
          if (loaded && loadedTrack->IsImported() && slot >= 0 && slot < kSongSlots) ClearTrackSlot(slot);
          SetWindowLongPtr(panel, DWLP_MSGRESULT, 0);
          return 0;
        }
        default:
          return 0;
      }
    }
    case WM_COMMAND: {
      HWND dialog = GetParent(panel);
      switch (LOWORD(wParam)) {
        case IDC_LT_PLAY:
          StartPreview();
          if (g_list) SetFocus(g_list);
          return TRUE;
        case IDC_LT_STOP:
          StopPreview();
          if (g_list) SetFocus(g_list);
          return TRUE;
        case IDC_LT_SETTINGS:
          StopPreview();
          if (OpenTrackSettings()) {
            accepted = 1;
            EndDialog(dialog, IDOK);
          } else if (g_list) {
            SetFocus(g_list);
          }
          return TRUE;
        case IDC_LT_RECORDER:
          // RunLoadTrack returns this code ahead of the dialog's own result, so closing as a
          // cancel still sends the caller to the recording studio.
          resultCode = kLoadTrackRecordingStudio;
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case IDC_LT_COPYRIGHT:
          ShowCopyrights();
          if (g_list) SetFocus(g_list);
          return TRUE;
        case IDC_LT_SONG_TEMPO: {
          // The tempo is given to the loader, so a change of the box needs a fresh load. That ends
          // the preview, and a preview that was running is started again.
          const bool was = previewing != 0;
          StopPreview();
          atSongTempo = IsDlgButtonChecked(panel, IDC_LT_SONG_TEMPO) == BST_CHECKED ? 1 : 0;
          LoadSelectedTrack();
          if (was) StartPreview();
          if (g_list) SetFocus(g_list);
          return TRUE;
        }
        default:
          return FALSE;
      }
    }
    case WM_TIMER:
    case WM_PAINT:
      // A preview that reached the end of the track by itself.
      if (previewing && !PreviewThreadRunning()) {
        previewing = 0;
        SetPlayIcon(kPlayIcon);
        DrawPreviewMeters();  // the peaks are 0 now: the meters go out
      }
      if (msg == WM_TIMER && previewing) DrawPreviewMeters();
      return FALSE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || !trackInfo) return FALSE;
      if (item->CtlID == IDC_LT_PICTURE && trackInfo->picture) {
        // Magenta (255, 0, 255) is the colour left undrawn, here and in the stamp below.
        DrawTransparentBitmap(item->hDC, trackInfo->picture, item->rcItem.left, item->rcItem.top,
                              RGB(255, 0, 255));
      } else if (item->CtlID == IDC_LT_STAMP && !trackInfo->IsWaveFile() && !trackInfo->IsFolder()) {
        if (TrackPictureSource* source = GetTrackPictureSource()) {
          if (HBITMAP stamp = source->LoadPictureResource(StampFor(trackInfo->usage))) {
            DrawTransparentBitmap(item->hDC, stamp, item->rcItem.left, item->rcItem.top, RGB(255, 0, 255));
            // The stamp is loaded anew for each drawing, so it goes back to the source that made
            // it straight away.
            source->DeletePicture(stamp);
          }
        }
      }
      return TRUE;
    }
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      if (OverLink(p) && hand_cursor_) {
        SetCursor(hand_cursor_);
        // Marks the message as handled, otherwise the default handling would put the arrow back
        // over the hand.
        SetWindowLongPtr(panel, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    }
    case WM_LBUTTONUP: {
      // The casts keep the sign: a pointer just left of the panel arrives as 0xFFFF and must
      // become -1, not 65535.
      POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
      ClientToScreen(panel, &p);
      // OverLink is true only when trackInfo exists and has a link, which is what allows the use
      // of trackInfo below.
      if (OverLink(p)) {
        StopPreview();
        OpenWebLink(trackInfo->webLink.c_str());
      }
      return FALSE;
    }
    case WM_DESTROY:
      KillTimer(panel, kMeterTimer);
      return FALSE;
    default:
      return FALSE;
  }
}

bool CLoadTrackDialog::OverLink(POINT screenPoint) const {
  if (!trackInfo || trackInfo->webLink.IsEmpty() || !hookWindow) return false;
  return ContainsPoint(GetDlgItem(hookWindow, IDC_LT_TITLE), screenPoint) ||
         ContainsPoint(GetDlgItem(hookWindow, IDC_LT_PICTURE), screenPoint);
}

// ---- The information worker ----

void CLoadTrackDialog::TrackInfoWorker(WorkerBlock* block) {
  // One request is taken per pass and its file is read with the lock released, so the
  // user-interface thread can queue the next selection while a slow read goes on.
  for (;;) {
    std::unique_ptr<CTrackInfo> record;
    uint64_t serial = 0;
    {
      std::unique_lock<std::mutex> lock(block->lock);
      block->wake.wait(lock, [block] { return block->quit || block->pending != nullptr; });
      if (block->quit) return;
      record = std::move(block->pending);
      serial = block->requested;
      // Cleared under the lock that guards the request, so it cannot wipe out the cancel of a
      // newer one. If request 5 arrives while 4 is being read, cancel is set again and serial 4 no
      // longer equals requested.
      block->cancel.store(false);
    }
    const bool read = record->ReadFromFile(&block->cancel) == 1;
    bool post = false;
    HWND target = nullptr;
    UINT message = 0;
    {
      std::lock_guard<std::mutex> lock(block->lock);
      // Only the latest selection's record is handed over; an older one is dropped here.
      if (read && !block->quit && serial == block->requested) {
        block->ready = std::move(record);
        post = true;
        target = block->target;
        message = block->message;
      }
    }
    // Posted after the lock is released and without waiting for an answer. A sent message could
    // hang, since StopWorker blocks the window's thread in join.
    if (post) PostMessage(target, message, 0, static_cast<LPARAM>(serial));
  }
}

void CLoadTrackDialog::StopWorker() {
  if (!worker_thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(worker_.lock);
    // Changed under the lock, so the worker cannot miss it between testing its condition and going
    // to sleep. The cancel flag cuts short a read in progress, which would otherwise hold up the
    // join.
    worker_.quit = true;
    worker_.cancel.store(true);
    worker_.pending.reset();
  }
  worker_.wake.notify_all();
  worker_thread_.join();
  std::lock_guard<std::mutex> lock(worker_.lock);
  worker_.ready.reset();
}

// A message may arrive after a newer request has emptied ready. The record is then null and
// OnNewTrackInfo ignores it.
void CLoadTrackDialog::TakeReadyInfo() {
  std::unique_ptr<CTrackInfo> record;
  {
    std::lock_guard<std::mutex> lock(worker_.lock);
    record = std::move(worker_.ready);
  }
  OnNewTrackInfo(std::move(record));
}

void CLoadTrackDialog::RequestTrackInfo() {
  // The thread starts with the first request. Its target and message number are written before it
  // exists, so they need no lock.
  if (!worker_thread_.joinable()) {
    worker_.target = hookWindow;
    worker_.message = messageNumber;
    worker_.quit = false;
    worker_thread_ = std::thread(TrackInfoWorker, &worker_);
  }
  CString path = CurrentFilePath();
  const bool isTrack = HasExtension(path, "wav") || HasExtension(path, "trk");
  if (isTrack && FileExists(path)) {
    SetPanelButtons(true);
  } else {
    // A track file that does not exist is replaced by its folder: "C:\Mix\gone.trk" asks about
    // "C:\Mix".
    if (isTrack) path = DirectoryFromPath(path);
    SetPanelButtons(false);
  }
  {
    std::lock_guard<std::mutex> lock(worker_.lock);
    // Replaces a request not yet taken, so quick movement through the list skips the files in
    // between. The new count outdates a read in progress, and clearing ready drops a result not
    // yet collected.
    worker_.pending = std::make_unique<CTrackInfo>(path);
    ++worker_.requested;
    worker_.ready.reset();
    worker_.cancel.store(true);  // the read in progress, if any, gives up
  }
  worker_.wake.notify_all();
}

void CLoadTrackDialog::OnNewTrackInfo(std::unique_ptr<CTrackInfo> record) {
  if (!record) return;
  // An equal record is still stored, but the controls are left alone, which avoids a needless
  // repaint.
  const bool same = trackInfo && trackInfo->IsEqual(*record);
  trackInfo = std::move(record);
  if (same || !hookWindow) return;
  ShowInfoTexts();
  const bool plain = !trackInfo->IsWaveFile() && !trackInfo->IsFolder();
  EnableWindow(GetDlgItem(hookWindow, IDC_LT_COPYRIGHT),
               !trackInfo->publishingContact.IsEmpty() || !trackInfo->recordingContact.IsEmpty());
  ShowWindow(GetDlgItem(hookWindow, IDC_LT_PICTURE),
             trackInfo->picture || !trackInfo->pictureFile.IsEmpty() ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(hookWindow, IDC_LT_USAGE_LABEL), plain ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(hookWindow, IDC_LT_COPYRIGHT), plain ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(hookWindow, IDC_LT_USAGE), plain ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(hookWindow, IDC_LT_STAMP), plain ? SW_SHOW : SW_HIDE);
  // Empty for a WAV file or a folder, they would paint over the description that takes their room.
  ShowWindow(GetDlgItem(hookWindow, IDC_LT_AUTHOR_LABEL), plain ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(hookWindow, IDC_LT_AUTHOR), plain ? SW_SHOW : SW_HIDE);
  PlaceTitle(plain);
  // The picture and the stamp are drawn by WM_DRAWITEM, so they change only when a repaint is
  // asked for.
  InvalidateRect(hookWindow, nullptr, TRUE);
}

void CLoadTrackDialog::PlaceTitle(bool plain) {
  HWND title = GetDlgItem(hookWindow, IDC_LT_TITLE);
  if (!title) return;
  auto panelRect = [this](HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    POINT topLeft{r.left, r.top};
    POINT bottomRight{r.right, r.bottom};
    // GetWindowRect gives screen coordinates, while MoveWindow places a child in its parent's
    // client area.
    ScreenToClient(hookWindow, &topLeft);
    ScreenToClient(hookWindow, &bottomRight);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  };
  // Measured once, while the stored rectangle is still empty, and used as the base of each later
  // layout. With a title ending at 200 and a usage text at 300, a WAV widens it to 300 and the
  // next track returns it to 200.
  if (title_rect_.right <= title_rect_.left) title_rect_ = panelRect(title);
  RECT r = title_rect_;
  // A WAV file or a folder has no author and no usage: its description takes their room too, which
  // the few lines of a WAV's description or the folder hint need.
  if (!plain) {
    if (HWND usage = GetDlgItem(hookWindow, IDC_LT_USAGE))
      r.right = std::max(r.right, panelRect(usage).right);
    if (HWND author = GetDlgItem(hookWindow, IDC_LT_AUTHOR))
      r.bottom = std::max(r.bottom, panelRect(author).bottom);
  }
  MoveWindow(title, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Stored information wins over the kind of file, so the folder hint and the WAV description appear
// only when the record holds none. Author texts are blanked when empty, or the previous file's
// would remain.
void CLoadTrackDialog::ShowInfoTexts() {
  const CTrackInfo& info = *trackInfo;
  CString title;
  if (info.holdsInfo) {
    title = info.title;
  } else if (info.IsFolder()) {
    title = LoadResCString(kFolderHint);
  } else if (info.IsWaveFile()) {
    title = LoadResCString(kWaveFile) + "\n\n" + DescribeWaveFile(info.path);
  } else {
    title = LoadResCString(kNoArtistInfo);
  }
  SetDlgItemText(hookWindow, IDC_LT_TITLE, title.c_str());
  if (!info.author.IsEmpty()) {
    SetDlgItemText(hookWindow, IDC_LT_AUTHOR_LABEL, LoadResCString(kAuthorLabel).c_str());
    SetDlgItemText(hookWindow, IDC_LT_AUTHOR, info.author.c_str());
  } else {
    SetDlgItemText(hookWindow, IDC_LT_AUTHOR_LABEL, "");
    SetDlgItemText(hookWindow, IDC_LT_AUTHOR, "");
  }
  SetDlgItemText(hookWindow, IDC_LT_USAGE, UsageText(info.usage).c_str());
}

// ---- Loading and preview ----

bool CLoadTrackDialog::LoadTrack(bool forSlot) {
  // Replaces the candidate: the preview stops first because its thread uses the old track, and
  // DialogTrack() is cleared so that it does not point to a deleted one. After a failed load both
  // pointers are null.
  CWaitCursor wait;
  StopPreview();
  if (loadedTrack) {
    if (DialogTrack() == loadedTrack) DialogTrack() = nullptr;
    delete loadedTrack;
    loadedTrack = nullptr;
  }
  CTrk* track = nullptr;
  if (forSlot)
    track = LoadTrackFileInSlot(selectedPath, 0, nullptr, SongPlaying() ? songTempo : 0.0);
  else if (atSongTempo && SongPlaying())
    track = LoadTrackFileInSlot(selectedPath, 0, nullptr, songTempo);
  else
    track = LoadTrackFileSimple(selectedPath, 0, nullptr);
  loadedTrack = track;
  // The candidate is no longer a copy of the slot's track, so a cancelled settings dialog must
  // reload the file instead of cloning.
  sourceTrack = nullptr;
  DialogTrack() = track;
  // Set by successful loads only. RunLoadTrack compares it with startPath, and an empty value
  // there means the slot's own copy was kept.
  if (track) loadedPath = selectedPath;
  return track != nullptr;
}

bool CLoadTrackDialog::LoadSelectedTrack() { return LoadTrack(false); }

bool CLoadTrackDialog::LoadSelectedTrackForSlot() { return LoadTrack(true); }

// Returns 1 when the settings are confirmed. Otherwise the candidate may hold unwanted edits, so
// it is thrown away and made anew, from the slot's track if it was a copy of that, else from the
// selected file.
int CLoadTrackDialog::OpenTrackSettings() {
  // The file chosen in the list, not the slot's own track the dialog opened on.
  if (!sourceTrack || !loadedTrack || loadedTrack->GetPath() != selectedPath) LoadSelectedTrackForSlot();
  if (!loadedTrack) return 0;
  // The settings edit the candidate, never the slot's own track.
  DialogTrack() = loadedTrack;
  CTrackSettingsDialog settings(this, slot);
  if (settings.DoModal() == 1) return 1;
  // DialogTrack and the loaded track are one track (the settings keep them so): deleted once.
  if (DialogTrack() != loadedTrack) delete DialogTrack();
  delete loadedTrack;
  loadedTrack = nullptr;
  DialogTrack() = nullptr;
  if (sourceTrack) {
    loadedTrack = sourceTrack->Clone();
    DialogTrack() = loadedTrack;
  } else {
    LoadSelectedTrack();
  }
  return 0;
}

void CLoadTrackDialog::StartPreview() {
  if (previewing) return;
  SetPlayIcon(kStopIcon);
  if (!loadedTrack || loadedTrack->GetPath() != selectedPath) LoadSelectedTrack();
  if (!loadedTrack) return;
  // With a song playing at 120 and a track at 100, the preview runs at 120 when the song-tempo box
  // is on and at 100 when it is off.
  const float tempo = atSongTempo && SongPlaying() ? songTempo : loadedTrack->GetTempo();
  if (StartPreviewThread(loadedTrack, tempo)) {
    SetPlayIcon(kPlayingIcon);
    previewing = 1;
  }
}

// May be called with nothing playing, as many callers do. The thread ends before the tempo is
// touched, and the track returns to its file's tempo, since a preview may have run at the song's.
void CLoadTrackDialog::StopPreview() {
  if (loadedTrack) {
    StopPreviewThread();
    SetPlayIcon(kPlayIcon);
    loadedTrack->SetTempo(loadedTrack->GetFileTempo());
  }
  previewing = 0;
}

// ---- Copyrights ----

namespace {

// ok tells an empty file from one that could not be read, as both give an empty text. The path is
// converted first because fopen needs the host's form, and the result ends at the first zero byte.
CString ReadWholeFile(const CString& path, bool* ok) {
  *ok = false;
  std::string host;
  if (!WindowsPathToLinux(path.c_str(), host)) return CString();
  std::FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return CString();
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return CString();
  *ok = true;
  return CString(text.c_str());
}

INT_PTR CopyrightsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      const auto* d = reinterpret_cast<const CLoadTrackDialog*>(lParam);
      const CTrackInfo* info = d ? d->GetTrackInfo() : nullptr;
      int32_t usage = CTrackInfo::kUsagePersonal;
      if (info) {
        SetDlgItemText(dialog, IDC_CR_PUBLISHING, info->publishingContact.c_str());
        SetDlgItemText(dialog, IDC_CR_RECORDING, info->recordingContact.c_str());
        usage = info->usage;
      }
      bool ok = false;
      char folder[MAX_PATH] = {};
      _getcwd(folder, sizeof folder);
      CString current(folder);
      if (!current.IsEmpty() && current[current.GetLength() - 1] != '\\') current += "\\";
      // License.txt in the current folder comes first; failing that, the standard text for the
      // track's usage is read from Drivers under the start-up folder.
      CString text = ReadWholeFile(current + "License.txt", &ok);
      if (!ok) {
        const char* name = usage == CTrackInfo::kUsageLimited      ? "limited_use_trk_message.txt"
                           : usage == CTrackInfo::kUsageProduction ? "production_use_trk_license.txt"
                                                                   : "personal_use_trk_license.txt";
        text = ReadWholeFile(CString(Shell().startupFolder) + "Drivers\\" + name, &ok);
      }
      if (ok) {
        HWND box = GetDlgItem(dialog, IDC_CR_TEXT);
        SetWindowText(box, text.c_str());
        SetFocus(box);
        // An empty selection at 0 puts the caret at the start, and the next message scrolls to it,
        // so the text opens at its top with nothing highlighted.
        SendMessage(box, EM_SETSEL, 0, 0);
        SendMessage(box, EM_SCROLLCARET, 0, 0);
      }
      CenterWindowOnScreen(dialog);
      // FALSE tells the dialog manager that the focus has been set by hand; without a text it may
      // choose the control itself.
      return ok ? FALSE : TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 2);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CLoadTrackDialog::ShowCopyrights() {
  DialogBoxParam(Shell().instanceHandle, IDD_COPYRIGHTS, hookWindow, CopyrightsProc,
                 reinterpret_cast<LPARAM>(this));
}

// ---- Entry points ----

namespace {

// Runs the dialog and hands its candidate to the song. resultCode stays -1 unless a button chose
// another destination, and any other value takes precedence over the plain 1 or 0.
int RunLoadTrack(int slot, bool shift) {
  CLoadTrackDialog dialog;
  dialog.slot = slot;
  dialog.songTempo = Shell().song ? Shell().song->GetTempo() : 120.0f;
  dialog.settingsAtOnce = shift ? 1 : 0;
  const int ok = dialog.OpenLoadTrackDialog();
  if (ok == 1 && dialog.loadedTrack) {
    CTrk* track = dialog.loadedTrack;
    DialogTrack() = track;
    CSong* song = Shell().song;
    if (song && slot >= 0 && slot < kSongSlots) {
      // A file other than the slot's own counts as a new track. The same file, or an untouched
      // copy with loadedPath empty, goes through ReplaceTrackKeepMix instead.
      if (!dialog.loadedPath.IsEmpty() && dialog.loadedPath != dialog.startPath)
        song->SetTrack(track, static_cast<SHORT>(slot), 1);
      else
        song->ReplaceTrackKeepMix(track, static_cast<SHORT>(slot), 1);
      dialog.accepted = 1;
    } else {
      // Nowhere to place it: the dialog deletes it.
      dialog.accepted = 0;
      DialogTrack() = nullptr;
    }
  }
  if (dialog.resultCode != -1) return dialog.resultCode;
  return ok == 1 ? 1 : 0;
}

}  // namespace

int DoLoadTrackDialog(int slot) {
  // The sign bit means the key is down at this moment, so it is read before a dialog opens and the
  // user lets go.
  const bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  CSong* song = Shell().song;
  CTrk* own = song && slot >= 0 && slot < kSongSlots ? song->GetSlotTrack(slot) : nullptr;
  if (WantClassicLoadTrackDialog()) {
    DialogTrack() = own;
    const int result = RunClassicLoadTrackDialog(slot < 0 ? -1 : slot, slot < 0 ? 0 : slot);
    DialogTrack() = nullptr;
    return result;
  }
  // A blank track counts as no track, so the dialog opens on the slot's folder. DialogTrack() is
  // how OpenLoadTrackDialog learns of the slot's track, and it is cleared again afterwards.
  DialogTrack() = own && own != song->GetBlankTrack(slot) ? own : nullptr;
  const int result = RunLoadTrack(slot, shift);
  DialogTrack() = nullptr;
  return result;
}

// The slot comes from the song's selection, not from the argument. Just one track must be
// selected: none, several or no song at all gives the message and 0.
int LoadTrackIntoSlot(int16_t) {
  if (WantClassicLoadTrackDialog()) return RunClassicLoadTrackDialog(-1, GetSlotOpsState().browseSlot);
  const bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
  int slot = -1;
  int count = 0;
  if (CSong* song = Shell().song) {
    for (int s = 0; s < kSongSlots; ++s) {
      CTrk* t = song->GetSlotTrack(s);
      if (t && t->IsSelected()) {
        slot = s;
        ++count;
      }
    }
  }
  if (count != 1) {
    ShowMessage(kSelectSingleTrack);
    return 0;
  }
  return RunLoadTrack(slot, shift);
}
