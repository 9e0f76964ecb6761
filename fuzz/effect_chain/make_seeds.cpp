// Writes the seed corpus of the effect_chain fuzz target: make_effect_chain_seeds <folder>. A short
// track of each catalogue type at its defaults, minimums and maximums in the first slot of its chain,
// one with a chain in every slot the file holds, and one that is also fitted to the song tempo on
// load.
#include <cstdio>
#include <filesystem>
#include <string>

#include "effects/catalogue.h"
#include "fuzz/track_fixtures.h"
#include "services/pools.h"

namespace {

void Write(const std::filesystem::path& dir, const std::string& name,
           const trackfile_test::TrackFileSpec& spec) {
  const trackfile_test::Bytes bytes = trackfile_test::BuildTrackFile(spec);
  fuzz_support::WriteWholeFile(dir / name, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_effect_chain_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  CVGlobal pool;
  pool.ReserveMemoryPool(1 << 20);
  CPoolGuard guard(&pool);

  int32_t count = 0;
  const EffectTypeInfo* types = EffectTypes(&count);
  const struct {
    const char* name;
    fuzz_tracks::ChainValues values;
  } sets[] = {{"", fuzz_tracks::ChainValues::kDefaults},
              {"-min", fuzz_tracks::ChainValues::kMinimums},
              {"-max", fuzz_tracks::ChainValues::kMaximums}};
  for (int32_t i = 0; i < count; ++i) {
    for (const auto& set : sets) {
      trackfile_test::TrackFileSpec spec = fuzz_tracks::FixtureSpec(64);
      fuzz_tracks::SetChainSlot(spec, 0, types[i].type, set.values);
      Write(dir, "type" + std::to_string(types[i].type) + set.name + ".trk", spec);
    }
  }

  // Every slot whose block the file holds, each a different type.
  trackfile_test::TrackFileSpec full = fuzz_tracks::FixtureSpec(64);
  for (int slot = 0; (slot + 1) * CTrk::kChainSlotParams <= static_cast<int>(full.params.size()); ++slot)
    fuzz_tracks::SetChainSlot(full, slot, types[(slot * 5) % count].type);
  Write(dir, "full-chain.trk", full);

  trackfile_test::TrackFileSpec fitted = fuzz_tracks::FixtureSpec(64);
  fitted.stretchToTempo = 1;
  fuzz_tracks::SetChainSlot(fitted, 0, 11);
  fuzz_tracks::SetChainSlot(fitted, 1, 2);
  Write(dir, "fitted.trk", fitted);
  return 0;
}
