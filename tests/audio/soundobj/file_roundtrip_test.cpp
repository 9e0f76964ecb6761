// Sound files of every kind the library reads and writes, checked sample for sample against files the
// sox command wrote and against what the sox command reads back from files the library wrote.
#include <gtest/gtest.h>

#include <memory>

#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/g711.h"
#include "tests/audio/soundobj/sound_test_util.h"
#include "tests/support/test_support.h"

using namespace sound_test;

namespace {

// Compares the library's sound files with those of the sox command, in both directions, so that a
// mistake shared by the library's own reader and writer cannot hide. Generated samples become a
// file through sox or through an audio object, are read back by the other side or by both, and
// must match value for value. Kind ties a library file code to the names sox needs, Object frees
// handles at scope end, and LeftJustified turns stored-width samples into the 32-bit form that
// reads give by default. Written files must be destroyed or finished before anyone reads them.
struct Kind {
  // Passed when the library creates a file, and expected back from AudioObjectGetFileKind when it
  // opens one.
  int16_t code;
  const char* ext;
  const char* sox_type;
};
// These are the kinds that opening by name can detect. The test of odd read counts has its own
// list because it adds one that cannot be detected.
const Kind kKinds[] = {{kAudioFileKindWav, "wav", "wav"},
                       {kAudioFileKindAiff, "aiff", "aiff"},
                       {kAudioFileKindAifc, "aifc", "aifc"},
                       {kAudioFileKindAu, "au", "au"}};

// Destroying a written object also completes its header, so the end of an Object's scope decides
// when its file is ready to read.
struct Deleter {
  void operator()(AudioObject* o) const { AudioObjectDestroy(o); }
};
using Object = std::unique_ptr<AudioObject, Deleter>;

// Takes widths from 1 to 32, since a width of 0 would shift by 32, which is undefined. At 8 bits
// the sample 5 becomes 5 << 24, or 83886080; at 32 bits values pass unchanged. Shifting as
// unsigned keeps negative samples well defined.
std::vector<int32_t> LeftJustified(const std::vector<int32_t>& v, int bits) {
  std::vector<int32_t> out;
  for (int32_t s : v) out.push_back(static_cast<int32_t>(static_cast<uint32_t>(s) << (32 - bits)));
  return out;
}

class FileRoundTrip : public ::testing::Test {
 protected:
  std::filesystem::path dir_ = plivex_test::MakeTempDir("files");
};

TEST_F(FileRoundTrip, ReadsWhatSoxWroteForEveryKindWidthAndLayout) {
  for (const Kind& kind : kKinds) {
    for (int bits : {8, 16, 24, 32}) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(std::string(kind.ext) + " " + std::to_string(bits) + " bits " +
                     std::to_string(channels) + " ch");
        const size_t frames = 300;
        // The ramp holds interleaved samples, so its size is frames times channels: 600 values for
        // 300 stereo frames.
        std::vector<int32_t> ramp = Ramp(bits, frames * channels);
        auto raw = dir_ / "in.raw";
        auto file = dir_ / (std::string("sox.") + kind.ext);
        plivex_test::WriteBytes(raw, RawLe(ramp, bits));
        // The -D option turns off dithering, which could alter the low bits and spoil an exact
        // comparison. The raw side is signed and little-endian to match what RawLe writes.
        ASSERT_TRUE(Sox("-D -t raw -r 22050 -e signed -b " + std::to_string(bits) + " -c " +
                        std::to_string(channels) + " -L " + Quote(raw) + " -t " + kind.sox_type + " " +
                        Quote(file)));
        Object obj(AudioObjectOpenFile(Win(file).c_str()));
        ASSERT_TRUE(obj);
        ASSERT_EQ(AudioObjectGetError(obj.get()), kAudioOk);
        EXPECT_EQ(AudioObjectGetKind(obj.get()), kAudioFileRead);
        EXPECT_EQ(AudioObjectGetFileKind(obj.get()), kind.code);
        EXPECT_EQ(AudioObjectGetChannels(obj.get()), channels);
        EXPECT_EQ(AudioObjectGetSampleSize(obj.get()), bits / 8);
        EXPECT_EQ(AudioObjectGetRate(obj.get()), 22050.0f);
        // WAV stores 8-bit samples as unsigned, while the other kinds here keep them signed.
        EXPECT_EQ(AudioObjectGetEncoding(obj.get()), kind.code == kAudioFileKindWav && bits == 8
                                                         ? kAudioEncodingUnsigned
                                                         : kAudioEncodingSigned);
        EXPECT_EQ(AudioObjectGetLength(obj.get()), static_cast<int32_t>(ramp.size()));
        EXPECT_EQ(AudioObjectGetFrames(obj.get()), static_cast<int32_t>(frames));
        EXPECT_EQ(ReadAll(obj.get()), LeftJustified(ramp, bits));
        if (kind.code == kAudioFileKindAifc) {
          EXPECT_STREQ(AudioObjectGetHandlerName(obj.get()), "aifc (uncompressed)");
        }
      }
    }
  }
}

TEST_F(FileRoundTrip, WritesWhatSoxReadsBackTruncatingTheLowBits) {
  for (const Kind& kind : kKinds) {
    for (int bits : {8, 16, 24, 32}) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(std::string(kind.ext) + " " + std::to_string(bits) + " bits " +
                     std::to_string(channels) + " ch");
        const size_t frames = 500;
        std::vector<int32_t> ramp = Ramp(bits, frames * channels);
        // Left-justified values have zeros below the stored width, which leaves room for the noise
        // added next.
        std::vector<int32_t> values = LeftJustified(ramp, bits);
        // Bits below the stored width must be cut off, not rounded into the stored value.
        if (bits < 32) {
          // The mask covers just the bits the file cannot hold, 0x0000FFFF at 16 bits, and the
          // multiplier varies them from sample to sample. A stored 5 with low bits 0xC000 must
          // still come back as 5, where rounding would give 6. Full 32-bit samples are skipped
          // because they have no spare bits and a shift by 32 is undefined.
          for (size_t i = 0; i < values.size(); ++i)
            values[i] |= static_cast<int32_t>((0xFFFFFFFFu >> bits) & (i * 2654435761u));
        }
        auto file = dir_ / (std::string("ours.") + kind.ext);
        AudioFormat* format = AudioFormatCreate();
        AudioFormatSet(format, 22050.0f, bits / 8, -1, channels);
        AudioObject* out = AudioObjectCreateFile(format, Win(file).c_str(), kind.code);
        AudioFormatDestroy(format);
        ASSERT_EQ(AudioObjectGetError(out), kAudioOk);
        int32_t written = 0;
        ASSERT_EQ(AudioObjectWrite(out, values.data(), static_cast<int32_t>(values.size()), &written),
                  kAudioOk);
        EXPECT_EQ(written, static_cast<int32_t>(values.size()));
        EXPECT_EQ(AudioObjectGetEncoding(out), kind.code == kAudioFileKindWav && bits == 8
                                                   ? kAudioEncodingUnsigned
                                                   : kAudioEncodingSigned);
        AudioObjectDestroy(out);  // completes the header
        // Always in the byte order the library reads back (never RIFX, for one).
        Bytes head = plivex_test::ReadBytes(file);
        head.resize(4);
        const char* magic = kind.code == kAudioFileKindWav  ? "RIFF"
                            : kind.code == kAudioFileKindAu ? ".snd"
                                                            : "FORM";
        EXPECT_EQ(std::string(head.begin(), head.end()), magic);

        auto raw = dir_ / "back.raw";
        // Asking sox for signed output lets unsigned 8-bit WAV data be compared with the same
        // signed ramp as the other kinds.
        ASSERT_TRUE(
            Sox("-D " + Quote(file) + " -t raw -e signed -b " + std::to_string(bits) + " -L " + Quote(raw)));
        EXPECT_EQ(FromRawLe(plivex_test::ReadBytes(raw), bits), ramp);

        // The library then reads its own file, which also checks that detection accepts the header
        // it wrote.
        Object back(AudioObjectOpenFile(Win(file).c_str()));
        ASSERT_EQ(AudioObjectGetError(back.get()), kAudioOk);
        EXPECT_EQ(AudioObjectGetFileKind(back.get()), kind.code);
        EXPECT_EQ(AudioObjectGetRate(back.get()), 22050.0f);
        EXPECT_EQ(AudioObjectGetChannels(back.get()), channels);
        EXPECT_EQ(ReadAll(back.get()), LeftJustified(ramp, bits));
      }
    }
  }
}

TEST_F(FileRoundTrip, CompandedFilesDecodeEveryCodeAsG711AndAsSox) {
  struct Case {
    const char* ext;
    const char* sox_args;
    bool ulaw;
  } cases[] = {{"au", "-e u-law", true},
               {"au", "-e a-law", false},
               {"wav", "-e u-law", true},
               {"wav", "-e a-law", false}};
  Bytes codes;
  // Covers each of the 256 possible bytes, so no entry of the decoding is left untested.
  for (int c = 0; c < 256; ++c) codes.push_back(static_cast<uint8_t>(c));
  codes.insert(codes.end(), codes.begin(), codes.end());  // long enough for detection
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + c.sox_args);
    auto raw = dir_ / "codes.raw";
    auto file = dir_ / (std::string("codes.") + c.ext);
    plivex_test::WriteBytes(raw, codes);
    // The encoding options appear twice, for the raw input and for the output file, so that both
    // hold companded bytes instead of linear samples.
    ASSERT_TRUE(Sox("-t raw -r 8000 -c 1 " + std::string(c.sox_args) + " " + Quote(raw) + " " +
                    std::string(c.sox_args) + " " + Quote(file)));
    Object obj(AudioObjectOpenFile(Win(file).c_str()));
    ASSERT_EQ(AudioObjectGetError(obj.get()), kAudioOk);
    // This is the stored width of one byte, even though each code decodes to a 16-bit value.
    EXPECT_EQ(AudioObjectGetSampleSize(obj.get()), 1);
    EXPECT_EQ(AudioObjectGetEncoding(obj.get()), c.ulaw ? kAudioEncodingUlaw : kAudioEncodingAlaw);
    std::vector<int32_t> got = ReadAll(obj.get());
    ASSERT_EQ(got.size(), codes.size());
    auto decoded = dir_ / "decoded.raw";
    ASSERT_TRUE(Sox(Quote(file) + " -t raw -e signed -b 16 -L " + Quote(decoded)));
    std::vector<int32_t> oracle = FromRawLe(plivex_test::ReadBytes(decoded), 16);
    for (size_t i = 0; i < codes.size(); ++i) {
      int32_t linear = c.ulaw ? UlawToLinear(codes[i]) : AlawToLinear(codes[i]);
      // The decoders return 16-bit values, and reads place them in the top half of 32 bits.
      // Multiplying by 65536 does this for negative values without a signed shift.
      ASSERT_EQ(got[i], linear * 65536) << "code " << int(codes[i]);
      ASSERT_EQ(got[i] >> 16, oracle[i]) << "code " << int(codes[i]);
    }
  }
}

TEST_F(FileRoundTrip, CompandedFileBytesMatchTheMemoryEncoder) {
  std::vector<int32_t> values = LeftJustified(Ramp(16, 600), 16);
  for (int32_t encoding : {kAudioEncodingUlaw, kAudioEncodingAlaw}) {
    AudioFormat* format = AudioFormatCreate();
    AudioFormatSet(format, 8000.0f, 1, -1, 1);
    // AudioFormatSet replaces the companded encodings with -1, so they have to be set separately
    // afterwards.
    AudioFormatSetEncoding(format, encoding);
    auto file = dir_ / "enc.au";
    AudioObject* out = AudioObjectCreateFile(format, Win(file).c_str(), kAudioFileKindAu);
    // The sink gets the same format as the file. Having been given no buffer, it allocates its
    // own.
    AudioObject* sink = AudioObjectCreateBuffer(format, nullptr, 0);
    AudioFormatDestroy(format);
    ASSERT_EQ(AudioObjectGetError(out), kAudioOk);
    EXPECT_EQ(AudioObjectGetEncoding(out), encoding);
    int32_t n = 0;
    AudioObjectWrite(out, values.data(), 600, &n);
    AudioObjectWrite(sink, values.data(), 600, &n);
    // Must be saved before the destroy below, after which the object can no longer be asked. The
    // file is read only after that destroy.
    int32_t data_start = out->data_start;
    AudioObjectDestroy(out);
    Bytes bytes = plivex_test::ReadBytes(file);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(data_start) + 600);
    // The pointer leads into the sink's own buffer, so the sink has to outlive the comparison.
    const uint8_t* mem = static_cast<const uint8_t*>(AudioObjectGetBuffer(sink));
    EXPECT_EQ(Bytes(bytes.begin() + data_start, bytes.end()), Bytes(mem, mem + 600));
    AudioObjectDestroy(sink);
  }
}

TEST_F(FileRoundTrip, AdpcmAuFilesDecodeAsSoxDecodesThem) {
  struct Case {
    uint32_t encoding;
    // Width of one code, from which the expected length follows.
    int bits;
  } cases[] = {{23, 4}, {25, 3}, {26, 5}};
  Bytes codes;
  uint32_t state = 99;
  // A generator with a fixed seed gives the same bytes on each run. The top byte is taken because
  // the low bits of such a generator repeat after short periods.
  for (int i = 0; i < 300; ++i)
    codes.push_back(static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    AuShape shape;
    shape.encoding = c.encoding;
    auto file = dir_ / "adpcm.au";
    plivex_test::WriteBytes(file, Au(shape, codes));
    Object obj(AudioObjectOpenFile(Win(file).c_str()));
    ASSERT_EQ(AudioObjectGetError(obj.get()), kAudioOk);
    // Unlike the companded files, these report the 2-byte width of their decoded samples.
    EXPECT_EQ(AudioObjectGetSampleSize(obj.get()), 2);
    EXPECT_EQ(AudioObjectGetEncoding(obj.get()), kAudioEncodingSigned);
    // The 300 bytes are 2400 bits, which makes 600 samples at 4 bits, 800 at 3 and 480 at 5.
    EXPECT_EQ(AudioObjectGetLength(obj.get()), static_cast<int32_t>(codes.size() * 8 / c.bits));
    std::vector<int32_t> got = ReadAll(obj.get());
    auto decoded = dir_ / "adpcm.raw";
    ASSERT_TRUE(Sox(Quote(file) + " -t raw -e signed -b 16 -L " + Quote(decoded)));
    std::vector<int32_t> oracle = FromRawLe(plivex_test::ReadBytes(decoded), 16);
    ASSERT_GE(oracle.size(), got.size());
    // The sox output may run longer than the library's, so its tail is cut. The assertion before
    // this ensures that resizing never pads with zeros.
    oracle.resize(got.size());
    EXPECT_EQ(got, LeftJustified(oracle, 16));
    // Seeking back to the start works on coded data too.
    ASSERT_EQ(AudioObjectSeek(obj.get(), 0), kAudioOk);
    // ADPCM decoding carries state from one sample to the next, so the rewind must reset that
    // state or the second pass would drift from the first.
    EXPECT_EQ(ReadAll(obj.get()), got);
  }
}

// Counts that cut frames, below, at and above the handler's block of 8192: every read delivers exactly
// what was asked (up to the end) and the channels never shift.
TEST_F(FileRoundTrip, ReadsOfAnyCountReturnExactlyThatManySamplesInOrder) {
  const Kind kinds[] = {{kAudioFileKindWav, "wav", "wav"},
                        {kAudioFileKindAiff, "aiff", "aiff"},
                        {kAudioFileKindAifc, "aifc", "aifc"},
                        {kAudioFileKindAu, "au", "au"},
                        {kAudioFileKindSf, "sf", "sf"}};
  // Odd counts end in the middle of a frame, so the next read has to continue with the right
  // channel. In stereo the first eight reads take 53259 of 60022 samples, and the ninth asks for
  // 24577 but gets the remaining 6763.
  const int32_t counts[] = {8193, 3, 12289, 1, 8191, 16385, 5, 8192, 24577, 2};
  for (const Kind& kind : kinds) {
    for (int channels : {2, 4}) {
      SCOPED_TRACE(std::string(kind.ext) + " " + std::to_string(channels) + " ch");
      const size_t frames = 30011;
      std::vector<int32_t> ramp = Ramp(16, frames * channels);
      auto file = dir_ / (std::string("odd.") + kind.ext);
      {
        AudioFormat* f = AudioFormatCreate();
        AudioFormatSet(f, 22050, 2, -1, channels);
        // The inner scope destroys the writer before the file is opened for reading.
        Object out(AudioObjectCreateFile(f, Win(file).c_str(), kind.code));
        AudioFormatDestroy(f);
        ASSERT_EQ(AudioObjectGetError(out.get()), kAudioOk);
        // The ramp is written in its stored 16-bit range. The reader keeps full scale on, which is
        // why the final comparison uses left-justified values.
        AudioObjectSetFullScale(out.get(), 0);
        int32_t written = 0;
        ASSERT_EQ(AudioObjectWrite(out.get(), ramp.data(), static_cast<int32_t>(ramp.size()), &written),
                  kAudioOk);
        ASSERT_EQ(AudioObjectFinish(out.get()), kAudioOk);
      }
      // Detection never picks IRCAM: its files open by their code.
      Object obj(kind.code == kAudioFileKindSf
                     ? AudioObjectOpenStream(std::fopen(file.c_str(), "rb"), file.c_str(), kind.code)
                     : AudioObjectOpenFile(Win(file).c_str()));
      ASSERT_TRUE(obj);
      ASSERT_EQ(AudioObjectGetError(obj.get()), kAudioOk);
      ASSERT_EQ(AudioObjectGetFileKind(obj.get()), kind.code);
      std::vector<int32_t> got;
      // Must hold the largest entry of counts, 24577.
      std::vector<int32_t> block(32768);
      for (size_t i = 0; got.size() < ramp.size(); ++i) {
        const int32_t want = counts[i % std::size(counts)];
        const size_t left = ramp.size() - got.size();
        // Starting from -1 exposes a read that leaves the count unset.
        int32_t n = -1;
        ASSERT_EQ(AudioObjectRead(obj.get(), block.data(), want, &n), kAudioOk);
        ASSERT_EQ(static_cast<size_t>(n), std::min<size_t>(static_cast<size_t>(want), left))
            << "read " << i << " at " << got.size();
        got.insert(got.end(), block.begin(), block.begin() + n);
      }
      // One more read after the last sample must deliver nothing and report a count of 0.
      int32_t n = -1;
      AudioObjectRead(obj.get(), block.data(), 7, &n);
      EXPECT_EQ(n, 0);
      EXPECT_EQ(got, LeftJustified(ramp, 16));
    }
  }
}

}  // namespace
