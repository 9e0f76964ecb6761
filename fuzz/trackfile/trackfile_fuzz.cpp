// Track files come from anywhere. Each input is read as a track file through the file reader (which
// turns every failure into its message), and as a track body straight from memory; whatever reads
// stores and reads back, and the second store is the first byte for byte. The input is also taken as
// the file and as the text of a track-information trailer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "services/pools.h"
#include "song/track_file.h"
#include "song/track_info.h"
#include "song/trk.h"

namespace {

using fuzz_support::Store;

// The track read from the bytes, or null when they are refused.
CTrk* Load(const uint8_t* data, size_t size) {
  std::unique_ptr<CTrk> track(new CTrk);
  if (!track) return nullptr;
  try {
    CMemFile mem(CMemFile::View{}, data, size);
    CArchive ar(&mem, CArchive::load);
    track->Serialize(ar);
  } catch (CArchiveException&) {
    return nullptr;
  } catch (CMemoryException&) {
    return nullptr;
  }
  return track.release();
}

void StoresAndReadsBack(CTrk& track) {
  const std::vector<uint8_t> once = Store(track);
  std::unique_ptr<CTrk> again(Load(once.data(), once.size()));
  if (!again) std::abort();
  if (Store(*again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool unattended = (plivex_widgets::SetUnattendedAnswers(true), true);
  (void)unattended;
  static const fuzz_support::ScratchFolder folder("plivex-trackfile-fuzz");
  // The song's pool, where the tracks themselves live; every track keeps its objects in a pool of
  // its own.
  static CVGlobal* song_pool = [] {
    auto* pool = new CVGlobal;
    pool->ReserveMemoryPool(1 << 20);
    return pool;
  }();
  song_pool->ResetPool();
  CPoolGuard guard(song_pool);

  const std::filesystem::path file = folder.path / "input.trk";
  fuzz_support::WriteWholeFile(file, data, size);
  const CString path(folder.windows + "input.trk");
  if (CTrk* read = ReadTrackFile(path)) {
    if (CurrentPool != song_pool) std::abort();
    StoresAndReadsBack(*read);
    delete read;
  }
  if (CurrentPool != song_pool) std::abort();

  if (CTrk* read = Load(data, size)) {
    StoresAndReadsBack(*read);
    delete read;
  }

  CTrackInfo info(path);
  info.ReadFromFile(nullptr);
  CTrackInfo text(path);
  if (size > 0) text.trailerText = CString(std::string(reinterpret_cast<const char*>(data), size));
  text.ParseInfo();
  return 0;
}
