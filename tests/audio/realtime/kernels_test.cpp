// The real-time effect kernels: the soft clip's table, the delay's glide when its time changes, the
// flange as a fixed delay, the all-pass reverb's impulse response, the distortion, blocks that continue
// one another, agreement with the offline filter and distortion, and the host running the real kernels:
// state sizes, a mix's presets primed, and blocks that allocate nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/realtime_host.h"
#include "audio/realtime/dsp_shared.h"
#include "audio/realtime/realtime_kernels.h"
#include "audio/realtime/realtime_presets.h"
#include "audio/soundobj/audio_object.h"
#include "effects/dsp/dsp_filters.h"
#include "tests/audio/mixer/alloc_guard.h"

namespace {

using Values = std::vector<int32_t>;
// One block: input object to output object.
using Kernel = std::function<int32_t(AudioObject* in, AudioObject* out)>;

// Runs `kernel` over `working` (24-bit working values, interleaved) in blocks of `frames` frames;
// returns the output in working values.
Values RunBlocks(const Kernel& kernel, const Values& working, int32_t channels, float rate, int32_t frames) {
  // Working values use 24 bits, so block samples are multiplied by 256 on the way in and shifted
  // right by 8 on the way out. An input must stay within 24 bits or the multiplication overflows.
  // Each block gets fresh input and output objects, so whatever a kernel carries over must live in
  // the state its lambda captures.
  AudioFormat format{rate, 4, kAudioEncodingSigned, channels};
  Values out;
  const size_t step = static_cast<size_t>(frames * channels);
  for (size_t at = 0; at < working.size(); at += step) {
    // The last block may be shorter than the others when the input is not a whole number of
    // blocks, so kernels also get partial blocks here.
    Values block(working.begin() + static_cast<long>(at),
                 working.begin() + static_cast<long>(std::min(working.size(), at + step)));
    for (int32_t& v : block) v *= 256;
    AudioObject* in =
        AudioObjectCreateFromBuffer(&format, block.data(), static_cast<int32_t>(block.size()) / channels);
    // The sink starts empty and the kernel has to give it its length. That length counts values
    // over all channels, while the create call above takes frames, hence the division there and
    // none in the copy loop.
    AudioObject* sink = AudioObjectCreateBuffer(&format, nullptr, 0);
    EXPECT_EQ(kernel(in, sink), 0);
    const auto* data = static_cast<const int32_t*>(AudioObjectGetBuffer(sink));
    for (int32_t i = 0; i < AudioObjectGetLength(sink); ++i) out.push_back(data[i] >> 8);
    AudioObjectDestroy(in);
    AudioObjectDestroy(sink);
  }
  return out;
}

// A fixed seed makes every run and every comparison see the same values. They lie from 0 up to but
// not including `amplitude`, never below zero. The first step gives 87628868, shifted to 342300,
// so an amplitude of 200000 yields 142300.
Values Noise(size_t count, int32_t amplitude) {
  Values v(count);
  uint32_t seed = 12345;
  for (int32_t& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int32_t>(seed >> 8) % amplitude;
  }
  return v;
}

TEST(SoftClip, TheKneeBendsLinearlyToFullScaleAndTheLimitClips) {
  RealTimeSoftClipInit();
  // Full scale is 8388352, the knee 0.95 of it and the limit 1.1 of it. Between them the slope is
  // 419418 / 1258253, about one third: 8000000 is 31066 past the knee, which adds 10355 and gives
  // 7979289. The two rows around 9227187 pin the join with the flat part, and the last row the
  // largest input.
  const std::array<std::array<int32_t, 2>, 7> table = {{{0, 0},
                                                        {7968934, 7968934},
                                                        {8000000, 7979289},
                                                        {8598060, 8178642},
                                                        {9227187, 8388352},
                                                        {9227188, 8388352},
                                                        {2147483647, 8388352}}};
  for (const auto& row : table) {
    EXPECT_EQ(RealTimeSoftClip(row[0]), row[1]) << row[0];
    EXPECT_EQ(RealTimeSoftClip(-row[0]), -row[1]) << -row[0];
  }
}

TEST(SoftClip, TheBlockFormEqualsTheSampleFormForAnyKneeAndLimit) {
  // Besides two ordinary pairs, one has its limit below its knee and one has its knee above full
  // scale, so the block form has to agree on these odd orders as well.
  for (auto [knee, limit] :
       {std::pair{0.95f, 1.1f}, std::pair{0.5f, 0.8f}, std::pair{0.9f, 0.6f}, std::pair{1.2f, 1.5f}}) {
    RealTimeSoftClipSet(knee, limit);
    // A block that passes the knee, and one that stays below every knee here.
    for (int32_t reach : {9227187, 1000000}) {
      Values values = Noise(4096, 2 * reach);
      for (int32_t& v : values) v -= reach;
      Values expected;
      // The sample form returns working values, the block form stream values 256 times as large.
      // The shift is done unsigned because shifting a negative signed value left is not defined in
      // older C++ standards.
      for (int32_t v : values)
        expected.push_back(static_cast<int32_t>(static_cast<uint32_t>(RealTimeSoftClip(v)) << 8));
      RealTimeSoftClipToStream(values.data(), static_cast<int32_t>(values.size()));
      EXPECT_EQ(values, expected) << knee << " " << limit << " " << reach;
    }
  }
  // The knee and limit are shared by the whole process, so the defaults are put back for the tests
  // that follow.
  RealTimeSoftClipInit();
}

// The reference curve from the first to the last of ten values, slopes from the end differences.
std::array<double, 10> Hermite(const std::array<double, 10>& v) {
  // A cubic on h from 0 to 1: e and w are its end values, d and b its end slopes, scaled by 9
  // because ten points span nine steps. Only v[0], v[1], v[8] and v[9] shape the curve; the six
  // values between them are ignored.
  const double e = v[0], w = v[9], d = 9 * (v[1] - v[0]), b = 9 * (v[9] - v[8]);
  const double g = -3 * e - 2 * d + 3 * w - b, f = b + d + 2 * e - 2 * w;
  std::array<double, 10> out{};
  for (int i = 0; i < 10; ++i) {
    const double h = i / 9.0;
    out[i] = e + d * h + g * h * h + f * h * h * h;
  }
  return out;
}

TEST(SweepingDelay, ATimeChangeBetweenBlocksGlidesOnTheCurveWithoutAStep) {
  Values ramp(256);
  for (int n = 0; n < 256; ++n) ramp[n] = 100 * n;
  DelaySweepState* state = nullptr;
  int block = 0;
  Kernel k = [&](AudioObject* in, AudioObject* out) {
    // The counter moves once per block of 64, so the new time first applies at sample 128. At 1000
    // Hz a millisecond is one sample, which keeps the expected positions whole numbers.
    const float delay = block++ < 2 ? 0.010f : 0.030f;  // 10 samples, then 30
    return DelaySweepProcess(&state, in, out, 1.0f, 0.0f, 0, 0.03f, 1.0f, delay, 0.1f, nullptr, 0);
  };
  Values out = RunBlocks(k, ramp, 1, 1000.0f, 64);
  DelaySweepStateDestroy(state);
  ASSERT_EQ(out.size(), 256u);
  auto delayed = [&](int n) { return out[n] - ramp[n]; };  // wet gain 1
  EXPECT_EQ(delayed(127), ramp[117]);
  // The curve starts from the last two values already played, 11600 and 11700, and ends on the new
  // delay's 10400 and 10500. Its first new value, at h = 2/9, is 11600 + 200 - 296.3 + 43.9,
  // truncated to 11547, so the glide begins 153 below the last old value.
  std::array<double, 10> points{};
  points[0] = delayed(126);
  points[1] = delayed(127);
  for (int i = 0; i < 8; ++i) points[2 + i] = ramp[98 + i];  // the ring 30 samples back
  const std::array<double, 10> curve = Hermite(points);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(delayed(128 + i), static_cast<int32_t>(curve[2 + i])) << i;
  // The curve's last point is ramp[105], played at sample 135, which already is 30 samples back.
  // From 136 on the plain delay therefore continues without a seam.
  for (int n = 136; n < 192; ++n) EXPECT_EQ(delayed(n), ramp[n - 30]) << n;
  // Without the glide the first delayed value would drop by 19 steps of 100 at once.
  EXPECT_LT(std::abs(delayed(128) - delayed(127)), 700);
}

TEST(SweepingDelay, AZeroDelayReadsTheNewestSampleNotTheOldest) {
  Values impulse(128, 0);
  impulse[0] = 1000;
  DelaySweepState* state = nullptr;
  Kernel k = [&](AudioObject* in, AudioObject* out) {
    return DelaySweepProcess(&state, in, out, 1.0f, 0.0f, 0, 0.03f, 1.0f, 0.0f, 0.75f, nullptr, 0);
  };
  Values out = RunBlocks(k, impulse, 1, 44100.0f, 64);
  DelaySweepStateDestroy(state);
  EXPECT_EQ(out[0], 1000);
  // The echo comes one sample after the impulse: with a delay of zero the kernel plays the value
  // written just before the current one. Reading the oldest value instead would leave this sample
  // at 0.
  EXPECT_EQ(out[1], 1000);
  for (int n = 2; n < 128; ++n) EXPECT_EQ(out[n], 0) << n;
}

TEST(Flange, DepthZeroIsAFixedDelayWithFeedback) {
  // The two channels get different impulses, so a mix-up between left and right would show. The
  // 320 frames make five blocks, and the delay of 100 frames is longer than a block, so each echo
  // has to survive in the state between calls.
  Values impulse(2 * 320, 0);
  impulse[0] = 100000;
  impulse[1] = -40000;
  ModDelayState* state = nullptr;
  float phase = 0.0f;
  // 12800 Hz x 1/128 s: exactly 100 frames.
  Kernel k = [&](AudioObject* in, AudioObject* out) {
    return ModDelayProcess(&state, in, out, 2, 0.5f, 0.0f, 1.0f / 128.0f, 0.0f, 3.0f, &phase, 0, 0, nullptr,
                           0);
  };
  Values out = RunBlocks(k, impulse, 2, 12800.0f, 64);
  ModDelayStateDestroy(state);
  ASSERT_EQ(out.size(), impulse.size());
  for (int f = 0; f < 320; ++f) {
    // The dry impulse comes at frame 0 and its first echo, at full gain, at frame 100. Feedback of
    // 0.5 then halves each later echo: 50000 at 200 and 25000 at 300. The right channel started at
    // -40000, which is -2/5 of the left, and keeps that ratio.
    const int32_t left = f == 0 || f == 100 ? 100000 : f == 200 ? 50000 : f == 300 ? 25000 : 0;
    EXPECT_EQ(out[2 * f], left) << f;
    EXPECT_EQ(out[2 * f + 1], -left * 2 / 5) << f;
  }
  EXPECT_GT(phase, 0.0f);  // the sweep's phase moved on and came back to the holder
}

// Each kernel, given its blocks one after another, equals one call over the whole input.
struct ContinuityCase {
  const char* name;
  // The kernels have states of different types, so the cases share a plain pointer slot: `make`
  // binds a kernel to the slot, the kernel fills it on its first block, and `destroy` casts it
  // back to the right type. The slot must outlive the kernel made for it.
  std::function<Kernel(void** state)> make;
  void (*destroy)(void* state);
};

class Continuity : public ::testing::TestWithParam<ContinuityCase> {};

TEST_P(Continuity, BlocksContinueWhereThePreviousOneEnded) {
  const Values input = Noise(2 * 1024, 200000);
  void* whole = nullptr;
  void* blocks = nullptr;
  // Each run owns a separate slot that starts null, so both begin from silence. The first takes
  // all 1024 frames in one call, the second takes them in 16 calls of 64.
  Values one = RunBlocks(GetParam().make(&whole), input, 2, 44100.0f, 1024);
  Values many = RunBlocks(GetParam().make(&blocks), input, 2, 44100.0f, 64);
  EXPECT_EQ(one, many);
  GetParam().destroy(whole);
  GetParam().destroy(blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, Continuity,
    ::testing::Values(
        ContinuityCase{"filter",
                       [](void** s) -> Kernel {
                         return [s](AudioObject* in, AudioObject* out) {
                           return ResonantFilterProcess(in, out, kFilterBand, 800.0f, 3.0f, 1.0f,
                                                        reinterpret_cast<ResonantFilterState**>(s), nullptr,
                                                        0);
                         };
                       },
                       [](void* p) { ResonantFilterStateDestroy(static_cast<ResonantFilterState*>(p)); }},
        ContinuityCase{"flange",
                       [](void** s) -> Kernel {
                         // The phase is held outside the flange's state, and std::function may
                         // copy the lambda. The shared pointer gives all copies one phase, while
                         // each call of `make` starts a new one at zero.
                         auto phase = std::make_shared<float>(0.0f);
                         return [s, phase](AudioObject* in, AudioObject* out) {
                           return ModDelayProcess(reinterpret_cast<ModDelayState**>(s), in, out, 2, 0.4f,
                                                  0.7f, 0.005f, 0.0f, 1.5f, phase.get(), 0, 0, nullptr, 0);
                         };
                       },
                       [](void* p) { ModDelayStateDestroy(static_cast<ModDelayState*>(p)); }},
        ContinuityCase{"reverb",
                       [](void** s) -> Kernel {
                         return [s](AudioObject* in, AudioObject* out) {
                           // The first ring lasts 0.003 s, about 132 frames at 44100 Hz. That is
                           // longer than a 64-frame block but shorter than the single 1024-frame
                           // call, so the two runs meet the ring's wrap in different ways.
                           return CombReverbProcess(reinterpret_cast<CombReverbState**>(s), in, out, 0.6f,
                                                    0.7f, 1.0f, 0, 0.003f, 1.0f, 5000.0f, 0.003f, 0.78f, 6,
                                                    10, 0.9f, nullptr, 0);
                         };
                       },
                       [](void* p) { CombReverbStateDestroy(static_cast<CombReverbState*>(p)); }}));

TEST(Reverb, OneUndampedSectionIsAnAllPass) {
  Values impulse(64, 0);
  impulse[0] = 80000;
  CombReverbState* state = nullptr;
  // 1000 Hz, 10.5 ms: a ring of 10; gain min(0.5, 0.9); damping at half the rate: no smoothing.
  Kernel k = [&](AudioObject* in, AudioObject* out) {
    return CombReverbProcess(&state, in, out, 1.0f, 0.5f, 1.0f, 0, 0.003f, 1.0f, 500.0f, 0.0105f, 0.78f, 1, 1,
                             0.9f, nullptr, 0);
  };
  Values out = RunBlocks(k, impulse, 1, 1000.0f, 64);
  // The ring holds ten 32-bit values, 40 of the 72 bytes. The size has to be read before the state
  // is destroyed.
  EXPECT_EQ(CombReverbStateSize(state), 20 + 10 * 4 + 12);
  CombReverbStateDestroy(state);
  // The ring stores input plus half of what it held, and the output is the old content minus half
  // of what was stored. So 80000 gives -40000 at once; ten samples later 80000 - 20000 = 60000,
  // and then half as much on each round. The squares of all outputs add up to the square of the
  // input, which is what makes it an all-pass.
  EXPECT_EQ(out[0], -40000);
  EXPECT_EQ(out[10], 60000);
  EXPECT_EQ(out[20], 30000);
  EXPECT_EQ(out[30], 15000);
  EXPECT_EQ(out[5], 0);
}

// Sample by sample, as the reverb is defined: every section in turn on one sample before the next.
Values ReferenceReverb(const Values& input, const std::vector<int32_t>& sizes, float gain, float ratio,
                       float k, float wet) {
  std::vector<Values> rings(sizes.size());
  for (size_t s = 0; s < sizes.size(); ++s) rings[s].assign(static_cast<size_t>(sizes[s]), 0);
  std::vector<size_t> index(sizes.size(), 0);
  std::vector<float> smooth(sizes.size(), 0.0f);
  Values out;
  for (int32_t in : input) {
    int32_t x = in;
    float g = gain;
    // The sections run in series, each taking the previous one's output as its input, with the
    // gain multiplied by `ratio` on the way. A gain of 0.6 with a ratio of 0.8 gives 0.6, 0.48 and
    // 0.384.
    for (size_t s = 0; s < sizes.size(); ++s, g *= ratio) {
      // The slot about to be overwritten holds the oldest value, so a section's delay equals its
      // ring's size. Interleaved stereo runs through as one stream, with one index and one
      // smoother per section.
      const float z = OnePoleSmooth(static_cast<float>(rings[s][index[s]]), &smooth[s], k);
      // The truncations to whole numbers, here and below, are part of the expected result: the
      // tests compare for equality, so rounding differently or keeping fractions between sections
      // would make them fail.
      const int32_t m = static_cast<int32_t>(z);
      const int32_t o = static_cast<int32_t>(x + static_cast<double>(m) * g);
      rings[s][index[s]] = o;
      index[s] = (index[s] + 1) % rings[s].size();
      x = static_cast<int32_t>(m - static_cast<double>(o) * g);
    }
    out.push_back(static_cast<int32_t>(wet * static_cast<double>(x) + in * (1.0 - static_cast<double>(wet))));
  }
  return out;
}

TEST(Reverb, DampedSectionsShorterThanABlockMatchTheSampleBySampleOrder) {
  const Values input = Noise(640, 300000);
  CombReverbState* state = nullptr;
  // 1000 Hz: rings of 10, 8 and 6 values; damping 100 Hz gives k = 0.8.
  Kernel kernel = [&](AudioObject* in, AudioObject* out) {
    // The lengths 10.5, 8.4 and 6.72 samples are cut to 10, 8 and 6. All are shorter than the
    // 64-sample block, so values stored early in a block are read again in the same block, and a
    // kernel working section by section must still get them right.
    return CombReverbProcess(&state, in, out, 0.7f, 0.6f, 0.8f, 0, 0.003f, 1.0f, 100.0f, 0.0105f, 0.8f, 3, 3,
                             0.9f, nullptr, 0);
  };
  Values out = RunBlocks(kernel, input, 1, 1000.0f, 64);
  CombReverbStateDestroy(state);
  EXPECT_EQ(out, ReferenceReverb(input, {10, 8, 6}, 0.6f, 0.8f, 1.0f - 2.0f * 100.0f / 1000.0f, 0.7f));
}

// Rings longer than a block take the smoothers first (several side by side) and the rest two values at
// a time, or four with AVX2; beside shorter rings, and in groups of more than eight sections, the result
// is still the sample-by-sample order's, value for value, mono and stereo, with and without AVX2.
TEST(Reverb, SectionsLongerThanABlockMatchTheSampleBySampleOrder) {
  struct Row {
    float first_length;
    float length_ratio;
    int32_t sections;
    int32_t channels;
  };
  // Some rows mix both kinds of ring. At 0.005 s and a ratio of 0.8 the first ring has about 220
  // values and the seventh about 58, so only the sections from the seventh on are shorter than a
  // 64-value block.
  const Row rows[] = {{0.02f, 0.9f, 10, 1},  {0.005f, 0.8f, 10, 1}, {0.01f, 0.95f, 5, 1},
                      {0.01f, 0.95f, 17, 1}, {0.02f, 0.78f, 10, 2}, {0.003f, 0.9f, 12, 2},
                      {0.01f, 0.97f, 16, 2}, {0.02f, 0.9f, 3, 2}};
  for (bool avx2 : {true, false}) {
    RealTimeReverbAllowAvx2(avx2);
    for (const Row& r : rows) {
      // This is 4410 frames per channel: 68 full blocks of 64 and a last one of 58, so the paths
      // that take several values at a time also meet an uneven end.
      const Values input = Noise(44100 / 10 * r.channels, 300000);
      CombReverbState* state = nullptr;
      Kernel kernel = [&](AudioObject* in, AudioObject* out) {
        return CombReverbProcess(&state, in, out, 0.6f, 0.7f, 0.9f, 0, 0.003f, 1.0f, 3000.0f, r.first_length,
                                 r.length_ratio, r.sections, r.sections, 0.9f, nullptr, 0);
      };
      Values out = RunBlocks(kernel, input, r.channels, 44100.0f, 64);
      std::vector<int32_t> sizes;
      // The sizes come from the state itself, so the reference uses the lengths the kernel really
      // chose. They are copied before the state is freed.
      for (int32_t s = 0; s < r.sections; ++s) sizes.push_back(state->section[s].size);
      CombReverbStateDestroy(state);
      // Guards the choice of rows: if the first ring fitted in a block, the row would no longer
      // exercise the long-ring path.
      EXPECT_GT(sizes.front(), 64 * r.channels);
      EXPECT_EQ(out, ReferenceReverb(input, sizes, 0.7f, 0.9f, 1.0f - 2.0f * 3000.0f / 44100.0f, 0.6f))
          << r.first_length << " " << r.sections << " x" << r.channels << (avx2 ? " avx2" : " sse2");
    }
  }
  // The switch holds for the whole process, so AVX2 is allowed again for later tests.
  RealTimeReverbAllowAvx2(true);
}

// Rings held near one end of the 32-bit range (the first half of the sections near the top, the rest
// near the bottom) take the smoothers and the sections past it: both instruction sets saturate alike, at
// either end, in what they play and in what their rings keep. A neighbour of the same sign is what
// carries a section's output past the end.
TEST(Reverb, SaturatesAlikeWithAndWithoutAvx2) {
  const Values input = Noise(2 * 64 * 2, 8388607);  // two blocks: the rings still hold what the second wrote
  std::vector<Values> outs, rings;
  for (bool avx2 : {true, false}) {
    RealTimeReverbAllowAvx2(avx2);
    CombReverbState* state = nullptr;
    int blocks = 0;
    Kernel kernel = [&](AudioObject* in, AudioObject* out) {
      const int32_t status = CombReverbProcess(&state, in, out, 0.8f, 0.95f, 1.0f, 0, 0.003f, 1.0f, 10000.0f,
                                               0.01f, 0.9f, 10, 10, 0.99f, nullptr, 0);
      // After the first block the state exists and its rings can be overwritten, so the second
      // block plays from these values. The seed starts at 99 in both runs, which gives both
      // instruction sets identical rings.
      if (blocks++ == 0) {
        uint32_t seed = 99;
        for (int32_t s = 0; s < state->sections; ++s) {
          for (int32_t i = 0; i < state->section[s].size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits of the seed give 1 to 16, so a ring value is never exactly
            // INT32_MAX or INT32_MIN when planted. Finding one of these afterwards proves that a
            // sum saturated.
            const auto near =
                static_cast<int32_t>(1 + (seed >> 28));  // the very ends come only from saturating
            state->section[s].ring[i] = s < state->sections / 2 ? INT32_MAX - near : INT32_MIN + near;
          }
        }
      }
      return status;
    };
    outs.push_back(RunBlocks(kernel, input, 2, 44100.0f, 64));
    Values kept;
    // The rings belong to the state, so they are copied out before it is destroyed.
    for (int32_t s = 0; s < state->sections; ++s)
      kept.insert(kept.end(), state->section[s].ring, state->section[s].ring + state->section[s].size);
    CombReverbStateDestroy(state);
    rings.push_back(kept);
  }
  RealTimeReverbAllowAvx2(true);
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(rings[0], rings[1]);
  // Without these two checks the equalities above could hold with nothing having saturated. Only
  // the run without AVX2 is searched, which is enough because its rings were just compared with
  // the other run's.
  EXPECT_NE(std::find(rings[1].begin(), rings[1].end(), INT32_MAX), rings[1].end());
  EXPECT_NE(std::find(rings[1].begin(), rings[1].end(), INT32_MIN), rings[1].end());
}

TEST(Reverb, NoSectionsUsedPassesTheInputThroughTheMix) {
  const Values input = Noise(256, 300000);
  CombReverbState* state = nullptr;
  Kernel k = [&](AudioObject* in, AudioObject* out) {
    return CombReverbProcess(&state, in, out, 0.25f, 0.7f, 1.0f, 0, 0.003f, 1.0f, 2000.0f, 0.02f, 0.78f, 0,
                             10, 0.9f, nullptr, 0);
  };
  Values out = RunBlocks(k, input, 2, 44100.0f, 64);
  CombReverbStateDestroy(state);
  ASSERT_EQ(out.size(), input.size());
  // With no section at work the wet signal is the input itself, so a quarter of it plus three
  // quarters of it gives the input back. The tolerance of 1 allows for the fraction lost when the
  // sum becomes a whole number.
  for (size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(out[i], input[i], 1) << i;
}

TEST(Filter, EqualsTheOfflineFilterOfTheSameParameters) {
  for (int32_t kind : {kFilterLow, kFilterBand, kFilterHigh}) {
    const Values input = Noise(2 * 512, 400000);
    ResonantFilterState* state = nullptr;
    Kernel k = [&](AudioObject* in, AudioObject* out) {
      return ResonantFilterProcess(in, out, kind, 1200.0f, 2.0f, 0.8f, &state, nullptr, 0);
    };
    Values realtime = RunBlocks(k, input, 2, 44100.0f, 64);
    ResonantFilterStateDestroy(state);
    Kernel offline = [&](AudioObject* in, AudioObject* out) {
      return AudioObjectFilter(in, out, kind, 1200.0f, 2.0f, 0.8f);
    };
    // The offline filter sees all 512 frames in one call and the real-time one sees eight blocks
    // of 64. Exact equality therefore covers both the arithmetic and the state carried from block
    // to block.
    EXPECT_EQ(realtime, RunBlocks(offline, input, 2, 44100.0f, 512)) << kind;
  }
}

TEST(Filter, AModeChangeRestartsFromSilence) {
  const Values input = Noise(2 * 128, 400000);
  // 128 values are 64 stereo frames, exactly the first block, so `second` is what the kernel gets
  // after the mode has changed.
  const Values second(input.begin() + 128, input.end());
  ResonantFilterState* state = nullptr;
  int block = 0;
  Kernel k = [&](AudioObject* in, AudioObject* out) {
    return ResonantFilterProcess(in, out, block++ == 0 ? kFilterLow : kFilterHigh, 900.0f, 4.0f, 1.0f, &state,
                                 nullptr, 0);
  };
  Values both = RunBlocks(k, input, 2, 44100.0f, 64);
  ResonantFilterStateDestroy(state);
  // The lambda below captures this variable by reference. It still points to the freed state and
  // has to be null for the new run to build its own.
  state = nullptr;
  Kernel fresh = [&](AudioObject* in, AudioObject* out) {
    return ResonantFilterProcess(in, out, kFilterHigh, 900.0f, 4.0f, 1.0f, &state, nullptr, 0);
  };
  Values alone = RunBlocks(fresh, second, 2, 44100.0f, 64);
  ResonantFilterStateDestroy(state);
  EXPECT_EQ(Values(both.begin() + 128, both.end()), alone);
}

TEST(Distortion, AlternatingGainAndTheOfflineDriveVariant) {
  const Values input = Noise(2 * 64, 100000);
  auto alternating = [&](float drive) {
    return RunBlocks(
        [&](AudioObject* in, AudioObject* out) { return RealTimeDistort(in, out, drive, 1.0f, 1); }, input, 2,
        44100.0f, 64);
  };
  EXPECT_EQ(alternating(0.0f), input);
  const Values driven = alternating(1.0f);
  // i / 2 is the frame, so both channels of a frame get the same gain: 1 + drive on even frames
  // and 1 - drive on odd ones. A drive of 1 doubles values 0 and 1 and silences values 2 and 3; a
  // drive of 0 leaves everything as it was, as checked above.
  for (size_t i = 0; i < input.size(); ++i) EXPECT_EQ(driven[i], (i / 2) % 2 == 0 ? 2 * input[i] : 0) << i;
  // Scratch space for one block, 64 frames of two channels. The caller provides it and passes its
  // length in values.
  std::array<int32_t, 128> work{};
  Values realtime =
      RunBlocks([&](AudioObject* in,
                    AudioObject* out) { return RealTimeDistort(in, out, 3.0f, 0.5f, 0, work.data(), 128); },
                input, 2, 44100.0f, 64);
  Values offline =
      RunBlocks([&](AudioObject* in, AudioObject* out) { return AudioObjectDistort(in, out, 3.0, 0.5); },
                input, 2, 44100.0f, 64);
  EXPECT_EQ(realtime, offline);
}

// ---- the host with these kernels ----

class RealHost : public ::testing::Test {
 protected:
  RealHost() {
    ResetShellState();
    InstallRealTimeHost();
    // No slot keeps what an earlier test of this process gave it.
    for (int s = 0; s < 5; ++s) MixerSetRealTimeDSPAlgorithm(s, 0);
    MixerSetProcessingGeometry(0);
  }
  ~RealHost() override {
    // The presets' states are released first, while the kernel table is still installed; only then
    // are the table and the host calls taken away.
    MixerDestroyAll();
    SetRealTimeKernelTable(nullptr);
    ResetRealTimeHostCalls();
  }
  static void Slot(int slot, int code, std::array<float, 6> p) {
    // The algorithm is set before its parameters, the same order in which a preset's master pushes
    // its slots.
    MixerSetRealTimeDSPAlgorithm(slot, code);
    MixerSetRealTimeDSP(slot, p[0], p[1], p[2], p[3], p[4], p[5]);
  }
};

TEST_F(RealHost, PrimingReportsTheSizesOfTheStatesBuilt) {
  EXPECT_EQ(MixerInitPreset(0), 0u);
  Slot(0, 4, {0.2f, 0.3f, 0.5f, 0.0f, 1.0f, 0.125f});
  // The delay's size does not follow its time. 33075 values are 0.75 s at 44100 Hz, while the 0.2
  // s asked for here would need 8820, so changing the time later needs no new memory.
  EXPECT_EQ(MixerInitPreset(1), 40u + 2u * (33075u * 4u + 20u));  // 264680
  for (int s = 1; s < 5; ++s) Slot(s, 0, {});
  Slot(0, 3, {0.005f, 0.5f, 0.5f, 0.3f, 1.0f, 1.0f});
  EXPECT_EQ(MixerInitPreset(2), 420u + 17642u * 4u);  // 70988
  EXPECT_NE(MixerRealTimeState(2, 0, kRealTimeFlangeState), nullptr);
  // Preset 1 was primed with a delay in this same slot. States are kept per preset and slot, so
  // preset 2 has only the flange it was primed with.
  EXPECT_EQ(MixerRealTimeState(2, 0, kRealTimeDelayState), nullptr);
}

TEST_F(RealHost, AMixsPresetsConfiguredThroughTheirClassesArePrimedInTheHost) {
  CRealTimeDSPPresets presets;
  presets.BuildDefaults();  // what a mix without presets of its own carries
  for (int i = 0; i < kRealTimePresets; ++i) EXPECT_EQ(presets.GetMemory(i), 0u) << i;
  CRealTimeDSPMaster* master = presets.GetPreset(4);
  master->GetSlot(0).SetAlgorithm(kRtDelay);
  master->GetSlot(1).SetAlgorithm(kRtFlange);
  master->GetSlot(2).SetAlgorithm(kRtLowPass);
  master->SetGeometry(3);
  master->SetParameterValue(0, 0.5f);  // the FX send gain
  presets.MeasureMemory();
  // The total of 335668 is the delay and the flange alone. The low pass in the third slot adds
  // nothing to it, although its state does exist, as the check of slot 2 below shows.
  EXPECT_EQ(presets.GetMemory(4), 264680u + 70988u);
  EXPECT_EQ(presets.GetMemory(3), 0u);
  EXPECT_NE(MixerRealTimeState(4, 2, kRealTimeFilterState), nullptr);
  presets.Select(4);
  EXPECT_EQ(MixerGetProcessingGeometry(), 3);
  EXPECT_FLOAT_EQ(MixerGetFXGain(), 0.5f);
  EXPECT_FLOAT_EQ(MixerGetFXMix(), master->GetFXMix());
  MixerDestroyAll();
  EXPECT_EQ(MixerRealTimeState(4, 0, kRealTimeDelayState), nullptr);
}

TEST_F(RealHost, FivePrimedKernelsProcessBlocksWithoutAllocatingLockingOrWriting) {
  Slot(0, 11, {2000.0f, 2.0f, 0.9f, 1.0f, 1.0f, 1.0f});
  Slot(1, 3, {0.004f, 0.6f, 0.8f, 0.4f, 1.0f, 1.0f});
  Slot(2, 4, {0.1f, 0.4f, 0.5f, 0.0f, 1.0f, 0.125f});
  Slot(3, 5, {0.02f, 0.6f, 0.4f, 6000.0f, 0.6f, 0.5f});
  Slot(4, 17, {0.2f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f});
  MixerSetProcessingGeometry(2);
  MixerSetFXMix(0.7f);
  // Priming builds the states and may allocate, so it has to come before the guard is armed. The
  // assertion stops the test if nothing was built.
  ASSERT_GT(MixerInitPreset(0), 0u);
  MixerSetDSPOn();
  std::array<int16_t, kRealTimeBlockSamples> block{};
  int64_t energy = 0;
  {
    // The guard covers this scope only, and its count is read before the scope ends. Code added
    // inside must not allocate either, or it would be counted against the kernels.
    alloc_guard::Armed guard;
    for (int k = 0; k < 40; ++k) {
      for (int i = 0; i < kRealTimeBlockSamples; ++i)
        block[i] = static_cast<int16_t>(((k * 64 + i) * 997) % 8000 - 4000);
      // Halfway through, the delay in slot 2 goes from 0.1 s to 0.05 s without new priming, so the
      // glide also runs under the guard.
      if (k == 20) MixerSetRealTimeDSP(2, 0.05f, 0.4f, 0.5f, 0.0f, 1.0f, 0.125f);  // the delay glides
      EXPECT_EQ(MixerProcessBuffer(block.data()), 0);
      for (int16_t v : block) energy += std::abs(v);
    }
    EXPECT_EQ(guard.Violations(), 0);
  }
  // Silence would also pass the guard's check, so this makes sure the blocks came back with sound
  // in them.
  EXPECT_GT(energy, 0);
}

}  // namespace
