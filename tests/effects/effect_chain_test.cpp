// The effect chain a track file stores, run when the track loads, against the same effects applied by
// hand to the track read plainly.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/realtime/realtime_presets.h"
#include "effects/catalogue.h"
#include "effects/effect.h"
#include "effects/track_hooks.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/track_file.h"
#include "tests/effects/chain_extremes_support.h"
#include "tests/effects/effects_test_support.h"
#include "tests/support/test_support.h"

namespace {

using effects_test::EffectsTest;

using chain_test::ChainEffect;
using chain_test::SpecWithParts;
using chain_test::StoreInSlot;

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
  trackfile_test::TrackFileSpec spec = SpecWithParts();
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

// Every slot of a mix with a track whose chain stores the effects that grow a track most, each at and
// beyond the end of its ranges: a fourfold stretch, the longest reverb and echo tails, the lowest pitch
// with its stretch, a 2^20-point vocoder, the time adapter's largest factor. The mix loads, no track
// holds more audio than its chain's budget (16 times what it had, and 8 MiB for tails), and the whole
// song stays under a bound of its own.
TEST_F(EffectChain, AMixOfChainsAtTheExtremesStaysBounded) {
  ResetShellState();
  ResetMixFileState();
  ResetTrkState();
  ResetSongProcessState();
  ResetRealTimeHostCalls();
  InstallEffectTrackFileHooks();
  GetTrackFileHooks().applyEffectChain = [](CTrk& t, double tempo) {
    return t.ApplyEffectChain(tempo, CString(), -1);
  };
  Shell().graphicsUp = 1;
  SongPool.ResetPool();

  const std::string windows = LinuxPathToWindows(folder_.string()) + "\\";
  plivex_test::WriteBytes(folder_ / "one.trk", chain_test::ExtremesTrackFile());
  plivex_test::WriteBytes(folder_ / "extremes.mix", chain_test::ExtremesMix(windows, true));

  plivex_widgets::Answerer answers;
  for (int i = 0; i < 64; ++i) answers.MessageBox(IDOK);
  ASSERT_EQ(LoadMix((windows + "extremes.mix").c_str()), 1);
  CSong* song = Shell().song;
  ASSERT_NE(song, nullptr);

  const double stored = chain_test::kExtremeTrackFrames * 2;
  const double budget = 16 * stored + 8.0 * 1024 * 1024;
  double total = 0;
  int loaded = 0;
  for (int slot = 0; slot < kSongSlots; ++slot) {
    CTrk* track = song->GetSlotTrack(slot);
    if (!track || track == song->GetHomeTrack(slot)) continue;
    ++loaded;
    double bytes = 0;
    for (int i = 0; i < track->GetSampleCount(); ++i)
      if (track->GetSample(i)) bytes += track->GetSample(i)->GetDataLength();
    EXPECT_LE(bytes, budget) << "slot " << slot;
    EXPECT_GT(bytes, stored) << "slot " << slot;  // the chain ran, as far as it could
    total += bytes;
  }
  EXPECT_EQ(loaded, kSongSlots);
  EXPECT_LE(total, kSongSlots * budget);
  // Each chain stopped where its next effect could have outgrown the budget, and said so.
  EXPECT_TRUE(answers.Errors().empty());
  ASSERT_EQ(answers.Seen().size(), static_cast<size_t>(kSongSlots));
  for (const auto& seen : answers.Seen())
    EXPECT_EQ(seen.text,
              "The rest of this track's effects were not applied: they could make its audio too long.");
  {
    CPoolGuard guard(&SongPool);
    delete Shell().song;
    Shell().song = nullptr;
  }
  SongPool.ResetPool();
  ResetMixFileState();
  ResetRealTimeHostCalls();
}

}  // namespace
