// The one-sentence description of a WAV file, read from real files through the sound library.
#include "audio/soundobj/wave_file_facts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/audio/soundobj/sound_test_util.h"
#include "tests/support/test_support.h"

using namespace sound_test;

namespace {

TEST(WaveFileFacts, DescriptionsOfFilesOnDisk) {
  SetWaveFileReader(ReadWaveFileFacts);
  const std::filesystem::path dir = plivex_test::MakeTempDir("wavefacts");
  struct Case {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    size_t dataBytes;
    const char* text;
  };
  // 1,048,576 bytes of 16-bit stereo at 44.1 kHz are 5.94 s; the form switches at 1000 KB.
  const Case cases[] = {
      {"big.wav", 2, 44100, 16, 1048576,
       "A 44.1 KHz, 16-bit, stereo wav file,\n5.9 seconds long (1.0 Meg.)."},
      {"small.WAV", 2, 44100, 16, 512000,
       "A 44.1 KHz, 16-bit, stereo wav file,\n2.9 seconds long (500 Kbytes)."},
      {"below.wav", 1, 22050, 8, 1023999,
       "A 22.1 KHz, 8-bit, mono wav file,\n46.4 seconds long (999 Kbytes)."},
      {"at.wav", 1, 22050, 8, 1024000, "A 22.1 KHz, 8-bit, mono wav file,\n46.4 seconds long (1.0 Meg.)."},
  };
  for (const Case& c : cases) {
    WavShape header;
    header.channels = c.channels;
    header.rate = c.rate;
    header.bits = c.bits;
    plivex_test::WriteBytes(dir / c.name, Wav(header, Bytes(c.dataBytes, 0x80)));
    EXPECT_EQ(DescribeWaveFile(Win(dir / c.name).c_str()), c.text) << c.name;
  }

  // Not a sound file, no such file, not named .wav: no description.
  plivex_test::WriteBytes(dir / "text.wav", Bytes(200, 'x'));
  EXPECT_EQ(DescribeWaveFile(Win(dir / "text.wav").c_str()), "");
  EXPECT_EQ(DescribeWaveFile(Win(dir / "none.wav").c_str()), "");
  std::filesystem::copy_file(dir / "big.wav", dir / "big.snd");
  EXPECT_EQ(DescribeWaveFile(Win(dir / "big.snd").c_str()), "");
  SetWaveFileReader(nullptr);
}

}  // namespace
