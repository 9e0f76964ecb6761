// Reads the input as the recorded performance of a mix, checks that it comes out in time order with a
// sound length, plays it back onto a song, and checks that it stores and reads back unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "platform/widgets/answerer.h"
#include "services/pools.h"
#include "song/performance_recording.h"
#include "song/song.h"

namespace {

using fuzz_support::Store;

bool Load(CSessionList& list, const uint8_t* data, size_t size) {
  try {
    CMemFile mem(CMemFile::View{}, data, size);
    CArchive ar(&mem, CArchive::load);
    list.Serialize(ar);
    return true;
  } catch (CException&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plivex_widgets::Answerer* boxes = new plivex_widgets::Answerer;
  (void)boxes;
  static CVGlobal* pool = nullptr;
  if (!pool) {
    pool = new CVGlobal;
    pool->ReserveMemoryPool(4 << 20);
  }
  pool->ResetPool();
  CPoolGuard guard(pool);

  CSessionList list;
  if (!Load(list, data, size)) {
    if (!list.IsEmpty()) std::abort();  // a failed read keeps nothing
    return 0;
  }
  DWORD last = 0;
  for (POSITION pos = list.GetHeadPosition(); pos;) {
    const auto* event = static_cast<const CPlivexEvent*>(list.GetNext(pos));
    if (!event || event->GetTime() < last) std::abort();
    last = event->GetTime();
  }
  const double seconds = list.DurationSeconds(120.0f);
  if (!std::isfinite(seconds) || seconds < 1.0) std::abort();
  if (list.GetLengthInSamples(120.0f, 44100, 2, 1) < 0) std::abort();

  const std::vector<uint8_t> stored = Store(list);
  CSessionList again;
  if (!Load(again, stored.data(), stored.size()) || Store(again) != stored) std::abort();

  auto* song = new CSong;
  list.Rewind(0);
  list.ApplyStateAt(song, last);
  list.Rewind(0);
  while (list.PlayBack(song, last, 64)) {
  }
  delete song;
  return 0;
}
