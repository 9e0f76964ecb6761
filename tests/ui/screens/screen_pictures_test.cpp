// The studio's screens in the framebuffer at every display depth, checked pixel by pixel against the
// skin images they are made of: backdrops, the nine light states, counters, meter lamps, buttons and
// the panel texts; and the same picture again after every surface was lost and restored.
#include <gtest/gtest.h>

#include <cstdio>

#include "song/plivex_event.h"
#include "tests/ui/screens/studio_fixture.h"

using namespace screens_test;

namespace {

class ScreenPictures : public StudioScreenTest, public ::testing::WithParamInterface<int> {};

// A skin rectangle on screen has some pixel that is not the backdrop's (text was drawn there).
bool DiffersFromImage(int bpp, CSongUI* ui, int entry, const RECT& screenRect) {
  CGraphicDD* backdrop = ui->GetImage(entry);
  int ox = 0, oy = 0;
  ui->GetScreenOffset(&ox, &oy);
  IDirectDrawSurface* primary = ui->GetPrimary();
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
  backdrop->Lock();
  bool differs = false;
  for (LONG y = screenRect.top; y < screenRect.bottom && !differs; ++y) {
    for (LONG x = screenRect.left; x < screenRect.right && !differs; ++x) {
      const uint8_t* s = backdrop->GetLockedPixels() + backdrop->GetPitch() * (y - oy) + (x - ox) * bpp;
      const uint8_t* p = static_cast<uint8_t*>(d.lpSurface) + d.lPitch * y + x * bpp;
      differs = std::memcmp(s, p, static_cast<size_t>(bpp == 4 ? 3 : bpp)) != 0;
    }
  }
  backdrop->Unlock();
  primary->Unlock(nullptr);
  return differs;
}

TEST_P(ScreenPictures, RemixingStudioShowsEveryLightStateCounterAndMeter) {
  Open(GetParam());
  MakeSong();
  ui->ShowRemixingStudio();
  EXPECT_EQ(ui->GetScreenType(), kScreenRemix);
  EXPECT_EQ(ui->GetPreviousScreenType(), kScreenLoading);
  // Empty slots, unselected: state 6 (set 5) on every slot.
  for (int slot = 0; slot < 16; ++slot) EXPECT_TRUE(ImageOnScreen(SkinLightEntry(5, slot))) << slot;
  EXPECT_TRUE(ImageOnScreen(kSkinHelpOff));
  EXPECT_TRUE(ImageOnScreen(kSkinQuitNormal));
  EXPECT_TRUE(ImageOnScreen(kSkinFxUnlit));
  EXPECT_TRUE(ImageOnScreen(kSkinSoloUnlit));
  EXPECT_TRUE(ImageOnScreen(kSkinLockUnlit));
  for (int lamp = 0; lamp < 4; ++lamp) EXPECT_TRUE(ImageOnScreen(SkinGroupLampEntry(0, lamp, false)));

  // Each of the nine states on slot 3, drawn from its own set.
  const int setOf[10] = {-1, 0, 2, 1, 3, 4, 5, 1, 6, 2};
  for (int state = 1; state <= 9; ++state) {
    ui->SetTrackLightState(3, state);
    ui->DrawAllTrackLights();
    EXPECT_TRUE(ImageOnScreen(SkinLightEntry(setOf[state], 3))) << "state " << state;
    // Sounding states light the group of slots 1-8.
    const bool sounds = state == 1 || state == 2 || state == 4 || state == 5;
    EXPECT_EQ(ui->GetGroupFlag(0), sounds ? 1 : 0) << state;
    EXPECT_TRUE(ImageOnScreen(SkinGroupLampEntry(0, 2, sounds))) << state;
  }

  // Counters: values beyond the ends show the end image.
  for (int bar : {0, 3, 8, 12}) {
    ui->DrawBarCounter(bar);
    EXPECT_TRUE(ImageOnScreen(SkinBarCounterEntry(std::min(bar, 8)))) << bar;
  }
  for (int beat : {0, 1, 2, 4, 7}) {
    ui->DrawBeatCounter(beat);
    EXPECT_TRUE(ImageOnScreen(SkinBeatCounterEntry(std::clamp(beat, 1, 4)))) << beat;
    ui->DrawBeatLight(beat);
    EXPECT_TRUE(ImageOnScreen(SkinBeatLightEntry(std::clamp(beat, 0, 4)))) << beat;
  }

  // Meters: silence still lights the bottom lamp; full scale all ten; half scale six.
  ui->DrawRemixMeters(0, 32767);
  for (int lamp = 0; lamp < 10; ++lamp) {
    EXPECT_TRUE(ImageOnScreen(SkinMeterLampEntry(0, lamp, lamp == 0))) << lamp;
    EXPECT_TRUE(ImageOnScreen(SkinMeterLampEntry(1, lamp, true))) << lamp;
  }
  ui->DrawRemixMeters(16384, 3275);
  for (int lamp = 0; lamp < 10; ++lamp) {
    EXPECT_TRUE(ImageOnScreen(SkinMeterLampEntry(0, lamp, lamp <= 5))) << lamp;
    EXPECT_TRUE(ImageOnScreen(SkinMeterLampEntry(1, lamp, lamp == 0))) << lamp;
  }

  // Panel texts over the backdrop: mix name, track name, labels and values.
  for (StudioTextRect r :
       {kTextMixName, kTextTrackName, kTextLeftLabel, kTextLeftValue, kTextRightLabel, kTextRightValue})
    EXPECT_TRUE(DiffersFromImage(BytesPerPixel(), ui, kSkinRemixBackdrop, ui->GetTextRect(r))) << r;
  // Nothing is written in the title rectangle of the remixing studio.
  EXPECT_FALSE(DiffersFromImage(BytesPerPixel(), ui, kSkinRemixBackdrop, ui->GetTextRect(kTextTitle)));

  const auto picture = SavePicture("remixing_" + std::to_string(GetParam()));
  std::printf("remixing studio: %s\n", picture.c_str());
}

TEST_P(ScreenPictures, CreditsRecordingAndMainMenuScreens) {
  Open(GetParam());
  ui->ShowCredits();
  EXPECT_EQ(ui->GetScreenType(), kScreenCredits);
  EXPECT_TRUE(ImageOnScreen(SkinCreditsButtonEntry(0, false)));
  EXPECT_TRUE(ImageOnScreen(SkinCreditsButtonEntry(1, false)));
  EXPECT_TRUE(ImageOnScreen(SkinCreditsButtonEntry(2, false)));
  EXPECT_TRUE(DiffersFromImage(BytesPerPixel(), ui, kSkinCreditsBackdrop, ui->GetTextRect(kTextTitle)));
  EXPECT_TRUE(ui->GetCredits().IsRunning());
  for (int i = 0; i < 40; ++i) ui->GetCredits().Tick();
  // The picture has come into the column.
  EXPECT_TRUE(DiffersFromImage(BytesPerPixel(), ui, kSkinCreditsBackdrop, ui->GetCredits().GetScreenRect()));
  std::printf("credits: %s\n", SavePicture("credits_" + std::to_string(GetParam())).c_str());

  ui->ShowRecordingStudio();
  EXPECT_EQ(ui->GetScreenType(), kScreenRecording);
  EXPECT_EQ(ui->GetPreviousScreenType(), kScreenLoading);  // the recording studio keeps the previous type
  EXPECT_FALSE(ui->GetCredits().IsRunning());
  for (int button = 0; button < 6; ++button)
    EXPECT_TRUE(ImageOnScreen(SkinRecordingButtonEntry(button, false)));
  EXPECT_TRUE(ImageOnScreen(kSkinHelpOff));
  for (int step : {0, 12, 24}) {
    ui->DrawInputMeter(step == 0 ? 0 : step == 12 ? 14765 : 32767);  // 14765 is -23 on the level scale
    EXPECT_TRUE(ImageOnScreen(SkinInputMeterEntry(step))) << step;
  }
  ui->DrawRecordingMeters(32767, 0);
  for (int lamp = 0; lamp < 10; ++lamp) {
    EXPECT_TRUE(ImageOnScreen(SkinMeterLampEntry(0, lamp, true)));
    EXPECT_TRUE(ImageOnScreen(SkinMeterLampEntry(1, lamp, false)));
  }

  ui->ShowMainMenu();
  EXPECT_EQ(ui->GetScreenType(), kScreenMainMenu);
  for (int button = 0; button < 7; ++button)
    EXPECT_TRUE(ImageOnScreen(SkinMainMenuButtonEntry(button, false)));
}

TEST_P(ScreenPictures, LostSurfacesComeBackByteForByte) {
  Open(GetParam());
  MakeSong();
  ui->SetTrackLightState(0, 1);
  ui->SetTrackLightState(9, 9);
  ui->ShowRemixingStudio();
  ui->DrawBarCounter(5);
  ui->DrawRemixMeters(20000, 9000);
  const std::vector<uint8_t> before = Frame();

  plivex_display::LoseAllSurfaces();
  EXPECT_EQ(ui->GetPrimary()->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(ui->GetImage(kSkinRemixBackdrop)->GetSurface()->IsLost(), DDERR_SURFACELOST);
  ASSERT_EQ(ui->RestoreSurfaces(), 1);
  ui->ResetMeterLamps();
  ui->Redraw();
  ui->DrawBarCounter(5);
  ui->DrawRemixMeters(20000, 9000);
  EXPECT_EQ(Frame(), before);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenPictures, ::testing::Values(8, 15, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 15   ? std::string("Bits16_555")
                                  : info.param == 16 ? std::string("Bits16_565")
                                                     : "Bits" + std::to_string(info.param);
                         });

}  // namespace
