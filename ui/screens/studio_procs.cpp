/*
 * Turns the window messages of the studio screen and the main menu into actions on the song, the
 * mix file and the screen. In the studio, keys go through MapStudioKey, which yields a slot number
 * or a studio code, and many mouse clicks re-enter the same path as made-up key messages sent by
 * CallMainWindowProc. What a code does depends on the song: while it plays, PushAndRun queues the
 * code for the song, and while it is stopped ActStopped or the mouse handlers carry it out. The
 * held Shift and Ctrl keys and the last hovered element live in one shared StudioInputState, so
 * key-down and key-up must both reach MapStudioKey for its flags to stay right. Dialogs and other
 * modules are reached through the studio hooks, which may be empty.
 */
#include "ui/screens/studio_procs.h"

#include <algorithm>
#include <array>

#include "app/state/shell_state.h"
#include "platform/display/gdi.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/file_dialog.h"
#include "resources/format.h"
#include "services/global_pools.h"
#include "services/messages.h"
#include "song/mix_file.h"
#include "song/performance_recording.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "ui/help/bubble_help.h"
#include "ui/screens/hit_tests.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/studio_codes.h"
#include "ui/screens/studio_hooks.h"

namespace {

constexpr UINT kCannotChangeDrive = 22;
constexpr UINT kLoadBeforePlaying = 23;
constexpr UINT kLoadBeforeRecording = 24;
constexpr UINT kSaveMixAsTitle = 86;
constexpr UINT kTrackLightCaption = 616;
constexpr char kMixFilter[] = "Mix Files (*.mix)|*.mix||";

// MapStudioKey keeps the shift, ctrl and plus flags here, and the hover code remembers the
// element, image or slot whose bubble it last armed.
StudioInputState g_input;

CSong* Song() { return Shell().song; }
CSongUI* UI() { return Shell().songUI; }

void HideBubble() {
  if (CBubbleHelp* bubble = Shell().bubbleHelp) bubble->Hide();
}

void ButtonUp(BOOL up) {
  if (CBubbleHelp* bubble = Shell().bubbleHelp) bubble->SetButtonUp(up);
}

// The song's own preferences come first, and the shell's serve only while there is no song. The
// result can be null, so callers test it.
const CPreferences* Prefs() {
  if (CSong* song = Song()) return &song->GetPreferences();
  return Shell().preferences;
}

bool ShowTips() { return Prefs() && Prefs()->bubbleHelp; }

// The cast to int16_t keeps the sign: a low word of 0xFFFF is -1, not 65535. Such coordinates
// occur when the pointer is left of or above the window during a captured drag.
int MouseX(LPARAM lp) { return static_cast<int16_t>(lp & 0xFFFF); }
int MouseY(LPARAM lp) { return static_cast<int16_t>((lp >> 16) & 0xFFFF); }

// The tracked flag alone is not enough: keys pressed on the credits screen or the main menu are
// not passed to MapStudioKey, so the real key state is asked too. GetKeyState is negative while
// the key is held.
bool CtrlDown() { return g_input.ctrl || GetKeyState(VK_CONTROL) < 0; }

// Feeds MapStudioKey a made-up Ctrl release. A dialog opened by a Ctrl shortcut can receive the
// real release itself, and a flag left set would turn the next slot key into a Ctrl command. It
// changes nothing while the song plays, because Ctrl then returns kStudioSolo before the flag is
// touched.
void ReleaseCtrl() { MapStudioKey(VK_CONTROL, kPressUp); }

// Tries the hook, then the main window, then StudioWndProc itself. The last way passes a null
// window, which works for the key messages sent from here because the key handlers never use the
// window; WM_PAINT would need a real one.
LRESULT CallMainWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (auto& hook = GetStudioShellHooks().callMainWindowProc) return hook(msg, wParam, lParam);
  if (HWND main = Shell().mainWindowHandle) return SendMessage(main, msg, wParam, lParam);
  return StudioWndProc(nullptr, msg, wParam, lParam);
}

// The close is posted, not sent, so the handler that asked for it returns before the window starts
// to close.
void PostClose() {
  if (HWND main = Shell().mainWindowHandle) PostMessage(main, WM_CLOSE, 0, 0);
}

// A slot can hold a track object that is empty, and such a slot does not count as loaded.
bool AnyTrackLoaded(const CSong& song) {
  for (int slot = 0; slot < kSongSlots; ++slot) {
    CTrk* track = song.GetSlotTrack(slot);
    if (track && !track->IsEmpty()) return true;
  }
  return false;
}

void RunShell(const std::function<void()>& hook) {
  if (hook) hook();
}

// ---- the panel actions ----

// What the mix file keeps of the current slot (volume, pan, transposition): a change of it is a change
// of the mix, so the way out asks before it is lost.
class SlotEdit {
 public:
  explicit SlotEdit(CSong& song) : song_(song), track_(song.GetCurrentTrack()), before_(Kept(track_)) {}
  // Marks the mix changed only if a kept value really differs, so a volume step from 50 to 51
  // counts and a step stopped at a limit does not. The pointer is compared with the current track
  // before it is read, so a track replaced during the action is not looked into.
  ~SlotEdit() {
    if (track_ && track_ == song_.GetCurrentTrack() && Kept(track_) != before_) song_.SetChanged(1);
  }
  SlotEdit(const SlotEdit&) = delete;
  SlotEdit& operator=(const SlotEdit&) = delete;

 private:
  // No track gives three zeros, which lets the constructor run on an empty slot.
  static std::array<int, 3> Kept(const CTrk* track) {
    if (!track) return {};
    return {track->GetVolume(), track->GetPan(), track->GetTranspose()};
  }
  CSong& song_;
  const CTrk* track_;
  // Must stay declared after track_: members are initialised in declaration order, and this one is
  // computed from track_.
  std::array<int, 3> before_;
};

// The up and down arrows share one meaning per panel mode: transposition in pitch mode, volume
// otherwise, and volume also when there is no screen object.
void Up(CSong& song, CSongUI* ui) {
  if (ui && ui->IsPitchMode())
    song.TransposeUp(1);
  else
    song.VolumeUp(1);
}
void Down(CSong& song, CSongUI* ui) {
  if (ui && ui->IsPitchMode())
    song.TransposeDown(1);
  else
    song.VolumeDown(1);
}
// Left and right change the tempo in tempo mode and the pan otherwise. Without a screen object
// they fall back to the tempo.
void Left(CSong& song, CSongUI* ui) {
  if (!ui || ui->IsTempoMode())
    song.DecreaseTempo(1);
  else
    song.PanLeft();
}
void Right(CSong& song, CSongUI* ui) {
  if (!ui || ui->IsTempoMode())
    song.IncreaseTempo(1);
  else
    song.PanRight();
}

// The arrows' codes and the panel codes, which act whether or not the song plays.
void PanelAction(int code, CSong& song, CSongUI* ui) {
  // Lives until the function returns, so its destructor compares the values after whichever case
  // ran. Tempo is not among the values it keeps.
  SlotEdit edit(song);
  CTrk* track = song.GetCurrentTrack();
  const bool tempoMode = !ui || ui->IsTempoMode();
  const bool pitchMode = ui && ui->IsPitchMode();
  switch (code) {
    case kStudioUp:
      Up(song, ui);
      break;
    case kStudioDown:
      Down(song, ui);
      break;
    case kStudioLeft:
      Left(song, ui);
      break;
    case kStudioRight:
      Right(song, ui);
      break;
    case kStudioAltLeft:
    case kStudioAltRight:
      if (tempoMode) {
        // Alt with an arrow moves the tempo by ten at once: 120 becomes 110 or 130.
        const float step = code == kStudioAltLeft ? -10.0f : 10.0f;
        song.SetTempo(song.GetTempo() + step, 1);
        song.SetTempoSet(1);
      } else if (track) {
        const int pan = track->GetPan();
        // Jumps between left, centre and right, 0, 64 and 127. Going left, 100 becomes 64 and 64
        // becomes 0; going right, 30 becomes 64 and 64 becomes 127. The limits 65 and 63 make a
        // pan already at the centre move on instead of staying there.
        const int jump = code == kStudioAltLeft ? (pan < 65 ? 0 : 64) : (pan > 63 ? 127 : 64);
        song.SetPan(static_cast<BYTE>(jump), 1);
      }
      break;
    case kStudioAltUp:
    case kStudioAltDown:
      // In pitch mode both directions do the same: they put the transposition back to 0.
      if (pitchMode) {
        if (track) {
          track->SetTranspose(0);
          track->ClearStateBit3();
          if (ui) ui->ShowPitch(0);
        }
      } else if (track) {
        // Moves to the next quarter in the chosen direction. A volume of 60 goes up to 75 or down
        // to 50, and one exactly on a quarter moves on, so 75 goes up to 100 and 25 goes down to
        // 0.
        const int v = track->GetVolume();
        int to = 0;
        if (code == kStudioAltUp)
          to = v < 25 ? 25 : v < 50 ? 50 : v < 75 ? 75 : 100;
        else
          to = v > 75 ? 75 : v > 50 ? 50 : v > 25 ? 25 : 0;
        song.SetVolume(static_cast<BYTE>(to), 1);
      }
      break;
    case kStudioShowVolume:
      // With no track in the current slot, the value the screen object already holds is shown
      // again. Pitch and pan below do likewise.
      if (ui) ui->ShowVolume(track ? track->GetVolume() : ui->GetVolume());
      break;
    case kStudioShowPitch:
      if (ui) ui->ShowPitch(track ? track->GetTranspose() : ui->GetPitch());
      break;
    case kStudioShowPan:
      if (ui) ui->ShowPan(track ? track->GetPan() : ui->GetPan());
      break;
    case kStudioShowTempo:
      if (ui) ui->ShowTempo(static_cast<int>(song.GetTempo()));
      break;
    default:
      break;
  }
}

bool IsPanelCode(int code) {
  // The range test takes in whatever is numbered from kStudioAltLeft to kStudioShowPitch, so
  // renumbering the codes changes which of them count as panel codes.
  return code == kStudioUp || code == kStudioDown || code == kStudioLeft || code == kStudioRight ||
         (code >= kStudioAltLeft && code <= kStudioShowPitch) || code == kStudioShowPan ||
         code == kStudioShowTempo;
}

void PushAndRun(CSong& song, int code, int kind) {
  // Keys without a meaning stop here and never enter the song's queue. Others are queued with
  // their press kind and run at once.
  if (code == kStudioNothing) return;
  song.PushCommand(code, kind);
  song.RunQueuedCommands();
}

// Play (code 21 or a stored snapshot) or record (77) from the stopped studio.
void StartPlaying(CSong& song, int code) {
  CSongUI* ui = UI();
  if (!AnyTrackLoaded(song)) {
    // With nothing loaded the mode word is cleared, so no play or record bit is left behind, and
    // the studio is redrawn once the message has been shown.
    song.SetModeWord(0);
    ShowMessage(code == kStudioRecord ? kLoadBeforeRecording : kLoadBeforePlaying);
    RedrawStudio();
    return;
  }
  ClearTrackSelection();
  if (code == kStudioRecord) {
    HideBubble();
    // Has to come before Play. Ctrl+R leaves the ctrl flag set, and once the song plays
    // MapStudioKey no longer updates that flag, so slot keys would go on being read as Ctrl
    // commands.
    ReleaseCtrl();
    // Recording plays as well, so both bits are set and both transport buttons are lit. A snapshot
    // code sets neither bit here and goes to Play as it is.
    song.SetModeWord(static_cast<WORD>(song.GetModeWord() | kModePlayBack | kModeRecord));
    if (ui) {
      ui->DrawTransportButtonLit(2);
      ui->DrawTransportButtonLit(1);
    }
  } else if (code == kStudioPlay) {
    song.SetModeWord(static_cast<WORD>(song.GetModeWord() | kModePlayBack));
  }
  song.Play(code, 0, -1);
}

void ShowPanelNow() {
  if (CSongUI* ui = UI()) ui->ShowPanel();
}

void OpenMix() {
  if (OpenMixFile()) RunShell(GetStudioShellHooks().showOpenHints);
}

void Quit(CSongUI& ui) {
  if (AskBeforeQuitting())
    ui.QuitWithMovie();
  else
    ui.DrawHelpQuitButton(1, FALSE);
}

// The codes the stopped studio acts on at a key press.
void ActStopped(int code, CSong& song) {
  if (code != kStudioNothing) HideBubble();
  // Codes from 0 up to kSongSlots are slot numbers themselves, so this test must come before the
  // named codes.
  if (code >= 0 && code < kSongSlots) {
    SelectTrack(code);
    return;
  }
  if (code == kStudioPlay || (code >= kStudioRecallFirst && code < kStudioRecallFirst + 8) ||
      code == kStudioRecord) {
    StartPlaying(song, code);
    return;
  }
  switch (code) {
    case kStudioNewMix:
      NewMix(1);
      ReleaseCtrl();
      ShowPanelNow();
      break;
    case kStudioSelectAll:
      ToggleSelectAll();
      ReleaseCtrl();
      break;
    case kStudioLoadTrack:
      LoadTrack();
      ReleaseCtrl();
      break;
    case kStudioCopy:
      CopyTrack();
      ReleaseCtrl();
      break;
    case kStudioPaste:
      PasteTrack();
      ReleaseCtrl();
      break;
    case kStudioCut:
      CutTrack();
      ReleaseCtrl();
      break;
    case kStudioDelete:
      DeleteSelectedTracks();
      ReleaseCtrl();
      break;
    case kStudioRedraw:
      RedrawStudio();
      break;
    case kStudioClearPerformance:
      if (CSessionList* recording = song.GetRecording()) recording->DeleteAll();
      break;
    case kCmdOpenMix:
      OpenMix();
      ReleaseCtrl();
      ShowPanelNow();
      break;
    case kCmdSaveMix:
      SaveMix();
      ReleaseCtrl();
      ShowPanelNow();
      break;
    case kCmdOptions:
      RunShell(GetStudioShellHooks().showOptionsSheet);
      ReleaseCtrl();
      ShowPanelNow();
      break;
    case kCmdCtrlW:
      ReleaseCtrl();
      ShowPanelNow();
      break;
    default:
      break;
  }
}

LRESULT KeyDown(UINT msg, WPARAM wParam, LPARAM lParam) {
  CSongUI* ui = UI();
  const int vk = static_cast<int>(wParam);
  // On the credits only Backspace and Ctrl+Q act. The other keys stop here, before MapStudioKey,
  // and leave its flags as they were.
  if (ui && ui->GetScreenType() == kScreenCredits) {
    if (vk == VK_BACK) RedrawStudio();
    if (vk == 'Q' && CtrlDown()) PostClose();
    return 0;
  }
  // Tested before the mapping, because MapStudioKey has no closing code for Ctrl+Q, and before the
  // song is needed, so it also works without one.
  if (vk == 'Q' && CtrlDown()) {
    PostClose();
    return 0;
  }
  CSong* song = Song();
  if (!song) return 0;
  const bool system = msg == WM_SYSKEYDOWN;
  // Runs ahead of the repeat test and the later returns because it also updates the shift and ctrl
  // flags.
  const int code = MapStudioKey(vk, system ? kPressSystem : kPressDown);
  // Alt with a slot key does nothing on the press; KeyUp acts on it at the release.
  if (system && code >= 0 && code < kSongSlots) return 0;

  if (lParam & KF_REPEAT_BIT) {
    // Only the arrows repeat; nothing else acts and nothing reaches the song.
    if (song->IsPlaying()) {
      // The arrow helpers are called directly here, not through PanelAction, so this branch needs
      // its own SlotEdit. It tests the raw key, so a held Alt+arrow repeats as a plain step while
      // the song plays; when stopped, only plain arrow codes repeat.
      SlotEdit edit(*song);
      if (vk == VK_LEFT) Left(*song, ui);
      if (vk == VK_RIGHT) Right(*song, ui);
      if (vk == VK_UP) Up(*song, ui);
      if (vk == VK_DOWN) Down(*song, ui);
    } else if (code == kStudioLeft || code == kStudioRight || code == kStudioUp || code == kStudioDown) {
      PanelAction(code, *song, ui);
    }
    return 0;
  }

  // A panel code acts here in both states. While the song plays it is then also queued below; when
  // stopped, ActStopped only hides the bubble for it.
  if (IsPanelCode(code)) PanelAction(code, *song, ui);
  if (song->IsPlaying()) {
    PushAndRun(*song, code, kPressDown);
    // Asked after PushAndRun, so that the Stop has already been run. The recorded mark is cleared
    // only when the hint is about to be shown.
    if (code == kStudioStop && song->IsPerformanceRecorded()) {
      const StudioShellHooks& shell = GetStudioShellHooks();
      if (shell.exportHintArmed && shell.exportHintArmed()) {
        song->ClearPerformanceRecorded();
        RunShell(shell.showExportHint);
      }
    }
    return 0;
  }
  ActStopped(code, *song);
  return 0;
}

LRESULT KeyUp(UINT msg, WPARAM wParam) {
  const int code = MapStudioKey(static_cast<int>(wParam), kPressUp);
  CSong* song = Song();
  if (!song) return 0;
  CSongUI* ui = UI();
  // While the song plays, releasing Alt with a slot key makes that slot current and queues
  // nothing, so the release does not reach the song as a slot command.
  if (msg == WM_SYSKEYUP && code >= 0 && code < kSongSlots) {
    if (song->IsPlaying()) song->SetCurrentTrack(static_cast<SHORT>(code));
    return 0;
  }
  // Real arrow keys map to nothing on release. Only the panel button codes, which MapStudioKey
  // translates for any press kind, arrive here as arrows.
  if (code == kStudioUp || code == kStudioDown || code == kStudioLeft || code == kStudioRight)
    PanelAction(code, *song, ui);
  if (code == kStudioHelp) ToggleBubbleHelp();
  if (song->IsPlaying()) {
    PushAndRun(*song, code, kPressUp);
    return 0;
  }
  // MapStudioKey passes kCmdExport and kCmdPlay through unchanged. Both act on the release and
  // only while the song is stopped.
  if (code == kCmdExport) RunShell(GetStudioShellHooks().exportMixAs);
  if (code == kCmdPlay) {
    if (AnyTrackLoaded(*song)) HideBubble();
    StartPlaying(*song, kStudioPlay);
  }
  return 0;
}

// A quick-browse menu item was chosen.
LRESULT QuickBrowseCommand(WPARAM wParam) {
  StudioDialogHooks& hooks = GetStudioDialogHooks();
  if (!hooks.quickBrowseOpen || !hooks.quickBrowseOpen() || !hooks.resolveQuickBrowse) return 0;
  // The item has to be resolved before endQuickBrowse, since it is looked up in the open menu. The
  // low word of wParam is the command id.
  const StudioBrowseChoice choice = hooks.resolveQuickBrowse(static_cast<UINT>(wParam & 0xFFFF));
  if (hooks.endQuickBrowse) hooks.endQuickBrowse();
  CSong* song = Song();
  switch (choice.kind) {
    case StudioBrowseChoice::kCannotChangeDrive:
      ShowMessage(kCannotChangeDrive);
      break;
    case StudioBrowseChoice::kFolder:
      // The new folder is stored first, then the menu opens again for the same slot, which lets
      // the user walk through folders one choice at a time.
      if (hooks.setSlotBrowseFolder) hooks.setSlotBrowseFolder(choice.slot, choice.path);
      if (hooks.showQuickBrowseMenu) hooks.showQuickBrowseMenu(choice.slot);
      break;
    case StudioBrowseChoice::kTrack: {
      if (!song || !CSong::InSlots(choice.slot)) break;
      // The load and the later SetTrack are guarded with the same pool: the song's own, or the
      // current one if the song has none. The inner braces end each guard before ClearTrackSlot
      // and SelectTrack run.
      CVGlobal* pool = song->GetOwningPool() ? song->GetOwningPool() : CurrentPool;
      CTrk* track = nullptr;
      {
        CPoolGuard guard(pool);
        track = LoadTrackFileInSlot(choice.path, FALSE, Shell().mainWindowHandle,
                                    static_cast<double>(song->GetTempo()));
      }
      // A failed load leaves the slot's present track in place, because nothing has been cleared
      // yet.
      if (!track) break;
      if (track->IsImported()) ClearTrackSlot(choice.slot);
      {
        CPoolGuard guard(pool);
        song->SetTrack(track, static_cast<SHORT>(choice.slot), 1);
      }
      SelectTrack(choice.slot);
      if (CSongUI* ui = UI()) {
        CString text;
        song->GetSizeText(text);
        ui->ShowMixName(text);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

void ArmBubble(int element, CGraphicDD* image, bool mayArm) {
  CBubbleHelp* bubble = Shell().bubbleHelp;
  if (!bubble) return;
  if (ShowTips() && element != kNoElement) {
    // Moving within the same element leaves its bubble alone; arming again on each mouse move
    // would hide it and start it over.
    if (element == g_input.hoveredElement && image == g_input.hoveredImage && bubble->IsShowing()) return;
    if (mayArm) {
      // A bubble still up for the element the mouse came from would keep its words over this one.
      bubble->Hide();
      g_input.hoveredElement = element;
      g_input.hoveredImage = image;
      bubble->SetHoveredImage(image);
      bubble->Arm();
      return;
    }
  }
  // Reached when tips are off, when the mouse is over nothing, or when arming is not allowed, as
  // over the remix controls while the song plays.
  bubble->Hide();
}

LRESULT MouseMove(WPARAM wParam, LPARAM lParam) {
  CSongUI* ui = UI();
  CSong* song = Song();
  if (!ui || !song) return 0;
  const int x = MouseX(lParam), y = MouseY(lParam);
  // With the left button held, a move is a drag and no bubble is considered.
  if (wParam & MK_LBUTTON) {
    RemixDrag(*ui, x, y, song);
    return 0;
  }
  if (wParam & (MK_RBUTTON | MK_MBUTTON)) return 0;
  CGraphicDD* image = nullptr;
  if (ui->GetScreenType() == kScreenCredits) {
    const int element = CreditsHitTest(*ui, x, y, &image);
    ArmBubble(element, image, true);
    return 0;
  }
  if (ui->GetScreenType() != kScreenRemix && ui->GetScreenType() != kScreenRemixAlt) return 0;
  CBubbleHelp* bubble = Shell().bubbleHelp;
  // The track lights are tested before the other elements and follow the trackNames preference
  // instead of the bubble help one. Their bubbles also appear while the song plays.
  const int light = LightAt(*ui, x, y);
  if (light != kNoElement) {
    const CPreferences* prefs = Prefs();
    if (!bubble || !prefs || !prefs->trackNames) return 0;
    if (light == g_input.hoveredSlot && bubble->IsShowing()) return 0;
    bubble->Hide();
    g_input.hoveredSlot = light;
    CTrk* track = song->GetSlotTrack(light);
    // An empty slot gets the general caption, a loaded one its track's name between two spaces.
    if (!track || track->IsEmpty())
      bubble->SetKeyAndCaption("hlpx_track_indicator_lights", kTrackLightCaption);
    else
      bubble->SetKeyAndCaptionText("hlpx_track_indicator_lights",
                                   FormatText(" %s ", {track->GetName().c_str()}).c_str());
    bubble->SetHoveredImage(ui->GetImage(SkinLightEntry(0, light)));
    bubble->Arm();
    return 0;
  }
  const int element = RemixHitTest(*ui, x, y, &image);
  ArmBubble(element, image, !song->IsPlaying());
  return 0;
}

// A click first hides the bubble; while the quick-browse menu is open it only closes the menu.
bool ClickEndsQuickBrowse(BOOL buttonUp) {
  HideBubble();
  ButtonUp(buttonUp);
  StudioDialogHooks& hooks = GetStudioDialogHooks();
  if (!hooks.quickBrowseOpen || !hooks.quickBrowseOpen()) return false;
  if (hooks.endQuickBrowse) hooks.endQuickBrowse();
  return true;
}

LRESULT LeftDown(LPARAM lParam) {
  if (ClickEndsQuickBrowse(FALSE)) return 0;
  CSongUI* ui = UI();
  CSong* song = Song();
  if (!ui || !song) return 0;
  const int code = RemixMouseDown(*ui, MouseX(lParam), MouseY(lParam), song);
  // The one-shot command is queued ahead of the slot key that the next call sends, so the song has
  // it before the slot's own press.
  if (IsSlotKey(code) && song->IsPlaying()) PushAndRun(*song, kStudioOneShot, kPressDown);
  // An lParam of 0 has no repeat bit, so KeyDown treats the click as a first press.
  CallMainWindowProc(WM_KEYDOWN, static_cast<WPARAM>(code), 0);
  return 0;
}

void PanelCommand(int code, CSong& song) {
  // Each button here has its fixed effect whatever mode the panel is in, unlike the arrow codes,
  // so the pitch buttons transpose even when the panel shows the volume. The guard marks the mix
  // if the current track's values change.
  SlotEdit edit(song);
  switch (code) {
    case kCmdLoadTrack:
      LoadTrack();
      break;
    case kCmdCut:
      DeleteSelectedTracks();
      break;
    case kCmdTempoUp:
      song.IncreaseTempo(1);
      break;
    case kCmdTempoDown:
      song.DecreaseTempo(1);
      break;
    case kCmdPanRight:
      song.PanRight();
      break;
    case kCmdPanLeft:
      song.PanLeft();
      break;
    case kCmdVolumeUp:
      song.VolumeUp(1);
      break;
    case kCmdVolumeDown:
      song.VolumeDown(1);
      break;
    case kCmdPitchUp:
      song.TransposeUp(1);
      break;
    case kCmdPitchDown:
      song.TransposeDown(1);
      break;
    default:
      break;
  }
}

LRESULT LeftUp(LPARAM lParam) {
  if (ClickEndsQuickBrowse(TRUE)) return 0;
  CSongUI* ui = UI();
  CSong* song = Song();
  if (!ui || !song) return 0;
  const int code = RemixMouseUp(*ui, MouseX(lParam), MouseY(lParam), song);
  if (song->IsPlaying()) {
    // While the song plays, buttons act on the release but are sent as key presses, which KeyDown
    // queues. Slot keys are left out because LeftDown has already sent them.
    if (!IsSlotKey(code)) CallMainWindowProc(WM_KEYDOWN, static_cast<WPARAM>(code), 0);
    return 0;
  }
  switch (code) {
    case kStudioHelp:
      ToggleBubbleHelp();
      break;
    case kStudioQuitNow:
      PostClose();
      break;
    case kStudioLeaveCredits:
      RedrawStudio();
      break;
    case kCmdOpenMix:
      OpenMix();
      ReleaseCtrl();
      break;
    case kCmdSaveMix:
      SaveMix();
      ReleaseCtrl();
      break;
    case kCmdOptions:
      RunShell(GetStudioShellHooks().showOptionsSheet);
      ReleaseCtrl();
      break;
    case kCmdCtrlW:
      ReleaseCtrl();
      break;
    case kCmdQuit:
      Quit(*ui);
      break;
    default:
      // Relies on the panel commands being numbered in one run from kCmdLoadTrack to
      // kCmdPitchDown. Codes outside it go on as key releases, which is where KeyUp starts Play
      // and the export.
      if (code >= kCmdLoadTrack && code <= kCmdPitchDown) {
        PanelCommand(code, *song);
      } else {
        CallMainWindowProc(WM_KEYUP, static_cast<WPARAM>(code), 0);
      }
      break;
  }
  return 0;
}

LRESULT DoubleClick(LPARAM lParam) {
  CSongUI* ui = UI();
  CSong* song = Song();
  if (!ui || !song) return 0;
  const int code = RemixDoubleClick(*ui, MouseX(lParam), MouseY(lParam), song);
  if (ui->GetScreenType() == kScreenCredits) {
    CallMainWindowProc(WM_KEYDOWN, static_cast<WPARAM>(code), 0);
    return 0;
  }
  // The credits are handled above this test, so their double clicks work even while the song
  // plays.
  if (song->IsPlaying()) return 0;
  if (IsSlotKey(code)) {
    HideBubble();
    LoadTrack();
    ReleaseCtrl();
  } else if (code >= kCmdTempoUp && code <= kCmdPitchDown) {
    PanelCommand(code, *song);
  } else {
    CallMainWindowProc(WM_KEYUP, static_cast<WPARAM>(code), 0);
  }
  return 0;
}

LRESULT RightUp(LPARAM lParam) {
  CSongUI* ui = UI();
  CSong* song = Song();
  if (!ui || !song || ui->GetScreenType() == kScreenCredits) return 0;
  HideBubble();
  const int light = LightAt(*ui, MouseX(lParam), MouseY(lParam));
  if (light == kNoElement) return 0;
  // A right click on a light makes that slot current while the song plays, and opens its
  // quick-browse menu when it is stopped.
  if (song->IsPlaying()) {
    song->SetCurrentTrack(static_cast<SHORT>(light));
  } else if (auto& show = GetStudioDialogHooks().showQuickBrowseMenu) {
    show(light);
  }
  return 0;
}

// ---- the main menu ----

void MainMenuKey(WPARAM wParam) {
  HideBubble();
  if (!CtrlDown()) return;
  CSongUI* ui = UI();
  const StudioShellHooks& shell = GetStudioShellHooks();
  switch (static_cast<int>(wParam)) {
    case 'H':
      ToggleBubbleHelp();
      if (ui) ui->ShowRemixingStudio();
      break;
    case 'M':
      if (ui) ui->ShowRemixingStudio();
      break;
    case 'N':
      NewMix(1);
      break;
    case 'O':
      // The menu is left only if a mix was really opened; a failed or cancelled open stays here.
      if (OpenMixFile() && ui) ui->ShowRemixingStudio();
      break;
    case 'P':
      RunShell(shell.showOptionsSheet);
      break;
    case 'Q':
      if (CSong* song = Song(); song && AnyTrackLoaded(*song) && song->IsChanged()) AskSaveChanges(0);
      if (ui) ui->ShowCredits();
      break;
    case 'R':
      // The studio is shown before the recorder is made ready, both here and for the menu's
      // button.
      if (ui) ui->ShowRecordingStudio();
      RunShell(GetStudioDialogHooks().prepareRecorder);
      break;
    case 'S':
      SaveMix();
      break;
    case 'X':
      RunShell(shell.exportMixAs);
      break;
    default:
      break;
  }
}

void MainMenuUp(LPARAM lParam) {
  CSongUI* ui = UI();
  if (!ui) return;
  const StudioShellHooks& shell = GetStudioShellHooks();
  switch (MainMenuMouseUp(*ui, MouseX(lParam), MouseY(lParam))) {
    case kStudioHelp:
      ToggleBubbleHelp();
      ui->Redraw();
      break;
    case kStudioNewMix:
      NewMix(1);
      break;
    case kCmdOpenMix:
      if (OpenMixFile()) {
        ui->DrawAllTrackLights();
        if (CSong* song = Song()) {
          CString text;
          song->GetSizeText(text);
          ui->ShowMixName(text);
        }
        ui->ShowRemixingStudio();
      }
      break;
    case kCmdSaveMix:
      SaveMix();
      break;
    case kCmdOptions:
      RunShell(shell.showOptionsSheet);
      break;
    case kCmdRemixing:
      ui->ShowRemixingStudio();
      RunShell(shell.firstRunHelp);
      break;
    case kCmdRecording:
      ui->ShowRecordingStudio();
      RunShell(GetStudioDialogHooks().prepareRecorder);
      break;
    case kCmdQuit:
      Quit(*ui);
      break;
    case kCmdMenuExport:
      RunShell(shell.exportMixAs);
      break;
    default:
      break;
  }
}

}  // namespace

StudioInputState& GetStudioInputState() { return g_input; }
void ResetStudioInputState() { g_input = StudioInputState{}; }

// Takes a virtual key, not a slot number. The position of a key in kSlotKeys is its slot number,
// which MapStudioKey returns.
bool IsSlotKey(int virtualKey) {
  return std::find(std::begin(kSlotKeys), std::end(kSlotKeys), virtualKey) != std::end(kSlotKeys);
}

// Besides translating, this updates the shift, ctrl and plus flags, so calling it has effects.
// Keys that start something once answer only to kPressDown; keys that are held, such as the slot
// keys, give the same code on press and release, and the caller passes the kind on to the song.
int MapStudioKey(int key, int kind) {
  CSong* song = Song();
  if (!song) return key == 'Y' && kind == kPressUp ? kStudioClearPerformance : kStudioNothing;
  const bool down = kind == kPressDown;
  const int once = kStudioNothing;  // what a key that acts only on key down gives otherwise

  // Command codes from the mouse share this entry with virtual keys and are taken out first. Their
  // press kind is ignored.
  if (key >= kCmdCtrlT) {
    switch (key) {
      case kCmdLoadTrack:
        return kStudioLoadTrack;
      case kCmdCut:
        return kStudioDelete;
      // Tempo and pan share one code, as do volume and pitch below. PanelAction picks between them
      // by the panel's mode.
      case kCmdTempoUp:
      case kCmdPanRight:
        return kStudioRight;
      case kCmdTempoDown:
      case kCmdPanLeft:
        return kStudioLeft;
      case kCmdVolumeUp:
      case kCmdPitchUp:
        return kStudioUp;
      case kCmdVolumeDown:
      case kCmdPitchDown:
        return kStudioDown;
      case kCmdStop:
        return kStudioStop;
      case kCmdExport:
      case kCmdPlay:
        return key;
      default:
        return kStudioNothing;
    }
  }

  switch (key) {
    case VK_SHIFT:
      g_input.shift = kind == kPressUp ? 0 : 1;
      return kStudioNothing;
    case VK_CONTROL:
      // While the song plays Ctrl is the solo key and the ctrl flag stays as it was, so slot keys
      // keep their slot meaning with Ctrl held.
      if (song->IsPlaying()) return kStudioSolo;
      g_input.ctrl = kind == kPressUp ? 0 : 1;
      return kStudioNothing;
    case VK_LEFT:
      return down ? kStudioLeft : kind == kPressSystem ? kStudioAltLeft : kStudioNothing;
    case VK_RIGHT:
      return down ? kStudioRight : kind == kPressSystem ? kStudioAltRight : kStudioNothing;
    case VK_UP:
      return down ? kStudioUp : kind == kPressSystem ? kStudioAltUp : kStudioNothing;
    case VK_DOWN:
      return down ? kStudioDown : kind == kPressSystem ? kStudioAltDown : kStudioNothing;
    case VK_RETURN:
      return down ? kStudioPlay : once;
    case VK_ESCAPE:
      return down ? kStudioStop : once;
    case VK_PRIOR:
      return down ? kStudioShowVolume : once;
    case VK_NEXT:
      return down ? kStudioShowPitch : once;
    case VK_INSERT:
      return down ? kStudioShowTempo : once;
    case VK_DELETE:
      return down ? kStudioShowPan : once;
    case VK_BACK:
      return down ? kStudioRedraw : once;
    case 'Y':
      return down ? kStudioClearPerformance : once;
    case VK_OEM_3:
      return down ? kStudioMasterStart : once;
    case VK_OEM_2:
      return down && g_input.shift ? kStudioHelp : kStudioNothing;
    case 'H':
    case VK_HELP:
      return kStudioHelp;
    case '5':
    case VK_NUMPAD5:
      return kStudioNoAction;
    case VK_SPACE:
    case VK_ADD:
      return kStudioLock;
    case VK_SUBTRACT:
      return kStudioSolo;
    case '0':
    case VK_TAB:
    case VK_MULTIPLY:
      return kStudioFx;
    case VK_DIVIDE:
      return kStudioBank;
    case VK_OEM_PLUS:
      if (down && g_input.shift) {
        // Remembers that the press was a lock, so that the release gives kStudioLock too, even if
        // Shift was let go first.
        g_input.plus = 1;
        return kStudioLock;
      }
      if (kind == kPressUp && g_input.plus) {
        g_input.plus = 0;
        return kStudioLock;
      }
      return kStudioNothing;
    case VK_NUMLOCK:
      if (Prefs() && Prefs()->numLock) {
        BYTE keys[256];
        if (GetKeyboardState(keys)) {
          // Sets only the toggle bit of Num Lock in the thread's keyboard state. With it off, the
          // number pad sends arrow and paging keys, and 4 would arrive as VK_LEFT.
          keys[VK_NUMLOCK] |= 0x01;
          SetKeyboardState(keys);
        }
      }
      return kStudioNothing;
    default:
      break;
  }

  // F1 to F8 count from 0: F3 gives kStudioRecallFirst + 2, or kStudioStoreFirst + 2 with Shift.
  if (key >= VK_F1 && key <= VK_F8)
    return down ? (g_input.shift ? kStudioStoreFirst : kStudioRecallFirst) + (key - VK_F1) : once;

  const bool digit = key >= '1' && key <= '9';
  const bool pad = key >= VK_NUMPAD1 && key <= VK_NUMPAD9;
  if (digit || pad) {
    const int n = digit ? key - '0' : key - VK_NUMPAD0;
    if (n == 8 && g_input.shift) return kStudioFx;
    // Indexed by the digit: 1 gives slot 5, or 13 with the bank held or latched, and 9 gives 1 or
    // 9. The bank entries are the plain ones plus 8. Entries 0 and 5 are never read, because those
    // digits have returned above.
    static constexpr int kPlain[10] = {0, 5, 4, 3, 6, 16, 2, 7, 0, 1};
    static constexpr int kBank[10] = {0, 13, 12, 11, 14, 16, 10, 15, 8, 9};
    return song->IsBankHeld() || song->IsBankLatched() ? kBank[n] : kPlain[n];
  }

  for (int slot = 0; slot < 16; ++slot) {
    if (kSlotKeys[slot] != key) continue;
    // With Ctrl, a slot key is a command or nothing and does not go on to the switch below. A key
    // added to kSlotKeys would therefore hide its Ctrl case there.
    if (!g_input.ctrl) return slot;
    switch (key) {
      case 'I':
        return down ? kStudioLoadTrack : once;
      case 'O':
        return down ? kCmdOpenMix : once;
      case 'R':
        return down ? kStudioRecord : once;
      case 'S':
        return down ? kCmdSaveMix : once;
      case 'F':
        return down ? kCmdOptions : once;
      case 'V':
        return down ? kStudioPaste : once;
      case 'C':
        return down ? kStudioCopy : once;
      case 'X':
        return down ? kStudioCut : once;
      case 'W':
        return down ? kCmdCtrlW : once;
      default:
        return kStudioNothing;
    }
  }

  if (g_input.ctrl && down) {
    switch (key) {
      case 'N':
        return kStudioNewMix;
      case 'A':
        return kStudioSelectAll;
      case 'D':
        return kStudioDelete;
      case 'Z':
        return kStudioCtrlZ;
      case 'Q':
        return kStudioRedraw;
      case 'P':
        return kStudioCtrlP;
      case 'B':
        return kStudioClearPerformance;
      case 'T':
        return kCmdCtrlT;
      default:
        break;
    }
  }
  return kStudioNothing;
}

LRESULT StudioWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint are needed even if there is no screen object: they validate the
      // window, and without them Windows would keep sending WM_PAINT.
      BeginPaint(window, &ps);
      if (CSongUI* ui = UI()) {
        if (ui->GetScreenType() == kScreenCredits)
          ui->ShowCredits();
        else
          ui->ShowRemixingStudio();
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return KeyDown(message, wParam, lParam);
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return KeyUp(message, wParam);
    case WM_COMMAND:
      return QuickBrowseCommand(wParam);
    case WM_TIMER:
      return 0;  // timer 99 is the main window's
    case WM_MOUSEMOVE:
      return MouseMove(wParam, lParam);
    case WM_LBUTTONDOWN:
      return LeftDown(lParam);
    case WM_LBUTTONUP:
      return LeftUp(lParam);
    case WM_LBUTTONDBLCLK:
      return DoubleClick(lParam);
    case WM_RBUTTONUP:
      return RightUp(lParam);
    default:
      return 0;
  }
}

LRESULT MainMenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CSongUI* ui = UI();
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      // The menu itself: a repaint must not leave the menu for the remixing studio.
      if (ui) ui->Redraw();
      EndPaint(window, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      MainMenuKey(wParam);
      return 0;
    case WM_MOUSEMOVE: {
      if (!ui) return 0;
      CGraphicDD* image = nullptr;
      const int element = MainMenuHitTest(*ui, MouseX(lParam), MouseY(lParam), &image);
      ArmBubble(element, image, true);
      return 0;
    }
    case WM_LBUTTONDOWN:
      HideBubble();
      ButtonUp(FALSE);
      if (ui) MainMenuMouseDown(*ui, MouseX(lParam), MouseY(lParam));
      return 0;
    case WM_LBUTTONUP:
      MainMenuUp(lParam);
      return 0;
    default:
      return 0;
  }
}

void ToggleBubbleHelp() {
  CBubbleHelp* bubble = Shell().bubbleHelp;
  CSongUI* ui = UI();
  if (!bubble || !ui) return;
  bubble->ToggleHelp();
  if (ui->GetScreenType() == kScreenCredits) {
    ui->ShowCredits();
    return;
  }
  // Showing the studio draws the screen anew, so the lit transport buttons are drawn again
  // afterwards while the song plays, the second one only when recording.
  ui->ShowRemixingStudio();
  CSong* song = Song();
  if (!song) return;
  song->ResetBeatCounter();
  if (song->IsPlaying()) {
    ui->DrawTransportButtonLit(1);
    if (song->GetModeWord() & kModeRecord) ui->DrawTransportButtonLit(2);
  }
}

void SaveMixAs() {
  CSong* song = Song();
  if (!song) return;
  // The mix's own name is proposed for its file.
  CFileDialog dialog(FALSE, "mix", song->GetMixName().IsEmpty() ? nullptr : song->GetMixName().c_str(),
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kMixFilter, Shell().mainWindow);
  // The title and the folder are kept in named strings because m_ofn holds only pointers, which
  // must stay valid until DoModal returns.
  const CString title = LoadResCString(kSaveMixAsTitle);
  dialog.m_ofn.lpstrTitle = title.c_str();
  const CString folder = SaveAsStartFolder();
  dialog.m_ofn.lpstrInitialDir = folder.c_str();
  if (dialog.DoModal() != IDOK) return;
  SaveMixToNewPath(dialog.GetPathName());
}

bool AskBeforeQuitting() {
  CSong* song = Song();
  // The tests stop at the first that settles it, so the question appears only for a changed mix
  // with at least one loaded track. Any answer but Cancel lets the quit go on.
  return !song || !AnyTrackLoaded(*song) || !song->IsChanged() || AskSaveChanges(0) != IDCANCEL;
}

bool MayCloseStudio() {
  // A quit that is already settled closes without the save question being asked here.
  if (CSongUI* ui = UI(); ui && ui->TakeQuitSettled()) return true;
  return AskBeforeQuitting();
}

void MoveWindowToRect(HWND window, const RECT& rect) {
  // MoveWindow wants a size, not corners: a rectangle from (10, 20) to (110, 220) becomes 100 wide
  // and 200 high.
  MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}
