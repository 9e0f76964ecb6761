/*
 * Carries out the operations on the song's track slots: selecting, deleting, copying, cutting,
 * pasting and loading a track, and replacing the whole song with a new one. Each operation fetches
 * the song from the shell and gives up quietly without one, except NewMix, which makes one. The
 * clipboard holds a clone of its own, so it does not depend on the slot it came from, and pasting
 * clones it again. Tracks and songs are created and deleted under a guard for the pool they belong
 * to. NewMix depends on its order: clipboard first, then the song, then the pool.
 */
#include "ui/screens/slot_ops.h"

#include <cctype>
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "resources/format.h"
#include "services/global_pools.h"
#include "services/messages.h"
#include "song/mix_file.h"
#include "song/preferences.h"
#include "song/trk.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/studio_hooks.h"

namespace {

constexpr UINT kSelectTrackFirst = 1;
constexpr UINT kCannotCutMultiple = 2;
constexpr UINT kCannotCutEmpty = 3;
constexpr UINT kNothingToPaste = 4;
constexpr UINT kNoTrackSelected = 5;
constexpr UINT kCannotImportMultiple = 7;
constexpr UINT kCannotDeleteEmpty = 8;
constexpr UINT kDeleteAllQuestion = 12;
constexpr UINT kSelectSingleTrack = 13;
constexpr UINT kCannotCopyEmpty = 14;
constexpr UINT kCannotCopyMultiple = 15;
constexpr UINT kNoSongGraphics = 25;
constexpr UINT kNotEnoughMemory = 26;
constexpr UINT kDeleteOneQuestion = 2068;
// The answer of the load-track hook that makes LoadTrack go on to the recording studio.
constexpr int kRecordingStudioAnswer = 4;
constexpr int kCentrePan = 64;
constexpr int kDefaultVolume = 75;

SlotOpsState g_state;

// Read from the shell on each call, since NewMix and ForgetSong replace or remove the song.
CSong* Song() { return Shell().song; }
CSongUI* UI() { return Shell().songUI; }

// The track is noted even when no hook is installed, because EmptySlot compares against it.
void GiveDialogTrack(CTrk* track, int flag) {
  g_state.dialogTrack = track;
  if (auto& hook = GetStudioDialogHooks().setDialogTrack) hook(track, flag);
}

void ShowMixNameAndSize(CSong& song) {
  CSongUI* ui = UI();
  if (!ui) return;
  CString text;
  song.GetSizeText(text);
  ui->ShowMixName(text);
}

// Clones are made in the pool that holds the song, so that they never outlive it.
CTrk* CloneForSong(CSong& song, CTrk& track) {
  CPoolGuard guard(song.GetOwningPool() ? song.GetOwningPool() : CurrentPool);
  return track.Clone();
}

// The slot gets back the empty track it was made with; the track it held is deleted.
void EmptySlot(CSong& song, int slot) {
  CTrk* before = song.GetSlotTrack(slot);
  CTrk* home = song.GetHomeTrack(slot);
  // Nothing to do when the slot already holds its own empty track; going on would replace that
  // track with itself.
  if (!home || before == home) return;
  // Must be found out before SetTrack, which deletes the old track.
  const bool wasDialogTrack = before == g_state.dialogTrack;
  {
    CPoolGuard guard(song.GetOwningPool() ? song.GetOwningPool() : CurrentPool);
    song.SetTrack(home, static_cast<SHORT>(slot), 1);
  }
  // The track dialogs must not be left working on the deleted track.
  if (wasDialogTrack) GiveDialogTrack(home, 1);
}

int SelectedSlot(CSong& song, int index) {
  int seen = 0;
  for (int slot = 0; slot < kSongSlots; ++slot) {
    CTrk* track = song.GetSlotTrack(slot);
    // The counter goes up only for selected tracks, as the && stops earlier for the others. With
    // slots 2 and 5 selected, index 1 gives 5.
    if (track && track->IsSelected() && seen++ == index) return slot;
  }
  return -1;
}

// The one slot a copy or cut works on, or -1 after its message.
int SlotToTake(CSong& song, UINT multiple, UINT empty) {
  const int count = CountSelectedTracks();
  if (count == 0) {
    ShowMessage(kSelectTrackFirst);
    return -1;
  }
  if (count > 1) {
    ShowMessage(multiple);
    return -1;
  }
  const int slot = FirstSelectedTrack();
  CTrk* track = song.GetSlotTrack(slot);
  if (!track || track->IsEmpty()) {
    ShowMessage(empty);
    return -1;
  }
  return slot;
}

// Takes a clone of the slot's track into the clipboard; false when no clone could be made.
bool TakeIntoClipboard(CSong& song, int slot) {
  // The old clip has to go first: its pointer is overwritten below and nothing else here would
  // still refer to it. The wave options travel with the clone, since they are kept by slot and not
  // taken from the track.
  FreeClipboardTrack();
  CTrk* clone = CloneForSong(song, *song.GetSlotTrack(slot));
  if (!clone) return false;
  g_state.clipboard.track = clone;
  g_state.clipboard.options = song.GetSlotWavOptions(slot);
  return true;
}

void ForgetSong() {
  CSong* song = Song();
  if (!song) return;
  {
    CPoolGuard guard(song->GetOwningPool() ? song->GetOwningPool() : CurrentPool);
    delete song;
  }
  // Cleared right after the deletion, so that Song() gives null and not a dead pointer until
  // NewMix stores the next song.
  Shell().song = nullptr;
  Shell().mixLoaded = 0;
}

}  // namespace

SlotOpsState& GetSlotOpsState() { return g_state; }
// Only forgets the pointers. A clipboard track that should be deleted has to go through
// FreeClipboardTrack before this.
void ResetSlotOpsState() { g_state = SlotOpsState{}; }

// ---- selection ----

void SelectTrack(int slot) {
  CSong* song = Song();
  if (!song || !CSong::InSlots(slot)) return;
  CSongUI* ui = UI();
  if (ui) {
    ui->DeselectAllLights();
    ui->SelectOneLight(slot);
  } else {
    for (int i = 0; i < kSongSlots; ++i)
      if (CTrk* t = song->GetSlotTrack(i)) i == slot ? t->Select() : t->Deselect();
  }
  song->SetCurrentTrack(static_cast<SHORT>(slot));
  CTrk* track = song->GetSlotTrack(slot);
  GiveDialogTrack(track, 1);
  // The panels are filled from here only when the song is not tied to this screen object.
  if (ui && song->GetSongUI() != ui) ui->ShowTrackInfo(track);
}

void ClearTrackSelection() {
  CSong* song = Song();
  if (!song) return;
  if (CSongUI* ui = UI()) {
    ui->DeselectAllLights();
    return;
  }
  for (int i = 0; i < kSongSlots; ++i)
    if (CTrk* t = song->GetSlotTrack(i)) t->Deselect();
}

void ToggleSelectAll() {
  CSong* song = Song();
  if (!song) return;
  // Only a full selection is cleared; a partial one is extended to all slots first.
  if (CountSelectedTracks() == kSongSlots) {
    ClearTrackSelection();
    return;
  }
  if (CSongUI* ui = UI()) {
    ui->SelectAllLights();
    return;
  }
  for (int i = 0; i < kSongSlots; ++i)
    if (CTrk* t = song->GetSlotTrack(i)) t->Select();
}

int CountSelectedTracks() {
  CSong* song = Song();
  if (!song) return 0;
  int count = 0;
  for (int slot = 0; slot < kSongSlots; ++slot) {
    CTrk* track = song->GetSlotTrack(slot);
    if (track && track->IsSelected()) ++count;
  }
  return count;
}

int FirstSelectedTrack() {
  CSong* song = Song();
  return song ? SelectedSlot(*song, 0) : -1;
}

int SingleSelectedTrack() {
  if (!Song()) return -1;
  // No selection gets the same message as several.
  if (CountSelectedTracks() != 1) {
    ShowMessage(kSelectSingleTrack);
    return -1;
  }
  return FirstSelectedTrack();
}

void GetSelectedTracks(CTrk** tracks, int* count) {
  int n = 0;
  if (CSong* song = Song()) {
    for (int slot = 0; slot < kSongSlots; ++slot) {
      CTrk* track = song->GetSlotTrack(slot);
      // The array needs room for kSongSlots pointers. With a null array nothing is stored or
      // counted, so *count becomes 0.
      if (track && track->IsSelected() && tracks) tracks[n++] = track;
    }
  }
  if (count) *count = n;
}

// ---- delete, copy, cut, paste ----

void DeleteSelectedTracks() {
  CSong* song = Song();
  if (!song) return;
  const int count = CountSelectedTracks();
  if (count == 0) {
    ShowMessage(kNoTrackSelected);
    return;
  }
  const int first = FirstSelectedTrack();
  CTrk* firstTrack = song->GetSlotTrack(first);
  // Only a single empty track is refused; in a larger selection empty ones pass through, and
  // EmptySlot leaves those alone that are already the slot's own.
  if (count == 1 && firstTrack->IsEmpty()) {
    ShowMessage(kCannotDeleteEmpty);
    return;
  }
  std::string question;
  if (count == 1)
    question =
        FormatStringId(kDeleteOneQuestion, {firstTrack->GetName().c_str(), song->GetMixName().c_str()});
  else
    question = static_cast<const char*>(LoadResCString(kDeleteAllQuestion));
  if (MessageBox(Shell().mainWindowHandle, question.c_str(), Shell().productTitle,
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  for (int slot = 0; slot < kSongSlots; ++slot) {
    CTrk* track = song->GetSlotTrack(slot);
    if (!track || !track->IsSelected()) continue;
    EmptySlot(*song, slot);
    // The slot is read again because EmptySlot may have deleted the track and put another in its
    // place.
    if (CTrk* now = song->GetSlotTrack(slot)) now->Deselect();
  }
  ClearTrackSelection();
}

void CopyTrack() {
  CSong* song = Song();
  if (!song) return;
  const int slot = SlotToTake(*song, kCannotCopyMultiple, kCannotCopyEmpty);
  if (slot < 0) return;
  TakeIntoClipboard(*song, slot);
  ClearTrackSelection();
}

void CutTrack() {
  CSong* song = Song();
  if (!song) return;
  const int slot = SlotToTake(*song, kCannotCutMultiple, kCannotCutEmpty);
  if (slot < 0) return;
  // A track that could not be copied stays in its slot rather than being lost.
  if (!TakeIntoClipboard(*song, slot)) return;
  EmptySlot(*song, slot);
  // Reset only now, after TakeIntoClipboard has copied the options for a later paste.
  song->GetSlotWavOptions(slot) = SlotWavOptions{};
  ShowMixNameAndSize(*song);
  song->SetChanged(1);
  ClearTrackSelection();
}

void PasteTrack() {
  CSong* song = Song();
  if (!song) return;
  CTrk* clip = g_state.clipboard.track;
  if (!clip) {
    ShowMessage(kNothingToPaste);
    return;
  }
  if (CountSelectedTracks() == 0) {
    ShowMessage(kNoTrackSelected);
    return;
  }
  // Only the first selected slot that can be filled gets the track, even if more are selected. If
  // a clone cannot be made, the next selected slot is tried.
  for (int slot = 0; slot < kSongSlots; ++slot) {
    CTrk* track = song->GetSlotTrack(slot);
    if (!track || !track->IsSelected()) continue;
    // The clip itself stays in the clipboard, so it can be pasted again.
    CTrk* clone = CloneForSong(*song, *clip);
    if (!clone) continue;
    {
      CPoolGuard guard(song->GetOwningPool() ? song->GetOwningPool() : CurrentPool);
      song->SetTrack(clone, static_cast<SHORT>(slot), 1);
    }
    // Other tracks leave the slot's wave options as they were.
    if (clone->IsImported()) song->GetSlotWavOptions(slot) = g_state.clipboard.options;
    SelectTrack(slot);
    ShowMixNameAndSize(*song);
    song->SetChanged(1);
    return;
  }
}

void LoadTrack() {
  CSong* song = Song();
  if (!song) return;
  const int count = CountSelectedTracks();
  if (count == 0) {
    ShowMessage(kNoTrackSelected);
    return;
  }
  if (count > 1) {
    ShowMessage(kCannotImportMultiple);
    return;
  }
  const int slot = FirstSelectedTrack();
  GiveDialogTrack(song->GetSlotTrack(slot), 1);
  g_state.browseSlot = slot;
  const auto& dialog = GetStudioDialogHooks().loadTrackIntoSlot;
  // Without a hook the answer is 0 and the code goes on as after an ordinary dialog.
  const int answer = dialog ? dialog(0) : 0;
  song = Song();  // the dialog may have opened the recording studio or replaced nothing at all
  CSongUI* ui = UI();
  // On this path the dialogs keep the slot's track and the selection is left alone; only the other
  // path releases the track and selects the slot again.
  if (answer == kRecordingStudioAnswer) {
    if (ui) ui->ShowRecordingStudio();
    if (auto& prepare = GetStudioDialogHooks().prepareRecorder) prepare();
    if (ui) ui->SetPreviousScreenType(kScreenRecordingFromLoadTrack);
    return;
  }
  GiveDialogTrack(nullptr, 0);
  if (!song) return;
  SelectTrack(slot);
  if (ui) ui->RefreshMixNameAndTempo(song);
}

void FreeClipboardTrack() {
  CTrk* clip = g_state.clipboard.track;
  if (!clip) return;
  if (CSong* song = Song()) {
    // A track that also sits in a slot belongs to the song. Deleting it would leave the slot with
    // a dead pointer, so the clipboard is left as it is.
    for (int slot = 0; slot < kSongSlots; ++slot)
      if (song->GetSlotTrack(slot) == clip) return;
  }
  {
    CPoolGuard guard(clip->GetOwningPool() ? clip->GetOwningPool() : CurrentPool);
    delete clip;  // its own pool goes with it
  }
  g_state.clipboard = SlotClipboard{};
}

// ---- New Mix ----

int NewMix(int redraw) {
  if (!Shell().graphicsUp) {
    ShowMessage(kNoSongGraphics);
    return 0;
  }
  CSongUI* ui = UI();
  if (CSong* song = Song()) {
    // A fresh song is kept as it is; at most the screen is redrawn.
    if (song->IsFresh()) {
      if (redraw) {
        if (ui) ui->ShowRemixingStudio();
        ShowMixNameAndSize(*song);
        SelectTrack(kNewMixSelectedSlot);
      }
      return 1;
    }
    if (song->IsChanged() && AskSaveChanges(0) == IDCANCEL) return 1;
  }
  // The clipboard's track and its own pool go before the song pool does, so nothing is left behind.
  FreeClipboardTrack();
  ForgetSong();

  const DWORD size = Shell().pooledMemory ? static_cast<DWORD>(Shell().newMixPoolSize) : 0;
  // A pool that already has the wanted size is reset and used again; a different size, or 0
  // without pooled memory, goes through freeing and reserving.
  if (SongPool.GetPoolSize() != 0 && SongPool.GetPoolSize() == size) {
    SongPool.ResetPool();
  } else {
    SongPool.FreeMemoryPool();
    if (!SongPool.ReserveMemoryPool(size)) {
      ShowMessage(kNotEnoughMemory);
      SongPool.FreeMemoryPool();
      // The old song is already deleted at this point, so there is nothing to go back to and the
      // main window is told to close.
      if (Shell().mainWindowHandle) SendMessage(Shell().mainWindowHandle, WM_CLOSE, 0, 0);
      return 0;
    }
  }

  CSong* song = nullptr;
  {
    // Makes SongPool the current pool while the song is created; the guard ends with the block.
    CPoolGuard guard(&SongPool);
    song = new CSong;
  }
  if (!song) {
    ShowMessage(kNotEnoughMemory);
    if (Shell().mainWindowHandle) SendMessage(Shell().mainWindowHandle, WM_CLOSE, 0, 0);
    return 0;
  }
  song->SetMainWindow(Shell().mainWindow);
  song->SetSongUI(ui);
  song->SetSynth(Shell().synth);
  if (Shell().loadMode) song->SetLoadFlag();
  if (Shell().preferences) song->GetPreferences().CopyFrom(*Shell().preferences);
  Shell().song = song;
  Shell().mixLoaded = 1;

  if (redraw && ui) ui->ShowRemixingStudio();
  CString size_text;
  song->GetSizeText(size_text);
  if (ui) ui->SetPanelInfo(kCentrePan, 0, kDefaultVolume, static_cast<int>(song->GetTempo()), size_text, "");

  const CString& mixes = song->GetPreferences().directories[kMixesDirectory];
  int drive = Shell().startupDrive;
  // For a directory on D: the result is 'D' - 'A' + 1 = 4, as _chdrive counts A as 1. A path
  // without a drive letter keeps the start-up drive, and a value of 0 or less leaves the current
  // drive alone.
  if (mixes.GetLength() >= 2 && mixes[1] == ':' && std::isalpha(static_cast<unsigned char>(mixes[0])))
    drive = std::toupper(static_cast<unsigned char>(mixes[0])) - 'A' + 1;
  if (drive > 0) _chdrive(drive);

  g_state.clipboard = SlotClipboard{};
  // Without redraw no slot is selected here, so the caller has to do that.
  if (redraw) {
    ShowMixNameAndSize(*song);
    SelectTrack(kNewMixSelectedSlot);
  }
  return 1;
}
