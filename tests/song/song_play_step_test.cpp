// The play step: MIDI bytes of the slots turned into notes of the synthesiser (velocity, FX pitch,
// master level), and the slot and echo phrases played at the song tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/synth/synth.h"
#include "platform/framework/collections.h"
#include "song/direction_track.h"
#include "song/song.h"
#include "song_test_support.h"

namespace {

using song_test::kOff;
using song_test::kOn;
using song_test::SongTest;

// A sample that only writes down what the synthesiser asks of it.
class FakeSample : public CObject, public CSynthSample {
 public:
  // The channel decides which slot's notes reach this sample once it is in the key map.
  explicit FakeSample(int channel) : channel_(channel) {}
  void ClearVoices() override {}
  BOOL IsLoaded() const override { return 1; }
  int GetChannel() const override { return channel_; }
  // The range from 0 to 127 takes every MIDI note, so a missing call is never due to the key
  // range.
  int GetLowKey() const override { return 0; }
  int GetHighKey() const override { return 127; }
  // Notes only the note and the transposition asked for; the two tables are ignored, since no
  // sound is made.
  void SetPitchForNote(int note, int transposition, const float*, const float*) override {
    calls.push_back("pitch " + std::to_string(note) + " " + std::to_string(transposition));
  }
  void SetVolume(int volume) override { calls.push_back("volume " + std::to_string(volume)); }
  int Play(int note, DWORD tick) override {
    calls.push_back("play " + std::to_string(note) + " " + std::to_string(tick));
    return 0;
  }
  int Stop(int note, int value) override {
    calls.push_back("stop " + std::to_string(note) + " " + std::to_string(value));
    return 0;
  }
  // Kept in the order of the calls, because the tests also check that pitch and volume are set
  // before the note plays.
  std::vector<std::string> calls;

 private:
  int channel_;
};

class SongPlayStep : public SongTest {
 protected:
  // Channel 2 matches slot 2 and the low half of the status bytes 0x92 and 0x82 used below.
  SongPlayStep() : sample_(2) {
    song_->SetSynth(&synth_);
    keys_.Add(&sample_);
    synth_.BuildKeyMap(keys_);
  }
  // The members are destroyed before the base fixture, which still holds the song, so the song has
  // to let go of the synthesiser first.
  ~SongPlayStep() override { song_->SetSynth(nullptr); }

  CSynth synth_;
  FakeSample sample_;
  CObArray keys_;
};

TEST_F(SongPlayStep, BytesBecomeNotes) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    // A factor on the velocity, applied together with the slot volume in percent.
    double level;
    int volume;
    int transpose;
    bool fx;
    Calls expected;
  };
  // Velocity 101 at level 0.5 gives 50, and at volume 50 that gives 25. Velocity 120 at level 3
  // would be 360 and is held at 127. A negative level ends at 0 but the note is still played.
  // After a controller or pitch bend the walk skips two bytes, so it swallows the 0x92 and no note
  // follows.
  const Case cases[] = {
      {"velocity x level x gain, each truncated",
       {0x92, 60, 101},
       0.5,
       50,
       0,
       false,
       {"pitch 60 0", "volume 25", "play 60 777"}},
      {"a loud note is held at 127",
       {0x92, 61, 120},
       3.0,
       100,
       0,
       false,
       {"pitch 61 0", "volume 127", "play 61 777"}},
      {"FX plays at the transposition",
       {0x92, 60, 64},
       1.0,
       100,
       5,
       true,
       {"pitch 60 5", "volume 64", "play 60 777"}},
      {"without FX the transposition is not heard",
       {0x92, 60, 64},
       1.0,
       100,
       5,
       false,
       {"pitch 60 0", "volume 64", "play 60 777"}},
      {"a ringing note-off keeps its 128", {0x82, 60, 128}, 1.0, 100, 0, false, {"stop 60 128"}},
      {"a program change takes one data byte",
       {0xC2, 5, 0x92, 62, 64},
       1.0,
       100,
       0,
       false,
       {"pitch 62 0", "volume 64", "play 62 777"}},
      {"a controller takes two", {0xB2, 7, 0x92, 62, 64}, 1.0, 100, 0, false, {}},
      {"a pitch bend takes two", {0xE2, 0, 0x92, 62, 64}, 1.0, 100, 0, false, {}},
      {"bytes without a status are passed over",
       {1, 2, 0x92, 63, 64},
       1.0,
       100,
       0,
       false,
       {"pitch 63 0", "volume 64", "play 63 777"}},
      {"a system byte ends the walk", {0xF0, 0x92, 60, 64}, 1.0, 100, 0, false, {}},
      {"a cut-off message is dropped", {0x92, 60}, 1.0, 100, 0, false, {}},
      {"a level from a damaged file plays nothing",
       {0x92, 60, 64},
       -1.0,
       100,
       0,
       false,
       {"pitch 60 0", "volume 0", "play 60 777"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new track for each row, so that level, transposition and FX bit of the row before can't
    // leak in.
    CTrk* track = Place(2);
    track->SetLevelFactor(c.level);
    track->SetVolume(c.volume);
    track->SetTranspose(c.transpose);
    if (c.fx) {
      track->Engage();
      // FX needs more than a transposition: without this bit the same track plays at pitch 0.
      track->SetStateBit3();
    }
    sample_.calls.clear();
    // 777 is the tick handed through to the sample, which is why it appears in each play line. No
    // playing track is named here.
    song_->HandleMidiEvent(c.bytes.data(), static_cast<SHORT>(c.bytes.size()), 777, nullptr);
    EXPECT_EQ(sample_.calls, c.expected);
  }
}

TEST_F(SongPlayStep, TheLevelDropsWithEverySoundingSlot) {
  Place(2)->SetVolume(100);
  song_->SetLevelDrop(0.25f);
  song_->GetSlotDirectionTrack(0)->SetPlayMode(kPlayOn);
  // A slot in its release still counts as sounding. With slot 0 that makes two, and 1 less twice
  // 0.25 leaves a master level of 0.5.
  song_->GetSlotDirectionTrack(9)->SetPlayMode(kPlayRelease);
  const BYTE note[] = {0x92, 60, 64};
  song_->HandleMidiEvent(note, 3, 0, nullptr);
  EXPECT_FLOAT_EQ(synth_.GetMasterVolume(), 0.5f);
  // Entry 1 is the volume, between pitch and play: velocity 64 times 0.5 is 32.
  EXPECT_EQ(sample_.calls[1], "volume 32");
}

TEST_F(SongPlayStep, ANoteOnMovesTheAutoPanOfTheTrackThatPlaysIt) {
  CTrk* track = Place(2);
  song_->GetPreferences().autoPan = 0;
  track->SetPan(60);
  track->SetAutoPanStep(10);
  const BYTE notes[] = {0x92, 60, 64, 0x82, 60, 64, 0x92, 62, 64};
  // The last argument names the track whose pan moves. Two note-ons take it from 60 over 70 to 80,
  // and the note-off between them adds nothing.
  song_->HandleMidiEvent(notes, 9, 0, track);
  EXPECT_EQ(track->GetPan(), 80);
}

TEST_F(SongPlayStep, AnEngagedSlotPlaysItsPhraseOnTheClock) {
  Place(2, MakeTrack({{0, kOn, 60, 100}, {240, kOff, 60, 64}, {480, kOn, 62, 90}, {720, kOff, 62, 64}}, 960));
  song_->Play(kCodeRecallFirst, 0, -1);
  synth_.BuildKeyMap(keys_);  // the start built it from the song's own (empty) sample list
  Dispatch(2, kKeyDown);
  // Runs past the loop length of 960, so the first note must sound again at tick 960.
  for (DWORD tick = 0; tick <= 1000; tick += 10) song_->PlayStepAt(tick);
  Dispatch(2, kKeyUp);
  // The key-up itself doesn't silence the note that is ringing; the next step sends its note-off,
  // with 128 in place of a velocity.
  song_->PlayStepAt(1010);
  // At the default volume of 75, velocity 100 gives 75, and velocity 90 gives 67.5, which is cut
  // to 67.
  EXPECT_EQ(sample_.calls,
            (std::vector<std::string>{"pitch 60 0", "volume 75", "play 60 0", "stop 60 64", "pitch 62 0",
                                      "volume 67", "play 62 480", "stop 62 64", "pitch 60 0", "volume 75",
                                      "play 60 960", "stop 60 128"}));
}

TEST_F(SongPlayStep, TheEchoTrackPlaysUnlessIdle) {
  Place(2);
  song_->Play(kCodeRecallFirst, 0, -1);
  // The start replaced the key map, so the fake sample has to be entered again or no note would
  // reach it.
  synth_.BuildKeyMap(keys_);
  CTrack* echo = song_->GetEchoTrack(2);
  track_test::Fill(*echo, {{0, kOn, 70, 100}, {100, kOn, 71, 100}});
  echo->SetLoopLength(960);
  // Starting sets the phrase to tick 0 but leaves it idle, so it stays silent until its play mode
  // is changed.
  echo->Start(0);
  song_->PlayStepAt(0);
  EXPECT_TRUE(sample_.calls.empty());  // idle after the start
  echo->SetPlayMode(kPlayOn);
  // One step catches up on all that is due: the note of tick 0, passed over while idle, and that
  // of tick 100 both play, and both carry the tick of the step.
  song_->PlayStepAt(100);
  EXPECT_EQ(sample_.calls, (std::vector<std::string>{"pitch 70 0", "volume 75", "play 70 100", "pitch 71 0",
                                                     "volume 75", "play 71 100"}));
}

}  // namespace
