// The studio's procedures through the real message queue: SDL key events become Windows key messages
// that the studio window hands to StudioWndProc, which acts on the stopped song directly and hands the
// playing song its (code, press kind) pairs; after the idle passes the engaged slot's notes reach the
// synthesiser on its phrase's beats.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/sound/sound_device.h"
#include "platform/win/input_sdl.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "tests/audio/output/manual_audio_test_support.h"
#include "tests/song/song_test_support.h"
#include "tests/ui/screens/input_fixture.h"

namespace screens_test {
namespace {

using plivex_widgets::Answerer;
using song_test::Note;
using song_test::TapSample;

class StudioProcs : public StudioInputTest {
 protected:
  // One key as SDL reports it, translated and dispatched.
  void Key(SDL_Scancode scan, SDL_Keycode sym, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scan;
    e.key.keysym.sym = sym;
    ASSERT_TRUE(plivex_win::TranslateSdlEvent(e));
    Pump();
  }
  void Press(SDL_Scancode scan, SDL_Keycode sym) {
    Key(scan, sym, true);
    Key(scan, sym, false);
  }
  WORD Word(int slot) { return static_cast<WORD>(Song().GetUIState()[slot]); }
};

TEST_F(StudioProcs, StoppedKeysActOnTheSongDirectly) {
  Load(0);
  Load(2);
  int selections = 0;
  GetStudioDialogHooks().setDialogTrack = [&](CTrk* t, int) { selections += t != nullptr; };
  // "I" pressed and let go selects slot 0 once: its release has no action of its own.
  Press(SDL_SCANCODE_I, SDLK_i);
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(FirstSelectedTrack(), 0);
  EXPECT_EQ(CountSelectedTracks(), 1);

  // A repeated slot key does nothing; a repeated arrow steps on.
  Key(SDL_SCANCODE_L, SDLK_l, true);
  Key(SDL_SCANCODE_L, SDLK_l, true, true);
  Key(SDL_SCANCODE_L, SDLK_l, false);
  EXPECT_EQ(selections, 2);
  EXPECT_EQ(FirstSelectedTrack(), 2);
  const float tempo = Song().GetTempo();
  Key(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
  Key(SDL_SCANCODE_LEFT, SDLK_LEFT, true, true);
  Key(SDL_SCANCODE_LEFT, SDLK_LEFT, true, true);
  Key(SDL_SCANCODE_LEFT, SDLK_LEFT, false);
  EXPECT_EQ(Song().GetTempo(), tempo - 3);

  // Ctrl+I loads into the one selected slot and lets go of the ctrl flag.
  int loads = 0;
  GetStudioDialogHooks().loadTrackIntoSlot = [&](int16_t) { return ++loads, 0; };
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
  Key(SDL_SCANCODE_I, SDLK_i, true);
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(GetStudioInputState().ctrl);
  Key(SDL_SCANCODE_I, SDLK_i, false);
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(Song().IsPlaying());
}

TEST_F(StudioProcs, PlayWithoutATrackSaysSo) {
  Answerer answers;
  answers.MessageBox(IDOK).MessageBox(IDOK);
  Song().SetModeWord(kModePlayBack);
  Press(SDL_SCANCODE_RETURN, SDLK_RETURN);
  EXPECT_FALSE(Song().IsPlaying());
  EXPECT_EQ(Song().GetModeWord(), 0);
  // Ctrl+R, to record.
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
  Press(SDL_SCANCODE_R, SDLK_r);
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[0].text, std::string(LoadResCString(23).c_str()));
  EXPECT_EQ(answers.Seen()[1].text, std::string(LoadResCString(24).c_str()));
}

TEST_F(StudioProcs, AltUpAndDownJumpTheVolume) {
  Load(0);
  SelectTrack(0);
  struct Row {
    int from;
    int vk;
    int to;
  };
  const Row rows[] = {{0, VK_UP, 25},    {24, VK_UP, 25},   {25, VK_UP, 50},   {74, VK_UP, 75},
                      {75, VK_UP, 100},  {100, VK_UP, 100}, {76, VK_DOWN, 75}, {75, VK_DOWN, 50},
                      {51, VK_DOWN, 50}, {50, VK_DOWN, 25}, {26, VK_DOWN, 25}, {25, VK_DOWN, 0}};
  for (const Row& r : rows) {
    Song().SetVolume(static_cast<BYTE>(r.from), 0);
    SendMessage(main, WM_SYSKEYDOWN, static_cast<WPARAM>(r.vk), KF_ALTDOWN_BIT);
    EXPECT_EQ(Song().GetCurrentTrack()->GetVolume(), r.to) << r.from << " " << r.vk;
  }
  // In pitch mode both set the transposition back to 0.
  ui->ShowPitch(0);
  Song().SetTranspose(7, 0);
  SendMessage(main, WM_SYSKEYDOWN, VK_DOWN, KF_ALTDOWN_BIT);
  EXPECT_EQ(Song().GetCurrentTrack()->GetTranspose(), 0);
  // Alt with a slot letter selects nothing.
  SendMessage(main, WM_SYSKEYDOWN, 'O', KF_ALTDOWN_BIT);
  EXPECT_EQ(FirstSelectedTrack(), 0);
}

// The playing song, with a synthesiser whose samples write down the notes they are given.
class PlayingProcs : public StudioProcs {
 protected:
  void SetUp() override {
    StudioProcs::SetUp();
    ResetEngineGlobals();
    audio_test::OpenManualAudio(32, 44100);
    Song().SetSynth(&synth);
  }
  void TearDown() override {
    if (Shell().song) {
      Shell().song->SetSynth(nullptr);
    }
    synth.Stop();
    audio_test::CloseAudio();
    StudioProcs::TearDown();
  }
  void LoadSounding(int slot) {
    CTrk* track = Load(slot);
    CPoolGuard guard(&SongPool);
    auto* sample = new TapSample(&notes, &Song());
    ASSERT_TRUE(sample->Load(std::vector<int16_t>(2205, 8000), 44100));
    track->GetSamples().Add(sample);
    // The song's sample list takes the track's samples when the track goes into its slot.
    CTrk* placed = Song().GetSlotTrack(slot);
    Song().SetTrack(Song().GetHomeTrack(slot), static_cast<SHORT>(slot), 0);
    Song().SetTrack(placed, static_cast<SHORT>(slot), 0);
  }
  // Idle passes, one a millisecond, for `ms` milliseconds.
  void Idle(DWORD ms) {
    for (DWORD i = 0; i < ms; ++i) {
      Song().RunQueuedCommands();
      clock.clock().Advance(1);
    }
  }
  std::vector<Note> OnsOf(int channel) const {
    std::vector<Note> out;
    for (const Note& n : notes)
      if (n.on && n.channel == channel) out.push_back(n);
    return out;
  }

  CSynth synth;
  std::vector<Note> notes;
};

TEST_F(PlayingProcs, KeysReachTheCommandStackAndTheEngagedSlotSoundsOnItsBeats) {
  LoadSounding(0);
  LoadSounding(1);
  Press(SDL_SCANCODE_RETURN, SDLK_RETURN);
  ASSERT_TRUE(Song().IsPlaying());
  ASSERT_TRUE(Song().IsWaitingForFirstKey());
  Idle(5);
  EXPECT_TRUE(notes.empty());

  // (0, 25): the first slot key starts the clock and engages slot 0 with its key held.
  Key(SDL_SCANCODE_I, SDLK_i, true);
  EXPECT_FALSE(Song().IsWaitingForFirstKey());
  EXPECT_EQ(Word(0) & 0x11, 0x11);
  EXPECT_EQ(Song().GetCommandCount(), 0);  // pushed and run at once
  // A repeated key reaches nothing.
  Key(SDL_SCANCODE_O, SDLK_o, true, true);
  EXPECT_EQ(Word(1) & 0x01, 0);
  Key(SDL_SCANCODE_O, SDLK_o, false);

  Idle(1000);  // past two beats at 120 BPM, the key held
  const std::vector<Note> slot0 = OnsOf(0);
  ASSERT_GE(slot0.size(), 2u);
  EXPECT_EQ(slot0[0].tick, 0u);
  EXPECT_EQ(slot0[1].tick, 480u);

  // Slot 1 pressed between beats sounds from its next beat on.
  const DWORD pressed = Song().GetCurrentTick();
  ASSERT_NE(pressed % 480, 0u);
  Key(SDL_SCANCODE_O, SDLK_o, true);
  EXPECT_EQ(Word(1) & 0x11, 0x11);
  Idle(1000);
  const std::vector<Note> slot1 = OnsOf(1);
  ASSERT_FALSE(slot1.empty());
  EXPECT_GE(slot1[0].tick, pressed);
  EXPECT_EQ(slot1[0].tick % 480, 0u) << slot1[0].tick;
  for (size_t i = 1; i < slot1.size(); ++i) EXPECT_EQ(slot1[i].tick - slot1[i - 1].tick, 480u);

  // (0, 24) and (1, 24): the keys let go, the slots stop.
  Key(SDL_SCANCODE_I, SDLK_i, false);
  Key(SDL_SCANCODE_O, SDLK_o, false);
  EXPECT_EQ(Word(0) & 0x10, 0);
  EXPECT_EQ(Word(1) & 0x10, 0);

  // Esc: (22, 25) ends the mix.
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  Idle(4000);
  EXPECT_FALSE(Song().IsPlaying());
}

TEST_F(PlayingProcs, APressOnASlotLightWhilePlayingTogglesItsLock) {
  LoadSounding(3);
  Song().Play(kCodePlay, 0, -1);
  const POINT light = Centre(SkinLightEntry(0, 3));
  SendMessage(main, WM_LBUTTONDOWN, MK_LBUTTON, At(light));
  // (92, 25) then (3, 25): the slot engaged and locked.
  EXPECT_EQ(Word(3) & 0x03, 0x03);
  SendMessage(main, WM_LBUTTONUP, 0, At(light));
  EXPECT_EQ(Word(3) & 0x03, 0x03);
  // A right click makes the slot current without a menu.
  int menus = 0;
  GetStudioDialogHooks().showQuickBrowseMenu = [&](int) { return ++menus, 0; };
  Song().SetCurrentTrack(0);
  SendMessage(main, WM_RBUTTONUP, 0, At(light));
  EXPECT_EQ(Song().GetCurrentSlot(), 3);
  EXPECT_EQ(menus, 0);
}

TEST_F(StudioProcs, TimerNinetyNineIsLeftToTheMainWindow) {
  int calls = 0;
  GetStudioShellHooks().callMainWindowProc = [&](UINT, WPARAM, LPARAM) -> LRESULT { return ++calls, 0; };
  EXPECT_EQ(StudioWndProc(main, WM_TIMER, 99, 0), 0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

// The quick browse's command, with the menu's side stood in for.
class QuickBrowseCommand : public StudioProcs {
 protected:
  void SetUp() override {
    StudioProcs::SetUp();
    StudioDialogHooks& h = GetStudioDialogHooks();
    h.quickBrowseOpen = [this] { return open; };
    h.endQuickBrowse = [this] {
      open = false;
      ++ends;
    };
    h.resolveQuickBrowse = [this](UINT) { return choice; };
    h.setSlotBrowseFolder = [this](int slot, const CString& folder) {
      folderSlot = slot;
      newFolder = folder;
    };
    h.showQuickBrowseMenu = [this](int slot) {
      shown.push_back(slot);
      open = true;
      return 1;
    };
  }
  bool open = true;
  int ends = 0;
  StudioBrowseChoice choice;
  int folderSlot = -1;
  CString newFolder;
  std::vector<int> shown;
};

TEST_F(QuickBrowseCommand, AFolderOpensTheMenuAgainOneFolderFurther) {
  choice.kind = StudioBrowseChoice::kFolder;
  choice.slot = 5;
  choice.path = "C:\\Tracks\\Drums\\";
  SendMessage(main, WM_COMMAND, 7, 0);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(folderSlot, 5);
  EXPECT_EQ(newFolder, CString("C:\\Tracks\\Drums\\"));
  EXPECT_EQ(shown, std::vector<int>{5});
}

TEST_F(QuickBrowseCommand, TheTopOfADriveAndAFailedLoadChangeNothing) {
  {
    Answerer answers;
    answers.MessageBox(IDOK);
    choice.kind = StudioBrowseChoice::kCannotChangeDrive;
    SendMessage(main, WM_COMMAND, 7, 0);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].text, std::string(LoadResCString(22).c_str()));
  }
  open = true;
  choice.kind = StudioBrowseChoice::kTrack;
  choice.slot = 4;
  choice.path = "C:\\nowhere\\none.trk";
  CTrk* before = Song().GetSlotTrack(4);
  {
    Answerer answers;
    answers.MessageBox(IDOK).MessageBox(IDOK);
    SendMessage(main, WM_COMMAND, 7, 0);
  }
  EXPECT_EQ(Song().GetSlotTrack(4), before);
  EXPECT_EQ(CountSelectedTracks(), 0);
  // Without an open menu a command is not the quick browse's.
  open = false;
  SendMessage(main, WM_COMMAND, 7, 0);
  EXPECT_EQ(ends, 2);
}

TEST_F(QuickBrowseCommand, AClickWhileTheMenuIsOpenOnlyClosesIt) {
  Load(0);
  const POINT light = Centre(SkinLightEntry(0, 0));
  SendMessage(main, WM_LBUTTONDOWN, MK_LBUTTON, At(light));
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(CountSelectedTracks(), 0);
  // A right click on a light of the stopped studio opens its menu.
  open = false;
  SendMessage(main, WM_RBUTTONUP, 0, At(light));
  EXPECT_EQ(shown, std::vector<int>{0});
}

}  // namespace
}  // namespace screens_test

namespace screens_test {
namespace {

TEST_F(StudioProcs, TheMouseRestingOnALightOrAButtonArmsItsBubble) {
  Load(1, "Strings");
  bubble->ToggleHelp();
  Song().GetPreferences().trackNames = 1;
  Song().GetPreferences().bubbleHelp = 1;
  SendMessage(main, WM_MOUSEMOVE, 0, At(Centre(SkinLightEntry(0, 0))));
  EXPECT_EQ(std::string(bubble->GetKey().c_str()), "hlpx_track_indicator_lights");
  EXPECT_EQ(bubble->GetCaption(), LoadResCString(616));
  SendMessage(main, WM_MOUSEMOVE, 0, At(Centre(SkinLightEntry(0, 1))));
  EXPECT_EQ(bubble->GetCaption(), CString(" Strings "));
  EXPECT_EQ(GetStudioInputState().hoveredSlot, 1);
  SendMessage(main, WM_MOUSEMOVE, 0, At(Centre(SkinTransportEntry(1, true))));
  EXPECT_EQ(std::string(bubble->GetKey().c_str()), "hlpx_play_mix");
  EXPECT_EQ(GetStudioInputState().hoveredElement, 1);
  EXPECT_EQ(GetStudioInputState().hoveredImage, ui->GetImage(SkinTransportEntry(1, true)));
}

TEST_F(StudioProcs, MovingStraightToTheNextButtonReplacesItsBubble) {
  Song().GetPreferences().bubbleHelp = 1;
  SetForegroundWindow(main);
  SendMessage(main, WM_MOUSEMOVE, 0, At(Centre(SkinTransportEntry(3, true))));
  bubble->Show();  // timer 5
  ASSERT_TRUE(bubble->IsShowing());
  EXPECT_EQ(bubble->GetCaption(), CString("Open Mix"));
  // Over the Save button next door: the Open Mix bubble goes, and Save's is armed for its own rest.
  SendMessage(main, WM_MOUSEMOVE, 0, At(Centre(SkinTransportEntry(4, true))));
  EXPECT_FALSE(bubble->IsShowing());
  EXPECT_TRUE(bubble->IsPending());
  bubble->Show();
  ASSERT_TRUE(bubble->IsShowing());
  EXPECT_EQ(bubble->GetCaption(), LoadResCString(178));
  EXPECT_EQ(bubble->GetAnchor(), ui->GetImage(SkinTransportEntry(4, true)));
  // Moving within the same button keeps the bubble.
  const POINT save = Centre(SkinTransportEntry(4, true));
  SendMessage(main, WM_MOUSEMOVE, 0, At(POINT{save.x + 1, save.y}));
  EXPECT_TRUE(bubble->IsShowing());
  bubble->Hide();
}

TEST_F(StudioProcs, HelpSwitchesOnAtTheKeysReleaseAndRedrawsTheStudio) {
  ASSERT_FALSE(bubble->IsHelpOn());
  Key(SDL_SCANCODE_H, SDLK_h, true);
  EXPECT_FALSE(bubble->IsHelpOn());
  Key(SDL_SCANCODE_H, SDLK_h, false);
  EXPECT_TRUE(bubble->IsHelpOn());
  EXPECT_TRUE(ImageOnScreen(kSkinHelpOn));
  // Shift+"/" gives the help code on key down only, so it never switches help.
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  Press(SDL_SCANCODE_SLASH, SDLK_SLASH);
  Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  EXPECT_TRUE(bubble->IsHelpOn());
}

TEST_F(StudioProcs, SaveAsGivesTheSongItsPathAndWritesTheMix) {
  std::snprintf(Shell().mixBrowseFolder, MAX_PATH, "C:\\");
  {
    Answerer answers;
    answers.FileDialog([](plivex_widgets::FileDialogDriver& d) {
      EXPECT_EQ(d.Caption(), "Save Mix File As...");
      d.SetFileName("saved.mix").Ok();
    });
    SaveMixAs();
    EXPECT_TRUE(answers.Errors().empty());
  }
  EXPECT_EQ(Song().GetMixPath(), CString("C:\\saved.mix"));
  EXPECT_EQ(FileExists(CString("C:\\saved.mix")), 1);
  // Cancel saves nothing.
  Song().SetMixPath(CString());
  {
    Answerer answers;
    answers.FileDialog([](plivex_widgets::FileDialogDriver& d) { d.Cancel(); });
    SaveMixAs();
  }
  EXPECT_TRUE(Song().GetMixPath().IsEmpty());
}

TEST_F(StudioProcs, TheMainMenusButtonsAndKeys) {
  ui->ShowMainMenu();
  int options = 0, exports = 0, firstRun = 0;
  GetStudioShellHooks().showOptionsSheet = [&] { ++options; };
  GetStudioShellHooks().exportMixAs = [&] { ++exports; };
  GetStudioShellHooks().firstRunHelp = [&] { ++firstRun; };
  const auto click = [&](int button) {
    const POINT p = Centre(SkinMainMenuButtonEntry(button, true));
    SendMessage(main, WM_LBUTTONDOWN, MK_LBUTTON, At(p));
    SendMessage(main, WM_LBUTTONUP, 0, At(p));
  };
  click(4);
  EXPECT_EQ(options, 1);
  click(3);
  EXPECT_EQ(exports, 1);
  EXPECT_EQ(ui->GetScreenType(), kScreenMainMenu);
  click(5);
  EXPECT_EQ(ui->GetScreenType(), kScreenRemix);
  EXPECT_EQ(firstRun, 1);
  ui->ShowMainMenu();
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
  EXPECT_EQ(ui->GetScreenType(), kScreenMainMenu);
  Key(SDL_SCANCODE_R, SDLK_r, true);
  EXPECT_EQ(ui->GetScreenType(), kScreenRecording);
  Key(SDL_SCANCODE_R, SDLK_r, false);
  EXPECT_EQ(ui->GetScreenType(), kScreenRecording);
  ui->ShowMainMenu();
  Press(SDL_SCANCODE_M, SDLK_m);
  Key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  EXPECT_EQ(ui->GetScreenType(), kScreenRemix);
}

}  // namespace
}  // namespace screens_test
