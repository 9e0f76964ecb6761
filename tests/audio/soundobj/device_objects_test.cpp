// Device sound objects over the manual-mode waveOut and waveIn stand-ins: what is written is what the
// device plays, what the device records is what is read, formats the device refuses give 4, and the
// device's refusals give their statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "platform/sound/sound_device.h"
#include "platform/sound/wavein.h"
#include "platform/sound/waveout.h"

namespace {

using ObjectPtr = std::unique_ptr<AudioObject, int32_t (*)(AudioObject*)>;
// The deleter is a plain function pointer, so a unique_ptr must be given it at construction, which
// is why even a null object goes through here. unique_ptr skips the deleter when it holds null,
// and it discards the status the destroy call returns.
ObjectPtr Own(AudioObject* o) { return ObjectPtr(o, &AudioObjectDestroy); }

// Fields not set here stay zero through the value initialization. The byte count is narrowed to 16
// bits, so callers pass small values.
AudioFormat Format(float rate, int32_t bytes, int32_t encoding, int32_t channels) {
  AudioFormat f{};
  f.rate = rate;
  f.bytes_per_sample = static_cast<int16_t>(bytes);
  f.encoding = encoding;
  f.channels = channels;
  return f;
}

// Left-justified samples whose top 16 bits count up (and wrap), so each played value names its index.
std::vector<int32_t> Ramp16(int32_t n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  // The shift is done on an unsigned value so that the wrap is well defined. Sample 0 is -30000,
  // sample 8966 is 32762, and sample 8967 would be 32769 and so becomes -32767. The low half
  // 0x1234 is noise that must not show up in 16-bit playback.
  for (int32_t i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<uint32_t>(i * 7 - 30000) << 16) | 0x1234;
  return v;
}

// The sound layer's state is global, so it is reset on both sides of a test. Objects local to a
// test body are destroyed before the fixture is, so their devices are let go before the final
// reset.
class DeviceObjectTest : public ::testing::Test {
 protected:
  DeviceObjectTest() {
    SoundResetForTests();
    SoundSetManualMode(true);
  }
  ~DeviceObjectTest() override { SoundResetForTests(); }

  // Writes `samples` to the output until the write reports them all, finishing headers in between;
  // returns the bytes the device played.
  static std::vector<uint8_t> Play(AudioObject* out, const std::vector<int32_t>& samples, int* steps) {
    std::vector<uint8_t> played;
    // Room for one full header of 16-bit sound: 6144 samples of 2 bytes.
    uint8_t block[12288];
    *steps = 0;
    // The bound turns a write that never completes into a test failure instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
      int32_t written = -1;
      // The whole vector is passed again on each call. The count stays 0 while sound is still to
      // be played and then jumps to the full size, so a partial count is a failure here.
      EXPECT_EQ(AudioObjectWrite(out, samples.data(), static_cast<int32_t>(samples.size()), &written),
                kAudioOk);
      ++*steps;
      if (written == static_cast<int32_t>(samples.size())) return played;
      EXPECT_EQ(written, 0);
      const WAVEHDR* h = WaveOutManualDone(block, sizeof block);
      // A null header means nothing finished in this step. Otherwise the header's own length is
      // used, because the last header of a batch is usually shorter than the block.
      if (h) played.insert(played.end(), block, block + h->dwBufferLength);
    }
    ADD_FAILURE() << "playback never finished";
    return played;
  }
};

TEST_F(DeviceObjectTest, SixteenBitStereoPlaysSampleForSample) {
  const AudioFormat f = Format(22050, 2, kAudioEncodingSigned, 2);
  ObjectPtr out = Own(AudioObjectOpenOutputDevice(&f));
  ASSERT_EQ(AudioObjectGetError(out.get()), kAudioOk);
  EXPECT_TRUE(AudioObjectIsDevice(out.get()));
  const WAVEFORMATEX w = WaveOutManualFormat();
  EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(w.nChannels, 2);
  EXPECT_EQ(w.wBitsPerSample, 16);
  EXPECT_EQ(w.nSamplesPerSec, 22050u);
  // 2 channels of 2 bytes make a 4-byte frame, and 22050 frames of 4 bytes make 88200 bytes a
  // second.
  EXPECT_EQ(w.nBlockAlign, 4);
  EXPECT_EQ(w.nAvgBytesPerSec, 88200u);

  // More than sixteen headers' worth, so finished headers are refilled.
  const std::vector<int32_t> sent = Ramp16(6144 * 20 + 10);
  int steps = 0;
  const std::vector<uint8_t> played = Play(out.get(), sent, &steps);
  ASSERT_EQ(played.size(), sent.size() * 2);
  for (size_t i = 0; i < sent.size(); ++i) {
    // The device gets little-endian 16-bit samples holding the top half of each source value.
    // Sample 0 is -30000, or 0x8AD0, so its bytes are D0 then 8A.
    const int16_t v = static_cast<int16_t>(played[2 * i] | (played[2 * i + 1] << 8));
    ASSERT_EQ(v, static_cast<int16_t>(sent[i] >> 16)) << i;
  }
  EXPECT_EQ(WaveOutManualQueued(), 0);
  // The next write starts a new batch.
  const std::vector<int32_t> again = Ramp16(100);
  // 100 samples of 2 bytes give exactly 200, so nothing of the first batch is played again.
  EXPECT_EQ(Play(out.get(), again, &steps).size(), 200u);
}

TEST_F(DeviceObjectTest, EightBitSamplesPlayUnsignedUnlessSigned) {
  struct Case {
    int32_t encoding;
    // XOR mask between the signed top byte of a sample and the byte played. With 0x80 a signed
    // zero plays as 0x80, the midpoint of unsigned sound; with 0 the byte passes through
    // unchanged.
    uint8_t flip;
  };
  for (const Case& c :
       {Case{kAudioEncodingUnset, 0x80}, Case{kAudioEncodingUnsigned, 0x80}, Case{kAudioEncodingSigned, 0}}) {
    const AudioFormat f = Format(8000, 1, c.encoding, 1);
    ObjectPtr out = Own(AudioObjectOpenOutputDevice(&f));
    ASSERT_EQ(AudioObjectGetError(out.get()), kAudioOk);
    std::vector<int32_t> sent(300);
    // 13 is odd, so the low byte of i * 13 runs through all 256 values within the 300 samples, and
    // the sign change is tested over the full range. Sample 1 is 0x0D and plays as 0x8D when
    // flipped.
    for (size_t i = 0; i < sent.size(); ++i)
      sent[i] = static_cast<int32_t>(static_cast<uint32_t>(i * 13) << 24);
    int steps = 0;
    const std::vector<uint8_t> played = Play(out.get(), sent, &steps);
    ASSERT_EQ(played.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
      ASSERT_EQ(played[i], static_cast<uint8_t>((sent[i] >> 24) ^ c.flip)) << c.encoding << " " << i;
  }
}

TEST_F(DeviceObjectTest, FormatsTheDeviceRefusesGiveFour) {
  struct Case {
    const char* what;
    AudioFormat format;
    bool input;
  };
  // For the wide input, 96000 frames of 4 bytes are 384000 bytes a second, so half a second needs
  // 192000 bytes, while sixteen headers of 7168 hold 114688.
  const Case cases[] = {
      {"32-bit", Format(22050, 4, kAudioEncodingSigned, 2), false},
      {"24-bit", Format(22050, 3, kAudioEncodingSigned, 2), false},
      {"mu-law", Format(8000, 1, kAudioEncodingUlaw, 1), false},
      {"A-law", Format(8000, 1, kAudioEncodingAlaw, 1), true},
      {"four channels", Format(22050, 2, kAudioEncodingSigned, 4), false},
      {"no channels", Format(22050, 2, kAudioEncodingSigned, -1), true},
      {"no rate", Format(0, 2, kAudioEncodingSigned, 1), true},
      // Half a second of this does not fit the sixteen input headers.
      {"wide input span", Format(96000, 2, kAudioEncodingSigned, 2), true},
  };
  for (const Case& c : cases) {
    ObjectPtr o =
        Own(c.input ? AudioObjectOpenInputDevice(&c.format) : AudioObjectOpenOutputDevice(&c.format));
    EXPECT_EQ(AudioObjectGetError(o.get()), kAudioCallerError) << c.what;
    // Both directions are checked whichever one the case opened: a refused format must leave no
    // device open.
    EXPECT_FALSE(WaveOutManualOpen() || WaveInManualOpen()) << c.what;
  }
  // The same rate fits as an output, which has no span to check.
  const AudioFormat wide = Format(96000, 2, kAudioEncodingSigned, 2);
  // The temporary owner lives until the end of the full expression, so the raw pointer is still
  // valid while the error is read.
  EXPECT_EQ(AudioObjectGetError(Own(AudioObjectOpenOutputDevice(&wide)).get()), kAudioOk);
}

TEST_F(DeviceObjectTest, ADeviceThatCannotBeOpenedGivesTwoAndRefusesItsOperationsWithFive) {
  // The refusal has to be scripted before the open, since it is the open call that meets it.
  WaveOutTestScript().open = MMSYSERR_ALLOCATED;
  const AudioFormat f = Format(22050, 2, kAudioEncodingSigned, 2);
  ObjectPtr out = Own(AudioObjectOpenOutputDevice(&f));
  EXPECT_EQ(AudioObjectGetError(out.get()), kAudioOutOfMemory);
  // The object still exists after a failed open, and its device operations report a status of
  // their own rather than repeating the open's.
  EXPECT_EQ(AudioObjectPauseDevice(out.get()), kAudioInternalError);
  EXPECT_EQ(AudioObjectResumeDevice(out.get()), kAudioInternalError);
  EXPECT_EQ(AudioObjectStopDevice(out.get()), kAudioInternalError);
  WaveInTestScript().open = MMSYSERR_NOMEM;
  ObjectPtr in = Own(AudioObjectOpenInputDevice(&f));
  EXPECT_EQ(AudioObjectGetError(in.get()), kAudioOutOfMemory);
  EXPECT_EQ(AudioObjectStartDevice(in.get()), kAudioInternalError);
}

TEST_F(DeviceObjectTest, PauseHoldsPlaybackAndARefusalGivesEleven) {
  const AudioFormat f = Format(22050, 2, kAudioEncodingSigned, 1);
  ObjectPtr out = Own(AudioObjectOpenOutputDevice(&f));
  const std::vector<int32_t> sent = Ramp16(20000);
  int32_t written = -1;
  ASSERT_EQ(AudioObjectWrite(out.get(), sent.data(), 20000, &written), kAudioOk);
  // Queued is not the same as written: the samples have been handed to the device, but the count
  // stays 0 until they have played.
  EXPECT_EQ(written, 0);
  // 20000 samples fill three headers, 18432 samples, and leave 1568 for a fourth.
  EXPECT_EQ(WaveOutManualQueued(), 4);  // 6144 samples a header
  EXPECT_EQ(AudioObjectPauseDevice(out.get()), kAudioOk);
  EXPECT_TRUE(WaveOutManualPaused());
  // While paused, no header can finish, so there is none to return. The null block means the
  // played bytes are not wanted.
  EXPECT_EQ(WaveOutManualDone(nullptr, 0), nullptr);
  EXPECT_EQ(AudioObjectResumeDevice(out.get()), kAudioOk);
  EXPECT_NE(WaveOutManualDone(nullptr, 0), nullptr);
  // Scripted after a pause and resume that worked, so the refusal is met by an open, running
  // device.
  WaveOutTestScript().pause = MMSYSERR_ERROR;
  EXPECT_EQ(AudioObjectPauseDevice(out.get()), kAudioHardwareError);
  WaveOutTestScript().restart = MMSYSERR_ERROR;
  EXPECT_EQ(AudioObjectResumeDevice(out.get()), kAudioHardwareError);
  // The refusal is kept as the object's error as well as being returned by the call.
  EXPECT_EQ(AudioObjectGetError(out.get()), kAudioHardwareError);
  // Stopping takes back what was queued; destroying closes the device.
  EXPECT_EQ(AudioObjectStopDevice(out.get()), kAudioOk);
  EXPECT_EQ(WaveOutManualQueued(), 0);
  // Destroyed by hand so that the closing can be seen before the fixture resets everything.
  out.reset();
  EXPECT_FALSE(WaveOutManualOpen());
}

TEST_F(DeviceObjectTest, StoppingAPlayMovesTheSourceBackToWhereTheSoundWasCut) {
  // At 1000 Hz mono a second is 1000 samples, so times in seconds turn into positions by eye.
  const AudioFormat f = Format(1000, 2, kAudioEncodingSigned, 1);
  ObjectPtr out = Own(AudioObjectOpenOutputDevice(&f));
  std::vector<int32_t> data = Ramp16(30000);
  std::vector<int16_t> stored(data.size());
  for (size_t i = 0; i < data.size(); ++i) stored[i] = static_cast<int16_t>(data[i] >> 16);
  ObjectPtr source = Own(AudioObjectCreateFromBuffer(&f, stored.data(), 30000));
  // From 2 s for 20 s: samples 2000 to 22000, in headers of 6144.
  ASSERT_EQ(AudioObjectPlayDevice(out.get(), source.get(), 2.0, 20.0), kAudioOk);
  EXPECT_EQ(WaveOutManualQueued(), 4);
  // The source is read ahead as headers are queued, so its position is already at the end of the
  // request, 2000 + 20000, before anything has played.
  EXPECT_EQ(AudioObjectTell(source.get()), 22000);
  ASSERT_NE(WaveOutManualDone(nullptr, 0), nullptr);  // 2000 .. 8144 played
  EXPECT_EQ(AudioObjectStopDevice(out.get()), kAudioOk);
  EXPECT_EQ(AudioObjectTell(source.get()), 8144);
  // Out-of-range requests are clamped to the source.
  ASSERT_EQ(AudioObjectPlayDevice(out.get(), source.get(), 29.9, 100.0), kAudioOk);
  uint8_t block[12288];
  const WAVEHDR* h = WaveOutManualDone(block, sizeof block);
  ASSERT_NE(h, nullptr);
  // The start at 29.9 s is sample 29900 of 30000, so the 100 s asked for shrink to 100 samples, or
  // 200 bytes.
  EXPECT_EQ(h->dwBufferLength, 200u);
  EXPECT_EQ(static_cast<int16_t>(block[0] | (block[1] << 8)), stored[29900]);
  // The source ends at 30 s, so a start at 40 s leaves nothing to play, and that is reported as
  // end of file rather than success.
  EXPECT_EQ(AudioObjectPlayDevice(out.get(), source.get(), 40.0, 1.0), kAudioEndOfFile);
}

// Appends each status, so a test can check how often the callback was made as well as what it was
// told. The value pointer must be a vector of int32_t.
void Done(int32_t status, void* value) { static_cast<std::vector<int32_t>*>(value)->push_back(status); }

TEST_F(DeviceObjectTest, TheDoneCallbackHearsWhenPlaybackRunsOut) {
  const AudioFormat f = Format(8000, 2, kAudioEncodingSigned, 1);
  ObjectPtr out = Own(AudioObjectOpenOutputDevice(&f));
  std::vector<int32_t> told;
  ASSERT_EQ(AudioObjectSetDeviceDoneCallback(out.get(), &Done, &told), kAudioOk);
  const std::vector<int32_t> sent = Ramp16(10);
  int32_t written = -1;
  EXPECT_EQ(AudioObjectWrite(out.get(), sent.data(), 10, &written), kAudioOk);
  EXPECT_TRUE(told.empty());
  ASSERT_NE(WaveOutManualDone(nullptr, 0), nullptr);
  // The only header has finished by now, so this write finds playback run out. In Play, where no
  // callback is set, the same situation reports the full count; here the end is told through the
  // callback, once, and the count stays 0.
  EXPECT_EQ(AudioObjectWrite(out.get(), sent.data(), 10, &written), kAudioOk);
  EXPECT_EQ(told, std::vector<int32_t>{kAudioEndOfFile});
  EXPECT_EQ(written, 0);
}

TEST_F(DeviceObjectTest, ARefusedWriteIsTheObjectsStatus) {
  const AudioFormat f = Format(8000, 2, kAudioEncodingSigned, 1);
  ObjectPtr out = Own(AudioObjectOpenOutputDevice(&f));
  WaveOutTestScript().write = MMSYSERR_ERROR;
  const std::vector<int32_t> sent = Ramp16(10);
  int32_t written = -1;
  // With the single header refused, the failure comes back from the write itself, no samples are
  // counted and nothing is left in the queue.
  EXPECT_EQ(AudioObjectWrite(out.get(), sent.data(), 10, &written), kAudioHardwareError);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(WaveOutManualQueued(), 0);
}

struct Recorder {
  ObjectPtr in = Own(nullptr);
  explicit Recorder(const AudioFormat& f) : in(Own(AudioObjectOpenInputDevice(&f))) {}
  // The result is cut to the count actually read, so its size tells a short read from a full one.
  // The count starts at 0, so a read that sets nothing yields an empty vector.
  std::vector<int32_t> Read(int32_t count, int32_t* status) {
    std::vector<int32_t> got(static_cast<size_t>(count));
    int32_t n = 0;
    *status = AudioObjectRead(in.get(), got.data(), count, &n);
    got.resize(static_cast<size_t>(n));
    return got;
  }
};

TEST_F(DeviceObjectTest, RecordedBytesAreReadInTheOrderTheyWereRecorded) {
  // Half a second of 8000 Hz 16-bit stereo is 16000 bytes: three headers of 7168.
  const AudioFormat f = Format(8000, 2, kAudioEncodingSigned, 2);
  Recorder r(f);
  ASSERT_EQ(AudioObjectGetError(r.in.get()), kAudioOk);
  EXPECT_EQ(AudioObjectStartDevice(r.in.get()), kAudioOk);
  EXPECT_TRUE(WaveInManualStarted());
  EXPECT_EQ(WaveInManualQueued(), 3);
  EXPECT_EQ(AudioObjectStartDevice(r.in.get()), kAudioOk);  // already running
  // Five headers' worth of bytes as 16-bit samples; the three captures below take four and a half
  // of them.
  std::vector<int16_t> pcm(7168 * 5 / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 3 - 20000);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  size_t at = 0;
  std::vector<int32_t> got;
  // Moves on through the same bytes at each call, so successive captures form one continuous
  // recording. It also checks that the device had room for the whole piece.
  auto capture = [&](size_t n) {
    EXPECT_EQ(WaveInManualCapture(bytes + at, static_cast<DWORD>(n)), n);
    at += n;
  };
  auto read_all = [&](int32_t* status) {
    // Reads in pieces until the staged data is used up.
    for (int guard = 0; guard < 100; ++guard) {
      std::vector<int32_t> piece = r.Read(1000, status);
      got.insert(got.end(), piece.begin(), piece.end());
      // A piece shorter than asked for means the data has run out. The first 7168 samples come as
      // seven pieces of 1000 and one of 168.
      if (*status != kAudioOk || piece.size() < 1000) break;
    }
  };
  int32_t status = -1;
  capture(7168 * 2);  // headers 0 and 1
  read_all(&status);
  EXPECT_EQ(status, kAudioOk);
  EXPECT_EQ(got.size(), 7168u);
  // Four headers' worth passes through three headers only if header 0 was given back to the device
  // after its data was read; otherwise this capture would come up short.
  capture(7168 * 2);  // header 2, then header 0 again
  read_all(&status);
  EXPECT_EQ(status, kAudioOk);
  capture(7168 / 2);  // header 1, half full: not handed back yet
  read_all(&status);
  // The half-full header adds nothing: the total is still the 14336 samples of the four completed
  // headers.
  ASSERT_EQ(got.size(), 7168u * 2);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int32_t>(pcm[i]) << 16) << i;
  // Stopping hands back the part-filled header; the next run starts afresh.
  EXPECT_EQ(AudioObjectStopDevice(r.in.get()), kAudioOk);
  EXPECT_FALSE(WaveInManualStarted());
}

TEST_F(DeviceObjectTest, EveryBufferFullIsReportedAfterTheData) {
  const AudioFormat f = Format(8000, 1, kAudioEncodingUnset, 1);  // 4000 bytes: one header
  Recorder r(f);
  ASSERT_EQ(AudioObjectStartDevice(r.in.get()), kAudioOk);
  std::vector<uint8_t> pcm(7168);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(WaveInManualCapture(pcm.data(), 7168), 7168u);
  EXPECT_EQ(WaveInManualCapture(pcm.data(), 10), 0u);  // nowhere to record: dropped
  int32_t status = -1;
  // Asks for more than was recorded, so one read returns the 7168 good samples together with the
  // status that tells of the loss.
  std::vector<int32_t> got = r.Read(8000, &status);
  EXPECT_EQ(status, kAudioDroppedSamples);
  EXPECT_STREQ(AudioStatusText(status), "Dropped samples");
  ASSERT_EQ(got.size(), 7168u);
  // Unsigned bytes are read as signed, left-justified samples: 0x80 becomes 0, 0xFF becomes
  // 0x7F000000 and 0 becomes the most negative value.
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], static_cast<int32_t>((pcm[i] ^ 0x80) << 24) >> 0) << i;
  // The header went back to the device, which records into it again.
  EXPECT_EQ(WaveInManualCapture(pcm.data(), 10), 10u);
}

TEST_F(DeviceObjectTest, AFailedStartOrResetGivesSix) {
  const AudioFormat f = Format(8000, 2, kAudioEncodingSigned, 1);
  Recorder r(f);
  // The start is made to fail first when buffers are handed over, then at the device's own start;
  // both give the same status.
  WaveInTestScript().addBuffer = MMSYSERR_NOMEM;
  EXPECT_EQ(AudioObjectStartDevice(r.in.get()), kAudioFileError);
  WaveInTestScript().addBuffer = 0;
  WaveInTestScript().start = MMSYSERR_ERROR;
  EXPECT_EQ(AudioObjectStartDevice(r.in.get()), kAudioFileError);
  WaveInTestScript().start = 0;
  // Succeeds once the refusals are cleared, so a failed start does not spoil the object for a
  // later one.
  EXPECT_EQ(AudioObjectStartDevice(r.in.get()), kAudioOk);
  WaveInTestScript().reset = MMSYSERR_ERROR;
  EXPECT_EQ(AudioObjectStopDevice(r.in.get()), kAudioFileError);
  // Cleared so that the recorder's destruction at the end of the test does not meet the scripted
  // refusal.
  WaveInTestScript().reset = 0;
  // Devices take no part in positions or 16-bit reads.
  int16_t frames[4];
  int32_t count = 4;
  EXPECT_EQ(AudioObjectRead16(r.in.get(), frames, &count), kAudioNotImplemented);
  EXPECT_EQ(AudioObjectSeek(r.in.get(), 0), kAudioCallerError);
}

}  // namespace
