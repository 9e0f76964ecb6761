// The modulated-delay engine: a fixed tap at depth 0, the tap fade at the end, a pass-through without
// taps, sweeps that never leave the line, and the block kernel against the frame-by-frame one it
// replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/realtime/dsp_shared.h"
#include "audio/realtime/dsp_stream.h"
#include "effects/dsp/dsp_modulation.h"
#include "services/random.h"
#include "tests/effects/dsp/dsp_test_util.h"

namespace {

using dsp_test::Sink;
using dsp_test::Source;

// Builds a fresh line for one run and returns the sink's values converted back to the working
// range, so tests can compare plain integers. The start phase is fixed at pi/2 and the wet
// argument is left to its default. line_depth sizes the line separately from the sweep's depth.
std::vector<int32_t> Modulate(const std::vector<int32_t>& working, float rate, int channels, int voices,
                              float feedback, float depth, float max_delay, float amplitude, float lfo,
                              int waveform, float line_depth) {
  Source source(dsp_test::FromWorking(working), rate, channels);
  Sink sink(rate, channels);
  DelayLine* line = DelayLineCreate(source.get(), line_depth, max_delay);
  float phase = static_cast<float>(M_PI / 2);
  EXPECT_EQ(AudioObjectModulatedDelay(line, source.get(), sink.get(), voices, feedback, depth, max_delay,
                                      amplitude, lfo, &phase, waveform),
            0);
  DelayLineDestroy(line);
  return dsp_test::ToWorking(sink.Values());
}

// The kernel as it ran frame by frame, one read of the ring per tap, before it worked in blocks; the
// block kernel must give the same values, line and random draws.
std::vector<int32_t> FrameByFrame(DelayLine* line, std::vector<int32_t> values, float rate, int32_t u,
                                  int32_t voices, float feedback, float depth, float max_delay,
                                  float amplitude_depth, float lfo_frequency, const float* start_phase,
                                  int32_t waveform, float wet) {
  DenormalGuard guard;
  // Clamping comes before the subtraction: 16 voices become 10 and give nine taps, and INT32_MIN
  // becomes 0, so voices - 1 can't overflow.
  voices = std::clamp(voices, 0, 10);
  const int32_t taps = std::max(0, voices - 1);
  // Wet and feedback are shared out among the taps, so their sum weighs the same however many
  // there are. With nine taps and wet 1, each gets 1/9; with none, the test avoids a division by
  // zero.
  const double tap_wet = taps > 0 ? static_cast<double>(wet) / taps : 0.0;
  const double tap_feedback = taps > 0 ? static_cast<double>(feedback) / taps : 0.0;
  const int32_t n = static_cast<int32_t>(values.size());
  const int32_t m = n / u;
  const int32_t length = line->length;
  const int32_t line_frames = length / u;
  // The longest delay in frames, kept fractional: 44100 Hz and 0.01 s give about 441.
  const double maxd = static_cast<double>(rate) * max_delay;
  const float phase = start_phase ? *start_phase : 0.0f;
  std::vector<LfoState> delay_lfo(static_cast<size_t>(taps));
  std::vector<LfoState> amp_lfo(static_cast<size_t>(taps));
  for (int32_t t = 0; t < taps; ++t) {
    for (LfoState* lfo : {&delay_lfo[t], &amp_lfo[t]}) {
      if (waveform == kLfoRandom) {
        LfoInitRandom(lfo, lfo_frequency, rate);
      } else {
        LfoInitSine(lfo, lfo_frequency, rate, phase);
        lfo->waveform = waveform;
      }
    }
    if (waveform == kLfoRandom) {
      // Spreads the random delay sweeps evenly between 0 and 1, so three taps start at 0.25, 0.5
      // and 0.75 rather than together. The target is set to the same value; the amplitude LFOs
      // keep their initial state.
      delay_lfo[t].phase = static_cast<float>(t + 1) / static_cast<float>(taps + 1);
      delay_lfo[t].target = delay_lfo[t].phase;
    }
  }
  std::vector<int32_t> fed(static_cast<size_t>(u), 0);
  int32_t* buf = line->buffer;
  // Brings the stored write position into 0 to length - 1, also when it is negative, because C++'s
  // remainder keeps the sign of the dividend.
  int32_t w = ((line->write % length) + length) % length;
  // The largest double below the line's frame count, so truncating a clamped delay gives at most
  // line_frames - 1. The floor of 1 keeps the bounds in order for a one-frame line.
  const double highest = std::max(1.0, std::nextafter(static_cast<double>(line_frames), 0.0));
  for (int32_t i = 0; i < m; ++i) {
    int32_t* frame = values.data() + static_cast<size_t>(i) * u;
    for (int32_t j = 0; j < u; ++j) {
      // The input becomes working-range values in place. The same value starts the frame fed to
      // the line, to which the taps then add their feedback.
      frame[j] = dsp_internal::ToWorking(frame[j]);
      fed[j] = frame[j];
    }
    for (int32_t t = 0; t < taps; ++t) {
      // An LFO value of 1 gives the full delay and 0 gives (1 - depth) of it: with depth 0.5 and
      // maxd 441 the tap sweeps between 220.5 and 441 frames. At depth 0 the LFO drops out and the
      // tap stands still.
      double d = (static_cast<double>(LfoStep(&delay_lfo[t])) * depth + 1.0 - depth) * maxd;
      double a = 1.0;
      // With the random waveform the amplitude LFO steps even at amplitude depth 0, because
      // stepping may draw from the shared generator. Skipping it would shift the later draws and
      // so the sweeps that depend on them.
      if (amplitude_depth != 0.0f || waveform == kLfoRandom) {
        float amp = LfoStep(&amp_lfo[t]);
        if (amplitude_depth != 0.0f) a = 1.0 - static_cast<double>(amplitude_depth) * amp;
      }
      // Written as a negation so that a NaN delay also becomes 1. One frame is the shortest delay,
      // since the slot at w isn't written until the taps have read; before that it still holds the
      // oldest frame.
      if (!(d >= 1.0)) d = 1.0;
      if (d > highest) d = highest;
      const int32_t k = static_cast<int32_t>(d);
      const double f = d - k;
      // The ring is written downwards, so the frame from k frames ago lies k * u values above w.
      // Both k * u and w are below length, so one subtraction is enough to wrap.
      int32_t base = k * u + w;
      if (base >= length) base -= length;
      const bool fading = i >= m - 10;
      for (int32_t j = 0; j < u; ++j) {
        const int32_t p1 = base + j;
        int32_t p2 = p1 + u;
        if (p2 >= length) p2 -= length;
        // Linear interpolation between the frames k and k + 1 back. The difference is taken in
        // double because two int32 values of opposite sign could overflow it.
        int32_t y = static_cast<int32_t>(buf[p1] + (static_cast<double>(buf[p2]) - buf[p1]) * f);
        y = DSPTrunc(y * a);
        // The feedback takes the tap after its amplitude but before the end fade, so the fade
        // never reaches the line and a following run finds the echoes at full strength.
        fed[j] = DSPTrunc(fed[j] + static_cast<double>(y) * tap_feedback);
        // The factor runs from 1.0 down to 0.1 over the last ten frames. An input shorter than
        // that starts inside the fade: with nine frames, frame 0 already has 0.9.
        if (fading) y = DSPTrunc(y * (1.0 - (i - (m - 10)) / 10.0));
        // Summed in 64 bits and clamped after each tap, so loud input saturates instead of
        // wrapping. Since the clamp is applied per tap, the order of the taps can matter.
        const int64_t sum = static_cast<int64_t>(frame[j]) + DSPTrunc(y * tap_wet);
        frame[j] = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
      }
    }
    // Stored after all taps have read, so no tap hears the current frame. The position then steps
    // down one frame, from 0 to length - u.
    for (int32_t j = 0; j < u; ++j) buf[w + j] = fed[j];
    w = (w == 0 ? length : w) - u;
  }
  line->write = w;
  // The limiter starts from its default state and gets the whole take in one call, still in the
  // working range; conversion back to full scale has to come afterwards.
  SoftLimitState limit = SoftLimitDefault();
  AudioSoftLimit(&limit, values.data(), n);
  for (int32_t& v : values) v = dsp_internal::FromWorking(v);
  return values;
}

// One setting for both kernels. depth drives the sweep while line_depth sizes the line, so the two
// can disagree: in \"depth 3 beyond the line\" the sweep asks for more than the line holds and the
// delay clamp has to act.
struct ModulationCase {
  const char* name;
  float rate;
  int32_t channels;
  int32_t frames;
  int32_t voices;
  float feedback;
  float depth;
  float max_delay;
  float amplitude;
  float lfo;
  float phase;  // NaN: no start phase given
  int32_t waveform;
  float wet;
  float line_depth;
  bool loud;  // the full 32-bit range, so that sums saturate and the limiter bends
};

// NaN marks a missing phase because zero, negative and very large phases are all real inputs in
// the table. It must be tested with isnan, as NaN compares unequal to itself.
constexpr float kNoPhase = std::numeric_limits<float>::quiet_NaN();
constexpr float kChorusWet = 0.29f;

// The rows aim at the kernel's edges: tap counts past the clamp, lines of a few frames, glides
// shorter than a sample, NaN parameters, inputs shorter than the ten-frame fade, and sums that
// saturate. The names show up in the failure trace.
const ModulationCase kModulationCases[] = {
    {"bench chorus", 44100, 1, 30000, 4, 0.07f, 1, 0.010f, 50, 0.001f, kNoPhase, kLfoRandom, 1, 1, false},
    {"chorus size 4", 44100, 1, 30000, 4, 0.07f, 1, 0.010f, 0.5f, 0.5f, kNoPhase, kLfoRandom,
     kChorusWet * 0.93f, 1, false},
    {"chorus stereo", 44100, 2, 12000, 4, 0.07f, 1, 0.010f, 0.5f, 3, kNoPhase, kLfoRandom, kChorusWet, 1,
     false},
    {"chorus ten voices, feedback 0.99", 44100, 1, 20000, 10, 0.99f, 1, 0.1f, 1, 5, kNoPhase, kLfoRandom,
     kChorusWet * 0.01f, 1, false},
    {"chorus sixteen voices, negative feedback, fast glides", 44100, 1, 8000, 16, -0.99f, 1, 0.003f, 0.8f,
     30000, kNoPhase, kLfoRandom, kChorusWet * 0.01f, 1, false},
    {"chorus glides of one sample", 8000, 2, 4000, 5, 0.5f, 1, 0.004f, 0.3f, 1e9f, kNoPhase, kLfoRandom, 1, 1,
     false},
    {"chorus zero delay, one-frame taps", 44100, 1, 3000, 3, 0.9f, 1, 0.0f, 0, 0.5f, kNoPhase, kLfoRandom, 1,
     1, false},
    {"chorus two-frame line", 44100, 2, 3000, 4, 0.6f, 1, 0.00002f, 0.2f, 50, kNoPhase, kLfoRandom, 1, 1,
     false},
    {"chorus five channels", 44100, 5, 3000, 3, 0.07f, 1, 0.010f, 0.5f, 2, kNoPhase, kLfoRandom, kChorusWet,
     1, false},
    {"chorus loud, saturating", 44100, 1, 6000, 10, 0.99f, 1, 0.002f, 1, 20, kNoPhase, kLfoRandom, 1, 1,
     true},
    {"chorus NaN feedback and amplitude", 44100, 1, 2000, 4, std::nanf(""), 1, 0.010f, std::nanf(""), 1,
     kNoPhase, kLfoRandom, 1, 1, false},
    {"chorus zero frequency", 44100, 1, 2000, 4, 0.07f, 1, 0.010f, 0.5f, 0, kNoPhase, kLfoRandom, 1, 1,
     false},
    {"bench flanger", 44100, 1, 30000, 2, 0.33f, 0.5f, 0.0012f, 0, 0.5f, 1.5707963f, kLfoSine, 1, 0.5f,
     false},
    {"flanger stereo", 44100, 2, 12000, 2, 0.33f, 0.5f, 0.0012f, 0, 0.5f, 1.5707963f, kLfoSine, 1, 0.5f,
     false},
    {"flanger feedback 0.99, fast sweep", 48000, 1, 20000, 2, 0.99f, 1, 0.005f, 0, 20, 0, kLfoSine, 1, 1,
     false},
    {"flanger negative feedback, loud", 44100, 2, 8000, 2, -0.9f, 0.7f, 0.0012f, 0, 2, 4, kLfoSine, 1, 0.7f,
     true},
    {"sine taps with amplitude", 44100, 1, 10000, 5, 0.4f, 0.3f, 0.008f, 0.7f, 3, 1, kLfoSine, 0.5f, 0.3f,
     false},
    {"rectified sine", 44100, 3, 6000, 4, 0.2f, 0.8f, 0.006f, 0.4f, 7, 0.25f, kLfoRectifiedSine, 1, 0.8f,
     false},
    {"unknown waveform", 44100, 1, 3000, 3, 0.5f, 0.5f, 0.004f, 0.5f, 1, 0, 7, 1, 0.5f, false},
    {"phase beyond the series", 44100, 1, 3000, 2, 0.3f, 0.5f, 0.002f, 0.5f, 10, 1000, kLfoSine, 1, 0.5f,
     false},
    {"negative phase", 44100, 1, 3000, 3, 0.3f, 0.5f, 0.002f, 0, 10, -70, kLfoSine, 1, 0.5f, false},
    {"no phase given", 44100, 1, 3000, 2, 0.3f, 0.5f, 0.002f, 0, 10, kNoPhase, kLfoSine, 1, 0.5f, false},
    {"depth 3 beyond the line", 8000, 2, 3000, 16, 0.9f, 3, 0.01f, 2, 5, 0, kLfoSine, 1, 1, false},
    {"depth -2", 8000, 2, 3000, 16, 0.9f, -2, 0.01f, 0.5f, 5, 0, kLfoRandom, 1, -2, false},
    {"NaN depth", 44100, 1, 2000, 3, 0.5f, std::nanf(""), 0.004f, 0, 5, 0, kLfoSine, 1, 1, false},
    {"96 kHz long delay", 96000, 1, 20000, 4, 0.5f, 1, 0.1f, 0.5f, 0.3f, kNoPhase, kLfoRandom, kChorusWet, 1,
     false},
    {"one voice", 44100, 2, 2000, 1, 0.5f, 1, 0.01f, 0.5f, 1, kNoPhase, kLfoRandom, 1, 1, false},
    {"no frames", 44100, 1, 0, 4, 0.07f, 1, 0.010f, 0.5f, 1, kNoPhase, kLfoRandom, 1, 1, false},
    {"one frame", 44100, 2, 1, 4, 0.07f, 1, 0.010f, 0.5f, 1, kNoPhase, kLfoRandom, 1, 1, false},
    {"nine frames", 44100, 1, 9, 2, 0.33f, 0.5f, 0.0012f, 0, 0.5f, 1, kLfoSine, 1, 0.5f, false},
    {"eleven frames, short line", 1000, 1, 11, 3, 0.5f, 1, 0.003f, 0.5f, 100, kNoPhase, kLfoRandom, 1, 1,
     false},
};

// Gives the same input for the same seed, as the unsigned noise recurrence wraps in a defined way.
// Loud cases use the raw 32-bit noise; the others peak at no more than 0.3 + 0.2 + 0.05 = 0.55 of
// full scale.
std::vector<int32_t> CaseInput(const ModulationCase& c, uint32_t seed) {
  std::vector<int32_t> v(static_cast<size_t>(c.frames) * c.channels);
  uint32_t noise = seed;
  for (size_t i = 0; i < v.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    if (c.loud) {
      v[i] = static_cast<int32_t>(noise);
    } else {
      // Integer division turns the value index into a frame index, so the channels of a frame
      // share one time. Their lower tone differs, 220 Hz, 330 Hz and so on, which makes swapped
      // channels visible.
      const double t = static_cast<double>(i / c.channels) / c.rate;
      const double tone =
          0.3 * std::sin(2 * M_PI * (220 + 110 * (i % c.channels)) * t) + 0.2 * std::sin(2 * M_PI * 1760 * t);
      v[i] =
          static_cast<int32_t>((tone + 0.05 * (static_cast<int32_t>(noise) / 2147483648.0)) * 2147483647.0);
    }
  }
  return v;
}

// Runs both kernels from equal lines, inputs and seeds, then compares output, random draws, write
// position and ring contents, with AVX2 allowed and then disallowed. The comparison is exact, so a
// change in rounding or in the order of operations fails here.
TEST(ModulatedDelay, BlocksGiveTheFrameByFrameValues) {
  for (const bool avx2 : {true, false}) {
    ModulatedDelayAllowAvx2(avx2);
    for (const ModulationCase& c : kModulationCases) {
      SCOPED_TRACE(std::string(c.name) + (avx2 ? "" : ", two lanes"));
      const float* phase = std::isnan(c.phase) ? nullptr : &c.phase;
      const std::vector<int32_t> in = CaseInput(c, 7);
      // A single silent frame that passes on the rate and channel count; it lets the lines be
      // created even for the case without frames.
      Source shape(std::vector<int32_t>(static_cast<size_t>(c.channels)), c.rate, c.channels);
      DelayLine* ours = DelayLineCreate(shape.get(), c.line_depth, c.max_delay);
      DelayLine* theirs = DelayLineCreate(shape.get(), c.line_depth, c.max_delay);
      ASSERT_TRUE(ours && theirs);
      // A second run on the same line starts from the first run's ring and write position.
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::vector<int32_t> input = run == 0 ? in : CaseInput(c, 99);
        RandomSeed(12345u + run);
        const std::vector<int32_t> expected =
            FrameByFrame(theirs, input, c.rate, c.channels, c.voices, c.feedback, c.depth, c.max_delay,
                         c.amplitude, c.lfo, phase, c.waveform, c.wet);
        // The next number shows how far the generator has moved. It is taken before reseeding,
        // which puts the block kernel at the same starting point.
        const int expected_next = RandomNext();
        RandomSeed(12345u + run);
        Source source(input, c.rate, c.channels);
        Sink sink(c.rate, c.channels);
        ASSERT_EQ(AudioObjectModulatedDelay(ours, source.get(), sink.get(), c.voices, c.feedback, c.depth,
                                            c.max_delay, c.amplitude, c.lfo, phase, c.waveform, c.wet),
                  0);
        EXPECT_EQ(RandomNext(), expected_next);  // the same draws, in the same order
        const std::vector<int32_t> out = sink.Values();
        ASSERT_EQ(out.size(), expected.size());
        // Finds the first differing value, so a failure names one index instead of one message per
        // value.
        size_t first = 0;
        while (first < out.size() && out[first] == expected[first]) ++first;
        EXPECT_EQ(first, out.size()) << "first difference at value " << first;
        EXPECT_EQ(ours->write, theirs->write);
        // Must hold before the memcmp, which reads ours->length values from both rings.
        ASSERT_EQ(ours->length, theirs->length);
        EXPECT_EQ(
            std::memcmp(ours->buffer, theirs->buffer, sizeof(int32_t) * static_cast<size_t>(ours->length)),
            0);
      }
      DelayLineDestroy(ours);
      DelayLineDestroy(theirs);
    }
  }
  // The AVX2 switch outlives the test, so it is put back for those that follow.
  ModulatedDelayAllowAvx2(true);
}

TEST(ModulatedDelay, ALineForOtherChannelsIsRefused) {
  Source mono(std::vector<int32_t>(64, 1000), 44100, 1);
  Source stereo(std::vector<int32_t>(64, 1000), 44100, 2);
  // 63 values make 21 whole frames of three channels; 64 would not divide evenly, and the refusal
  // should come from the line alone.
  Source three(std::vector<int32_t>(63, 1000), 44100, 3);
  Sink sink(44100, 3);
  DelayLine* line = DelayLineCreate(mono.get(), 0.0f, 0.0f);  // two frames of one channel
  EXPECT_EQ(AudioObjectModulatedDelay(line, stereo.get(), sink.get(), 2, 0, 0, 0, 0, 1, nullptr, kLfoSine),
            kAudioCallerError);  // one frame of two
  EXPECT_EQ(AudioObjectModulatedDelay(line, three.get(), sink.get(), 2, 0, 0, 0, 0, 1, nullptr, kLfoSine),
            kAudioCallerError);  // not whole frames
  DelayLineDestroy(line);
}

TEST(ModulatedDelay, DepthZeroIsAFixedTapWithFeedback) {
  // 10.25 frames at 1024 Hz: weights 0.75 at 10 frames and 0.25 at 11, recirculating with the feedback.
  const float rate = 1024;
  // 10.25 / 1024 is exact in binary, so the delay is exactly 10.25 frames and the weights are
  // exactly 0.75 and 0.25. That is what allows the test to demand equality.
  const float delay = 10.25f / 1024;
  const int32_t x = 1 << 20;
  std::vector<int32_t> in(100, 0);
  in[0] = x;
  const double fb = 0.5;
  std::vector<int32_t> out =
      Modulate(in, rate, 1, 2, static_cast<float>(fb), 0.0f, delay, 0, 3, kLfoSine, 0.0f);
  // The line by hand: L[i] = trunc(x_i + fb y_i), y_i = trunc(L[i-10] + (L[i-11] - L[i-10]) 0.25).
  std::vector<int32_t> line(100, 0), expected(100, 0);
  // Traces the echoes: line[0] is x, so y at frame 10 is 786432 and line[10] is half of it,
  // 393216. Frame 20 then reads 0.75 of that, 294912. line[i] is stored before the fade scales y,
  // as in the kernel.
  for (int i = 0; i < 100; ++i) {
    int32_t a = i >= 10 ? line[i - 10] : 0;
    int32_t b = i >= 11 ? line[i - 11] : 0;
    int32_t y = static_cast<int32_t>(a + (b - a) * 0.25);
    line[i] = static_cast<int32_t>(in[i] + y * fb);
    if (i >= 90) y = static_cast<int32_t>(y * (1 - (i - 90) / 10.0));
    expected[i] = in[i] + y;
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out[10], static_cast<int32_t>(0.75 * x));
  EXPECT_EQ(out[11], static_cast<int32_t>(0.25 * x));
}

TEST(ModulatedDelay, LastTenFramesFadeTheTapsNotTheDrySignal) {
  std::vector<int32_t> in(64, 1000);
  // One tap about 5 frames back on a constant input: well before frame 50 it reads a steady 1000,
  // so dry plus tap gives 2000.
  std::vector<int32_t> out = Modulate(in, 1000, 1, 2, 0, 0, 0.005f, 0, 1, kLfoSine, 0);
  EXPECT_EQ(out[50], 2000);
  // With 64 frames the fade begins at frame 54, whose factor is still 1, so the sum stays 2000.
  // Frame 58 gets 0.6 of the tap and gives 1600.
  EXPECT_EQ(out[54], 1000 + 1000 * 0 + static_cast<int32_t>(1000 * (1 - 0 / 10.0)));
  EXPECT_EQ(out[58], 1000 + static_cast<int32_t>(1000 * (1 - 4 / 10.0)));
  // The expected value repeats the fade's double arithmetic on purpose: 1 - 9 / 10.0 lies just
  // below 0.1, so the product truncates to 99 and not 100.
  EXPECT_EQ(out[63], 1000 + static_cast<int32_t>(1000 * (1 - 9 / 10.0)));
}

TEST(ModulatedDelay, OneVoiceHasNoTaps) {
  std::vector<int32_t> in = {5, -6, 7, 100000, -8};
  EXPECT_EQ(Modulate(in, 44100, 1, 1, 0.5f, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1), in);
  EXPECT_EQ(Modulate(in, 44100, 1, 0, 0.5f, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1), in);
  // The lowest count there is has no taps either, rather than one less than it.
  EXPECT_EQ(Modulate(in, 44100, 1, INT32_MIN, 0.5f, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1), in);
}

TEST(ModulatedDelay, ManyTapsWeighAsOne) {
  // Nine taps on one frame with the mean fed back at 0.9: the line settles at 10 times a constant
  // input, the taps' mean with it; a wet part of 0.1 adds one times the input on top.
  std::vector<int32_t> in(4000, 1000);
  std::vector<int32_t> out = Modulate(in, 8000, 1, 10, 0.9f, 0, 0.0f, 0, 1, kLfoSine, 0);
  EXPECT_NEAR(out[3000], 1000 + 10000, 150);  // wet 1: the whole mean, less what the taps truncate
  // Set up by hand because Modulate has no wet parameter. Here the taps' mean of about 10000 is
  // weighted by 0.1, giving 1000 + 1000.
  Source source(dsp_test::FromWorking(in), 8000, 1);
  Sink sink(8000, 1);
  DelayLine* line = DelayLineCreate(source.get(), 0, 0.0f);
  ASSERT_EQ(AudioObjectModulatedDelay(line, source.get(), sink.get(), 10, 0.9f, 0, 0.0f, 0, 1, nullptr,
                                      kLfoSine, 0.1f),
            0);
  DelayLineDestroy(line);
  EXPECT_NEAR(dsp_test::ToWorking(sink.Values())[3000], 2000, 20);
}

TEST(ModulatedDelay, VoicesAboveTenGiveNineTaps) {
  // Each tap's two random-glide LFOs draw a target on their first step: the draws count the taps.
  auto draws = [](int voices) {
    RandomSeed(1);
    Modulate({1000}, 44100, 1, voices, 0, 1, 0.01f, 0.5f, 0.1f, kLfoRandom, 1);
    const int next = RandomNext();
    RandomSeed(1);
    // Replays the sequence from the same seed until it meets the number that followed the run; the
    // calls made before it are the run's draws. Nine taps with two LFOs each give 18, three taps
    // give 6. The bound of 100 ends the search if nothing matches.
    int k = 0;
    while (RandomNext() != next && k < 100) ++k;
    return k;
  };
  EXPECT_EQ(draws(16), 18);
  EXPECT_EQ(draws(10), 18);
  EXPECT_EQ(draws(4), 6);
  EXPECT_EQ(draws(1), 0);
}

TEST(ModulatedDelay, SweepsStayInsideTheLine) {
  // Depths beyond 1, a zero delay, many voices and stereo: reads stay in the line (checked by the
  // sanitizers) and the output stays within the working range.
  std::vector<int32_t> in = dsp_test::Sine(3000, 8000, 440, 4.0e6, 2);
  for (float depth : {0.0f, 1.0f, 3.0f, -2.0f}) {
    for (float delay : {0.0f, 0.001f, 0.1f}) {
      // An amplitude depth of 2 makes the tap gain 1 - 2 * amp, which turns negative once the LFO
      // passes 0.5, so inverted taps are covered too.
      std::vector<int32_t> out = Modulate(in, 8000, 2, 16, 0.9f, depth, delay, 2.0f, 5.0f, kLfoSine, depth);
      ASSERT_EQ(out.size(), in.size());
      for (int32_t v : out) ASSERT_LE(std::abs(v), kWorkingCeiling);
      out = Modulate(in, 8000, 2, 16, 0.9f, depth, delay, 0.5f, 5.0f, kLfoRandom, depth);
      ASSERT_EQ(out.size(), in.size());
    }
  }
}

TEST(DelayLine, LengthFollowsRateDelayAndDepth) {
  Source mono(std::vector<int32_t>(4), 44100, 1);
  Source stereo(std::vector<int32_t>(4), 44100, 2);
  DelayLine* a = DelayLineCreate(mono.get(), 1.0f, 0.01f);
  DelayLine* b = DelayLineCreate(stereo.get(), 1.0f, 0.01f);
  DelayLine* c = DelayLineCreate(mono.get(), 0.0f, 0.0f);
  // length counts values, not frames: 883 for the mono line and 1766 for the stereo one. A zero
  // delay still gets two frames, the pair that interpolation reads.
  EXPECT_EQ(a->length, static_cast<int32_t>(44100 * 0.01f * 2.0 + 1));
  EXPECT_EQ(b->length, 2 * a->length);
  EXPECT_EQ(c->length, 2);
  DelayLineDestroy(a);
  DelayLineDestroy(b);
  DelayLineDestroy(c);
}

TEST(Smooth, OnePoleCopy) {
  Source source({1000, 1000, 1000}, 44100, 1);
  Sink sink(44100, 1);
  // The two calls take the filter coefficient to its ends. The second cutoff, 30000 Hz, lies above
  // half the 44100 Hz rate.
  ASSERT_EQ(AudioObjectSmooth(source.get(), sink.get(), -1.0f), 0);  // k = 1: holds the start state
  EXPECT_EQ(sink.Values(), (std::vector<int32_t>{0, 0, 0}));
  Source again({1000, 1000}, 44100, 1);
  Sink open(44100, 1);
  ASSERT_EQ(AudioObjectSmooth(again.get(), open.get(), 30000.0f), 0);  // k = 0: a copy
  EXPECT_EQ(open.Values(), (std::vector<int32_t>{1000, 1000}));
}

}  // namespace
