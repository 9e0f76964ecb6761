// What a musician would check of the demo sounds before any track is written: every tuned sound
// plays its own note (its period found in the audio, not a semitone away), every note of a tuned
// slot lies in its mix's key, every sound is short, silent at its end and free of offset, and every
// phrase loops on 1, 2 or 4 bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/demo/demo_content.h"

namespace {

constexpr double kRate = 44100.0;

double NoteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Normalised autocorrelation of a stretch of audio at a (fractional) lag.
double Correlation(const std::vector<int16_t>& audio, size_t from, size_t length, double lag) {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (size_t i = from; i < from + length; ++i) {
    const double t = static_cast<double>(i) + lag;
    const size_t j = static_cast<size_t>(t);
    if (j + 1 >= audio.size()) break;
    const double f = t - static_cast<double>(j);
    const double x = audio[i];
    const double y = audio[j] * (1.0 - f) + audio[j + 1] * f;
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The best correlation within a hundredth of a semitone-sized band around a period.
double BestNear(const std::vector<int16_t>& audio, size_t from, size_t length, double period) {
  double best = -1.0;
  for (double k = -0.006; k <= 0.006; k += 0.001)
    best = std::max(best, Correlation(audio, from, length, period * (1 + k)));
  return best;
}

class DemoSounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mixes_ = new std::vector<demo::DemoMix>(demo::MakeDemoMixes()); }
  static void TearDownTestSuite() {
    delete mixes_;
    mixes_ = nullptr;
  }
  static std::vector<demo::DemoMix>* mixes_;
};
std::vector<demo::DemoMix>* DemoSounds::mixes_ = nullptr;

TEST_F(DemoSounds, TunedSoundsPlayTheirOwnNote) {
  for (const demo::DemoMix& mix : *mixes_) {
    for (const demo::DemoSlot& slot : mix.slots) {
      if (!slot.pitched) continue;
      for (const demo::DemoSound& sound : slot.sounds) {
        SCOPED_TRACE(mix.name + " " + slot.part + " note " + std::to_string(sound.note));
        const double period = kRate / NoteHz(sound.note);
        // Compared six periods on, a sound a semitone off has drifted a third of a cycle.
        constexpr double kPeriods = 6.0;
        const size_t from = std::min<size_t>(static_cast<size_t>(0.08 * kRate), sound.audio.size() / 4);
        const double after = static_cast<double>(sound.audio.size() - from);
        const double room = after - 1.1 * kPeriods * period;
        ASSERT_GT(room, 3 * period);
        const size_t length = static_cast<size_t>(std::min(std::max(2048.0, period * 8), room));
        double own = BestNear(sound.audio, from, length, kPeriods * period);
        // Bells are inharmonic: their pattern repeats over two periods of the note.
        if (after - 2.1 * kPeriods * period > static_cast<double>(length)) {
          own = std::max(own, BestNear(sound.audio, from, length, 2 * kPeriods * period));
        }
        const double sharp = BestNear(sound.audio, from, length, kPeriods * period / 1.059463094);
        const double flat = BestNear(sound.audio, from, length, kPeriods * period * 1.059463094);
        EXPECT_GT(own, 0.5);
        EXPECT_GT(own, sharp + 0.3);
        EXPECT_GT(own, flat + 0.3);
      }
    }
  }
}

TEST_F(DemoSounds, TunedSlotsPlayOnlyNotesOfTheirKey) {
  for (const demo::DemoMix& mix : *mixes_) {
    ASSERT_EQ(mix.scale.size(), 7u);
    for (const demo::DemoSlot& slot : mix.slots) {
      if (!slot.pitched) continue;
      for (const demo::DemoNote& n : slot.notes) {
        EXPECT_NE(std::find(mix.scale.begin(), mix.scale.end(), n.note % 12), mix.scale.end())
            << mix.name << " " << slot.part << " note " << int{n.note};
      }
    }
  }
}

TEST_F(DemoSounds, EverySoundIsShortQuietAtItsEndAndCentred) {
  for (const demo::DemoMix& mix : *mixes_) {
    int pitched = 0;
    for (const demo::DemoSlot& slot : mix.slots) {
      pitched += slot.pitched;
      EXPECT_TRUE(slot.bars == 1 || slot.bars == 2 || slot.bars == 4) << slot.part;
      EXPECT_FALSE(slot.notes.empty()) << slot.part;
      ASSERT_FALSE(slot.sounds.empty()) << slot.part;
      for (const demo::DemoSound& sound : slot.sounds) {
        SCOPED_TRACE(mix.name + " " + slot.part + " note " + std::to_string(sound.note));
        EXPECT_LT(sound.audio.size(), static_cast<size_t>(6 * kRate));
        // The mixer reads past the end: the last 128 samples are silence, the ones before fade to it.
        for (size_t i = sound.audio.size() - 128; i < sound.audio.size(); ++i) ASSERT_EQ(sound.audio[i], 0);
        EXPECT_LT(std::abs(sound.audio[sound.audio.size() - 129]), 200);
        double sum = 0.0;
        int loudest = 0;
        for (int16_t v : sound.audio) {
          sum += v;
          loudest = std::max(loudest, std::abs(static_cast<int>(v)));
        }
        EXPECT_LT(std::fabs(sum / static_cast<double>(sound.audio.size())), 60.0);  // no offset
        EXPECT_GT(loudest, 3000);
        EXPECT_LT(loudest, 32000);
      }
    }
    EXPECT_GE(pitched, 6) << mix.name;
  }
}

}  // namespace
