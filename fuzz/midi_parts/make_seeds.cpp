// Writes the seed corpus of the midi_parts fuzz target: make_midi_parts_seeds <folder>.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "services/pools.h"
#include "song/break_track.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"

namespace {

// Puts the two bytes the fuzz target reads first ahead of the part's stream: kind chooses the
// class that loads it and must match the class of part; script drives the playing.
void Write(const std::string& dir, const char* name, uint8_t kind, uint8_t script, CTrack& part) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  part.Serialize(ar);
  ar.Close();
  const std::vector<uint8_t> bytes = mem.CopyContents();
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.put(static_cast<char>(kind));
  out.put(static_cast<char>(script));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each event is a step, a status byte and two data bytes. A step is 60 ticks, so step 40 is
// written at tick 2400.
void Phrase(CTrack& part, const std::vector<std::vector<BYTE>>& events) {
  CMemMidiFile& f = *part.GetMidiFile();
  f.Reset(0, 1, 480);
  for (const auto& e : events) {
    const BYTE bytes[3] = {e[1], e[2], e[3]};
    f.WriteShortEvent(static_cast<DWORD>(e[0]) * 60, bytes);
  }
  f.FinishTrack();
  part.UpdateLoopLength();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_midi_parts_seeds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  CVGlobal pool;
  pool.ReserveMemoryPool(1 << 20);
  // Made before the parts, so the pool is current while they are built and outlives them.
  CPoolGuard guard(&pool);
  const std::vector<std::vector<BYTE>> notes = {{0, 0x90, 60, 100}, {2, 0x80, 60, 64},   {4, 0x90, 64, 90},
                                                {6, 0x80, 64, 64},  {16, 0x90, 67, 127}, {18, 0x80, 67, 0},
                                                {40, 0xC0, 5, 0},   {50, 0xB0, 7, 100}};

  CTrack track;
  Phrase(track, notes);
  Write(dir, "track", 0, 0x5A, track);
  CTrack zero_loop;
  Phrase(zero_loop, {{0, 0x90, 60, 100}, {0, 0x80, 60, 64}});
  // Set after Phrase, which ends by updating the loop length itself.
  zero_loop.SetLoopLength(0);
  Write(dir, "track-zero-loop", 0, 0x21, zero_loop);

  CDirectionTrack direction;
  Phrase(direction, notes);
  direction.SetName("Drums");
  direction.SetHoldTime(90);
  direction.SetExclusion(2, 1);
  Write(dir, "direction", 1, 0x39, direction);
  // The same part with other gestures: 0x39 starts with press, silence, stop; 0xC6 with stop,
  // lock, press.
  Write(dir, "direction-other-script", 1, 0xC6, direction);
  CDirectionTrack dense;
  std::vector<std::vector<BYTE>> many;
  // Four notes share each step: keys 40 to 71 on steps 0 to 7, with no note-offs.
  for (BYTE i = 0; i < 32; ++i)
    many.push_back({static_cast<BYTE>(i / 4), 0x90, static_cast<BYTE>(40 + i), 100});
  Phrase(dense, many);
  dense.SetChordWindow(0xFFFFFFFF);
  dense.SetCaptureGap(0xFFFFFFFF);
  Write(dir, "direction-dense", 1, 0x4B, dense);

  CBreakTrack brk;
  Phrase(brk, notes);
  Write(dir, "break", 2, 0, brk);
  return 0;
}
