// The waveOut back end against the manual device: buffers re-queued from the done notification, partial
// fills replayed as underruns, the blocks-per-buffer cap, the device rate, open and close failures, and
// fills on two threads.
#include <thread>

#include "tests/audio/output/output_test_util.h"

namespace {

using output_test::Output;
using output_test::Reference;
using output_test::StartVoice;

std::vector<int16_t> Blocks(const std::vector<int16_t>& all, int first, int count, int samplesPerBlock) {
  return std::vector<int16_t>(all.begin() + first * samplesPerBlock,
                              all.begin() + (first + count) * samplesPerBlock);
}

// Plays the next header; its samples.
std::vector<int16_t> Done(DWORD bytes) {
  std::vector<int16_t> out(bytes / 2, 0x5555);
  EXPECT_NE(WaveOutManualDone(out.data(), bytes), nullptr);
  return out;
}

class WaveOutput : public Output {
 protected:
  void Open(int32_t rate, int16_t perBuffer, int16_t perNotification) {
    StartVoice(rate);
    WAVE_SetMixerParams(-1, perBuffer, perNotification, 0);
    SetMixerType(MIXER_TYPE_WAVEOUT);
    MixerOpenDS(nullptr);
  }
};

TEST_F(WaveOutput, BuffersAreRequeuedFromTheDoneNotification) {
  const std::vector<int16_t> reference = Reference(44100, 48);
  Open(44100, 12, 12);
  ASSERT_EQ(MixerError(), 0);
  EXPECT_EQ(GetMixerType(), MIXER_TYPE_WAVEOUT);
  EXPECT_EQ(WaveOutManualQueued(), 1);  // header 0, silent
  EXPECT_EQ(MixerOutputBufferBytes(), 12 * 256);
  EXPECT_EQ(MixerFillDS(20, 20), 12);  // the priming fill completes the first buffer
  EXPECT_EQ(MixerFillDS(20, 20), 0);   // and waits for the device to take it
  const DWORD bytes = 12 * 256;
  EXPECT_EQ(Done(bytes), std::vector<int16_t>(bytes / 2, 0));
  EXPECT_EQ(WaveOutManualQueued(), 1);
  EXPECT_EQ(Done(bytes), Blocks(reference, 0, 12, 128));
  EXPECT_EQ(Done(bytes), Blocks(reference, 12, 12, 128));
  EXPECT_EQ(Done(bytes), Blocks(reference, 24, 12, 128));
  EXPECT_EQ(GetBogusBufferCount(), 0);
  EXPECT_EQ(MixerCPUUsage(), 12);
}

TEST_F(WaveOutput, PartialFillReplaysTheLastBufferAndCountsAnUnderrun) {
  const std::vector<int16_t> reference = Reference(44100, 12);
  Open(44100, 12, 0);
  const DWORD bytes = 12 * 256;
  EXPECT_EQ(MixerFillDS(5, 5), 5);  // fewer than a buffer: still filling
  EXPECT_EQ(Done(bytes), std::vector<int16_t>(bytes / 2, 0));
  EXPECT_EQ(GetBogusBufferCount(), 1);
  EXPECT_EQ(MixerFillDS(20, 20), 7);
  EXPECT_EQ(Done(bytes), std::vector<int16_t>(bytes / 2, 0));  // the silent buffer once more
  EXPECT_EQ(GetBogusBufferCount(), 1);
  EXPECT_EQ(Done(bytes), Blocks(reference, 0, 12, 128));
  EXPECT_EQ(GetBogusBufferCount(), 2);  // nothing was filled meanwhile
}

TEST_F(WaveOutput, BlocksPerBufferAreCapped) {
  WAVE_SetMixerParams(-1, 2000, 0, 0);
  EXPECT_EQ(MixerOutputBlocksPerBuffer(), 1024);
  Open(44100, 2000, 0);
  ASSERT_EQ(MixerError(), 0);
  EXPECT_EQ(MixerOutputBufferBytes(), 262144);
  EXPECT_EQ(MixerFillDS(2000, 0), 1024);
}

TEST_F(WaveOutput, MixerAt22050PlaysAtItsOwnRate) {
  const std::vector<int16_t> reference = Reference(22050, 8);
  Open(22050, 8, 8);
  const WAVEFORMATEX f = WaveOutManualFormat();
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(MixerOutputDeviceRate(), 22050.0);
  EXPECT_EQ(MixerFillDS(8, 8), 8);
  Done(8 * 128);
  EXPECT_EQ(Done(8 * 128), Blocks(reference, 0, 8, 64));
}

TEST_F(WaveOutput, OpenFailuresLeaveTheOutputClosed) {
  struct Row {
    const char* name;
    void (*script)(WaveOutScript&);
    int32_t error;
  };
  const Row rows[] = {
      {"open", [](WaveOutScript& s) { s.open = MMSYSERR_NODRIVER; }, MIXER_ERR_WAVE_OPEN},
      {"prepare", [](WaveOutScript& s) { s.prepare = MMSYSERR_NOMEM; }, MIXER_ERR_WAVE_PREPARE},
      {"write", [](WaveOutScript& s) { s.write = MMSYSERR_ERROR; }, MIXER_ERR_WAVE_WRITE},
  };
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    r.script(WaveOutTestScript());
    MixerClose();
    Open(44100, 12, 12);
    EXPECT_EQ(MixerError(), r.error) << r.name;
    EXPECT_FALSE(MixerOutputOpen()) << r.name;
    WaveOutTestScript() = WaveOutScript{};
    EXPECT_FALSE(WaveOutManualOpen()) << r.name;
    EXPECT_FALSE(SoundDeviceClaimed()) << r.name;
  }
  MixerClose();
  SetMixerType(MIXER_TYPE_WAVEOUT);
  MixerOpenDS(nullptr);
  EXPECT_EQ(MixerError(), MIXER_ERR_NOT_OPEN);
  EXPECT_EQ(WAVE_MixerFillDS(8, 8), 0);
  EXPECT_EQ(MixerError(), MIXER_ERR_OUTPUT_CLOSED);
}

// The device refuses a second open; the one playing keeps its handle and closes normally.
TEST_F(WaveOutput, RefusedSecondOpenLeavesTheRunningDeviceClosable) {
  Open(44100, 12, 0);
  ASSERT_EQ(MixerError(), 0);
  WAVE_MixerOpenDS(nullptr);
  EXPECT_EQ(MixerError(), MIXER_ERR_WAVE_OPEN);
  EXPECT_TRUE(MixerOutputOpen());
  EXPECT_EQ(MixerFillDS(20, 20), 12);
  Done(12 * 256);
  EXPECT_EQ(WaveOutManualQueued(), 1);  // the notification still queues on the running device
  MixerCloseDS();
  EXPECT_EQ(MixerError(), MIXER_OK);
  EXPECT_FALSE(WaveOutManualOpen());
  EXPECT_FALSE(SoundDeviceClaimed());
}

// With nothing queued no further notification comes, so the failure must stay in the error word even when
// the notification goes on to render.
TEST_F(WaveOutput, NotificationThatCannotQueueRecordsTheFailure) {
  for (const int16_t perNotification : {0, 12}) {
    SoundResetForTests();
    SoundSetManualMode(true);
    MixerClose();
    Open(44100, 12, perNotification);
    ASSERT_EQ(MixerError(), 0);
    EXPECT_EQ(MixerFillDS(20, 20), 12);
    WaveOutTestScript().write = MMSYSERR_ERROR;
    Done(12 * 256);
    EXPECT_EQ(MixerError(), MIXER_ERR_WAVE_WRITE) << perNotification;
    EXPECT_EQ(WaveOutManualQueued(), 0) << perNotification;
    EXPECT_EQ(GetBogusBufferCount(), 0) << perNotification;  // the complete buffer was taken all the same
    EXPECT_TRUE(MixerOutputOpen()) << perNotification;
    WaveOutTestScript().write = 0;
    // The next buffer was rendered by the notification when it renders; a poll finds it complete.
    EXPECT_EQ(MixerFillDS(20, 20), perNotification == 0 ? 12 : 0) << perNotification;
    EXPECT_EQ(MixerError(), MIXER_OK) << perNotification;  // a later fill reports its own result
  }
}

TEST_F(WaveOutput, EveryCloseStepRunsAndRecordsItsFailure) {
  struct Row {
    const char* name;
    void (*script)(WaveOutScript&);
    int32_t error;
  };
  const Row rows[] = {
      {"none", [](WaveOutScript&) {}, MIXER_OK},
      {"unprepare", [](WaveOutScript& s) { s.unprepare = MMSYSERR_ERROR; }, MIXER_ERR_WAVE_UNPREPARE},
      {"close", [](WaveOutScript& s) { s.close = MMSYSERR_ERROR; }, MIXER_ERR_WAVE_CLOSE},
  };
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    MixerClose();
    Open(44100, 12, 12);
    ASSERT_EQ(MixerError(), 0);
    r.script(WaveOutTestScript());
    MixerCloseDS();
    EXPECT_EQ(MixerError(), r.error) << r.name;
    EXPECT_FALSE(MixerOutputOpen()) << r.name;
    if (r.error != MIXER_ERR_WAVE_CLOSE) {
      EXPECT_FALSE(WaveOutManualOpen()) << r.name;  // the close ran after the failing step
    }
  }
  // A failing reset leaves the headers queued: unprepare and close fail after it, and each one ran.
  SoundResetForTests();
  SoundSetManualMode(true);
  MixerClose();
  Open(44100, 12, 12);
  WaveOutTestScript().reset = MMSYSERR_ERROR;
  MixerCloseDS();
  EXPECT_EQ(MixerError(), MIXER_ERR_WAVE_CLOSE);
}

TEST_F(WaveOutput, SecondCallerGetsNothingWhileAFillRunsAndCloseWaits) {
  Open(44100, 12, 0);
  const output_test::BusyFill fill = output_test::FillWhileAnotherFillRunsThenClose(20, 20);
  EXPECT_EQ(fill.second, 0);
  EXPECT_EQ(fill.first, 12);
  EXPECT_TRUE(fill.closeWaited);
  EXPECT_FALSE(WaveOutManualOpen());
}

// The notification fills on the device's thread while the user-interface thread primes.
TEST_F(WaveOutput, NotificationAndPrimingFillNeverOverlap) {
  Open(44100, 4, 4);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    std::vector<int16_t> out(4 * 128);
    for (int i = 0; i < 3000 && !stop.load(); ++i) WaveOutManualDone(out.data(), 4 * 256);
  });
  for (int i = 0; i < 3000; ++i) MixerFillDS(4, 4);
  stop.store(true);
  device.join();
  MixerCloseDS();
  EXPECT_EQ(MixerError(), 0);
}

}  // namespace
