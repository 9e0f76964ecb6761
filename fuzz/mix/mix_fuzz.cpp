// Mix files come from anywhere. Each input is loaded as the studio loads a mix: into the empty song New
// Mix made (its song pool reserved), with the studio's hooks (the old layout's pictures through the
// skin's picture reader) and its track loader, which finds the tracks a mix names beside it in a small
// folder of fixture tracks and runs their slots' effect chains. A failed load gives its message and
// leaves the song as it was; a mix that loads is stored, read again and stored again, and from the
// second store on the bytes stay the same (the first may still name tracks that an old mix held in
// itself and that no file holds). No track is looked for outside the fixture folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/state/shell_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/track_fixtures.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/track_collection.h"
#include "ui/dialogs/track_file_hooks.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/studio_hooks.h"

namespace {

using fuzz_support::Store;

const fuzz_support::ScratchFolder& Folder() {
  static const fuzz_support::ScratchFolder folder("plivex-mix-fuzz");
  return folder;
}

// The studio as start-up leaves it for a mix: its hooks, a start-up folder of its own, the fixture
// tracks beside the mixes, and a file probe that sees only that folder.
bool SetUpStudio() {
  plivex_widgets::SetUnattendedAnswers(true);
  const fuzz_support::ScratchFolder& folder = Folder();
  InstallStudioHooks();
  InstallTrackFileHooks();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUpStudio();
  (void)ready;
  const fuzz_support::ScratchFolder& folder = Folder();

  // Every input starts from the empty song of New Mix, the last one given up unsaved.
  if (Shell().song) Shell().song->SetChanged(0);
  if (NewMix(0) != 1 || !Shell().song) std::abort();

  fuzz_support::WriteWholeFile(folder.path / "input.mix", data, size);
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
  } else if (Shell().song != before) {
    std::abort();
  }
  return 0;
}
