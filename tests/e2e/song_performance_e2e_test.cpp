// End to end, without a screen: a song of two synthetic tracks on the injected clock, its slots
// engaged and released by studio codes through the command stack while the performance is recorded,
// then the recording played back. The playback must hand the synthesiser the same notes at the same
// ticks as the live performance, and both must sound in the output device (the manual DirectSound
// buffer, played by the clock as it moves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/state/levels.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/sound/dsound.h"
#include "platform/sound/sound_device.h"
#include "platform/win/wintime.h"
#include "tests/audio/output/manual_audio_test_support.h"
#include "tests/platform/sound/device_clock_test_support.h"
#include "tests/song/song_test_support.h"

namespace {

using song_test::kOff;
using song_test::kOn;
using song_test::Note;
using song_test::TapSample;
using sound_test::DeviceClock;

constexpr DWORD kRate = 44100;
constexpr DWORD kRate120 = 246;  // the clock rate at 120 BPM

class SongPerformance : public ::testing::Test {
 protected:
  SongPerformance() : clock_(50000) {
    ResetSongProcessState();
    ResetTrkState();
    ResetEngineGlobals();
    ResetShellState();
    audio_test::OpenManualAudio(32, kRate);
    pool_.ReserveMemoryPool(16 << 20);
    song_ = new CSong;
    song_->SetSynth(&synth_);
  }
  ~SongPerformance() override {
    delete song_;
    audio_test::CloseAudio();
  }

  CTrk* MakeTrack(int slot, const std::vector<track_test::Ev>& events, DWORD loop, int16_t level,
                  int frames) {
    return MakeTrackOf(slot, events, loop, std::vector<int16_t>(static_cast<size_t>(frames), level));
  }

  // A track in `slot` whose one sample (mono, at the mixer's rate, root key 60) is `audio`.
  CTrk* MakeTrackOf(int slot, const std::vector<track_test::Ev>& events, DWORD loop,
                    const std::vector<int16_t>& audio) {
    CTrk* track = new CTrk;
    track->SetTrack(new CTrack);
    track->SetDirectionTrack(new CDirectionTrack);
    track_test::Fill(*track->GetDirectionTrack(), events);
    track->GetDirectionTrack()->SetLoopLength(loop);
    track->GetDirectionTrack()->SetTriggerMode(0);  // the phrase as it stands
    track->GetTrack()->SetLoopLength(loop);
    auto* sample = new TapSample(&notes_, song_);
    EXPECT_TRUE(sample->Load(audio, kRate));
    sample->SetStoredPan(99);  // the middle, as sample files store it
    samples_.push_back(sample);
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
  std::vector<TapSample*> samples_;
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

// ---- what a listener hears of each note ----

// One stretch of sound between silences in what the device played, in stereo frames.
struct Heard {
  size_t first;
  size_t end;
};

// The stretches of sound: blocks of 256 frames louder than a whisper, apart by at least 8 quiet blocks.
std::vector<Heard> Stretches(const std::vector<int16_t>& played) {
  constexpr size_t kBlock = 256;
  std::vector<Heard> out;
  size_t quiet = 1000;
  for (size_t b = 0; (b + 1) * kBlock * 2 <= played.size(); ++b) {
    double sum = 0;
    for (size_t i = b * kBlock * 2; i < (b + 1) * kBlock * 2; ++i) sum += double(played[i]) * played[i];
    const bool loud = std::sqrt(sum / (kBlock * 2)) > 100.0;
    if (loud && quiet >= 8) out.push_back({b * kBlock, (b + 1) * kBlock});
    if (loud)
      out.back().end = (b + 1) * kBlock, quiet = 0;
    else
      ++quiet;
  }
  return out;
}

// The middle half of a stretch: past the attack, before the release.
struct Tone {
  double hz;    // from the zero crossings of left + right, timed between frames
  double left;  // RMS of each side
  double right;
};

Tone Measure(const std::vector<int16_t>& played, const Heard& h) {
  const size_t quarter = (h.end - h.first) / 4;
  const size_t from = h.first + quarter, to = h.end - quarter;
  Tone t{0, 0, 0};
  double firstCrossing = -1, lastCrossing = -1;
  int crossings = 0;
  double previous = 0;
  for (size_t f = from; f < to; ++f) {
    const double l = played[2 * f], r = played[2 * f + 1], m = l + r;
    t.left += l * l;
    t.right += r * r;
    if (f > from && (previous < 0) != (m < 0) && m != previous) {
      const double at = static_cast<double>(f - 1) + previous / (previous - m);
      if (firstCrossing < 0) firstCrossing = at;
      lastCrossing = at;
      ++crossings;
    }
    previous = m;
  }
  if (crossings > 1) t.hz = (crossings - 1) / 2.0 / ((lastCrossing - firstCrossing) / kRate);
  t.left = std::sqrt(t.left / static_cast<double>(to - from));
  t.right = std::sqrt(t.right / static_cast<double>(to - from));
  return t;
}

// A slot of a tone played through three turns of its phrase: as it stands, with the slot's pitch
// raised five semitones (the effects are on from the start), then back at its own pitch, quieter and
// panned hard left. Each note must be heard at its pitch and level.
TEST_F(SongPerformance, EachNoteSoundsAtItsPitchAndLevel) {
  constexpr double kTone = 441.0;  // 100 frames a period at 44100 Hz
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * kTone * i / kRate)));
  MakeTrackOf(0, {{0, kOn, 60, 100}, {360, kOff, 60, 64}, {480, kOn, 67, 100}, {840, kOff, 67, 64}}, 960,
              tone);
  samples_[0]->SetKeyTracking(1);  // the note picks the pitch, the root key plays the tone as it is

  song_->Play(kCodePlay, 0, -1);
  // Changes fall in the quiet between the notes: after a turn's last note-off, before the next turn.
  auto msAtTick = [](DWORD tick) { return static_cast<DWORD>((uint64_t{tick} << 8) / kRate120); };
  const DWORD second_turn = msAtTick(900), third_turn = msAtTick(960 + 900);
  const DWORD end = Fresh(msAtTick(1920 + 900));
  RunUntilStopped([&](DWORD ms) {
    if (ms == 0) song_->PushCommand(0, kKeyDown);  // engages slot 0 and starts the clock
    if (ms == second_turn) {
      song_->SetCurrentTrack(0);
      song_->SetTranspose(5, 1);
    }
    if (ms == third_turn) {
      song_->SetTranspose(0, 1);
      song_->SetVolume(40, 1);
      song_->SetPan(0, 1);
    }
    if (ms == end) song_->PushCommand(kCodeEnd, kKeyDown);
  });
  ASSERT_FALSE(song_->IsPlaying());

  const std::vector<Heard> heard = Stretches(clock_.played);
  ASSERT_EQ(heard.size(), 6u);
  std::vector<Tone> notes;
  for (const Heard& h : heard) notes.push_back(Measure(clock_.played, h));

  // Pitch: the notes 60 and 67 of the phrase, then 65 and 72 with the slot five semitones up, then
  // 60 and 67 again.
  const double semitones[] = {0, 7, 5, 12, 0, 7};
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "note " << i);
    const double want = kTone * std::pow(2.0, semitones[i] / 12.0);
    EXPECT_NEAR(notes[i].hz, want, want * 0.003);
  }

  // Level: a note of velocity 100 sounds at the level table's gain for the slot's volume (75, then
  // 40), on both sides alike in the middle; panned hard left, on the left only.
  auto level = [](int volume) {
    const double gain = MixerLinearGain(LevelTables().volumeGain[volume] * 32) / 32767.0;
    return 8000.0 / std::sqrt(2.0) * gain;  // the RMS of the tone at that gain
  };
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "note " << i);
    const double want = i < 4 ? level(75) : level(40);
    EXPECT_NEAR(notes[i].left, want, want * 0.01);
    if (i < 4)
      EXPECT_NEAR(notes[i].right, want, want * 0.01);
    else
      EXPECT_LT(notes[i].right, want * 0.01);
  }
}

}  // namespace
