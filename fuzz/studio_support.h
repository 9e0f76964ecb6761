// What the targets that load mixes and song files share: the studio as start-up leaves it for a file
// (its hooks, the skin's picture reader for old mixes, its track loader with the effect chains, its
// preferences and synthesiser, a start-up folder of its own), a folder of fixture tracks beside the
// files loaded, a file probe that sees only that folder, and the empty song of New Mix to start each
// input from.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/synth/synth.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/track_fixtures.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/preferences.h"
#include "song/song.h"
#include "song/track_collection.h"
#include "ui/dialogs/track_file_hooks.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/studio_hooks.h"

namespace fuzz_studio {

inline const fuzz_support::ScratchFolder& Folder() {
  static const fuzz_support::ScratchFolder folder("plivex-studio-fuzz");
  return folder;
}

inline bool SetUp() {
  plivex_widgets::SetUnattendedAnswers(true);
  const fuzz_support::ScratchFolder& folder = Folder();
  InstallStudioHooks();
  InstallTrackFileHooks();
  // The process-wide preferences New Mix copies into each song, and the synthesiser songs play on
  // (never opened here).
  static CPreferences preferences;
  static CSynth synth;
  Shell().preferences = &preferences;
  Shell().synth = &synth;
  Shell().graphicsUp = 1;
  std::snprintf(Shell().startupFolder, sizeof Shell().startupFolder, "%s", folder.windows.c_str());
  {
    CVGlobal pool;
    pool.ReserveMemoryPool(1 << 20);
    CPoolGuard guard(&pool);
    fuzz_tracks::WriteFixtureTracks(folder.path);
  }
  SetTrackFileProbe([](const CString& path) -> int32_t {
    std::string host;
    if (!WindowsPathToLinux(path.view(), host)) return 0;
    std::error_code ec;
    const std::filesystem::path file(host);
    return file.parent_path() == Folder().path && std::filesystem::is_regular_file(file, ec) ? 1 : 0;
  });
  return true;
}

// Once per run, then every input starts from the empty song of New Mix.
inline void StartFromNewMix() {
  static const bool ready = SetUp();
  (void)ready;
  if (NewMix(0) != 1 || !Shell().song) std::abort();
}

// The song goes when the input is done, as New Mix would take it, so no object of the song lives on in
// its pool: the leak checker does not look inside pools, which are mapped pages, not heap blocks.
inline void GiveUpSong() {
  if (CSong* song = Shell().song) {
    CPoolGuard guard(&SongPool);
    delete song;
  }
  Shell().song = nullptr;
  Shell().mixLoaded = 0;
  SongPool.ResetPool();
}

// The song that loaded, stored, loaded by `load` and stored again twice: from the second store on the
// bytes stay the same (the first may still name tracks that an old mix held in itself and that no
// file holds).
template <typename Load>
void StoresAndLoadsAgain(const char* name, Load load) {
  std::vector<uint8_t> stored = fuzz_support::Store(*Shell().song);
  std::vector<uint8_t> previous;
  for (int round = 0; round < 2; ++round) {
    fuzz_support::WriteWholeFile(Folder().path / name, stored.data(), stored.size());
    if (load((Folder().windows + name).c_str()) != 1) std::abort();
    previous = stored;
    stored = fuzz_support::Store(*Shell().song);
  }
  if (stored != previous) std::abort();
}

}  // namespace fuzz_studio
