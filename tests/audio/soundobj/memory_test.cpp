// Formats, memory sinks and sources, sample conversions, positions and status texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "audio/soundobj/g711.h"
#include "tests/audio/soundobj/sound_test_util.h"

namespace {

// Checks audio formats and in-memory audio objects: how stored samples widen to 32 bits and narrow
// again, how buffers grow or fill up, and how positions, status codes and the input gate behave.
// Sources read from a caller's buffer or one of their own, and sinks write to either; the tests
// compare the raw storage with the values passed through. Unlike AudioFormatSet, this helper
// stores its arguments unchecked, which lets tests build formats that the objects must refuse or
// ignore. Several tests also set object fields directly to reach states that the calls would not
// produce.
AudioFormat Format(float rate, int16_t bytes, int32_t encoding, int32_t channels) {
  return AudioFormat{rate, bytes, encoding, channels};
}

TEST(AudioFormat, SetKeepsOnlyWhatTheLibraryUnderstands) {
  struct {
    // In these cases widths from 1 to 4 survive, as do encoding 2 and channel counts 1, 2 and 4;
    // anything else is stored as -1. The call still succeeds, so callers learn of a replaced value
    // only by looking at the format.
    int32_t bytes, encoding, channels;
    int16_t want_bytes;
    int32_t want_encoding, want_channels;
  } cases[] = {
      {2, 2, 2, 2, 2, 2},    {1, -1, 1, 1, -1, 1}, {4, 1, 4, 4, -1, 4},     {3, 3, 3, 3, -1, -1},
      {0, 4, 0, -1, -1, -1}, {5, 2, 8, -1, 2, -1}, {-7, 0, -1, -1, -1, -1},
  };
  AudioFormat* f = AudioFormatCreate();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->rate, 0.0f);
  EXPECT_EQ(f->bytes_per_sample, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(AudioFormatSet(f, 22050.5f, c.bytes, c.encoding, c.channels), kAudioOk);
    EXPECT_EQ(f->rate, 22050.5f);
    EXPECT_EQ(f->bytes_per_sample, c.want_bytes) << c.bytes;
    EXPECT_EQ(f->encoding, c.want_encoding) << c.encoding;
    EXPECT_EQ(f->channels, c.want_channels) << c.channels;
  }
  EXPECT_EQ(AudioFormatSet(nullptr, 1, 2, 2, 1), kAudioCallerError);
  AudioFormat copy{};
  AudioFormatCopy(f, &copy);
  EXPECT_EQ(std::memcmp(&copy, f, sizeof copy), 0);
  // A null on either side must be tolerated. There is no result to check, so the test is that both
  // calls return.
  AudioFormatCopy(nullptr, &copy);
  AudioFormatCopy(f, nullptr);
  // The separate setter stores an encoding that AudioFormatSet would have replaced with -1.
  EXPECT_EQ(AudioFormatSetEncoding(f, kAudioEncodingUlaw), kAudioOk);
  EXPECT_EQ(AudioFormatGetEncoding(f), kAudioEncodingUlaw);
  EXPECT_EQ(AudioFormatSetRate(nullptr, 1.0f), kAudioCallerError);
  AudioFormatDestroy(f);
  AudioFormatDestroy(nullptr);
}

TEST(AudioStatus, EveryCodeHasItsTextAndOthersTheEmptyOne) {
  // The order matters: each text's index is its status code, from 0 to 13.
  const char* texts[] = {"",
                         "Failure",
                         "Out of memory",
                         "Incorrect command line",
                         "Error in calling program",
                         "Internal program error",
                         "File input or output error",
                         "Malformed input data",
                         "Not implemented yet",
                         "Unsupported soundfile format",
                         "No sound data in file",
                         "Hardware error",
                         "End of file",
                         "Dropped samples"};
  for (int32_t code = 0; code < 14; ++code) EXPECT_STREQ(AudioStatusText(code), texts[code]) << code;
  EXPECT_STREQ(AudioStatusText(14), "");
  EXPECT_STREQ(AudioStatusText(-1), "");
  AudioFormat f = Format(44100, 2, 2, 1);
  AudioObject* o = AudioObjectCreateFromBuffer(&f, nullptr, 4);
  // The status is set by hand to show that the text follows the object's current status.
  o->status = kAudioMalformedInput;
  EXPECT_STREQ(AudioObjectGetStatusText(o), "Malformed input data");
  AudioObjectDestroy(o);
}

// One stored sample in, one 32-bit value out (and back), for each width and encoding.
TEST(MemoryHandler, ConvertsStoredSamplesBothWays) {
  // Encoding -1 lets the width decide: single bytes are read as unsigned, so 0x80 is silence,
  // while 2-byte samples are read as signed, so 0x8000 is -32768. Encodings 1 and 2 ask for
  // unsigned and signed whatever the width, and 3 and 4 are u-law and A-law.
  struct Case {
    int16_t bytes;
    int32_t encoding;
    uint32_t stored;  // the stored sample, in the stored width
    int32_t full;     // what a read gives with full scale on
    int32_t right;    // and with it off
  } cases[] = {
      {1, -1, 0x00, INT32_MIN, -128},
      {1, -1, 0xFF, 127 << 24, 127},
      {1, -1, 0x80, 0, 0},
      {1, 1, 0x01, -127 * (1 << 24), -127},
      {1, 2, 0x80, INT32_MIN, -128},
      {1, 2, 0x7F, 127 << 24, 127},
      {1, 2, 0xFF, -(1 << 24), -1},
      {1, 3, 0x00, UlawToLinear(0x00) * 65536, UlawToLinear(0x00)},
      {1, 3, 0xFF, 0, 0},
      {1, 4, 0xD5, AlawToLinear(0xD5) * 65536, AlawToLinear(0xD5)},
      {2, -1, 0x8000, INT32_MIN, -32768},
      {2, 2, 0x7FFF, 0x7FFF0000, 32767},
      {2, 2, 0xFFFF, -65536, -1},
      {2, 1, 0x0000, INT32_MIN, -32768},
      {2, 1, 0xFFFF, 0x7FFF0000, 32767},
      {4, 2, 0x80000001u, static_cast<int32_t>(0x80000001u), static_cast<int32_t>(0x80000001u)},
      {4, -1, 0x12345678u, 0x12345678, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.bytes << " bytes, encoding " << c.encoding << ", stored " << c.stored);
    AudioFormat f = Format(8000, c.bytes, c.encoding, 1);
    uint32_t storage = c.stored;  // little-endian host: the stored width is the low bytes
    // Both settings read the same storage. With full scale on the sample moves to the top of 32
    // bits, so the byte 0xFF as unsigned gives 127 << 24; with it off the result is 127.
    for (int full : {1, 0}) {
      AudioObject* src = AudioObjectCreateFromBuffer(&f, &storage, 1);
      ASSERT_EQ(AudioObjectGetError(src), kAudioOk);
      AudioObjectSetFullScale(src, full);
      int32_t v = 0;
      ASSERT_EQ(AudioObjectReadSample(src, &v), kAudioOk);
      EXPECT_EQ(v, full ? c.full : c.right);
      // The source holds one sample, so a second read must report the end.
      EXPECT_EQ(AudioObjectReadSample(src, &v), kAudioEndOfFile);
      AudioObjectDestroy(src);

      // Writing the value read stores the sample again (G.711 adds its rounding offset of 8 first).
      uint32_t back = 0;
      AudioObject* sink = AudioObjectCreateBuffer(&f, &back, 1);
      AudioObjectSetFullScale(sink, full);
      ASSERT_EQ(AudioObjectWriteSample(sink, full ? c.full : c.right), kAudioOk);
      uint32_t want = c.stored;
      // Both rounds expect the same byte, because a full-scale value is brought down to the
      // right-justified one before it is encoded.
      if (c.encoding == 3) want = LinearToUlaw(c.right + 8);
      if (c.encoding == 4) want = LinearToAlaw(c.right + 8);
      EXPECT_EQ(back, want);
      EXPECT_EQ(AudioObjectGetLength(sink), 1);
      AudioObjectDestroy(sink);
    }
  }
}

TEST(MemoryHandler, WritesTruncateToTheStoredWidth) {
  // Narrowing keeps the top bits and drops the rest. At 16 bits 0x1234FFFF keeps 0x1234, where
  // rounding would give 0x1235. Unsigned storage then adds half the range, so the same value is
  // stored as 0x9234, and 0x12FFFFFF in one byte becomes 0x12 + 0x80, or 0x92.
  struct {
    int16_t bytes;
    int32_t encoding;
    int32_t value;
    uint32_t stored;
  } cases[] = {
      {2, -1, 0x1234FFFF, 0x1234},
      {2, 2, -1, 0xFFFF},
      {2, 2, 0x7FFFFFFF, 0x7FFF},
      {2, 1, 0x1234FFFF, 0x9234},
      {1, -1, 0x12FFFFFF, 0x92},
      {1, 1, INT32_MIN, 0x00},
      {1, 2, 0x7FFFFFFF, 0x7F},
      {1, 2, -1, 0xFF},
      {4, 2, -123456789, static_cast<uint32_t>(-123456789)},
  };
  for (const auto& c : cases) {
    AudioFormat f = Format(8000, c.bytes, c.encoding, 1);
    // Being wider than most stored samples and starting at zero, this also reveals a write that
    // spills past the stored width.
    uint32_t out = 0;
    AudioObject* sink = AudioObjectCreateBuffer(&f, &out, 1);
    AudioObjectWriteSample(sink, c.value);
    EXPECT_EQ(out, c.stored) << c.bytes << " " << c.encoding << " " << c.value;
    AudioObjectDestroy(sink);
  }
}

TEST(MemoryHandler, UnhandledWidthsStoreAndDeliverNothing) {
  uint32_t storage[4] = {1, 2, 3, 4};
  // The memory handler converts neither 3-byte samples nor unsigned 4-byte ones. It reports
  // success with a count of 0, so callers have to look at the count as well as the status.
  for (auto f : {Format(8000, 3, 2, 1), Format(8000, 4, 1, 1)}) {
    AudioObject* src = AudioObjectCreateFromBuffer(&f, storage, 2);
    int32_t got = -1, block[2];
    EXPECT_EQ(AudioObjectRead(src, block, 2, &got), kAudioOk);
    EXPECT_EQ(got, 0);
    AudioObjectDestroy(src);
    AudioObject* sink = AudioObjectCreateBuffer(&f, nullptr, 0);
    int32_t written = -1;
    EXPECT_EQ(AudioObjectWrite(sink, block, 2, &written), kAudioOk);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(AudioObjectGetLength(sink), 0);
    AudioObjectDestroy(sink);
  }
  // A width no stream can have is an internal error on write.
  AudioFormat f = Format(8000, 2, 2, 1);
  AudioObject* sink = AudioObjectCreateBuffer(&f, nullptr, 0);
  // Changes the object's own format after creation.
  sink->format->bytes_per_sample = 5;
  EXPECT_EQ(AudioObjectWriteSample(sink, 7), kAudioInternalError);
  // This failure stays in the object's status, unlike reaching the end of the data.
  EXPECT_EQ(AudioObjectGetError(sink), kAudioInternalError);
  AudioObjectDestroy(sink);
}

TEST(MemoryHandler, ByteSwappedWordsAreSwappedBothWays) {
  AudioFormat f = Format(8000, 2, 2, 1);
  uint16_t stored[2] = {0x0180, 0xFF7F};  // 0x8001 and 0x7FFF once swapped
  AudioObject* src = AudioObjectCreateFromBuffer(&f, stored, 2);
  // Swapping comes before widening on a read: 0x0180 becomes 0x8001 and then 0x80010000. A write
  // narrows first and swaps last, which restores the original words.
  src->byte_swap = 1;
  int32_t v[2];
  int32_t got = 0;
  AudioObjectRead(src, v, 2, &got);
  EXPECT_EQ(v[0], static_cast<int32_t>(0x80010000u));
  EXPECT_EQ(v[1], 0x7FFF0000);
  AudioObjectDestroy(src);
  uint16_t out[2] = {};
  AudioObject* sink = AudioObjectCreateBuffer(&f, out, 2);
  sink->byte_swap = 1;
  AudioObjectWrite(sink, v, 2, &got);
  EXPECT_EQ(out[0], 0x0180);
  EXPECT_EQ(out[1], 0xFF7F);
  AudioObjectDestroy(sink);
}

TEST(MemoryObjects, CreationRulesForBuffersAndFrames) {
  AudioFormat stereo = Format(44100, 2, 2, 2);
  // A missing format or a negative frame count gives no object at all, so there is nothing to
  // query or destroy.
  EXPECT_EQ(AudioObjectCreateFromBuffer(nullptr, nullptr, 4), nullptr);
  EXPECT_EQ(AudioObjectCreateBuffer(&stereo, nullptr, -1), nullptr);

  int16_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  AudioObject* src = AudioObjectCreateFromBuffer(&stereo, data, 4);
  ASSERT_EQ(AudioObjectGetError(src), kAudioOk);
  EXPECT_EQ(AudioObjectGetKind(src), kAudioMemorySource);
  EXPECT_EQ(src->open, 1);
  EXPECT_EQ(src->owns_buffer, 0);
  // The size is passed in frames, but capacity and length count samples: 4 stereo frames are 8
  // samples, or 16 bytes.
  EXPECT_EQ(src->capacity, 8);
  EXPECT_EQ(AudioObjectGetLength(src), 8);
  EXPECT_EQ(AudioObjectGetFrames(src), 4);
  EXPECT_EQ(AudioObjectGetBuffer(src), data);
  EXPECT_EQ(AudioObjectGetFileKind(src), kAudioFileKindMemory);
  EXPECT_EQ(AudioObjectGetWriteKind(src), kAudioFileKindMemory);
  EXPECT_STREQ(AudioObjectGetHandlerName(src), "mem");
  EXPECT_EQ(AudioObjectGetByteLength(src), 16);
  EXPECT_DOUBLE_EQ(AudioObjectGetDuration(src), 4 / 44100.0);
  EXPECT_FALSE(AudioObjectIsDevice(src));
  data[0] = 1000;  // read in place
  int32_t v = 0;
  AudioObjectReadSample(src, &v);
  EXPECT_EQ(v, 1000 << 16);
  AudioObjectDestroy(src);

  // With no data given, the source allocates its own buffer and counts as full from the start, 5
  // frames being 10 samples. A sink starts at length 0 instead.
  AudioObject* own = AudioObjectCreateFromBuffer(&stereo, nullptr, 5);
  EXPECT_EQ(own->owns_buffer, 1);
  EXPECT_EQ(own->capacity, 10);
  EXPECT_EQ(AudioObjectGetLength(own), 10);
  AudioObjectDestroy(own);

  AudioObject* sink = AudioObjectCreateBuffer(&stereo, nullptr, 0);
  EXPECT_EQ(AudioObjectGetKind(sink), kAudioMemorySink);
  // A sink created with no size still gets room for 1024 samples, whatever its channel count.
  EXPECT_EQ(sink->capacity, 1024);
  EXPECT_EQ(AudioObjectGetLength(sink), 0);
  AudioObjectDestroy(sink);

  AudioFormat unset = Format(44100, -1, -1, 2);
  // An unset sample width is reported through the status of a returned object, which therefore
  // still has to be destroyed.
  AudioObject* odd = AudioObjectCreateBuffer(&unset, nullptr, 4);
  EXPECT_EQ(AudioObjectGetError(odd), kAudioCallerError);
  AudioObjectDestroy(odd);
  EXPECT_EQ(AudioObjectDestroy(nullptr), kAudioOk);
}

TEST(MemoryObjects, AnOwnedSinkGrowsAndACallersBufferDoesNot) {
  AudioFormat mono = Format(44100, 2, 2, 1);
  std::vector<int32_t> values = sound_test::Ramp(16, 1500);
  // Multiplying moves negative samples to the top half without shifting a negative number.
  for (int32_t& x : values) x *= 65536;
  AudioObject* sink = AudioObjectCreateBuffer(&mono, nullptr, 0);
  int32_t written = 0;
  ASSERT_EQ(AudioObjectWrite(sink, values.data(), 1000, &written), kAudioOk);
  EXPECT_EQ(sink->capacity, 1024);
  ASSERT_EQ(AudioObjectWrite(sink, values.data() + 1000, 500, &written), kAudioOk);
  EXPECT_EQ(written, 500);
  // The second write needs 1500 samples where 1024 fit, so the sink grows to twice the sum of its
  // old capacity and the new count: (1024 + 500) * 2 = 3048.
  EXPECT_EQ(sink->capacity, (1024 + 500) * 2);
  EXPECT_EQ(AudioObjectGetLength(sink), 1500);
  // Fetched after the last write, since growing may move the buffer and leave an earlier pointer
  // stale.
  const int16_t* kept = static_cast<const int16_t*>(AudioObjectGetBuffer(sink));
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(kept[i], values[i] >> 16) << i;
  AudioObjectDestroy(sink);

  // A caller's buffer keeps what fits and says how much that was.
  int16_t small[10] = {};
  AudioObject* fixed = AudioObjectCreateBuffer(&mono, small, 10);
  // A short write to a caller's buffer is still a success, so the written count is the sign that
  // samples were dropped: here 5 of 15, and then all 3 of the next write.
  EXPECT_EQ(AudioObjectWrite(fixed, values.data(), 15, &written), kAudioOk);
  EXPECT_EQ(written, 10);
  EXPECT_EQ(AudioObjectGetLength(fixed), 10);
  EXPECT_EQ(small[9], values[9] >> 16);
  EXPECT_EQ(AudioObjectWrite(fixed, values.data(), 3, &written), kAudioOk);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(fixed->capacity, 10);
  AudioObjectDestroy(fixed);
}

TEST(MemoryObjects, ReadingAndWritingRefuseWhatTheyCannotServe) {
  AudioFormat mono = Format(44100, 2, 2, 1);
  AudioObject* src = AudioObjectCreateFromBuffer(&mono, nullptr, 2);
  AudioObject* sink = AudioObjectCreateBuffer(&mono, nullptr, 2);
  int32_t block[4], n = -1;
  EXPECT_EQ(AudioObjectRead(nullptr, block, 1, &n), kAudioCallerError);
  EXPECT_EQ(AudioObjectRead(src, nullptr, 1, &n), kAudioCallerError);
  // A count of zero is a valid request, and it overwrites the -1 that n still held.
  EXPECT_EQ(AudioObjectRead(src, block, 0, &n), kAudioOk);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(AudioObjectRead(sink, block, 1, &n), kAudioCallerError);  // a sink is not read
  EXPECT_EQ(AudioObjectWrite(nullptr, block, 1, &n), kAudioCallerError);
  EXPECT_EQ(AudioObjectWrite(sink, nullptr, 1, &n), kAudioCallerError);
  EXPECT_EQ(AudioObjectWrite(sink, block, 0, &n), kAudioOk);
  // A source keeps its length; reading it to the end is not an error.
  EXPECT_EQ(AudioObjectRead(src, block, 4, &n), kAudioOk);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(AudioObjectRead(src, block, 4, &n), kAudioOk);
  EXPECT_EQ(n, 0);
  int32_t one;
  // Reading a single sample has no count in which to show the end, so it returns a code of its
  // own. The object's status stays at success.
  EXPECT_EQ(AudioObjectReadSample(src, &one), kAudioEndOfFile);
  EXPECT_EQ(AudioObjectGetError(src), kAudioOk);
  // A zeroed record on the stack is enough for these calls. It did not come from a create call, so
  // it is never destroyed.
  AudioObject dev{};
  dev.kind = kAudioOutputDevice;
  EXPECT_TRUE(AudioObjectIsDevice(&dev));
  // A device record with no open device behind it is a closed device.
  EXPECT_EQ(AudioObjectWrite(&dev, block, 1, &n), kAudioInternalError);
  EXPECT_EQ(n, 0);
  // Position calls on a device answer 4, the questions as well as the seeks.
  EXPECT_EQ(AudioObjectSeek(&dev, 0), kAudioCallerError);
  EXPECT_EQ(AudioObjectSeekBy(&dev, 0), kAudioCallerError);
  EXPECT_EQ(AudioObjectSeekTime(&dev, 0.0), kAudioCallerError);
  EXPECT_EQ(AudioObjectSeekByTime(&dev, 0.0), kAudioCallerError);
  // The result is a status where a frame number is expected, so check AudioObjectIsDevice before
  // using it as a position.
  EXPECT_EQ(AudioObjectTell(&dev), kAudioCallerError);
  EXPECT_EQ(AudioObjectTellTime(&dev), kAudioCallerError);
  EXPECT_EQ(AudioObjectGetBytePosition(&dev), kAudioCallerError);
  AudioObjectDestroy(src);
  AudioObjectDestroy(sink);
}

TEST(MemoryObjects, SeekTellAndTheirLimits) {
  // At 1000 frames a second one frame lasts a millisecond, and a stereo 16-bit frame takes 4
  // bytes.
  AudioFormat stereo = Format(1000, 2, 2, 2);
  std::vector<int16_t> data(200);
  for (int i = 0; i < 200; ++i) data[i] = static_cast<int16_t>(i);
  AudioObject* src = AudioObjectCreateFromBuffer(&stereo, data.data(), 100);
  EXPECT_EQ(AudioObjectSeek(src, 40), kAudioOk);
  EXPECT_EQ(AudioObjectTell(src), 40);
  // The position field counts samples, so frame 40 is 80 in the field, 160 in bytes and 0.04 in
  // seconds.
  EXPECT_EQ(src->position, 80);
  EXPECT_EQ(AudioObjectGetBytePosition(src), 160);
  EXPECT_DOUBLE_EQ(AudioObjectTellTime(src), 0.04);
  int32_t v = 0;
  AudioObjectReadSample(src, &v);
  EXPECT_EQ(v, 80 << 16);
  EXPECT_EQ(AudioObjectSeek(src, 100), kAudioOk);  // the end itself
  EXPECT_EQ(AudioObjectReadSample(src, &v), kAudioEndOfFile);
  EXPECT_EQ(AudioObjectSeek(src, 101), kAudioFailure);
  EXPECT_EQ(AudioObjectGetError(src), kAudioFailure);
  // A refused seek leaves the position where it was.
  EXPECT_EQ(AudioObjectTell(src), 100);
  // The refused seek left its code in the status, so it is reset by hand to let the next check
  // start from success.
  src->status = kAudioOk;
  EXPECT_EQ(AudioObjectSeek(src, -1), kAudioFailure);
  src->status = kAudioOk;
  EXPECT_EQ(AudioObjectSeek(src, 10), kAudioOk);
  EXPECT_EQ(AudioObjectSeekBy(src, 15), kAudioOk);
  EXPECT_EQ(AudioObjectTell(src), 25);
  // From frame 25 a step of -26 would land on -1, before the start, so it is refused and the
  // position stays.
  EXPECT_EQ(AudioObjectSeekBy(src, -26), kAudioFailure);
  EXPECT_EQ(AudioObjectTell(src), 25);
  src->status = kAudioOk;
  EXPECT_EQ(AudioObjectSeekTime(src, 0.0509), kAudioOk);  // 50.9 frames: truncated
  EXPECT_EQ(AudioObjectTell(src), 50);
  // A step of -0.02 seconds is 20 frames back, from 50 to 30.
  EXPECT_EQ(AudioObjectSeekByTime(src, -0.02), kAudioOk);
  EXPECT_EQ(AudioObjectTell(src), 30);
  // This time lies far beyond any frame number, so it has to be refused and not wrapped into a
  // small position.
  EXPECT_EQ(AudioObjectSeekTime(src, 1e30), kAudioFailure);
  AudioObjectDestroy(src);
  EXPECT_EQ(AudioObjectSeek(nullptr, 0), kAudioCallerError);
}

TEST(MemoryObjects, Read16MixesStereoAndScales8BitData) {
  AudioFormat stereo = Format(44100, 2, 2, 2);
  int16_t pairs[8] = {1000, 3000, -1, -1, 32767, 32767, -32768, 32767};
  AudioObject* src = AudioObjectCreateFromBuffer(&stereo, pairs, 4);
  int16_t out[8] = {};
  // The count goes in as the number of values wanted and comes back as the number delivered. Each
  // stereo frame yields one mixed value, so 4 frames give 4 although 8 were asked for.
  int32_t count = 8;
  EXPECT_EQ(AudioObjectRead16(src, out, &count), kAudioOk);
  ASSERT_EQ(count, 4);
  // Each channel is halved before the two are added, so the sum cannot overflow: 500 + 1500 is
  // 2000. The halving loses the lowest bit, which is why two channels at 32767 give 32766.
  EXPECT_EQ(out[0], 2000);
  EXPECT_EQ(out[1], -2);  // (-1 >> 1) + (-1 >> 1)
  EXPECT_EQ(out[2], 32766);
  EXPECT_EQ(out[3], -1);
  EXPECT_EQ(AudioObjectGetFullScale(src), 1);  // restored
  AudioObjectDestroy(src);

  AudioFormat bytes = Format(8000, 1, -1, 1);
  uint8_t b[3] = {0x00, 0x80, 0xFF};
  src = AudioObjectCreateFromBuffer(&bytes, b, 3);
  count = 3;
  EXPECT_EQ(AudioObjectRead16(src, out, &count), kAudioOk);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[1], 0);
  // Bytes are centred around 0x80 and then scaled by 256, so the highest, 0xFF, reaches 32512 and
  // not 32767.
  EXPECT_EQ(out[2], 127 * 256);
  AudioObjectDestroy(src);

  AudioFormat quad = Format(8000, 2, 2, 4);
  src = AudioObjectCreateFromBuffer(&quad, nullptr, 2);
  // Mixing down is offered for stereo, but a source with four channels is turned away.
  EXPECT_EQ(AudioObjectRead16(src, out, &count), kAudioNotImplemented);
  AudioObjectDestroy(src);
  AudioObject* sink = AudioObjectCreateBuffer(&stereo, nullptr, 2);
  EXPECT_EQ(AudioObjectRead16(sink, out, &count), kAudioCallerError);
  AudioObjectDestroy(sink);
}

TEST(MemoryObjects, InitMakesAMemoryObjectReadyAgain) {
  AudioFormat mono = Format(44100, 2, 2, 1);
  AudioObject* sink = AudioObjectCreateBuffer(&mono, nullptr, 8);
  AudioObjectWriteSample(sink, 5 << 16);
  AudioObjectSetFullScale(sink, 0);
  // Open state, status, full scale and position are all disturbed first, so that each check below
  // shows something Init has restored.
  sink->open = 0;
  sink->status = kAudioFailure;
  EXPECT_EQ(AudioObjectInit(sink), kAudioOk);
  EXPECT_EQ(sink->position, 0);
  EXPECT_EQ(sink->full_scale, 1);
  EXPECT_EQ(sink->open, 1);
  // A gate that has been set has a coefficient between 0 and 1, being the exponential of a
  // negative number, so -1 cannot be mistaken for one.
  EXPECT_EQ(sink->gate_coefficient, -1.0f);
  EXPECT_EQ(AudioObjectGetLength(sink), 1);  // length and capacity are the caller's to set
  EXPECT_STREQ(AudioObjectGetHandlerName(sink), "mem");
  EXPECT_EQ(AudioObjectInit(nullptr), kAudioCallerError);
  AudioObjectDestroy(sink);
}

TEST(MemoryObjects, SettersReturnWhatWasThere) {
  AudioFormat mono = Format(44100, 2, 2, 1);
  AudioObject* o = AudioObjectCreateBuffer(&mono, nullptr, 1);
  // The old setting is returned so that a caller can change it for a while and put it back.
  // SetCancel below returns a status instead.
  EXPECT_EQ(AudioObjectSetFullScale(o, 0), 1);
  EXPECT_EQ(AudioObjectSetFullScale(o, 1), 0);
  EXPECT_EQ(AudioObjectSetWriteKind(o, kAudioFileKindWav), kAudioFileKindMemory);
  EXPECT_EQ(AudioObjectGetWriteKind(o), kAudioFileKindWav);
  EXPECT_EQ(AudioObjectSetCancel(o, 1), kAudioOk);
  EXPECT_EQ(o->cancel, 1);
  EXPECT_EQ(AudioObjectIsDone(o), 0);
  AudioObject* other = AudioObjectCreateFromBuffer(&mono, nullptr, 1);
  // The comparison looks at the formats and not at the objects' roles, since one of these is a
  // sink and the other a source.
  EXPECT_TRUE(AudioObjectSameFormat(o, other));
  // A different rate is enough to make the formats differ. The change reaches just one of the
  // objects because each has its own copy of the format.
  other->format->rate = 22050;
  EXPECT_FALSE(AudioObjectSameFormat(o, other));
  EXPECT_FALSE(AudioObjectSameFormat(o, nullptr));
  AudioObjectDestroy(o);
  AudioObjectDestroy(other);
}

TEST(MemoryObjects, TheInputGateSilencesWhatStaysBelowItsThreshold) {
  AudioFormat mono = Format(1000, 2, 2, 1);
  std::vector<int16_t> quiet(50, 100), loud(50, 20000);
  AudioObject* src = AudioObjectCreateFromBuffer(&mono, quiet.data(), 50);
  // The threshold of -20 dB is a tenth of full scale, about 3277 in 16-bit terms. The quiet
  // samples at 100 stay far below it and the loud ones at 20000 lie well above.
  EXPECT_EQ(AudioObjectSetInputGate(src, 0.01f, -20.0f, 0.0f), kAudioOk);
  EXPECT_LT(src->gate_coefficient, 1.0f);
  std::vector<int32_t> got = sound_test::ReadAll(src);
  for (int32_t s : got) EXPECT_EQ(s, 0);
  AudioObjectDestroy(src);
  // Above the threshold the samples are brought to the level over the envelope.
  src = AudioObjectCreateFromBuffer(&mono, loud.data(), 50);
  AudioObjectSetInputGate(src, 0.01f, -20.0f, -6.0f);
  got = sound_test::ReadAll(src);
  // A constant signal has an envelope equal to itself, so dividing by it leaves just the level: -6
  // dB is 10^(-0.3), about 0.501 of full scale.
  EXPECT_NEAR(got.back() / 2147483647.0, 0.501, 0.01);
  AudioObjectDestroy(src);
  EXPECT_EQ(AudioObjectSetInputGate(nullptr, 1, 1, 1), kAudioCallerError);
}

// The envelope starts at the first sample's signed value and that first sample already goes through
// the envelope follower: a loud negative first sample is let through, not silenced.
TEST(MemoryObjects, TheInputGateFollowsTheFirstSampleToo) {
  AudioFormat mono = Format(1000, 2, 2, 1);
  std::vector<int16_t> values = {-20000, 20000, 0};
  AudioObject* src = AudioObjectCreateFromBuffer(&mono, values.data(), 3);
  ASSERT_EQ(AudioObjectSetInputGate(src, 0.001f, -40.0f, -6.0f), kAudioOk);
  const double k = std::exp(-1.0 / (1 * 0.001 * 0.2 * 1000));  // exp(-5)
  EXPECT_NEAR(src->gate_coefficient, k, 1e-6);
  const double level = std::pow(10.0, -6.0 / 20) * 2147483647.0;
  std::vector<int32_t> got = sound_test::ReadAll(src);
  ASSERT_EQ(got.size(), 3u);
  const double a = 20000.0 * 65536;
  // The envelope starts at -a and is then pulled toward the sample's magnitude, giving a * (1 -
  // 2k), about 0.987 a. It is positive and above the threshold, so the sample passes. Starting
  // from the magnitude instead would give exactly a and a slightly lower output.
  double envelope = -a * k + a * (1 - k);
  // The output is the sample times level over envelope, so it keeps its negative sign. The
  // tolerance is relative to the level and leaves room for the object's rounded coefficient.
  EXPECT_NEAR(got[0], -a * (level / envelope), 2e-5 * level);
  envelope = envelope * k + a * (1 - k);
  EXPECT_NEAR(got[1], a * (level / envelope), 2e-5 * level);
  EXPECT_EQ(got[2], 0);  // silence drops the envelope below the threshold at once
  AudioObjectDestroy(src);
}

}  // namespace
