// Every effect type that has an operation, through CDSPEffect::Apply and the processor, on a demo-like
// track (a stereo pair and a mono sample of music-like audio, both phrases with notes): with its
// defaults and with every slot at its minimum and at its maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/catalogue.h"
#include "effects/effect.h"
#include "effects/operations.h"
#include "effects/processor.h"
#include "platform/widgets/answerer.h"
#include "tests/effects/effects_test_support.h"

namespace {

using effects_test::EffectsTest;

constexpr int kFrames = 8820;  // 0.2 s

std::vector<int16_t> Music(double f, double seed) {
  std::vector<int16_t> v(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const double t = i / 44100.0;
    const double since = std::fmod(t, 0.05);
    v[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(6000 * std::sin(2 * M_PI * f * t) +
                    5000 * std::exp(-40 * since) * std::sin(2 * M_PI * 3 * f * since + seed)));
  }
  return v;
}

enum class Ends { kDefaults, kMinimum, kMaximum };

class EveryTypeTest : public EffectsTest {
 protected:
  effects_test::TrackPtr Demo() {
    auto t = MakeTrack({Music(220, 0), Music(330, 1), Music(110, 2)}, false);
    // Samples 0 and 1 are a stereo pair; sample 2 is mono.
    t->GetSample(0)->SetStereo(1);
    t->GetSample(1)->SetStereo(1);
    t->GetSample(0)->SetPartner(t->GetSample(1));
    t->GetSample(1)->SetPartner(t->GetSample(0));
    return t;
  }

  static int NoteEvents(CTrack* part) {
    int n = 0;
    CMemMidiFile* f = part ? part->GetMidiFile() : nullptr;
    if (!f || f->Rewind() != 0) return 0;
    DWORD time = 0;
    BYTE b[3];
    while (f->ReadShortEvent(time, b) == 0) n += ((b[0] & 0xF0) == 0x90 || (b[0] & 0xF0) == 0x80) ? 1 : 0;
    return n;
  }

  static double Rms(const std::vector<int16_t>& a) {
    double s = 0;
    for (int16_t v : a) s += static_cast<double>(v) * v;
    return a.empty() ? 0 : std::sqrt(s / static_cast<double>(a.size()));
  }
};

TEST_F(EveryTypeTest, DefaultsAndRangeEnds) {
  int32_t count = 0;
  const EffectTypeInfo* types = EffectTypes(&count);
  for (int32_t k = 0; k < count; ++k) {
    const uint16_t type = types[k].type;
    if (!FindEffectOperation(type) && !(type == 21 && FindEffectOperation(11) && FindEffectOperation(12)))
      continue;
    for (Ends ends : {Ends::kDefaults, Ends::kMinimum, Ends::kMaximum}) {
      SCOPED_TRACE("type " + std::to_string(type) + " ends " + std::to_string(static_cast<int>(ends)));
      auto t = Demo();
      const int slotNotes = NoteEvents(t->GetTrack()), directionNotes = NoteEvents(t->GetDirectionTrack());
      std::vector<size_t> lengths;
      double rms = 0;
      for (int i = 0; i < 3; ++i) {
        lengths.push_back(Audio(t->GetSample(i)).size());
        rms = std::max(rms, Rms(Audio(t->GetSample(i))));
      }
      const size_t sharedLive = pool_.GetLiveObjectCount();

      CDSPEffect e;
      e.SetType(type);
      for (int s = 0; s < types[k].slots; ++s) {
        if (ends == Ends::kMinimum) e.m_Value[s] = e.m_Min[s];
        if (ends == Ends::kMaximum) e.m_Value[s] = e.m_Max[s];
      }
      plivex_widgets::Answerer answers;
      answers.MessageBox(IDOK);  // rule 5's tempo message
      // A 2^24-point vocoder (Time Stretch Fast at quality 20) is refused and leaves the track alone.
      const bool refused = type == 20 && ends == Ends::kMaximum;
      ASSERT_EQ(e.Apply(t.get(), 0), refused ? 0 : 1);

      // Nothing left in the shared pool, nothing in the track's pool but what the track holds.
      EXPECT_EQ(CurrentPool, &pool_);
      EXPECT_EQ(pool_.GetLiveObjectCount(), sharedLive);
      const int samples = t->GetSampleCount();
      EXPECT_EQ(t->GetMemoryPool()->GetLiveObjectCount(), static_cast<size_t>(4 + samples));

      EXPECT_EQ(samples, type == 36 ? 2 : 3);
      for (int i = 0; i < samples; ++i) {
        const std::vector<int16_t> a = Audio(t->GetSample(i));
        ASSERT_FALSE(a.empty());
        // Echoes and reverbs add their tails (a delay of 2 s fed back at 0.99 rings for many seconds);
        // voices summed or driven (chorus, distortion, comb, chordinator) may reach full scale.
        const bool tail = type == 4 || type == 5 || type == 41;
        const bool sums = type == 6 || type == 17 || type == 31 || type == 32;
        EXPECT_LE(a.size(), (tail ? 60 * 44100 : 5 * lengths[0]) + 1024);
        EXPECT_LE(Rms(a), sums ? 32767.0 : 3 * rms);
      }
      // Lengths and notes as each operation gives them.
      const double ratio = type == 35 && ends != Ends::kMinimum ? e.m_Value[0] : 1.0;
      const bool keepsLength = type == 14 || type == 22 || (type >= 28 && type <= 30) || type == 33 ||
                               type == 35 || type == 36 || type == 37 || type == 38 || type == 39 ||
                               type == 42;
      if ((keepsLength && type != 36) || refused) {
        for (int i = 0; i < samples; ++i)
          EXPECT_NEAR(Audio(t->GetSample(i)).size(), ratio * lengths[i], 4 * ratio) << i;
      }
      if (type == 36) {
        EXPECT_EQ(Audio(t->GetSample(0)).size(), lengths[0]);
      }
      if (type == 34 && ends != Ends::kMinimum) {  // stretched back after each random pitch
        for (int i = 0; i < samples; ++i) EXPECT_NEAR(Audio(t->GetSample(i)).size(), lengths[i], 3.0) << i;
      }

      const int slot = NoteEvents(t->GetTrack()), direction = NoteEvents(t->GetDirectionTrack());
      if ((type == 14 || type == 22) && ends == Ends::kDefaults) {
        // 14: one sixteenth, feedback 0.5 (4 echoes from velocity 100 at the first direction note, 3 from
        // the slot phrase's velocity 90); 22: 50 ticks, 2 triggers.
        EXPECT_EQ(direction, directionNotes * (type == 14 ? 5 : 3));
        EXPECT_EQ(slot, slotNotes * (type == 14 ? 4 : 3));
      } else if (type == 14 || type == 22) {
        EXPECT_GE(direction, directionNotes);
        EXPECT_LE(direction, directionNotes * 11);
      } else {
        EXPECT_EQ(direction, directionNotes);
        EXPECT_EQ(slot, slotNotes);
      }
    }
  }
}

}  // namespace
