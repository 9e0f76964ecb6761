/*
 * Pins down the conversion between tick counts and MIDI variable-length bytes, along with message
 * lengths, big-endian words and bar rounding. The table's literal bytes drive both directions, so
 * an encoder and a decoder sharing one mistake cannot hide it from each other. The decoder moves
 * its position argument past the bytes it takes and writes the time on success, leaving it alone
 * on failure.
 */
#include "song/midi_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TimeCase {
  uint32_t time;
  std::vector<uint8_t> bytes;
  uint32_t read_back;  // what the bytes decode to (bits 28 and up are dropped on writing)
};

const TimeCase kTimeCases[] = {
    {0, {0x00}, 0},
    {0x7F, {0x7F}, 0x7F},
    {0x80, {0x81, 0x00}, 0x80},
    {0x3FFF, {0xFF, 0x7F}, 0x3FFF},
    {0x4000, {0x81, 0x80, 0x00}, 0x4000},
    {0x1FFFFF, {0xFF, 0xFF, 0x7F}, 0x1FFFFF},
    {0x200000, {0x81, 0x80, 0x80, 0x00}, 0x200000},
    {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
    {0x10000000, {0x00}, 0},
    {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
    {1920, {0x8F, 0x00}, 1920},
    {0x12345678 & kMidiTimeMask, {0x91, 0xD1, 0xAC, 0x78}, 0x02345678},
};

TEST(MidiTime, EncodesEachByteBoundaryAndDecodesBack) {
  for (const TimeCase& c : kTimeCases) {
    uint8_t out[kMaxMidiTimeBytes] = {};
    const int n = EncodeMidiTime(c.time, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << std::hex << c.time;

    uint32_t pos = 0;
    uint32_t back = 0xDEADBEEF;
    ASSERT_TRUE(DecodeMidiTime(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), pos, back));
    EXPECT_EQ(back, c.read_back) << std::hex << c.time;
    EXPECT_EQ(pos, c.bytes.size());
  }
}

TEST(MidiTime, CutOffByTheEndOfTheDataFails) {
  const uint8_t bytes[] = {0x00, 0x81, 0x80, 0x80};
  // Decoding starts at index 1, so each end leaves one, two or three continuation bytes with no
  // final byte after them.
  for (uint32_t end = 2; end <= 4; ++end) {
    uint32_t pos = 1;
    uint32_t time = 77;
    EXPECT_FALSE(DecodeMidiTime(bytes, end, pos, time));
    EXPECT_EQ(pos, end);
    EXPECT_EQ(time, 77u);
  }
  uint32_t pos = 4;
  uint32_t time = 0;
  EXPECT_FALSE(DecodeMidiTime(bytes, 4, pos, time));
}

TEST(MidiTime, ReadsLongerQuantitiesThanItWrites) {
  // Five bytes are not written by the studio, but a reader takes every byte that has bit 7 set.
  const uint8_t bytes[] = {0x80, 0x80, 0x80, 0x81, 0x00};
  uint32_t pos = 0;
  uint32_t time = 0;
  ASSERT_TRUE(DecodeMidiTime(bytes, 5, pos, time));
  // The three leading 0x80 bytes add zero bits, so the value is (1 << 7) + 0 = 128.
  EXPECT_EQ(time, 0x80u);
  EXPECT_EQ(pos, 5u);
}

TEST(MidiBytes, DataLengthBigEndianAndBarRounding) {
  EXPECT_EQ(MidiDataBytes(0xC5), 1);
  EXPECT_EQ(MidiDataBytes(0xD0), 1);
  EXPECT_EQ(MidiDataBytes(0x90), 2);
  EXPECT_EQ(MidiDataBytes(0x8F), 2);
  EXPECT_EQ(MidiDataBytes(0xE3), 2);
  // A byte that is no status byte also gets two.
  EXPECT_EQ(MidiDataBytes(0x00), 2);

  uint8_t b[4];
  StoreBigEndian32(b, 0x01020304);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(LoadBigEndian32(b), 0x01020304u);

  EXPECT_EQ(RoundUpToBar(0), 0u);
  EXPECT_EQ(RoundUpToBar(1), 1920u);
  EXPECT_EQ(RoundUpToBar(1000), 1920u);
  EXPECT_EQ(RoundUpToBar(3840), 3840u);
  EXPECT_EQ(RoundUpToBar(3841), 5760u);
  // 1118481 bars are 2147483520 ticks, just short of the input, so the result is one bar more and
  // needs an unsigned type.
  EXPECT_EQ(RoundUpToBar(0x7FFFFFFF), 2147485440u);
}

}  // namespace
