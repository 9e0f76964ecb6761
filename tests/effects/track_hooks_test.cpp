// A track file that must be fitted to the song tempo loads through the effects' processor.
#include "effects/track_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "song/sample.h"
#include "song/trk.h"
#include "tests/song/track_file_fixture.h"

namespace {

// Checks that loading a track file with a target tempo changes the sample's length by the ratio of
// the two tempi. The fixture installs the hooks before either test runs and writes a 100 BPM file
// holding one sample. Each test loads that file twice, first without fitting for a baseline
// length, then with fitting, and compares the two.
class EffectTrackHooks : public trackfile_test::TrackFileTest {
 protected:
  EffectTrackHooks() { InstallEffectTrackFileHooks(); }

  CString TrackAt100(int32_t pitchToTempo, int32_t stretchToTempo) {
    trackfile_test::TrackFileSpec s = Spec(8);  // 100 BPM
    s.pitchToTempo = pitchToTempo;
    s.stretchToTempo = stretchToTempo;
    s.pitchRatio = 1.0;
    s.stretchRatio = 1.0;
    trackfile_test::SampleSpec a;
    a.frames = 8000;
    s.samples = {trackfile_test::SampleStream(a)};
    s.memorySize = 40000;
    return Write("fit.trk", trackfile_test::BuildTrackFile(s));
  }
};

TEST_F(EffectTrackHooks, TempoFittingStretchesTheSamples) {
  const CString path = TrackAt100(0, 1);
  std::unique_ptr<CTrk> plain(LoadTrackFile(path, 0, 1.0, 1.0, 0, 0, 1, 0, nullptr, 0.0, 0.0));
  ASSERT_NE(plain, nullptr);
  const uint32_t n = plain->GetSample(0)->GetDataLength() / 2;
  std::unique_ptr<CTrk> fitted(LoadTrackFile(path, 0, 1.0, 1.0, 0, 1, 1, 0, nullptr, 120.0, 0.0));
  ASSERT_NE(fitted, nullptr);
  // Adding 0.5 before truncating rounds to the nearest frame: 8000 frames at 100 BPM become
  // 6666.67, so 6667, at 120.
  EXPECT_EQ(fitted->GetSample(0)->GetDataLength() / 2,
            static_cast<uint32_t>(std::trunc(n * 100.0 / 120.0 + 0.5)));
  EXPECT_EQ(CurrentPool, &pool_);
}

TEST_F(EffectTrackHooks, PitchFittingResamplesTheSamples) {
  const CString path = TrackAt100(1, 0);
  std::unique_ptr<CTrk> plain(LoadTrackFile(path, 0, 1.0, 1.0, 0, 0, 1, 0, nullptr, 0.0, 0.0));
  ASSERT_NE(plain, nullptr);
  const uint32_t n = plain->GetSample(0)->GetDataLength() / 2;
  std::unique_ptr<CTrk> fitted(LoadTrackFile(path, 0, 1.0, 1.0, 1, 0, 1, 0, nullptr, 80.0, 0.0));
  ASSERT_NE(fitted, nullptr);
  // A slower target lengthens the sample, 8000 frames to about 10000, with two frames of tolerance
  // for resampling.
  EXPECT_NEAR(fitted->GetSample(0)->GetDataLength() / 2.0, n * 100.0 / 80.0, 2.0);
}

}  // namespace
