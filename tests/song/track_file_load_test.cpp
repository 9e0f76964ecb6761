// Loading tracks into a song: the tempo fitting by pitch shift or time stretch with its ratios and
// clamps, failed rebuilds with their messages, the WAV import by import tempo, the one-note phrase of
// a stretched import, the effect chain, the two short forms, and the slot's WAV options cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/widgets/answerer.h"
#include "resources/strings.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "tests/song/track_file_fixture.h"

namespace {

using trackfile_test::BuildTrackFile;
using trackfile_test::Bytes;
using trackfile_test::SampleSpec;
using trackfile_test::SampleStream;
using trackfile_test::TrackFileSpec;

// One call to the offline processor. The pitch calls have no mode, so they are recorded with 0.
struct Rebuild {
  std::string kind;
  double ratio;
  int mode;
  // The ratio is compared exactly, so expected values are written as the same division the loader
  // makes, 100.0 / 120.0, and not as a rounded decimal.
  bool operator==(const Rebuild& o) const { return kind == o.kind && ratio == o.ratio && mode == o.mode; }
};
std::ostream& operator<<(std::ostream& os, const Rebuild& r) {
  return os << r.kind << "(" << r.ratio << ", " << r.mode << ")";
}

// The offline processor as far as the loader sees it: what it was asked to do, and whether it fails.
struct Processor {
  std::vector<Rebuild> rebuilds;
  std::vector<HWND> windows;
  // Compared with deleted, this shows whether each rebuilder that was made has been destroyed
  // again.
  int made = 0;
  int deleted = 0;
  bool failPitch = false;
  bool failStretch = false;
};

// The loader owns and destroys the rebuilder, so the records live in the Processor outside it.
// Tests reset that by assigning to it in place, which keeps the reference held here valid.
class FakeRebuilder : public TrackRebuilder {
 public:
  explicit FakeRebuilder(Processor& p) : p_(p) { ++p_.made; }
  ~FakeRebuilder() override { ++p_.deleted; }
  int PitchShift(CTrk&, double ratio) override {
    p_.rebuilds.push_back({"pitch", ratio, 0});
    // Any result other than 0 is what the loader must treat as a failed rebuild; 0 is success.
    return p_.failPitch ? 0xFFFF : 0;
  }
  int TimeStretch(CTrk&, double factor, int mode) override {
    p_.rebuilds.push_back({"stretch", factor, mode});
    return p_.failStretch ? 0xFFFF : 0;
  }

 private:
  Processor& p_;
};

class TrackFileLoad : public trackfile_test::TrackFileTest {
 protected:
  // The base constructor has already reset the module when this hook is installed. The hook
  // captures the fixture, so it may run only while the fixture lives.
  TrackFileLoad() {
    GetTrackFileHooks().makeRebuilder = [this](HWND window) {
      processor_.windows.push_back(window);
      return std::make_unique<FakeRebuilder>(processor_);
    };
    track_path_ = Write("beat.trk", BuildTrackFile(Spec(8)));  // 100 BPM, pitch switch 0, stretch 1
  }

  Processor processor_;
  CString track_path_;
};

TEST_F(TrackFileLoad, TheTrackIsFittedToTheSongTempo) {
  struct Case {
    const char* what;
    double pitchRatio, stretchRatio;
    BOOL pitchToTempo, stretchToTempo;
    double songTempo;
    std::vector<Rebuild> want;
    // The ratios the track reports afterwards. They can differ from the ones used: a stretch of 20
    // is applied as 8 but still reported as 20.
    double wantPitch, wantStretch;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fitting ratio is the track's tempo divided by the song's, 100 / 120 here. The other ratio
  // is taken into account first: with a stretch of 2 the track already runs at 100 / 2 = 50, so
  // the pitch ratio becomes 50 / 120 and the stretch of 2 is still applied. Pitch is rebuilt
  // before stretch whenever both run, and a ratio of 1 causes no rebuild.
  const Case cases[] = {
      {"pitch only", 1.0, 1.0, 1, 0, 120.0, {{"pitch", 100.0 / 120.0, 0}}, 100.0 / 120.0, 1.0},
      {"stretch only", 1.0, 1.0, 0, 1, 120.0, {{"stretch", 100.0 / 120.0, 1}}, 1.0, 100.0 / 120.0},
      {"both: pitch wins", 1.0, 1.0, 1, 1, 120.0, {{"pitch", 100.0 / 120.0, 0}}, 100.0 / 120.0, 1.0},
      {"pitch from a stretched tempo",
       1.0,
       2.0,
       1,
       0,
       120.0,
       {{"pitch", 50.0 / 120.0, 0}, {"stretch", 2.0, 1}},
       50.0 / 120.0,
       2.0},
      {"stretch from a pitched tempo",
       2.0,
       1.0,
       0,
       1,
       120.0,
       {{"pitch", 2.0, 0}, {"stretch", 50.0 / 120.0, 1}},
       2.0,
       50.0 / 120.0},
      {"a stretch of 20 is used as 8", 1.0, 20.0, 0, 0, 120.0, {{"stretch", 8.0, 1}}, 1.0, 20.0},
      {"a stretch of 0.001 is used as 1/256",
       1.0,
       0.001,
       0,
       0,
       120.0,
       {{"stretch", 0.00390625, 1}},
       1.0,
       0.001},
      {"at the track's own tempo", 1.0, 1.0, 1, 1, 100.0, {}, 1.0, 1.0},
      {"no song tempo: the track's", 1.0, 1.0, 1, 1, 0.0, {}, 1.0, 1.0},
      {"ratios that are no numbers count as 1", nan, -2.0, 0, 0, 120.0, {}, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    processor_ = Processor{};
    plivex_widgets::Answerer answers;
    std::unique_ptr<CTrk> t(LoadTrackFile(track_path_, 0, c.pitchRatio, c.stretchRatio, c.pitchToTempo,
                                          c.stretchToTempo, 1, 0, nullptr, c.songTempo, 0.0));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(answers.Seen().empty());
    EXPECT_EQ(processor_.rebuilds, c.want);
    EXPECT_DOUBLE_EQ(t->GetPitchRatio(), c.wantPitch);
    EXPECT_DOUBLE_EQ(t->GetStretchRatio(), c.wantStretch);
    // One rebuilder is made for each load, also in the cases where nothing has to be rebuilt.
    EXPECT_EQ(processor_.made, 1);
    EXPECT_EQ(processor_.deleted, 1);
  }
}

TEST_F(TrackFileLoad, AFailedRebuildGivesNoTrack) {
  struct Case {
    BOOL pitch, stretch;
    bool failPitch, failStretch;
    UINT message;
  };
  const Case cases[] = {{1, 0, true, false, 130}, {0, 1, false, true, 131}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    processor_ = Processor{};
    processor_.failPitch = c.failPitch;
    processor_.failStretch = c.failStretch;
    plivex_widgets::Answerer answers;
    // The answer has to be queued before the load, because the message box comes up inside the
    // call.
    answers.MessageBox(IDOK);
    EXPECT_EQ(LoadTrackFile(track_path_, 0, 1.0, 1.0, c.pitch, c.stretch, 1, 0, nullptr, 120.0, 0.0),
              nullptr);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].text, LoadStringText(c.message));
    // The rebuilder must be released on the failing path too.
    EXPECT_EQ(processor_.deleted, 1);
  }
  // Without a processor a track that needs fitting cannot be fitted.
  GetTrackFileHooks().makeRebuilder = {};
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  // With the maker hook empty, the load reports the same message as a failed pitch shift instead
  // of returning an unfitted track.
  EXPECT_EQ(LoadTrackFile(track_path_, 0, 1.0, 1.0, 1, 0, 1, 0, nullptr, 120.0, 0.0), nullptr);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(130));
}

TEST_F(TrackFileLoad, InASlotTheTracksOwnSwitchesFitItAndItsEffectChainRuns) {
  std::vector<double> chain;
  GetTrackFileHooks().applyEffectChain = [&](CTrk&, double tempo) {
    chain.push_back(tempo);
    return 1;
  };
  // The value is only recorded and compared, so it need not be a real window.
  const HWND window = reinterpret_cast<HWND>(0x1234);
  std::unique_ptr<CTrk> t(LoadTrackFileInSlot(track_path_, 0, window, 120.0));
  ASSERT_NE(t, nullptr);
  // The switches come from the file, pitch 0 and stretch 1, which is why only a stretch by 100 /
  // 120 is asked for.
  EXPECT_EQ(processor_.rebuilds, (std::vector<Rebuild>{{"stretch", 100.0 / 120.0, 1}}));
  EXPECT_EQ(processor_.windows, std::vector<HWND>{window});
  EXPECT_EQ(chain, std::vector<double>{120.0});

  // The simple form takes ratios 1 and no switches, and runs no chain.
  processor_ = Processor{};
  t.reset(LoadTrackFileSimple(track_path_, 0, nullptr));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(processor_.rebuilds.empty());
  EXPECT_EQ(t->GetPitchToTempo(), 0);
  // The file has this switch on, so 0 shows that the simple form overrides the stored value rather
  // than just skipping the fitting.
  EXPECT_EQ(t->GetStretchToTempo(), 0);
  EXPECT_EQ(chain.size(), 1u);
}

TEST_F(TrackFileLoad, AWavFileIsImportedByItsImportTempo) {
  struct Call {
    std::string kind;
    double value;
  };
  std::vector<Call> calls;
  int bubbles = 0;
  TrackFileHooks& hooks = GetTrackFileHooks();
  hooks.importWav = [&](CTrk&, const CString&, double beats) {
    calls.push_back({"beats", beats});
    return 0;
  };
  hooks.importWavAtTempo = [&](CTrk&, const CString&, double tempo) {
    calls.push_back({"tempo", tempo});
    return 0;
  };
  hooks.clearBubbleHelpPending = [&] { ++bubbles; };
  struct Case {
    double importTempo, songTempo;
    Call want;
  };
  // The sign of the import tempo selects the hook: -8 means a loop of 8 beats, 90 means 90 BPM,
  // and 0 falls back to the song tempo, or to 120 if that is 0 as well.
  const Case cases[] = {{-8.0, 130.0, {"beats", 8.0}},
                        {90.0, 130.0, {"tempo", 90.0}},
                        {0.0, 130.0, {"tempo", 130.0}},
                        {0.0, 0.0, {"tempo", 120.0}}};
  for (const Case& c : cases) {
    calls.clear();
    // The mixed-case ending must still be recognised as a WAV. No such file is written, since the
    // hooks take the place of the import.
    std::unique_ptr<CTrk> t(
        LoadTrackFile(Path("Loop.Wav"), 1, 1.0, 1.0, 0, 0, 1, 0, nullptr, c.songTempo, c.importTempo));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, c.want.kind);
    EXPECT_EQ(calls[0].value, c.want.value);
  }
  EXPECT_EQ(bubbles, 4);
  // Loading must put back the pool that was current before it.
  EXPECT_EQ(CurrentPool, &pool_);

  // A negative result from the importer gives no track, and the bubble help hook is not called
  // again.
  hooks.importWavAtTempo = [](CTrk&, const CString&, double) { return -2; };
  EXPECT_EQ(LoadTrackFile(Path("Loop.wav"), 0, 1.0, 1.0, 0, 0, 1, 0, nullptr, 0.0, 0.0), nullptr);
  EXPECT_EQ(bubbles, 4);
}

TEST_F(TrackFileLoad, AStretchedImportPlaysOneNoteOverTheWholeSample) {
  // Stands in for the real importer and leaves a track with both parts, one sample and the given
  // tempo, which is what the loader needs afterwards to fit it and write its phrase.
  GetTrackFileHooks().importWavAtTempo = [](CTrk& track, const CString&, double tempo) {
    track.SetTrack(new CTrack);
    track.SetDirectionTrack(new CDirectionTrack);
    SampleSpec spec;
    spec.frames = 44100;  // one second at 44100 Hz
    const Bytes bytes = SampleStream(spec);
    auto* sample = new CSample;
    // The archive reads straight from the bytes, so they are declared before it and outlive it.
    CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
    CArchive ar(&mem, CArchive::load);
    sample->Serialize(ar);
    track.GetSamples().Add(sample);
    track.SetTempo(static_cast<float>(tempo));
    track.SetImported(1);
    track.SetLoaded(1);
    return 0;
  };
  std::unique_ptr<CTrk> t(LoadTrackFile(Path("Loop.wav"), 0, 1.0, 1.0, 0, 1, 1, 0, nullptr, 120.0, 100.0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(processor_.rebuilds, (std::vector<Rebuild>{{"stretch", 100.0 / 120.0, 1}}));
  // The fake stretch leaves the audio as it is, so the sample still lasts one second. At the
  // song's 120 BPM that is 2 beats of 480 ticks, where the import tempo of 100 would give fewer.
  const DWORD length = t->GetSample(0)->GetCurrentLength();
  // One second at 120 BPM, and the 192 bytes of silence behind the audio: 960 + 2 ticks.
  EXPECT_EQ(length, 962u);
  CMemMidiFile& phrase = *t->GetDirectionTrack()->GetMidiFile();
  ASSERT_EQ(phrase.Rewind(), 0);
  DWORD time = 0;
  BYTE bytes[3];
  ASSERT_EQ(phrase.ReadShortEvent(time, bytes), 0);
  EXPECT_EQ(time, 0u);
  // A note-on for key 60 at full velocity, from tick 0. The matching note-off comes at the
  // sample's length, so the whole sample sounds, and no third event follows.
  EXPECT_EQ((std::vector<BYTE>{bytes[0], bytes[1], bytes[2]}), (std::vector<BYTE>{0x90, 60, 127}));
  ASSERT_EQ(phrase.ReadShortEvent(time, bytes), 0);
  EXPECT_EQ(time, length);
  EXPECT_EQ((std::vector<BYTE>{bytes[0], bytes[1], bytes[2]}), (std::vector<BYTE>{0x80, 60, 127}));
  EXPECT_NE(phrase.ReadShortEvent(time, bytes), 0);
  // The loop is four beats of 480 ticks, longer than the note, which ends at 962.
  EXPECT_EQ(t->GetDirectionTrack()->GetLoopLength(), 1920u);
  EXPECT_EQ(t->GetDirectionTrack()->IsLoaded(), 1);
  EXPECT_EQ(phrase.IsLoaded(), 1);
}

TEST_F(TrackFileLoad, ClearingASlotClearsTheSongsWavOptionsOfThatSlot) {
  std::vector<int> cleared;
  GetTrackFileHooks().clearSlotLoadOptions = [&](int slot) { cleared.push_back(slot); };
  // Slots 0 to 16 are valid. The values just outside, -1 and 17, must be ignored without calling
  // the hook.
  for (int slot : {-1, 0, 15, 16, 17}) ClearTrackSlot(slot);
  EXPECT_EQ(cleared, (std::vector<int>{0, 15, 16}));
}

}  // namespace
