// PlaySound over the manual-mode waveOut device: a WAV file plays once, SND_NOSTOP refuses while it
// plays and starts again once it has ended, PlaySound(nullptr) stops it and gives the device back, and
// files that are not PCM WAV do not play.
#include "platform/sound/playsound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/sound/waveout.h"
#include "platform/win/paths.h"
#include "tests/support/test_support.h"

namespace {

// Builds small mono 16-bit WAV images in memory, writes them to a temporary folder and plays them
// by Windows path. The samples given to the builder are the bytes expected back from
// WaveOutManualDone, which ends a buffer on demand, so no test waits for real time to pass. The
// sound calls take no handle and share one state, so the fixture resets it on both sides of a
// test.
std::vector<uint8_t> Wave(const std::vector<int16_t>& samples, uint32_t fmtSize) {
  std::vector<uint8_t> b;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows it: six samples with an 18-byte format give 4 + 8 + 18 + 8 +
  // 12 = 50.
  put32(4 + 8 + fmtSize + 8 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(fmtSize);
  put16(1);
  put16(1);
  put32(44100);
  // Bytes per second must agree with the other fields: 44100 frames of 2 bytes.
  put32(88200);
  put16(2);
  put16(16);
  // A size of 18 adds two zero bytes, the cbSize field of WAVEFORMATEX; 16 adds none.
  for (uint32_t i = 16; i < fmtSize; ++i) b.push_back(0);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(data);
  for (int16_t s : samples) put16(static_cast<uint16_t>(s));
  return b;
}

class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundResetForTests();
    SoundSetManualMode(true);
    folder_ = plivex_test::MakeTempDir("playsound");
  }
  void TearDown() override {
    // Stops a sound that a failed assertion may have left playing.
    PlaySound(nullptr, nullptr, 0);
    SoundResetForTests();
    std::filesystem::remove_all(folder_);
  }
  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    plivex_test::WriteBytes(folder_ / name, bytes);
    return LinuxPathToWindows((folder_ / name).string());
  }
  std::filesystem::path folder_;
};

TEST_F(PlaySoundTest, NoStopRefusesWhilePlayingAndStartsAgainAfterTheEnd) {
  const std::vector<int16_t> samples = {1, -2, 3, -4, 5, -6};
  const std::string path = Write("take.wav", Wave(samples, 18));
  ASSERT_TRUE(PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_TRUE(SoundIsPlaying());
  EXPECT_FALSE(PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
  int16_t played[6] = {};
  ASSERT_NE(WaveOutManualDone(played, sizeof played), nullptr);
  EXPECT_EQ(std::memcmp(played, samples.data(), sizeof played), 0);
  EXPECT_FALSE(SoundIsPlaying());
  EXPECT_TRUE(PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
  EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));
  EXPECT_FALSE(SoundIsPlaying());
  EXPECT_FALSE(SoundDeviceClaimed());
}

TEST_F(PlaySoundTest, OnlyPcmWaveFilesPlay) {
  std::vector<uint8_t> notWave = Wave({1, 2}, 16);
  // Offset 8 skips "RIFF" and the size, so only the form type changes.
  std::memcpy(notWave.data() + 8, "AIFF", 4);
  std::vector<uint8_t> truncated = Wave({1, 2, 3, 4}, 16);
  // The data header still claims 8 bytes while only 4, two samples, remain.
  truncated.resize(truncated.size() - 4);  // a cut-short take keeps what it holds
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    BOOL plays;
  } cases[] = {{"a.wav", notWave, FALSE}, {"b.wav", {}, FALSE}, {"c.wav", truncated, TRUE}};
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    EXPECT_EQ(PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC), c.plays) << c.name;
    // Stops the playing case so that the next one starts from silence.
    PlaySound(nullptr, nullptr, 0);
  }
  EXPECT_FALSE(PlaySound("C:\\no\\such.wav", nullptr, SND_FILENAME | SND_ASYNC));
}

}  // namespace
