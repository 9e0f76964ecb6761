// The archive forms of MIDI tracks and performance events: exact bytes, round trips, damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/widgets/answerer.h"
#include "services/pools.h"
#include "song/mem_midi_file.h"
#include "song/plivex_event.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Calls Serialize directly, so the result holds the object's own bytes without a class tag. The
// archive is closed before the copy is taken, since it may still hold buffered bytes.
Bytes Store(CObject& object) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  object.Serialize(ar);
  ar.Close();
  return mem.CopyContents();
}

// Writing through the stream operator puts the class tag in front of the object's bytes, which is
// the form a polymorphic reader needs.
Bytes StoreAsObject(const CObject& object) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  ar << &object;
  ar.Close();
  return mem.CopyContents();
}

// Loads `bytes` into `object`; returns the bytes the load left unread.
uint64_t Load(CObject& object, const Bytes& bytes) {
  // The view reads the caller's bytes in place, so they have to stay alive until the load is done.
  CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  object.Serialize(ar);
  return ar.GetBytesLeft();
}

// The archive exception cause of loading `bytes`, or -1 when it loads.
int LoadCause(CObject& object, const Bytes& bytes) {
  // Only archive exceptions are turned into a cause; any other kind passes through and fails the
  // test.
  try {
    Load(object, bytes);
  } catch (CArchiveException& e) {
    return e.m_cause;
  }
  return -1;
}

// Low byte first, which is the byte order of numbers in the archive. The length inside the track
// data has its high byte first.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Two halves with the low one first, so 0x01020304 becomes 04 03 02 01.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

// A stream by hand: header fields, then `data`.
Bytes MidiStream(uint16_t growth, uint32_t buffer_size, uint32_t data_size, int16_t division,
                 const Bytes& data) {
  // The fields add up to 16 bytes. The sizes are taken as given and not derived from the data, so
  // that a test can write headers that contradict it.
  Bytes b;
  Put16(b, growth);
  Put32(b, buffer_size);
  Put32(b, data_size);
  Put16(b, 0);  // format
  Put16(b, 1);  // track count
  Put16(b, static_cast<uint16_t>(division));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Lets a test tell whether a load took pool memory and whether it was given back.
size_t ChunksInUse(const CVGlobal& pool) {
  size_t n = 0;
  for (size_t i = 0; i < pool.GetChunkCount(); ++i) n += pool.GetChunk(i).IsInUse() ? 1 : 0;
  return n;
}

// Gives each test a pool of 65536 bytes and makes it the current one. The guard is declared after
// the pool and is therefore destroyed before it, so the current pool does not go away while the
// guard still refers to it.
class MidiArchive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pool_.ReserveMemoryPool(1 << 16), 1); }

  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
};

// Nine bytes follow the length: a note-on at 0 and a note-off whose time 0x83 0x60 is 3 * 128 + 96
// = 480.
const Bytes kTrackData = {0, 0, 0, 9, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64};

TEST_F(MidiArchive, StoredTrackIsHeaderThenDataAndRoundTripsByteForByte) {
  CMemMidiFile track;
  track.Reset(0, 1, 480);
  const BYTE on[3] = {0x90, 60, 100};
  const BYTE off[3] = {0x80, 60, 64};
  track.WriteShortEvent(0, on);
  track.WriteShortEvent(480, off);
  track.FinishTrack();

  const Bytes stored = Store(track);
  // Only the 13 bytes in use are stored, not the rest of the 1024-byte buffer. The buffer size
  // travels in the header, so the loaded track gets the same room.
  EXPECT_EQ(stored, MidiStream(1024, 1024, 13, 480, kTrackData));
  EXPECT_EQ(stored.size(), 16u + 13u);

  CMemMidiFile back;
  EXPECT_EQ(Load(back, stored), 0u);
  EXPECT_TRUE(back.IsLoaded());
  EXPECT_EQ(back.GetBufferSize(), 1024u);
  EXPECT_EQ(back.GetLength(), 13u);
  EXPECT_EQ(back.GetDivision(), 480);
  EXPECT_EQ(back.GetLastEventTime(), 480u);
  EXPECT_EQ(ChunksInUse(pool_), 1u);  // the buffer is a pool block of the stored buffer size
  EXPECT_EQ(Store(back), stored);

  // A second round shows that nothing drifts when a loaded track is stored and loaded again.
  CMemMidiFile again;
  Load(again, Store(back));
  EXPECT_EQ(Store(again), stored);
}

// The buffer may be larger than the data or missing along with it, and only a division of 0 or
// below is replaced, by 480.
TEST_F(MidiArchive, StreamsThatLoadAndWhatTheyLeave) {
  struct Case {
    const char* name;
    Bytes stream;
    bool loaded;
    uint32_t length;
    uint32_t buffer_size;
    int16_t division;
  };
  const Case cases[] = {
      {"buffer size 0", MidiStream(1024, 0, 0, 480, {}), true, 0, 0, 480},
      {"buffer without data", MidiStream(1024, 2048, 0, 480, {}), true, 0, 2048, 480},
      {"buffer larger than the data", MidiStream(1024, 4096, 13, 480, kTrackData), true, 13, 4096, 480},
      {"growth step 0 kept", MidiStream(0, 13, 13, 480, kTrackData), true, 13, 13, 480},
      {"other division kept", MidiStream(1024, 13, 13, 96, kTrackData), true, 13, 13, 96},
      {"division 0 becomes 480", MidiStream(1024, 13, 13, 0, kTrackData), true, 13, 13, 480},
      {"negative division becomes 480", MidiStream(1024, 13, 13, -96, kTrackData), true, 13, 13, 480},
      {"header only", MidiStream(1024, 4, 4, 480, {0, 0, 0, 0}), true, 4, 4, 480},
  };
  for (const Case& c : cases) {
    CMemMidiFile f;
    // The stream must be used up exactly, as whatever follows the track in a larger archive starts
    // at the next byte.
    EXPECT_EQ(Load(f, c.stream), 0u) << c.name;
    EXPECT_EQ(f.IsLoaded(), c.loaded) << c.name;
    EXPECT_EQ(f.GetLength(), c.length) << c.name;
    EXPECT_EQ(f.GetBufferSize(), c.buffer_size) << c.name;
    EXPECT_EQ(f.GetDivision(), c.division) << c.name;
  }
}

TEST_F(MidiArchive, PoolWithoutRoomLeavesTheTrackUnloadedAndTheDataUnread) {
  // The header is valid, but a buffer of 1 << 20 bytes cannot come out of a pool of 1 << 16. That
  // is no archive exception: the load returns with the 13 data bytes unread, so a caller has to
  // ask IsLoaded.
  const Bytes stream = MidiStream(1024, 1 << 20, 13, 480, kTrackData);
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);  // the pool's box
  CMemMidiFile f;
  EXPECT_EQ(Load(f, stream), 13u);  // the owner stops reading here
  EXPECT_FALSE(f.IsLoaded());
  EXPECT_EQ(f.GetLength(), 0u);
  EXPECT_EQ(ChunksInUse(pool_), 0u);
}

// The sizes are checked against each other and against the bytes left before the pool is asked. In
// the second row the buffer size covers the data size, so the refusal comes from the end of the
// stream and not from a huge request.
TEST_F(MidiArchive, DamagedStreamsAreRefusedBeforeAnythingIsTaken) {
  struct Case {
    const char* name;
    Bytes stream;
    int cause;
  };
  const Bytes whole = MidiStream(1024, 1024, 13, 480, kTrackData);
  std::vector<Case> cases = {
      {"data larger than the buffer", MidiStream(1024, 12, 13, 480, kTrackData), CArchiveException::generic},
      {"data size beyond the stream", MidiStream(1024, 0xFFFFFFFF, 0xFFFFFFF0, 480, kTrackData),
       CArchiveException::endOfFile},
      {"data size one beyond the stream", MidiStream(1024, 1024, 14, 480, kTrackData),
       CArchiveException::endOfFile},
      {"data without a buffer", MidiStream(1024, 0, 13, 480, kTrackData), CArchiveException::generic},
  };
  // Cuts 0 to 15 end inside the header and 16 to 28 inside the data; both have to give the same
  // cause.
  for (size_t cut = 0; cut < whole.size(); ++cut)
    cases.push_back({"truncated", Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)),
                     CArchiveException::endOfFile});
  for (const Case& c : cases) {
    CMemMidiFile f;
    EXPECT_EQ(LoadCause(f, c.stream), c.cause) << c.name << " (" << c.stream.size() << " bytes)";
    EXPECT_FALSE(f.IsLoaded()) << c.name;
    // A block still in use here would mean that memory was taken before the header had been
    // checked.
    EXPECT_EQ(ChunksInUse(pool_), 0u) << c.name;
  }
}

// The stored buffer of 13 bytes is exactly full, so one more event forces it to grow. The data
// moves to ordinary memory in a step of 1024, and the new event adds five bytes to make 18.
TEST_F(MidiArchive, LoadedTrackGrowsOutOfItsPoolBlock) {
  CMemMidiFile f;
  Load(f, MidiStream(1024, 13, 13, 480, kTrackData));
  ASSERT_EQ(ChunksInUse(pool_), 1u);
  // Writing happens at the cursor, so it must be moved behind the loaded events or they would be
  // overwritten.
  f.SeekToEnd();
  const BYTE on[3] = {0x91, 62, 90};
  f.WriteShortEvent(960, on);
  f.FinishTrack();
  EXPECT_EQ(ChunksInUse(pool_), 0u);  // the block went back when the data moved
  EXPECT_EQ(f.GetBufferSize(), 1024u);
  EXPECT_EQ(f.GetLength(), 18u);
  EXPECT_EQ(f.GetLastEventTime(), 960u);
  BYTE s = 0, d1 = 0, d2 = 0;
  // The first event is still found, which shows that the old data moved along with the growth.
  EXPECT_EQ(f.FirstNoteOn(s, d1, d2), 0u);
  EXPECT_EQ(d1, 60);
}

// Plain new takes a track from the current pool. Object and buffer are separate blocks, which
// makes two in use after the load, and delete has to return both.
TEST_F(MidiArchive, PooledTrackComesFromTheCurrentPoolAndGivesEverythingBack) {
  CMemMidiFile* f = new CMemMidiFile;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetOwningPool(), &pool_);
  Load(*f, MidiStream(1024, 100, 13, 480, kTrackData));
  EXPECT_EQ(ChunksInUse(pool_), 2u);
  delete f;
  EXPECT_EQ(ChunksInUse(pool_), 0u);

  // Made by name, as a track reader would.
  CObject* made = CRuntimeClass::CreateObject("CMemMidiFile");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(PLIVEX_RUNTIME_CLASS(CMemMidiFile)));
  EXPECT_EQ(made->GetRuntimeClass()->m_wSchema, 9u);
  delete made;
  // Both classes can be looked up by name and carry the same schema number; stored class tags
  // contain such numbers, so changing one affects what can be read.
  EXPECT_EQ(CRuntimeClass::FromName("CMidiEvent")->m_wSchema, 9u);
}

TEST_F(MidiArchive, PoolResetDestroysLiveTracksAndTheirBuffers) {
  CMemMidiFile* grown = new CMemMidiFile;
  ASSERT_NE(grown, nullptr);
  grown->Reset(0, 1, 480);
  const BYTE on[3] = {0x90, 60, 100};
  // A thousand events of four or five bytes go far beyond the first 1024, which makes this a track
  // whose buffer the pool does not own.
  for (DWORD t = 0; t < 3000; t += 3) grown->WriteShortEvent(t, on);  // grows outside the pool
  CMemMidiFile* loaded = new CMemMidiFile;
  ASSERT_NE(loaded, nullptr);
  Load(*loaded, MidiStream(1024, 100, 13, 480, kTrackData));
  EXPECT_EQ(pool_.GetLiveObjectCount(), 2u);
  // The reset runs the destructors of both tracks, so the two pointers must not be used or deleted
  // afterwards.
  pool_.ResetPool();  // the sanitizer build sees the grown buffer freed with its track
  EXPECT_EQ(pool_.GetLiveObjectCount(), 0u);
  EXPECT_EQ(ChunksInUse(pool_), 0u);
}

// Two bytes of version, then 4 + 2 + 2 + 2 + 8 = 18 for the event. The double is copied as its raw
// bits and written with the low half first.
Bytes EventRecord(uint16_t version, uint32_t time, int16_t type, int16_t slot, uint16_t value, double fv) {
  Bytes b;
  Put16(b, version);
  Put32(b, time);
  Put16(b, static_cast<uint16_t>(type));
  Put16(b, static_cast<uint16_t>(slot));
  Put16(b, value);
  uint64_t bits = 0;
  std::memcpy(&bits, &fv, 8);
  Put32(b, static_cast<uint32_t>(bits));
  Put32(b, static_cast<uint32_t>(bits >> 32));
  return b;
}

TEST(PerformanceEventArchive, EventIsItsVersionThenEighteenBytesAsAFrameworkObject) {
  // A tempo event uses only the double, so its slot and value are stored as 0.
  CPlivexEvent tempo(0x01020304, kEventTempo, 132.5);
  const Bytes own = Store(tempo);
  EXPECT_EQ(own, EventRecord(1, 0x01020304, 2, 0, 0, 132.5));
  EXPECT_EQ(own.size(), 2u + 18u);

  CPlivexEvent state(1920, kEventSlotState, 15, 0x31B);
  // The tag of a class met for the first time: the mark 0xFFFF, schema 1, then the name length 12
  // and the name without a terminating zero.
  Bytes tagged = {0xFF, 0xFF, 0x01, 0x00, 0x0C, 0x00};
  const char* name = "CPlivexEvent";
  tagged.insert(tagged.end(), name, name + 12);
  const Bytes record = EventRecord(1, 1920, 1, 15, 0x31B, 0.0);
  tagged.insert(tagged.end(), record.begin(), record.end());
  EXPECT_EQ(StoreAsObject(state), tagged);

  CMemFile mem(CMemFile::View{}, tagged.data(), tagged.size());
  CArchive ar(&mem, CArchive::load);
  // The caller owns the object that is read, hence the delete at the end.
  CPlivexEvent* back = ReadOwned<CPlivexEvent>(ar);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->IsValid(), 1);
  EXPECT_EQ(back->GetTime(), 1920u);
  EXPECT_EQ(back->GetType(), kEventSlotState);
  EXPECT_EQ(back->GetSlot(), 15);
  EXPECT_EQ(back->GetValue(), 0x31B);
  EXPECT_EQ(StoreAsObject(*back), tagged);
  delete back;
}

// An unknown version stops the load after its two bytes, so the 18 bytes behind it stay unread.
// Shortened records end with the end-of-file cause instead.
TEST(PerformanceEventArchive, ForeignVersionOrShortRecordIsRefused) {
  struct Case {
    const char* name;
    Bytes stream;
    int cause;
    uint64_t left;  // bytes left unread after the refusal
  };
  const Bytes good = EventRecord(1, 5, 3, 2, 64, 0.0);
  std::vector<Case> cases = {
      {"version 0", EventRecord(0, 5, 3, 2, 64, 0.0), CArchiveException::badSchema, 18},
      {"version 2", EventRecord(2, 5, 3, 2, 64, 0.0), CArchiveException::badSchema, 18},
      {"version 0xFFFF", EventRecord(0xFFFF, 5, 3, 2, 64, 0.0), CArchiveException::badSchema, 18},
  };
  for (size_t cut = 0; cut < good.size(); ++cut)
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(cut)),
                     CArchiveException::endOfFile, 0});
  for (const Case& c : cases) {
    // Starts with time 77, unlike the 5 in the records, so a refused load that had already changed
    // the event would show.
    CPlivexEvent e(77, kEventVolume, 1, 50);
    CMemFile mem(CMemFile::View{}, c.stream.data(), c.stream.size());
    CArchive ar(&mem, CArchive::load);
    int cause = -1;
    try {
      e.Serialize(ar);
    } catch (CArchiveException& ex) {
      cause = ex.m_cause;
    }
    EXPECT_EQ(cause, c.cause) << c.name << " " << c.stream.size();
    // The state after a refusal is checked for foreign versions only; a shortened record is judged
    // by its cause alone.
    if (c.cause == CArchiveException::badSchema) {
      EXPECT_EQ(e.IsValid(), 0) << c.name;
      EXPECT_EQ(ar.GetBytesLeft(), c.left) << c.name;
      EXPECT_EQ(e.GetTime(), 77u) << c.name;  // nothing more of it was read
    }
  }
}

}  // namespace
