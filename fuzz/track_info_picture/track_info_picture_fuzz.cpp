// A content track's information names its logo, a picture file in the drivers folder or beside the
// track, which the Load Track dialog shows while the user browses. Any bytes as that picture: the
// track's information is read as the dialog reads it, through the studio's picture source (the BMP
// reader and its device bitmap), and the record holds the logo or, when it does not load, the
// program's picture for that; nothing may read outside what the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/track_fixtures.h"
#include "services/global_pools.h"
#include "services/pools.h"
#include "song/track_info.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::ScratchFolder folder("plivex-trackinfo-fuzz");
  static const bool ready = [] {
    InstallStartupSeams();
    SongPool.ReserveMemoryPool(static_cast<DWORD>(kNewMixPoolSize));
    std::snprintf(Shell().driversFolder, sizeof Shell().driversFolder, "%s", folder.windows.c_str());
    CPoolGuard guard(&SongPool);
    trackfile_test::TrackFileSpec spec = fuzz_tracks::FixtureSpec(16);
    spec.trailer = trackfile_test::Trailer("V=PlivexInfo1~T=Logo~A=Plivex~L=P~G=logo.bmp");
    const trackfile_test::Bytes track = trackfile_test::BuildTrackFile(spec);
    fuzz_support::WriteWholeFile(folder.path / "info.trk", track.data(), track.size());
    SongPool.ResetPool();
    return true;
  }();
  Check(ready);

  fuzz_support::WriteWholeFile(folder.path / "logo.bmp", data, size);
  CPoolGuard guard(&SongPool);
  {
    CTrackInfo info(CString(folder.windows + "info.trk"));
    Check(info.ReadFromFile(nullptr) == 1);
    // The logo, or the program's picture for one that did not load.
    if (info.pictureFile.IsEmpty())
      Check(info.pictureResource == CTrackInfo::kPictureNotLoaded);
    else
      Check(info.pictureFile == "logo.bmp" && info.picture != nullptr);
  }
  SongPool.ResetPool();
  return 0;
}
