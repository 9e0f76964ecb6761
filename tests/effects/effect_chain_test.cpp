// The effect chain a track file stores, run when the track loads, against the same effects applied by
// hand to the track read plainly.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/catalogue.h"
#include "effects/effect.h"
#include "effects/track_hooks.h"
#include "platform/win/paths.h"
#include "song/track_file.h"
#include "tests/effects/effects_test_support.h"
#include "tests/support/test_support.h"

namespace {

using effects_test::EffectsTest;

struct ChainEffect {
  uint16_t type;
  double value0;
};

// The catalogue's record of the type with its first value replaced, as the table stores it.
void StoreInSlot(CTrk& track, int slot, const ChainEffect& e) {
  CDSPEffect record;
  record.SetType(e.type);
  record.m_Value[0] = e.value0;
  track.GetEffectWords()[slot] = e.type;
  double* block = track.GetEffectParams() + CTrk::kChainSlotParams * slot;
  for (int i = 0; i < CDSPEffect::kSlots; ++i) {
    block[i] = record.m_Value[i];
    block[6 + i] = record.m_Unit[i];
    block[12 + i] = record.m_Min[i];
    block[18 + i] = record.m_Max[i];
    block[24 + i] = record.m_Kind[i];
  }
}

class EffectChain : public EffectsTest {
 protected:
  EffectChain() : folder_(plivex_test::MakeTempDir("chain")) {
    ResetTrackFileState();
    InstallEffectTrackFileHooks();
    GetTrackFileHooks().applyEffectChain = [](CTrk& t, double tempo) {
      return t.ApplyEffectChain(tempo, CString(), -1);
    };
  }
  ~EffectChain() override {
    ResetTrackFileState();
    CTrk::SetEffectRunner(nullptr);
  }
  std::filesystem::path folder_;
};

TEST_F(EffectChain, OnLoadEqualsApplyingByHand) {
  const std::vector<ChainEffect> chain = {{1, 3.0}, {2, 1.5}};
  // Files of this system store no chain: the file is built as another program would write it.
  CTrk table;
  for (size_t i = 0; i < chain.size(); ++i) StoreInSlot(table, static_cast<int>(i) * 2, chain[i]);
  trackfile_test::TrackFileSpec spec;
  spec.version = 8;
  CTrack track;
  CDirectionTrack direction;
  trackfile_test::FillParts(track, direction);
  spec.track = trackfile_test::PartStream(track);
  spec.direction = trackfile_test::PartStream(direction);
  for (size_t i = 0; i < spec.params.size(); ++i) spec.params[i] = table.GetEffectParams()[i];
  for (size_t i = 0; i < spec.words.size(); ++i) spec.words[i] = table.GetEffectWords()[i];
  trackfile_test::SampleSpec a;
  a.frames = 4000;
  trackfile_test::SampleSpec b = a;
  b.first = -300;
  b.frames = 3000;
  spec.samples = {trackfile_test::SampleStream(a), trackfile_test::SampleStream(b)};
  plivex_test::WriteBytes(folder_ / "chain.trk", trackfile_test::BuildTrackFile(spec));
  const CString path((LinuxPathToWindows(folder_.string()) + "\\chain.trk").c_str());
  std::unique_ptr<CTrk> plain(ReadTrackFile(path));
  ASSERT_NE(plain, nullptr);

  std::unique_ptr<CTrk> loaded(LoadTrackFileInSlot(path, 0, nullptr, 0.0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetEffectChainValue(), 1);

  std::unique_ptr<CTrk> byHand(ReadTrackFile(path));
  ASSERT_NE(byHand, nullptr);
  for (const ChainEffect& e : chain) {
    CDSPEffect record;
    record.SetType(e.type);
    record.m_Value[0] = e.value0;
    ASSERT_EQ(record.Apply(byHand.get(), byHand->GetTempo()), 1);
  }
  ASSERT_EQ(loaded->GetSampleCount(), byHand->GetSampleCount());
  for (int i = 0; i < loaded->GetSampleCount(); ++i)
    EXPECT_EQ(Audio(loaded->GetSample(i)), Audio(byHand->GetSample(i))) << "sample " << i;
  // And the chain changed something.
  EXPECT_NE(Audio(loaded->GetSample(0)), Audio(plain->GetSample(0)));
}

}  // namespace
