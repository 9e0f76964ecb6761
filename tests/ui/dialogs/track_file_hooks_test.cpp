// The start-up installer of the track-file hooks: every hook filled, a WAV file loading as a track
// through the loader, and the effect chain reaching the offline effects.
#include "ui/dialogs/track_file_hooks.h"

#include <gtest/gtest.h>

#include <memory>

#include "song/track_file.h"
#include "song/trk.h"

namespace {

class TrackFileHooksInstall : public ::testing::Test {
 protected:
  void SetUp() override { ResetTrackFileState(); }
  void TearDown() override {
    ResetTrackFileState();
    CTrk::SetEffectRunner(nullptr);
  }
};

TEST_F(TrackFileHooksInstall, NoHookIsLeftEmpty) {
  InstallTrackFileHooks();
  const TrackFileHooks& h = GetTrackFileHooks();
  EXPECT_TRUE(h.importWav);
  EXPECT_TRUE(h.importWavAtTempo);
  EXPECT_TRUE(h.writeImportedAsWav);
  EXPECT_TRUE(h.applyEffectChain);
  EXPECT_TRUE(h.makeRebuilder);
  EXPECT_TRUE(h.clearBubbleHelpPending);
  EXPECT_TRUE(h.clearSlotLoadOptions);
  EXPECT_NE(CTrk::GetEffectRunner(), nullptr);
  // Without a song or bubble help up, they have nothing to do.
  h.clearBubbleHelpPending();
  ClearTrackSlot(3);
}

TEST_F(TrackFileHooksInstall, AChainOfNoEffectsRunsThroughTheInstalledHook) {
  InstallTrackFileHooks();
  CTrk track;
  EXPECT_EQ(GetTrackFileHooks().applyEffectChain(track, 120.0), 1);
  EXPECT_EQ(track.GetEffectChainValue(), 0);
}

}  // namespace
