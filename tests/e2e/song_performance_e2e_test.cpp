// End to end, without a screen: a song of two synthetic tracks on the injected clock, its slots
// engaged and released by studio codes through the command stack while the performance is recorded,
// then the recording played back. The playback must hand the synthesiser the same notes at the same
// ticks as the live performance, and both must sound in the output device (the manual DirectSound
// buffer, played by the clock as it moves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/sound/dsound.h"
#include "platform/sound/sound_device.h"
#include "platform/win/wintime.h"
#include "tests/song/song_test_support.h"

namespace {

using song_test::kOff;
using song_test::kOn;
using song_test::Note;
using song_test::TapSample;

constexpr DWORD kRate = 44100;
constexpr DWORD kRate120 = 246;  // the clock rate at 120 BPM

// The studio's millisecond clock, and the sound card that plays what the mixer wrote as it moves.
class DeviceClock : public MillisecondClock {
 public:
  explicit DeviceClock(DWORD start) : now_(start), previous_(GetMillisecondClock()) {
    SetMillisecondClock(this);
  }
  ~DeviceClock() override { SetMillisecondClock(previous_); }
  DWORD NowMs() override { return now_; }
  void SleepMs(DWORD ms) override { Advance(ms); }
  void Advance(DWORD ms) {
    for (DWORD i = 0; i < ms; ++i) {
      ++now_;
      due_ += kRate;
      const DWORD frames = static_cast<DWORD>(due_ / 1000);
      due_ %= 1000;
      if (!frames || !DirectSoundManualExists() || !DirectSoundManualPlaying()) continue;
      std::vector<int16_t> chunk(frames * 2);
      const DWORD bytes = DirectSoundManualPlay(frames * 4, chunk.data());
      played.insert(played.end(), chunk.begin(), chunk.begin() + bytes / 2);
    }
  }

  std::vector<int16_t> played;  // stereo frames as the device played them

 private:
  DWORD now_;
  uint64_t due_ = 0;
  MillisecondClock* previous_;
};

class SongPerformance : public ::testing::Test {
 protected:
  SongPerformance() : clock_(50000) {
    ResetSongProcessState();
    ResetTrkState();
    ResetEngineGlobals();
    ResetShellState();
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
    SoundSetManualMode(true);
    ResetSynthEngine();
    MixerOpen(32, kRate);
    pool_.ReserveMemoryPool(16 << 20);
    song_ = new CSong;
    song_->SetSynth(&synth_);
  }
  ~SongPerformance() override {
    delete song_;
    MixerClose();
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
  }

  CTrk* MakeTrack(int slot, const std::vector<track_test::Ev>& events, DWORD loop, int16_t level,
                  int frames) {
    CTrk* track = new CTrk;
    track->SetTrack(new CTrack);
    track->SetDirectionTrack(new CDirectionTrack);
    track_test::Fill(*track->GetDirectionTrack(), events);
    track->GetDirectionTrack()->SetLoopLength(loop);
    track->GetDirectionTrack()->SetTriggerMode(0);  // the phrase as it stands
    track->GetTrack()->SetLoopLength(loop);
    auto* sample = new TapSample(&notes_, song_);
    EXPECT_TRUE(sample->Load(std::vector<int16_t>(static_cast<size_t>(frames), level), kRate));
    track->GetSamples().Add(sample);
    track->SetVolume(75);
    track->SetLoaded(1);
    track->SetHasContent();
    EXPECT_EQ(song_->SetTrack(track, static_cast<SHORT>(slot), 0), 0);
    return track;
  }

  // One idle pass a millisecond, as the idle handler runs them, until the song stops.
  void RunUntilStopped(const std::function<void(DWORD ms)>& before_pass) {
    for (DWORD ms = 0; ms < 20000 && song_->IsPlaying(); ++ms) {
      if (before_pass) before_pass(ms);
      song_->RunQueuedCommands();
      clock_.Advance(1);
    }
  }

  DeviceClock clock_;
  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
  CSynth synth_;
  CSong* song_ = nullptr;
  std::vector<Note> notes_;
};

DWORD TickAt(DWORD ms) { return static_cast<DWORD>((uint64_t{ms} * kRate120) >> 8); }

// A key is pressed only where the millisecond brings a new tick and no phrase event falls, so that
// the pass that applies the recorded change in playback is the pass the key came in.
DWORD Fresh(DWORD ms) {
  while (ms == 0 || TickAt(ms) == TickAt(ms - 1) || TickAt(ms) % 120 == 0) ++ms;
  return ms;
}

struct Sound {
  int positive = 0;  // frames of the first track's sample
  int negative = 0;  // frames of the second's
};

Sound Listen(const std::vector<int16_t>& played, size_t from, size_t to) {
  Sound s;
  for (size_t i = from; i + 1 < to; i += 2) {
    const int sum = played[i] + played[i + 1];
    if (sum > 1000) ++s.positive;
    if (sum < -1000) ++s.negative;
  }
  return s;
}

TEST_F(SongPerformance, APlayedBackPerformanceSoundsLikeTheLiveOne) {
  MakeTrack(0, {{0, kOn, 60, 100}, {240, kOff, 60, 64}, {480, kOn, 64, 110}, {720, kOff, 64, 64}}, 960, 9000,
            4410);
  MakeTrack(1, {{0, kOn, 67, 90}, {120, kOff, 67, 64}, {240, kOn, 72, 80}, {360, kOff, 72, 64}}, 480, -9000,
            2205);

  // ---- the live performance, recorded ----
  song_->SetModeWord(kModeRecord);
  song_->Play(kCodePlay, 0, -1);
  ASSERT_TRUE(song_->IsWaitingForFirstKey());
  ASSERT_TRUE(synth_.IsOutputOpen());
  for (int i = 0; i < 5; ++i) {  // idle passes before anyone plays
    song_->RunQueuedCommands();
    clock_.Advance(1);
  }
  const DWORD one_shot_on = Fresh(700), slot1_down = Fresh(one_shot_on + 1),
              slot1_up = Fresh(slot1_down + 60);
  const DWORD quieter = Fresh(1300), slot0_up = Fresh(1700);
  const DWORD one_shot_off = Fresh(2100), slot1_stop = Fresh(one_shot_off + 1),
              slot1_stop_up = Fresh(slot1_stop + 50);
  const DWORD end = Fresh(2600);
  RunUntilStopped([&](DWORD ms) {
    if (ms == 0) song_->PushCommand(0, kKeyDown);  // the first key starts the clock
    if (ms == one_shot_on || ms == one_shot_off) song_->PushCommand(kCodeOneShot, kKeyDown);
    if (ms == slot1_down || ms == slot1_stop) song_->PushCommand(1, kKeyDown);
    if (ms == slot1_up || ms == slot1_stop_up) song_->PushCommand(1, kKeyUp);
    if (ms == quieter) {
      // The studio sets the volume directly, even while the song plays.
      song_->SetCurrentTrack(0);
      song_->SetVolume(40, 1);
    }
    if (ms == slot0_up) song_->PushCommand(0, kKeyUp);
    if (ms == end) song_->PushCommand(kCodeEnd, kKeyDown);
  });
  ASSERT_FALSE(song_->IsPlaying());
  EXPECT_FALSE(synth_.IsOutputOpen());
  EXPECT_TRUE(song_->IsPerformanceRecorded());
  ASSERT_TRUE(song_->GetRecording()->HasTimedEvents());
  const std::vector<Note> live = notes_;
  const size_t live_end = clock_.played.size();

  // What was played: both tracks, the first more quietly after the volume change.
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.front(), (Note{0, 0, 60, true, 75}));
  EXPECT_TRUE(std::any_of(live.begin(), live.end(), [](const Note& n) { return n.channel == 1 && n.on; }));
  EXPECT_TRUE(std::any_of(live.begin(), live.end(),
                          [](const Note& n) { return n.channel == 0 && n.on && n.value == 44; }));
  EXPECT_TRUE(
      std::none_of(live.begin(), live.end(), [&](const Note& n) { return n.on && n.tick > TickAt(end); }));
  const Sound live_sound = Listen(clock_.played, 0, live_end);
  EXPECT_GT(live_sound.positive, 1000);
  EXPECT_GT(live_sound.negative, 1000);

  // ---- the same performance played back ----
  notes_.clear();
  song_->SetModeWord(kModePlayBack);
  song_->Play(kCodePlay, 0, -1);
  ASSERT_FALSE(song_->IsWaitingForFirstKey());
  RunUntilStopped(nullptr);
  ASSERT_FALSE(song_->IsPlaying());
  EXPECT_EQ(notes_, live);
  const Sound played_back = Listen(clock_.played, live_end, clock_.played.size());
  EXPECT_GT(played_back.positive, 1000);
  EXPECT_GT(played_back.negative, 1000);
  EXPECT_NEAR(played_back.positive, live_sound.positive, live_sound.positive / 10);
  EXPECT_NEAR(played_back.negative, live_sound.negative, live_sound.negative / 10);
}

}  // namespace
