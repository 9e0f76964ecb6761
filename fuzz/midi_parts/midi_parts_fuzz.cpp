// Input: a kind byte (0 track, 1 direction track, 2 break track), a script byte that picks the slot
// gestures, then the part's stream. What loads must store back to the same bytes and play through
// every trigger and phrase mode in bounded time, handing on only whole, well-formed messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/framework/archive.h"
#include "platform/widgets/answerer.h"
#include "services/pools.h"
#include "song/break_track.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/track.h"

namespace {

using fuzz_support::Store;

// False means the stream was refused, by an exception or by leaving the part not loaded. That ends
// the run quietly for the input but aborts it for the stored copy.
bool Load(CTrack& part, const uint8_t* data, size_t size) {
  try {
    CMemFile mem(CMemFile::View{}, data, size);
    CArchive ar(&mem, CArchive::load);
    part.Serialize(ar);
  } catch (CArchiveException&) {
    return false;
  } catch (CMemoryException&) {
    return false;
  }
  return part.IsLoaded() != 0;
}

std::unique_ptr<CTrack> Make(int kind) {
  if (kind == 1) return std::unique_ptr<CTrack>(new CDirectionTrack);
  if (kind == 2) return std::unique_ptr<CTrack>(new CBreakTrack);
  return std::unique_ptr<CTrack>(new CTrack);
}

void Check(const CMidiEventBuffer& buffer) {
  for (int i = 0; i < buffer.GetMessageCount(); ++i) {
    const BYTE* m = buffer.GetMessage(i);
    // A third byte of 128 passes only with a note-off status: 0x83 60 128 is accepted, 0x90 60 128
    // aborts.
    if (m[1] > 127 || m[2] > 128) std::abort();
    if (m[2] == 128 && (m[0] & 0xF0) != 0x80) std::abort();
  }
}

void PlayTrack(CTrack& track, uint8_t script) {
  CMidiEventBuffer buffer;
  // One byte feeds both settings: 0xC6 (198) gives a swing of 97 and, read as signed, a velocity
  // offset of -58.
  track.SetSwing(static_cast<WORD>(script % 101));
  track.SetVelocityOffset(static_cast<SHORT>(static_cast<int8_t>(script)));
  track.Start(0);
  track.SetPlayMode(kPlayOn);
  for (DWORD tick = 0; tick < 8000; tick += 13) {
    // 4004 is 308 steps of 13, so the equality is met once. With a step that doesn't divide 4004
    // the release would never happen.
    if (tick == 4004) track.SetPlayMode(kPlayRelease);
    track.GetEvents(tick, buffer, CTrack::kEventCapacity);
    Check(buffer);
  }
  track.Seek(script * 97u);
  track.NextNoteTime();
  // The unique_ptr owns the returned file and deletes it on leaving.
  std::unique_ptr<CMemMidiFile> cut(track.TruncateAt(script * 31u));
  track.GetMidiLengthBeats();
  track.UpdateLoopLength();
}

void PlayDirection(CDirectionTrack& d, uint8_t script) {
  CTrack phrase;
  phrase.CopySettings(d);
  phrase.CopyMidiData(d);
  CTrack echo;
  echo.SetLoop(script & 1);
  CMidiEventBuffer buffer;
  for (WORD trigger = 0; trigger <= 9; ++trigger) {
    // Ten triggers by seven modes make 70 runs of 109 ticks each, which bounds the time per input.
    for (WORD mode = 0; mode <= 6; ++mode) {
      d.SetTriggerMode(trigger);
      d.SetPhraseMode(mode);
      d.Start(0);
      d.SetPlayMode(kPlayIdle);
      d.SetRecapture(1);
      phrase.Start(0);
      echo.SetPlayMode(kPlayIdle);
      for (DWORD tick = 0, step = 0; tick < 4000; tick += 37, ++step) {
        // The window of three bits slides by one bit per step and repeats after eight: 0x39 gives
        // 1, 4, 6, 7, 3, 1, 0, 0, where 0 and 7 do nothing.
        switch ((script >> (step % 8)) & 7) {
          case 1:
            d.PressKey();
            break;
          case 2:
            d.ReleaseKey();
            break;
          case 3:
            d.Lock();
            break;
          case 4:
            d.Silence();
            break;
          case 5:
            d.Unsilence();
            break;
          case 6:
            d.Stop();
            break;
          default:
            break;
        }
        const int result = d.GetEvents(tick, buffer, CTrack::kEventCapacity, &phrase, &echo);
        Check(buffer);
        // The echo track is also polled on later ticks, until its play mode is idle again.
        if (result == CDirectionTrack::kEchoCarries || echo.GetPlayMode() != kPlayIdle) {
          echo.GetEvents(tick, buffer, CTrack::kEventCapacity);
          Check(buffer);
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // A pool without room says so in a box; nobody is there to answer it.
  static plivex_widgets::Answerer* boxes = new plivex_widgets::Answerer;
  (void)boxes;
  static CVGlobal* pools[2] = {nullptr, nullptr};
  for (CVGlobal*& p : pools) {
    if (!p) {
      p = new CVGlobal;
      p->ReserveMemoryPool(1 << 21);
    }
    // Parts of the previous input are already destroyed here, so nothing still uses the pool's
    // blocks.
    p->ResetPool();
  }
  CPoolGuard guard(pools[0]);
  const int kind = data[0] % 3;
  const uint8_t script = data[1];

  std::unique_ptr<CTrack> part = Make(kind);
  if (!part || !Load(*part, data + 2, size - 2)) return 0;
  // Stored before playing, which changes settings such as swing and trigger mode.
  const std::vector<uint8_t> stored = Store(*part);
  {
    CPoolGuard copy_guard(pools[1]);
    std::unique_ptr<CTrack> again = Make(kind);
    // Compares two stores, not a store with the input, so input bytes left unread after the part
    // are no mismatch.
    if (!again || !Load(*again, stored.data(), stored.size()) || Store(*again) != stored) std::abort();
  }

  // Make builds a CDirectionTrack for kind 1, which is what makes the downcast valid.
  if (kind == 1)
    PlayDirection(static_cast<CDirectionTrack&>(*part), script);
  else
    PlayTrack(*part, script);
  return 0;
}
