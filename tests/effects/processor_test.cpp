#include "effects/processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "effects/catalogue.h"
#include "effects/effect.h"
#include "effects/operations.h"
#include "platform/widgets/answerer.h"
#include "services/messages.h"
#include "services/progress.h"
#include "tests/effects/effects_test_support.h"

namespace {

using effects_test::EffectsTest;
using effects_test::Sine;

constexpr int kFrames = 6000;

class ProcessorTest : public EffectsTest {
 protected:
  effects_test::TrackPtr Pair() {
    return MakeTrack({Sine(kFrames, 440, 8000), Sine(kFrames, 660, 6000)}, true);
  }

  // Samples counted in 16-bit values, as the blocks hold them (with their read padding).
  static std::vector<uint32_t> Lengths(const CTrk& t) {
    std::vector<uint32_t> out;
    for (int i = 0; i < t.GetSampleCount(); ++i) out.push_back(t.GetSample(i)->GetDataLength() / 2);
    return out;
  }

  static void ExpectPairsLinked(const CTrk& t) {
    for (int i = 0; i + 1 < t.GetSampleCount(); i += 2) {
      EXPECT_EQ(t.GetSample(i)->GetPartner(), t.GetSample(i + 1));
      EXPECT_EQ(t.GetSample(i + 1)->GetPartner(), t.GetSample(i));
    }
  }

  static int Apply(CTrk& t, uint16_t type, std::initializer_list<std::pair<int, double>> values,
                   float tempo = 0) {
    CDSPEffect e;
    e.SetType(type);
    for (auto [slot, v] : values) e.m_Value[slot] = v;
    return e.Apply(&t, tempo);
  }
};

// Every type with its catalogue defaults: what has an operation runs and succeeds, what has none says
// so and fails, the nothing-to-do ones leave the track as it was. No length or value goes astray.
TEST_F(ProcessorTest, EveryTypeWithItsDefaults) {
  int32_t count = 0;
  const EffectTypeInfo* types = EffectTypes(&count);
  for (int32_t k = 0; k < count; ++k) {
    const uint16_t type = types[k].type;
    SCOPED_TRACE(type);
    auto t = Pair();
    const std::vector<uint32_t> before = Lengths(*t);
    CVGlobal* pool = t->GetMemoryPool();
    CSample* first = t->GetSample(0);
    const bool nothing = type == 1 || type == 2 || type == 20;  // ratio 1, factor 1, time 1
    const bool available = FindEffectOperation(type) != nullptr ||
                           (type == 21 && FindEffectOperation(11) && FindEffectOperation(12));
    plivex_widgets::Answerer answers;
    if (!nothing && !available) answers.MessageBox(IDOK);
    const int result = Apply(*t, type, {});
    if (nothing || available) {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(answers.Seen().empty());
    } else {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(answers.Seen().size(), 1u);
      EXPECT_EQ(answers.Seen()[0].text, "This Effect Not Implemented.");
    }
    if (nothing || !available) {
      EXPECT_EQ(t->GetMemoryPool(), pool);  // not rebuilt
      EXPECT_EQ(t->GetSample(0), first);
    }
    // A note-synchronised effect first gives every note of the loop a sample of its own.
    if (t->IsExpanded()) {
      ASSERT_GT(t->GetSampleCount(), 2);
      for (int i = 0; i < t->GetSampleCount(); ++i) EXPECT_GT(t->GetSample(i)->GetDataLength(), 0u);
    } else {
      ASSERT_EQ(t->GetSampleCount(), type == 36 ? 1 : 2);  // LR_Processing makes the pair one sample
    }
    if (type == 19 || type == 27 || nothing || !available) {
      EXPECT_EQ(Lengths(*t), before);
    }
    EXPECT_EQ(CurrentPool, &pool_);
  }
}

TEST_F(ProcessorTest, SettingsTypesOnlySetTheTrack) {
  auto t = MakeTrack({});
  EXPECT_EQ(Apply(*t, 19, {}), 1);
  EXPECT_EQ(t->GetAutoPanStep(), 10);
  EXPECT_EQ(Apply(*t, 27, {}), 1);
  EXPECT_EQ(t->GetRandomPitchLow(), -6);
  EXPECT_EQ(t->GetRandomPitchHigh(), 6);
  // Not a track, or one without content: nothing runs.
  CDSPEffect e;
  e.SetType(19);
  EXPECT_EQ(e.Apply(nullptr, 0), 0);
  t->ClearHasContent();
  EXPECT_EQ(e.Apply(t.get(), 0), 0);
}

TEST_F(ProcessorTest, PitchShiftResamplesAndTheStretchBringsTheLengthBack) {
  auto t = Pair();
  const uint32_t n = Lengths(*t)[0];
  CVGlobal* old = t->GetMemoryPool();
  // Twelve steps up: ratio 1.059463094^-12, about a half; no stretch.
  ASSERT_EQ(Apply(*t, 1, {{0, 12}, {2, 0}}), 1);
  const double r = std::pow(1.059463094, -12.0);
  EXPECT_NE(t->GetMemoryPool(), old);
  for (uint32_t len : Lengths(*t)) EXPECT_NEAR(len, n * r, 2.0);
  ExpectPairsLinked(*t);
  EXPECT_EQ(CurrentPool, &pool_);
  // The tone is an octave up at the same nominal rate.
  const std::vector<int16_t> a = Audio(t->GetSample(0));
  std::vector<double> x(a.begin(), a.end());
  double best = 0, bestF = 0;
  for (double f = 860; f <= 900; f += 0.5) {
    double c = 0, s = 0;
    for (size_t i = 0; i < x.size(); ++i)
      c += x[i] * std::cos(2 * M_PI * f * i / 44100), s += x[i] * std::sin(2 * M_PI * f * i / 44100);
    if (c * c + s * s > best) best = c * c + s * s, bestF = f;
  }
  EXPECT_NEAR(bestF, 440 / r, 1.0);

  auto u = Pair();
  ASSERT_EQ(Apply(*u, 1, {{0, 12}, {2, 1}}), 1);
  for (uint32_t len : Lengths(*u)) {
    const double shifted = std::round(n * r);
    EXPECT_NEAR(len, std::trunc(shifted / r + 0.5), 2.0);
  }
  ExpectPairsLinked(*u);
}

TEST_F(ProcessorTest, TimeStretchQualitiesGiveTheirLengths) {
  for (int quality : {1, 2, 3, 4, 0, 9}) {
    SCOPED_TRACE(quality);
    auto t = Pair();
    const uint32_t n = Lengths(*t)[0];
    GetProgressState() = ProgressState{};
    ASSERT_EQ(Apply(*t, 2, {{0, 1.5}, {1, quality}}), 1);
    const bool spectral = quality == 3 || quality == 4;
    // Overlap-add: trunc(frames x factor + 0.5); vocoder: trunc(bytes x factor + 0.5) in whole samples.
    const uint32_t want = spectral ? static_cast<uint32_t>(std::trunc(1.5 * n * 2 + 0.5)) / 2
                                   : static_cast<uint32_t>(std::trunc(n * 1.5 + 0.5));
    for (uint32_t len : Lengths(*t)) EXPECT_EQ(len, want);
    for (int i = 0; i < 2; ++i)
      for (int16_t v : Audio(t->GetSample(i))) ASSERT_LE(std::abs(v), 16000);
    ExpectPairsLinked(*t);
    EXPECT_STREQ(GetProgressState().progressText, "Time Stretch...");
    EXPECT_EQ(GetProgressState().dotCount, 2);
    EXPECT_EQ(t->GetTrack()->GetNoteOffMarker(), 1);
    EXPECT_EQ(t->GetDirectionTrack()->GetNoteOffMarker(), 1);
  }
}

TEST_F(ProcessorTest, TimeStretchFastTakesItsSizeFromTheQuality) {
  auto t = Pair();
  const uint32_t n = Lengths(*t)[0];
  ASSERT_EQ(Apply(*t, 20, {{0, 0.75}, {1, 6.5}}), 1);  // 2^10.5 points: any size the FFT takes
  for (uint32_t len : Lengths(*t)) EXPECT_EQ(len, static_cast<uint32_t>(std::trunc(0.75 * n * 2 + 0.5)) / 2);
}

// Values from a file that no kernel can run fail cleanly: status, no crash, the audio as it was.
TEST_F(ProcessorTest, UnrunnableValuesFailCleanly) {
  struct Case {
    uint16_t type;
    std::vector<std::pair<int, double>> values;
  };
  const Case cases[] = {
      {20, {{0, 2.0}, {1, 20}}},  // a 2^24-point FFT
      {20, {{0, 2.0}, {1, 1e9}}},
      {20, {{0, 0.1}, {1, 1}}},  // synthesis hop 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto t = Pair();
    const std::vector<int16_t> left = Audio(t->GetSample(0)), right = Audio(t->GetSample(1));
    CDSPEffect e;
    e.SetType(c.type);
    for (auto [slot, v] : c.values) e.m_Value[slot] = v;
    EXPECT_EQ(e.Apply(t.get(), 0), 0);
    ASSERT_EQ(t->GetSampleCount(), 2);
    EXPECT_EQ(Audio(t->GetSample(0)), left);
    EXPECT_EQ(Audio(t->GetSample(1)), right);
    EXPECT_EQ(CurrentPool, &pool_);
  }
  // A tempo no musical unit can use is held to a playable one.
  auto t = Pair();
  EXPECT_EQ(Apply(*t, 19, {}, std::numeric_limits<float>::quiet_NaN()), 1);
}

// Values from a file beyond the catalogue's ranges are held to them: the effect runs as at the nearest
// end of the range (a value that is no number as at the default), and no stored number makes an
// output longer than the catalogue allows.
TEST_F(ProcessorTest, ValuesBeyondTheCatalogueAreHeldToIt) {
  struct Case {
    uint16_t type;
    std::vector<std::pair<int, double>> values;
    double length;  // the output's length over the input's; 0: nothing done
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {2, {{0, 0.0}, {1, 2}}, 0.1},
      {2, {{0, -1.0}, {1, 1}}, 0.1},
      {2, {{0, 1e12}, {1, 2}}, 4.0},
      {2, {{0, inf}, {1, 2}}, 4.0},
      {2, {{0, nan}, {1, 2}}, 0.0},                             // the default factor 1
      {2, {{0, 3000}, {1, 3}}, 4.0},                            // the vocoder too
      {20, {{0, -3.0}, {1, 7}}, 0.0},                           // time 0: nothing
      {20, {{0, 3000}, {1, 7}}, 4.0},                           //
      {1, {{0, 1e9}, {2, 0}}, std::pow(1.059463094, -24.0)},    // 24 steps up
      {1, {{0, -1e9}, {2, 0}}, std::pow(1.059463094, 24.0)},    // 24 steps down
      {1, {{0, 0}, {1, 1e9}, {2, 0}}, 1.0 - 100 * 0.00059463},  // 100 cents
      {1, {{0, nan}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto t = Pair();
    const std::vector<uint32_t> before = Lengths(*t);
    CSample* first = t->GetSample(0);
    CDSPEffect e;
    e.SetType(c.type);
    for (auto [slot, v] : c.values) e.m_Value[slot] = v;
    ASSERT_EQ(e.Apply(t.get(), 0), 1);
    if (c.length == 0.0) {
      EXPECT_EQ(t->GetSample(0), first);
      EXPECT_EQ(Lengths(*t), before);
    } else {
      for (uint32_t len : Lengths(*t)) EXPECT_NEAR(len, before[0] * c.length, 0.01 * before[0]);
    }
    EXPECT_EQ(CurrentPool, &pool_);
  }
}

// A refused pool leaves the track exactly as it was.
TEST_F(ProcessorTest, ARefusedPoolLeavesTheTrackUntouched) {
  auto t = Pair();
  CVGlobal* pool = t->GetMemoryPool();
  CSample* a = t->GetSample(0);
  CTrack* part = t->GetTrack();
  CDSPProcessor p;
  EXPECT_EQ(p.TimeStretch(*t, 1e7, 1), kEffectFailed);  // 1.2 x the size at 1e7 cannot be a pool
  EXPECT_EQ(t->GetMemoryPool(), pool);
  EXPECT_EQ(t->GetSample(0), a);
  EXPECT_EQ(t->GetTrack(), part);
  EXPECT_EQ(CurrentPool, &pool_);
}

// A worker failing on the third of four samples: the first two are processed, the rest stay as
// they were but live on in the new pool, and the status comes back.
TEST_F(ProcessorTest, AFailingWorkerKeepsTheRestAsTheyWere) {
  auto t = MakeTrack({Sine(500, 300, 1000), Sine(500, 300, 2000), Sine(500, 300, 3000), Sine(500, 300, 4000)},
                     true);
  const std::vector<int16_t> third = Audio(t->GetSample(2)), fourth = Audio(t->GetSample(3));
  CVGlobal* old = t->GetMemoryPool();
  CDSPProcessor p;
  int calls = 0;
  RebuildSpec spec;
  spec.statusText = 555;
  spec.poolBytes = CDSPProcessor::PoolBytes(*t, 0);
  const uint16_t status = p.Rebuild(*t, spec, [&](CSample* s, CSample** out) -> uint16_t {
    if (++calls == 3) return 0x1234;
    return p.StandardWorker(
        s,
        [](AudioObject* in, AudioObject* o) {
          std::vector<int32_t> values(static_cast<size_t>(AudioObjectGetLength(in)));
          int32_t got = 0, written = 0;
          AudioObjectRead(in, values.data(), static_cast<int32_t>(values.size()), &got);
          for (int32_t& v : values) v = -v;
          return AudioObjectWrite(o, values.data(), got, &written);
        },
        false, out);
  });
  EXPECT_EQ(status, 0x1234);
  EXPECT_NE(t->GetMemoryPool(), old);
  EXPECT_EQ(CurrentPool, &pool_);
  ASSERT_EQ(t->GetSampleCount(), 4);
  EXPECT_EQ(t->GetSample(0)->GetData()[10], -Sine(500, 300, 1000)[10]);
  EXPECT_EQ(Audio(t->GetSample(2)), third);
  EXPECT_EQ(Audio(t->GetSample(3)), fourth);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t->GetSample(i)->GetOwningPool(), t->GetMemoryPool());
  ExpectPairsLinked(*t);
}

// A track whose objects live in the shared pool (it has no pool of its own yet) gets one; its old
// objects are given back to the shared pool.
TEST_F(ProcessorTest, ATrackWithoutAPoolYetGetsOne) {
  effects_test::TrackPtr t(new CTrk);
  const size_t bare = pool_.GetLiveObjectCount();
  t->SetTrack(new CTrack);
  t->SetDirectionTrack(new CDirectionTrack);
  t->GetSamples().Add(effects_test::MakeSample(Sine(3000, 500, 5000), false));
  t->SetTempo(100);
  t->SetHasContent();
  EXPECT_GT(pool_.GetLiveObjectCount(), bare);
  CDSPProcessor p;
  ASSERT_EQ(p.TimeStretch(*t, 0.5, 1), 0);
  ASSERT_NE(t->GetMemoryPool(), nullptr);
  EXPECT_EQ(t->GetSample(0)->GetOwningPool(), t->GetMemoryPool());
  EXPECT_EQ(pool_.GetLiveObjectCount(), bare);
  EXPECT_EQ(t->GetSample(0)->GetDataLength() / 2, static_cast<uint32_t>(std::trunc((3000 + 96) * 0.5 + 0.5)));
}

TEST_F(ProcessorTest, CopyTrackToNewPoolCopiesEverySampleUnchanged) {
  auto t = Pair();
  const std::vector<int16_t> left = Audio(t->GetSample(0));
  CVGlobal* old = t->GetMemoryPool();
  CDSPProcessor p;
  ASSERT_EQ(p.CopyTrackToNewPool(*t, 5000), 0);
  EXPECT_NE(t->GetMemoryPool(), old);
  EXPECT_EQ(Audio(t->GetSample(0)), left);
  EXPECT_EQ(t->GetSample(0)->GetPartner(), nullptr);  // the MIDI rebuild does not re-link
  EXPECT_STREQ(GetProgressState().progressText, "MIDI Processing...");
}

TEST_F(ProcessorTest, HelpersScaleLinkAndCounterpart) {
  auto t = MakeTrack({{1000, -1000, 30000, -30000, 3}, {7}, {1, 2}}, false);
  t->GetSample(0)->SetStereo(1);
  t->GetSample(2)->SetStereo(1);  // even index, no next sample: no partner
  t->GetSample(2)->SetPartner(t->GetSample(0));
  CDSPProcessor::LinkStereoPairs(*t, 3);
  EXPECT_EQ(t->GetSample(0)->GetPartner(), t->GetSample(1));
  EXPECT_EQ(t->GetSample(2)->GetPartner(), nullptr);
  EXPECT_EQ(CDSPProcessor::ScaleSampleLevels(*t, 1.5), 0);
  const int16_t* d = t->GetSample(0)->GetData();
  EXPECT_EQ(d[0], 1500);
  EXPECT_EQ(d[1], -1500);
  EXPECT_EQ(d[2], 32767);
  EXPECT_EQ(d[3], -32768);
  EXPECT_EQ(d[4], 4);  // 4.5 truncated
  CDSPProcessor::ScaleSampleLevels(*t, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(d[0], 0);

  CDSPProcessor p;
  ASSERT_EQ(p.OpenStreams(t->GetSample(0), 2, 1), 0);
  EXPECT_EQ(AudioObjectListCount(p.ExtraInputs()), 2);
  EXPECT_EQ(AudioObjectListCount(p.ExtraOutputs()), 1);
  EXPECT_EQ(AudioObjectGetChannels(p.Input()), 1);
  int32_t v = 5 << 16, w = 0;
  AudioObjectWrite(p.Output(), &v, 1, &w);
  AudioObject* back = nullptr;
  ASSERT_EQ(AudioObjectCreateCounterpart(p.Output(), &back), kAudioOk);
  EXPECT_EQ(AudioObjectGetKind(back), kAudioMemorySource);
  EXPECT_EQ(AudioObjectGetLength(back), 1);
  AudioObjectDestroy(back);
  EXPECT_EQ(AudioObjectCreateCounterpart(nullptr, &back), kAudioCallerError);
  p.CloseStreams();
  p.CloseStreams();  // safe twice
  void* buffer = nullptr;
  ASSERT_EQ(p.OpenStreamsToBuffer(t->GetSample(0), &buffer, 3), 0);
  int32_t many[5] = {1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16};
  AudioObjectWrite(p.Output(), many, 5, &w);
  EXPECT_EQ(w, 3);  // the caller's buffer holds three
  EXPECT_EQ(static_cast<int16_t*>(buffer)[2], 3);
  p.CloseStreams();
  AudioFree(buffer);
  ASSERT_EQ(p.OpenScratchStreams(t->GetSample(0), 128), 0);
  EXPECT_EQ(AudioObjectGetFrames(p.Input()), 128);
  EXPECT_EQ(p.BlockSize(), 128);
}

}  // namespace
