// The effect operations through an in-memory track: every type with its catalogue defaults, every
// parameter at the ends of its catalogue range, and the operations' own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "effects/dsp/dsp_operations.h"
#include "tests/effects/dsp/dispatch_rows.h"
#include "tests/effects/dsp/dsp_test_util.h"

namespace {

using dsp_test::FakeSample;
using dsp_test::FakeTrack;
using dsp_test::MakeArgs;
using dsp_test::RunMapped;

// One parameter of an effect type. The unit is a code handed to MakeArgs with the value, so a
// value means nothing without the unit from the same slot.
struct Slot {
  double minimum, maximum, value;
  uint16_t unit;
};

// The catalogue's ranges, defaults and units of the types these operations serve.
const std::map<uint16_t, std::vector<Slot>>& Catalogue() {
  // Built once and returned by reference, so callers may keep references into it. The map's
  // ascending key order matters to the test that compares its keys with MappedTypes().
  static const std::map<uint16_t, std::vector<Slot>> table = {
      {3, {{0, 16, 4, 5}, {0, 100, 50, 7}, {0, 10, 1.2, 0}, {0, 1, 0.33, 7}}},
      {4, {{0, 16, 1, 3}, {-50, 50, 0, 0}, {0, 1, 0.5, 7}}},
      {5, {{0, 1, 0.3, 1}, {0, 1, 0.9, 7}, {0, 1, 0.5, 7}, {0, 20, 10, 7}, {0.2, 1, 0.5, 7}, {0, 20, 6, 1}}},
      {6, {{0, 16, 4, 7}, {0, 2, 0.1, 7}, {0, 100, 50, 7}, {0, 100, 10, 7}, {0, 99, 7, 7}}},
      {11, {{0, 20, 1, 7}, {0, 10, 1, 7}, {0, 2, 1, 7}}},
      {12, {{0, 20, 1, 7}, {0, 10, 1, 7}, {0, 2, 1, 7}}},
      {13, {{0, 20, 1, 7}, {0, 10, 1, 7}, {0, 2, 1, 7}}},
      {15, {{0, 6.3125, 1, 5}, {0, 2, 1, 7}, {0, 10, 5, 7}, {0, 2, 1, 7}, {0, 100, 50, 7}, {0, 2, 0, 7}}},
      {17, {{0, 20, 8, 7}, {0, 3, 0.2, 7}}},
      {18, {{0, 20, 0.1, 7}, {0, 20, 5, 7}, {0, 10, 5, 7}, {0, 2, 1, 7}, {0, 2, 0, 7}}},
      {21, {{0, 20, 1, 7}, {0, 2000, 200, 7}, {0, 10, 1, 7}, {0, 2, 1, 7}}},
      {23, {{0.1, 20, 2, 7}, {0.1, 20, 0.5, 7}, {0, 2, 0, 7}, {0, 10, 8, 7}, {0, 2, 1, 7}, {0, 1, 1, 7}}},
      {31,
       {{0, 100, 60, 11},
        {0, 100, 64, 11},
        {0, 100, 67, 11},
        {1, 100, 50, 7},
        {0, 50, 20, 7},
        {0, 0.5, 0.3, 7}}},
      {32,
       {{1, 100, 60, 11},
        {1, 100, 64, 11},
        {1, 100, 67, 11},
        {1, 100, 70, 11},
        {0, 0.99, 0.85, 7},
        {0, 2, 0.85, 7}}},
      {40, {{0.1, 20, 0.5, 7}, {0.1, 20, 5, 7}, {0, 10, 8, 7}, {0, 2, 2, 7}, {0, 1, 0.5, 7}, {0, 1, 0, 7}}},
      {41, {{0, 16, 1, 3}, {0, 16, 1, 3}, {0, 1, 0.5, 7}}},
  };
  return table;
}

// Makes a track with one mono and one stereo sample of the same length, so each operation meets
// both layouts. The right channel is the left inverted and halved, so mixed-up channels would
// change the result.
FakeTrack ShortTrack(float rate, int32_t frames) {
  FakeTrack track;
  FakeSample mono;
  mono.rate = rate;
  mono.values.resize(static_cast<size_t>(frames));
  FakeSample stereo = mono;
  stereo.channels = 2;
  stereo.stereo_flag = true;
  stereo.values.resize(static_cast<size_t>(frames) * 2);
  for (int32_t i = 0; i < frames; ++i) {
    // The two sines add up to at most 13000, which leaves room below 32767 for an effect to raise
    // the level.
    mono.values[i] = static_cast<int16_t>(9000 * std::sin(i * 0.05) + 4000 * std::sin(i * 0.31));
    stereo.values[2 * i] = mono.values[i];
    stereo.values[2 * i + 1] = static_cast<int16_t>(-mono.values[i] / 2);
  }
  track.samples = {mono, stereo};
  track.notes[kDSPDirectionPart] = {{0}, {240}};
  return track;
}

// Pairs the values with the catalogue's units by position, so values needs one entry per slot in
// the same order. The tempo is read here: set track.tempo before the call. A type missing from the
// catalogue makes at() throw.
DSPStatus RunType(FakeTrack& track, uint16_t type, const std::vector<double>& values) {
  std::vector<uint16_t> units;
  for (const Slot& s : Catalogue().at(type)) units.push_back(s.unit);
  return RunMapped(track, type, MakeArgs(values, units, track.tempo));
}

std::vector<double> Defaults(uint16_t type) {
  std::vector<double> v;
  for (const Slot& s : Catalogue().at(type)) v.push_back(s.value);
  return v;
}

// Keeps the table complete: a newly mapped type without a row fails here, instead of being
// silently skipped by the tests that loop over the catalogue.
TEST(OperationRows, EveryMappedTypeHasCatalogueData) {
  std::vector<uint16_t> expected;
  for (const auto& entry : Catalogue()) expected.push_back(entry.first);
  EXPECT_EQ(dsp_test::MappedTypes(), expected);
}

TEST(Operations, MidPassStopsAtAFailedLowPass) {
  // Records the request and then fails, so the test can count how many passes were tried. One
  // rebuild means the second pass was never started; its text 524 is the one type 11 reports in
  // RebuildParticulars.
  struct Failing : FakeTrack {
    DSPStatus Rebuild(const DSPRebuild& rebuild) override {
      rebuilds.push_back(rebuild);
      return kDSPFailed;
    }
  } track;
  track.samples = ShortTrack(22050, 100).samples;
  EXPECT_EQ(RunType(track, 21, Defaults(21)), kDSPFailed);
  ASSERT_EQ(track.rebuilds.size(), 1u);
  EXPECT_EQ(track.rebuilds[0].status_text, 524u);
}

TEST(Operations, EveryTypeWithItsDefaults) {
  const float rate = 22050;
  const int32_t frames = 4000;
  for (const auto& entry : Catalogue()) {
    const uint16_t type = entry.first;
    FakeTrack track = ShortTrack(rate, frames);
    ASSERT_EQ(RunType(track, type, Defaults(type)), kDSPOk) << "type " << type;
    for (const FakeSample& s : track.samples) {
      const size_t n = static_cast<size_t>(frames) * s.channels;
      // Most types keep the length; the exceptions follow, counted in values and so multiplied by
      // the channels. A sixteenth at 120 BPM lasts 0.125 s, or 2756.25 frames at 22050 Hz, cut to
      // 2756. Type 41 keeps 31 blocks of 128, so 3968 of 4000 frames.
      size_t expected = n;
      if (type == 4) expected = n + 5 * 2756 * s.channels;  // 1/16 at 120 BPM, five passes
      if (type == 5) expected = n + static_cast<size_t>(6 * rate) * s.channels;  // capped by the gate
      if (type == 41) expected = (frames / 128) * 128 * s.channels;              // whole blocks only
      // The tail's exact length isn't pinned down for type 32; the sample just has to grow.
      if (type == 32) {
        EXPECT_GT(s.values.size(), n) << "type " << type;
      } else {
        EXPECT_EQ(s.values.size(), expected) << "type " << type;
      }
      // Something of the signal is left, and not as a rail.
      int peak = 0;
      size_t railed = 0;
      for (int16_t v : s.values) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
        // Counts values at either rail. The cast to int comes first, so -32768 has a magnitude
        // that fits. Fewer than a tenth of the values may be railed, so a few clipped peaks still
        // pass.
        railed += std::abs(static_cast<int>(v)) >= 32767;
      }
      EXPECT_GT(peak, 0) << "type " << type;
      EXPECT_LT(railed, s.values.size() / 10) << "type " << type;
    }
  }
}

TEST(Operations, EveryParameterAtTheEndsOfItsRange) {
  // Small rate and length keep the 20-second tails short; the sanitizer build checks every access.
  const float rate = 4000;
  for (const auto& entry : Catalogue()) {
    const uint16_t type = entry.first;
    const std::vector<Slot>& slots = entry.second;
    // Holds all minima together, all maxima together, then each parameter at either end with the
    // others at their defaults. Four slots make 2 + 8 = 10 settings, each run at a slow and a fast
    // tempo.
    std::vector<std::vector<double>> settings;
    std::vector<double> low, high;
    for (const Slot& s : slots) {
      low.push_back(s.minimum);
      high.push_back(s.maximum);
    }
    settings.push_back(low);
    settings.push_back(high);
    for (size_t k = 0; k < slots.size(); ++k) {
      for (double end : {slots[k].minimum, slots[k].maximum}) {
        std::vector<double> v = Defaults(type);
        v[k] = end;
        settings.push_back(v);
      }
    }
    for (const std::vector<double>& v : settings) {
      for (float tempo : {20.0f, 999.0f}) {
        FakeTrack track = ShortTrack(rate, 700);
        track.tempo = tempo;
        DSPStatus status = RunType(track, type, v);
        // Failing is an accepted answer at these extremes; any other status is not. Whatever the
        // outcome, each sample must still hold whole frames.
        EXPECT_TRUE(status == kDSPOk || status == kDSPFailed) << "type " << type;
        for (const FakeSample& s : track.samples) EXPECT_EQ(s.values.size() % s.channels, 0u);
      }
    }
  }
}

TEST(Operations, NothingToDoLeavesTheTrackAlone) {
  // Each row switches its effect off through one setting, such as a zero time, a zero amount or,
  // for type 23, two equal sweep values. The -200 for type 4 lies outside the catalogue range, so
  // values beyond it must be tolerated too.
  struct Case {
    uint16_t type;
    std::vector<double> values;
  } cases[] = {
      {3, {0, 50, 1.2, 0.33}},
      {4, {0, 0, 0.5}},
      {4, {1, -200, 0.5}},
      {5, {0, 0.9, 0.5, 10, 0.5, 6}},
      {6, {0, 0.1, 50, 10, 7}},
      {11, {0, 1, 1}},
      {15, {0, 1, 5, 1, 50, 0}},
      {17, {8, 0}},
      {17, {0, 0.2}},
      {18, {0.1, 0, 5, 1, 0}},
      {21, {0, 200, 1, 1}},
      {21, {1, 0, 1, 1}},
      {23, {2, 2, 0, 8, 1, 1}},
  };
  for (const Case& c : cases) {
    FakeTrack track = ShortTrack(22050, 500);
    const auto before = track.samples[0].values;
    EXPECT_EQ(RunType(track, c.type, c.values), kDSPOk) << c.type;
    // No rebuild may even be requested; unchanged sample values alone would not show that.
    EXPECT_TRUE(track.rebuilds.empty()) << c.type;
    EXPECT_EQ(track.samples[0].values, before) << c.type;
  }
}

// Pins down what each operation asks of the track: exactly one rebuild, its status text, and the
// two flags. Types 21 and 40 aren't in the table.
TEST(Operations, RebuildParticulars) {
  struct Case {
    uint16_t type;
    uint32_t text;
    bool finish;
    bool fade;
  } cases[] = {{3, 547, false, true},    {4, 60016, true, true},  {5, 60025, true, true},
               {6, 538, false, true},    {11, 524, false, true},  {12, 529, false, true},
               {13, 527, false, true},   {15, 509, false, true},  {17, 522, false, true},
               {18, 552, false, true},   {23, 531, false, true},  {31, 60127, false, true},
               {32, 60137, false, true}, {41, 60016, true, false}};
  for (const Case& c : cases) {
    FakeTrack track = ShortTrack(22050, 500);
    ASSERT_EQ(RunType(track, c.type, Defaults(c.type)), kDSPOk);
    ASSERT_EQ(track.rebuilds.size(), 1u) << c.type;
    EXPECT_EQ(track.rebuilds[0].status_text, c.text) << c.type;
    EXPECT_EQ(track.rebuilds[0].finish_rebuild, c.finish) << c.type;
    EXPECT_EQ(track.rebuilds[0].fade_tail, c.fade) << c.type;
  }
  // The delay family sizes its pool for the tail: five passes of 2756 frames, two bytes a value.
  FakeTrack track = ShortTrack(22050, 500);
  ASSERT_EQ(RunType(track, 4, Defaults(4)), kDSPOk);
  // The request covers both samples at once: five passes are 13780 frames, so the mono sample
  // grows by 27560 bytes and the stereo one by 55120, 82680 in all.
  EXPECT_EQ(track.rebuilds[0].extra_bytes,
            (2 * (500 + 5 * 2756) - 1000) + (2 * (1000 + 5 * 2756 * 2) - 2000));
}

TEST(Operations, FlangeHalvesExpandsAndStartsAtTheLongestDelay) {
  FakeTrack track = ShortTrack(22050, 500);
  track.samples.resize(1);
  track.samples[0].values.assign(500, 0);
  // A lone impulse makes dry signal and echo easy to tell apart: 1 ms at 22050 Hz is 22.05 frames,
  // so interpolation puts the first echo value at frame 22, and the values between it and frame 0
  // stay zero.
  track.samples[0].values[0] = 20000;
  // LFO period 1 beat, depth 50 %, delay 1 ms, no feedback: the first echo comes at 22 frames x 1.0,
  // the top of the sweep, and the dry impulse is halved.
  ASSERT_EQ(RunType(track, 3, {1, 50, 1, 0}), kDSPOk);
  EXPECT_EQ(track.expansions, 1);
  EXPECT_EQ(track.relinks, 1);
  const auto& v = track.samples[0].values;
  EXPECT_EQ(v[0], 10000);
  // Stays -1 if no echo turns up in the first 100 values, which then fails the comparison with 22.
  int first = -1;
  for (int i = 1; i < 100; ++i) {
    if (v[i] != 0) {
      first = i;
      break;
    }
  }
  EXPECT_EQ(first, 22);
}

TEST(Operations, NoteSynchronisedSweepsKeepPairsApartAndFailLoudly) {
  FakeTrack track = ShortTrack(22050, 500);
  // With the track marked as synchronised the sweep must not relink its notes, whereas the flanger
  // test above expects one relink.
  track.synchronised = true;
  ASSERT_EQ(RunType(track, 15, Defaults(15)), kDSPOk);
  EXPECT_EQ(track.relinks, 0);
  FakeTrack failing = ShortTrack(22050, 500);
  failing.expand_fails = true;
  std::vector<double> expanding = Defaults(23);
  expanding[5] = 0;  // Multi-Sweep off: the sweep expands the notes first
  EXPECT_EQ(RunType(failing, 23, expanding), kDSPFailed);
  // A failed expansion has to stop the operation before a rebuild is requested, and to report
  // message 238 once.
  EXPECT_EQ(failing.messages, std::vector<uint32_t>{238});
  EXPECT_TRUE(failing.rebuilds.empty());
}

TEST(Operations, MultiFilterSweepWithAFailedCopyFails) {
  FakeTrack track = ShortTrack(22050, 500);
  // Makes the copy of the sample fail. The operation must then report failure with the first
  // sample as it was, not half processed.
  track.clone_fails = true;
  const auto before = track.samples[0].values;
  EXPECT_EQ(RunType(track, 40, Defaults(40)), kDSPFailed);
  EXPECT_EQ(track.samples[0].values, before);
}

TEST(Operations, ChorusOfOneVoiceIsThePlainSignal) {
  FakeTrack track = ShortTrack(22050, 500);
  const auto before = track.samples;
  // One voice leaves no taps, so the other settings have no effect. A difference of 1 is allowed
  // for the conversions on the way.
  ASSERT_EQ(RunType(track, 6, {1, 0.1, 50, 10, 7}), kDSPOk);
  for (size_t s = 0; s < before.size(); ++s) {
    ASSERT_EQ(track.samples[s].values.size(), before[s].values.size());
    for (size_t i = 0; i < before[s].values.size(); ++i) {
      ASSERT_NEAR(track.samples[s].values[i], before[s].values[i], 1) << i;
    }
  }
}

TEST(Operations, CombBandsBelowTenHertzStayDisabled) {
  // The array is both input and output: CombSample writes zero over the bands it disables, so it
  // can't be a constant. 9.99 sits just under the limit, and 440 must come back unchanged.
  float bands[3] = {5.0f, 440.0f, 9.99f};
  dsp_test::Source source(std::vector<int32_t>(1000, 1 << 24), 22050, 1);
  dsp_test::Sink sink(22050, 1);
  ASSERT_EQ(dsp::CombSample(source.get(), sink.get(), 3, bands, 50, 20), 0);
  EXPECT_EQ(bands[0], 0.0f);
  EXPECT_EQ(bands[1], 440.0f);
  EXPECT_EQ(bands[2], 0.0f);
  EXPECT_EQ(sink.Values().size(), 1000u);
}

TEST(MixSampleInto, GainRuleAndClamp) {
  // The cases fit a gain of min(1, 2a) for self and min(1, 2(1 - a)) for the other. At 0.25 that
  // is 50 + 200 = 250, at 0.75 it is 100 + 100 = 200, and at 0.5 both are at full level, so 30000
  // + 30000 must clamp.
  struct Case {
    double a;
    int16_t self, other, out;
  } cases[] = {{0.5, 100, 200, 300}, {0.25, 100, 200, 250},      {0.75, 100, 200, 200},
               {1.0, 100, 200, 100}, {0.5, 30000, 30000, 32767}, {0.5, -30000, -30000, -32768}};
  for (const Case& c : cases) {
    int16_t self = c.self;
    dsp::MixSampleInto(&self, 1, &c.other, 1, c.a);
    EXPECT_EQ(self, c.out) << c.a;
  }
  int16_t longer[3] = {1, 2, 3};
  const int16_t shorter[1] = {10};
  // Past the end of the shorter sample the longer one has nothing added: index 0 becomes 1 + 10 =
  // 11 and index 2 stays 3. A null sample of length 0 is accepted and changes nothing.
  dsp::MixSampleInto(longer, 3, shorter, 1, 0.5);
  EXPECT_EQ(longer[0], 11);
  EXPECT_EQ(longer[2], 3);
  dsp::MixSampleInto(longer, 3, nullptr, 0, 0.5);
  EXPECT_EQ(longer[1], 2);
}

}  // namespace
