// A track file's stored effect chain runs when the track loads into a slot: the bytes are written as a
// track file and loaded as the Load Track dialog loads one (the studio's loader hooks, the track's own
// settings, its chain run through the offline effects at the song tempo). Nothing may crash or leak,
// and no input may take more memory or time than a user's machine gives a track: the target runs
// under those limits (UseUserMachineLimits), and an input past either is a fault of the loader or
// the effects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "app/state/shell_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/widgets/answerer.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "ui/dialogs/track_file_hooks.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::UseUserMachineLimits(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    plivex_widgets::SetUnattendedAnswers(true);
    InstallTrackFileHooks();
    // The song pool as New Mix leaves it.
    SongPool.ReserveMemoryPool(static_cast<DWORD>(kNewMixPoolSize));
    return true;
  }();
  (void)installed;
  static const fuzz_support::ScratchFolder folder("plivex-chain-fuzz");
  fuzz_support::WriteWholeFile(folder.path / "input.trk", data, size);
  const CString path(folder.windows + "input.trk");

  {
    CPoolGuard guard(&SongPool);
    if (CTrk* track = LoadTrackFileInSlot(path, FALSE, nullptr, 126.0)) {
      if (CurrentPool != &SongPool) std::abort();
      // The track's own pool goes with it.
      CPoolGuard own(track->GetOwningPool() ? track->GetOwningPool() : CurrentPool);
      delete track;
    }
  }
  SongPool.ResetPool();
  return 0;
}
