// Small phrases for the phrase-player tests: events written into a player's MIDI data, and the
// messages a player hands on, as plain values.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

#include "services/pools.h"
#include "song/mem_midi_file.h"
#include "song/track.h"

namespace track_test {

using Msg = std::array<BYTE, 3>;

struct Ev {
  DWORD time;
  BYTE status;
  BYTE data1;
  BYTE data2;
};

inline void Fill(CMemMidiFile& f, const std::vector<Ev>& events) {
  f.Reset(0, 1, 480);
  for (const Ev& e : events) {
    const BYTE bytes[3] = {e.status, e.data1, e.data2};
    f.WriteShortEvent(e.time, bytes);
  }
  f.FinishTrack();
}

inline void Fill(CTrack& track, const std::vector<Ev>& events) { Fill(*track.GetMidiFile(), events); }

inline std::vector<Msg> Messages(const CMidiEventBuffer& buffer) {
  std::vector<Msg> out;
  for (int i = 0; i < buffer.GetMessageCount(); ++i) {
    const BYTE* m = buffer.GetMessage(i);
    out.push_back({m[0], m[1], m[2]});
  }
  return out;
}

inline std::vector<Ev> Events(CMemMidiFile& f) {
  std::vector<Ev> out;
  if (f.Rewind() != 0) return out;
  DWORD t = 0;
  BYTE b[3];
  while (f.ReadShortEvent(t, b) == 0) out.push_back({t, b[0], b[1], b[2]});
  return out;
}

inline bool operator==(const Ev& a, const Ev& b) {
  return a.time == b.time && a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2;
}

inline std::ostream& operator<<(std::ostream& os, const Ev& e) {
  return os << "{" << e.time << ", 0x" << std::hex << int(e.status) << std::dec << ", " << int(e.data1)
            << ", " << int(e.data2) << "}";
}

// Every test runs with a pool of its own current, made before and released after its players.
class PoolTest {
 public:
  PoolTest() { pool_.ReserveMemoryPool(1 << 20); }

 protected:
  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
};

}  // namespace track_test
