// Held voices changed between blocks: the AVX2 block loop keeps what a held voice's blocks share from
// block to block, so every change made to a held voice must show in the very next block exactly as the
// frame-by-frame kernels, which keep nothing, render it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/mixer/mixer_backend.h"
#include "tests/audio/mixer/mixer_test_util.h"

namespace {

struct Change {
  const char* name;
  std::function<void(const std::vector<int16_t>& other)> apply;  // between two blocks
};

// Against Block's default pitch of 0x10000, the first voice starts at 0x11000 (1.0625) and the
// three pitch entries move to about 2.7, 0.5625 and 7.
const Change kChanges[] = {
    {"pitch up to quarters", [](const auto&) { MixerUpdateSamplePitch(0, 1, 0x2B333); }},
    {"pitch down to a whole window", [](const auto&) { MixerUpdateSamplePitch(0, 1, 0x9000); }},
    {"pitch up to a gather", [](const auto&) { MixerUpdateSamplePitch(0, 1, 0x70000); }},
    {"sample gain", [](const auto&) { MixerUpdateSampleGainExt(0, 1, -1700); }},
    {"channel gain", [](const auto&) { MixerUpdateChannelGainExt(0, 1, -600); }},
    {"pan", [](const auto&) { MixerUpdateSamplePanExt(0, 1, 3000); }},
    {"gain ratio", [](const auto&) { MixerUpdateGainExtRatio(0, 1, 0.3); }},
    {"stop", [](const auto&) { MixerStopSample(0, 1); }},
    {"killed and started again on other data",
     [](const std::vector<int16_t>& other) {
       // The new block differs in data, end, pitch, start and pan, so anything kept from the old
       // voice would show in the output.
       MixerKillSample(0, 1);
       MixerSample s = mixer_test::Block(other, 3000, 0x14000);
       s.loopFlag = 2;
       s.start = 40;
       s.pan = -900;
       MixerPlaySample(&s, 1);
     }},
    {"16 tracks in between",
     [](const auto&) {
       // The tracks are thrown away; the call matters only for what it might disturb in the voices
       // before their next block.
       std::vector<int16_t> tracks(16 * 64);
       MixerSynthesize16Tracks(tracks.data(), 64);
     }},
};

// Returns 4 blocks from before the change and 8 from after it as one vector, so a difference on
// either side of the change fails the comparison. Both sample buffers live past MixerClose,
// because a play block holds only a pointer to its data.
std::vector<int16_t> Render(const Change& change, int32_t rate, bool mmx, bool scalar) {
  MixerClose();
  MixerUseScalarKernels(scalar);
  MixerOpen(8, rate);
  if (mmx) {
    MixerEnableMMX();
  } else {
    MixerDisableMMX();
  }
  const std::vector<int16_t> data = mixer_test::Ramp(6000);
  std::vector<int16_t> other = mixer_test::Ramp(4000);
  // Falls where the ramp rises, from 8300 down to -7668, so it stays within 16 bits and cannot be
  // taken for the first data.
  for (auto& x : other) x = static_cast<int16_t>(-x / 2 + 300);
  // Three looping voices with pitches 0x11000, 0x13345 and 0x1568A, starts 0, 77 and 154, and
  // gains 0, -300 and -600, so that no two are alike.
  for (int v = 0; v < 3; ++v) {
    MixerSample s = mixer_test::Block(data, 5000, 0x11000 + static_cast<uint32_t>(v) * 0x2345);
    s.loopFlag = 2;
    s.start = static_cast<uint32_t>(v) * 77;
    s.sampleGain = static_cast<int16_t>(-v * 300);
    MixerPlaySample(&s, 1);
  }
  std::vector<int16_t> out = mixer_test::RenderBlocks(4);
  change.apply(other);
  const std::vector<int16_t> after = mixer_test::RenderBlocks(8);
  out.insert(out.end(), after.begin(), after.end());
  MixerClose();
  // The kernel choice outlives this call, so it is put back for later tests.
  MixerUseScalarKernels(false);
  return out;
}

TEST(MixerHeldChange, ShowsInTheNextBlockAsFrameByFrame) {
  mixer_test::MixerReset reset;
  // Ten changes at two rates, plain and interpolating, make 40 pairs, each compared sample for
  // sample with no tolerance.
  for (const Change& change : kChanges) {
    for (const int32_t rate : {44100, 22050}) {
      for (const bool mmx : {false, true}) {
        EXPECT_EQ(Render(change, rate, mmx, false), Render(change, rate, mmx, true))
            << change.name << " at " << rate << (mmx ? ", interpolating" : ", plain");
      }
    }
  }
}

}  // namespace
