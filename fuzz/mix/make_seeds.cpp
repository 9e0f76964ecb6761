// Writes the seed corpus of the mix fuzz target: make_mix_seeds <folder> [<folder with mixes> ...].
// A small mix of every version the reader knows (and of 26 and 35 beside them), naming the fixture
// tracks the target keeps beside its mixes and giving a slot an effect chain, the two old layouts, one
// as the writer makes it with the default presets, one naming its tracks by paths that are not there,
// a few damaged ones, and the ".mix" files of the further folders.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/state/shell_state.h"
#include "effects/catalogue.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/pools.h"
#include "song/song.h"
#include "song/trk.h"
#include "tests/song/mix_file_test_support.h"

namespace {

using mixfile_test::Bytes;

void Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The slot's chain holds `type` in its first place with the catalogue's defaults.
void SetChain(mixfile_test::SlotSpec& slot, uint16_t type) {
  const EffectTypeInfo* info = FindEffectType(type);
  if (!info) return;
  slot.effectWords[0] = type;
  for (size_t i = 0; i < 6; ++i) {
    slot.effectValues[i] = info->slot[i].value;
    slot.effectValues[6 + i] = info->slot[i].unit;
    slot.effectValues[12 + i] = info->slot[i].minimum;
    slot.effectValues[18 + i] = info->slot[i].maximum;
    slot.effectValues[24 + i] = info->slot[i].kind;
  }
}

mixfile_test::MixSpec Spec(uint16_t version) {
  mixfile_test::MixSpec s;
  s.version = version;
  s.mixName = "Seed";
  s.tempo = 126.0f;
  s.relativePaths = 1;
  s.slots[0].fileName = "kick.trk";
  s.slots[0].path = "C:\\Seeds\\kick.trk";
  s.slots[0].loopLength = 1920;
  s.slots[0].effectWords[0] = 3;
  s.slots[0].effectValues[250] = 1200.0;
  s.slots[0].effectNames = {"Pitch Shift"};
  s.slots[1].fileName = "bass.trk";
  s.slots[1].path = "C:\\Seeds\\bass.trk";
  s.slots[1].effectWords[23] = 1;
  s.slots[1].effectWords[22] = 240;
  SetChain(s.slots[1], 12);
  s.slots[2].fileName = "hats.trk";
  s.slots[2].path = "C:\\Seeds\\hats.trk";
  s.slots[2].pitchToTempo = 1;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_mix_seeds <folder> [<folder with mixes> ...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  CVGlobal pool;
  pool.ReserveMemoryPool(4 << 20);
  CPoolGuard guard(&pool);

  for (uint16_t version = 26; version <= 35; ++version)
    Write(dir, "v" + std::to_string(version) + ".mix", mixfile_test::BuildMixFile(Spec(version)));
  for (uint16_t version : {uint16_t{1}, uint16_t{9}})
    Write(dir, "old" + std::to_string(version) + ".mix",
          mixfile_test::BuildOldMixFile(version, 161, "Old", 99.0f));

  // As the writer makes it, with the twelve default presets.
  {
    CSong song;
    song.GetRealTimePresets().BuildDefaults();
    song.GetRealTimePresets().GetPreset(1)->GetSlot(0).SetAlgorithm(kRtDelay);
    CMemFile out;
    CArchive store(&out, CArchive::store);
    song.Serialize(store);
    store.Close();
    Write(dir, "written.mix", out.CopyContents());
  }

  mixfile_test::MixSpec absolute = Spec(34);
  absolute.relativePaths = 0;
  absolute.slots[3].fileName = "missing.trk";
  absolute.slots[3].path = "C:\\Seeds\\missing.trk";
  Write(dir, "absolute-paths.mix", mixfile_test::BuildMixFile(absolute));

  mixfile_test::MixSpec ratio = Spec(34);
  ratio.slots[2].pitchRatio = 0.0;
  Write(dir, "bad-ratio.mix", mixfile_test::BuildMixFile(ratio));
  mixfile_test::MixSpec words = Spec(34);
  words.slots[2].effectWords[9] = 4;
  Write(dir, "bad-effect-word.mix", mixfile_test::BuildMixFile(words));
  mixfile_test::MixSpec names = Spec(31);
  names.slots[3].effectNameCount = 0xFFFE;
  Write(dir, "huge-count.mix", mixfile_test::BuildMixFile(names));
  mixfile_test::MixLayout layout;
  const Bytes whole = mixfile_test::BuildMixFile(Spec(33), &layout);
  Write(dir, "cut-in-presets.mix",
        Bytes(whole.begin(), whole.begin() + static_cast<long>(layout.presetsStart + 3)));

  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
      if (!e.is_regular_file() || e.path().extension() != ".mix") continue;
      std::filesystem::copy_file(e.path(),
                                 std::filesystem::path(dir) / ("given-" + e.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }
  return 0;
}
