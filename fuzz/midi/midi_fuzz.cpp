// Reads the input as the archive form of an in-memory MIDI track, walks it with every reader and
// search, grows it, and checks that what loads stores back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/framework/archive.h"
#include "platform/widgets/answerer.h"
#include "services/pools.h"
#include "song/mem_midi_file.h"
#include "song/midi_event.h"

namespace {

using fuzz_support::Store;

void Walk(CMemMidiFile& f) {
  CMidiEvent event;
  if (f.Rewind() == 0) {
    while (f.ReadEvent(event) == 0) {
    }
  }
  f.GetLastEventTime();
  f.Rewind();
  f.NextNoteOnTime();
  BYTE s = 0, d1 = 0, d2 = 0;
  f.FirstNoteOn(s, d1, d2);
  std::vector<DWORD> starts;
  if (f.CollectNotes(starts, 0) != 0) std::abort();  // every counted note is found again
  f.CountEventsBefore(1920);
  f.GetVelocityScale();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One pool for the input and one of the same size for its stored copy, both fresh for every input.
  // A pool without room says so in a box; nobody is there to answer it.
  static plivex_widgets::Answerer* boxes = new plivex_widgets::Answerer;
  (void)boxes;
  static CVGlobal* pools[2] = {nullptr, nullptr};
  for (CVGlobal*& p : pools) {
    if (!p) {
      p = new CVGlobal;
      p->ReserveMemoryPool(1 << 20);
    }
    p->ResetPool();
  }
  CPoolGuard guard(pools[0]);

  CMemMidiFile track;
  try {
    CMemFile mem(CMemFile::View{}, data, size);
    CArchive ar(&mem, CArchive::load);
    track.Serialize(ar);
  } catch (CArchiveException&) {
    return 0;
  }
  if (!track.IsLoaded()) return 0;

  Walk(track);
  const std::vector<uint8_t> stored = Store(track);
  CMemMidiFile again;
  {
    CPoolGuard copy_guard(pools[1]);
    CMemFile mem(CMemFile::View{}, stored.data(), stored.size());
    CArchive ar(&mem, CArchive::load);
    again.Serialize(ar);
  }
  if (!again.IsLoaded() || Store(again) != stored) std::abort();

  // Writing on from the end moves the data out of its pool block (or raises when it cannot grow).
  try {
    track.SeekToEnd();
    const BYTE note[3] = {0x90, 60, 100};
    track.WriteShortEvent(0x0FFFFFFF, note);
    track.FinishTrack();
    Walk(track);
  } catch (CMemoryException&) {
  }
  return 0;
}
