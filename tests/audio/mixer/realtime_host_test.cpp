// The real-time effect host over a table of test kernels: the routing of every geometry, the fades and
// the dry/wet law, priming and state bookkeeping, the taps, calls with indices out of range, and a
// block that allocates, locks and writes nothing.
#include "audio/mixer/realtime_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "audio/mixer/mixer.h"
#include "tests/audio/mixer/alloc_guard.h"

namespace {

using Block = std::array<int16_t, kRealTimeBlockSamples>;

Block Filled(int16_t value) {
  Block b;
  b.fill(value);
  return b;
}

// The test kernels' "sound objects" are the host's blocks themselves.
int16_t* Samples(AudioObject* object) { return reinterpret_cast<int16_t*>(object); }

struct Counters {
  int resets = 0;
  int destroys = 0;
  void* lastFilterState = nullptr;
};
Counters g_count;
int g_delayState = 0;  // what the test delay installs as its state

RealTimeKernelTable TestKernels() {
  RealTimeKernelTable t{};
  static int format = 0;
  t.format_create = [](float, int32_t, int32_t) { return reinterpret_cast<AudioFormat*>(&format); };
  t.format_destroy = [](AudioFormat*) {};
  t.source_create = [](const AudioFormat*, void* buffer, int32_t) {
    return static_cast<AudioObject*>(buffer);
  };
  t.sink_create = [](const AudioFormat*, void* buffer, int32_t) { return static_cast<AudioObject*>(buffer); };
  t.object_destroy = [](AudioObject*) {};
  t.object_rewind = [](AudioObject*) { return 0; };
  t.object_frames = [](AudioObject*) { return kRealTimeBlockFrames; };
  // The distortion tags its slot: drive added to the left samples, twice drive to the right.
  t.distort = [](AudioObject* in, AudioObject* out, float drive, float, int32_t, int32_t*, int32_t) {
    for (int i = 0; i < kRealTimeBlockSamples; ++i) {
      Samples(out)[i] = static_cast<int16_t>(Samples(in)[i] + (i % 2 == 0 ? 1 : 2) * static_cast<int>(drive));
    }
    return 0;
  };
  // The filter fails, and notes which state holder it was given.
  t.filter = [](AudioObject*, AudioObject* out, int32_t, float, float, float, void** state, int32_t*,
                int32_t) {
    g_count.lastFilterState = *state;
    std::memset(out, 0x55, sizeof(int16_t) * kRealTimeBlockSamples);
    return 2;
  };
  // The delay makes a state on first use and passes the block.
  t.delay = [](void** state, AudioObject* in, AudioObject* out, float, float, int32_t, float, float, float,
               float, int32_t*, int32_t) {
    if (!*state) *state = &g_delayState;
    std::memcpy(out, in, sizeof(int16_t) * kRealTimeBlockSamples);
    return 0;
  };
  t.state_reset[kRealTimeDelayState] = [](void*) { ++g_count.resets; };
  t.state_destroy[kRealTimeDelayState] = [](void*) { ++g_count.destroys; };
  t.state_size[kRealTimeDelayState] = [](const void*) { return 264680; };
  return t;
}

class Host : public ::testing::Test {
 protected:
  Host() {
    g_count = Counters{};
    const RealTimeKernelTable table = TestKernels();
    SetRealTimeKernelTable(&table);
    MixerInitRealTimeDSP();
    // The rest as a fresh process has it, whatever an earlier test of this process left.
    for (int s = 0; s < 5; ++s) MixerSetRealTimeDSPAlgorithm(s, 0);
    MixerSetProcessingGeometry(0);
    MixerSetFXGain(1.0f);
    MixerSetFXMix(1.0f);
    MixerSetPreset(0);
    MixerDSPEnable();
  }
  ~Host() override {
    MixerDestroyAll();
    SetRealTimeKernelTable(nullptr);
  }
  static void Tag(int slot, float tag) {
    MixerSetRealTimeDSPAlgorithm(slot, 17);
    MixerSetRealTimeDSP(slot, tag, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  static Block Process(Block b) {
    EXPECT_EQ(MixerProcessBuffer(b.data()), 0);
    return b;
  }
};

TEST_F(Host, SwitchedOffEffectsAddTheQuietBlockInSeriesAndNothingInParallel) {
  Block b = Filled(100);
  b[0] = 32767;
  Block out = Process(b);
  EXPECT_EQ(out[0], 32767);  // saturated
  EXPECT_EQ(out[1], 101);
  EXPECT_EQ(out[127], 101);
  MixerSetProcessingGeometry(4);
  EXPECT_EQ(Process(b), b);
}

struct RouteCase {
  int geometry;
  int16_t left;
  int16_t right;
};

class Routing : public Host, public ::testing::WithParamInterface<RouteCase> {};

// With the quiet block (all 1) as the effects' input and slot s adding 10 x 2^s on the left and twice
// that on the right: series stages add, parallel stages sum their copies, geometry 5 splits channels.
TEST_P(Routing, EachGeometryRunsItsSeriesAndParallelStages) {
  const float tags[5] = {10, 20, 40, 80, 160};
  for (int s = 0; s < 5; ++s) Tag(s, tags[s]);
  MixerSetProcessingGeometry(GetParam().geometry);
  EXPECT_EQ(MixerGetProcessingGeometry(), GetParam().geometry);
  Block out = Process(Filled(0));
  EXPECT_EQ(out[0], GetParam().left);
  EXPECT_EQ(out[1], GetParam().right);
  EXPECT_EQ(out[126], GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Geometries, Routing,
                         ::testing::Values(RouteCase{0, 311, 621}, RouteCase{1, 373, 743},
                                           RouteCase{2, 333, 663}, RouteCase{3, 313, 623},
                                           RouteCase{4, 315, 625}, RouteCase{5, 211, 521}));

TEST_F(Host, AParallelStageSumsOnlyTheSlotsThatHaveAnAlgorithm) {
  Tag(2, 40);
  MixerSetProcessingGeometry(4);
  Block out = Process(Filled(0));
  EXPECT_EQ(out[0], 41);
  EXPECT_EQ(out[1], 81);
}

// Algorithms all empty, FX mix 0.5: the wet block is the dry block, faded in from 0 over 8 blocks.
TEST_F(Host, SwitchingOnFadesTheWetPartInLinearlyThenSwitchingOffFadesItOut) {
  MixerSetFXMix(0.5f);
  MixerSetDSPOn();
  for (int k = 0; k < 8; ++k) {
    Block out = Process(Filled(1000));
    for (int f : {0, 17, 63}) {
      const int expected = 1000 + static_cast<int>(1000.0 * (k * 64 + f) / 512.0);
      EXPECT_NEAR(out[2 * f], expected, 1) << "block " << k << " frame " << f;
      EXPECT_EQ(out[2 * f], out[2 * f + 1]);
    }
  }
  EXPECT_EQ(Process(Filled(1000))[5], 2000);
  MixerSetDSPOff();
  for (int k = 0; k < 8; ++k) {
    Block out = Process(Filled(1000));
    EXPECT_NEAR(out[2 * 32], 1000 + static_cast<int>(1000.0 * (1.0 - (k * 64 + 32) / 512.0)), 1);
  }
  EXPECT_EQ(Process(Filled(1000))[5], 1001);  // off: the quiet block again
}

struct LawCase {
  float mix;
  int16_t expected;  // dry 1000, wet 1000 (no effects)
};
class DryWet : public Host, public ::testing::WithParamInterface<LawCase> {};

TEST_P(DryWet, TheSteadyStateFollowsTheLaw) {
  MixerSetFXMix(GetParam().mix);
  MixerSetDSPOn();
  for (int k = 0; k < 8; ++k) Process(Filled(1000));
  EXPECT_EQ(Process(Filled(1000))[7], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Mixes, DryWet,
                         ::testing::Values(LawCase{0.0f, 1000}, LawCase{0.25f, 1500}, LawCase{0.5f, 2000},
                                           LawCase{0.75f, 1500}, LawCase{1.0f, 1000}));

TEST_F(Host, TheSendGainScalesTheEffectsInput) {
  MixerSetFXGain(0.5f);
  EXPECT_FLOAT_EQ(MixerGetFXGain(), 0.5f);
  MixerSetFXMix(1.0f);
  MixerSetDSPOn();
  for (int k = 0; k < 8; ++k) Process(Filled(1000));
  EXPECT_EQ(Process(Filled(1000))[0], 500);
}

TEST_F(Host, BypassLeavesTheBlockButFeedsTheDataFork) {
  MixerDSPDisable();
  EXPECT_EQ(MixerDSPEnabled(), 0);
  static std::vector<int16_t> got;
  static int calls;
  got.clear();
  calls = 0;
  ASSERT_EQ(MixerEngageDataFork(2, &calls,
                                [](int32_t count, void* context, int16_t* buffer) {
                                  ++*static_cast<int*>(context);
                                  got.assign(buffer, buffer + count * kRealTimeBlockSamples);
                                }),
            0);
  Block a = Filled(7);
  Block b = Filled(9);
  EXPECT_EQ(Process(a), a);
  EXPECT_EQ(calls, 0);
  Process(b);
  ASSERT_EQ(calls, 1);
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[128], 9);
  MixerDSPEnable();
  EXPECT_EQ(MixerDSPEnabled(), 1);
  MixerDisEngageDataFork();
  MixerDisEngageDataFork();  // twice frees once
}

TEST_F(Host, TapsRefuseAZeroCountAndTheScratchRingReadsOldestFirst) {
  EXPECT_EQ(MixerEngageDataFork(0, nullptr, nullptr), MIXER_ERR_NO_MEMORY);
  EXPECT_EQ(MixerEnableScratchBuffer(0), MIXER_ERR_NO_MEMORY);
  ASSERT_EQ(MixerEnableScratchBuffer(4), 0);
  for (int16_t i = 1; i <= 6; ++i) {
    Block b = Filled(i);
    MixerCopyToLeftScratchBuffer(b.data());
  }
  std::vector<int16_t> ring(4 * kRealTimeBlockSamples);
  EXPECT_EQ(MixerGetLeftScratchBuffer(ring.data()), 4 * 128);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ring[k * 128 + 5], 3 + k);
  MixerDisengageScratchBuffer();
  Block b = Filled(50);
  MixerCopyToLeftScratchBuffer(b.data());  // not engaged: not stored
  MixerGetLeftScratchBuffer(ring.data());
  EXPECT_EQ(ring[3 * 128], 6);
  MixerDisableScratchBuffer();
  EXPECT_EQ(MixerGetRightScratchBuffer(ring.data()), 0);
}

TEST_F(Host, AFailingKernelLeavesTheBlockAndReportsTheEffectWord) {
  MixerSetRealTimeDSPAlgorithm(0, 11);
  Block b = Filled(123);
  EXPECT_EQ(ProcessOneEffect(0, b.data()), MIXER_ERR_REALTIME_EFFECT);
  EXPECT_EQ(MIXER_ERR_REALTIME_EFFECT, 289);
  EXPECT_EQ(b, Filled(123));
  MixerSetRealTimeDSPAlgorithm(1, 9);  // no kernel
  EXPECT_EQ(ProcessOneEffect(1, b.data()), 0);
  EXPECT_EQ(b, Filled(123));
}

TEST_F(Host, PrimingReportsTheStatesItBuiltAndFreesThePresetsOldOnes) {
  EXPECT_EQ(MixerInitPreset(3), 0u);  // every slot empty
  MixerSetRealTimeDSPAlgorithm(2, 4);
  EXPECT_EQ(MixerInitPreset(3), 264680u);
  EXPECT_EQ(MixerRealTimeState(3, 2, kRealTimeDelayState), &g_delayState);
  EXPECT_EQ(g_count.destroys, 0);
  EXPECT_EQ(MixerInitPreset(3), 264680u);
  EXPECT_EQ(g_count.destroys, 1);  // the old state went before the new one was built
  g_count.resets = 0;
  MixerSetPreset(3);
  EXPECT_EQ(g_count.resets, 1);  // a recalled preset starts silent
  MixerInitPresetLocked(3);      // forgotten, not freed
  EXPECT_EQ(MixerRealTimeState(3, 2, kRealTimeDelayState), nullptr);
  EXPECT_EQ(g_count.destroys, 1);
  static int handed = 0;
  MixerSetBufferLocked(5, 1, 4, &handed);
  EXPECT_EQ(MixerRealTimeState(5, 1, kRealTimeDelayState), &handed);
  MixerInitPresetLocked(5);
}

TEST_F(Host, IndicesOutOfRangeAreRefusedEverywhere) {
  MixerSetRealTimeDSPAlgorithm(2, 4);
  MixerInitPreset(0);
  const int destroys = g_count.destroys;
  for (int preset : {-1, 12, 1000, -100000}) {
    EXPECT_EQ(MixerInitPreset(preset), 0u);
    MixerSetPreset(preset);
    MixerInitPresetLocked(preset);
    MixerSetBufferLocked(preset, 0, 4, &g_count);
    EXPECT_EQ(MixerRealTimeState(preset, 0, kRealTimeDelayState), nullptr);
  }
  EXPECT_EQ(g_count.destroys, destroys);
  EXPECT_EQ(g_count.resets, 0);
  EXPECT_EQ(MixerRealTimeState(0, 2, kRealTimeDelayState), &g_delayState);  // still preset 0's
  for (int slot : {-1, 5, 99}) {
    MixerSetRealTimeDSPAlgorithm(slot, 17);
    MixerSetRealTimeDSP(slot, 500, 1, 0, 0, 0, 0);
    MixerSetBufferLocked(0, slot, 4, &g_count);
    Block b = Filled(3);
    EXPECT_EQ(ProcessOneEffect(slot, b.data()), 0);
    EXPECT_EQ(b, Filled(3));
  }
  MixerSetProcessingGeometry(2);
  MixerSetProcessingGeometry(6);
  MixerSetProcessingGeometry(-1);
  EXPECT_EQ(MixerGetProcessingGeometry(), 2);
  // The filter of slot 0 is handed preset 0's holder, not one of a refused preset.
  MixerSetRealTimeDSPAlgorithm(0, 11);
  Block b = Filled(0);
  ProcessOneEffect(0, b.data());
  EXPECT_EQ(g_count.lastFilterState, nullptr);
}

TEST_F(Host, WithoutKernelsEverySlotLeavesItsBlock) {
  SetRealTimeKernelTable(nullptr);
  Tag(0, 50);
  Block b = Filled(10);
  EXPECT_EQ(ProcessOneEffect(0, b.data()), 0);
  EXPECT_EQ(b, Filled(10));
  EXPECT_EQ(MixerInitPreset(0), 0u);
}

TEST_F(Host, TheMixersPeakWordsTakeTheBlocksLargestSamples) {
  MixerOpen(16, 44100);
  Block b = Filled(0);
  b[10] = -1234;
  b[11] = 32767;
  b[13] = -32768;
  MixerSetPeak(b.data());
  EXPECT_EQ(MixerLeftPeak(), 1234u);
  EXPECT_EQ(MixerRightPeak(), 32768u);
  MixerClose();
}

TEST_F(Host, AProcessedBlockNeitherAllocatesLocksNorWrites) {
  for (int s = 0; s < 5; ++s) Tag(s, static_cast<float>(s));
  MixerSetRealTimeDSPAlgorithm(3, 4);
  MixerSetProcessingGeometry(2);
  MixerInitPreset(0);
  ASSERT_EQ(MixerEnableScratchBuffer(2), 0);
  MixerSetDSPOn();
  Block b = Filled(100);
  alloc_guard::Armed guard;
  for (int k = 0; k < 12; ++k) {
    MixerProcessBuffer(b.data());
    MixerCopyToLeftScratchBuffer(b.data());
  }
  MixerSetDSPOff();
  for (int k = 0; k < 10; ++k) MixerProcessBuffer(b.data());
  EXPECT_EQ(guard.Violations(), 0);
}

}  // namespace
