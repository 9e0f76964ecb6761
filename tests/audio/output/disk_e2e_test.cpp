// End to end over SDL's disk audio driver: a playing voice, rendered through each back end, reaches the
// output file exactly as the mixer renders it.
//
// The disk driver plays in real time, so each case writes the voice while the device is held, where the
// device reaches it only after the writing is done, and whatever is rendered later on the test's thread
// cannot touch it. A pause of this thread then costs the voice nothing.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/output/output.h"
#include "tests/audio/output/manual_audio_test_support.h"
#include "tests/audio/output/output_test_util.h"
#include "tests/support/test_support.h"

namespace {

using output_test::Reference;
using output_test::StartVoice;

constexpr int kBlocks = 64;
constexpr uint32_t kBlockBytes = 256;  // 44100 Hz, 16-bit stereo
constexpr uint32_t kVoiceBytes = kBlocks * kBlockBytes;
constexpr uint32_t kSlack = 65536;  // what the file lags behind the device, and more

class DiskOutput : public ::testing::Test {
 protected:
  DiskOutput() {
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
    path_ = plivex_test::MakeTempDir("disk") / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  ~DiskOutput() override { audio_test::CloseAudio(); }

  uintmax_t FileBytes() const {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path_, ec);
    return ec ? 0 : size;
  }

  // Lets the device play on until it has played `bytes` more, counted in the file, not in time.
  void PlayOn(uintmax_t bytes) const {
    const uintmax_t until = FileBytes() + bytes;
    while (FileBytes() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // True when the file holds `expected` as one run, starting on a frame.
  bool FileContains(const std::vector<int16_t>& expected) const {
    const std::vector<uint8_t> bytes = plivex_test::ReadBytes(path_);
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    for (size_t at = 0; at + expected.size() <= s.size(); at += 2) {
      if (std::equal(expected.begin(), expected.end(), s.begin() + static_cast<long>(at))) return true;
    }
    return false;
  }

  std::filesystem::path path_;
};

// The first buffer is made while the device is held; every later one is rendered by the notification on
// the device's own thread, before the device plays on.
TEST_F(DiskOutput, VoiceThroughWaveOut) {
  const std::vector<int16_t> expected = Reference(44100, kBlocks);
  StartVoice(44100);
  WAVE_SetMixerParams(-1, 12, 12, 0);
  SetMixerType(MIXER_TYPE_WAVEOUT);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  {
    SoundOutputHold hold;
    MixerFillDS(20, 20);  // nothing when the first notification has made the buffer already
  }
  // At most the buffer in play, then the voice's six buffers.
  PlayOn(7 * 12 * kBlockBytes + kSlack);
  MixerClose();
  EXPECT_TRUE(FileContains(expected));
}

// The voice goes out in one fill, made while the device is held with the cursor where the fill's lead takes
// in the whole of it.
TEST_F(DiskOutput, VoiceThroughDirectSound) {
  constexpr uint32_t kPrimary = 262144;
  constexpr int16_t kLead = 400;
  const std::vector<int16_t> expected = Reference(44100, kBlocks);
  DirectSoundTestScript().primaryBytes = kPrimary;
  StartVoice(44100);
  SetMixerType(MIXER_TYPE_DIRECTSOUND);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  ASSERT_EQ(MixerFillDS(kLead, kLead), 0);  // places the write position beyond the lead
  int32_t rendered = 0;
  while (rendered == 0) {
    {
      SoundOutputHold hold;
      const uint32_t play = MixerOutputPlayPosition();
      const uint32_t ahead = (MixerOutputWritePosition() + kPrimary - play) % kPrimary;
      if (ahead + kVoiceBytes <= kLead * kBlockBytes) rendered = MixerFillDS(kLead, kLead);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(rendered, kBlocks);
  PlayOn(kLead * kBlockBytes + kSlack);
  MixerClose();
  EXPECT_TRUE(FileContains(expected));
}

// The half that the driver names is filled whole while the device is held; the driver plays it next.
TEST_F(DiskOutput, VoiceThroughAsio) {
  const std::vector<int16_t> expected = Reference(44100, kBlocks);
  StartVoice(44100);
  ASIO_SetMixerParams(0, 128, 0, 0);
  SetMixerType(MIXER_TYPE_ASIO);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  int32_t rendered = 0;
  {
    SoundOutputHold hold;
    for (int32_t n; (n = MixerFillDS(16, 128)) > 0;) rendered += n;
  }
  ASSERT_EQ(MixerError(), 0);
  ASSERT_EQ(rendered, 128);
  // The rest of the half in play, then the voice at the start of this one.
  PlayOn(128 * kBlockBytes + kVoiceBytes + kSlack);
  MixerClose();
  EXPECT_TRUE(FileContains(expected));
}

}  // namespace
