// The mouse over the real skin: what each hot area is, what a press and release there gives while
// stopped and while playing, the drags of the arrow buttons, and the Windows click sequence of a
// double click reaching Load Track once.
#include <SDL.h>

#include <string>

#include "platform/win/input_sdl.h"
#include "services/messages.h"
#include "tests/ui/screens/input_fixture.h"

namespace screens_test {
namespace {

// These tests feed screen points straight into the hit-test, press, drag and release functions and
// compare the returned element, key or command, along with the state left in the song, the track,
// the help bubble and the cursor. The fixture's helpers turn skin coordinates into screen points.
// Order matters: a press sets the starting point, drags are measured from it, and the release
// gives a command only if no drag came between. The derived fixture takes the longer road, from
// SDL events through a real window's messages to the same screen.
class Mouse : public StudioInputTest {
 protected:
  // A point of the skin (640 x 480 coordinates) on the screen.
  POINT Skin(int x, int y) {
    // The skin may sit away from the screen's corner, so its offset is added: with an offset of
    // (80, 60), skin point (148, 362) becomes (228, 422).
    int ox = 0, oy = 0;
    ui->GetScreenOffset(&ox, &oy);
    return POINT{x + ox, y + oy};
  }
  // The middle of a skin rectangle, on the screen.
  POINT Mid(const RECT& r) { return Skin((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
  // Playing needs content, so slot 0 is loaded first. A failed ASSERT here leaves only this
  // helper; the calling test still runs on.
  void StartPlaying() {
    Load(0);
    Song().Play(kCodePlay, 0, -1);
    ASSERT_TRUE(Song().IsPlaying());
  }
};

TEST_F(Mouse, EveryHotAreaOfTheRemixingStudio) {
  bubble->ToggleHelp();  // the keys show with help on
  struct Row {
    const char* what;
    POINT at;
    int element;
    const char* key;
    UINT caption;
  };
  // Element numbers repeat between groups: 0 is stop, load track and help alike. The bubble's key
  // is therefore checked too, and the rows must run while the panels are still in tempo and volume
  // mode.
  const Row rows[] = {
      {"stop", Centre(SkinTransportEntry(0, true)), 0, "hlpx_stop_mix", 193},
      {"play", Centre(SkinTransportEntry(1, true)), 1, "hlpx_play_mix", 192},
      {"record", Centre(SkinTransportEntry(2, true)), 2, "hlpx_record_mix", 194},
      {"open", Centre(SkinTransportEntry(3, true)), 3, "hlpx_open_mix", 177},
      {"save", Centre(SkinTransportEntry(4, true)), 4, "hlpx_save_mix", 178},
      {"export", Centre(SkinTransportEntry(5, true)), 5, "hlpx_export", 179},
      {"load track", Centre(SkinRemixButtonEntry(0, true)), 0, "hlpx_load_track", 196},
      {"cut", Centre(SkinRemixButtonEntry(1, true)), 1, "hlpx_cut_sound", 197},
      {"left arrow", Centre(SkinRemixButtonEntry(2, true)), 2, "hlpx_tempo_buttons", 623},
      {"right arrow", Centre(SkinRemixButtonEntry(3, true)), 3, "hlpx_tempo_buttons", 623},
      {"down arrow", Centre(SkinRemixButtonEntry(4, true)), 4, "hlpx_volume_buttons", 622},
      {"up arrow", Centre(SkinRemixButtonEntry(5, true)), 5, "hlpx_volume_buttons", 622},
      {"help", Centre(kSkinHelpOff), 0, "hlpx_help_off", 183},
      {"quit", Centre(kSkinQuitNormal), 1, "hlpx_quit", 184},
      {"mix name", Mid(kStudioTextSkinRects[kTextMixName]), 1, "hlpx_mix_megs_display", 0},
      {"track name", Mid(kStudioTextSkinRects[kTextTrackName]), 1, "hlpx_track_name_display", 0},
      {"mix line outside its text", Skin(148, 292), kNoElement, "hlpx_none", 0},
      {"left panel", Skin(148, 362), 2, "hlpx_tempo_panel", 619},
      {"right panel", Skin(443, 362), 3, "hlpx_volume_panel", 621},
      {"lock", Centre(kSkinLockUnlit), 17, "hlpx_remix_lock", 0},
      {"solo", Centre(kSkinSoloUnlit), 18, "hlpx_remix_solo", 0},
      {"FX", Centre(kSkinFxUnlit), 19, "hlpx_remix_FX", 0},
      {"meter lamp", Centre(SkinMeterLampEntry(1, 4, false)), 1, "hlpx_meter_lights", 0},
      {"beat counter", Centre(SkinBeatCounterEntry(2)), 1, "hlpx_remix_pulse", 0},
  };
  for (const Row& r : rows) {
    // Cleared for every row, so that a picture found for the row before cannot pass for this
    // one's.
    CGraphicDD* image = nullptr;
    EXPECT_EQ(RemixHitTest(*ui, r.at.x, r.at.y, &image), r.element) << r.what;
    // The hit test sets the bubble's key and caption as a side effect, so both are read straight
    // after it, before another call replaces them.
    EXPECT_EQ(std::string(bubble->GetKey().c_str()), r.key) << r.what;
    EXPECT_EQ(bubble->GetCaption(), LoadResCString(r.caption)) << r.what;
    // The out pointer is filled exactly when an element is hit; the mix line outside its text is
    // the one row that expects null.
    EXPECT_EQ(image != nullptr, r.element != kNoElement) << r.what;
  }
  // The panels' keys follow their modes.
  ui->ShowPan(64);
  // The modes change what the bubble says, not the element: the left panel is still 2 after the
  // switch to panning.
  ui->ShowPitch(0);
  EXPECT_EQ(RemixHitTest(*ui, Skin(148, 362).x, Skin(148, 362).y, nullptr), 2);
  EXPECT_EQ(std::string(bubble->GetKey().c_str()), "hlpx_panning_panel");
  const POINT up = Centre(SkinRemixButtonEntry(5, true));
  RemixHitTest(*ui, up.x, up.y, nullptr);
  EXPECT_EQ(std::string(bubble->GetKey().c_str()), "hlpx_pitch_buttons");
  // Set 0 serves only to find each light's place; the result is the slot number itself, 0 to 15.
  for (int slot = 0; slot < 16; ++slot) {
    const POINT p = Centre(SkinLightEntry(0, slot));
    EXPECT_EQ(LightAt(*ui, p.x, p.y), slot);
  }
  // A miss must differ from slot 0, which is a valid answer.
  EXPECT_EQ(LightAt(*ui, 0, 0), kNoElement);
}

TEST_F(Mouse, APressAndReleaseInPlaceGivesTheKeyOrCommandOfWhatIsUnderIt) {
  struct Row {
    const char* what;
    POINT at;
    bool playing;
    // What the press returns at once. Slot lights answer here with their key, while the buttons in
    // the tables wait for the release.
    int down;
    int up;
  };
  const POINT light0 = Centre(SkinLightEntry(0, 0)), light15 = Centre(SkinLightEntry(0, 15));
  // The commands are only returned, not carried out: "play" comes early in the table, yet the rows
  // after it still get the answers of a stopped song.
  const Row stopped[] = {
      {"slot 0", light0, false, 'I', 'I'},
      {"slot 15", light15, false, 'W', 'W'},
      {"play", Centre(SkinTransportEntry(1, true)), false, kNoElement, 32787},
      {"stop while stopped", Centre(SkinTransportEntry(0, true)), false, kNoElement, kNoElement},
      {"open", Centre(SkinTransportEntry(3, true)), false, kNoElement, 32771},
      {"save", Centre(SkinTransportEntry(4, true)), false, kNoElement, 32772},
      {"export", Centre(SkinTransportEntry(5, true)), false, kNoElement, 32775},
      {"load track", Centre(SkinRemixButtonEntry(0, true)), false, kNoElement, 32777},
      {"cut", Centre(SkinRemixButtonEntry(1, true)), false, kNoElement, 32778},
      {"left in tempo mode", Centre(SkinRemixButtonEntry(2, true)), false, kNoElement, 32780},
      {"right in tempo mode", Centre(SkinRemixButtonEntry(3, true)), false, kNoElement, 32779},
      {"down in volume mode", Centre(SkinRemixButtonEntry(4, true)), false, kNoElement, 32784},
      {"up in volume mode", Centre(SkinRemixButtonEntry(5, true)), false, kNoElement, 32783},
      {"help", Centre(kSkinHelpOff), false, kNoElement, 29},
      {"quit", Centre(kSkinQuitNormal), false, kNoElement, 32804},
  };
  for (const Row& r : stopped) {
    // The release is judged by the press before it, so each row makes the pair at one point.
    EXPECT_EQ(RemixMouseDown(*ui, r.at.x, r.at.y, &Song()), r.down) << r.what;
    EXPECT_EQ(RemixMouseUp(*ui, r.at.x, r.at.y, &Song()), r.up) << r.what;
  }
  // Record while stopped starts recording at once, through Enter.
  const POINT record = Centre(SkinTransportEntry(2, true));
  EXPECT_EQ(RemixMouseDown(*ui, record.x, record.y, &Song()), VK_RETURN);
  // Both bits must be set, playback as well as record; the mask ignores whatever else the mode
  // word holds.
  EXPECT_EQ(Song().GetModeWord() & (kModePlayBack | kModeRecord), kModePlayBack | kModeRecord);
  EXPECT_EQ(RemixMouseUp(*ui, record.x, record.y, &Song()), kNoElement);
  // Takes the song out of recording again, so that playback below starts from a stopped song.
  Song().SetModeWord(0);

  StartPlaying();
  // During playback only stop and the slot lights answer. The "stop" row merely returns its
  // command, so the song is still playing for the rows that follow.
  const Row playing[] = {
      {"stop", Centre(SkinTransportEntry(0, true)), true, kNoElement, 32788},
      {"export while playing", Centre(SkinTransportEntry(5, true)), true, kNoElement, kNoElement},
      {"record while playing", record, true, kNoElement, kNoElement},
      {"quit while playing", Centre(kSkinQuitNormal), true, kNoElement, kNoElement},
      {"load track while playing", Centre(SkinRemixButtonEntry(0, true)), true, kNoElement, kNoElement},
      {"slot 0", light0, true, 'I', 'I'},
  };
  for (const Row& r : playing) {
    EXPECT_EQ(RemixMouseDown(*ui, r.at.x, r.at.y, &Song()), r.down) << r.what;
    EXPECT_EQ(RemixMouseUp(*ui, r.at.x, r.at.y, &Song()), r.up) << r.what;
  }
}

TEST_F(Mouse, AVolumeDragChangesTheVolumeMonotonicallyAndStopsAtItsEnds) {
  Load(0);
  SelectTrack(0);
  // The same arrow changes the transpose in pitch mode, so the volume checks hold only outside it.
  ASSERT_FALSE(ui->IsPitchMode());
  CTrk* track = Song().GetCurrentTrack();
  const POINT up = Centre(SkinRemixButtonEntry(5, true));
  RemixMouseDown(*ui, up.x, up.y, &Song());
  // Read after the press, which shows that pressing alone leaves the volume at 75.
  int last = track->GetVolume();
  EXPECT_EQ(last, 75);
  // Two pixels make one step, so neighbouring positions may give the same volume and the check
  // allows equality. At dx 10 the gain is 10 / 2 = 5, from 75 to 80.
  for (int dx = 1; dx <= 300; ++dx) {
    RemixDrag(*ui, up.x + dx, up.y, &Song());
    EXPECT_GE(track->GetVolume(), last) << dx;
    last = track->GetVolume();
    if (dx == 10) {
      EXPECT_EQ(last, 80);
    }
  }
  EXPECT_EQ(last, 100);
  // Starts at the point where the last sweep ended and passes the press point, so one held button
  // takes the volume from its top to its bottom.
  for (int dx = 300; dx >= -300; --dx) {
    RemixDrag(*ui, up.x + dx, up.y, &Song());
    EXPECT_LE(track->GetVolume(), last) << dx;
    last = track->GetVolume();
  }
  EXPECT_EQ(last, 0);
  // After a drag the release is no click.
  EXPECT_EQ(RemixMouseUp(*ui, up.x - 300, up.y, &Song()), kNoElement);
  // The panel's own value has to follow the track's during the drag.
  EXPECT_EQ(ui->GetVolume(), 0);
}

TEST_F(Mouse, TempoAndPanDragsAndTheirEnds) {
  Load(0);
  SelectTrack(0);
  const POINT right = Centre(SkinRemixButtonEntry(3, true));
  // Tempo mode: half a step a pixel, truncated toward zero, 20..999.
  Song().SetTempo(120.0f, 0);
  // The press fixes both the point and the tempo that later drags count from: 30 pixels right give
  // 120 + 15 = 135.
  RemixMouseDown(*ui, right.x, right.y, &Song());
  RemixDrag(*ui, right.x + 30, right.y, &Song());
  EXPECT_EQ(Song().GetTempo(), 135.0f);
  // Counted from the press, not from the last drag: -3 / 2 is -1.5, cut to -1, so 120 becomes 119.
  // Rounding down would give 118.
  RemixDrag(*ui, right.x - 3, right.y, &Song());
  EXPECT_EQ(Song().GetTempo(), 119.0f);
  // -1000 pixels would be -500 steps; the result is held at 20.
  RemixDrag(*ui, right.x - 1000, right.y, &Song());
  EXPECT_EQ(Song().GetTempo(), 20.0f);
  RemixMouseUp(*ui, right.x, right.y, &Song());
  // Moved 10 pixels and back: +5 on the way, and the release is no click.
  Song().SetTempo(120.0f, 0);
  RemixMouseDown(*ui, right.x, right.y, &Song());
  RemixDrag(*ui, right.x + 10, right.y, &Song());
  EXPECT_EQ(Song().GetTempo(), 125.0f);
  RemixDrag(*ui, right.x, right.y, &Song());
  // Coming back to the starting point does not turn a drag into a click again.
  EXPECT_EQ(RemixMouseUp(*ui, right.x, right.y, &Song()), kNoElement);
  // Pressed and let go in place: one step.
  RemixMouseDown(*ui, right.x, right.y, &Song());
  EXPECT_EQ(RemixMouseUp(*ui, right.x, right.y, &Song()), kCmdTempoUp);
  RemixMouseDown(*ui, right.x, right.y, &Song());
  // 2000 pixels are 1000 steps, enough to pass the upper end of 999 from any tempo in range.
  RemixDrag(*ui, right.x + 2000, right.y, &Song());
  EXPECT_EQ(Song().GetTempo(), 999.0f);
  RemixMouseUp(*ui, right.x, right.y, &Song());

  // Pan mode: a pixel a step, 0..127.
  ui->ShowPan(64);
  CTrk* track = Song().GetCurrentTrack();
  // Gives the track the same 64 that the panel shows, so the drag starts from a known value: 64 +
  // 30 = 94.
  Song().SetPan(64, 0);
  RemixMouseDown(*ui, right.x, right.y, &Song());
  RemixDrag(*ui, right.x + 30, right.y, &Song());
  EXPECT_EQ(track->GetPan(), 94);
  RemixDrag(*ui, right.x + 500, right.y, &Song());
  EXPECT_EQ(track->GetPan(), 127);
  RemixDrag(*ui, right.x - 500, right.y, &Song());
  EXPECT_EQ(track->GetPan(), 0);
  RemixMouseUp(*ui, right.x, right.y, &Song());

  // Pitch mode: -24..24.
  ui->ShowPitch(0);
  const POINT down = Centre(SkinRemixButtonEntry(4, true));
  // The down arrow is used on purpose: the direction of the movement decides, so dragging it to
  // the right still raises the pitch.
  RemixMouseDown(*ui, down.x, down.y, &Song());
  RemixDrag(*ui, down.x + 100, down.y, &Song());
  EXPECT_EQ(track->GetTranspose(), 24);
  RemixDrag(*ui, down.x - 100, down.y, &Song());
  EXPECT_EQ(track->GetTranspose(), -24);
}

TEST_F(Mouse, MainMenuAndCreditsButtons) {
  bubble->ToggleHelp();
  ui->ShowMainMenu();
  // The Remixing button counts only 40 pixels inside its picture.
  const RECT remix = SkinHotRect(*ui, SkinMainMenuButtonEntry(5, true));
  const int midY = (remix.top + remix.bottom) / 2;
  // 39 pixels in is a miss and 41 a hit, which brackets the margin without testing the border
  // pixel itself.
  EXPECT_EQ(MainMenuHitTest(*ui, remix.left + 39, midY, nullptr), kNoElement);
  EXPECT_EQ(MainMenuHitTest(*ui, remix.left + 41, midY, nullptr), 5);
  EXPECT_EQ(std::string(bubble->GetKey().c_str()), "hlpx_remixing");
  // Indexed by button number, so the order must match the menu's entries; button 5, Remixing,
  // gives 32800.
  const int commands[7] = {59, 32771, 32772, 32805, 32773, 32800, 32802};
  for (int b = 0; b < 7; ++b) {
    const POINT p = Centre(SkinMainMenuButtonEntry(b, true));
    MainMenuMouseDown(*ui, p.x, p.y);
    EXPECT_EQ(MainMenuMouseUp(*ui, p.x, p.y), commands[b]) << b;
  }

  ui->ShowCredits();
  // A click anywhere else on the credits quits; Back returns; the web button highlights.
  EXPECT_EQ(CreditsMouseDown(*ui, 1, 1), kNoElement);
  // The release only returns the quit code; the screen stays up for the checks below.
  EXPECT_EQ(CreditsMouseUp(*ui, 1, 1), kStudioQuitNow);
  const POINT back = Centre(SkinCreditsButtonEntry(1, true));
  CreditsMouseDown(*ui, back.x, back.y);
  EXPECT_EQ(CreditsMouseUp(*ui, back.x, back.y), kStudioLeaveCredits);
  const POINT web = Centre(SkinCreditsButtonEntry(2, true));
  // Hovering is enough: the hit test itself sets the highlight and the cursor, and the next call
  // off the button must undo both.
  EXPECT_EQ(CreditsHitTest(*ui, web.x, web.y, nullptr), 2);
  EXPECT_TRUE(ui->Mouse().webHighlight);
  // LoadCursor with a null instance gives the shared system cursor, the same handle each time, so
  // handles can be compared.
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));
  EXPECT_EQ(CreditsHitTest(*ui, 1, 1, nullptr), kNoElement);
  EXPECT_FALSE(ui->Mouse().webHighlight);
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
}

// The SDL mouse as a user clicks: down, up, down, up within the double-click time and place.
class DoubleClick : public Mouse {
 protected:
  void SetUp() override {
    Mouse::SetUp();
    // A studio window that takes double clicks over the whole screen, as the main window does.
    WNDCLASSA wc{};
    // Without CS_DBLCLKS Windows sends a second plain button-down in place of the double-click
    // message.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DispatchToScreen;
    wc.lpszClassName = "StudioClicks";
    RegisterClass(&wc);
    // A borderless popup at (0, 0) has client coordinates equal to screen coordinates, so the
    // lights' screen points can be used unchanged.
    clicks = CreateWindow("StudioClicks", "Studio", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                          nullptr, nullptr);
    Shell().mainWindowHandle = clicks;
  }
  void Button(bool down, POINT p) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = p.x;
    e.button.y = p.y;
    // Uses the program's own translation from SDL to window messages; false would mean that the
    // event was not taken.
    ASSERT_TRUE(plivex_win::TranslateSdlEvent(e));
    // Delivers the messages now, so that each half of a click has taken effect before the next one
    // or a check.
    Pump();
  }
  HWND clicks = nullptr;
};

TEST_F(DoubleClick, ADoubleClickOnASlotLightOpensLoadTrackOnce) {
  Load(2);
  int loads = 0;
  int slotAtLoad = -1;
  // Stands in for the dialog and notes the selection at the moment of the call, since it could
  // change afterwards. It refers to this test's locals, so it must not be called after the test
  // ends.
  GetStudioDialogHooks().loadTrackIntoSlot = [&](int16_t) {
    ++loads;
    slotAtLoad = FirstSelectedTrack();
    return 0;
  };
  const POINT light = Centre(SkinLightEntry(0, 2));
  Button(true, light);
  Button(false, light);
  // The first click has only selected the slot; loading waits for the second press.
  EXPECT_EQ(FirstSelectedTrack(), 2);
  EXPECT_EQ(loads, 0);
  Button(true, light);
  Button(false, light);
  // Checked after the second release, so neither the second press nor its release may load a
  // further time.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(slotAtLoad, 2);
  EXPECT_EQ(CountSelectedTracks(), 1);
  EXPECT_FALSE(GetStudioInputState().ctrl);

  // A later click, far enough in time, is a plain press again.
  clock.clock().Advance(2000);
  Button(true, light);
  Button(false, light);
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace screens_test
