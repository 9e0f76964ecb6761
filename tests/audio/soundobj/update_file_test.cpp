// Sound files opened for update: what they held stays, what is written joins it, and the header is
// rewritten to cover both, for each kind the library writes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "tests/audio/soundobj/sound_test_util.h"
#include "tests/support/test_support.h"

using namespace sound_test;

namespace {

// Destroying the object also closes its file, so the tests end a scope or reset the pointer before
// they look at the file again.
struct Deleter {
  void operator()(AudioObject* o) const { AudioObjectDestroy(o); }
};
using Object = std::unique_ptr<AudioObject, Deleter>;

// Each value sits in the upper 16 bits with the lower half zero, so a 2-byte file can hold it
// without loss. With seed 1, sample 1 is 98 << 16.
std::vector<int32_t> Samples(int32_t n, int32_t seed) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<uint32_t>(i * 97 + seed) << 16);
  return v;
}

// Separate from the helper of the same name in sound_test: this one opens the file by name and
// also reports the format and kind found in its header.
std::vector<int32_t> ReadAll(const std::string& name, AudioFormat* format, int16_t* kind) {
  Object r(AudioObjectOpenFile(name.c_str()));
  EXPECT_EQ(AudioObjectGetError(r.get()), kAudioOk);
  *format = *AudioObjectGetFormat(r.get());
  *kind = AudioObjectGetFileKind(r.get());
  // The 16 spare places let a file that delivers more than its stated length show up as a wrong
  // size, where an exact buffer would hide it.
  std::vector<int32_t> v(static_cast<size_t>(AudioObjectGetLength(r.get())) + 16);
  int32_t n = 0;
  AudioObjectRead(r.get(), v.data(), static_cast<int32_t>(v.size()), &n);
  v.resize(static_cast<size_t>(n));
  return v;
}

TEST(UpdateFile, WritesJoinWhatTheFileHeldForEveryKind) {
  const std::filesystem::path dir = plivex_test::MakeTempDir("update");
  for (int16_t kind : {kAudioFileKindWav, kAudioFileKindAiff, kAudioFileKindAu}) {
    SCOPED_TRACE(kind);
    const std::string name = Win(dir / ("take" + std::to_string(kind)));
    AudioFormat f{};
    AudioFormatSet(&f, 22050.0f, 2, kAudioEncodingSigned, 2);
    const std::vector<int32_t> first = Samples(3000, 1);
    {
      Object w(AudioObjectCreateFile(&f, name.c_str(), kind));
      ASSERT_EQ(AudioObjectGetError(w.get()), kAudioOk);
      int32_t n = 0;
      AudioObjectWrite(w.get(), first.data(), 3000, &n);
    }
    // 40002 samples, far more than the file held. Their different seed keeps them from matching
    // the first batch, so overwritten or misplaced data is noticed.
    const std::vector<int32_t> more = Samples(20001 * 2, 5);
    {
      Object u(AudioObjectOpenFileForUpdate(name.c_str()));
      ASSERT_EQ(AudioObjectGetError(u.get()), kAudioOk);
      EXPECT_EQ(AudioObjectGetKind(u.get()), kAudioFileUpdate);
      EXPECT_EQ(AudioObjectGetFileKind(u.get()), kind);
      // The length counts samples, not frames: 3000 here is 1500 stereo frames.
      EXPECT_EQ(AudioObjectGetLength(u.get()), 3000);
      int32_t n = 0;
      EXPECT_EQ(AudioObjectWrite(u.get(), more.data(), static_cast<int32_t>(more.size()), &n), kAudioOk);
      EXPECT_EQ(n, static_cast<int32_t>(more.size()));
    }
    AudioFormat got_format{};
    int16_t got_kind = 0;
    std::vector<int32_t> expected = first;
    expected.insert(expected.end(), more.begin(), more.end());
    // Read back only after the updating object is gone, so the header seen here is the one left by
    // the close.
    EXPECT_EQ(ReadAll(name, &got_format, &got_kind), expected);
    EXPECT_EQ(got_kind, kind);
    EXPECT_EQ(got_format.channels, 2);
    EXPECT_EQ(got_format.bytes_per_sample, 2);
    EXPECT_EQ(got_format.rate, 22050.0f);
  }
}

// A missing file gives a file error. For a file with no recognisable header the test asks only for
// some error, and that its bytes stay the same.
TEST(UpdateFile, AFileThatCannotBeReadIsLeftAsItWas) {
  const std::filesystem::path dir = plivex_test::MakeTempDir("update-bad");
  Object missing(AudioObjectOpenFileForUpdate(Win(dir / "none.wav").c_str()));
  EXPECT_EQ(AudioObjectGetError(missing.get()), kAudioFileError);
  const Bytes junk(400, 0x5A);
  plivex_test::WriteBytes(dir / "junk.wav", junk);
  Object bad(AudioObjectOpenFileForUpdate(Win(dir / "junk.wav").c_str()));
  EXPECT_NE(AudioObjectGetError(bad.get()), kAudioOk);
  // Closed before the comparison, so anything written on close would be caught too.
  bad.reset();
  EXPECT_EQ(plivex_test::ReadBytes(dir / "junk.wav"), junk);
}

}  // namespace
