// Mix files come from anywhere. Each input is loaded by the mix loader into the studio's song (which
// turns every failure into its message and leaves the song as it was); a mix that loads is stored,
// read again and stored again, and from the second store on the bytes stay the same (the first may
// still name tracks that an old mix held in itself and that no file holds). Track files are not looked for:
// the paths in the input name nothing this run may read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/mix_file.h"
#include "song/song.h"

namespace {

using fuzz_support::Store;

// The old layout's pictures, as the seeds hold them.
bool ReadSeedPicture(CArchive& ar) {
  uint16_t word = 0;
  ar >> word;
  return word == 0xABCD;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool unattended = (plivex_widgets::SetUnattendedAnswers(true), true);
  (void)unattended;
  static const fuzz_support::ScratchFolder folder("plivex-mix-fuzz");
  Shell().graphicsUp = 1;
  GetMixFileHooks().readOldPicture = ReadSeedPicture;

  const std::filesystem::path file = folder.path / "input.mix";
  fuzz_support::WriteWholeFile(file, data, size);
  const CString path(folder.windows + "input.mix");
  CSong* before = Shell().song;
  if (LoadMix(path.c_str()) == 1) {
    std::vector<uint8_t> stored = Store(*Shell().song);
    std::vector<uint8_t> previous;
    for (int round = 0; round < 2; ++round) {
      fuzz_support::WriteWholeFile(folder.path / "again.mix", stored.data(), stored.size());
      if (LoadMix((folder.windows + "again.mix").c_str()) != 1) std::abort();
      previous = stored;
      stored = Store(*Shell().song);
    }
    if (stored != previous) std::abort();
  } else if (before && Shell().song != before) {
    std::abort();
  }
  // Every input starts from an empty studio.
  if (Shell().song) {
    CPoolGuard guard(&SongPool);
    delete Shell().song;
    Shell().song = nullptr;
  }
  SongPool.ResetPool();
  return 0;
}
