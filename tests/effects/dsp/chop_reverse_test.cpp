#include "effects/dsp/chop_reverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/soxio/sox_io.h"
#include "tests/effects/dsp/dsp_test_util.h"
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

// Memory sources and sinks in every stored layout, reversed by the kernel and by reading every value,
// reversing the frames and writing them back: the sink's stored bytes, length and position and the
// source's position agree.
struct LayoutCase {
  int32_t bytes, encoding, channels, fullScale;
  int32_t startFrame;     // the source is read from here
  int32_t sinkFrames;     // frames the sink holds before the reversal
  int32_t sinkSeekFrame;  // where it is written from
  int32_t callerRoom;     // >= 0: the sink is the caller's buffer of this many frames
};

struct Pair {
  AudioFormat* format = AudioFormatCreate();
  std::vector<uint8_t> stored, room;
  AudioObject* source = nullptr;
  AudioObject* sink = nullptr;

  Pair(const LayoutCase& c, int32_t frames) {
    AudioFormatSet(format, 44100, c.bytes, kAudioEncodingSigned, c.channels);
    AudioFormatSetEncoding(format, c.encoding);
    stored.resize(static_cast<size_t>(frames) * c.channels * c.bytes);
    uint32_t x = 12345;
    for (uint8_t& b : stored) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    source = AudioObjectCreateFromBuffer(format, stored.data(), frames);
    sink = dsp_test::MemorySink(format, c.callerRoom, static_cast<size_t>(c.channels) * c.bytes, room);
    AudioObjectSetFullScale(source, c.fullScale);
    AudioObjectSetFullScale(sink, c.fullScale);
    dsp_test::PrefillSink(sink, c.sinkFrames, c.channels, c.sinkSeekFrame);
    AudioObjectSeek(source, c.startFrame);
  }
  ~Pair() {
    AudioObjectDestroy(source);
    AudioObjectDestroy(sink);
    AudioFormatDestroy(format);
  }
  std::vector<uint8_t> SinkBytes() const {
    const auto* p = static_cast<const uint8_t*>(AudioObjectGetBuffer(sink));
    return {p, p + static_cast<size_t>(AudioObjectGetLength(sink)) * AudioObjectGetSampleSize(sink)};
  }
};

TEST(ReverseKernel, EveryMemoryLayoutAsReadReversedAndWritten) {
  constexpr int32_t kSigned = kAudioEncodingSigned, kUnsigned = kAudioEncodingUnsigned;
  const LayoutCase cases[] = {
      {2, kSigned, 1, 1, 0, 0, 0, -1},
      {2, kSigned, 2, 1, 0, 0, 0, -1},
      {2, kSigned, 4, 1, 3, 0, 0, -1},
      {2, kUnsigned, 1, 1, 0, 0, 0, -1},
      {2, kSigned, 1, 0, 5, 0, 0, -1},
      {1, kSigned, 1, 1, 0, 0, 0, -1},
      {1, kUnsigned, 2, 1, 1, 0, 0, -1},
      {1, kUnsigned, 4, 0, 0, 0, 0, -1},
      {1, kAudioEncodingUlaw, 1, 1, 0, 0, 0, -1},
      {1, kAudioEncodingAlaw, 2, 1, 0, 0, 0, -1},
      {4, kSigned, 1, 1, 0, 0, 0, -1},
      {4, kSigned, 2, 1, 2, 0, 0, -1},
      {4, kSigned, 4, 1, 0, 0, 0, -1},
      {4, kUnsigned, 1, 1, 0, 0, 0, -1},
      {3, kSigned, 1, 1, 0, 0, 0, -1},
      // A sink that already holds frames, written at its end, in their middle, or past its room.
      {2, kSigned, 2, 1, 0, 700, 700, -1},
      {2, kSigned, 1, 1, 0, 3000, 100, -1},
      {2, kSigned, 2, 1, 0, 5000, 0, -1},
      // The caller's buffer: room enough, or too little (what fits is stored).
      {2, kSigned, 2, 1, 0, 0, 0, 4000},
      {2, kSigned, 1, 1, 0, 10, 10, 2000},
      {4, kSigned, 2, 1, 0, 0, 0, 100},
  };
  constexpr int32_t kFramesIn = 3001;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE("bytes " + std::to_string(c.bytes) + " encoding " + std::to_string(c.encoding) +
                 " channels " + std::to_string(c.channels) + " full " + std::to_string(c.fullScale) +
                 " sink " + std::to_string(c.sinkFrames) + "/" + std::to_string(c.sinkSeekFrame) + " room " +
                 std::to_string(c.callerRoom));
    Pair kernel(c, kFramesIn), model(c, kFramesIn);
    const int32_t st = AudioObjectReverse(kernel.source, kernel.sink);

    std::vector<int32_t> values(static_cast<size_t>(kFramesIn - c.startFrame) * c.channels);
    int32_t got = 0;
    AudioObjectRead(model.source, values.data(), static_cast<int32_t>(values.size()), &got);
    const bool whole = got == static_cast<int32_t>(values.size());
    for (int32_t i = 0, j = kFramesIn - c.startFrame - 1; i < j; ++i, --j)
      std::swap_ranges(values.begin() + i * c.channels, values.begin() + (i + 1) * c.channels,
                       values.begin() + j * c.channels);
    int32_t written = 0;
    if (whole) AudioObjectWrite(model.sink, values.data(), static_cast<int32_t>(values.size()), &written);

    EXPECT_EQ(st, whole ? kAudioOk : kAudioInternalError);
    if (!whole) continue;
    EXPECT_EQ(AudioObjectGetLength(kernel.sink), AudioObjectGetLength(model.sink));
    EXPECT_EQ(AudioObjectTell(kernel.sink), AudioObjectTell(model.sink));
    EXPECT_EQ(AudioObjectTell(kernel.source), AudioObjectTell(model.source));
    EXPECT_EQ(kernel.SinkBytes(), model.SinkBytes());
  }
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
