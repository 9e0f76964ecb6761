// The song clock and the transport: ticks against time at the tempo limits, across tempo changes, the
// millisecond wrap and long runs; the starts, the end of a mix with its fade, wait and drain, the loop,
// the export start, and the display step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/synth.h"
#include "platform/sound/sound_device.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/song.h"
#include "song_test_support.h"
#include "tests/audio/output/manual_audio_test_support.h"

namespace {

using song_test::kOff;
using song_test::kOn;
using song_test::RecordingView;
using song_test::SongTest;
using song_test::TapSample;

class SongClock : public SongTest {
 protected:
  // A new song recording, with slot 0 engaged and held to the end, ending by fade or downbeat as asked.
  CTrk* RecordHeldSlotOnFreshSong(int fade, int wait) {
    delete song_;
    ResetSongProcessState();
    song_ = new CSong;
    CTrk* track = Place(0);
    song_->GetPreferences().fadeOut = static_cast<int16_t>(fade);
    song_->GetPreferences().waitForDownbeat = static_cast<int16_t>(wait);
    song_->SetModeWord(kModeRecord);
    song_->Play(kCodePlay, 0, -1);
    Dispatch(0, kKeyDown);
    return track;
  }
};

DWORD Expected(uint64_t ms, DWORD rate) { return static_cast<DWORD>((ms * rate) >> 8); }

// Starts the song with the clock running at once (a recall of an empty snapshot).
void StartNow(CSong* song) { song->Play(kCodeRecallFirst, 0, -1); }

TEST_F(SongClock, TicksFollowTheTimeAtEveryTempo) {
  struct Case {
    float bpm;
    DWORD rate;
  };
  for (const Case& c : {Case{20.0f, 41}, Case{120.0f, 246}, Case{999.0f, 2046}}) {
    SCOPED_TRACE(c.bpm);
    song_->SetTempo(c.bpm, 0);
    EXPECT_EQ(song_->GetClockRate(), c.rate);
    StartNow(song_);
    ASSERT_FALSE(song_->IsWaitingForFirstKey());
    uint64_t elapsed = 0;
    for (DWORD step : {0u, 1u, 499u, 500u, 59000u, 3540000u}) {
      clock_.clock().Advance(step);
      elapsed += step;
      EXPECT_EQ(song_->Clock(), Expected(elapsed, c.rate)) << elapsed << " ms";
    }
  }
  song_->SetTempo(120.0f, 0);
  StartNow(song_);
  clock_.clock().Advance(500);
  EXPECT_EQ(song_->Clock(), 480u);
}

TEST_F(SongClock, TheMillisecondWrapDoesNotMoveTheTick) {
  clock_.clock().Set(0xFFFFFF00u);
  StartNow(song_);
  clock_.clock().Advance(0x100);  // the counter wraps to 0
  EXPECT_EQ(song_->Clock(), Expected(256, 246));
  clock_.clock().Advance(744);
  EXPECT_EQ(song_->Clock(), 960u);
}

TEST_F(SongClock, TempoChangesAndPositionsAcrossTheMillisecondWrapKeepTheTick) {
  // The start moved by a tempo change or a position can fall on either side of the wrap.
  struct Case {
    float from, to;
    DWORD fromRate, toRate;
  };
  for (const Case& c : {Case{20, 999, 41, 2046}, Case{120, 20, 246, 41}, Case{999, 120, 2046, 246}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    song_->SetTempo(c.from, 0);
    clock_.clock().Set(0xFFFFFFFFu - 1500);
    StartNow(song_);
    clock_.clock().Advance(1000);  // still before the wrap
    const DWORD before = song_->Clock();
    EXPECT_EQ(before, Expected(1000, c.fromRate));
    song_->SetTempo(c.to, 0);  // the new start lies before the wrap, now after it
    const DWORD after = song_->Clock();
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + c.toRate / 256);  // no more than one millisecond's ticks
    clock_.clock().Advance(2000);               // across the wrap
    EXPECT_NEAR(static_cast<double>(song_->Clock()), static_cast<double>(after + Expected(2000, c.toRate)),
                1.0);
    // A position whose start lies before the wrap, read after it.
    const DWORD target = Expected(5000, c.toRate);
    song_->SetClockPosition(target);
    EXPECT_EQ(song_->Clock(), target);
    clock_.clock().Advance(250);
    EXPECT_NEAR(static_cast<double>(song_->Clock()), static_cast<double>(target + Expected(250, c.toRate)),
                1.0);
  }
}

TEST_F(SongClock, TheTickKeepsCountingForHours) {
  // A 32-bit product of milliseconds and rate wraps after 35 minutes at 999 BPM and under five hours
  // at 120 BPM; the tick must go on rising past both.
  struct Case {
    float bpm;
    DWORD rate;
    DWORD minutes;
  };
  for (const Case& c : {Case{999.0f, 2046, 40}, Case{120.0f, 246, 300}}) {
    SCOPED_TRACE(c.bpm);
    song_->SetTempo(c.bpm, 0);
    StartNow(song_);
    DWORD last = 0;
    for (DWORD minute = 1; minute <= c.minutes; ++minute) {
      clock_.clock().Advance(60000);
      const DWORD tick = song_->Clock();
      ASSERT_GT(tick, last) << minute << " minutes";
      ASSERT_EQ(tick, Expected(uint64_t{minute} * 60000, c.rate)) << minute << " minutes";
      last = tick;
    }
  }
}

TEST_F(SongClock, ATempoChangeKeepsTheTick) {
  struct Case {
    float from, to;
  };
  for (const Case& c : {Case{120, 60}, Case{120, 240}, Case{60, 999}, Case{999, 20}, Case{33.3f, 34.1f}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    song_->SetTempo(c.from, 0);
    StartNow(song_);
    clock_.clock().Advance(12345);
    const DWORD before = song_->Clock();
    song_->SetTempo(c.to, 0);
    const DWORD after = song_->Clock();
    // One millisecond holds more than one tick above 256 / 480 x 60 BPM.
    EXPECT_GE(after, before);
    EXPECT_LE(after, before + song_->GetClockRate() / 256);
    clock_.clock().Advance(1000);
    EXPECT_NEAR(static_cast<double>(song_->Clock()),
                static_cast<double>(after + Expected(1000, song_->GetClockRate())), 2.0);
  }
}

TEST_F(SongClock, ClockPositionSetsTheTick) {
  StartNow(song_);
  clock_.clock().Advance(100);
  for (DWORD target : {5000u, 200000u, 30u, 481u, 0u}) {
    song_->SetClockPosition(target);
    EXPECT_EQ(song_->Clock(), target);
  }
}

TEST_F(SongClock, AZeroDivisionOrBarFromAFileDividesNothing) {
  song_->GetMasterDirectionTrack()->GetMidiFile()->SetDivision(0);
  song_->SetBeatsPerBar(0);
  EXPECT_EQ(song_->GetBeatsPerBar(), 4);
  song_->SetTempo(120.0f, 0);
  EXPECT_EQ(song_->GetTicksPerBeat(), 480);
  EXPECT_EQ(song_->GetClockRate(), 246u);
  RecordingView view;
  song_->SetSongUI(&view);
  song_->ShowBeatAndBar(5000);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"beatLight 3", "beat 3", "bar 3"}));
  song_->GetPreferences().waitForDownbeat = 1;
  StartNow(song_);
  song_->EndAt(1000);
  EXPECT_EQ(song_->GetEndAtBarTick(), 2880u);
  song_->SetSongUI(nullptr);
}

TEST_F(SongClock, BeatAndBarCountersWrap) {
  RecordingView view;
  song_->SetSongUI(&view);
  song_->ShowBeatAndBar(0);
  song_->ShowBeatAndBar(100);  // the same beat: nothing
  song_->ShowBeatAndBar(480);
  song_->ShowBeatAndBar(1920);
  song_->ShowBeatAndBar(12960);
  song_->ShowBeatAndBar(13440);
  song_->ShowBeatAndBar(14880);
  song_->ShowBeatAndBar(15360);  // past bar 8: bar 1 again
  song_->ResetBeatCounter();
  EXPECT_EQ(
      view.calls,
      (std::vector<std::string>{
          "beatLight 1", "beat 1", "bar 1", "beatLight 2", "beat 2", "beatLight 1", "beat 1",      "bar 2",
          "beatLight 4", "beat 4", "bar 7", "beatLight 1", "beat 1", "bar 8",       "beatLight 4", "beat 4",
          "beatLight 1", "beat 1", "bar 1", "beatLight 0", "beat 4", "bar 0"}));
  EXPECT_EQ(song_->GetShownBeat(), 0u);
  song_->SetSongUI(nullptr);
}

TEST_F(SongClock, StartsWaitForTheFirstKeyUnlessAPerformanceOrRecallStartsThem) {
  Place(0);
  song_->Play(kCodePlay, 0, -1);
  EXPECT_TRUE(song_->IsWaitingForFirstKey());
  EXPECT_TRUE(song_->IsPlaying());
  EXPECT_TRUE(song_->IsFxLatched());

  // A recorded performance with the play-back bit starts at once.
  song_->GetRecording()->InsertSorted(new CPlivexEvent(100, kEventSlotState, 0, 0x111));
  song_->SetModeWord(kModePlayBack);
  song_->Play(kCodePlay, 0, -1);
  EXPECT_FALSE(song_->IsWaitingForFirstKey());
  EXPECT_EQ(song_->GetModeWord(), kModePlayBack);

  // Recall code 34 recalls snapshot 1 and starts at once.
  song_->GetRecording()->DeleteAll();
  song_->SetModeWord(kModePlayBack);
  SHORT* first = song_->GetStoredSnapshot(0);
  first[0] = 0x103;
  song_->Play(kCodeRecallFirst, 0, -1);
  EXPECT_FALSE(song_->IsWaitingForFirstKey());
  EXPECT_EQ(song_->GetModeWord(), 0);  // nothing timed to play back
  EXPECT_EQ(Word(0), 0x103);
  // Any other start code waits.
  song_->Play(77, 0, -1);
  EXPECT_TRUE(song_->IsWaitingForFirstKey());
}

TEST_F(SongClock, AStartRewindsEverySlotAndClearsTheModifiers) {
  auto* sample = new TapSample(nullptr, song_);
  ASSERT_TRUE(sample->Load(std::vector<int16_t>(44100, 1), 44100));  // one second of audio
  CTrk* a = MakeTrack();
  a->GetSamples().Add(sample);
  Place(0, a);
  CTrk* b = Place(1);
  song_->SetTempo(60.0f, 0);
  a->Engage();
  a->Lock();
  b->PressKey();
  a->GetDirectionTrack()->SetPhraseSwitch(1);
  a->GetDirectionTrack()->GetMidiFile()->SetDivision(96);
  song_->SetMasterPhraseLength(2);
  song_->SetBeatsPerBar(3);
  song_->GetMidiDelay().secondValue = 0.5f;
  song_->GetMidiDelay().switchWord = 0;
  SHORT* solo = const_cast<SHORT*>(song_->GetSoloSnapshot());
  solo[0] = 0x103;
  solo[kSnapVolumes] = 33;

  song_->Play(kCodePlay, 0, -1);
  CDirectionTrack* master = song_->GetMasterDirectionTrack();
  EXPECT_EQ(master->GetPlayMode(), kPlayOn);
  EXPECT_EQ(master->GetLoopLength(), 2u * 3u * 480u);
  for (int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    CDirectionTrack* direction = song_->GetSlotDirectionTrack(slot);
    EXPECT_EQ(direction->GetStateWord(), kStateContent);
    EXPECT_EQ(direction->GetPlayMode(), kPlayIdle);
    EXPECT_EQ(direction->GetSlotNumber(), slot);
    CTrack* phrase = song_->GetSlotPhrase(slot);
    EXPECT_EQ(phrase->GetPlayMode(), slot == 0 ? kPlayOn : kPlayIdle);
    EXPECT_EQ(phrase->GetRemapChannel(), direction->GetRemapChannel());
    CTrack* echo = song_->GetEchoTrack(slot);
    EXPECT_EQ(echo->GetPlayMode(), kPlayIdle);
    EXPECT_EQ(echo->GetMidiFile()->GetDivision(), slot == 0 ? 96 : 480);
  }
  EXPECT_EQ(song_->GetMidiDelay().secondValue, 32.0f);
  EXPECT_EQ(song_->GetMidiDelay().switchWord, 1);
  EXPECT_EQ(song_->GetSoloSnapshot()[0], 0);
  EXPECT_EQ(song_->GetSoloSnapshot()[kSnapVolumes], 33);  // only the state words
  EXPECT_TRUE(song_->IsFxLatched());
  EXPECT_FALSE(song_->IsSoloLatched() || song_->IsBankLatched() || song_->IsLockHeld());
  // Half the second at the sample sync switch 1, at 60 BPM: 480 ticks.
  EXPECT_EQ(sample->GetBaseLength(), 480u);
  EXPECT_EQ(song_->GetStepCounter(), 0u);
}

TEST_F(SongClock, EndRequestsByPreference) {
  struct Case {
    const char* name;
    int fade;
    int wait;
    bool endsAtOnce;
    DWORD endTick;    // fade: the end tick; wait: the end-at-bar tick
    DWORD endsAfter;  // the first step tick that ends the mix
  };
  const Case cases[] = {
      {"no preference", 0, 0, true, 0, 1000},
      {"wait for the downbeat", 0, 1, false, 2880, 2880},
      {"fade out", 1, 0, false, 1000 + 3840, 4840},
      {"fade wins over waiting", 1, 1, false, 4840, 4840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    song_->GetPreferences().fadeOut = static_cast<int16_t>(c.fade);
    song_->GetPreferences().waitForDownbeat = static_cast<int16_t>(c.wait);
    StartNow(song_);
    song_->EndAt(1000);
    song_->EndAt(1500);  // already armed: stays
    EXPECT_EQ(song_->IsEnded(), c.endsAtOnce);
    if (c.fade) {
      EXPECT_EQ(song_->GetEndRequestTick(), 1000u);
      EXPECT_EQ(song_->GetEndTick(), c.endTick);
    } else if (c.wait) {
      EXPECT_EQ(song_->GetEndAtBarTick(), c.endTick);
    }
    if (!c.endsAtOnce) {
      song_->PlayStepAt(c.endsAfter - 1);
      EXPECT_TRUE(song_->IsPlaying());
    }
    song_->PlayStepAt(c.endsAfter);
    EXPECT_FALSE(song_->IsPlaying());
    EXPECT_TRUE(song_->IsEnded());
  }
}

TEST_F(SongClock, TheFadeEndsWhereTheMixEnds) {
  CSynth synth;
  song_->SetSynth(&synth);
  Place(0);
  Place(1);
  song_->GetPreferences().fadeOut = 1;
  song_->SetLevelDrop(0.1f);
  StartNow(song_);
  // Two slots sound: the level is 0.8 before the fade.
  for (int slot : {0, 1}) song_->GetSlotDirectionTrack(slot)->SetPlayMode(kPlayOn);
  song_->EndAt(1000);
  const BYTE note_off[] = {0x80, 60, 64};
  struct Point {
    DWORD tick;
    float volume;
  };
  for (const Point& p : {Point{1000, 0.8f}, Point{2000, 0.8f * (1.0f - 1000.0f / 3840.0f)}, Point{2920, 0.4f},
                         Point{4800, 0.8f * (40.0f / 3840.0f)}, Point{4840, 0.0f}, Point{6000, 0.0f}}) {
    song_->HandleMidiEvent(note_off, 3, p.tick, nullptr);
    EXPECT_NEAR(synth.GetMasterVolume(), p.volume, 1e-4f) << p.tick;
  }
  song_->SetSynth(nullptr);
}

TEST_F(SongClock, AFadeLengthFromTheFileIsHeldToTheTicksThereAre) {
  CSynth synth;
  song_->SetSynth(&synth);
  Place(0);
  song_->GetPreferences().fadeOut = 1;
  struct Case {
    const char* name;
    int32_t fadeTicks;
    DWORD requestTick;
    DWORD endTick;
    DWORD stepTick;  // a step after the request
    bool endsThere;
    float volume;  // the master level of a note at that step
  };
  const Case cases[] = {
      {"no fade ends at the next step", 0, 1000, 1000, 1000, true, 0.0f},
      {"a negative fade is none", -480, 1000, 1000, 1001, true, 0.0f},
      {"a huge fade goes on", INT32_MAX, 1000, 1000u + INT32_MAX, 5000, false, 1.0f},
      {"a fade past the last tick stops at it", INT32_MAX, 0xF0000000u, 0xFFFFFFFFu, 0xF0000010u, false,
       1.0f},
  };
  const BYTE note_off[] = {0x80, 60, 64};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    song_->GetPreferences().fadeTicks = c.fadeTicks;
    StartNow(song_);
    song_->EndAt(c.requestTick);
    EXPECT_EQ(song_->GetEndTick(), c.endTick);
    song_->HandleMidiEvent(note_off, 3, c.stepTick, nullptr);
    EXPECT_NEAR(synth.GetMasterVolume(), c.volume, 1e-3f);
    song_->PlayStepAt(c.stepTick);
    EXPECT_EQ(song_->IsPlaying(), !c.endsThere);
  }
  song_->SetSynth(nullptr);
}

TEST_F(SongClock, TheEndStopsEverySlotAndRedrawsTheStudio) {
  RecordingView view;
  song_->SetSongUI(&view);
  CTrk* a = Place(0);
  CTrk* b = Place(1);
  StartNow(song_);
  a->Engage();
  a->Lock();
  b->PressKey();
  song_->GetMasterDirectionTrack()->Engage();
  Dispatch(kCodeSolo, kKeyDown);
  view.Clear();
  song_->PushCommand(kCodeEnd, kKeyDown);
  song_->RunQueuedCommands();
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_EQ(Word(0), 0x100);
  EXPECT_EQ(Word(1), 0x100);
  EXPECT_FALSE(song_->IsSoloHeld());
  EXPECT_EQ(song_->GetMasterDirectionTrack()->GetStateWord() & kStateLowByte, 0);
  EXPECT_EQ(song_->GetMasterDirectionTrack()->GetPlayMode(), kPlayRelease);
  EXPECT_EQ(view.Count("remixingStudio"), 1);
  view.Clear();
  view.screenType = 4;  // another screen is not redrawn
  StartNow(song_);
  Dispatch(kCodeEnd, kKeyDown);
  song_->PlayStep();
  EXPECT_EQ(view.Count("remixingStudio"), 0);
  song_->SetSongUI(nullptr);
}

TEST_F(SongClock, ARecordingWithoutAKeyIsDiscarded) {
  Place(0);
  song_->SetModeWord(kModeRecord);
  song_->Play(kCodePlay, 0, -1);
  EXPECT_FALSE(song_->GetRecording()->IsEmpty());  // the start state at tick 0
  song_->PushCommand(kCodeEnd, kKeyDown);
  song_->RunQueuedCommands();
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_TRUE(song_->GetRecording()->IsEmpty());
  EXPECT_FALSE(song_->IsPerformanceRecorded());
  EXPECT_EQ(song_->GetModeWord(), 0);
}

TEST_F(SongClock, AFadeOrDownbeatEndStillEndsTheRecording) {
  struct Case {
    const char* name;
    int fade;
    int wait;
    DWORD endTick;
  };
  for (const Case& c : {Case{"wait for the downbeat", 0, 1, 6720}, Case{"fade out", 1, 0, 5000 + 3840}}) {
    SCOPED_TRACE(c.name);
    CTrk* a = RecordHeldSlotOnFreshSong(c.fade, c.wait);
    song_->PlayStepAt(100);
    song_->EndAt(5000);
    DWORD tick = 5000;
    for (; song_->IsPlaying() && tick < 20000; tick += 10) song_->PlayStepAt(tick);
    EXPECT_EQ(tick, c.endTick + 10);

    CSessionList* recording = song_->GetRecording();
    ASSERT_GE(recording->GetCount(), 2);
    const CPlivexEvent* stop = recording->GetEvent(recording->FindIndex(recording->GetCount() - 2));
    const CPlivexEvent* mark = recording->GetEvent(recording->GetTailPosition());
    EXPECT_EQ(stop->GetTime(), c.endTick);
    EXPECT_EQ(stop->GetType(), kEventSlotState);
    EXPECT_EQ(stop->GetSlot(), 0);
    EXPECT_EQ(stop->GetValue(), kStateContent);
    EXPECT_EQ(mark->GetTime(), c.endTick + 10);
    EXPECT_EQ(mark->GetType(), kEventTempo);
    EXPECT_EQ(mark->GetFloatValue(), 0.0);

    // Played back, the slot sounds up to the end the live mix had.
    song_->SetModeWord(kModePlayBack);
    song_->Play(kCodePlay, 0, -1);
    ASSERT_FALSE(song_->IsWaitingForFirstKey());
    for (DWORD t = 0; t < c.endTick; t += 100) song_->PlayStepAt(t);
    EXPECT_TRUE(song_->IsPlaying());
    EXPECT_EQ(a->GetDirectionTrack()->GetStateWord() & kStateActive, kStateActive);
    song_->PlayStepAt(c.endTick);
    EXPECT_EQ(a->GetDirectionTrack()->GetStateWord() & kStateActive, 0);
  }
}

TEST_F(SongClock, AFadeOrDownbeatEndPlaysBackWhereAndHowItWasPlayed) {
  struct Case {
    const char* name;
    int fade;
    int wait;
    DWORD request;
    DWORD endTick;
  };
  // The downbeat request comes one tick before a beat; played back, the step that reaches it falls
  // after that beat.
  for (const Case& c : {Case{"wait for the downbeat", 0, 1, 959, 2400}, Case{"fade out", 1, 0, 1000, 4840}}) {
    SCOPED_TRACE(c.name);
    CTrk* a = RecordHeldSlotOnFreshSong(c.fade, c.wait);
    song_->PlayStepAt(0);
    song_->PlayStepAt(500);
    song_->EndAt(c.request);
    DWORD tick = c.request;
    for (; song_->IsPlaying() && tick < 20000; ++tick) song_->PlayStepAt(tick);
    ASSERT_EQ(tick, c.endTick + 1);

    song_->SetModeWord(kModePlayBack);
    song_->Play(kCodePlay, 0, -1);
    song_->PlayStepAt(0);
    song_->PlayStepAt(500);
    EXPECT_FALSE(song_->IsEndAtTickArmed() || song_->IsEndAtBarArmed());
    song_->PlayStepAt(c.request + 2);
    if (c.fade) {
      // The same ramp as the live fade.
      EXPECT_TRUE(song_->IsEndAtTickArmed());
      EXPECT_EQ(song_->GetEndRequestTick(), c.request);
      EXPECT_EQ(song_->GetEndTick(), c.endTick);
    } else {
      EXPECT_TRUE(song_->IsEndAtBarArmed());
      EXPECT_EQ(song_->GetEndAtBarTick(), c.endTick);
    }
    for (tick = c.request + 10; tick < c.endTick; tick += 10) song_->PlayStepAt(tick);
    EXPECT_TRUE(song_->IsPlaying());
    EXPECT_EQ(a->GetDirectionTrack()->GetStateWord() & kStateActive, kStateActive);
    song_->PlayStepAt(c.endTick);  // where the live mix ended
    EXPECT_FALSE(song_->IsPlaying());
  }
}

TEST_F(SongClock, LoopMixesStartThePerformanceAgain) {
  Place(0);
  CSessionList* recording = song_->GetRecording();
  recording->InsertSorted(new CPlivexEvent(0, kEventSlotState, 0, 0x111));
  recording->InsertSorted(new CPlivexEvent(200, kEventSlotState, 0, 0x100));
  recording->InsertSorted(new CPlivexEvent(210, kEventTempo, 0.0));
  song_->GetPreferences().loopMixes = 1;
  song_->SetModeWord(kModePlayBack);
  song_->Play(kCodePlay, 0, -1);
  EXPECT_TRUE(song_->GetLoopFlag());
  clock_.clock().Advance(100);
  song_->RunQueuedCommands();
  EXPECT_EQ(Word(0), 0x111);
  clock_.clock().Advance(130);  // past the end mark at 210
  song_->RunQueuedCommands();
  EXPECT_TRUE(song_->IsPlaying());
  EXPECT_EQ(song_->GetModeWord(), kModePlayBack);
  EXPECT_EQ(song_->GetCurrentTick(), 0u);
  EXPECT_EQ(recording->GetCurrentEvent(), recording->GetEvent(recording->GetHeadPosition()));
  // Ending from the studio clears the loop.
  Dispatch(kCodeEnd, kKeyDown);
  song_->PlayStep();
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_FALSE(song_->GetLoopFlag());
}

TEST_F(SongClock, OneIdlePassReadsTheClockThenRunsTheKeysThenSteps) {
  // A key that comes in a pass is dispatched at the tick read in that pass and recorded by that
  // pass's step, so played back it changes the slot at the very tick it was pressed.
  Place(0);
  Place(1);
  song_->SetModeWord(kModeRecord);
  song_->Play(kCodePlay, 0, -1);
  song_->PushCommand(0, kKeyDown);  // the first key starts the clock
  song_->RunQueuedCommands();
  ASSERT_FALSE(song_->IsWaitingForFirstKey());
  clock_.clock().Advance(500);
  song_->PushCommand(1, kKeyDown);
  song_->RunQueuedCommands();
  EXPECT_EQ(song_->GetCurrentTick(), 480u);
  EXPECT_EQ(song_->GetUIState()[1], 0x111);  // the step's snapshot already holds the key
  DWORD pressed_at = 0;
  int slot1_events = 0;
  const CSessionList* recording = song_->GetRecording();
  for (POSITION pos = recording->GetHeadPosition(); pos;) {
    const CPlivexEvent* e = static_cast<const CPlivexEvent*>(recording->GetNext(pos));
    if (e->GetType() == kEventSlotState && e->GetSlot() == 1 && e->GetValue() == 0x111) {
      pressed_at = e->GetTime();
      ++slot1_events;
    }
  }
  EXPECT_EQ(slot1_events, 1);
  EXPECT_EQ(pressed_at, 480u);
  // A pass with nothing queued only moves the tick on.
  clock_.clock().Advance(500);
  song_->RunQueuedCommands();
  EXPECT_EQ(song_->GetCurrentTick(), 960u);
  EXPECT_EQ(song_->GetUIState()[1], 0x111);
}

TEST_F(SongClock, TheExportStartLeavesTheClockAndEndsWithoutADrain) {
  Place(0);
  song_->SetRenderFlag(1);
  const DWORD now = clock_.clock().NowMs();
  song_->Start(kCodeNothing, 0, -1, 0);
  song_->GetSlotTrack(0)->Engage();
  EXPECT_FALSE(song_->GetRenderFlag());
  EXPECT_TRUE(song_->IsWaitingForFirstKey());
  for (DWORD tick = 0; tick < 2000; tick += 64) song_->PlayStepAt(tick);
  EXPECT_TRUE(song_->IsPlaying());
  EXPECT_EQ(song_->GetStepCounter(), 32u);
  song_->EndAt(2000);
  song_->PlayStepAt(2048);
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_TRUE(song_->IsEnded());
  EXPECT_EQ(Word(0), 0x100);
  EXPECT_EQ(clock_.clock().NowMs(), now);
  // A later step leaves the ended mix alone.
  song_->PlayStepAt(2112);
  EXPECT_FALSE(song_->IsPlaying());
}

TEST_F(SongClock, TheDisplayStepDrawsMetersEveryThirdCallAndFollowsTheSwitches) {
  RecordingView view;
  song_->SetSongUI(&view);
  StartNow(song_);
  view.Clear();
  view.lightsSet = view.lightsUpdated = 0;
  for (int i = 0; i < 6; ++i) song_->UpdateDisplay();
  EXPECT_EQ(view.Count("meters 0 0"), 2);
  EXPECT_EQ(view.lightsSet, 6);
  EXPECT_EQ(view.lightsUpdated, 6);
  Engine().displaySwitches[1] = 0;
  Engine().displaySwitches[2] = 0;
  view.Clear();
  view.lightsUpdated = 0;
  for (int i = 0; i < 6; ++i) song_->UpdateDisplay();
  EXPECT_EQ(view.Count("meters 0 0"), 0);
  EXPECT_EQ(view.lightsUpdated, 0);
  song_->SetSongUI(nullptr);
}

TEST_F(SongClock, TheTrackPanelFollowsASelectionAtMostEvery250Ms) {
  RecordingView view;
  song_->SetSongUI(&view);
  Place(0);
  Place(1);
  StartNow(song_);
  view.Clear();
  clock_.clock().Advance(1000);
  Dispatch(1, kKeyDown);
  song_->UpdateDisplay();  // the first change shows at once
  clock_.clock().Advance(100);
  Dispatch(0, kKeyDown);
  song_->UpdateDisplay();  // 100 ms later: waits
  clock_.clock().Advance(200);
  song_->UpdateDisplay();  // 200 ms after the change: still waiting
  clock_.clock().Advance(51);
  song_->UpdateDisplay();  // 251 ms: shown
  song_->UpdateDisplay();
  EXPECT_EQ(view.Count("trackInfo slot1"), 1);
  EXPECT_EQ(view.Count("trackInfo slot0"), 1);
  EXPECT_EQ(view.calls.back(), "trackInfo slot0");

  // With the panel following at once there is no wait.
  Engine().recorderSwitch = 1;
  view.Clear();
  clock_.clock().Advance(10);
  Dispatch(1, kKeyDown);
  song_->UpdateDisplay();
  EXPECT_EQ(view.Count("trackInfo slot1"), 1);
  song_->SetSongUI(nullptr);
}

TEST_F(SongClock, WarmUpDrawsEverythingOnceAtTheStart) {
  RecordingView view;
  song_->SetSongUI(&view);
  Engine().transportSwitch = 1;
  song_->Play(kCodePlay, 0, -1);
  EXPECT_EQ(view.Count("allImages"), 1);
  EXPECT_EQ(view.Count("panel"), 1);
  EXPECT_EQ(view.Count("transportLit 1"), 1);
  EXPECT_EQ(view.Count("allLights"), 1);
  song_->SetSongUI(nullptr);
}

// The drain needs a real output: the manual DirectSound device, whose play cursor stands still, so
// the voice started here never ends.
class SongDrain : public SongTest {
 protected:
  SongDrain() { audio_test::OpenManualAudio(32, 44100); }
  ~SongDrain() override { audio_test::CloseAudio(); }
};

TEST_F(SongDrain, VoicesThatNeverEndAreLeftAfterTenSeconds) {
  std::vector<song_test::Note> notes;
  CTrk* track = MakeTrack({{0, kOn, 60, 100}, {1900, kOff, 60, 64}});
  auto* sample = new TapSample(&notes, song_);
  ASSERT_TRUE(sample->Load(std::vector<int16_t>(44100, 1000), 44100));
  track->GetSamples().Add(sample);
  Place(0, track);
  CSynth synth;
  song_->SetSynth(&synth);
  StartNow(song_);
  ASSERT_TRUE(synth.IsOutputOpen());
  Dispatch(0, kKeyDown);
  song_->PlayStepAt(0);
  ASSERT_EQ(notes.size(), 1u);
  ASSERT_GT(synth.GetActiveVoices(), 0);

  Dispatch(kCodeEnd, kKeyDown);
  const DWORD before = clock_.clock().NowMs();
  song_->PlayStepAt(1);
  const DWORD waited = clock_.clock().NowMs() - before;
  EXPECT_GE(waited, kDrainLimitMs);
  EXPECT_LE(waited, kDrainLimitMs + 2);
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_FALSE(synth.IsOutputOpen());
  song_->SetSynth(nullptr);
}

// The export engine renders on its own: its start (code 26) leaves the clock waiting, so the end of
// the mix stops every slot but neither drains nor closes the output it renders into.
TEST_F(SongDrain, TheExportEndsWithoutADrain) {
  std::vector<song_test::Note> notes;
  CTrk* track = MakeTrack({{0, kOn, 60, 100}, {1900, kOff, 60, 64}});
  auto* sample = new TapSample(&notes, song_);
  ASSERT_TRUE(sample->Load(std::vector<int16_t>(44100, 1000), 44100));
  track->GetSamples().Add(sample);
  Place(0, track);
  CSynth synth;
  song_->SetSynth(&synth);
  song_->SetRenderFlag(1);
  song_->Start(kCodeNothing, 0, -1, 0);
  ASSERT_FALSE(synth.IsOutputOpen());
  ASSERT_EQ(synth.Start(), 1);
  track->Engage();
  song_->PlayStepAt(0);
  ASSERT_EQ(notes.size(), 1u);
  ASSERT_GT(synth.GetActiveVoices(), 0);

  song_->EndAt(64);
  const DWORD before = clock_.clock().NowMs();
  song_->PlayStepAt(64);
  EXPECT_FALSE(song_->IsPlaying());
  EXPECT_EQ(Word(0), 0x100);
  EXPECT_EQ(clock_.clock().NowMs(), before);
  EXPECT_TRUE(synth.IsOutputOpen());
  EXPECT_GT(synth.GetActiveVoices(), 0);
  synth.Stop();
  song_->SetSynth(nullptr);
}

}  // namespace
