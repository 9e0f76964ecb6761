// The screen object's life and set-up: the centring origin, the choice of skin archive, skin loading
// that fails on a missing entry or a full pool, lights from the song's state words, the song's calls
// reaching the screen, and what is drawn only when it changed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/widgets/answerer.h"
#include "resources/strings.h"
#include "song/plivex_event.h"
#include "song/trk.h"
#include "tests/ui/screens/studio_fixture.h"
#include "tools/skin/skin_files.h"

using namespace screens_test;
using plivex_widgets::Answerer;

namespace {

// Drawing is detected by marks: Mark paints a rectangle straight onto the primary surface, the
// screen object then runs, and Marked tells whether the paint is still there. A mark that is gone
// means something was drawn over it, so a rectangle must be marked after the last full redraw and
// before the call being tested.
class StudioObject : public StudioScreenTest {
 protected:
  // A colour-filled square on the screen.
  void Mark(const RECT& r) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // At 32 bits this fill is stored as the bytes 01 00 00 00, low byte first, and those first two
    // bytes are what Marked looks for.
    fx.dwFillColor = 1;
    // Blt takes a pointer to a non-const RECT, so it is given a copy.
    RECT copy = r;
    ASSERT_EQ(ui->GetPrimary()->Blt(&copy, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  }
  bool Marked(const RECT& r) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ui->GetPrimary()->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
    // One pixel stands for the whole rectangle, two in from its top left corner. The rectangle
    // must therefore be at least three pixels wide and high, and a drawing that misses that pixel
    // goes unnoticed. Rows are stepped by lPitch, which can be larger than the visible width.
    const uint8_t* p =
        static_cast<uint8_t*>(d.lpSurface) + d.lPitch * (r.top + 2) + (r.left + 2) * BytesPerPixel();
    const bool marked = p[0] == 1 && p[1] == 0;
    ui->GetPrimary()->Unlock(nullptr);
    return marked;
  }
  // Takes the place and size from the skin table, so no image needs to be loaded, and moves them
  // by the centring origin. The entry must be in the table because the result is dereferenced at
  // once. Right and bottom are exclusive.
  RECT ScreenRectOf(int entry) {
    const SkinEntry& e = *FindSkinEntry(entry);
    int ox = 0, oy = 0;
    ui->GetScreenOffset(&ox, &oy);
    return {ox + e.x, oy + e.y, ox + e.x + e.width, oy + e.y + e.height};
  }
};

TEST_F(StudioObject, ConstructionState) {
  // No display is opened and no skin is loaded here, so the values below come from the constructor
  // and SetMainWindow alone.
  MakeObject();
  EXPECT_EQ(ui->GetScreenType(), kScreenLoading);
  EXPECT_EQ(ui->GetPreviousScreenType(), kScreenLoading);
  EXPECT_EQ(ui->Mouse().pressedElement, -1);
  EXPECT_EQ(ui->Mouse().pressedLight, 99);
  EXPECT_EQ(ui->Mouse().pressedButton, 99);
  EXPECT_EQ(ui->GetPan(), 64);
  EXPECT_EQ(ui->GetPitch(), 0);
  EXPECT_EQ(ui->GetVolume(), 75);
  EXPECT_EQ(ui->GetTempo(), 120);
  EXPECT_EQ(ui->IsTempoMode(), 1);
  EXPECT_EQ(ui->IsPitchMode(), 0);
  EXPECT_EQ(ui->GetDisplayDepth(), 8);
  EXPECT_EQ(ui->GetArchiveDepth(), 8);
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(ui->GetTrackLightState(slot), 6);
  EXPECT_EQ(ui->GetCurrentFont(), ui->GetFont(3));
  EXPECT_STREQ(ui->GetRuntimeClass()->m_lpszClassName, "CSongUI");
  EXPECT_EQ(ui->GetRuntimeClass()->m_wSchema, 9u);
  // The bubble draws with the screen's fonts while the screen object lives, and with none after.
  EXPECT_EQ(GetBubbleStudioLink().bold, ui->GetFont(1));
  Close();
  EXPECT_EQ(GetBubbleStudioLink().bold, nullptr);
  EXPECT_EQ(GetBubbleStudioLink().normal, nullptr);
}

TEST_F(StudioObject, OriginCentresTheSkinBelowHalfTheBanner) {
  struct Case {
    int width, height, banner, x, y;
  };
  // The expected origins fit a skin of 640 by 480. At 1024x768 with a banner of 60, x is (1024 -
  // 640) / 2 = 192 and y is (768 - 480) / 2 + 60 / 2 = 174. At 600x400 both differences are
  // negative and the origin stays at 0.
  for (const Case& c : {Case{1024, 768, 60, 192, 174}, Case{800, 600, 60, 80, 90}, Case{640, 480, 0, 0, 0},
                        Case{640, 480, 60, 0, 30}, Case{600, 400, 0, 0, 0}}) {
    Close();
    Configure(32, c.width, c.height);
    MakeObject();
    // SetLayout works the origin out from the display size and the banner height, so both must be
    // in place before it is called.
    Shell().bannerHeight = c.banner;
    ui->SetLayout();
    int x = -1, y = -1;
    ui->GetScreenOffset(&x, &y);
    EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    // Text and hot rectangles are moved by the same origin: at 1024x768 the title's left edge is
    // 215 + 192 = 407.
    EXPECT_EQ(ui->GetTextRect(kTextTitle).left, 215 + c.x);
    EXPECT_EQ(ui->GetTextRect(kTextTitle).bottom, 30 + c.y);
    EXPECT_EQ(ui->GetPanelHotRect(kHotRightPanel).left, 365 + c.x);
    EXPECT_EQ(GetBubbleStudioLink().originY, c.y);
  }
}

// Start-up pauses on its picture with nothing running that would present the screen: the window must
// show the picture during the pause, not the black it opened with.
TEST_F(StudioObject, TheStartUpPictureIsInTheWindowDuringItsPause) {
  Close();
  Configure(32, 800, 600);
  ASSERT_TRUE(plivex_display::OpenScreenWindow("Plivex Studio Demo", false));
  // Stands in for the clock, so a pause in the code under test lands in SleepMs. Time only jumps
  // forward there, with no real waiting, and the first pause of a second or more is used to copy
  // both the framebuffer and the window.
  struct WindowAtPause : MillisecondClock {
    DWORD now = 1000;
    std::vector<uint32_t> window, frame;
    DWORD NowMs() override { return now; }
    void SleepMs(DWORD ms) override {
      now += ms;
      // Short sleeps are passed over, and once the window has been copied later pauses leave the
      // copy alone.
      if (ms < 1000 || !window.empty()) return;
      frame = plivex_display::CaptureScreen();
      SDL_Window* w = nullptr;
      // SDL numbers its windows with small integers and returns null for an unknown id, so trying
      // ids upwards from 1 finds the window without a handle to it.
      for (Uint32 id = 1; id < 4096 && !w; ++id) w = SDL_GetWindowFromID(id);
      SDL_Surface* surface = w ? SDL_GetWindowSurface(w) : nullptr;
      // Leaving here keeps the window copy empty, which the size check after the loading then
      // reports.
      if (!surface || surface->w != 800 || surface->h != 600) return;
      SDL_LockSurface(surface);
      for (int y = 0; y < 600; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                            static_cast<ptrdiff_t>(surface->pitch) * y);
        for (int x = 0; x < 800; ++x) {
          Uint8 r = 0, g = 0, b = 0;
          SDL_GetRGB(row[x], surface->format, &r, &g, &b);
          // Packed as 0x00RRGGBB, the layout CaptureScreen returns, so the two vectors can be
          // compared directly: r 0x12, g 0x34, b 0x56 becomes 0x123456.
          window.push_back(uint32_t{r} << 16 | uint32_t{g} << 8 | b);
        }
      }
      SDL_UnlockSurface(surface);
    }
  } pause;
  SetMillisecondClock(&pause);
  MakeObject();
  ASSERT_EQ(ui->InitDirectDraw(FALSE), 0);
  ASSERT_EQ(ui->OpenGraphicsFile(), 0);
  {
    CPoolGuard guard(&pool);
    EXPECT_EQ(ui->LoadGraphics(), 0);
  }
  // The fixture's clock is put back and the window closed before the checks below, because a
  // failed ASSERT returns at once and pause is a local that ends with the test.
  SetMillisecondClock(&clock.clock());
  plivex_display::CloseScreenWindow();
  ASSERT_EQ(pause.window.size(), size_t{800 * 600}) << "no pause, or no window to read";
  const size_t lit = static_cast<size_t>(
      std::count_if(pause.frame.begin(), pause.frame.end(), [](uint32_t p) { return p != 0; }));
  // Without this, a black window would match a black framebuffer and pass. More than a quarter of
  // the 480000 pixels, 120000, must be lit.
  ASSERT_GT(lit, pause.frame.size() / 4) << "the start-up picture is not on the screen";
  EXPECT_TRUE(pause.window == pause.frame);
}

TEST_F(StudioObject, SkinArchiveChoiceByDepthSuffixAndWhatTheDisplayCanShow) {
  // The file name is "studio2_", the suffix, then the depth, so "_deu" at 8 bits gives two
  // underscores: studio2__deu8.zdf. The fallback flag is 1 when the display's own depth and suffix
  // did not supply the file; a 15-bit display counts the 16-bit file as its own. The archive depth
  // keeps its constructed 8 for a direct choice, even of studio2_16.zdf, and becomes 16 only in
  // the "_fra" row, where that file is a fallback.
  struct Case {
    int depth;
    const char* suffix;
    std::vector<const char*> files;
    const char* chosen;  // nullptr: none
    BOOL fallback;
    int archiveDepth;
  };
  const Case cases[] = {
      {32, "", {"studio2_8.zdf"}, "studio2_8.zdf", 1, 8},
      {32, "", {"studio2_32.zdf", "studio2_8.zdf"}, "studio2_8.zdf", 1, 8},
      {16, "", {"studio2_16.zdf", "studio2_8.zdf"}, "studio2_16.zdf", 0, 8},
      {24, "", {"studio2_24.zdf"}, "studio2_24.zdf", 0, 8},
      {15, "", {"studio2_16.zdf"}, "studio2_16.zdf", 0, 8},
      {8, "_deu", {"studio2__deu8.zdf", "studio2_8.zdf"}, "studio2__deu8.zdf", 0, 8},
      {32, "_deu", {"studio2__deu8.zdf", "studio2_8.zdf"}, "studio2__deu8.zdf", 1, 8},
      {16, "_fra", {"studio2_16.zdf"}, "studio2_16.zdf", 1, 16},
      // Pictures the display cannot show are never chosen.
      {32, "", {"studio2_16.zdf", "studio2_24.zdf"}, nullptr, 1, 8},
      {16, "", {"studio2_24.zdf"}, nullptr, 1, 8},
      {24, "", {}, nullptr, 1, 8},
  };
  for (const Case& c : cases) {
    Close();
    Configure(c.depth, 800, 600);
    // A new folder for each row keeps one row's files from being found by the next.
    const fs::path folder = plivex_test::MakeTempDir("choice");
    fs::create_directories(folder / "drivers");
    // The files hold a single byte, so the choice can rest only on which names are present.
    for (const char* f : c.files) std::ofstream(folder / "drivers" / f) << "x";
    UseProgramFolder(folder);
    MakeObject();
    ui->SetLanguageSuffix(c.suffix);
    ASSERT_EQ(ui->InitDirectDraw(FALSE), 0);
    const std::string path = ui->GetSkinPath();
    if (c.chosen) {
      EXPECT_EQ(path, LinuxPathToWindows((folder / "drivers" / c.chosen).string())) << c.depth << c.suffix;
    } else {
      EXPECT_EQ(path, "") << c.depth;
      // The queued IDOK answers the message box that would otherwise wait for a person, and Seen
      // keeps its text for the check.
      Answerer answers;
      answers.MessageBox(IDOK);
      EXPECT_EQ(ui->OpenGraphicsFile(), kScreenFailure);
      ASSERT_EQ(answers.Seen().size(), 1u);
      EXPECT_EQ(answers.Seen()[0].text, LoadStringText(101));
    }
    EXPECT_EQ(ui->IsFallback(), c.fallback) << c.depth << " " << path;
    EXPECT_EQ(ui->GetArchiveDepth(), c.archiveDepth) << c.depth << " " << path;
    // A 15-bit mode also has 16-bit pixels but lays them out as 5-5-5, so only depth 16 reports
    // 565.
    EXPECT_EQ(ui->Is565(), c.depth == 16 ? 1 : 0);
  }
}

TEST_F(StudioObject, DamagedArchiveAndMissingEntryStopTheLoading) {
  Configure(32, 800, 600);
  // The generated skin as this test's copy holds it (the reader opens files exclusively, and other
  // test processes read the build's own).
  const fs::path copy = plivex_test::MakeTempDir("full") / "studio2_8.zdf";
  fs::copy_file(program / "drivers" / "studio2_8.zdf", copy);
  // A header that is not a skin archive.
  std::ofstream(program / "drivers" / "studio2_8.zdf", std::ios::trunc) << std::string(64, 'z');
  MakeObject();
  ASSERT_EQ(ui->InitDirectDraw(FALSE), 0);
  {
    Answerer answers;
    answers.MessageBox(IDOK);
    EXPECT_EQ(ui->OpenGraphicsFile(), kScreenFailure);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].text, LoadStringText(111));
  }
  Close();

  // The generated skin without its last 100 entries.
  CImageArchive full;
  ASSERT_EQ(full.Open(LinuxPathToWindows(copy.string()).c_str()), 1) << full.GetLastError();
  ASSERT_EQ(full.Load(), 1);
  std::vector<ArchiveItem> items;
  // Archive entries are numbered from 1, so the loop includes its upper bound and leaves out
  // exactly the last 100.
  for (int n = 1; n <= kSkinEntryCount - 100; ++n) {
    const ImageArchiveRecord* r = full.GetRecord(n);
    const BYTE* data = full.GetEntry(n);
    // The entry's bytes are copied into the item, so the archive can be closed before the new one
    // is written.
    items.push_back({r->name, r->homeX, r->homeY, std::vector<uint8_t>(data, data + r->size)});
  }
  full.Close();
  plivex_test::WriteBytes(program / "drivers" / "studio2_8.zdf", WriteImageArchive(items));
  MakeObject();
  ASSERT_EQ(ui->InitDirectDraw(FALSE), 0);
  ASSERT_EQ(ui->OpenGraphicsFile(), 0);
  CPoolGuard guard(&pool);
  // The shortened archive has a valid header and opens normally; the gap shows only when the
  // loading asks for an entry that is not there. Only the low word of the result is compared,
  // where 0xFFFF marks the failure.
  EXPECT_EQ(ui->LoadGraphics() & 0xFFFF, 0xFFFF);
}

TEST_F(StudioObject, SkinPoolTooSmallFailsTheLoadingWithoutHarm) {
  Configure(32, 800, 600);
  Shell().mainWindowHandle = main;
  Shell().mainWindow = CWnd::FromHandle(main);
  // The steps of MakeObject are written out here because it would reserve the full skin pool.
  // These 65536 bytes hold the screen object but not its images. Storing the object in the
  // fixture's ui lets TearDown delete it.
  ASSERT_EQ(pool.ReserveMemoryPool(0x10000), 1);
  CPoolGuard guard(&pool);
  ui = new CSongUI;
  ASSERT_NE(ui, nullptr);
  ui->SetMainWindow(Shell().mainWindow);
  ASSERT_EQ(ui->InitDirectDraw(FALSE), 0);
  ASSERT_EQ(ui->OpenGraphicsFile(), 0);
  Answerer answers;
  answers.MessageBox(IDOK);
  EXPECT_EQ(ui->LoadGraphics(), kScreenFailure);
  // The pool says why (string 26) rather than the images failing without a word.
  ASSERT_EQ(answers.Seen().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with string 26 and allows more text after it.
  EXPECT_EQ(answers.Seen()[0].text.rfind(LoadStringText(26), 0), 0u);
  // What was loaded still draws.
  ui->ShowRemixingStudio();
}

TEST_F(StudioObject, TheRealSkinFitsThePoolWithRoomToSpare) {
  Open(32);
  size_t used = 0;
  // Adds up the chunks in use. LastByte is the chunk's own last byte, hence the 1 added to each
  // difference.
  for (size_t i = 0; i < pool.GetChunkCount(); ++i)
    if (pool.GetChunk(i).IsInUse())
      used += static_cast<size_t>(pool.GetChunk(i).LastByte() - pool.GetChunk(i).FirstByte()) + 1;
  EXPECT_GT(used, size_t{0});
  // Half as much again as is used must still fit, so about a third of the pool stays free: with
  // 2000000 bytes in use the pool needs at least 3000000.
  EXPECT_LT(used * 3 / 2, size_t{StudioSkinPoolBytes()} + 1);
  EXPECT_GE(StudioSkinPoolBytes(), static_cast<DWORD>(kSkinPoolSize));
}

TEST_F(StudioObject, LightStatesFromTheSongsStateWords) {
  Open(32);
  short state[kSnapshotWords] = {};
  // Each word belongs to the image number at the same index below. With a low byte of zero the
  // high byte alone decides: 0x000 gives 6, 0x100 gives 7, 0x200 gives 8 and 0x300 gives 9. The
  // words with a nonzero low byte give 1 to 5.
  const WORD words[] = {0x111, 0x115, 0x103, 0x10B, 0x109, 0x300, 0x000, 0x100, 0x200};
  const int images[] = {1, 5, 2, 4, 3, 9, 6, 7, 8};
  for (int i = 0; i < 9; ++i) state[i] = static_cast<short>(words[i]);
  state[kSnapCurrentSlot] = 4;
  state[kSnapFxAny] = 1;
  state[kSnapBankAny] = 1;
  state[kSnapSoloAny] = 1;
  state[kSnapLockHeld] = 1;
  ui->SetTrackLights(state);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ui->GetTrackLightState(i), images[i]) << std::hex << words[i];
  EXPECT_EQ(ui->GetCurrentSlotCode(), 4);
  EXPECT_EQ(ui->GetFxState(), 1);
  EXPECT_EQ(ui->GetBankState(), 1);
  EXPECT_EQ(ui->GetSoloState(), 1);
  EXPECT_EQ(ui->GetLockState(), 1);
  ui->ShowRemixingStudio();
  for (int entry : {kSkinFxLit, kSkinSoloLit, kSkinLockLit}) EXPECT_TRUE(ImageOnScreen(entry));
  EXPECT_TRUE(ImageOnScreen(SkinGroupLampEntry(0, 0, true)));
  // Index 8 lies in the second group of eight, but its word, 0x200, does not light that group's
  // lamp.
  EXPECT_TRUE(ImageOnScreen(SkinGroupLampEntry(1, 0, false)));

  // Slots run from 0 to 15. Calls outside that range are accepted, and a read there gives 0, which
  // is none of the states 1 to 9.
  ui->SetTrackLightState(16, 3);
  ui->SetTrackLightState(-1, 3);
  EXPECT_EQ(ui->GetTrackLightState(20), 0);
  EXPECT_EQ(ui->GetTrackLightState(-1), 0);
}

TEST_F(StudioObject, UpdatesDrawOnlyWhatChanged) {
  Open(32);
  ui->ShowRemixingStudio();
  const RECT slot0 = ScreenRectOf(SkinLightEntry(0, 0));
  const RECT slot1 = ScreenRectOf(SkinLightEntry(0, 1));
  const RECT lamp = ScreenRectOf(SkinMeterLampEntry(1, 3, false));
  const RECT group = ScreenRectOf(SkinGroupLampEntry(1, 0, false));
  const RECT fx = ScreenRectOf(kSkinFxUnlit);
  // Marked after the full draw, so each rectangle that loses its mark was drawn again by the calls
  // below.
  for (const RECT& r : {slot0, slot1, lamp, group, fx}) Mark(r);

  short state[kSnapshotWords] = {};
  for (int i = 0; i < 16; ++i) state[i] = 0;  // state 6, as now
  state[0] = static_cast<short>(0x111);       // slot 0 sounds
  ui->SetTrackLights(state);
  // SetTrackLights only takes over the state words; the drawing happens here.
  ui->UpdateTrackLights();
  EXPECT_FALSE(Marked(slot0));
  EXPECT_TRUE(Marked(slot1));
  EXPECT_TRUE(Marked(group));  // slots 9-16 stay silent
  EXPECT_TRUE(Marked(fx));
  EXPECT_EQ(ui->GetGroupFlag(0), 1);
  EXPECT_EQ(ui->GetGroupFlag(1), 0);

  // A second pass with nothing new draws nothing.
  Mark(slot0);
  ui->SetTrackLights(state);
  ui->UpdateTrackLights();
  EXPECT_TRUE(Marked(slot0));

  // The right meter's lamp 3 changes only when the level crosses it.
  ui->DrawRemixMeters(0, 0);
  EXPECT_TRUE(Marked(lamp));
  // A level of exactly three steps lights lamp 3 and not yet lamp 4, so lamp n comes on at n times
  // kLevelPerLamp. The second argument is the right meter, meter 1.
  ui->DrawRemixMeters(0, 3 * kLevelPerLamp);
  EXPECT_FALSE(Marked(lamp));
  EXPECT_TRUE(ui->IsMeterLampLit(1, 3));
  EXPECT_FALSE(ui->IsMeterLampLit(1, 4));
}

TEST_F(StudioObject, TheSongReachesTheScreenThroughItsView) {
  Open(32);
  MakeSong();
  ui->ShowRemixingStudio();
  // The name with the mix's size, on every full redraw.
  CString sizeText;
  song->GetSizeText(sizeText);
  EXPECT_STREQ(ui->GetMixName(), sizeText.c_str());
  EXPECT_NE(std::string(ui->GetMixName()).find(" Meg"), std::string::npos);
  ui->ShowRemixingStudio();
  EXPECT_STREQ(ui->GetMixName(), sizeText.c_str());
  CSongView* view = song->GetSongUI();
  ASSERT_EQ(view, static_cast<CSongView*>(ui));
  // The first argument picks the value: 1 is tempo here and pitch in ShowPitchOrVolume, where 0 is
  // volume and also switches the panel back from pitch mode.
  view->ShowTempoOrPan(1, 140);
  EXPECT_EQ(ui->GetTempo(), 140);
  view->ShowPitchOrVolume(1, -5);
  EXPECT_EQ(ui->IsPitchMode(), 1);
  EXPECT_EQ(ui->GetPitch(), -5);
  view->ShowPitchOrVolume(0, 40);
  EXPECT_EQ(ui->IsPitchMode(), 0);
  EXPECT_EQ(ui->GetVolume(), 40);
  view->DrawBarCounter(3);
  EXPECT_TRUE(ImageOnScreen(SkinBarCounterEntry(3)));
  view->DrawTransportButtonLit(kPlayButton);
  EXPECT_TRUE(ImageOnScreen(SkinTransportEntry(kPlayButton, true)));
  EXPECT_EQ(view->GetScreenType(), 0);

  // The song's own step: its state snapshot lights the screen.
  song->GetStateSnapshot(const_cast<SHORT*>(song->GetUIState()));
  view->SetTrackLights(song->GetUIState());
  view->UpdateTrackLights();
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(ui->GetTrackLightState(slot), 6);

  // The track panel follows the current track.
  CTrk* track = song->GetSlotTrack(0);
  ASSERT_NE(track, nullptr);
  view->ShowTrackInfo(track);
  EXPECT_STREQ(ui->GetTrackName(), track->GetName());
  EXPECT_EQ(ui->GetPan(), track->GetPan());
}

TEST_F(StudioObject, SelectionLightsFollowTheSlotsContent) {
  Open(32);
  MakeSong();
  ui->ShowRemixingStudio();
  // Selecting a light also selects the track in the song, which is why a song must exist before
  // this call.
  ui->SelectOneLight(2);
  EXPECT_EQ(ui->GetTrackLightState(2), 8);  // selected and empty
  EXPECT_TRUE(song->GetSlotTrack(2)->IsSelected());
  // The image row is not simply the state less one: state 8 is drawn from row 6, while state 6
  // below is drawn from row 5.
  EXPECT_TRUE(ImageOnScreen(SkinLightEntry(6, 2)));
  ui->SelectAllLights();
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(ui->GetTrackLightState(slot), 8);
  ui->DeselectAllLights();
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(ui->GetTrackLightState(slot), 6);
  EXPECT_FALSE(song->GetSlotTrack(2)->IsSelected());
  EXPECT_TRUE(ImageOnScreen(SkinLightEntry(5, 2)));
  // The slot comes first here and the image row second, the reverse of SkinLightEntry.
  ui->DrawTrackLightAs(5, 2);
  EXPECT_TRUE(ImageOnScreen(SkinLightEntry(2, 5)));
}

TEST_F(StudioObject, NothingIsDrawnWhileDrawingIsDisabledOrABubbleShows) {
  Open(32);
  MakeSong();
  ui->ShowRemixingStudio();
  const std::vector<uint8_t> before = Frame();
  Shell().drawingEnabled = 0;
  // The new light state and the tempo of 99 give the drawing calls something different to show, so
  // an unchanged frame means that they were held back.
  ui->SetTrackLightState(0, 1);
  ui->DrawAllTrackLights();
  ui->ShowTempo(99);
  ui->DrawBarCounter(7);
  ui->ShowCredits();
  ui->GetCredits().Stop();
  EXPECT_EQ(Frame(), before);
  Shell().drawingEnabled = 1;

  CBubbleHelp help((LinuxPathToWindows((program / "drivers" / "ehelp.txt").string())).c_str());
  Shell().bubbleHelp = &help;
  SetForegroundWindow(main);
  help.SetKeyAndCaptionText("hlpx_quit", "Quit");
  help.Show();
  ASSERT_TRUE(help.IsShowing());
  ui->SetScreenType(kScreenRemix);
  // The light and tempo set above have still not been drawn, so a redraw that got through would
  // change the frame.
  ui->Redraw();
  EXPECT_EQ(ui->GetScreenType(), kScreenRemix);
  EXPECT_EQ(Frame(), before);
  help.Hide();
  // The bubble is a local object, so the shell must let go of its address before the test ends.
  Shell().bubbleHelp = nullptr;
}

TEST_F(StudioObject, RestoreThatFailsReportsTheResult) {
  Open(32);
  plivex_display::LoseAllSurfaces();
  plivex_display::SetRestoreFailsForTest(true);
  Answerer answers;
  answers.MessageBox(IDOK);
  // The result is 0 although the restore failed; the failure is told through the message box
  // alone.
  EXPECT_EQ(ui->RestoreSurfaces(), 0);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text.rfind("Error restoring primary: ", 0), 0u);
  // The switch lies outside the fixture's object, so it is turned off here for whatever restores
  // surfaces next.
  plivex_display::SetRestoreFailsForTest(false);
}

}  // namespace

namespace {

// Panel text is judged by its pixels: two captures differ when the text changed, and green pixels
// mean that some text is there. The words themselves are not read.
class PanelTexts : public StudioScreenTest {
 protected:
  // Pixels of a screen rectangle in the framebuffer (32 bits), 0x00RRGGBB.
  std::vector<uint32_t> Pixels(const RECT& r) {
    // The capture holds the whole screen row by row with no padding, so the pixel at x, y is at y
    // * width + x.
    const std::vector<uint32_t> screen = plivex_display::CaptureScreen();
    const int width = plivex_display::CurrentScreenMode().width;
    std::vector<uint32_t> out;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) out.push_back(screen[static_cast<size_t>(y) * width + x]);
    return out;
  }
  // The pixels are 0x00RRGGBB while the GetRValue family expects red in the low byte, so red and
  // blue are read swapped. That changes nothing, since both have the same limit of 80 and green is
  // the middle byte either way: 0x0000C800 gives green 200 and counts.
  static bool HasPanelGreen(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
      if (GetGValue(p) > 150 && GetRValue(p) < 80 && GetBValue(p) < 80) return true;
    return false;
  }
};

TEST_F(PanelTexts, ValuesChangeTheirPanelsModeOnlyOnTheRemixingStudio) {
  Open(32);
  MakeSong();
  ui->ShowRemixingStudio();
  const RECT left = ui->GetTextRect(kTextLeftValue);
  const std::vector<uint32_t> tempo = Pixels(left);
  EXPECT_TRUE(HasPanelGreen(tempo));
  ui->ShowPan(64);
  EXPECT_EQ(ui->IsTempoMode(), 0);
  const std::vector<uint32_t> centre = Pixels(left);
  EXPECT_NE(centre, tempo);
  ui->ShowPan(0);
  EXPECT_NE(Pixels(left), centre);
  // Puts the left panel back in tempo mode before the screen changes, so that a pan shown
  // elsewhere would be caught if it switched the mode.
  ui->ShowTempoOrPan(1, 133);
  EXPECT_EQ(ui->IsTempoMode(), 1);

  // Elsewhere the values are kept, the modes stay and nothing is drawn in the panel.
  ui->ShowRecordingStudio();
  // Captured after the screen change, since the comparison below is with this studio's own picture
  // and not the remixing studio's.
  const std::vector<uint32_t> recording = Pixels(left);
  ui->ShowPan(10);
  ui->ShowPitch(3);
  EXPECT_EQ(ui->GetPan(), 10);
  EXPECT_EQ(ui->GetPitch(), 3);
  EXPECT_EQ(ui->IsTempoMode(), 1);
  EXPECT_EQ(ui->IsPitchMode(), 0);
  EXPECT_EQ(Pixels(left), recording);
  // The recording studio's title is the mix name; the progress line draws on any screen.
  EXPECT_TRUE(HasPanelGreen(Pixels(ui->GetTextRect(kTextTitle))));
  ui->ShowProgressText("Loading .....", TRUE);
  const std::vector<uint32_t> progress = Pixels(ui->GetTextRect(kTextMixName));
  EXPECT_TRUE(HasPanelGreen(progress));
  // With the fill, the line's background is black.
  EXPECT_EQ(progress.front(), RGB(0, 0, 0));

  // Back on the remixing studio the panel shows the kept values in the kept modes.
  ui->ShowRemixingStudio();
  // Still the 133 set before leaving; the pan of 10 was kept beside it without taking over the
  // panel.
  EXPECT_EQ(ui->GetTempo(), 133);
  EXPECT_TRUE(HasPanelGreen(Pixels(left)));
}

TEST_F(PanelTexts, MixNameWithSizeFitsItsLine) {
  Open(32);
  MakeSong();
  song->SetMixName("A mix with a name far too long for the panel's mix line, even at its widest");
  ui->ShowRemixingStudio();
  ui->RefreshMixNameAndTempo(song);
  const RECT line = ui->GetTextRect(kTextMixName);
  // The shortened text keeps to the rectangle: the columns just outside it are the backdrop's.
  const std::vector<uint32_t> inside = Pixels(line);
  EXPECT_TRUE(HasPanelGreen(inside));
  // Six columns on each side are enough to show text that runs past the rectangle; right is
  // exclusive, so the strip on that side starts at line.right itself.
  const RECT outsideLeft = {line.left - 6, line.top, line.left, line.bottom};
  EXPECT_FALSE(HasPanelGreen(Pixels(outsideLeft)));
  const RECT outsideRight = {line.right, line.top, line.right + 6, line.bottom};
  EXPECT_FALSE(HasPanelGreen(Pixels(outsideRight)));
  // The kept copy holds what its 80-character field can.
  CString sizeText;
  song->GetSizeText(sizeText);
  // The 80 characters include the closing null, which leaves 79 for text. The kept copy is cut
  // there, not at the width of the panel's line.
  EXPECT_EQ(std::string(ui->GetMixName()), std::string(sizeText).substr(0, 79));
}

}  // namespace
