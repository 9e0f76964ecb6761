// End to end: two samples mapped to notes, a looping phrase that plays them, the notes handed to the
// synth at the song tick of each block, and the output pumped into the manual DirectSound buffer. The
// notes' onsets must sound at the frames their ticks name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/framework/collections.h"
#include "platform/sound/dsound.h"
#include "platform/sound/sound_device.h"
#include "sample_test_support.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/track.h"
#include "track_test_support.h"

namespace {

using sample_test::NewSample;
using sample_test::SampleTest;

constexpr BYTE kOn = 0x90;
constexpr BYTE kOff = 0x80;
constexpr int64_t kTicksPerSecond = 960;  // 120 BPM at 480 ticks a beat
constexpr int64_t kRate = 44100;
constexpr int kBlockFrames = 64;
constexpr int kSubBlockFrames = 16;

struct Onset {
  int64_t frame;
  int sign;  // +1 the first sample, -1 the second
};

class SampleEndToEnd : public SampleTest {
 protected:
  SampleEndToEnd() {
    MixerClose();
    MixerOutputResetForTests();
    SoundResetForTests();
    SoundSetManualMode(true);
    ResetSynthEngine();
    MixerOpen(32, 44100);
  }
  ~SampleEndToEnd() override {
    MixerClose();
    MixerOutputResetForTests();
    SoundResetForTests();
  }
};

TEST_F(SampleEndToEnd, PhraseNotesSoundAtTheirFrames) {
  // Ticks that are multiples of 1024 fall on block boundaries at 120 BPM (1024 ticks = 735 blocks).
  const std::vector<int16_t> up(3000, 12000), down(3000, -12000);
  CSample* first = NewSample(up, 44100);
  first->SetLowKey(60);
  first->SetHighKey(60);
  CSample* second = NewSample(down, 44100);
  second->SetLowKey(64);
  second->SetHighKey(64);
  second->SetKeyTracking(1);
  CObArray samples;
  samples.Add(first);
  samples.Add(second);
  CSynth synth;
  synth.BuildKeyMap(samples);

  CTrack phrase;
  track_test::Fill(phrase, {{0, kOn, 60, 100},
                            {400, kOff, 60, 64},
                            {1024, kOn, 64, 100},
                            {1400, kOff, 64, 64},
                            {2048, kOn, 60, 90},
                            {2400, kOff, 60, 64},
                            {3072, kOn, 64, 110},
                            {3400, kOff, 64, 64}});
  phrase.SetLoopLength(4096);
  phrase.Start(0);
  phrase.SetPlayMode(kPlayOn);

  ASSERT_EQ(synth.Start(), 1);
  // What the output has played: silence up to where the first fill placed the write position.
  const int64_t lead = MixerOutputWritePosition() / 4;
  const int64_t totalFrames = 2 * 4096 * kRate / kTicksPerSecond;
  std::vector<int16_t> played;
  played.reserve(static_cast<size_t>(2 * (totalFrames + lead + 4096)));
  int64_t rendered = 0;
  CMidiEventBuffer events;
  std::vector<int16_t> chunk(kBlockFrames * 2);
  while (rendered < totalFrames) {
    const auto tick = static_cast<DWORD>(rendered * kTicksPerSecond / kRate);
    phrase.GetEvents(tick, events);
    for (int i = 0; i < events.GetMessageCount(); ++i) {
      const BYTE* m = events.GetMessage(i);
      if ((m[0] & 0xF0) == kOn) synth.NoteOn(m[0] & 0x0F, m[1], m[2], 0, tick);
      if ((m[0] & 0xF0) == kOff) synth.NoteOff(m[0] & 0x0F, m[1], m[2]);
    }
    rendered += static_cast<int64_t>(synth.Pump()) * kBlockFrames;
    ASSERT_EQ(DirectSoundManualPlay(kBlockFrames * 4, chunk.data()), static_cast<DWORD>(kBlockFrames * 4));
    played.insert(played.end(), chunk.begin(), chunk.end());
  }
  synth.Stop();

  // Onsets: the first sounding frame after at least a block of silence.
  std::vector<Onset> heard;
  int64_t quiet = kBlockFrames;
  for (size_t f = 0; 2 * f + 1 < played.size(); ++f) {
    const int sum = played[2 * f] + played[2 * f + 1];
    if (std::abs(sum) < 100) {
      ++quiet;
      continue;
    }
    if (quiet >= kBlockFrames) heard.push_back({static_cast<int64_t>(f) - lead, sum > 0 ? 1 : -1});
    quiet = 0;
  }
  std::vector<Onset> expected;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 4; ++k) {
      expected.push_back({(pass * 4096 + k * 1024) * kRate / kTicksPerSecond, k % 2 == 0 ? 1 : -1});
    }
  }
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(heard[i].frame), static_cast<double>(expected[i].frame), kSubBlockFrames)
        << i;
    EXPECT_EQ(heard[i].sign, expected[i].sign) << i;
  }
}

}  // namespace
