#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "effects/effect.h"
#include "effects/processor.h"
#include "services/random.h"
#include "song/midi_event.h"
#include "tests/effects/effects_test_support.h"

namespace {

using effects_test::EffectsTest;
using effects_test::Sine;
using Event = std::array<uint32_t, 4>;  // time, status, data 1, data 2

class MidiEffectsTest : public EffectsTest {
 protected:
  effects_test::TrackPtr Track() { return MakeTrack({Sine(4410, 440, 8000), Sine(4410, 660, 8000)}); }

  static void SetPhrase(CTrk& t, CTrack* part, const std::vector<Event>& events, uint32_t loop) {
    CPoolGuard guard(t.GetMemoryPool());
    CMemMidiFile* f = part->GetMidiFile();
    f->Reset(0, 1, 480);
    for (const Event& e : events) {
      const BYTE b[3] = {static_cast<BYTE>(e[1]), static_cast<BYTE>(e[2]), static_cast<BYTE>(e[3])};
      f->WriteShortEvent(e[0], b);
    }
    f->FinishTrack();
    part->SetLoopLength(loop);
  }

  static std::vector<Event> Phrase(CTrack* part) {
    std::vector<Event> out;
    CMemMidiFile* f = part->GetMidiFile();
    if (!f || f->Rewind() != 0) return out;
    DWORD time = 0;
    BYTE b[3];
    while (f->ReadShortEvent(time, b) == 0) out.push_back({time, b[0], b[1], b[2]});
    return out;
  }

  static std::vector<uint32_t> Velocities(const std::vector<Event>& e, size_t from = 1) {
    std::vector<uint32_t> v;
    for (size_t i = from; i < e.size(); ++i) v.push_back(e[i][3]);
    return v;
  }
  static std::vector<uint32_t> Times(const std::vector<Event>& e, size_t from = 1) {
    std::vector<uint32_t> v;
    for (size_t i = from; i < e.size(); ++i) v.push_back(e[i][0]);
    return v;
  }

  CDSPProcessor processor_;
};

// A note-on of velocity 100 at tick 0, delay 120, loop 1920, tail clipped: the feedback decides how
// many echoes there are (velocity x feedback^n below 12, ten at most) and each echo's velocity.
TEST_F(MidiEffectsTest, MidiDelayEchoesByFeedback) {
  struct Case {
    double feedback;
    std::vector<uint32_t> velocities;
  };
  const Case cases[] = {
      {0.5, {50, 12, 1, 0}},
      {0.0, {0}},
      {0.25, {25, 1}},
      {0.9, {90, 72, 53, 34, 20, 10, 5, 2, 0, 0}},
      {1.0, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feedback);
    auto t = Track();
    SetPhrase(*t, t->GetDirectionTrack(), {{0, 0x90, 60, 100}}, 1920);
    ASSERT_EQ(processor_.MidiDelayPart(*t, t->GetDirectionTrack(), 120, c.feedback, 0, 0, 0, 0), 0);
    const std::vector<Event> e = Phrase(t->GetDirectionTrack());
    ASSERT_EQ(e.size(), c.velocities.size() + 1);
    EXPECT_EQ(e[0], (Event{0, 0x90, 60, 100}));
    EXPECT_EQ(Velocities(e), c.velocities);
    for (size_t k = 1; k < e.size(); ++k) {
      EXPECT_EQ(e[k][0], 120 * k);
      EXPECT_EQ(e[k][1], 0x90u);
      EXPECT_EQ(e[k][2], 60u);
    }
    EXPECT_EQ(t->GetDirectionTrack()->GetMidiFile()->GetDivision(), 480);
  }
}

TEST_F(MidiEffectsTest, MidiDelayCountsTailsAndModes) {
  {
    // A quiet first note gets no echo; the count is worked out again at the next note.
    auto t = Track();
    SetPhrase(*t, t->GetDirectionTrack(), {{0, 0x90, 60, 10}, {480, 0x90, 62, 100}}, 1920);
    ASSERT_EQ(processor_.MidiDelayPart(*t, t->GetDirectionTrack(), 120, 0.5, 0, 0, 0, 0), 0);
    const std::vector<Event> e = Phrase(t->GetDirectionTrack());
    EXPECT_EQ(Times(e, 0), (std::vector<uint32_t>{0, 480, 600, 720, 840, 960}));
  }
  {
    // Three triggers, linear fade: a step of (100 - 12) / 4 = 22 per echo.
    auto t = Track();
    SetPhrase(*t, t->GetDirectionTrack(), {{0, 0x90, 60, 100}}, 1920);
    ASSERT_EQ(processor_.MidiDelayPart(*t, t->GetDirectionTrack(), 120, 0.0, 3, 0, 0, 0), 0);
    EXPECT_EQ(Velocities(Phrase(t->GetDirectionTrack())), (std::vector<uint32_t>{78, 56, 34}));
  }
  {
    // Clip drops what passes the loop, wrap brings it round, extend keeps it and grows the loop.
    for (int tail : {0, 1, 2}) {
      SCOPED_TRACE(tail);
      auto t = Track();
      SetPhrase(*t, t->GetDirectionTrack(), {{1760, 0x90, 60, 100}}, 1920);
      ASSERT_EQ(processor_.MidiDelay(*t, 120, 0.0, 2, tail, 2, 0), 0);
      const std::vector<Event> e = Phrase(t->GetDirectionTrack());
      if (tail == 0) {
        EXPECT_EQ(Times(e, 0), (std::vector<uint32_t>{1760, 1880}));
      }
      if (tail == 1) {
        EXPECT_EQ(Times(e, 0), (std::vector<uint32_t>{1760, 1880, 2000}));
        EXPECT_EQ(t->GetDirectionTrack()->GetLoopLength(), 3840u);
      }
      if (tail == 2) {
        EXPECT_EQ(Times(e, 0), (std::vector<uint32_t>{80, 1760, 1880}));
      }
      EXPECT_EQ(Velocities(e, 0), std::vector<uint32_t>(e.size(), 100));  // volume mode 2: no change
      EXPECT_EQ(t->GetDirectionTrack()->GetNoteOffMarker(), 1);
      EXPECT_EQ(t->IsExpanded(), 0);
    }
  }
  {
    // Random modes follow the generator seeded with the delay: the same every time.
    std::vector<Event> first;
    for (int run = 0; run < 2; ++run) {
      auto t = Track();
      SetPhrase(*t, t->GetDirectionTrack(), {{0, 0x90, 60, 100}, {240, 0x80, 60, 64}}, 1920);
      RandomSeed(12345 + run);
      ASSERT_EQ(processor_.MidiDelayPart(*t, t->GetDirectionTrack(), 100, 0.0, 4, 0, 1, 1), 0);
      const std::vector<Event> e = Phrase(t->GetDirectionTrack());
      EXPECT_EQ(e.size(), 10u);
      for (const Event& x : e) EXPECT_LE(x[0], 240u + 400u);
      if (run == 0) {
        first = e;
      } else {
        EXPECT_EQ(e, first);
      }
    }
  }
}

TEST_F(MidiEffectsTest, MultiTriggerThroughApplyRewritesBothParts) {
  auto t = Track();
  const size_t slotEvents = Phrase(t->GetTrack()).size(),
               directionEvents = Phrase(t->GetDirectionTrack()).size();
  CDSPEffect e;
  e.SetType(22);  // 50 ticks, 2 triggers, linear fade
  ASSERT_EQ(e.Apply(t.get(), 0), 1);
  // Every note event gets two echoes; the program change stays one event.
  EXPECT_EQ(Phrase(t->GetTrack()).size(), slotEvents + 2 * 2);
  EXPECT_EQ(Phrase(t->GetDirectionTrack()).size(), directionEvents * 3);
  EXPECT_EQ(CurrentPool, &pool_);
}

// Event times scaled by the factor; the last one moves back onto a bar line it passes by less than 10.
TEST_F(MidiEffectsTest, TimeAdapterSnapsTheLastEventToTheBar) {
  auto t = Track();
  SetPhrase(*t, t->GetTrack(), {{0, 0x90, 60, 100}, {959, 0x80, 60, 64}}, 1920);
  SetPhrase(*t, t->GetDirectionTrack(), {{0, 0x90, 60, 100}, {480, 0x80, 60, 64}, {962, 0xB0, 7, 100}}, 1920);
  ASSERT_EQ(processor_.TimeAdapter(*t, 2.0, 0, 0, 100.0), 0);
  EXPECT_EQ(Times(Phrase(t->GetTrack()), 0), (std::vector<uint32_t>{0, 1918}));  // 2 before the line: stays
  EXPECT_EQ(Times(Phrase(t->GetDirectionTrack()), 0), (std::vector<uint32_t>{0, 960, 1920}));  // 1924 -> 1920
  EXPECT_EQ(t->GetDirectionTrack()->GetLoopLength(), 4u * 480u);
  EXPECT_EQ(processor_.TimeAdapter(*t, 0.0, 1, 0, 100.0), kEffectFailed);
  EXPECT_EQ(processor_.TimeAdapter(*t, -1.0, 0, 0, 100.0), kEffectFailed);
}

TEST_F(MidiEffectsTest, TimeAdapterWithPitchShiftFollowsTheRatio) {
  auto t = Track();
  const uint32_t n = t->GetSample(0)->GetDataLength() / 2;
  ASSERT_EQ(processor_.TimeAdapter(*t, 2.0, 1, 0, 100.0), 0);  // track tempo 100: g = 2
  EXPECT_NEAR(t->GetSample(0)->GetDataLength() / 2.0, 2.0 * n, 3.0);
  EXPECT_EQ(t->GetSample(0)->GetTempoSync(), 0);
  EXPECT_EQ(CurrentPool, &pool_);
}

TEST_F(MidiEffectsTest, BeatTwisterShufflesMovesAndRevoices) {
  auto t = Track();
  const std::vector<Event> in = {{0, 0x90, 60, 100}, {100, 0x80, 60, 0},   {480, 0x90, 62, 100},
                                 {580, 0x80, 62, 0}, {960, 0x90, 64, 100}, {1060, 0x80, 64, 0}};
  SetPhrase(*t, t->GetDirectionTrack(), in, 1920);
  ASSERT_EQ(processor_.BeatTwisterPart(*t, t->GetDirectionTrack(), true, 100.0, 50.0), 0);
  const std::vector<Event> e = Phrase(t->GetDirectionTrack());
  ASSERT_EQ(e.size(), in.size());
  std::multiset<uint32_t> notes;
  for (const Event& x : e) {
    EXPECT_LE(x[0], 1920u);
    if ((x[1] & 0xF0) != 0x90) continue;
    notes.insert(x[2]);
    EXPECT_GE(x[3], 63u);  // 50 % of 127 at least
    EXPECT_LE(x[3], 127u);
  }
  EXPECT_EQ(notes, (std::multiset<uint32_t>{60, 62, 64}));
  // The whole effect: a random pitch for every pair of samples, then both parts rewritten.
  auto u = MakeTrack({Sine(4410, 440, 8000), Sine(4410, 440, 8000)}, true);
  ASSERT_EQ(processor_.BeatTwister(*u, true, 50.0, 7, 7, 80.0, true), 0);
  EXPECT_EQ(u->GetSample(0)->GetDataLength(), u->GetSample(1)->GetDataLength());
  EXPECT_EQ(u->GetSample(0)->GetPartner(), u->GetSample(1));
  EXPECT_EQ(u->GetTrack()->GetNoteOffMarker(), 1);
}

// Counts and ranges no operation can carry out, as a track file may store them, fail or stay bounded.
TEST_F(MidiEffectsTest, StoredValuesBeyondReachStayBounded) {
  auto t = Track();
  SetPhrase(*t, t->GetDirectionTrack(), {{0, 0x90, 60, 100}}, 1920);
  ASSERT_EQ(processor_.MidiDelayPart(*t, t->GetDirectionTrack(), 1, 0.0, 1000000000, 2, 2, 0), 0);
  EXPECT_EQ(Phrase(t->GetDirectionTrack()).size(), 1001u);
  const std::vector<int16_t> before = Audio(t->GetSample(0));
  EXPECT_EQ(processor_.BeatTwister(*t, true, 10.0, 1000000, 0, 80.0, true), kEffectFailed);
  EXPECT_EQ(processor_.TimeAdapter(*t, 1e9, 1, 0, 100.0), kEffectFailed);
  EXPECT_EQ(processor_.TimeAdapter(*t, 2.0, 1, 0, 0.0), kEffectFailed);
  EXPECT_EQ(Audio(t->GetSample(0)), before);
}

TEST_F(MidiEffectsTest, PitchedDelayLeavesTheAudioAsItWas) {
  auto t = Track();
  const std::vector<int16_t> before = Audio(t->GetSample(0));
  CVGlobal* old = t->GetMemoryPool();
  CDSPEffect e;
  e.SetType(42);
  ASSERT_EQ(e.Apply(t.get(), 0), 1);
  EXPECT_NE(t->GetMemoryPool(), old);
  EXPECT_EQ(Audio(t->GetSample(0)), before);
}

}  // namespace
