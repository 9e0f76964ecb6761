// Song files (".sng") come from anywhere and are read as mixes into a song pool of their own. Each input
// is loaded by LoadSong as the studio loads one, from the empty song of New Mix with the studio's hooks
// and its track loader over a folder of fixture tracks (see fuzz/studio_support.h). A file that does
// not read (as the mix check finds) leaves the song in the studio as it was, the studio always has a
// song, and a song that loads stores and loads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/state/shell_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/studio_support.h"
#include "services/global_pools.h"
#include "song/mix_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::UseUserMachineLimits(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_studio::StartFromNewMix();
  const fuzz_support::ScratchFolder& folder = fuzz_studio::Folder();
  fuzz_support::WriteWholeFile(folder.path / "input.sng", data, size);
  const CString path(folder.windows + "input.sng");
  CSong* before = Shell().song;
  const bool refused = CheckMixFile(path).Failed();
  const int loaded = LoadSong(path.c_str());
  if (refused && (loaded != 0 || Shell().song != before)) std::abort();
  if (!Shell().song) std::abort();
  if (loaded == 1) {
    if (SongPool.GetPoolSize() != kSongFilePoolBytes) std::abort();
    fuzz_studio::StoresAndLoadsAgain("again.sng", LoadSong);
  }
  fuzz_studio::GiveUpSong();
  return 0;
}
