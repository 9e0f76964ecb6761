// WAV files of samples: the reader's layouts (canonical, 18-byte format, chunks before the data, sizes
// past the end of the file), the conversion of everything that is not 16-bit mono, the writer's bytes
// and its failures, and load/save cycles that keep the audio as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "sample_test_support.h"
#include "song/sample.h"
#include "tests/support/test_support.h"

namespace {

using plivex_widgets::Answerer;
using sample_test::FindVoice;
using sample_test::Ramp;
using sample_test::SampleTest;
using Bytes = std::vector<uint8_t>;

// Low byte first, as WAV stores its numbers. The casts drop the higher bits, which lets Put32 pass
// its whole value for the low half: 48000 is written as 80 BB 00 00.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

// The defaults describe a 16-bit mono file at 44100 Hz with true sizes, so each test sets just the
// fields in which its file differs.
struct WavShape {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  uint32_t fmtSize = 16;
  bool listBeforeData = false;
  uint32_t riffSizeExtra = 0;  // added to the true RIFF size
  uint32_t dataSizeExtra = 0;  // added to the true data size
};

Bytes Wav(const WavShape& w, const Bytes& data) {
  Bytes b;
  PutTag(b, "RIFF");
  // The RIFF size is not known yet; these four bytes hold its place and are filled in once all
  // chunks are written.
  Put32(b, 0);
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, w.fmtSize);
  Put16(b, w.tag);
  Put16(b, w.channels);
  Put32(b, w.rate);
  Put32(b, w.rate * w.channels * w.bits / 8);
  Put16(b, static_cast<uint16_t>(w.channels * w.bits / 8));
  Put16(b, w.bits);
  // A format chunk longer than 16 bytes is filled up with zeros; at 18 bytes that is an extra-size
  // field of 0.
  for (uint32_t i = 16; i < w.fmtSize; ++i) b.push_back(0);
  if (w.listBeforeData) {
    PutTag(b, "LIST");
    // The stated size is 5, but 6 bytes follow, since the pad byte after an odd chunk is not
    // counted. A reader that fails to skip it looks for the data chunk one byte too early.
    Put32(b, 5);
    for (char c : {'I', 'N', 'F', 'O', 'x', '\0'}) b.push_back(static_cast<uint8_t>(c));  // odd size, padded
  }
  PutTag(b, "data");
  Put32(b, static_cast<uint32_t>(data.size()) + w.dataSizeExtra);
  b.insert(b.end(), data.begin(), data.end());
  // The RIFF size leaves out the tag and the size field itself, 8 bytes together.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8) + w.riffSizeExtra;
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

// The samples are copied in memory order, which matches the file's order on a little-endian
// machine.
Bytes AsBytes(const std::vector<int16_t>& samples) {
  Bytes b(samples.size() * 2);
  std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

// The data length includes the silent padding added on loading, so that is taken off first: (2192
// - 192) / 2 = 1000 samples.
std::vector<int16_t> Audio(const CSample& s) {
  const uint32_t n = (s.GetDataLength() - s.GetPadding()) / 2;
  return std::vector<int16_t>(s.GetData(), s.GetData() + n);
}

// A growing memory file that fails one operation: a seek to a given offset, the flush, reading the
// position at a given offset, or (kMisplaced) reporting that position one byte off.
class FailingFile : public CMemFile {
 public:
  enum Fault { kSeek, kFlush, kPosition, kMisplaced };
  // The offset selects where the fault strikes; kFlush ignores it and fails at every flush.
  FailingFile(Fault fault, uint64_t at) : fault_(fault), at_(at) {}

  uint64_t Seek(int64_t offset, uint32_t from) override {
    // Just absolute seeks to the chosen offset fail, and they fail before the position moves.
    // Other seeks pass through, so the writer gets as far as the step under test.
    if (fault_ == kSeek && from == CFile::begin && static_cast<uint64_t>(offset) == at_)
      ThrowFileException(CFileException::hardIO);
    return CMemFile::Seek(offset, from);
  }
  void Flush() override {
    if (fault_ == kFlush) ThrowFileException(CFileException::diskFull);
  }
  uint64_t GetPosition() const override {
    const uint64_t position = CMemFile::GetPosition();
    if (position == at_ && fault_ == kPosition) ThrowFileException(CFileException::hardIO);
    if (position == at_ && fault_ == kMisplaced) return position + 1;
    return position;
  }

 private:
  Fault fault_;
  uint64_t at_;
};

class SampleWavTest : public SampleTest {
 protected:
  // A file in this test's folder; its Windows path.
  std::string File(const std::string& name, const Bytes& bytes) {
    // The file is written through its Linux path, while LoadWav is given the Windows form. A
    // second call with the same name replaces the file.
    const std::filesystem::path p = dir_ / name;
    plivex_test::WriteBytes(p, bytes);
    return LinuxPathToWindows(p.string());
  }
  std::string PathOf(const std::string& name) { return LinuxPathToWindows((dir_ / name).string()); }
  Bytes Read(const std::string& name) { return plivex_test::ReadBytes(dir_ / name); }

  // The test framework builds a new fixture object for each test, so this initialiser runs once
  // per test.
  std::filesystem::path dir_ = plivex_test::MakeTempDir("wav");
};

TEST_F(SampleWavTest, PlainMonoFilesAreTakenAsTheyStand) {
  const std::vector<int16_t> audio = Ramp(1000, -500);
  struct Case {
    const char* name;
    WavShape shape;
  };
  WavShape canonical;
  WavShape eighteen;
  eighteen.fmtSize = 18;
  WavShape list;
  list.listBeforeData = true;
  WavShape oversized;
  // Both sizes claim 1000 bytes more than the file holds. The reader has to stop at the real end
  // and still give exactly the 2000 bytes of audio.
  oversized.riffSizeExtra = 1000;
  oversized.dataSizeExtra = 1000;
  const Case cases[] = {{"canonical", canonical},
                        {"18-byte format", eighteen},
                        {"chunk before the data", list},
                        {"sizes past the end of the file", oversized}};
  for (const Case& c : cases) {
    CWavSample* s = new CWavSample;
    const std::string path = File("in.wav", Wav(c.shape, AsBytes(audio)));
    ASSERT_EQ(s->LoadWav(path.c_str()), 0) << c.name;
    EXPECT_TRUE(s->IsLoaded());
    EXPECT_EQ(Audio(*s), audio) << c.name;
    // Loading adds 192 zero bytes, 96 samples, behind the audio and counts them in the data
    // length. They start at 300 + 2000 = 2300 in the block.
    EXPECT_EQ(s->GetDataLength(), 2000u + 192) << c.name;
    EXPECT_EQ(s->GetBlockSize(), 300u + 2000 + 192) << c.name;
    for (uint32_t i = 0; i < 192; ++i) EXPECT_EQ(s->GetBlock()[2300 + i], 0);
    EXPECT_EQ(s->GetRate(), 44100u);
    EXPECT_EQ(s->GetPlaybackRate(), 44100u);
    EXPECT_EQ(s->HeaderWord(CSample::kBitsOffset), 16u);
    EXPECT_EQ(s->HeaderWord(CSample::kChannelsOffset), 1u);
    EXPECT_EQ(s->HeaderWord(CSample::kLinearPanOffset), 0x7FFFu);
    EXPECT_EQ(s->HeaderWord(CSample::kVolumePairOffset), 0x7FFF7FFFu);
    EXPECT_TRUE(s->GetErrorText().IsEmpty());
  }

  // The settings a WAV import starts from.
  CWavSample s;
  const std::string path = File("in.wav", Wav(canonical, AsBytes(audio)));
  ASSERT_EQ(s.LoadWav(path.c_str()), 0);
  EXPECT_EQ(s.GetFineTune(), 63);
  EXPECT_EQ(s.GetChannel(), 0);
  EXPECT_EQ(s.GetVolume(), 99);
  EXPECT_EQ(s.GetLowKey(), 21);
  EXPECT_EQ(s.GetHighKey(), 108);
  EXPECT_EQ(s.GetRootKey(), 60);
  EXPECT_EQ(s.GetKeyTracking(), 0);
  EXPECT_EQ(s.GetStoredPan(), 99);
  // The pan on the 0..127 scale agrees with the stored pan above: 99 is the middle of 0..198 and
  // gives 63.
  EXPECT_EQ(s.GetPan(), 63);
  EXPECT_STREQ(s.GetDirectory(), "");
  // The kept file name is cut to 79 characters, so a long temporary path must be cut the same way
  // before comparing.
  EXPECT_EQ(std::string(s.GetFileName()), path.substr(0, 79));
  EXPECT_STREQ(s.GetRuntimeClass()->m_lpszClassName, "CSample");
}

// A 16-bit mono file at 48000 Hz keeps its rate, and the pitch carries the difference, going above
// the 65535 that stands for 44100 Hz. The fraction of 71330.6 is dropped.
TEST_F(SampleWavTest, RatesAboveTheMixerRatePlayAtTheirOwnSpeed) {
  WavShape shape;
  shape.rate = 48000;
  CWavSample* s = new CWavSample;
  ASSERT_EQ(s->LoadWav(File("48k.wav", Wav(shape, AsBytes(Ramp(2000)))).c_str()), 0);
  EXPECT_EQ(s->GetRate(), 48000u);
  ASSERT_EQ(s->Play(60, 0), 0);
  EXPECT_EQ(FindVoice(s->GetVoiceEntry(0).serial).pitch, 71330u);  // 48000 / 44100 x 65535
}

TEST_F(SampleWavTest, OtherFormatsAreConvertedToMono16BitAt44100) {
  {  // 8-bit: unsigned bytes become signed 16-bit values
    WavShape shape;
    shape.bits = 8;
    CWavSample s;
    Bytes bytes;
    // Each byte becomes (value - 128) x 256, so 129 gives 256, 255 gives 32512 and 0 gives -32768.
    // The pattern is repeated 40 times to make 200 samples.
    for (int i = 0; i < 40; ++i) bytes.insert(bytes.end(), {128, 129, 127, 255, 0});
    ASSERT_EQ(s.LoadWav(File("u8.wav", Wav(shape, bytes)).c_str()), 0);
    const std::vector<int16_t> got = Audio(s);
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 5),
              (std::vector<int16_t>{0, 256, -256, 32512, -32768}));
    EXPECT_EQ(s.GetRate(), 44100u);
  }
  {  // stereo: one channel of frames
    WavShape shape;
    shape.channels = 2;
    std::vector<int16_t> frames;
    // Both channels carry the same value, so the expected sample is i x 10 whether the conversion
    // picks one channel or averages the two.
    for (int i = 0; i < 400; ++i)
      frames.insert(frames.end(), {static_cast<int16_t>(i * 10), static_cast<int16_t>(i * 10)});
    CWavSample s;
    ASSERT_EQ(s.LoadWav(File("st.wav", Wav(shape, AsBytes(frames))).c_str()), 0);
    EXPECT_EQ(Audio(s).size(), 400u);
    EXPECT_EQ(Audio(s)[100], 1000);
  }
  {  // 22050 Hz: twice as many samples
    WavShape shape;
    shape.rate = 22050;
    CWavSample s;
    ASSERT_EQ(s.LoadWav(File("22k.wav", Wav(shape, AsBytes(std::vector<int16_t>(2205, 3000)))).c_str()), 0);
    // Resampling may gain or lose a sample or so at the edges, so the length is checked within a
    // tolerance.
    EXPECT_NEAR(static_cast<double>(Audio(s).size()), 4410.0, 2.0);
    EXPECT_EQ(s.GetRate(), 44100u);
    EXPECT_EQ(s.HeaderWord(CSample::kBitsOffset), 16u);
  }
  {  // no RIFF header: raw 8-bit mono at 11025 Hz
    CWavSample s;
    ASSERT_EQ(s.LoadWav(File("raw.snd", Bytes(1000, 200)).c_str()), 0);
    // From 11025 to 44100 Hz is a factor of 4, so 1000 bytes give about 4000 samples. The level is
    // checked in the middle, away from the edges.
    EXPECT_NEAR(static_cast<double>(Audio(s).size()), 4000.0, 4.0);
    EXPECT_EQ(s.GetRate(), 44100u);
    EXPECT_NEAR(Audio(s)[2000], (200 - 128) * 256, 400);  // the resampler's ripple
  }
}

// The return value separates a file that is not there, -2, from one that cannot be used, -3. The
// same object is used throughout and must stay unloaded after each failure.
TEST_F(SampleWavTest, MissingAndBadFilesAreReported) {
  CWavSample s;
  const std::string missing = PathOf("nothing.wav");
  EXPECT_EQ(s.LoadWav(missing.c_str()), -2);
  EXPECT_EQ(std::string(s.GetErrorText()), missing + " not found.\n");
  EXPECT_FALSE(s.IsLoaded());

  Bytes noData = Wav(WavShape{}, {});
  // 12 bytes of RIFF header, 8 of chunk header and 16 of format make 36, so the cut falls just
  // before the data tag.
  noData.resize(36);  // RIFF and format, no data chunk
  // The text is cleared so that the comparison below sees the message of this load alone.
  s.ClearErrorText();
  const std::string bad = File("bad.wav", noData);
  EXPECT_EQ(s.LoadWav(bad.c_str()), -3);
  EXPECT_EQ(std::string(s.GetErrorText()), bad + "(from mac:) has bad data.\n");

  Bytes cut = Wav(WavShape{}, {});
  cut.resize(10);  // "RIFF" and no more
  s.ClearErrorText();
  EXPECT_EQ(s.LoadWav(File("cut.wav", cut).c_str()), -3);

  // A format the sound library does not read.
  WavShape adpcm;
  adpcm.tag = 2;
  adpcm.bits = 4;
  EXPECT_EQ(s.LoadWav(File("adpcm.wav", Wav(adpcm, Bytes(400, 1))).c_str()), -3);
  EXPECT_FALSE(s.IsLoaded());
}

TEST_F(SampleWavTest, WriterLabelsTheTrueRateAndLeavesThePaddingOut) {
  const std::vector<int16_t> audio = Ramp(300, -100);
  WavShape shape;
  shape.rate = 22050;
  CWavSample s;
  ASSERT_EQ(s.LoadWav(File("in.wav", Wav(shape, AsBytes(audio))).c_str()), 0);
  // Converted to 44100 Hz on the way in; written back at the sample's own rate.
  ASSERT_EQ(s.SaveWav(PathOf("out.wav").c_str()), 0);
  const Bytes out = Read("out.wav");
  WavShape written;
  written.fmtSize = 18;
  // Comparing whole files also proves that the 192 padding bytes stay out: Audio leaves them off,
  // and one extra byte would break the match. The expected shape keeps the default rate of 44100.
  EXPECT_EQ(out, Wav(written, AsBytes(Audio(s))));
  // No file with the .partial ending may be left beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.wav.partial"));

  CSample proto;
  proto.SetRate(22050);
  CSample* half = proto.Clone(const_cast<int16_t*>(audio.data()), 600, 0);
  ASSERT_EQ(half->SaveWav(PathOf("half.wav").c_str()), 0);
  const Bytes h = Read("half.wav");
  // The writer's header is 12 + 8 + 18 + 8 = 46 bytes, with the audio directly after it.
  ASSERT_EQ(h.size(), 46u + 600);
  // From offset 24 the format reads 22050 samples a second (0x5622), 44100 bytes a second
  // (0xAC44), 2 bytes a frame, 16 bits and an extra size of 0.
  EXPECT_EQ(std::memcmp(h.data() + 24, "\x22\x56\x00\x00\x44\xAC\x00\x00\x02\x00\x10\x00\x00\x00", 14), 0);

  // Load and save cycles: the file stays as it was.
  CWavSample again;
  // The file is already 16-bit mono at 44100 Hz, so loading converts nothing and the second save
  // can match byte for byte.
  ASSERT_EQ(again.LoadWav(PathOf("out.wav").c_str()), 0);
  ASSERT_EQ(again.SaveWav(PathOf("out2.wav").c_str()), 0);
  EXPECT_EQ(Read("out2.wav"), out);
}

TEST_F(SampleWavTest, WriterFailuresAreReportedAndReturnMinusOne) {
  const std::vector<int16_t> audio = Ramp(100);
  CSample proto;
  proto.SetRate(44100);
  CSample* s = proto.Clone(const_cast<int16_t*>(audio.data()), 200, 0);
  struct Case {
    uint32_t room;  // bytes the file can hold
    const char* text;
  };
  // Each room ends inside a different step. The format data runs from 20 to 38, the data chunk's
  // header from 38 to 46, and the 200 bytes of audio from 46 to 246, so 46 leaves no room for
  // audio and 100 room for part of it.
  const Case cases[] = {
      {8, "Wav File Error: Cannot create wave format chunk!"},
      {30, "Wav File Error: Cannot write wave format data!"},
      {40, "Wav File Error: Cannot create data chunk!"},
      {46, "Wav File Error: Trouble advancing wave data."},
      {100, "Wav File Error: Trouble advancing wave data."},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> room(c.room);
    // A grow size of 0 keeps the memory file from growing beyond the buffer, which is what makes
    // the write fail.
    CMemFile file(room.data(), c.room, 0);
    Answerer a;
    a.MessageBox(IDOK);
    EXPECT_EQ(s->SaveWav(file), -1) << c.room;
    ASSERT_EQ(a.Seen().size(), 1u) << c.room;
    EXPECT_EQ(a.Seen()[0].text, c.text) << c.room;
  }
  // 46 bytes of header and 200 of audio fit exactly, so the same kind of file succeeds here.
  std::vector<uint8_t> enough(246);
  CMemFile file(enough.data(), 246, 0);
  EXPECT_EQ(s->SaveWav(file), 0);

  // The steps a full buffer cannot reach: a chunk size that cannot be put back, a flush, the file's
  // position before the audio.
  struct Step {
    FailingFile::Fault fault;
    uint64_t at;
    const char* text;
  };
  // Offsets 4, 16 and 42 are the size fields of the RIFF, format and data chunks, which the writer
  // seeks back to when it closes each chunk. Offset 46 is the first byte of audio.
  const Step steps[] = {
      {FailingFile::kSeek, 16, "Wav File Error: Cannot Ascend out of the wave format chunk!"},
      {FailingFile::kFlush, 0, "Wav File Error: Unable to write data into file!"},
      {FailingFile::kPosition, 46, "Wav File Error: Trouble writing wave data2."},
      {FailingFile::kMisplaced, 46, "Wav File Error: Trouble writing wave data2."},
      {FailingFile::kSeek, 42, "Wav File Error: Cannot Ascend out of the wave data chunk!"},
      {FailingFile::kSeek, 4, "Wav File Error: Cannot Ascend out of the wave RIFF chunk!"},
  };
  for (const Step& step : steps) {
    FailingFile failing(step.fault, step.at);
    Answerer a;
    a.MessageBox(IDOK);
    EXPECT_EQ(s->SaveWav(failing), -1) << step.text;
    ASSERT_EQ(a.Seen().size(), 1u) << step.text;
    EXPECT_EQ(a.Seen()[0].text, step.text);
  }

  // An audio length word that reaches past the block: nothing is read from beyond it.
  CSample* damaged = proto.Clone(const_cast<int16_t*>(audio.data()), 200, 0);
  // The block holds 200 bytes of audio, so a length of 202 reaches 2 bytes past it and the writer
  // must refuse before copying.
  damaged->SetHeaderWord(CSample::kAudioLengthOffset, 202);
  {
    CMemFile out;
    Answerer a;
    a.MessageBox(IDOK);
    EXPECT_EQ(damaged->SaveWav(out), -1);
    ASSERT_EQ(a.Seen().size(), 1u);
    EXPECT_EQ(a.Seen()[0].text, "Wav File Error: Trouble writing wave data.");
  }

  // A folder that is not there: nothing is created.
  Answerer a;
  a.MessageBox(IDOK);
  EXPECT_EQ(s->SaveWav(PathOf("no such folder\\x.wav").c_str()), -1);
  ASSERT_EQ(a.Seen().size(), 1u);
  EXPECT_EQ(a.Seen()[0].text, "Wav File Error: Cannot create output file!");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no such folder"));
}

}  // namespace
