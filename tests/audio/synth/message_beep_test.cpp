// The message beeps through the mixer: with the output closed the beep opens it, plays its tone out on
// a voice of its own and closes it again; with the output fed by someone else the tone only joins it.
#include "audio/synth/message_beep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/sound/dsound.h"
#include "platform/win/wintime.h"
#include "tests/audio/output/manual_audio_test_support.h"

namespace {

constexpr uint16_t kAnyKey = 0;

// A sound card's clock: each millisecond slept plays that much of the DirectSound buffer.
class PlayingClock : public MillisecondClock {
 public:
  DWORD NowMs() override { return now_; }
  void SleepMs(DWORD ms) override {
    now_ += ms ? ms : 1;
    if (!DirectSoundManualExists()) return;
    std::vector<int16_t> out(static_cast<size_t>(ms ? ms : 1) * 44100 / 1000 * 2 + 2);
    const DWORD played = DirectSoundManualPlay(static_cast<DWORD>(out.size() * 2), out.data());
    heard.insert(heard.end(), out.begin(), out.begin() + played / 2);
  }
  std::vector<int16_t> heard;

 private:
  DWORD now_ = 10000;
};

double Rms(const std::vector<int16_t>& v) {
  double sum = 0;
  for (int16_t s : v) sum += static_cast<double>(s) * s;
  return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

class MessageBeep : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_test::OpenManualAudio(16, 44100);
    SetMillisecondClock(&clock_);
  }
  void TearDown() override {
    synth_.Stop();
    SetMillisecondClock(nullptr);
    audio_test::CloseAudio();
  }
  PlayingClock clock_;
  CSynth synth_;
};

TEST_F(MessageBeep, EachKindHasItsOwnShortTone) {
  const UINT kinds[] = {0, 0x10, 0x20, 0x30, 0x40, 0xFFFFFFFFu};
  for (UINT a : kinds) {
    const MessageBeepTone t = MessageBeepToneFor(a);
    ASSERT_NE(t.data, nullptr) << a;
    EXPECT_GT(t.length, 44100u / 50) << a;  // at least 20 ms
    EXPECT_LT(t.length, 44100u / 2) << a;   // under half a second
    const std::vector<int16_t> tone(t.data, t.data + t.length);
    EXPECT_GT(Rms(tone), 2000.0) << a;
    for (uint32_t i = 0; i < kMixerReadAhead; ++i) EXPECT_EQ(t.data[t.length + i], 0) << a;
    for (UINT b : kinds)
      if (a != b) EXPECT_NE(t.data, MessageBeepToneFor(b).data);
  }
}

TEST_F(MessageBeep, WithTheOutputClosedItIsOpenedForTheToneAndClosedAfter) {
  ASSERT_FALSE(synth_.IsOutputOpen());
  PlayMessageBeep(&synth_, 0x30);
  EXPECT_NE(LastMessageBeepSerial(), 0);
  EXPECT_FALSE(synth_.IsOutputOpen());
  EXPECT_FALSE(MixerOutputOpen());
  EXPECT_EQ(MixerActiveVoices(), 0);  // played out
  EXPECT_GT(Rms(clock_.heard), 1000.0);
}

TEST_F(MessageBeep, WithTheOutputFedTheToneJoinsIt) {
  ASSERT_EQ(synth_.Start(), 1);
  const size_t before = clock_.heard.size();
  PlayMessageBeep(&synth_, 0x40);
  EXPECT_EQ(clock_.heard.size(), before);  // nothing waited for here
  const uint16_t serial = LastMessageBeepSerial();
  ASSERT_NE(serial, 0);
  MixerGetSamplePosition(serial, kAnyKey);
  EXPECT_EQ(MixerError(), MIXER_OK);  // its voice sounds
  EXPECT_TRUE(synth_.IsOutputOpen());
  EXPECT_EQ(MixerActiveVoices(), 1);
}

// The recording studio's beat: the simple beep returns at once, and the idle passes feed its output and
// close it after the tone; an output somebody else started meanwhile stays open.
TEST_F(MessageBeep, TheSimpleBeepDoesNotWaitAndTheIdleLoopClosesItsOutput) {
  for (bool songStarts : {false, true}) {
    SCOPED_TRACE(songStarts ? "the song starts while it sounds" : "alone");
    clock_.heard.clear();
    const DWORD began = timeGetTime();
    PlayMessageBeep(&synth_, 0xFFFFFFFFu);
    EXPECT_EQ(timeGetTime(), began);  // nothing waited for
    EXPECT_TRUE(synth_.IsOutputOpen());
    ASSERT_NE(LastMessageBeepSerial(), 0);
    if (songStarts) ASSERT_EQ(synth_.Start(), 1);
    for (int ms = 0; ms < 1000 && synth_.IsOutputOpen(); ++ms) {
      ServeMessageBeep(&synth_);
      Sleep(1);
    }
    EXPECT_GT(Rms(clock_.heard), 1000.0);
    EXPECT_EQ(MixerActiveVoices(), 0);  // played out
    EXPECT_EQ(synth_.IsOutputOpen(), songStarts ? 1 : 0);
    EXPECT_EQ(MixerOutputOpen(), songStarts);
    synth_.Stop();
  }
}

TEST_F(MessageBeep, NothingWithoutASynthOrAMixer) {
  PlayMessageBeep(nullptr, 0);
  audio_test::CloseAudio();
  PlayMessageBeep(&synth_, 0);
  EXPECT_FALSE(synth_.IsOutputOpen());
}

}  // namespace
