// The block synthesizer's arithmetic: the linear gain, the envelope, positions at integer and fractional
// pitches, loop wrap, one-shot end, the 22050-Hz geometry, saturation, peaks and the 16-track render.
// Ramp-valued samples show exactly which source sample each output frame came from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/audio/mixer/mixer_test_util.h"

namespace {

using mixer_test::Block;
using mixer_test::PlainFull;
using mixer_test::Ramp;
using mixer_test::RampValue;
using mixer_test::RenderBlocks;
using mixer_test::Voice;

TEST(MixerLinearGain, Table) {
  struct Row {
    int32_t h;
    int32_t gain;
  };
  const Row rows[] = {
      {100000, 32767},           // above full scale counts as full scale
      {0, 32767},                // full scale
      {-1, 32767},               //
      {-32768, 24576},           // half an octave: linear between octaves
      {-65536, 16384},           // one octave
      {-98304, 12288},           // one and a half
      {-65536 * 4, 2048},        //
      {-65536 * 15, 1},          // fifteen octaves
      {-65536 * 15 + 65535, 1},  //
      {-65536 * 15 - 1, 0},      // below fifteen octaves
      {-65536 * 16, 0},          // the floor of a side
      {-65536 * 32, 0},          // level and side both at the floor: no shift past 31
      {-2147483647 - 1, 0},      //
  };
  for (const Row& r : rows) EXPECT_EQ(MixerLinearGain(r.h), r.gain) << r.h;
}

class Render : public ::testing::Test {
 protected:
  mixer_test::MixerReset reset_;
};

TEST_F(Render, EnvelopeStagesFromAttackToRelease) {
  MixerOpen(4, 44100);
  std::vector<int16_t> data(4096 + kMixerReadAhead, 1000);
  MixerSample s = Block(data, 4096, 0);  // step 0: only the envelope can end it
  s.envelopeStart = static_cast<int16_t>(0xC000);
  s.rate1 = 0x4000;
  s.target1 = 0;
  s.rate2 = 0x1000;
  s.target2 = -2048;
  s.rate3 = 0x1000;
  s.target3 = static_cast<int16_t>(0xC000);
  ASSERT_NE(MixerPlaySample(&s, 1), 0);
  EXPECT_EQ(Voice(0).envelope[0].load(), 16384);  // rising attack
  EXPECT_EQ(Voice(0).envelope[2].load(), -4096);  // falling decay
  EXPECT_EQ(Voice(0).envelope[5].load(), -4096);  // falling release
  EXPECT_EQ(Voice(0).leftGain.load(), 128);       // G(-8 octaves)

  struct Row {
    int blocks;  // rendered so far
    int32_t stage;
    int32_t level;
  };
  const Row before[] = {
      {1, MIXER_STAGE_ATTACK, -458752}, {7, MIXER_STAGE_ATTACK, -65536},   {8, MIXER_STAGE_DECAY, 0},
      {9, MIXER_STAGE_DECAY, -16384},   {12, MIXER_STAGE_SUSTAIN, -65536}, {20, MIXER_STAGE_SUSTAIN, -65536},
  };
  int done = 0;
  for (const Row& r : before) {
    RenderBlocks(r.blocks - done);
    done = r.blocks;
    EXPECT_EQ(Voice(0).stage.load(), r.stage) << r.blocks;
    EXPECT_EQ(Voice(0).level.load(), r.level) << r.blocks;
    EXPECT_EQ(Voice(0).leftGain.load(), MixerLinearGain(r.level)) << r.blocks;
  }
  EXPECT_EQ(MixerStopSample(0, 0), 4096);
  const Row after[] = {{21, MIXER_STAGE_RELEASE, -81920}, {47, MIXER_STAGE_RELEASE, -507904}};
  for (const Row& r : after) {
    RenderBlocks(r.blocks - done);
    done = r.blocks;
    EXPECT_EQ(Voice(0).stage.load(), r.stage) << r.blocks;
    EXPECT_EQ(Voice(0).level.load(), r.level) << r.blocks;
  }
  EXPECT_EQ(MixerActiveVoices(), 1);
  RenderBlocks(1);  // reaches target 3 in its last sub-block
  EXPECT_EQ(MixerActiveVoices(), 0);
  EXPECT_EQ(Voice(0).level.load(), -524288);
}

TEST_F(Render, ReleaseBelowTarget3EndsAfterOneSubBlockRampingToIt) {
  MixerOpen(4, 44100);
  std::vector<int16_t> data(4096 + kMixerReadAhead, 16384);
  MixerSample s = Block(data, 4096);
  s.envelopeStart = static_cast<int16_t>(0x8000);  // -16 octaves
  s.rate1 = 0x100;
  s.rate3 = 0x1000;
  s.target3 = static_cast<int16_t>(0xC000);
  MixerPlaySample(&s, 1);
  RenderBlocks(1);
  EXPECT_EQ(Voice(0).level.load(), -1048576 + 1024);
  MixerStopSample(0, 1);
  const std::vector<int16_t> out = RenderBlocks(1);
  // One sub-block ramping from G(-16 octaves) = 0 up to G(target 3) = 128 in steps of 16 per pair.
  for (int frame = 0; frame < 64; ++frame) {
    const int32_t gain = frame < 16 ? (frame / 2) * 16 : 0;
    const int16_t expected = static_cast<int16_t>(frame < 16 ? 2 * ((16384 * gain) >> 16) : 0);
    EXPECT_EQ(out[2 * frame], expected) << frame;
    EXPECT_EQ(out[2 * frame + 1], expected) << frame;
  }
  EXPECT_EQ(MixerActiveVoices(), 0);
}

TEST_F(Render, FadeInRampsPerPairOfFrames) {
  MixerOpen(4, 44100);
  std::vector<int16_t> data(4096 + kMixerReadAhead, 16384);
  MixerSample s = Block(data, 4096);
  s.envelopeStart = static_cast<int16_t>(0xC000);
  s.rate1 = 0x4000;
  MixerPlaySample(&s, 1);
  const std::vector<int16_t> out = RenderBlocks(1);
  // Sub-block gains: G(-8 octaves) = 128, then 160, 192, 224 and G(-7 octaves) = 256.
  const int32_t ends[] = {128, 160, 192, 224, 256};
  for (int sb = 0; sb < 4; ++sb) {
    const int32_t inc = static_cast<int16_t>(ends[sb + 1] - ends[sb]) >> 3;
    for (int f = 0; f < 16; ++f) {
      const int32_t gain = ends[sb] + (f / 2) * inc;
      EXPECT_EQ(out[2 * (sb * 16 + f)], 2 * ((16384 * gain) >> 16)) << sb << " " << f;
    }
  }
  EXPECT_EQ(Voice(0).leftGain.load(), 256);
}

// Frame j of a voice starting at 0 reads floor(j x pitch / 65536) at 44100 Hz (positions are exact
// 32.32 sums), so the output identifies the source sample of every frame.
TEST_F(Render, PositionsAtIntegerAndFractionalPitches) {
  const uint32_t pitches[] = {0x10000, 0x8000, 0x18000, 0x14000, 0x15555, 0x0C3A1, 0x1F123};
  for (const uint32_t pitch : pitches) {
    MixerClose();
    MixerOpen(4, 44100);
    const std::vector<int16_t> data = Ramp(400);
    MixerSample s = Block(data, 400, pitch);
    MixerPlaySample(&s, 1);
    const std::vector<int16_t> out = RenderBlocks(2);
    for (uint32_t j = 0; j < 128; ++j) {
      const uint32_t index = static_cast<uint32_t>((uint64_t{j} * pitch) >> 16);
      ASSERT_EQ(out[2 * j], PlainFull(RampValue(index))) << std::hex << pitch << std::dec << " frame " << j;
      ASSERT_EQ(out[2 * j + 1], PlainFull(RampValue(index)));
    }
  }
}

TEST_F(Render, LoopWrapCarriesTheOvershoot) {
  MixerOpen(4, 44100);
  const std::vector<int16_t> data = Ramp(200);
  MixerSample s = Block(data, 30, 0x18800);  // 1.53125: 24.5 samples per sub-block
  s.loopFlag = 2;
  s.loopStart = 10;
  s.loopEnd = 30;
  MixerPlaySample(&s, 1);
  const std::vector<int16_t> out = RenderBlocks(1);
  // Sub-block starts: 0, 24.5 (< 30), 49 - 20 = 29, 53.5 - 20 = 33.5; the block ends at 58 - 20 = 38.
  const double starts[] = {0.0, 24.5, 29.0, 33.5};
  for (int sb = 0; sb < 4; ++sb) {
    for (int k = 0; k < 16; ++k) {
      const auto index = static_cast<uint32_t>(std::floor(starts[sb] + k * 1.53125));
      EXPECT_EQ(out[2 * (sb * 16 + k)], PlainFull(RampValue(index))) << sb << " " << k;
    }
  }
  EXPECT_EQ(Voice(0).position.load(), 38u);
  EXPECT_EQ(Voice(0).positionFraction.load(), 0u);
  EXPECT_EQ(MixerActiveVoices(), 1);
}

TEST_F(Render, OneShotPlaysPastItsEndUntilTheSubBlockEnds) {
  MixerOpen(4, 44100);
  const std::vector<int16_t> data = Ramp(20);
  MixerSample s = Block(data, 20);
  MixerPlaySample(&s, 1);
  const std::vector<int16_t> out = RenderBlocks(1);
  for (uint32_t j = 0; j < 64; ++j) {
    // Sub-block 1 ends at 16 (< 20); sub-block 2 reads 16..31 and ends at 32: freed.
    const int16_t expected = j < 32 ? PlainFull(RampValue(j)) : 0;
    EXPECT_EQ(out[2 * j], expected) << j;
  }
  EXPECT_EQ(MixerActiveVoices(), 0);
}

TEST_F(Render, Rate22050HasEightFrameSubBlocksAndDoubledSteps) {
  MixerOpen(4, 22050);
  EXPECT_EQ(MixerFramesPerBlock(), 32);
  EXPECT_EQ(MixerBlockBytes(), 128);
  const std::vector<int16_t> data = Ramp(20);
  MixerSample s = Block(data, 20);
  MixerPlaySample(&s, 1);
  EXPECT_EQ(Voice(0).step.load(), 2);
  EXPECT_EQ(Voice(0).stepFraction.load(), 0u);
  std::vector<int16_t> out(64 + 8, 0x5555);
  MixerSynthesizeBlock(out.data());
  for (uint32_t j = 0; j < 32; ++j) {
    // Sub-blocks of 8 frames: 0..14 (ends at 16), 16..30 (ends at 32 >= 20: freed).
    const int16_t expected = j < 16 ? PlainFull(RampValue(2 * j)) : 0;
    EXPECT_EQ(out[2 * j], expected) << j;
  }
  EXPECT_EQ(out[64], 0x5555);  // one block is 32 frames
  EXPECT_EQ(MixerActiveVoices(), 0);
}

TEST_F(Render, EnvelopeTimeDoesNotDependOnTheRate) {
  for (const int32_t rate : {44100, 22050}) {
    MixerClose();
    MixerOpen(4, rate);
    std::vector<int16_t> data(4096 + kMixerReadAhead, 16384);
    MixerSample s = Block(data, 4096);
    s.envelopeStart = static_cast<int16_t>(0xC000);
    s.rate1 = 0x4000;
    MixerPlaySample(&s, 1);
    RenderBlocks(2);
    EXPECT_EQ(Voice(0).level.load(), -524288 + 8 * 16384) << rate;
    // The ramp inside a sub-block takes the rate's pairs: (new - old) >> 3 at 44100, >> 2 at 22050.
    const std::vector<int16_t> out = RenderBlocks(1);
    const int32_t old = MixerLinearGain(-524288 + 8 * 16384);
    const int32_t next = MixerLinearGain(-524288 + 9 * 16384);
    const int32_t inc = static_cast<int16_t>(next - old) >> (rate == 44100 ? 3 : 2);
    EXPECT_EQ(out[2 * 2], 2 * ((16384 * (old + inc)) >> 16)) << rate;
  }
}

TEST_F(Render, ConstantSampleAtFullGainAndSaturation) {
  MixerOpen(4, 44100);
  std::vector<int16_t> half(256 + kMixerReadAhead, 16384);
  MixerSample s = Block(half, 256);
  MixerPlaySample(&s, 1);
  std::vector<int16_t> out = RenderBlocks(1);
  for (int16_t v : out) EXPECT_EQ(v, 16382);
  MixerKillSample(0, 0);

  std::vector<int16_t> loud(256 + kMixerReadAhead, 32767);
  std::vector<int16_t> low(256 + kMixerReadAhead, -32768);
  MixerSample a = Block(loud, 256);
  MixerPlaySample(&a, 1);
  MixerPlaySample(&a, 1);
  out = RenderBlocks(1);
  for (int16_t v : out) EXPECT_EQ(v, 32767);  // 2 x 32766 does not wrap
  MixerKillSample(0, 0);
  MixerSample b = Block(low, 256);
  MixerPlaySample(&b, 1);
  MixerPlaySample(&b, 1);
  out = RenderBlocks(1);
  for (int16_t v : out) EXPECT_EQ(v, -32768);
}

TEST_F(Render, PanLowersOneSideByItsSize) {
  MixerOpen(4, 44100);
  std::vector<int16_t> data(256 + kMixerReadAhead, 16384);
  MixerSample s = Block(data, 256);
  s.pan = -2048;  // one octave off the left
  MixerPlaySample(&s, 1);
  EXPECT_EQ(Voice(0).leftSide.load(), -65536);
  EXPECT_EQ(Voice(0).rightSide.load(), 0);
  const std::vector<int16_t> out = RenderBlocks(1);
  EXPECT_EQ(out[0], 2 * ((16384 * 16384) >> 16));
  EXPECT_EQ(out[1], 16382);
  // Hard pan puts the other side just short of -16 octaves: silence.
  MixerUpdateSamplePanExt(0, 1, 32767);
  EXPECT_EQ(Voice(0).rightSide.load(), -1048544);
  EXPECT_EQ(MixerLinearGain(Voice(0).rightSide.load()), 0);
  MixerUpdateSampleGainExt(0, 1, -32768);
  EXPECT_EQ(Voice(0).rightSide.load(), -1048576);  // floored
}

TEST_F(Render, InterpolatingVariantAtUnitPitchAgreesWithPlain) {
  const std::vector<int16_t> data = [] {
    std::vector<int16_t> d(3000 + kMixerReadAhead);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<int16_t>(30000 * std::sin(i * 0.05));
    return d;
  }();
  std::vector<int16_t> outputs[2];
  for (int variant = 0; variant < 2; ++variant) {
    MixerClose();
    MixerOpen(8, 44100);
    if (variant) {
      MixerEnableMMX();
      ASSERT_EQ(MixerError(), 0);
    }
    MixerSample s = Block(data, 3000);
    s.sampleGain = -700;
    s.pan = 300;
    s.envelopeStart = static_cast<int16_t>(0xD000);
    s.rate1 = 0x800;
    MixerPlaySample(&s, 1);
    outputs[variant] = RenderBlocks(40);
  }
  int32_t worst = 0;
  for (size_t i = 0; i < outputs[0].size(); ++i)
    worst = std::max(worst, std::abs(outputs[0][i] - outputs[1][i]));
  EXPECT_LE(worst, 2);  // the two products round at different places
}

TEST_F(Render, InterpolatingVariantBlendsNeighbours) {
  MixerOpen(4, 44100);
  MixerEnableMMX();
  std::vector<int16_t> data(64 + kMixerReadAhead, 0);
  data[0] = 0;
  data[1] = 20000;
  MixerSample s = Block(data, 64, 0x4000);  // a quarter step per frame
  MixerPlaySample(&s, 1);
  const std::vector<int16_t> out = RenderBlocks(1);
  for (int j = 0; j < 4; ++j) {
    const int32_t f = static_cast<int32_t>((static_cast<uint32_t>(j) * 0x40000000u) >> 17);
    const int32_t value = (0 * (32767 - f) + 20000 * f) >> 15;
    EXPECT_EQ(out[2 * j], (value * 32767) >> 15) << j;
  }
}

// A block of another format than 1 may start at an odd address: it is read as 16-bit mono from there,
// by every kernel and both variants, and sounds as the same samples at an even address do.
TEST_F(Render, OddAddressOfAnotherFormatReadsTheSameSamples) {
  const std::vector<int16_t> ramp = Ramp(300);
  std::vector<unsigned char> bytes(ramp.size() * 2 + 2);
  std::memcpy(bytes.data() + 1, ramp.data(), ramp.size() * 2);
  for (const bool scalar : {false, true}) {
    for (const bool mmx : {false, true}) {
      std::vector<int16_t> rendered[2];
      for (int odd = 0; odd < 2; ++odd) {
        MixerClose();
        MixerUseScalarKernels(scalar);
        MixerOpen(4, 44100);
        if (mmx) MixerEnableMMX();
        MixerSample s = Block(ramp, 300, 0x14000);
        s.format = 2;
        if (odd) s.data = reinterpret_cast<const int16_t*>(bytes.data() + 1);
        ASSERT_NE(MixerPlaySample(&s, 1), 0);
        rendered[odd] = RenderBlocks(4);
      }
      EXPECT_EQ(rendered[1], rendered[0]) << "scalar " << scalar << " mmx " << mmx;
      EXPECT_NE(rendered[0][2], 0);
    }
  }
}

TEST_F(Render, PeaksHoldDecayAndReadEverySecondFrame) {
  MixerOpen(4, 44100);
  std::vector<int16_t> neg(256 + kMixerReadAhead, -16384);
  MixerSample s = Block(neg, 256);
  MixerPlaySample(&s, 1);
  RenderBlocks(1);
  // Output -16384: one's-complement magnitude 16384 x 64 - 1, read back >> 6.
  EXPECT_EQ(MixerLeftPeak(), 16383u);
  EXPECT_EQ(MixerRightPeak(), 16383u);
  MixerKillSample(0, 0);
  RenderBlocks(1);
  const uint32_t held = 16384 * 64 - 1;
  EXPECT_EQ(MixerLeftPeak(), (held - (held >> 6)) >> 6);

  // Loud only on odd frames: the meters never see it.
  MixerClose();
  MixerOpen(4, 44100);
  std::vector<int16_t> alternate(256 + kMixerReadAhead, 0);
  for (size_t i = 1; i < alternate.size(); i += 2) alternate[i] = 20000;
  MixerSample a = Block(alternate, 256);
  MixerPlaySample(&a, 1);
  RenderBlocks(1);
  EXPECT_EQ(MixerLeftPeak(), 0u);
  EXPECT_EQ(MixerRightPeak(), 0u);
}

// The meters measure the sum of the voices, not the saturated output: two loud voices read twice one.
TEST_F(Render, PeaksReadTheSumBeforeSaturation) {
  std::vector<int16_t> loud(256 + kMixerReadAhead, 30000);
  uint32_t peaks[2] = {};
  for (int voices = 1; voices <= 2; ++voices) {
    MixerClose();
    MixerOpen(4, 44100);
    MixerSample s = Block(loud, 256);
    for (int i = 0; i < voices; ++i) ASSERT_NE(MixerPlaySample(&s, 1), 0);
    const std::vector<int16_t> out = RenderBlocks(1);
    peaks[voices - 1] = MixerLeftPeak();
    EXPECT_EQ(MixerRightPeak(), peaks[voices - 1]);
    EXPECT_EQ(out[0], voices == 1 ? static_cast<int16_t>(peaks[0]) : 32767);
  }
  EXPECT_GT(peaks[1], 32767u);
  EXPECT_EQ(peaks[1], 2 * peaks[0]);
}

TEST_F(Render, VoiceNeverReadsBeyondItsReadAheadAtAnyPitch) {
  // Everything after end + 64 is poison; a one-shot racing past its end at a huge pitch and a loop whose
  // start lies beyond its end hold at the last pair instead.
  std::vector<int16_t> data(100 + kMixerReadAhead + 4000, 30000);
  std::fill(data.begin(), data.begin() + 100 + kMixerReadAhead, 0);
  for (const bool interpolate : {false, true}) {
    for (const bool scalar : {false, true}) {
      MixerClose();
      MixerUseScalarKernels(scalar);
      MixerOpen(4, 44100);
      if (interpolate) MixerEnableMMX();
      MixerSample fast = Block(data, 100, 0xFFFFFFFFu);
      MixerPlaySample(&fast, 1);
      MixerSample backwards = Block(data, 100, 0x30000);
      backwards.loopFlag = 2;
      backwards.loopStart = 90;
      backwards.loopEnd = 40;
      MixerPlaySample(&backwards, 1);
      for (int16_t v : RenderBlocks(50)) ASSERT_EQ(v, 0) << interpolate << scalar;
    }
  }
}

TEST_F(Render, SixteenTracksUseLeftGainAndKeys1To16) {
  MixerOpen(8, 44100);
  std::vector<int16_t> data(1000 + kMixerReadAhead, 16384);
  MixerSample s = Block(data, 1000);
  s.pan = 2048;  // the right side is an octave down: no effect on the tracks
  MixerPlaySample(&s, 1);
  MixerPlaySample(&s, 3);
  MixerPlaySample(&s, 3);
  MixerPlaySample(&s, 20);  // not a track key
  std::vector<int16_t> tracks(64 * 16, 0x7777);
  ASSERT_EQ(MixerSynthesize16Tracks(tracks.data(), 64), 0);
  for (int k = 1; k <= 16; ++k) {
    const int16_t expected = k == 1 ? 16382 : k == 3 ? 2 * 16382 : 0;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(tracks[(k - 1) * 64 + i], expected) << k << " " << i;
  }
  EXPECT_EQ(Voice(0).position.load(), 64u);
  EXPECT_EQ(Voice(3).position.load(), 0u);  // key 20 was not rendered
  EXPECT_EQ(MixerLeftPeak(), 0u);

  // Fewer frames than a block: each track gets its first frames, the buffer nothing more.
  std::vector<int16_t> small(16 * 16);
  EXPECT_EQ(MixerSynthesize16Tracks(small.data(), 16), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(small[i], 16382);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(small[2 * 16 + i], 2 * 16382);
  EXPECT_EQ(Voice(0).position.load(), 128u);
}

// Both variants and both rates: each call advances the track voices by one 64-frame block of the
// 44100-Hz geometry, fills the frames asked for up to 64 and writes nothing behind frames x 16 samples.
TEST_F(Render, SixteenTracksOfEitherVariantStayInsideTheBuffer) {
  struct Row {
    int32_t rate;
    bool mmx;
    uint16_t frames;
    uint32_t advance;  // samples a call moves a voice at unit pitch
  };
  const Row rows[] = {
      {44100, false, 16, 64},  {44100, true, 16, 64},  {44100, true, 100, 64},
      {22050, false, 64, 128}, {22050, true, 40, 128}, {22050, true, 64, 128},
  };
  std::vector<int16_t> data(2000 + kMixerReadAhead, 16384);
  for (const Row& r : rows) {
    MixerClose();
    MixerOpen(8, r.rate);
    if (r.mmx) MixerEnableMMX();
    MixerSample s = Block(data, 2000);
    MixerPlaySample(&s, 2);
    const size_t samples = static_cast<size_t>(r.frames) * 16;
    std::vector<int16_t> tracks(samples + 64, 0x7777);
    ASSERT_EQ(MixerSynthesize16Tracks(tracks.data(), r.frames), 0);
    for (size_t i = 0; i < samples; ++i) {
      const bool sounding = i / r.frames == 1 && i % r.frames < 64;
      ASSERT_EQ(tracks[i], sounding ? 16382 : 0) << r.rate << " " << r.mmx << " " << r.frames << " " << i;
    }
    for (size_t i = samples; i < tracks.size(); ++i) ASSERT_EQ(tracks[i], 0x7777) << r.frames << " " << i;
    EXPECT_EQ(Voice(0).position.load(), r.advance) << r.rate << " " << r.mmx;
  }
}

// A voice started at a frame inside a block sounds exactly as one started on the grid, that many frames
// later, through its envelope, its pitch and its end (the tail of its last block lands in the next
// block after it was freed); a voice on the grid beside it is unchanged.
TEST_F(Render, StartFrameDelaysTheVoiceByItsOffset) {
  const std::vector<int16_t> ramp = Ramp(1200);
  const std::vector<int16_t> steady(3000 + kMixerReadAhead, 9000);
  MixerSample voice = Block(ramp, 1200, 0x13456);
  voice.envelopeStart = static_cast<int16_t>(0xC000);
  voice.rate1 = 0x3000;
  voice.rate2 = 0x800;
  voice.target2 = -3000;
  voice.pan = 700;
  MixerSample grid = Block(steady, 3000, 0x8000);
  grid.sampleGain = -2048;
  constexpr int kBlocks = 30;
  const auto render = [&](bool withVoice, bool withGrid, uint32_t delay, bool mmx, int32_t rate) {
    MixerClose();
    MixerOpen(8, rate);
    if (mmx) MixerEnableMMX();
    RenderBlocks(2);
    if (withGrid) MixerPlaySample(&grid, 2);
    MixerSetStartFrame(MixerStreamFrames() + delay);
    if (withVoice) MixerPlaySample(&voice, 1);
    MixerSetStartFrame(0);
    return RenderBlocks(kBlocks);
  };
  for (const int32_t rate : {44100, 22050}) {
    for (const bool mmx : {false, true}) {
      for (const bool scalar : {false, true}) {
        MixerUseScalarKernels(scalar);
        const std::vector<int16_t> reference = render(true, false, 0, mmx, rate);
        const std::vector<int16_t> beside = render(false, true, 0, mmx, rate);
        ASSERT_EQ(reference.back(), 0) << "the voice ends inside the render";
        for (const uint32_t delay : {1u, 17u, 63u, 64u, 100u, 200u}) {
          const std::vector<int16_t> out = render(true, true, delay, mmx, rate);
          for (size_t i = 0; i < out.size(); ++i) {
            const int32_t own = i >= 2 * delay ? reference[i - 2 * delay] : 0;
            ASSERT_EQ(out[i], own + beside[i]) << rate << " " << mmx << scalar << " " << delay << " " << i;
          }
        }
      }
    }
  }
  MixerUseScalarKernels(false);
}

// A start frame already rendered, or more than a second ahead, starts at the next block or a second on.
TEST_F(Render, StartFrameInThePastOrFarAhead) {
  MixerOpen(4, 44100);
  RenderBlocks(3);
  const std::vector<int16_t> data(100000 + kMixerReadAhead, 4000);
  MixerSample s = Block(data, 100000);
  MixerSetStartFrame(10);
  MixerPlaySample(&s, 1);
  EXPECT_EQ(Voice(0).startDelay.load(), 0u);
  MixerSetStartFrame(MixerStreamFrames() + 10 * 44100);
  MixerPlaySample(&s, 1);
  EXPECT_EQ(Voice(1).startDelay.load(), 44100u);
  MixerSetStartFrame(0);
}

}  // namespace
