// The sample's stream form: the 190-byte record before the block, the block with its address slots
// written as 0, the padding added on reading and left out on writing, and damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/state/levels.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/widgets/answerer.h"
#include "sample_test_support.h"
#include "song/sample.h"

namespace {

using sample_test::NewSample;
using sample_test::Ramp;
using sample_test::SampleTest;

std::vector<uint8_t> Store(CSample& s) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  s.Serialize(ar);
  ar.Close();
  return file.CopyContents();
}

CSample* Load(const std::vector<uint8_t>& bytes) {
  CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CSample* s = new CSample;
  s->Serialize(ar);
  return s;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record as a track file holds it: 300 + 2n bytes of block, the fields at their offsets.
std::vector<uint8_t> Record(const std::vector<int16_t>& audio, uint8_t storedPan = 99,
                            uint16_t marker = 0xFFFF) {
  std::vector<uint8_t> r(190 + 300 + audio.size() * 2, 0);
  const uint32_t blockSize = static_cast<uint32_t>(300 + audio.size() * 2);
  PutU32(r, 0, blockSize);
  PutU32(r, 4, 44100);
  r[8] = static_cast<uint8_t>(marker);
  r[9] = static_cast<uint8_t>(marker >> 8);
  r[10] = 63;
  r[12] = 2;  // channel
  r[13] = 5;  // pan: replaced on reading
  r[14] = 99;
  r[15] = 21;
  r[16] = 108;
  r[17] = 99;
  r[18] = storedPan;
  r[19] = 7;  // reserved: read and dropped
  r[24] = 60;
  r[27] = 99;
  r[29] = 1;
  std::memcpy(&r[30], "C:\\Sounds", 9);
  std::memcpy(&r[110], "kick.wav", 8);
  uint8_t* block = &r[190];
  PutU32(r, 190 + 0, 0x12345678);  // a 32-bit address, as files from the 32-bit program hold
  PutU32(r, 190 + 16, static_cast<uint32_t>(audio.size() * 2));
  PutU32(r, 190 + 56, 44100);
  PutU32(r, 190 + 60, 16);
  PutU32(r, 190 + 64, 1);
  PutU32(r, 190 + 252, 0x00ABCDEF);
  if (!audio.empty()) std::memcpy(block + 300, audio.data(), audio.size() * 2);
  return r;
}

TEST_F(SampleTest, StreamRecordReadsAtItsOffsetsAndGetsPadded) {
  const std::vector<int16_t> audio = Ramp(50);
  const std::vector<uint8_t> record = Record(audio, 198);
  CSample* s = Load(record);
  EXPECT_EQ(s->GetRate(), 44100u);
  EXPECT_EQ(s->GetMarker(), 0xFFFF);
  EXPECT_EQ(s->GetFineTune(), 63);
  EXPECT_EQ(s->GetChannel(), 2);
  EXPECT_EQ(s->GetPan(), 127);  // from the stored pan 198
  EXPECT_EQ(s->GetStoredPan(), 198);
  EXPECT_EQ(s->GetVolume(), 99);
  EXPECT_EQ(s->GetLowKey(), 21);
  EXPECT_EQ(s->GetHighKey(), 108);
  EXPECT_EQ(s->GetRootKey(), 60);
  EXPECT_EQ(s->GetKeyTracking(), 1);
  EXPECT_STREQ(s->GetDirectory(), "C:\\Sounds");
  EXPECT_STREQ(s->GetFileName(), "kick.wav");
  EXPECT_TRUE(s->IsLoaded());
  EXPECT_EQ(s->GetBlockSize(), 400u + 192);
  EXPECT_EQ(s->GetDataLength(), 100u + 192);
  EXPECT_EQ(s->GetPadding(), 192u);
  EXPECT_EQ(s->GetData(), reinterpret_cast<int16_t*>(s->GetBlock() + 300));
  EXPECT_EQ(s->HeaderWord(CSample::kDataPointerOffset), 0u);
  EXPECT_EQ(s->HeaderWord(CSample::kBlockAddressOffset), 0u);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), s->GetData()));
  for (uint32_t i = 400; i < 592; ++i) EXPECT_EQ(s->GetBlock()[i], 0) << i;
  EXPECT_EQ(s->GetSampleCount(), 146u);
  EXPECT_EQ(s->GetPlaybackRate(), 44100u);

  // The header fields the sample writes sit at their offsets in the block.
  const LevelTableSet& levels = LevelTables();
  s->SetVolume(100);
  s->SetPan(20);
  s->SetHeaderWord(CSample::kPlaybackRateOffset, 0x0A0B0C0D);
  const uint8_t* h = s->GetBlock();
  auto at = [h](size_t offset) {
    return h[offset] | h[offset + 1] << 8 | h[offset + 2] << 16 | static_cast<uint32_t>(h[offset + 3]) << 24;
  };
  EXPECT_EQ(at(48), levels.linearVolume[100] * 0x10001u);
  EXPECT_EQ(at(72), static_cast<uint32_t>(levels.linearPan[20]));
  EXPECT_EQ(at(56), 0x0A0B0C0Du);
  EXPECT_EQ(at(60), 16u);
  EXPECT_EQ(at(64), 1u);
  EXPECT_EQ(at(16), 100u + 192);
}

TEST_F(SampleTest, StoredRecordIsByteExactAndCyclesDoNotGrow) {
  const std::vector<int16_t> audio = Ramp(50);
  const std::vector<uint8_t> record = Record(audio);
  CSample* s = Load(record);
  const std::vector<uint8_t> once = Store(*s);
  ASSERT_EQ(once.size(), record.size());
  // What changes: the reserved byte is written as 0, the pan as the one derived from the stored pan,
  // and the two address slots as 0.
  std::vector<uint8_t> expected = record;
  expected[13] = 63;
  expected[19] = 0;
  PutU32(expected, 190 + 0, 0);
  PutU32(expected, 190 + 252, 0);
  EXPECT_EQ(once, expected);
  EXPECT_EQ(U32(once, 0), 400u);
  EXPECT_EQ(U16(once, 8), 0xFFFF);

  CSample* again = Load(once);
  EXPECT_EQ(Store(*again), once);
  EXPECT_EQ(again->GetBlockSize(), s->GetBlockSize());
  EXPECT_EQ(again->GetDataLength(), s->GetDataLength());
  again->SetTempo(120.0f, 480, 1);
  s->SetTempo(120.0f, 480, 1);
  EXPECT_EQ(again->GetBaseLength(), s->GetBaseLength());

  // A clone keeps the padding out of the stream too.
  CSample* copy = s->Clone(nullptr, 0, 0);
  EXPECT_EQ(Store(*copy), once);
}

TEST_F(SampleTest, SampleBuiltInMemoryStoresItsWholeBlock) {
  const std::vector<int16_t> audio = Ramp(20);
  CSample* s = NewSample(audio, 22050);
  s->SetFileName("a name that is much longer than the eighty bytes a sample keeps for its file name, cut");
  const std::vector<uint8_t> bytes = Store(*s);
  ASSERT_EQ(bytes.size(), 190u + 340);
  EXPECT_EQ(U32(bytes, 0), 340u);
  EXPECT_EQ(U32(bytes, 4), 22050u);
  EXPECT_EQ(bytes[110 + 79], 0);
  EXPECT_EQ(std::strlen(s->GetFileName()), 79u);
  EXPECT_EQ(U32(bytes, 190 + 16), 40u);
  CSample* back = Load(bytes);
  EXPECT_EQ(back->GetDataLength(), 40u + 192);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), back->GetData()));
}

TEST_F(SampleTest, DamagedRecordsAreRefusedOrHeldInsideTheBlock) {
  const std::vector<int16_t> audio = Ramp(50);
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    int cause;  // -1: read, and checked below
  };
  const Case cases[] = {
      {"block smaller than its header", [](std::vector<uint8_t>& r) { PutU32(r, 0, 299); },
       CArchiveException::generic},
      {"block size past the end of the stream", [](std::vector<uint8_t>& r) { PutU32(r, 0, 401); },
       CArchiveException::endOfFile},
      {"block size near 4 GiB", [](std::vector<uint8_t>& r) { PutU32(r, 0, 0xFFFFFF80u); },
       CArchiveException::endOfFile},
      {"record cut inside the names", [](std::vector<uint8_t>& r) { r.resize(100); },
       CArchiveException::endOfFile},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = Record(audio);
    c.damage(r);
    try {
      Load(r);
      ADD_FAILURE() << c.name;
    } catch (CArchiveException& e) {
      EXPECT_EQ(e.m_cause, c.cause) << c.name;
    }
  }

  // An audio length beyond the block is cut to the block (with its padding).
  std::vector<uint8_t> longer = Record(audio);
  PutU32(longer, 190 + 16, 0xFFFFFFF0u);
  CSample* s = Load(longer);
  EXPECT_EQ(s->GetDataLength(), 100u + 192);
  EXPECT_EQ(Store(*s).size(), longer.size());

  // Names without a terminator end at 79 characters.
  std::vector<uint8_t> names = Record(audio);
  std::memset(&names[30], 'D', 80);
  std::memset(&names[110], 'F', 80);
  CSample* n = Load(names);
  EXPECT_EQ(std::strlen(n->GetDirectory()), 79u);
  EXPECT_EQ(std::strlen(n->GetFileName()), 79u);

  // An older layout's marker is kept; its data still come from its own block.
  CSample* old = Load(Record(audio, 99, 3));
  EXPECT_EQ(old->GetMarker(), 3);
  EXPECT_EQ(old->GetData(), reinterpret_cast<int16_t*>(old->GetBlock() + 300));

  // A sample that never had audio.
  std::vector<uint8_t> empty = Record({});
  PutU32(empty, 0, 0);
  empty.resize(190);
  CSample* e = Load(empty);
  EXPECT_FALSE(e->IsLoaded());
  EXPECT_EQ(e->GetBlock(), nullptr);
  EXPECT_EQ(Store(*e).size(), 190u);
}

TEST_F(SampleTest, StreamReadIntoAFullPoolRaisesMemory) {
  const std::vector<uint8_t> record = Record(Ramp(2000));
  CSample* s = new CSample;
  CVGlobal tiny;
  tiny.ReserveMemoryPool(1024);
  CPoolGuard guard(&tiny);
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  CMemFile file(CMemFile::View{}, record.data(), record.size());
  CArchive ar(&file, CArchive::load);
  EXPECT_THROW(s->Serialize(ar), CMemoryException);
  EXPECT_EQ(s->GetBlock(), nullptr);
}

}  // namespace
