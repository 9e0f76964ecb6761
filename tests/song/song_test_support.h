// Songs for the tests: a pool and a manual clock per test, loaded tracks made from small phrases, a
// studio screen that writes down what the song asks of it, and samples that write down the notes
// they are asked to play.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/synth/performance.h"
#include "platform/win/wintime.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/trk.h"
#include "track_test_support.h"

namespace song_test {

using track_test::Ev;

constexpr BYTE kOn = 0x90;
constexpr BYTE kOff = 0x80;

// A studio screen that keeps a line for every call.
class RecordingView : public CSongView {
 public:
  void ShowTempoOrPan(int mode, int value) override { Log("tempoOrPan", mode, value); }
  void ShowPitchOrVolume(int mode, int value) override { Log("pitchOrVolume", mode, value); }
  int IsTempoMode() override { return tempoMode; }
  void ShowTrackInfo(CTrk* track) override {
    calls.push_back(std::string("trackInfo ") + (track ? track->GetName().c_str() : "null"));
  }
  void ShowPanel() override { calls.push_back("panel"); }
  void SetTrackLights(const short* ui) override {
    lightsSet++;
    std::memcpy(lastLights, ui, sizeof lastLights);
  }
  void UpdateTrackLights() override { lightsUpdated++; }
  void DrawAllTrackLights() override { calls.push_back("allLights"); }
  void DrawBeatLight(int n) override { Log("beatLight", n); }
  void DrawBeatCounter(int n) override { Log("beat", n); }
  void DrawBarCounter(int n) override { Log("bar", n); }
  void DrawRemixMeters(int left, int right) override { Log("meters", left, right); }
  void DrawTransportButtonLit(int button) override { Log("transportLit", button); }
  int GetScreenType() override { return screenType; }
  void ShowRemixingStudio() override { calls.push_back("remixingStudio"); }
  void DrawAllImages() override { calls.push_back("allImages"); }

  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }
  void Clear() { calls.clear(); }

  std::vector<std::string> calls;
  int tempoMode = 0;
  int screenType = 0;
  int lightsSet = 0;
  int lightsUpdated = 0;
  short lastLights[28] = {};

 private:
  void Log(const char* what, int a) { calls.push_back(std::string(what) + " " + std::to_string(a)); }
  void Log(const char* what, int a, int b) {
    calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
  }
};

// One note the synthesiser handed to a sample.
struct Note {
  DWORD tick;
  int channel;
  int note;
  bool on;
  int value;  // the sample volume of a note-on, the note-off value of a note-off
};

inline bool operator==(const Note& a, const Note& b) {
  return a.tick == b.tick && a.channel == b.channel && a.note == b.note && a.on == b.on && a.value == b.value;
}

inline std::ostream& operator<<(std::ostream& os, const Note& n) {
  return os << (n.on ? "on " : "off ") << n.tick << " ch" << n.channel << " n" << n.note << " v" << n.value;
}

// A sample that writes down its notes (with the song tick they fall on) and then plays them.
class TapSample : public CSample {
 public:
  TapSample(std::vector<Note>* log, const CSong* song) : log_(log), song_(song) {}

  // Loads `audio` (16-bit mono at `rate`) from CurrentPool, answering on every key.
  bool Load(const std::vector<int16_t>& audio, uint32_t rate) {
    const uint32_t bytes = static_cast<uint32_t>(audio.size() * 2);
    auto* block = static_cast<uint8_t*>(VGlobalAlloc(kHeaderBytes + bytes));
    if (!block) return false;
    std::memset(block, 0, kHeaderBytes);
    std::memcpy(block + kHeaderBytes, audio.data(), bytes);
    AdoptBlock(block, kHeaderBytes + bytes, CurrentPool);
    SetHeaderWord(kAudioLengthOffset, bytes);
    SetHeaderWord(kPlaybackRateOffset, rate);
    SetHeaderWord(kBitsOffset, 16);
    SetHeaderWord(kChannelsOffset, 1);
    SetRate(rate);
    SetLowKey(0);
    SetHighKey(127);
    SetRootKey(60);
    SetLoaded(1);
    return true;
  }

  void SetVolume(int volume) override {
    volume_ = volume;
    CSample::SetVolume(volume);
  }
  int Play(int note, DWORD tick) override {
    if (log_) log_->push_back({tick, GetChannel(), note, true, volume_});
    return CSample::Play(note, tick);
  }
  int Stop(int note, int value) override {
    if (log_) log_->push_back({song_ ? song_->GetCurrentTick() : 0, GetChannel(), note, false, value});
    return CSample::Stop(note, value);
  }

 private:
  std::vector<Note>* log_;
  const CSong* song_;
  int volume_ = 0;
};

// Every test has a pool of its own, a manual clock and a fresh song made in that pool.
class SongTest : public ::testing::Test {
 protected:
  SongTest() : clock_(1000) {
    ResetSongProcessState();
    ResetTrkState();
    ResetEngineGlobals();
    ResetShellState();
    pool_.ReserveMemoryPool(16 << 20);
    song_ = new CSong;
  }
  ~SongTest() override {
    delete song_;
    ResetEngineGlobals();
  }

  // A loaded track with content whose direction phrase holds `events` in a loop of `loop` ticks; it
  // plays the phrase as it stands (no replay or echo gestures).
  CTrk* MakeTrack(const std::vector<Ev>& events = {{0, kOn, 60, 100}, {240, kOff, 60, 64}},
                  DWORD loop = 1920) {
    CTrk* track = new CTrk;
    track->SetTrack(new CTrack);
    track->SetDirectionTrack(new CDirectionTrack);
    CDirectionTrack* direction = track->GetDirectionTrack();
    track_test::Fill(*direction, events);
    direction->SetLoopLength(loop);
    direction->SetTriggerMode(0);
    track->GetTrack()->SetLoopLength(loop);
    track->SetVolume(75);  // the parts take the track's gain
    track->SetLoaded(1);
    track->SetHasContent();
    return track;
  }

  CTrk* Place(int slot, CTrk* track = nullptr) {
    if (!track) track = MakeTrack();
    track->SetName(CString("slot") + CString(std::to_string(slot).c_str()));
    EXPECT_EQ(song_->SetTrack(track, static_cast<SHORT>(slot), 0), 0);
    return track;
  }

  SHORT Dispatch(int code, int value) {
    int tick = static_cast<int>(song_->GetCurrentTick());
    return song_->DispatchCommand(code, value, &tick);
  }

  WORD Word(int slot) const { return static_cast<WORD>(song_->GetUIState()[slot]); }

  ScopedManualClock clock_;
  CVGlobal pool_;
  CPoolGuard guard_{&pool_};
  CSong* song_ = nullptr;
};

}  // namespace song_test
