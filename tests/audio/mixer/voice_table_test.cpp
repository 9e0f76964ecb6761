// The voice table: opening, stealing the oldest voice across the serial wrap, serial and key matching
// with 0 as a wildcard, stop, kill, the update calls, the scratch decks, and the error word of every
// exported call (258 while closed).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/audio/mixer/mixer_test_util.h"

namespace {

using mixer_test::Block;
using mixer_test::RenderBlocks;
using mixer_test::Voice;

// googletest builds a new fixture for each test, so the reset object and the sample buffer are
// made afresh every time. Tests that loop over rows have to close and reopen the mixer themselves.
class VoiceTable : public ::testing::Test {
 protected:
  mixer_test::MixerReset reset_;
  // The extra kMixerReadAhead samples keep a voice that ends at sample 2000 inside the vector when
  // the mixer fetches past its end.
  std::vector<int16_t> data_ = std::vector<int16_t>(2000 + kMixerReadAhead, 100);
};

TEST_F(VoiceTable, OpenRefusalsInOrder) {
  struct Row {
    uint32_t voices;
    int32_t rate;
    int32_t error;
  };
  const Row rows[] = {
      {0, 48000, MIXER_ERR_NO_VOICES},    // the count is checked before the rate
      {256, 44100, MIXER_ERR_NO_VOICES},  // low 8 bits only
      {48, 48000, MIXER_ERR_BAD_RATE},    //
      {48, 11025, MIXER_ERR_BAD_RATE},    //
  };
  // No close is needed between rows: each refused open must leave the mixer closed, or the next
  // row would get the already-open error instead of its own.
  for (const Row& r : rows) {
    MixerOpen(r.voices, r.rate);
    EXPECT_EQ(MixerError(), r.error) << r.voices << " " << r.rate;
    EXPECT_FALSE(MixerIsOpen());
  }
  // Only the low 8 bits count, so 0x1FF gives 0xFF = 255, while 256 in the table above gives 0 and
  // is refused.
  MixerOpen(0x1FF, 22050);  // 255 voices
  EXPECT_EQ(MixerError(), 0);
  int32_t count = 0;
  MixerVoiceTable(&count);
  EXPECT_EQ(count, 255);
  // A second open must change nothing: the rate read back is still the 22050 of the first one.
  MixerOpen(8, 44100);
  EXPECT_EQ(MixerError(), MIXER_ERR_ALREADY_OPEN);
  EXPECT_EQ(MixerSampleRate(), 22050);
  MixerClose();
  EXPECT_EQ(MixerError(), 0);
  EXPECT_FALSE(MixerIsOpen());
}

// Nothing is rendered in this test, so no voice can end by itself; a slot changes hands only by a
// steal or a kill.
TEST_F(VoiceTable, SerialsStartAt2AndStealingTakesTheOldest) {
  MixerOpen(3, 44100);
  MixerSample s = Block(data_, 2000);
  EXPECT_EQ(MixerPlaySample(&s, 1), 2);
  EXPECT_EQ(MixerPlaySample(&s, 1), 3);
  EXPECT_EQ(MixerPlaySample(&s, 1), 4);
  EXPECT_EQ(MixerActiveVoices(), 3);
  EXPECT_EQ(MixerPlaySample(&s, 7), 5);  // steals voice 0 (serial 2), overwritten without release
  EXPECT_EQ(Voice(0).serial.load(), 5);
  EXPECT_EQ(Voice(0).key.load(), 7);
  EXPECT_EQ(MixerPlaySample(&s, 7), 6);  // then voice 1 (serial 3)
  EXPECT_EQ(Voice(1).serial.load(), 6);
  MixerKillSample(4, 0);  // voice 2 is free again: taken before any steal
  EXPECT_EQ(MixerPlaySample(&s, 9), 7);
  EXPECT_EQ(Voice(2).serial.load(), 7);
}

// Serials are 16 bits wide and 0 is the wildcard, so the count goes from 65535 to 1. Age therefore
// cannot be judged by the smaller number: with 65535 and 1 sounding, 65535 is the older voice.
TEST_F(VoiceTable, OldestAcrossTheSerialWrap) {
  MixerOpen(2, 44100);
  MixerSample s = Block(data_, 2000);
  uint16_t serial = 0;
  // Killing each voice at once keeps both slots free, so nothing is stolen on the way up. The loop
  // ends with 65534 used and the table empty.
  do {
    serial = MixerPlaySample(&s, 1);
    MixerKillSample(serial, 0);
  } while (serial != 65534);
  EXPECT_EQ(MixerPlaySample(&s, 1), 65535);  // voice 0
  EXPECT_EQ(MixerPlaySample(&s, 1), 1);      // 0 is skipped; voice 1
  EXPECT_EQ(MixerPlaySample(&s, 1), 2);      // the voice started before the wrap is the oldest
  EXPECT_EQ(Voice(0).serial.load(), 2);
  EXPECT_EQ(Voice(1).serial.load(), 1);
}

TEST_F(VoiceTable, OddAddressIsRefusedWithoutUsingASerial) {
  MixerOpen(4, 44100);
  MixerSample s = Block(data_, 2000);
  MixerSample odd = s;
  // One byte past an aligned int16_t address is odd. The cast goes through char so that the offset
  // is one byte and not one sample.
  odd.data = reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(data_.data()) + 1);
  EXPECT_EQ(MixerPlaySample(&odd, 1), 0);
  EXPECT_EQ(MixerError(), MIXER_ERR_ODD_ADDRESS);
  EXPECT_EQ(MixerActiveVoices(), 0);
  // Serial 2 is the first one handed out after an open, so getting it here proves that the refused
  // play used none.
  EXPECT_EQ(MixerPlaySample(&s, 1), 2);
  odd.format = 2;  // only format 1 is checked
  EXPECT_EQ(MixerPlaySample(&odd, 1), 3);
  EXPECT_EQ(MixerError(), 0);
}

TEST_F(VoiceTable, SerialAndKeyMatchingWithWildcards) {
  struct Row {
    const char* name;
    uint16_t serial;
    uint16_t key;
    int matched;  // voices that enter release
  };
  const Row rows[] = {
      {"key only", 0, 1, 2},   {"serial only", 3, 0, 1},
      {"both", 4, 2, 1},       {"serial of another key", 3, 2, 0},
      {"everything", 0, 0, 3}, {"unknown serial", 99, 0, 0},
  };
  for (const Row& r : rows) {
    // Reopening restarts the serials at 2, so in every row the voices are 2 and 3 with key 1, and
    // 4 with key 2.
    MixerClose();
    MixerOpen(8, 44100);
    MixerSample s = Block(data_, 2000);
    s.loopFlag = 2;
    ASSERT_EQ(MixerPlaySample(&s, 1), 2);
    ASSERT_EQ(MixerPlaySample(&s, 1), 3);
    ASSERT_EQ(MixerPlaySample(&s, 2), 4);
    // A voice must match both arguments unless one is 0. Serial 3 with key 2 matches nothing,
    // because voice 3 has key 1.
    const int32_t result = MixerStopSample(r.serial, r.key);
    int released = 0;
    for (int i = 0; i < 3; ++i) released += Voice(i).stage.load() == MIXER_STAGE_RELEASE ? 1 : 0;
    EXPECT_EQ(released, r.matched) << r.name;
    EXPECT_EQ(MixerError(), r.matched ? 0 : MIXER_ERR_NO_MATCH) << r.name;
    // The result is the samples left to the end of the sample. Nothing has been rendered, so a
    // match gives the full 2000; no match gives 0.
    EXPECT_EQ(result, r.matched ? 2000 : 0) << r.name;
  }
}

TEST_F(VoiceTable, StopPlaysALoopOutOnlyForLoopFlag1) {
  for (const uint16_t flag : {1, 2}) {
    MixerClose();
    MixerOpen(4, 44100);
    MixerSample s = Block(data_, 1000);
    s.loopFlag = flag;
    s.loopStart = 0;
    s.loopEnd = 40;
    MixerPlaySample(&s, 1);
    RenderBlocks(1);  // 64 frames: wrapped around the 40-sample loop
    EXPECT_LT(Voice(0).position.load(), 40u);
    // The count left runs to the sample's end at 1000, not to the loop end at 40, for both flags.
    const int32_t left = MixerStopSample(0, 1);
    EXPECT_EQ(left, static_cast<int32_t>(1000 - Voice(0).position.load()));
    // With flag 1 the stop moves the end from 40 to 1000 and marks the voice one-shot, so it
    // leaves the loop. With flag 2 both fields stay as they were.
    EXPECT_EQ(Voice(0).currentEnd.load(), flag == 1 ? 1000u : 40u);
    EXPECT_EQ(Voice(0).oneShot.load(), flag == 1 ? 1 : 0);
    RenderBlocks(2);
    if (flag == 1) {
      EXPECT_GT(Voice(0).position.load(), 40u);  // on past the loop end
    } else {
      EXPECT_LT(Voice(0).position.load(), 40u);  // still looping while it fades
    }
  }
}

TEST_F(VoiceTable, KillPositionAndUpdates) {
  MixerOpen(4, 44100);
  MixerSample s = Block(data_, 1000, 0x10000);
  s.loopFlag = 2;
  s.loopStart = 100;
  s.loopEnd = 1000;  // loop end equals end: the position reads from the loop start
  s.sampleGain = -2048;
  const uint16_t serial = MixerPlaySample(&s, 5);
  RenderBlocks(1);
  // The position is relative to the loop start here, so it is negative before the loop is reached:
  // 64 frames at one sample each give 64 - 100 = -36.
  EXPECT_EQ(MixerGetSamplePosition(serial, 5), 64 - 100);
  // A result of 0 could also be a real position; the error word is what tells a missing voice from
  // one standing at 0.
  EXPECT_EQ(MixerGetSamplePosition(serial, 6), 0);
  EXPECT_EQ(MixerError(), MIXER_ERR_NO_MATCH);

  // Pitch is 16.16 fixed point. 0x18000 is 1.5, stored as a whole step of 1 and the fraction
  // 0x8000 moved to the top of 32 bits, 0x80000000.
  MixerUpdateSamplePitch(0, 5, 0x18000);
  EXPECT_EQ(MixerError(), 0);
  EXPECT_EQ(Voice(0).step.load(), 1);
  EXPECT_EQ(Voice(0).stepFraction.load(), 0x80000000u);

  // A side is the sum of channel gain and sample gain, each times 32: (-1024 - 2048) * 32 =
  // -98304.
  MixerUpdateChannelGainExt(serial, 0, -1024);
  EXPECT_EQ(Voice(0).leftSide.load(), -1024 * 32 - 2048 * 32);
  // A positive pan lowers the right side only: (-1024 - 2048 - 512) * 32 = -114688, and the left
  // keeps its value.
  MixerUpdateSamplePanExt(serial, 0, 512);
  EXPECT_EQ(Voice(0).rightSide.load(), -1024 * 32 - 2048 * 32 - 512 * 32);
  EXPECT_EQ(Voice(0).leftSide.load(), -1024 * 32 - 2048 * 32);

  struct Ratio {
    double ratio;
    int32_t word;  // from -2048
  };
  // The product is cut toward zero and held between -32768 and 0: 0.3333 gives -682.6 and so -682,
  // 100 gives -204800 and so -32768, and -1 gives +2048 and so 0. NaN leaves the gain alone.
  const Ratio ratios[] = {{0.5, -1024},          {2.0, -4096}, {-1.0, 0},      {100.0, -32768},
                          {std::nan(""), -2048}, {0.25, -512}, {0.3333, -682}, {1e300, -32768}};
  for (const Ratio& r : ratios) {
    // The ratio works on the current gain, so it is put back to -2048 before each row; otherwise
    // the rows would multiply up.
    MixerUpdateSampleGainExt(serial, 5, -2048);
    MixerUpdateGainExtRatio(serial, 5, r.ratio);
    EXPECT_EQ(Voice(0).sampleGain.load(), r.word * 32) << r.ratio;
  }
  MixerUpdateSampleGainExt(serial, 5, -4096);
  EXPECT_EQ(Voice(0).sampleGain.load(), -4096 * 32);

  // Read before the kill, which frees the voice at once; the kill returns what was left from this
  // position.
  const uint32_t position = Voice(0).position.load();
  EXPECT_EQ(MixerKillSample(serial, 5), static_cast<int32_t>(1000 - position));
  EXPECT_EQ(MixerActiveVoices(), 0);
  EXPECT_EQ(MixerKillSample(serial, 5), 0);
  EXPECT_EQ(MixerError(), MIXER_ERR_NO_MATCH);
}

// Memory about to go back frees exactly the voices that may read it: from the first sample to the pair
// at the fetch limit (end + read-ahead), whatever their key, stage or loop.
TEST_F(VoiceTable, ReleasedMemoryFreesTheVoicesThatReadIt) {
  const int16_t* start = data_.data();
  const size_t margin = 1000 + kMixerReadAhead;  // samples a voice of end 1000 may read
  struct Range {
    const char* what;
    const void* first;
    size_t bytes;
    bool freed;
  };
  // Addresses step in samples but sizes are in bytes: start - 8 with 16 bytes ends exactly where
  // the data begins, and margin - 1 with 2 bytes is the last sample a voice may fetch.
  const Range ranges[] = {
      {"the whole buffer", start, data_.size() * 2, true},
      {"its first byte", start, 1, true},
      {"its last readable pair", start + margin - 1, 2, true},
      {"just after what it may read", start + margin, 2, false},
      {"just before its data", start - 8, 16, false},
      {"no bytes", start, 0, false},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.what);
    MixerOpen(4, 44100);
    MixerSample s = Block(data_, 1000);
    MixerPlaySample(&s, 1);
    s.loopFlag = 1;
    MixerPlaySample(&s, 2);
    // Stopping key 2 leaves voice 1 in its release, where it still reads the buffer and so must be
    // freed like voice 0.
    MixerStopSample(0, 2);  // releasing, still sounding
    std::vector<int16_t> other(2000 + kMixerReadAhead, 7);
    MixerSample o = Block(other, 1000);
    MixerPlaySample(&o, 1);
    RenderBlocks(1);
    MixerReleaseMemory(r.first, r.bytes);
    // A key of 0 marks a freed slot; the voices here were started with keys 1 and 2.
    EXPECT_EQ(Voice(0).key.load() == 0, r.freed);
    EXPECT_EQ(Voice(1).key.load() == 0, r.freed);
    EXPECT_EQ(Voice(2).key.load(), 1);  // another buffer plays on
    EXPECT_EQ(MixerActiveVoices(), r.freed ? 1 : 3);
    // The close comes before `other` goes out of scope, so voice 2 never outlives the samples it
    // points to.
    MixerClose();
  }
  // Closed, there is nothing to free and nothing to wait for.
  MixerReleaseMemory(start, data_.size() * 2);
  EXPECT_FALSE(MixerIsOpen());
}

// At 22050 the pitch is doubled before it is split: 0x18000 becomes 0x30000, a step of 3 with no
// fraction. 0x10001 becomes 0x20002, a step of 2 and the fraction 2 << 16 = 0x20000.
TEST_F(VoiceTable, UpdatePitchAt22050DoublesTheStep) {
  MixerOpen(4, 22050);
  MixerSample s = Block(data_, 1000, 0x18000);
  MixerPlaySample(&s, 1);
  EXPECT_EQ(Voice(0).step.load(), 3);
  EXPECT_EQ(Voice(0).stepFraction.load(), 0u);
  MixerUpdateSamplePitch(0, 0, 0x10001);
  EXPECT_EQ(Voice(0).step.load(), 2);
  EXPECT_EQ(Voice(0).stepFraction.load(), 0x20000u);
}

// With pitch 0 the voice stays on its start sample. Twenty blocks are far more than its 10 samples
// would last, yet it never reaches the end and keeps its slot.
TEST_F(VoiceTable, ZeroStepNeverAdvances) {
  MixerOpen(4, 44100);
  MixerSample s = Block(data_, 10, 0);
  s.start = 3;
  MixerPlaySample(&s, 1);
  RenderBlocks(20);
  EXPECT_EQ(Voice(0).position.load(), 3u);
  EXPECT_EQ(MixerActiveVoices(), 1);
}

TEST_F(VoiceTable, MmxNeedsTheProcessor) {
  MixerOpen(4, 44100);
  MixerSetMmxProbe([] { return false; });
  MixerEnableMMX();
  EXPECT_EQ(MixerError(), MIXER_ERR_NO_MMX);
  EXPECT_FALSE(MixerMmxSelected());
  // A null probe brings back the real processor check; without this the lambda would go on
  // answering false.
  MixerSetMmxProbe(nullptr);
  MixerEnableMMX();  // every x86-64 processor has CPUID and MMX
  EXPECT_EQ(MixerError(), 0);
  EXPECT_TRUE(MixerMmxSelected());
  EXPECT_TRUE(HasCpuidInstruction());
  MixerDisableMMX();
  EXPECT_FALSE(MixerMmxSelected());
}

TEST_F(VoiceTable, MasterGainIsKeptAndLeavesTheErrorWord) {
  // The refused open is wanted here: it leaves a known error in the word, which the gain calls
  // must not touch, and it shows that the gain works while closed. 2.0 is held at 1.0.
  MixerOpen(0, 44100);
  ASSERT_EQ(MixerError(), MIXER_ERR_NO_VOICES);
  MixerSetMasterGain(2.0);
  EXPECT_EQ(MixerMasterGain(), 1.0);
  MixerSetMasterGain(0.25);
  EXPECT_EQ(MixerMasterGain(), 0.25);
  EXPECT_EQ(MixerError(), MIXER_ERR_NO_VOICES);
}

TEST_F(VoiceTable, ScratchDecksQuantiseClampAndGlide) {
  struct Row {
    int32_t pitch;
    int32_t stored;
  };
  // The low four bits are cleared and the result is held between 4096 and 131072: 0x1234F becomes
  // 0x12340, 255 is raised to 4096 and 200000 is cut to 131072.
  const Row rows[] = {{0x10007, 0x10000}, {0x1234F, 0x12340}, {255, 4096}, {200000, 131072}, {4097, 4096}};
  for (const Row& r : rows) {
    MixerSetScratchPitch(r.pitch, 0);
    EXPECT_EQ(MixerGetScratchPitch(0), r.stored) << r.pitch;
  }
  // The range must be widened first, or the pitch of 255 below would be raised to 4096 and its
  // rounding could not be seen.
  MixerSetScratchMinMax(0, 1 << 20);
  MixerSetScratchPitch(255, -3);  // below 256 only bit 0 goes; deck below 0 is deck 0
  EXPECT_EQ(MixerGetScratchPitch(0), 254);
  MixerSetScratchPitch(0x20000, 7);  // deck above 1 is deck 1
  EXPECT_EQ(MixerGetScratchPitch(1), 0x20000);

  // Opening keeps the deck settings: deck 1 still glides from the 0x20000 set above.
  MixerOpen(4, 44100);
  MixerSample s = Block(data_, 2000);
  MixerPlaySample(&s, 17);  // deck 0
  MixerPlaySample(&s, 18);  // deck 1
  MixerSetScratchPitch(0x8000, 0);
  MixerSetScratchPitchTarget(0x10000, 0);
  MixerSetScratchPitchIncrement(0x1003, 0);  // low two bits cleared
  MixerSetScratchPitchTarget(0x18000, 1);
  // Clearing the low two bits of a negative number moves it away from zero, so -0x4001 becomes
  // -0x4004.
  MixerSetScratchPitchIncrement(-0x4001, 1);  // -0x4004
  // Deck 0 goes from 0x8000 to 0x9000, below one sample a frame, so all of it lands in the
  // fraction. The voice with the deck's key is updated by the same call.
  MixerIncrementPitch();
  EXPECT_EQ(MixerGetScratchPitch(0), 0x9000);
  EXPECT_EQ(Voice(0).stepFraction.load(), 0x90000000u);
  EXPECT_EQ(MixerGetScratchPitch(1), 0x20000 - 0x4004);
  // Another full increment would take deck 1 from 0x1BFFC to 0x17FF8, below its target, so it
  // stops at 0x18000.
  MixerIncrementPitch();
  EXPECT_EQ(MixerGetScratchPitch(1), 0x18000);  // never past the target
  EXPECT_EQ(Voice(1).step.load(), 1);
  EXPECT_EQ(Voice(1).stepFraction.load(), 0x80000000u);
  // Deck 0 stands at 0xA000 and needs six more calls to reach 0x10000; the other four show that it
  // stays there.
  for (int i = 0; i < 10; ++i) MixerIncrementPitch();
  EXPECT_EQ(MixerGetScratchPitch(0), 0x10000);
  EXPECT_EQ(Voice(0).step.load(), 1);
  EXPECT_EQ(Voice(0).stepFraction.load(), 0u);
  EXPECT_EQ(MixerGetScratchPitch(1), 0x18000);

  // At the target the increment is cleared: a new target alone moves nothing.
  MixerSetScratchPitchTarget(0x10000, 1);
  MixerIncrementPitch();
  EXPECT_EQ(MixerGetScratchPitch(1), 0x18000);
  MixerSetScratchPitchIncrement(-0x4000, 1);
  MixerIncrementPitch();
  EXPECT_EQ(MixerGetScratchPitch(1), 0x14000);
  MixerIncrementPitch();
  EXPECT_EQ(MixerGetScratchPitch(1), 0x10000);
  EXPECT_EQ(Voice(1).stepFraction.load(), 0u);
}

// An increment of any size glides to the target and stops there; it never wraps round past it.
TEST_F(VoiceTable, LargeScratchIncrementsStopAtTheTarget) {
  struct Row {
    int32_t pitch;
    int32_t target;
    int32_t increment;
  };
  // In the first and third rows pitch plus increment is more than a signed 32-bit value can hold.
  // The second increment is the smallest such value, written as a subtraction because its
  // magnitude does not fit as a positive one.
  const Row rows[] = {
      {0x10000, 0x20000, 0x7FFFFFFF},
      {0x20000, 0x1000, -0x7FFFFFFF - 1},
      {0x1F000, 0x20000, 0x7FFFF000},
  };
  MixerOpen(4, 44100);
  MixerSample s = Block(data_, 2000);
  MixerPlaySample(&s, 17);
  for (const Row& r : rows) {
    MixerSetScratchPitch(r.pitch, 0);
    MixerSetScratchPitchTarget(r.target, 0);
    MixerSetScratchPitchIncrement(r.increment, 0);
    MixerIncrementPitch();
    EXPECT_EQ(MixerGetScratchPitch(0), r.target) << r.increment;
    EXPECT_EQ(Voice(0).step.load(), r.target >> 16) << r.increment;
    MixerIncrementPitch();  // at the target: the increment is cleared
    EXPECT_EQ(MixerGetScratchPitch(0), r.target) << r.increment;
  }
}

// Every exported call while the mixer is closed, and the word it leaves.
TEST_F(VoiceTable, ErrorWordOfEveryCallWhileClosed) {
  MixerSample s = Block(data_, 2000);
  std::vector<int16_t> buffer(64 * 32);
  struct Row {
    const char* name;
    // One signature serves all the calls: results are widened to 64 bits, and calls that return
    // nothing are wrapped to return 0.
    std::function<int64_t()> call;
    int64_t result;
    int32_t error;
  };
  // The rows run in order and share the deck state, so the scratch rows near the end cannot be
  // reordered freely.
  const Row rows[] = {
      {"MixerEnableMMX",
       [] {
         MixerEnableMMX();
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerDisableMMX",
       [] {
         MixerDisableMMX();
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerActiveVoices", [] { return MixerActiveVoices(); }, 0, MIXER_ERR_NOT_OPEN},
      {"MixerLeftPeak", [] { return MixerLeftPeak(); }, 0, MIXER_ERR_NOT_OPEN},
      {"MixerRightPeak", [] { return MixerRightPeak(); }, 0, MIXER_ERR_NOT_OPEN},
      {"MixerPlaySample", [&] { return MixerPlaySample(&s, 1); }, 0, MIXER_ERR_NOT_OPEN},
      {"MixerStopSample", [] { return MixerStopSample(0, 0); }, 0, MIXER_ERR_NOT_OPEN},
      {"MixerKillSample", [] { return MixerKillSample(0, 0); }, 0, MIXER_ERR_NOT_OPEN},
      {"MixerGetSamplePosition", [] { return MixerGetSamplePosition(0, 0); }, 0, MIXER_ERR_NOT_OPEN},
      {"MixerUpdateSamplePitch",
       [] {
         MixerUpdateSamplePitch(0, 0, 1);
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerUpdateSampleGainExt",
       [] {
         MixerUpdateSampleGainExt(0, 0, 0);
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerUpdateChannelGainExt",
       [] {
         MixerUpdateChannelGainExt(0, 0, 0);
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerUpdateSamplePanExt",
       [] {
         MixerUpdateSamplePanExt(0, 0, 0);
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerUpdateGainExtRatio",
       [] {
         MixerUpdateGainExtRatio(0, 0, 0.5);
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerSynthesizeBlock", [&] { return MixerSynthesizeBlock(buffer.data()); }, MIXER_ERR_NOT_OPEN,
       MIXER_ERR_NOT_OPEN},
      {"MixerSynthesize16Tracks", [&] { return MixerSynthesize16Tracks(buffer.data(), 64); },
       MIXER_ERR_NOT_OPEN, MIXER_ERR_NOT_OPEN},
      {"MixerIncrementPitch",
       [] {
         // Target and increment are set so that there is a glide to make. Both setters leave 0 in
         // the word even while closed, so the not-open error can only come from
         // MixerIncrementPitch.
         MixerSetScratchPitchTarget(0x20000, 0);
         MixerSetScratchPitchIncrement(0x100, 0);
         MixerIncrementPitch();
         return 0;
       },
       0, MIXER_ERR_NOT_OPEN},
      {"MixerSetScratchMinMax",
       [] {
         MixerSetScratchMinMax(4096, 131072);
         return 0;
       },
       0, MIXER_OK},
      {"MixerSetScratchPitch",
       [] {
         // The MixerGetScratchPitch row further down expects this 0x10000, so this row must stay
         // before it.
         MixerSetScratchPitch(0x10000, 0);
         return 0;
       },
       0, MIXER_OK},
      {"MixerSetScratchPitchTarget",
       [] {
         MixerSetScratchPitchTarget(0x10000, 0);
         return 0;
       },
       0, MIXER_OK},
      {"MixerSetScratchPitchIncrement",
       [] {
         MixerSetScratchPitchIncrement(0, 0);
         return 0;
       },
       0, MIXER_OK},
      {"MixerGetScratchPitch", [] { return MixerGetScratchPitch(0); }, 0x10000, MIXER_OK},
      {"MixerClose",
       [] {
         MixerClose();
         return 0;
       },
       0, MIXER_OK},
  };
  for (const Row& r : rows) {
    // A value that no row expects shows that each call writes the word itself, including those
    // that should leave 0.
    SetMixerError(12345);
    EXPECT_EQ(r.call(), r.result) << r.name;
    EXPECT_EQ(MixerError(), r.error) << r.name;
  }
}

// The same calls on an open mixer with no voice matching.
TEST_F(VoiceTable, NoMatchGivesError1) {
  MixerOpen(4, 44100);
  MixerSample s = Block(data_, 2000);
  // The only voice has serial 2 and key 3, so key 4 and serial 9 each miss it.
  MixerPlaySample(&s, 3);
  const std::function<void()> calls[] = {
      [] { MixerStopSample(0, 4); },
      [] { MixerKillSample(9, 0); },
      [] { MixerGetSamplePosition(0, 4); },
      [] { MixerUpdateSamplePitch(0, 4, 1); },
      [] { MixerUpdateSampleGainExt(0, 4, 0); },
      [] { MixerUpdateChannelGainExt(0, 4, 0); },
      [] { MixerUpdateSamplePanExt(0, 4, 0); },
      [] { MixerUpdateGainExtRatio(0, 4, 0.5); },
  };
  for (const auto& call : calls) {
    // Cleared before each call, since the error left by the one before would otherwise pass for
    // this one's.
    SetMixerError(0);
    call();
    EXPECT_EQ(MixerError(), MIXER_ERR_NO_MATCH);
  }
  // This call succeeds and sets the word to 0, which the next line checks. It also shows that none
  // of the missed calls touched the voice.
  EXPECT_EQ(MixerActiveVoices(), 1);
  EXPECT_EQ(MixerError(), 0);
}

}  // namespace
