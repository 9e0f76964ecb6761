// End to end over SDL's disk audio driver: a playing voice, rendered through each back end, reaches the
// output file exactly as the mixer renders it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/audio/output/output_test_util.h"
#include "tests/support/test_support.h"

namespace {

using output_test::Reference;
using output_test::StartVoice;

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
  ~DiskOutput() override {
    MixerClose();
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
  }

  bool FileHolds(uintmax_t bytes) const {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path_, ec);
    return !ec && size >= bytes;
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

constexpr int kBlocks = 64;

TEST_F(DiskOutput, VoiceThroughWaveOut) {
  const std::vector<int16_t> expected = Reference(44100, kBlocks);
  StartVoice(44100);
  WAVE_SetMixerParams(-1, 12, 12, 0);
  SetMixerType(MIXER_TYPE_WAVEOUT);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  MixerFillDS(20, 20);
  while (!FileHolds((kBlocks + 24) * 256)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  MixerClose();
  EXPECT_TRUE(FileContains(expected));
}

// The polled back ends keep a lead far beyond any pause of this thread.
TEST_F(DiskOutput, VoiceThroughDirectSound) {
  const std::vector<int16_t> expected = Reference(44100, kBlocks);
  DirectSoundTestScript().primaryBytes = 262144;
  StartVoice(44100);
  SetMixerType(MIXER_TYPE_DIRECTSOUND);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  while (!FileHolds(262144 / 8 + 400 * 256 + kBlocks * 256)) {
    MixerFillDS(400, 400);
    ASSERT_EQ(MixerError(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  MixerClose();
  EXPECT_TRUE(FileContains(expected));
}

TEST_F(DiskOutput, VoiceThroughAsio) {
  const std::vector<int16_t> expected = Reference(44100, kBlocks);
  StartVoice(44100);
  ASIO_SetMixerParams(0, 128, 0, 0);
  SetMixerType(MIXER_TYPE_ASIO);
  MixerOpenDS(nullptr);
  ASSERT_EQ(MixerError(), 0);
  while (!FileHolds(3 * 128 * 256)) {
    MixerFillDS(16, 128);
    ASSERT_EQ(MixerError(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  MixerClose();
  EXPECT_TRUE(FileContains(expected));
}

}  // namespace
