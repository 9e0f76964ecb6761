#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/effect.h"
#include "effects/processor.h"
#include "platform/widgets/answerer.h"
#include "tests/effects/effects_test_support.h"
#include "tests/support/test_support.h"

namespace {

using effects_test::EffectsTest;
using effects_test::Sine;

class SampleEffectsTest : public EffectsTest {
 protected:
  static int Apply(CTrk& t, uint16_t type, std::initializer_list<std::pair<int, double>> values) {
    CDSPEffect e;
    e.SetType(type);
    for (auto [slot, v] : values) e.m_Value[slot] = v;
    return e.Apply(&t, 0);
  }

  static std::vector<std::array<uint32_t, 3>> Notes(CTrack* part) {
    std::vector<std::array<uint32_t, 3>> out;
    CMemMidiFile* f = part->GetMidiFile();
    if (!f || f->Rewind() != 0) return out;
    DWORD time = 0;
    BYTE b[3];
    while (f->ReadShortEvent(time, b) == 0) out.push_back({time, b[0], b[1]});
    return out;
  }

  CDSPProcessor processor_;
};

TEST_F(SampleEffectsTest, ReverseSlicesReverseTheAudioBeforeTheTailFade) {
  auto t = MakeTrack({Sine(5000, 440, 8000), Sine(3000, 660, 8000)}, true);
  const std::vector<int16_t> left = Audio(t->GetSample(0));
  ASSERT_EQ(Apply(*t, 30, {}), 1);  // slice on, order and align off
  const std::vector<int16_t> out = Audio(t->GetSample(0));
  ASSERT_EQ(out.size(), left.size());
  for (size_t i = 0; i + 96 + 220 < out.size(); ++i) ASSERT_EQ(out[i], left[left.size() - 1 - i]) << i;
  EXPECT_EQ(out.back(), 0);
  EXPECT_EQ(t->GetSample(0)->GetPartner(), t->GetSample(1));
}

// With the slices left as they are, only the notes move: mirrored in the loop by their slice's length.
TEST_F(SampleEffectsTest, ReverseOrderMirrorsTheNotesAndLeavesTheAudio) {
  auto t = MakeTrack({Sine(11025, 440, 8000)}, false, 120.0f);
  t->SetLengthTempo(120.0f);
  const std::vector<int16_t> before = Audio(t->GetSample(0));
  const auto in = Notes(t->GetDirectionTrack());  // 0 on, 480 off, 960 on, 1200 off; loop 3840
  ASSERT_EQ(Apply(*t, 30, {{0, 0}, {1, 1}}), 1);
  EXPECT_EQ(Audio(t->GetSample(0)), before);
  const int64_t f = t->GetSample(0)->GetCurrentLength(), loop = 3840;
  ASSERT_GT(f, 0);
  std::vector<uint32_t> want;
  for (const auto& n : in) {
    const bool on = (n[1] & 0xF0) == 0x90;
    want.push_back(static_cast<uint32_t>(std::max<int64_t>(on ? loop - f - n[0] : loop + f - n[0], 0)));
  }
  std::sort(want.begin(), want.end());
  std::vector<uint32_t> got;
  for (const auto& n : Notes(t->GetDirectionTrack())) got.push_back(n[0]);
  EXPECT_EQ(got, want);
  // The slot phrase's program change is gone: only notes survive the rewrite.
  for (const auto& n : Notes(t->GetTrack())) EXPECT_NE(n[1] & 0xF0, 0xC0u);
}

TEST_F(SampleEffectsTest, ReverseAlignMovesAttacksBackByTheSlice) {
  auto t = MakeTrack({Sine(11025, 440, 8000)}, false, 120.0f);
  t->SetLengthTempo(120.0f);
  ASSERT_EQ(Apply(*t, 30, {{0, 1}, {1, 0}, {2, 1}}), 1);
  const int64_t f = t->GetSample(0)->GetCurrentLength();
  const auto notes = Notes(t->GetDirectionTrack());
  ASSERT_FALSE(notes.empty());
  // The note-on at 0 wraps to the end of the loop.
  bool wrapped = false;
  for (const auto& n : notes)
    wrapped |= n[0] == static_cast<uint32_t>(3840 - f) && (n[1] & 0xF0) == 0x90 && n[2] == 60;
  EXPECT_TRUE(wrapped);
}

TEST_F(SampleEffectsTest, ChannelRulesTurnPairsIntoMonoSamples) {
  {
    // Two stereo pairs leave two mono samples, centred.
    auto t = MakeTrack(
        {Sine(3000, 440, 8000), Sine(3000, 440, 8000), Sine(2000, 220, 6000), Sine(2000, 110, 6000)}, true);
    const size_t second = Audio(t->GetSample(2)).size();
    ASSERT_EQ(Apply(*t, 36, {{0, 3}}), 1);
    ASSERT_EQ(t->GetSampleCount(), 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(t->GetSample(i)->IsStereo());
      EXPECT_EQ(t->GetSample(i)->GetPartner(), nullptr);
      EXPECT_EQ(t->GetSample(i)->GetPan(), 64);
    }
    for (int16_t v : Audio(t->GetSample(0))) ASSERT_EQ(v, 0);  // equal channels: silence
    EXPECT_EQ(Audio(t->GetSample(1)).size(), second);
  }
  {
    // A pair, then a mono sample: the pair becomes one, the mono sample stays as it was.
    auto t = MakeTrack({Sine(3000, 440, 8000), Sine(3000, 660, 8000), Sine(1500, 220, 6000)}, true);
    const std::vector<int16_t> mono = Audio(t->GetSample(2));
    const std::vector<int16_t> l = Audio(t->GetSample(0)), r = Audio(t->GetSample(1));
    ASSERT_EQ(Apply(*t, 36, {{0, 4}}), 1);
    ASSERT_EQ(t->GetSampleCount(), 2);
    const std::vector<int16_t> mixed = Audio(t->GetSample(0));
    for (size_t i = 0; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], (l[i] + r[i]) >> 1);
    EXPECT_EQ(Audio(t->GetSample(1)), mono);
  }
  {
    // A mono track keeps every sample.
    auto t = MakeTrack({Sine(1000, 440, 8000), Sine(1200, 660, 8000)});
    const std::vector<int16_t> a = Audio(t->GetSample(0)), b = Audio(t->GetSample(1));
    ASSERT_EQ(Apply(*t, 36, {{0, 1}}), 1);
    ASSERT_EQ(t->GetSampleCount(), 2);
    EXPECT_EQ(Audio(t->GetSample(0)), a);
    EXPECT_EQ(Audio(t->GetSample(1)), b);
  }
}

// Rule 5 shows the tempi and writes its three dumps into files of their own in the user's temporary
// folder, never into the current folder.
TEST_F(SampleEffectsTest, RuleFiveDumpsIntoTheTemporaryFolder) {
  namespace fs = std::filesystem;
  std::string made = (fs::temp_directory_path() / "plivex-lr-XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  const char* folder = made.c_str();
  plivex_test::ScopedTmpDir tmp(made);
  const fs::path cwd = fs::current_path();
  auto t = MakeTrack({Sine(50000, 440, 8000), Sine(50000, 660, 8000)}, true);
  const uintmax_t bytes = t->GetSample(0)->GetDataLength();
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  ASSERT_EQ(Apply(*t, 36, {{0, 5}}), 1);
  tmp.Restore();
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text.rfind("Tempo:  95.00,  95.00, ", 0), 0u) << answers.Seen()[0].text;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
    const auto size = fs::file_size(entry.path());
    if (names.back().rfind("plivex-amplitude-", 0) == 0) {
      EXPECT_EQ(size, bytes);
    }
    if (names.back().rfind("plivex-first-", 0) == 0) {
      EXPECT_EQ(size, bytes - 2);
    }
    if (names.back().rfind("plivex-second-", 0) == 0) {
      EXPECT_EQ(size, bytes - 4);
    }
  }
  EXPECT_EQ(names.size(), 3u);
  for (const char* fixed : {"first.raw", "second.raw", "amplitude.raw"})
    EXPECT_FALSE(fs::exists(cwd / fixed));
  fs::remove_all(folder);
  ASSERT_EQ(t->GetSampleCount(), 1);
}

TEST_F(SampleEffectsTest, VolumeSweepRampsEverySampleInPlace) {
  auto t = MakeTrack({std::vector<int16_t>(1000, 10000), std::vector<int16_t>(1000, 10000)}, true);
  CVGlobal* pool = t->GetMemoryPool();
  ASSERT_EQ(Apply(*t, 37, {{0, 0}, {1, 100}, {2, 2}}), 1);
  EXPECT_EQ(t->GetMemoryPool(), pool);
  for (int i = 0; i < 2; ++i) {
    const std::vector<int16_t> a = Audio(t->GetSample(i));
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[a.size() / 2], 10000);
    EXPECT_LT(a.back(), 100);
  }
  EXPECT_EQ(t->GetSample(0)->GetPartner(), t->GetSample(1));
}

// One sample per note: each starts at the chopper's phase at its note's time (a tick is 1/960 s at
// 120 BPM); a note at 60 ticks (0.0625 s) starts in the silence of a 0.125 s chunk.
TEST_F(SampleEffectsTest, ChopperPerNoteStartsAtTheNotesPhase) {
  auto t = MakeTrack({std::vector<int16_t>(8000, 16000), std::vector<int16_t>(8000, 16000),
                      std::vector<int16_t>(8000, 16000)},
                     false, 120.0f);
  {
    CPoolGuard guard(t->GetMemoryPool());
    CMemMidiFile* f = t->GetDirectionTrack()->GetMidiFile();
    f->Reset(0, 1, 480);
    const BYTE on0[3] = {0x90, 60, 100}, on1[3] = {0x90, 62, 100};
    f->WriteShortEvent(0, on0);
    f->WriteShortEvent(60, on1);
    f->WriteShortEvent(240, on1);  // 0.25 s: exactly two chunks, so offset 0
    f->FinishTrack();
  }
  t->SetExpanded(1);
  // A sixteenth at 120 BPM, medium envelope, 50 % silence: ramps 0.0078125 s, hold 0.046875 s.
  ASSERT_EQ(processor_.Chopper(*t, 0.0078125, 0.046875, 0.0625, 1.0, 1), 0);
  const std::vector<int16_t> a = Audio(t->GetSample(0)), b = Audio(t->GetSample(1));
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[400], 16000);                                                     // in the hold
  for (int i = 0; i < 2700; ++i) ASSERT_EQ(b[static_cast<size_t>(i)], 0) << i;  // 0.0625 s of silence
  EXPECT_EQ(b[2756 + 344 + 100], 16000);                                        // the next chunk's hold
  EXPECT_EQ(Audio(t->GetSample(2)), a);
}

}  // namespace
