// The ASIO back end against the manual driver: the halves filled in turn as the buffer switch names them,
// underruns, the driver's minimum size, halves that are not whole blocks, full-scale 32-bit sample types,
// sample rates, every open and close step's error, the switch rendering by itself, and the circular fill.
#include <cstring>

#include "tests/audio/output/output_test_util.h"

namespace {

using output_test::Output;
using output_test::Reference;
using output_test::StartVoice;

// Left or right samples of `frames` frames of an interleaved stream from frame `first`.
std::vector<int32_t> Side(const std::vector<int16_t>& all, int side, int first, int frames) {
  std::vector<int32_t> out;
  for (int i = first; i < first + frames; ++i) out.push_back(all[static_cast<size_t>(2 * i + side)]);
  return out;
}

std::vector<int32_t> Half32(int channel, int half, int frames, int from = 0) {
  const int32_t* p = static_cast<const int32_t*>(AsioManualBuffer(channel, half));
  return std::vector<int32_t>(p + from, p + from + frames);
}

std::vector<int32_t> Scaled(std::vector<int32_t> v, int32_t by) {
  for (int32_t& x : v) x *= by;
  return v;
}

class AsioOutput : public Output {
 protected:
  void Open(int32_t rate, int16_t perHalf, int16_t perSwitch = 0, int32_t circular = 0) {
    StartVoice(rate);
    ASIO_SetMixerParams(0, perHalf, perSwitch, circular);
    SetMixerType(MIXER_TYPE_ASIO);
    MixerOpenDS(nullptr);
  }
};

TEST_F(AsioOutput, HalvesFilledAsTheSwitchNamesThem) {
  const std::vector<int16_t> reference = Reference(44100, 64);
  Open(44100, 16);
  ASSERT_EQ(MixerError(), 0);
  EXPECT_TRUE(AsioManualStarted());
  EXPECT_EQ(AsioManualBufferFrames(), 1024);
  EXPECT_EQ(MixerOutputBufferBytes(), 4096);
  EXPECT_EQ(MixerFillDS(2, 16), 2);  // no switch yet: half 1 first
  EXPECT_EQ(Half32(0, 1, 128), Scaled(Side(reference, 0, 0, 128), 65536));
  EXPECT_EQ(Half32(1, 1, 128), Scaled(Side(reference, 1, 0, 128), 65536));
  EXPECT_EQ(MixerFillDS(100, 16), 14);  // stops at the end of the half
  EXPECT_EQ(MixerFillDS(100, 16), 0);
  AsioManualBufferSwitch(0);
  EXPECT_EQ(GetBogusBufferCount(), 0);
  EXPECT_EQ(MixerFillDS(100, 16), 16);
  EXPECT_EQ(Half32(0, 0, 1024), Scaled(Side(reference, 0, 1024, 1024), 65536));
  EXPECT_EQ(Half32(1, 1, 1024), Scaled(Side(reference, 1, 0, 1024), 65536));
  AsioManualBufferSwitch(1);
  EXPECT_EQ(MixerFillDS(3, 16), 3);
  AsioManualBufferSwitch(0);  // half 1 was not complete
  EXPECT_EQ(GetBogusBufferCount(), 1);
}

// The driver switches halves just as a fill starts one: the half now playing is left alone, the switch
// counts the underrun, and the half it named is filled afresh before the next switch plays it.
TEST_F(AsioOutput, SwitchAsAFillStartsAHalfNeverWritesThePlayingHalf) {
  const std::vector<int16_t> reference = Reference(44100, 12);
  Open(44100, 4);
  ASSERT_EQ(MixerError(), 0);
  EXPECT_EQ(MixerFillDS(4, 4), 4);  // half 1: frames 0..255
  AsioManualBufferSwitch(0);        // half 1 plays; fill half 0
  ASSERT_EQ(GetBogusBufferCount(), 0);
  MixerOutputSetHalfStartHookForTests([] { AsioManualBufferSwitch(1); });  // half 0 plays; fill half 1
  EXPECT_EQ(MixerFillDS(4, 4), 4);
  EXPECT_EQ(Half32(0, 0, 256), std::vector<int32_t>(256, 0));
  EXPECT_EQ(Half32(1, 0, 256), std::vector<int32_t>(256, 0));
  EXPECT_EQ(GetBogusBufferCount(), 1);  // half 0 played before it was complete
  EXPECT_EQ(MixerFillDS(4, 4), 4);      // the switch took the half being started: it starts again
  EXPECT_EQ(Half32(0, 1, 256), Scaled(Side(reference, 0, 512, 256), 65536));
  EXPECT_EQ(Half32(1, 1, 256), Scaled(Side(reference, 1, 512, 256), 65536));
  AsioManualBufferSwitch(0);
  EXPECT_EQ(GetBogusBufferCount(), 1);
}

TEST_F(AsioOutput, SampleTypesCarryFullScaleValues) {
  struct Row {
    ASIOSampleType type;
    int bytes;
    bool bigEndian;
    int32_t scale;  // the 16-bit value times this
  };
  const Row rows[] = {
      {ASIOSTInt16LSB, 2, false, 1},    {ASIOSTInt16MSB, 2, true, 1},     {ASIOSTInt32LSB, 4, false, 65536},
      {ASIOSTInt32MSB, 4, true, 65536}, {ASIOSTInt32LSB16, 4, false, 1},  {ASIOSTInt32LSB18, 4, false, 4},
      {ASIOSTInt32LSB20, 4, false, 16}, {ASIOSTInt32MSB24, 4, true, 256},
  };
  const std::vector<int16_t> reference = Reference(44100, 1);
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    AsioTestScript().sampleType = r.type;
    MixerClose();
    Open(44100, 4);
    ASSERT_EQ(MixerError(), 0) << r.type;
    MixerFillDS(1, 4);
    const uint8_t* half = static_cast<const uint8_t*>(AsioManualBuffer(0, 1));
    for (int i = 0; i < 64; ++i) {
      uint32_t v = 0;
      for (int k = 0; k < r.bytes; ++k) {
        const uint8_t byte = half[i * r.bytes + (r.bigEndian ? k : r.bytes - 1 - k)];
        v = (v << 8) | byte;
      }
      const int32_t value = r.bytes == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
      ASSERT_EQ(value, reference[2 * static_cast<size_t>(i)] * r.scale) << r.type << " frame " << i;
      // And the driver plays it back as the same 16-bit value.
      ASSERT_EQ(AsioSampleTo16(r.type, half + i * r.bytes), reference[2 * static_cast<size_t>(i)]);
    }
    MixerClose();
  }
}

TEST_F(AsioOutput, TypesWithoutAnIntegerSizeAreRefused) {
  for (const ASIOSampleType type : {ASIOSTFloat32LSB, ASIOSTFloat64MSB, ASIOSTInt24LSB}) {
    SoundResetForTests();
    SoundSetManualMode(true);
    AsioTestScript().sampleType = type;
    MixerClose();
    Open(44100, 4);
    EXPECT_EQ(MixerError(), MIXER_ERR_ASIO_SAMPLE_TYPE) << type;
    EXPECT_FALSE(MixerOutputOpen());
    EXPECT_FALSE(SoundDeviceClaimed());
  }
}

TEST_F(AsioOutput, DriverMinimumRaisesTheHalf) {
  AsioTestScript().minSize = 2048;
  Open(44100, 16);
  ASSERT_EQ(MixerError(), 0);
  EXPECT_EQ(AsioManualBufferFrames(), 2048);
  EXPECT_EQ(MixerOutputBlocksPerBuffer(), 32);
  EXPECT_EQ(MixerOutputBufferBytes(), 8192);
  MixerClose();
  SoundResetForTests();
  SoundSetManualMode(true);
  AsioTestScript().minSize = 70000;  // more than the staging buffer holds
  AsioTestScript().maxSize = 80000;
  Open(44100, 16);
  EXPECT_EQ(MixerError(), MIXER_ERR_ASIO_BUFFER_SIZE);
  EXPECT_FALSE(SoundDeviceClaimed());
}

TEST_F(AsioOutput, HalfThatIsNotWholeBlocksCarriesTheRest) {
  const std::vector<int16_t> reference = Reference(44100, 8);
  AsioTestScript().minSize = 100;
  Open(44100, 1);
  ASSERT_EQ(MixerError(), 0);
  ASSERT_EQ(AsioManualBufferFrames(), 100);
  EXPECT_EQ(MixerFillDS(10, 1), 2);  // 64 + 36 frames; 28 wait for the next half
  EXPECT_EQ(MixerFillDS(10, 1), 0);
  AsioManualBufferSwitch(0);
  EXPECT_EQ(MixerFillDS(10, 1), 2);  // 28 carried + 64 + 8; 56 carried on
  AsioManualBufferSwitch(1);
  EXPECT_EQ(MixerFillDS(10, 1), 1);  // 56 carried + 44; 20 carried on
  std::vector<int32_t> played = Half32(0, 1, 100);
  // Half 1 now holds frames 200..299; half 0 frames 100..199; the first half 1 held 0..99.
  EXPECT_EQ(Half32(0, 0, 100), Scaled(Side(reference, 0, 100, 100), 65536));
  EXPECT_EQ(played, Scaled(Side(reference, 0, 200, 100), 65536));
}

TEST_F(AsioOutput, HalfShorterThanABlockIsCompletedByCarriedFrames) {
  const std::vector<int16_t> reference = Reference(44100, 2);
  AsioTestScript().minSize = 32;
  Open(44100, 0);
  ASSERT_EQ(MixerError(), 0);
  ASSERT_EQ(AsioManualBufferFrames(), 32);
  EXPECT_EQ(MixerFillDS(4, 0), 1);  // frames 0..31 into half 1; 32..63 wait
  AsioManualBufferSwitch(0);
  EXPECT_EQ(MixerFillDS(4, 0), 0);  // the carried frames alone fill half 0
  EXPECT_EQ(Half32(0, 0, 32), Scaled(Side(reference, 0, 32, 32), 65536));
  EXPECT_EQ(MixerFillDS(4, 0), 0);  // complete and waiting
  AsioManualBufferSwitch(1);
  EXPECT_EQ(GetBogusBufferCount(), 0);
  EXPECT_EQ(MixerFillDS(4, 0), 1);
  EXPECT_EQ(Half32(0, 1, 32), Scaled(Side(reference, 0, 64, 32), 65536));
}

TEST_F(AsioOutput, RateIsTheMixersOwnWith48000AsFallback) {
  struct Row {
    int32_t mixerRate;
    double accepted[4];
    int32_t error;
    double deviceRate;
  };
  const Row rows[] = {
      {44100, {}, MIXER_OK, 44100.0},
      {22050, {}, MIXER_OK, 22050.0},
      {44100, {48000.0}, MIXER_OK, 48000.0},
      {22050, {44100.0, 48000.0}, MIXER_ERR_ASIO_SAMPLE_RATE, 0},
      {44100, {96000.0}, MIXER_ERR_ASIO_SAMPLE_RATE, 0},
  };
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    std::memcpy(AsioTestScript().acceptedRates, r.accepted, sizeof(r.accepted));
    MixerClose();
    MixerOutputResetForTests();
    Open(r.mixerRate, 8);
    EXPECT_EQ(MixerError(), r.error) << r.mixerRate;
    if (r.error == MIXER_OK) {
      EXPECT_EQ(MixerOutputDeviceRate(), r.deviceRate);
      EXPECT_EQ(AsioManualSampleRate(), r.deviceRate);
    } else {
      EXPECT_FALSE(MixerOutputOpen());
    }
  }
}

TEST_F(AsioOutput, EveryOpenStepsErrorLeavesTheOutputClosed) {
  struct Row {
    const char* name;
    void (*script)(AsioScript&);
    int32_t error;
  };
  const Row rows[] = {
      {"load", [](AsioScript& s) { s.openFails = true; }, MIXER_ERR_ASIO_LOAD},
      {"already open, reopened", [](AsioScript& s) { s.reportAlreadyOpen = true; }, MIXER_OK},
      {"already open, reopen fails", [](AsioScript& s) { s.reportAlreadyOpen = s.reopenFails = true; },
       MIXER_ERR_ASIO_RELOAD},
      {"init", [](AsioScript& s) { s.init = ASE_NotPresent; }, MIXER_ERR_ASIO_INIT},
      {"buffer size", [](AsioScript& s) { s.bufferSize = ASE_HWMalfunction; }, MIXER_ERR_ASIO_BUFFER_SIZE},
      {"create buffers", [](AsioScript& s) { s.createBuffers = ASE_NoMemory; },
       MIXER_ERR_ASIO_CREATE_BUFFERS},
      {"channel info", [](AsioScript& s) { s.channelInfo = ASE_InvalidParameter; },
       MIXER_ERR_ASIO_CHANNEL_INFO},
      {"latencies", [](AsioScript& s) { s.latencies = ASE_NotPresent; }, MIXER_ERR_ASIO_LATENCIES},
      {"get sample rate", [](AsioScript& s) { s.getSampleRate = ASE_NoClock; },
       MIXER_ERR_ASIO_GET_SAMPLE_RATE},
      {"start", [](AsioScript& s) { s.start = ASE_HWMalfunction; }, MIXER_ERR_ASIO_START},
  };
  for (const Row& r : rows) {
    SoundResetForTests();
    SoundSetManualMode(true);
    r.script(AsioTestScript());
    MixerClose();
    Open(44100, 8);
    EXPECT_EQ(MixerError(), r.error) << r.name;
    EXPECT_EQ(MixerOutputOpen(), r.error == MIXER_OK) << r.name;
    EXPECT_EQ(SoundDeviceClaimed(), r.error == MIXER_OK) << r.name;
    EXPECT_EQ(MixerActiveVoices(), 1) << r.name;
  }
}

TEST_F(AsioOutput, CloseStepsRecordTheirFailureAndTheRestRuns) {
  for (const int step : {0, 1, 2}) {
    SoundResetForTests();
    SoundSetManualMode(true);
    MixerClose();
    Open(44100, 8);
    ASSERT_EQ(MixerError(), 0);
    AsioScript& s = AsioTestScript();
    (step == 0 ? s.stop : step == 1 ? s.dispose : s.exit) = ASE_HWMalfunction;
    MixerCloseDS();
    EXPECT_EQ(MixerError(), MIXER_ERR_ASIO_CLOSE) << step;
    EXPECT_FALSE(MixerOutputOpen());
    EXPECT_EQ(AsioOpenDriver(0), ASIO_DRIVER_OPENED) << step;  // the driver was closed
    AsioCloseDriver();
  }
}

TEST_F(AsioOutput, SwitchRendersByItselfWhenAsked) {
  const std::vector<int16_t> reference = Reference(44100, 8);
  Open(44100, 4, 4);
  AsioManualBufferSwitch(0);  // counts an underrun (nothing was complete), then fills half 0
  EXPECT_EQ(GetBogusBufferCount(), 1);
  EXPECT_EQ(Half32(0, 0, 256), Scaled(Side(reference, 0, 0, 256), 65536));
  EXPECT_EQ(MixerFillDS(4, 4), 0);  // complete and waiting
}

TEST_F(AsioOutput, CircularFillWritesAheadAcrossTheHalves) {
  const std::vector<int16_t> reference = Reference(44100, 8);
  Open(44100, 4, 0, 1);
  EXPECT_EQ(MixerFillDS(2, 2), 0);  // the driver has named no half yet
  AsioManualBufferSwitch(0);        // the write half is 1
  EXPECT_EQ(MixerFillDS(2, 2), 2);  // starts 2 blocks into half 1
  EXPECT_EQ(Half32(0, 1, 128, 128), Scaled(Side(reference, 0, 0, 128), 65536));
  EXPECT_EQ(MixerFillDS(1, 2), 1);  // on into half 0
  EXPECT_EQ(Half32(0, 0, 64), Scaled(Side(reference, 0, 128, 64), 65536));
}

TEST_F(AsioOutput, LoadFigureIsTheBlocksOfTheLastFillThatRendered) {
  for (const int32_t circular : {0, 1}) {
    MixerClose();
    MixerOutputResetForTests();
    Open(44100, 16, 0, circular);
    AsioManualBufferSwitch(0);
    EXPECT_EQ(MixerFillDS(3, 16), 3) << circular;
    EXPECT_EQ(MixerCPUUsage(), 3) << circular;
    EXPECT_EQ(MixerFillDS(0, 16), 0) << circular;
    EXPECT_EQ(MixerCPUUsage(), 3) << circular;  // a fill that rendered nothing leaves it
  }
}

TEST_F(AsioOutput, SecondCallerGetsNothingWhileAFillRunsAndCloseWaits) {
  Open(44100, 16);
  const output_test::BusyFill fill = output_test::FillWhileAnotherFillRunsThenClose(4, 16);
  EXPECT_EQ(fill.second, 0);
  EXPECT_EQ(fill.first, 4);
  EXPECT_TRUE(fill.closeWaited);
  EXPECT_FALSE(AsioManualStarted());
}

}  // namespace
