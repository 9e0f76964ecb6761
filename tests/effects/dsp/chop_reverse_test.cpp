#include "effects/dsp/chop_reverse.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/soxio/sox_io.h"
#include "tests/effects/dsp/signal_support.h"

namespace {

using dsp_test::Streams;
using dsp_test::Tones;

// Constant full input, so that the output is the envelope itself (in 16-bit units).
std::vector<double> Envelope(const std::vector<int32_t>& out) {
  std::vector<double> e;
  for (int32_t v : out) e.push_back((v >> 16) / 16384.0);
  return e;
}

TEST(ReverseKernel, MonoMatchesSoxReverseExactly) {
  const std::vector<int32_t> in = Tones(44100, 44100, {{440, 9000}, {3100, 4000}, {57, 2000}});
  Streams s(in, 44100, 1);
  ASSERT_EQ(AudioObjectReverse(s.source, s.sink), kAudioOk);
  std::vector<int32_t> theirs;
  ASSERT_TRUE(soxio::RunEffect(in.data(), in.size(), 44100, 1, "reverse", {}, 0, &theirs));
  EXPECT_EQ(s.Output(), theirs);
}

TEST(ReverseKernel, StereoFramesSwapWholeAndTheMiddleStays) {
  std::vector<int32_t> in;
  for (int f = 0; f < 5; ++f) in.insert(in.end(), {(f + 1) * 65536, -(f + 1) * 65536});
  Streams s(in, 44100, 2);
  ASSERT_EQ(AudioObjectReverse(s.source, s.sink), kAudioOk);
  std::vector<int32_t> want;
  for (int f = 4; f >= 0; --f) want.insert(want.end(), {(f + 1) * 65536, -(f + 1) * 65536});
  EXPECT_EQ(s.Output(), want);
  std::vector<int32_t> theirs;
  ASSERT_TRUE(soxio::RunEffect(in.data(), in.size(), 44100, 2, "reverse", {}, 0, &theirs));
  EXPECT_EQ(s.Output(), theirs);
}

// A sixteenth at 120 BPM (0.125 s), 50 % silence, medium envelope: ramps of 0.0078125 s, a hold of
// 0.046875 s, silence 0.0625 s; the chunk repeats from the first frame.
TEST(ChopKernel, EnvelopeOfOneSixteenthRepeats) {
  const double rate = 8000;  // whole frames for every part: A = 62, S = 375, Z = 500
  const std::vector<int32_t> in(2000, 16384 * 65536);
  Streams s(in, rate, 1);
  ASSERT_EQ(AudioObjectChop(s.source, s.sink, 1.0, 0.0078125, 0.046875, 0.0078125, 0.0625, 0), kAudioOk);
  const std::vector<double> e = Envelope(s.Output());
  ASSERT_EQ(e.size(), in.size());
  const int a = 62, h = 375, z = 500, chunk = 2 * a + h + z;
  for (int start : {0, chunk}) {
    EXPECT_EQ(e[start], 0.0);
    EXPECT_NEAR(e[start + a / 2], 0.5, 0.02);
    EXPECT_EQ(e[start + a], 1.0);
    EXPECT_EQ(e[start + a + h - 1], 1.0);
    EXPECT_EQ(e[start + a + h], 1.0);  // the ramp down starts at the full level
    EXPECT_NEAR(e[start + a + h + a / 2], 0.5, 0.02);
    EXPECT_EQ(e[start + 2 * a + h], 0.0);
    EXPECT_EQ(e[start + chunk - 1], 0.0);
  }
}

TEST(ChopKernel, OffsetStartsInsideTheChunkAndArgumentsAreChecked) {
  const std::vector<int32_t> in(400, 16384 * 65536);
  Streams s(in, 1000, 1);
  // ramp 10, hold 40, ramp 10, silence 40 frames; 60 frames in, the sample starts in the silence.
  ASSERT_EQ(AudioObjectChop(s.source, s.sink, 0.5, 0.01, 0.04, 0.01, 0.04, 0.06), kAudioOk);
  const std::vector<double> e = Envelope(s.Output());
  EXPECT_EQ(e[0], 0.0);
  EXPECT_EQ(e[39], 0.0);
  EXPECT_EQ(e[40], 0.0);  // the next chunk's first ramp frame
  EXPECT_EQ(e[50], 0.5);

  Streams bad(in, 1000, 1);
  EXPECT_EQ(AudioObjectChop(bad.source, bad.sink, 1.5, 0.01, 0.04, 0.01, 0.04, 0), kAudioCallerError);
  EXPECT_EQ(AudioObjectChop(bad.source, bad.sink, 1.0, 0, 0, 0, 0, 0), kAudioCallerError);
  Streams other(in, 2000, 1);
  EXPECT_EQ(AudioObjectChop(bad.source, other.sink, 1.0, 0.01, 0.04, 0.01, 0.04, 0), kAudioCallerError);
  EXPECT_EQ(AudioObjectChopSweep(bad.source, bad.sink, 1.0, 0.1, 0.1, 0.0, 0.5), kAudioCallerError);
  EXPECT_EQ(AudioObjectChopSweep(bad.source, bad.sink, 1.0, 0.1, 0.1, 0.6, 0.5), kAudioCallerError);
  EXPECT_EQ(AudioObjectChopSweep(bad.source, bad.sink, 1.0, 0.1, 0.1, 0.5, 1.0), kAudioCallerError);
  EXPECT_EQ(AudioObjectChopSweep(bad.source, bad.sink, -0.1, 0.1, 0.1, 0.5, 0.5), kAudioCallerError);
}

// Chunk starts: the silences' ends mark them. From 2 to 1 sixteenths the chunks shrink linearly until
// the span and keep the end length after it.
TEST(ChopSweepKernel, ChunksGlideToTheEndLength) {
  const double rate = 1000;
  const int frames = 3000;
  const std::vector<int32_t> in(frames, 16384 * 65536);
  Streams s(in, rate, 1);
  ASSERT_EQ(AudioObjectChopSweep(s.source, s.sink, 1.0, 0.2, 0.1, 0.125, 0.5), kAudioOk);
  const std::vector<double> e = Envelope(s.Output());
  std::vector<int> starts;  // frames where a chunk's ramp begins: 0 after a silent frame
  for (int i = 1; i < frames; ++i)
    if (e[i] == 0.0 && e[i - 1] == 0.0 && i + 1 < frames && e[i + 1] > 0.0) starts.push_back(i);
  int s0 = 0;
  const int p = 200, q = 100, span = frames - q;
  for (int start : starts) {
    const int want = s0 == 0 ? p : (s0 < span ? p + (q - p) * s0 / span : q);
    EXPECT_EQ(start - s0, want) << "chunk at " << s0;
    s0 = start;
  }
  EXPECT_GT(starts.size(), 15u);
}

}  // namespace
