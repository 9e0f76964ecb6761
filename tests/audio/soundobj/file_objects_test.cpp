// Files being read and written: creation by code, finishing, positions and the handler's choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "audio/soundobj/audio_object.h"
#include "tests/audio/soundobj/sound_test_util.h"
#include "tests/support/test_support.h"

using namespace sound_test;

namespace {

// Writes sounds through file-backed audio objects, reopens them by Windows-style name and compares
// samples, positions, status codes and raw file bytes. Create makes an object from a numeric file
// code, and Values supplies samples whose 16 significant bits sit at the top of each 32-bit value,
// the form objects take while full scale is on. A test usually creates, writes, then destroys or
// finishes the object before reopening the file, because that step completes the header. Each test
// has its own fixture and so its own directory request.
class FileObjects : public ::testing::Test {
 protected:
  // The format is destroyed as soon as the object exists, so an object must not lean on its
  // caller's format. Encoding -1 leaves the choice to the file kind. The caller destroys the
  // result, which may be an object that carries an error status.
  AudioObject* Create(const std::filesystem::path& path, int16_t code, int bytes = 2, int channels = 1,
                      float rate = 44100) {
    AudioFormat* f = AudioFormatCreate();
    AudioFormatSet(f, rate, bytes, -1, channels);
    AudioObject* o = AudioObjectCreateFile(f, Win(path).c_str(), code);
    AudioFormatDestroy(f);
    return o;
  }
  // The shift goes through uint32_t because left-shifting a negative signed value was undefined
  // before C++20. For example, -1 becomes 0xFFFF0000, which is -65536. The low 16 bits are zero,
  // so a trip through a 16-bit file loses nothing and plain equality works.
  std::vector<int32_t> Values(size_t n) {
    std::vector<int32_t> v = Ramp(16, n);
    for (int32_t& x : v) x = static_cast<int32_t>(static_cast<uint32_t>(x) << 16);
    return v;
  }
  std::filesystem::path dir_ = plivex_test::MakeTempDir("fileobj");
};

TEST_F(FileObjects, CreatingByCodePicksTheHandlerOrRefuses) {
  struct {
    int16_t code;
    int32_t status;
    const char* handler;
  } cases[] = {
      {kAudioFileKindAiff, kAudioOk, "aiff"},
      {kAudioFileKindWav, kAudioOk, "wav"},
      {kAudioFileKindAu, kAudioOk, "au"},
      {kAudioFileKindSf, kAudioOk, "sf"},
      {kAudioFileKindAifc, kAudioOk, "aifc (uncompressed)"},
      {kAudioFileKindMemory, kAudioOk, "mem"},
      {kAudioFileKindSd2, kAudioUnsupportedFormat, "sd2"},
      {kAudioFileKindRa, kAudioUnsupportedFormat, "ra"},
      {0, kAudioUnsupportedFormat, ""},
      {3, kAudioUnsupportedFormat, ""},
      {-1, kAudioUnsupportedFormat, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto path = dir_ / ("out" + std::to_string(c.code));
    // A refused code still yields an object: it records the requested code and the status but is
    // not open, and it must be destroyed like any other.
    AudioObject* o = Create(path, c.code);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(AudioObjectGetError(o), c.status);
    EXPECT_EQ(AudioObjectGetKind(o), kAudioFileWrite);
    EXPECT_EQ(AudioObjectGetWriteKind(o), c.code);
    // The sd2 and ra codes have handler names although creating such files is refused, while codes
    // with no handler give an empty name.
    EXPECT_STREQ(AudioObjectGetHandlerName(o), c.handler);
    EXPECT_EQ(o->open, c.status == kAudioOk ? 1 : 0);
    EXPECT_TRUE(std::filesystem::exists(path));  // created before the handler is chosen
    AudioObjectDestroy(o);
  }
  AudioFormat* f = AudioFormatCreate();
  // Without a format there is no object at all, unlike the failures below, which return an object
  // holding a file error.
  EXPECT_EQ(AudioObjectCreateFile(nullptr, Win((dir_ / "x")).c_str(), kAudioFileKindWav), nullptr);
  AudioFormatSet(f, 44100, 2, -1, 1);
  // The parent directory does not exist, so the file cannot be created even though the format and
  // the code are both acceptable.
  AudioObject* nowhere =
      AudioObjectCreateFile(f, Win((dir_ / "missing" / "x.wav")).c_str(), kAudioFileKindWav);
  EXPECT_EQ(AudioObjectGetError(nowhere), kAudioFileError);
  AudioObjectDestroy(nowhere);
  AudioFormatDestroy(f);
  AudioObject* missing = AudioObjectOpenFile(Win((dir_ / "no-such.wav")).c_str());
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(AudioObjectGetError(missing), kAudioFileError);
  EXPECT_EQ(AudioObjectGetKind(missing), kAudioFileRead);
  AudioObjectDestroy(missing);
}

TEST_F(FileObjects, NamesAreWindowsPathsFoundInAnyLetterCase) {
  auto path = dir_ / "Mixed Case.wav";
  AudioObject* w = Create(path, kAudioFileKindWav);
  std::vector<int32_t> v = Values(200);
  int32_t n = 0;
  AudioObjectWrite(w, v.data(), 200, &n);
  AudioObjectDestroy(w);
  std::string name = Win(path);
  // Checks that the name has a drive letter and a backslash before its case is changed, so that
  // the lookup below really starts from a Windows path.
  ASSERT_EQ(name.substr(1, 2), ":\\");
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF. Directory names are changed along with the file name.
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  AudioObject* r = AudioObjectOpenFile(name.c_str());
  EXPECT_EQ(AudioObjectGetError(r), kAudioOk) << name;
  // The object keeps the name as the caller spelled it, not as it is spelled on disk.
  EXPECT_STREQ(r->file_name, name.c_str());
  EXPECT_EQ(ReadAll(r), v);
  AudioObjectDestroy(r);
  // A name the path layer cannot place opens nothing.
  AudioObject* unc = AudioObjectOpenFile("\\\\server\\share\\x.wav");
  EXPECT_EQ(AudioObjectGetError(unc), kAudioFileError);
  AudioObjectDestroy(unc);
}

TEST_F(FileObjects, ACreatedFileReplacesAnOldOne) {
  auto path = dir_ / "again.wav";
  // The old file is longer than the new one on purpose: if it were overwritten without being cut,
  // its size would stay 5000.
  plivex_test::WriteBytes(path, Bytes(5000, 'z'));
  AudioObject* o = Create(path, kAudioFileKindWav);
  std::vector<int32_t> v = Values(100);
  int32_t n = 0;
  AudioObjectWrite(o, v.data(), 100, &n);
  AudioObjectDestroy(o);
  // A 44-byte header and 100 mono samples of 2 bytes make 244 bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 200u);
}

TEST_F(FileObjects, FinishingCompletesTheHeaderOnceAndDestroyFinishes) {
  std::vector<int32_t> v = Values(1000);
  for (int16_t code : {kAudioFileKindWav, kAudioFileKindAiff, kAudioFileKindAifc, kAudioFileKindAu}) {
    SCOPED_TRACE(code);
    // The extension is the same for each code, so reopening has to recognise the kind from the
    // file's content.
    auto finished = dir_ / "finished.snd";
    auto destroyed = dir_ / "destroyed.snd";
    int32_t n = 0;
    AudioObject* a = Create(finished, code, 2, 2);
    AudioObject* b = Create(destroyed, code, 2, 2);
    AudioObjectWrite(a, v.data(), 1000, &n);
    AudioObjectWrite(b, v.data(), 1000, &n);
    EXPECT_EQ(AudioObjectFinish(a), kAudioOk);
    // This snapshot is taken before the second finish and before either destroy, so any later
    // change to the header or data shows up against it.
    Bytes once = plivex_test::ReadBytes(finished);
    EXPECT_EQ(AudioObjectFinish(a), kAudioOk);
    EXPECT_EQ(plivex_test::ReadBytes(finished), once);
    // Nothing joins a file whose header is final.
    EXPECT_EQ(AudioObjectWrite(a, v.data(), 10, &n), kAudioCallerError);
    EXPECT_EQ(n, 0);
    AudioObjectDestroy(a);
    AudioObjectDestroy(b);
    EXPECT_EQ(plivex_test::ReadBytes(finished), once);
    // This object was never finished explicitly, so equal bytes prove that destroying it did the
    // same work.
    EXPECT_EQ(plivex_test::ReadBytes(destroyed), once);
    AudioObject* r = AudioObjectOpenFile(Win(destroyed).c_str());
    EXPECT_EQ(AudioObjectGetLength(r), 1000);
    EXPECT_EQ(ReadAll(r), v);
    AudioObjectDestroy(r);
  }
}

TEST_F(FileObjects, AWrittenFileReportsItsEncodingAndPositions) {
  AudioObject* au = Create(dir_ / "x.au", kAudioFileKindAu, 3, 1);
  EXPECT_EQ(AudioObjectGetEncoding(au), kAudioEncodingSigned);
  AudioObjectDestroy(au);
  // With the encoding left at -1, 8-bit samples become unsigned in WAV but signed in AU.
  AudioObject* wav8 = Create(dir_ / "x.wav", kAudioFileKindWav, 1, 1);
  EXPECT_EQ(AudioObjectGetEncoding(wav8), kAudioEncodingUnsigned);
  AudioObjectDestroy(wav8);
  AudioObject* au8 = Create(dir_ / "y.au", kAudioFileKindAu, 1, 1);
  EXPECT_EQ(AudioObjectGetEncoding(au8), kAudioEncodingSigned);
  AudioObjectDestroy(au8);

  AudioObject* w = Create(dir_ / "pos.wav", kAudioFileKindWav, 2, 2);
  EXPECT_EQ(w->data_start, 44);
  std::vector<int32_t> v = Values(100);
  int32_t n = 0;
  AudioObjectWrite(w, v.data(), 100, &n);
  EXPECT_EQ(AudioObjectGetLength(w), 100);
  // Length counts samples but Tell counts frames: 100 samples over 2 channels are 50 frames. At 4
  // bytes a frame that is 200 bytes past the 44-byte header.
  EXPECT_EQ(AudioObjectTell(w), 50);
  EXPECT_EQ(AudioObjectGetBytePosition(w), 44 + 200);
  EXPECT_EQ(AudioObjectSeek(w, 50), kAudioOk);  // already there
  // A file being written accepts a seek to where it already stands, but going back to frame 10 is
  // refused.
  EXPECT_EQ(AudioObjectSeek(w, 10), kAudioFailure);
  AudioObjectDestroy(w);
}

TEST_F(FileObjects, FilesSeekAndTellInFrames) {
  auto path = dir_ / "seek.aiff";
  std::vector<int32_t> v = Values(2000);
  // The rate of 1000 makes times easy to follow: 0.25 seconds is frame 250, which in stereo starts
  // at sample 500.
  AudioObject* w = Create(path, kAudioFileKindAiff, 2, 2, 1000);
  int32_t n = 0;
  AudioObjectWrite(w, v.data(), 2000, &n);
  AudioObjectDestroy(w);
  AudioObject* r = AudioObjectOpenFile(Win(path).c_str());
  ASSERT_EQ(AudioObjectGetError(r), kAudioOk);
  EXPECT_EQ(AudioObjectGetBytePosition(r), r->data_start);
  int32_t block[10];
  AudioObjectRead(r, block, 10, &n);
  EXPECT_EQ(AudioObjectTell(r), 5);
  EXPECT_EQ(AudioObjectSeek(r, 700), kAudioOk);
  EXPECT_EQ(AudioObjectTell(r), 700);
  EXPECT_EQ(AudioObjectGetBytePosition(r), r->data_start + 700 * 4);
  AudioObjectRead(r, block, 4, &n);
  // Frame 700 of a stereo file starts at sample 1400, and the four samples read cover frames 700
  // and 701.
  EXPECT_EQ(block[0], v[1400]);
  EXPECT_EQ(block[3], v[1403]);
  EXPECT_EQ(AudioObjectSeekTime(r, 0.25), kAudioOk);
  EXPECT_DOUBLE_EQ(AudioObjectTellTime(r), 0.25);
  AudioObjectReadSample(r, &block[0]);
  EXPECT_EQ(block[0], v[500]);
  // The position just past the last frame is valid although nothing can be read there. One frame
  // further is refused, and that refusal does not block the rewind that follows.
  EXPECT_EQ(AudioObjectSeek(r, 1000), kAudioOk);
  EXPECT_EQ(AudioObjectReadSample(r, &block[0]), kAudioEndOfFile);
  EXPECT_EQ(AudioObjectSeek(r, 1001), kAudioFailure);
  EXPECT_EQ(AudioObjectSeek(r, 0), kAudioOk);
  EXPECT_EQ(ReadAll(r), v);
  AudioObjectDestroy(r);
}

TEST_F(FileObjects, RightJustifiedSamplesWhenFullScaleIsOff) {
  auto path = dir_ / "right.wav";
  AudioObject* w = Create(path, kAudioFileKindWav, 3, 1);
  // With full scale off, values lie in the range of the stored width, here 24 bits. The setting
  // belongs to the object, so the reader below must be switched as well.
  AudioObjectSetFullScale(w, 0);
  int32_t values[4] = {-8388608, 8388607, 1, -1};
  int32_t n = 0;
  AudioObjectWrite(w, values, 4, &n);
  // Padding so that the file is long enough to be recognised.
  std::vector<int32_t> pad(100, 0);
  AudioObjectWrite(w, pad.data(), 100, &n);
  AudioObjectDestroy(w);
  AudioObject* r = AudioObjectOpenFile(Win(path).c_str());
  AudioObjectSetFullScale(r, 0);
  int32_t got[4];
  AudioObjectRead(r, got, 4, &n);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], values[i]);
  AudioObjectSeek(r, 0);
  int16_t frames[4];
  int32_t count = 4;
  EXPECT_EQ(AudioObjectRead16(r, frames, &count), kAudioOk);
  EXPECT_EQ(count, 4);
  // The 16-bit read keeps the top bits of the 24-bit sample: 8388607 >> 8 is 32767 and -8388608 >>
  // 8 is -32768.
  EXPECT_EQ(frames[0], -32768);
  EXPECT_EQ(frames[1], 32767);
  EXPECT_EQ(AudioObjectGetFullScale(r), 0);
  AudioObjectDestroy(r);
}

TEST_F(FileObjects, IrcamFilesAreReachableByTheirCode) {
  auto path = dir_ / "x.sf";
  std::vector<int32_t> v = Values(300);
  AudioObject* w = Create(path, kAudioFileKindSf, 2, 1, 8000);
  ASSERT_EQ(AudioObjectGetError(w), kAudioOk);
  int32_t n = 0;
  AudioObjectWrite(w, v.data(), 300, &n);
  AudioObjectDestroy(w);
  // Detection never picks IRCAM; a stream opened with its code does.
  AudioObject* detected = AudioObjectOpenFile(Win(path).c_str());
  EXPECT_EQ(AudioObjectGetError(detected), kAudioUnsupportedFormat);
  AudioObjectDestroy(detected);
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  AudioObject* r = AudioObjectOpenStream(stream, path.c_str(), kAudioFileKindSf);
  ASSERT_EQ(AudioObjectGetError(r), kAudioOk);
  EXPECT_EQ(AudioObjectGetFileKind(r), kAudioFileKindSf);
  EXPECT_EQ(AudioObjectGetRate(r), 8000.0f);
  EXPECT_EQ(ReadAll(r), v);
  AudioObjectDestroy(r);
}

TEST_F(FileObjects, AStreamThatIsNoPlainFileIsReadWhole) {
  Bytes wav = Wav(WavShape{}, RawLe(Ramp(16, 200), 16));
  // Past a prefix, the sound does not start at the file's first byte.
  Bytes prefixed(7 + wav.size(), 'p');
  std::copy(wav.begin(), wav.end(), prefixed.begin() + 7);
  auto path = dir_ / "prefixed.bin";
  plivex_test::WriteBytes(path, prefixed);
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  // The stream is handed over already positioned at the sound, so offsets must count from there
  // and not from the file's start.
  std::fseek(stream, 7, SEEK_SET);
  AudioObject* r = AudioObjectOpenStream(stream, "prefixed", kAudioFileKindDetect);
  ASSERT_EQ(AudioObjectGetError(r), kAudioOk);
  std::vector<int32_t> want = Ramp(16, 200);
  for (int32_t& x : want) x = static_cast<int32_t>(static_cast<uint32_t>(x) << 16);
  EXPECT_EQ(ReadAll(r), want);
  EXPECT_EQ(AudioObjectSeek(r, 100), kAudioOk);
  int32_t s = 0;
  AudioObjectReadSample(r, &s);
  EXPECT_EQ(s, want[100]);
  AudioObjectDestroy(r);
}

}  // namespace
