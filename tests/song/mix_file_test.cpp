// The mix file: what every version's layout consumes, the round trip through the writer, damaged and
// hostile files, and saves that fail.
#include "song/mix_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/widgets/answerer.h"
#include "platform/win/paths.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/global_pools.h"
#include "services/random.h"
#include "services/safe_save.h"
#include "song/direction_track.h"
#include "song/mix_image.h"
#include "song/plivex_event.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/song_marker.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tests/song/mix_file_test_support.h"
#include "tests/song/track_file_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace mixfile_test;

namespace {

// Collects the texts of what the answerer has shown so far. It also fails the running test when
// the answerer holds an error, so a comparison with the returned list covers both; the list is
// returned even then.
std::vector<std::string> Texts(const plivex_widgets::Answerer& answers) {
  std::vector<std::string> texts;
  for (const auto& seen : answers.Seen()) texts.push_back(seen.text);
  EXPECT_TRUE(answers.Errors().empty());
  return texts;
}

// The code under test works on process-wide state: the shell, its hooks, the song pool and the
// save fault. The constructor therefore puts these back to a known state before each test, and the
// destructor removes the song and resets again so that nothing reaches the next test.
class MixFileTest : public ::testing::Test {
 protected:
  MixFileTest() : folder_(plivex_test::MakeTempDir("mixes")) {
    ResetShellState();
    ResetMixFileState();
    ResetTrackFileState();
    ResetTrkState();
    ResetSongProcessState();
    ResetRealTimeHostCalls();
    SetSafeSaveFaultForTests({});
    // The code under test gets Windows paths while the tests touch the disk through host paths.
    // The trailing backslash lets Path() append a bare file name.
    windows_ = LinuxPathToWindows(folder_.string()) + "\\";
    std::snprintf(Shell().mixBrowseFolder, sizeof Shell().mixBrowseFolder, "%s", windows_.c_str());
    // Without this flag LoadMix shows a message and makes no song, as
    // WithoutSkinGraphicsNoMixIsMade checks.
    Shell().graphicsUp = 1;
    SongPool.ResetPool();
    pool_.ReserveMemoryPool(4 << 20);
  }
  ~MixFileTest() override {
    if (Shell().song) {
      // The song goes while its pool is current and still filled; resetting the pool first would
      // leave the destructor working on memory that had been given back.
      CPoolGuard guard(&SongPool);
      delete Shell().song;
      Shell().song = nullptr;
    }
    SongPool.ResetPool();
    ResetMixFileState();
    ResetTrackFileState();
    ResetRealTimeHostCalls();
    SetSafeSaveFaultForTests({});
  }

  // Path() and Host() name the same file in two forms: the first is for the code under test, the
  // second for direct checks and changes on the disk.
  CString Path(const std::string& name) const { return CString(windows_ + name); }
  fs::path Host(const std::string& name) const { return folder_ / name; }
  CString Write(const std::string& name, const Bytes& bytes) const {
    plivex_test::WriteBytes(Host(name), bytes);
    return Path(name);
  }

  // A track file of the test's own: tempo 120, two samples, settings unlike the defaults.
  CString WriteTrack(const std::string& name, int note, DWORD holdTime = 0) {
    trackfile_test::TrackFileSpec s;
    s.version = 8;
    s.tempo = 120.0;
    s.pitchToTempo = 0;
    s.stretchToTempo = 0;
    s.pitchRatio = 1.0;
    s.stretchRatio = 1.0;
    {
      // The parts live in this block under the fixture's pool, and just their serialized streams
      // leave it. The guard is declared first, so it is still in force when the parts are
      // destroyed.
      CPoolGuard guard(&pool_);
      CTrack track;
      CDirectionTrack direction;
      trackfile_test::FillParts(track, direction);
      direction.SetHoldTime(holdTime);
      (void)note;
      s.track = trackfile_test::PartStream(track);
      s.direction = trackfile_test::PartStream(direction);
    }
    trackfile_test::SampleSpec a;
    // The note shows up here as the sample's first value: note 2 gives 20, which makes tracks
    // written with different notes differ in content.
    a.first = static_cast<int16_t>(note * 10);
    s.samples = {trackfile_test::SampleStream(a)};
    return Write(name, trackfile_test::BuildTrackFile(s));
  }

  // The image read from the bytes; throws what the reader throws. `left` gets the bytes not read.
  std::unique_ptr<MixImage> Read(const Bytes& bytes, uint64_t* left = nullptr) {
    // Goes straight to ReadMixImage, without the messages and the song replacement of LoadMix. The
    // count of unread bytes is stored after a successful read, so a caller that presets it to 99
    // can tell that it was really set.
    CPoolGuard guard(&pool_);
    auto image = std::make_unique<MixImage>();
    CMemFile mem(CMemFile::View{}, bytes.data(), bytes.size());
    CArchive ar(&mem, CArchive::load);
    ReadMixImage(ar, *image);
    if (left) *left = ar.GetBytesLeft();
    return image;
  }

  // The song of the studio, with one track in slot 0 at 133 BPM: what a failed load must leave alone.
  CSong* PlayingSong() {
    CPoolGuard guard(&SongPool);
    auto* song = new CSong;
    Shell().song = song;
    Shell().mixLoaded = 1;
    CTrk* track = ReadTrackFile(WriteTrack("playing.trk", 1));
    EXPECT_NE(track, nullptr);
    song->SetTrack(track, 0, 1);
    song->SetTempo(133.0f, 0);
    song->SetMixName("Playing");
    // Cleared last, so whatever the setters above do to the flag, the song starts out unchanged.
    song->SetChanged(0);
    return song;
  }

  // The picture count decides how the file reads: 133 + 28 = 161 gives a whole old mix, and 40
  // stops the reading at a missing picture.
  Bytes OldFile(uint16_t version, int pictures) {
    CPoolGuard guard(&pool_);
    return BuildOldMixFile(version, pictures, "Oldie", 101.0f);
  }

  // Comparing the pointer first catches a loader that swaps in an equal song. The ASSERT guards
  // the path check below it from running on a home track, but it leaves just this helper; the
  // calling test goes on.
  void ExpectUntouched(CSong* song) {
    EXPECT_EQ(Shell().song, song);
    EXPECT_EQ(song->GetMixName(), CString("Playing"));
    EXPECT_EQ(song->GetTempo(), 133.0f);
    ASSERT_NE(song->GetSlotTrack(0), song->GetHomeTrack(0));
    EXPECT_EQ(song->GetSlotTrack(0)->GetPath(), Path("playing.trk"));
  }

  fs::path folder_;
  // As a member of the fixture the pool outlives the locals of a test body, so images returned by
  // Read() are destroyed before it.
  std::string windows_;
  CVGlobal pool_;
};

// ---- The version table ----

TEST_F(MixFileTest, EveryVersionConsumesItsFieldsToTheLastByte) {
  struct Case {
    uint16_t version;
    bool accepted;
    bool playback, loopLength, tickValue, effects, names, wavOptions, exportLoop;
  };
  // The flags tell which optional groups a version carries. They mostly accumulate, but the tick
  // value belongs to version 32 alone and is gone again in 33. Version 35 is accepted although the
  // writer produces 34, and 26, 2 and 0 are refused.
  const Case cases[] = {
      {26, false, 0, 0, 0, 0, 0, 0, 0}, {27, true, 0, 0, 0, 0, 0, 0, 0}, {28, true, 0, 0, 0, 1, 0, 0, 0},
      {29, true, 1, 0, 0, 1, 0, 0, 0},  {30, true, 1, 1, 0, 1, 0, 0, 0}, {31, true, 1, 1, 0, 1, 1, 0, 0},
      {32, true, 1, 1, 1, 1, 1, 0, 0},  {33, true, 1, 1, 0, 1, 1, 1, 0}, {34, true, 1, 1, 0, 1, 1, 1, 1},
      {35, true, 1, 1, 0, 1, 1, 1, 1},  {2, false, 0, 0, 0, 0, 0, 0, 0}, {0, false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Each optional group is given a value different from the one expected when it is absent. A
    // reader that takes a field from a version without it, or skips one that is there, shifts what
    // follows and fails the checks below.
    MixSpec s;
    s.version = c.version;
    s.mixName = "Table";
    s.tempo = 97.5f;
    s.keyWord = 0x4242;
    s.relativePaths = 0;
    s.slots[3].fileName = "bass.trk";
    s.slots[3].path = "C:\\T\\bass.trk";
    // Stored as the word 0xFFFB; the reader has to take it as signed to get -5 back.
    s.slots[3].transpose = static_cast<uint16_t>(-5);
    s.slots[3].volume = 61;
    s.slots[3].playback = 0x11111111;
    s.slots[3].loopLength = 0x22222222;
    s.slots[3].tickValue = 0x33333333;
    s.slots[3].effectValues[7] = 7.5;
    s.slots[3].effectWords[2] = 9;
    s.slots[3].effectNames = {"Echo", "Reverb"};
    s.snapshotWord = 0x5151;
    s.valueH = 0x0BADBEEF;
    s.wavUseTempo = 1;
    s.wavTempo = 88.0f;
    s.exportLoop = 0x77;
    MixLayout layout;
    const Bytes bytes = BuildMixFile(s, &layout);
    if (!c.accepted) {
      // The exception is caught by hand because its cause matters as well as its type: a version
      // that is not supported must be reported as badSchema, not as the end of the file.
      try {
        Read(bytes);
        ADD_FAILURE() << "accepted";
      } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
      }
      continue;
    }
    uint64_t left = 99;
    std::unique_ptr<MixImage> m = Read(bytes, &left);
    // Nothing left over shows that the reader and the builder agree on the total size of this
    // version's fields, including those not compared one by one below.
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(m->oldLayout);
    EXPECT_EQ(m->version, c.version);
    EXPECT_EQ(m->mixName, CString("Table"));
    EXPECT_EQ(m->tempo, 97.5f);
    EXPECT_EQ(m->keyWord, 0x4242);
    const MixSlotRecord& r = m->slots[3];
    EXPECT_EQ(r.path, CString("C:\\T\\bass.trk"));
    EXPECT_EQ(r.transpose, -5);
    EXPECT_EQ(r.volume, 61);
    EXPECT_EQ(r.playback, c.playback ? 0x11111111 : 0);
    EXPECT_EQ(r.loopLength, c.loopLength ? 0x22222222u : 0u);
    EXPECT_EQ(r.tickValue, c.tickValue ? 0x33333333u : 0u);
    EXPECT_EQ(r.hasEffects, c.effects);
    EXPECT_EQ(r.effectValues[7], c.effects ? 7.5 : 0.0);
    EXPECT_EQ(r.effectWords[2], c.effects ? 9 : 0);
    EXPECT_EQ(r.hasEffectNames, c.names);
    EXPECT_EQ(r.effectNames.GetSize(), c.names ? 2 : 0);
    EXPECT_EQ(m->snapshots[78][7], 0x5151);
    EXPECT_EQ(m->valueH, 0x0BADBEEF);
    EXPECT_TRUE(m->presetsRead);
    EXPECT_EQ(m->hasWavOptions, c.wavOptions);
    EXPECT_EQ(m->wavOptions[15].useTempo, c.wavOptions ? 1 : 0);
    // A file without these options gets the reader's defaults: no tempo of its own, 120 BPM, and
    // in the next check an export loop of 1.
    EXPECT_EQ(m->wavOptions[15].tempo, c.wavOptions ? 88.0f : 120.0f);
    EXPECT_EQ(m->exportLoop, c.exportLoop ? 0x77 : 1);
  }
}

TEST_F(MixFileTest, ASlotRecordOfVersion27Is58BytesAfterItsTexts) {
  MixSpec s;
  s.version = 27;
  MixLayout layout;
  BuildMixFile(s, &layout);
  // Sixteen records of two empty texts and the fixed fields.
  EXPECT_EQ(layout.recordingStart - layout.slotsStart, 16 * (2 + kSlotRecordFixedBytes));
  s.version = 34;
  BuildMixFile(s, &layout);
  // An empty text is a single length byte, which gives the 2. Version 34 then adds 8 + 2048 + 50 +
  // 2 = 2108 bytes to each slot for playback, loop length, effects and an empty list of names, or
  // 33728 bytes over the sixteen slots. The tick value is not among them, since just version 32
  // has it.
  EXPECT_EQ(layout.recordingStart - layout.slotsStart, 16 * (2 + kSlotRecordFixedBytes + 8 + 2048 + 50 + 2));
}

TEST_F(MixFileTest, VersionsOneAndNineGoToTheOldReader) {
  // The pictures inside an old mix are read through this hook, so the test supplies a reader that
  // matches the pictures its builder writes.
  GetMixFileHooks().readOldPicture = ReadTestPicture;
  for (uint16_t version : {uint16_t{1}, uint16_t{9}}) {
    SCOPED_TRACE(version);
    const Bytes bytes = OldFile(version, 133 + 28);
    uint64_t left = 99;
    std::unique_ptr<MixImage> m = Read(bytes, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(m->oldLayout);
    ASSERT_TRUE(m->old);
    EXPECT_TRUE(m->old->namesRead);
    EXPECT_EQ(m->mixName, CString("Oldie"));
    EXPECT_EQ(m->tempo, 101.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NE(m->old->slotDirections[i], nullptr);
  }
  // A picture that does not read ends the reading quietly, before the names.
  const Bytes cut = OldFile(9, 40);
  std::unique_ptr<MixImage> m = Read(cut);
  // Read() returns an image instead of throwing here, so namesRead is what tells a caller that the
  // mix name and the rest after the pictures are missing.
  EXPECT_FALSE(m->old->namesRead);
  EXPECT_EQ(m->mixName, CString());
}

// Loading goes one step further than the image: the parts of the old mix become tracks in the
// slots. The song then reports version 30, whatever the file said, and each converted track is
// named after the mix and its slot number, so slot 4 of "Oldie" becomes "Oldie4".
TEST_F(MixFileTest, AnOldMixLoadsAsConvertedTracks) {
  GetMixFileHooks().readOldPicture = ReadTestPicture;
  const CString path = Write("old.mix", OldFile(9, 133 + 28));
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(path.c_str()), 1);
  CSong* song = Shell().song;
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->GetVersion(), 30);
  EXPECT_EQ(song->GetMixName(), CString("Oldie"));
  EXPECT_EQ(song->GetBaseTempo(), 101.0f);
  CTrk* track = song->GetSlotTrack(4);
  ASSERT_NE(track, song->GetHomeTrack(4));
  EXPECT_EQ(track->GetName(), CString("Oldie4"));
  EXPECT_EQ(track->GetFromAudio(), 1);
  EXPECT_TRUE(answers.Seen().empty());
}

TEST_F(MixFileTest, TheSongsPresetsTravelWithTheMixAndGoWithTheSong) {
  std::vector<std::string> host;
  // The hooks write their calls into a local list in the order they arrive, which lets the end of
  // the test check the order of the song's clean-up.
  GetRealTimeHostCalls().MixerInitPreset = [&](int p) {
    host.push_back("init " + std::to_string(p));
    return 0u;
  };
  GetRealTimeHostCalls().MixerDestroyAll = [&] { host.push_back("destroyAll"); };
  {
    CPoolGuard guard(&SongPool);
    auto* song = new CSong;
    Shell().song = song;
    EXPECT_EQ(song->GetRealTimePresets().GetPresetCount(), 0);
    song->GetRealTimePresets().BuildDefaults();
    // One slot is set by hand before saving. The loader falls back to default presets when the
    // block does not read, so a count of 12 alone would not prove that the saved presets came
    // back.
    song->GetRealTimePresets().GetPreset(4)->GetSlot(2).SetAlgorithm(kRtFlange);
    ASSERT_TRUE(WriteMixFile(*song, Path("p.mix")).Saved());
  }
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(Path("p.mix").c_str()), 1);
  CRealTimeDSPPresets& loaded = Shell().song->GetRealTimePresets();
  ASSERT_EQ(loaded.GetPresetCount(), 12);
  EXPECT_EQ(loaded.GetPreset(4)->GetSlot(2).GetAlgorithm(), kRtFlange);
  // Drops the calls made during building, saving and loading, which leaves just those of the
  // song's destruction.
  host.clear();
  {
    // The song is deleted here and not left to the fixture because the hooks refer to the local
    // list, which no longer exists when the fixture's destructor runs. Clearing the pointer keeps
    // that destructor from deleting the song again.
    CPoolGuard guard(&SongPool);
    delete Shell().song;
    Shell().song = nullptr;
  }
  // Twelve presets are initialised again, starting at 0, and then one call destroys them together:
  // 12 + 1 = 13.
  ASSERT_EQ(host.size(), 13u);
  EXPECT_EQ(host.front(), "init 0");
  EXPECT_EQ(host.back(), "destroyAll");
}

TEST_F(MixFileTest, SharedSampleDataMustNameASampleOfTheList) {
  GetMixFileHooks().readOldPicture = ReadTestPicture;
  auto withShared = [&](uint16_t shared) {
    trackfile_test::SampleSpec a;
    a.frames = 4;
    trackfile_test::SampleSpec b;
    b.frames = 16;
    b.first = 77;
    Bytes first = trackfile_test::SampleStream(a);
    // Bytes 8 and 9 of a sample's stream hold the index of the sample whose data it shares, low
    // byte first, so the builder's stream is patched in place.
    first[8] = static_cast<uint8_t>(shared);
    first[9] = static_cast<uint8_t>(shared >> 8);
    CPoolGuard guard(&pool_);
    return BuildOldMixFile(9, 161, "Shared", 100.0f, {first, trackfile_test::SampleStream(b)});
  };
  // The list has two samples and the patched one is sample 0. Index 2 is one past the end, 0 is
  // the sample itself, and 0x7FFF is far outside.
  for (uint16_t bad : {uint16_t{2}, uint16_t{0}, uint16_t{0x7FFF}}) {
    SCOPED_TRACE(bad);
    try {
      Read(withShared(bad));
      ADD_FAILURE() << "accepted";
    } catch (CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
  }
  // Sample 0 shares sample 1's data: it gets a copy of its own.
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(Write("shared.mix", withShared(1)).c_str()), 1);
  CObArray& samples = Shell().song->GetSampleList();
  ASSERT_EQ(samples.GetSize(), 2);
  auto* first = static_cast<CSample*>(samples.GetAt(0));
  auto* second = static_cast<CSample*>(samples.GetAt(1));
  EXPECT_EQ(first->GetMarker(), CSample::kCurrentLayout);
  // Separate blocks mean that neither sample depends on the lifetime of the other. The equal size
  // and the first value 77 show that the copy was taken from sample 1, which has 16 frames, and
  // not from sample 0's own 4.
  EXPECT_NE(first->GetBlock(), second->GetBlock());
  EXPECT_EQ(first->GetBlockSize(), second->GetBlockSize());
  EXPECT_EQ(first->GetData()[0], 77);
}

TEST_F(MixFileTest, ThePresetsAreNumberedAfterTheRecordingsEventsInOneArchive) {
  CPoolGuard guard(&SongPool);
  auto* song = new CSong;
  Shell().song = song;
  for (DWORD t : {0u, 480u, 960u}) song->GetRecording()->InsertSorted(new CPlivexEvent(t, 1, 2, 0x101));
  song->GetRealTimePresets().BuildDefaults();
  ASSERT_TRUE(WriteMixFile(*song, Path("tags.mix")).Saved());
  const Bytes bytes = plivex_test::ReadBytes(Host("tags.mix"));

  // The recording: its class record (index 1), then its events (2, 3, 4) by the class's index.
  const std::string event = "CPlivexEvent";
  // Gives the offset of the first place where the name occurs, or the size of the file when it
  // does not occur, which is why an ASSERT follows each use before the offset is relied on.
  auto at = [&](const std::string& name) {
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) -
                               bytes.begin());
  };
  const size_t eventName = at(event);
  ASSERT_LT(eventName, bytes.size());
  // Read as little-endian words, the eight bytes before the name are the event count 3, the
  // new-class tag 0xFFFF, the schema 1 and the name length 12.
  EXPECT_EQ(
      Bytes(bytes.begin() + static_cast<long>(eventName) - 8, bytes.begin() + static_cast<long>(eventName)),
      (Bytes{3, 0, 0xFF, 0xFF, 1, 0, 12, 0}));
  // The masters' class takes index 5; the second master refers to it.
  const std::string master = "CRealTimeDSPMaster";
  const size_t masterName = at(master);
  ASSERT_LT(masterName, bytes.size());
  // The length of the first master's body is measured by streaming a fresh one. This holds as long
  // as the first default master takes as many bytes as a newly made one.
  CRealTimeDSPMaster plain;
  const size_t body = StreamOf(plain).size();
  const size_t second = masterName + master.size() + body;
  // The two bytes form 0x8005, the class bit together with index 5. Had the presets been written
  // through an archive of their own, numbering would have begun again and the index would be 1.
  EXPECT_EQ(bytes[second], 0x05);
  EXPECT_EQ(bytes[second + 1], 0x80);

  // And it reads back whole, with the recording ahead of the presets.
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(Path("tags.mix").c_str()), 1);
  EXPECT_EQ(Shell().song->GetRecording()->GetCount(), 3);
  EXPECT_EQ(Shell().song->GetRealTimePresets().GetPresetCount(), 12);
  // A recording with an event after tick 0 turns the export loop off.
  std::unique_ptr<MixImage> m = Read(bytes);
  EXPECT_EQ(m->exportLoop, 0);
  EXPECT_EQ(Shell().song->GetExportLoop(), 0);
}

TEST_F(MixFileTest, TheStudioSeesEveryTrackLoadedInItsLight) {
  WriteTrack("a.trk", 1);
  WriteTrack("b.trk", 2);
  MixSpec s;
  // Slots 0 and 3 have real files, slot 1 names a file that does not exist, and the others are
  // empty, so one load passes through the three kinds of slot.
  s.slots[0].path = windows_ + "a.trk";
  s.slots[1].path = windows_ + "missing.trk";
  s.slots[3].path = windows_ + "b.trk";
  const CString path = Write("lights.mix", BuildMixFile(s));
  struct Lights : CSongView {
    int GetScreenType() override { return 0; }
  } view;
  int lights[16] = {};
  std::vector<std::string> names;
  MixFileHooks& hooks = GetMixFileHooks();
  hooks.songView = [&]() -> CSongView* { return &view; };
  hooks.resetLightStates = [&](int state) { std::fill(std::begin(lights), std::end(lights), state); };
  hooks.setTrackLightState = [&](int slot, int state) { lights[slot] = state; };
  // Answers from the same array that the other two hooks write, so the loader sees its own changes
  // as it would on the real panel.
  hooks.getTrackLightState = [&](int slot) { return lights[slot]; };
  hooks.showTrackName = [&](const CString& name) { names.emplace_back(name.c_str()); };
  int selected = -1;
  hooks.selectTrack = [&](int slot) { selected = slot; };
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(path.c_str()), 1);
  // A slot is lit 9 while its track loads and 7 once the next slot is read; a path without its file
  // is lit 8 while it is looked for and 6 after.
  const int expected[16] = {7, 6, 6, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(lights[i], expected[i]) << i;
  // A name is shown without its extension, in slot order, and also for the file that is missing;
  // empty slots show nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "missing", "b"}));
  EXPECT_EQ(selected, 6);
  EXPECT_EQ(Shell().song->GetSongUI(), &view);
}

TEST_F(MixFileTest, ASongMarkerIsMadeByNameAndReadOnlyInItsOwnVersion) {
  CSongMarker marker;
  marker.position = 0x01020304;
  marker.name = "Drop";
  CMemFile mem;
  {
    CArchive ar(&mem, CArchive::store);
    ar.WriteObject(&marker);
    // The archive is closed inside its block so that everything it buffers has reached the memory
    // file before the contents are copied.
    ar.Close();
  }
  Bytes bytes = mem.CopyContents();
  // In order: the new-class tag, schema 1, name length 11 and the class name, then the marker's
  // own fields, which are version 1, the position with its low byte first, and the text behind its
  // length byte.
  const Bytes expected = {0xFF, 0xFF, 1,   0, 11, 0, 'C', 'S', 'o', 'n', 'g', 'M', 'a', 'r',
                          'k',  'e',  'r', 1, 0,  4, 3,   2,   1,   4,   'D', 'r', 'o', 'p'};
  EXPECT_EQ(bytes, expected);
  auto read = [](const Bytes& b) {
    CMemFile in(CMemFile::View{}, b.data(), b.size());
    CArchive ar(&in, CArchive::load);
    return std::unique_ptr<CSongMarker>(ReadOwned<CSongMarker>(ar));
  };
  std::unique_ptr<CSongMarker> back = read(bytes);
  EXPECT_EQ(back->position, 0x01020304u);
  EXPECT_EQ(back->name, CString("Drop"));
  // The header takes 2 + 2 + 2 + 11 = 17 bytes, so index 17 is the low byte of the marker's
  // version.
  bytes[17] = 2;
  // The stream is cut right after the version word, at 19 bytes. A reader that went on to the
  // position or the name would run into the end of the data, so getting a marker back proves that
  // it stopped.
  back = read(Bytes(bytes.begin(), bytes.begin() + 19));
  EXPECT_EQ(back->version, 2);
  EXPECT_EQ(back->position, 0u);
}

// ---- The round trip ----

TEST_F(MixFileTest, LoadSaveLoadSaveGivesTheSameBytesAndTheSameSlots) {
  MixSpec s;
  s.mixName = "Sixteen";
  s.tempo = 120.0f;
  // The settings differ from slot to slot, so a value that lands in the wrong slot is noticed.
  // Transpose runs from -8 to 7 and therefore also passes negative numbers through its unsigned
  // word.
  for (int i = 0; i < 16; ++i) {
    const std::string name = "t" + std::to_string(i) + ".trk";
    WriteTrack(name, i);
    SlotSpec& r = s.slots[i];
    r.fileName = name;
    r.path = windows_ + name;
    r.volume = static_cast<uint8_t>(40 + i);
    r.pan = static_cast<uint8_t>(10 + 5 * i);
    r.transpose = static_cast<uint16_t>(i - 8);
    r.swing = static_cast<uint16_t>(50 + i);
    r.timeOffset = static_cast<uint32_t>(i * 3);
    r.loopLength = 1920;
    r.effectValues[250] = 1200.0;
  }
  const CString first = Write("first.mix", BuildMixFile(s));
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(first.c_str()), 1);
  CSong* song = Shell().song;
  ASSERT_NE(song, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_NE(song->GetSlotTrack(i), song->GetHomeTrack(i)) << i;

  // The test's own file is not compared, since the writer may set fields differently from the
  // builder. The two files compared both come from the writer, with one load between them.
  ASSERT_TRUE(WriteMixFile(*song, Path("a.mix")).Saved());
  ASSERT_EQ(LoadMix(Path("a.mix").c_str()), 1);
  // The load replaced the song, so the pointer has to be fetched again before it is used.
  song = Shell().song;
  ASSERT_TRUE(WriteMixFile(*song, Path("b.mix")).Saved());
  EXPECT_EQ(plivex_test::ReadBytes(Host("a.mix")), plivex_test::ReadBytes(Host("b.mix")));
  EXPECT_TRUE(answers.Seen().empty());

  EXPECT_EQ(song->GetMixName(), CString("Sixteen"));
  EXPECT_EQ(song->GetVersion(), kMixVersionWritten);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    CTrk* t = song->GetSlotTrack(i);
    ASSERT_NE(t, song->GetHomeTrack(i));
    EXPECT_EQ(t->GetPath(), Path("t" + std::to_string(i) + ".trk"));
    // By now the values have been through two loads and a save, and they must still be those of
    // the first file.
    EXPECT_EQ(t->GetVolume(), 40 + i);
    EXPECT_EQ(t->GetPan(), 10 + 5 * i);
    EXPECT_EQ(t->GetTranspose(), i - 8);
    EXPECT_EQ(t->GetSwing(), 50 + i);
    EXPECT_EQ(t->GetTimeOffset(), i * 3);
  }
}

TEST_F(MixFileTest, EveryVersionTakesTheHoldTimeFromTheEffectTables) {
  // The track file itself holds 90, so a hold time other than 90 after loading can only have come
  // from the mix.
  WriteTrack("held.trk", 2, 90);
  struct Case {
    uint16_t version;
    double tickValue;  // effect value 250 in the mix (read from version 28 on)
    DWORD hold;
  };
  // Version 27 has no effect values, yet its tables count as zeros, so the track's 90 becomes 0
  // just as in a version 28 file that stores 0. A stored 45 gives 45, and with 1200 the 90 of the
  // track file remains.
  const Case cases[] = {{27, 0.0, 0}, {28, 0.0, 0}, {34, 0.0, 0}, {34, 45.0, 45}, {34, 1200.0, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.tickValue);
    MixSpec s;
    s.version = c.version;
    s.slots[0].fileName = "held.trk";
    s.slots[0].path = windows_ + "held.trk";
    s.slots[0].effectValues[250] = c.tickValue;
    const CString mix = Write("held.mix", BuildMixFile(s));
    plivex_widgets::Answerer answers;
    ASSERT_EQ(LoadMix(mix.c_str()), 1);
    CTrk* track = Shell().song->GetSlotTrack(0);
    ASSERT_NE(track, Shell().song->GetHomeTrack(0));
    ASSERT_NE(track->GetDirectionTrack(), nullptr);
    EXPECT_EQ(track->GetDirectionTrack()->GetHoldTime(), c.hold);
  }
}

TEST_F(MixFileTest, TheTempoWrittenIsTheBaseTempoAndHomeSlotsAreEmpty) {
  CPoolGuard guard(&SongPool);
  auto* song = new CSong;
  Shell().song = song;
  song->SetTempo(90.0f, 0);
  // The two tempos are made different, and the base tempo is set second, so the 77 read from the
  // file shows which of them was written.
  song->SetBaseTempo(77.0f);
  ASSERT_TRUE(WriteMixFile(*song, Path("x.mix")).Saved());
  std::unique_ptr<MixImage> m = Read(plivex_test::ReadBytes(Host("x.mix")));
  EXPECT_EQ(m->version, 34);
  EXPECT_EQ(m->tempo, 77.0f);
  // A song without loaded tracks has just its home tracks in the slots, and those must leave no
  // file name or path that a later load would go looking for.
  for (const MixSlotRecord& r : m->slots) {
    EXPECT_TRUE(r.fileName.IsEmpty());
    EXPECT_TRUE(r.path.IsEmpty());
  }
  EXPECT_TRUE(m->extraFileName.IsEmpty());
}

TEST_F(MixFileTest, RelativePathsComeFromTheOpenedMixFolder) {
  WriteTrack("kick.trk", 3);
  MixSpec s;
  s.relativePaths = 1;
  s.slots[2].fileName = "kick.trk";
  // The stored path leads nowhere, so the track can only be found by joining its bare file name to
  // the folder of the mix.
  s.slots[2].path = "Z:\\nowhere\\kick.trk";
  const CString path = Write("rel.mix", BuildMixFile(s));
  // However the mix comes to be opened, its own folder is the one the paths start from.
  std::snprintf(Shell().mixBrowseFolder, sizeof Shell().mixBrowseFolder, "%s", "C:\\Elsewhere\\");
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(path.c_str()), 1);
  EXPECT_EQ(Shell().song->GetSlotTrack(2)->GetPath(), Path("kick.trk"));
  EXPECT_EQ(Shell().song->GetTrackFolder(), CString(windows_));
}

TEST_F(MixFileTest, LoopMixesFromTheFileOrFromThePreferences) {
  CPreferences process;
  // The shell keeps a pointer to this local object, so the pointer has to be cleared again at the
  // end of the test.
  Shell().preferences = &process;
  process.loopMixes = 0;
  process.pendingLoop = 1;
  MixSpec s;
  // The flag is a word in the file, and a value other than 0 or 1 must come out as plain 1 in both
  // the preferences and the song.
  s.loopMixes = 0xFFFF;
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(Write("a.mix", BuildMixFile(s)).c_str()), 1);
  EXPECT_EQ(process.loopMixes, 1);
  EXPECT_EQ(Shell().song->GetLoopMixes(), 1);
  s.loopMixes = 0;
  ASSERT_EQ(LoadMix(Write("b.mix", BuildMixFile(s)).c_str()), 1);
  EXPECT_EQ(process.loopMixes, 0);
  EXPECT_EQ(Shell().song->GetLoopMixes(), 0);
  Shell().preferences = nullptr;
}

// ---- Damaged and hostile files ----

TEST_F(MixFileTest, AFileCutAtAnyFieldGivesItsMessageAndLeavesTheSongPlaying) {
  MixSpec s;
  s.slots[1].path = "C:\\x.trk";
  s.slots[1].effectNames = {"One"};
  MixLayout layout;
  const Bytes whole = BuildMixFile(s, &layout);
  CSong* song = PlayingSong();
  // The boundaries are the offsets the builder noted between fields. The last can be the full
  // length, which is no cut at all and is skipped.
  for (size_t cut : layout.boundaries) {
    if (cut == whole.size()) continue;
    SCOPED_TRACE(cut);
    const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
    const CString path = Write("cut.mix", part);
    // A presets block that does not read gives the default presets and what follows it is not read.
    const bool absorbed = cut >= layout.presetsStart && cut < layout.presetsEnd;
    plivex_widgets::Answerer answers;
    if (absorbed) {
      // Such a file counts as readable, so it is checked and not loaded: a load would replace the
      // playing song that the remaining cuts are compared against.
      EXPECT_EQ(CheckMixFile(path).message, 0u);
      continue;
    }
    answers.MessageBox(IDOK);
    EXPECT_EQ(LoadMix(path.c_str()), 0);
    EXPECT_EQ(Texts(answers), std::vector<std::string>{LoadStringText(27)});
    ExpectUntouched(song);
  }
}

TEST_F(MixFileTest, HostileValuesAreRefusedWithTheLoadersMessage) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Each one damages a
    // single field of a fresh, valid spec, so a refusal can be traced to that field.
    void (*damage)(MixSpec&);
  };
  const Case cases[] = {
      {"version 26", [](MixSpec& s) { s.version = 26; }},
      {"version 10", [](MixSpec& s) { s.version = 10; }},
      {"pitch ratio 0", [](MixSpec& s) { s.slots[5].pitchRatio = 0.0; }},
      {"pitch ratio -2", [](MixSpec& s) { s.slots[5].pitchRatio = -2.0; }},
      {"pitch ratio NaN", [](MixSpec& s) { s.slots[5].pitchRatio = std::nan(""); }},
      {"stretch ratio infinite",
       [](MixSpec& s) { s.slots[0].stretchRatio = std::numeric_limits<double>::infinity(); }},
      {"stretch ratio 0", [](MixSpec& s) { s.slots[15].stretchRatio = 0.0; }},
      {"import tempo NaN", [](MixSpec& s) { s.slots[2].importTempo = std::nan(""); }},
      {"effect in slot 8", [](MixSpec& s) { s.slots[1].effectWords[8] = 3; }},
      {"effect in slot 21", [](MixSpec& s) { s.slots[1].effectWords[21] = 1; }},
      {"huge name count", [](MixSpec& s) { s.slots[0].effectNameCount = 0xFFFE; }},
  };
  CSong* song = PlayingSong();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixSpec s;
    c.damage(s);
    const CString path = Write("bad.mix", BuildMixFile(s));
    plivex_widgets::Answerer answers;
    answers.MessageBox(IDOK);
    EXPECT_EQ(LoadMix(path.c_str()), 0);
    EXPECT_EQ(Texts(answers), std::vector<std::string>{LoadStringText(27)});
    ExpectUntouched(song);
  }
  // An effect in slot 7 still fits its table.
  MixSpec fits;
  fits.slots[1].effectWords[7] = 3;
  EXPECT_EQ(CheckMixFile(Write("fits.mix", BuildMixFile(fits))).message, 0u);
  // An extreme pitch ratio is held to the stretch ratio's range.
  MixSpec extreme;
  extreme.slots[4].pitchRatio = 1e9;
  std::unique_ptr<MixImage> m = Read(BuildMixFile(extreme));
  // Ratios that are zero, negative, infinite or not a number are refused above, whereas a finite
  // one that is merely too large is accepted and clamped.
  EXPECT_EQ(m->slots[4].pitchRatio, kMaxStretchRatio);
}

// The check before a song file or an opened file replaces the song reads an old mix's parts into a
// pool the size of a song file's: a part claiming a gigabyte in four bytes gets the pool's message
// instead of a gigabyte of global memory, and the song plays on.
TEST_F(MixFileTest, TheCheckNeverAsksGlobalMemoryForWhatAnOldMixClaims) {
  Bytes hostile = OldFile(9, 161);
  // The master phrase's MIDI buffer size, after the version and the growth step.
  const uint32_t claim = 1u << 30;
  // Overwrites bytes 4 to 7, after the two words named above. The claim is 1 << 30 = 1073741824
  // bytes, while the file behind it stays as small as before.
  std::memcpy(hostile.data() + 4, &claim, sizeof claim);
  const CString path = Write("claims.mix", hostile);
  CSong* song = PlayingSong();
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  // The old reading stops at the part that did not load, as a load into the song pool does.
  EXPECT_EQ(CheckMixFile(path).message, 0u);
  EXPECT_EQ(Texts(answers), std::vector<std::string>{LoadStringText(162)});
  ExpectUntouched(song);
}

// Throws arbitrary bytes at the reader to reach combinations that the cases chosen by hand miss.
// What must hold is that a refused file leaves the playing song as it was.
TEST_F(MixFileTest, RandomDamageNeverCrashesAndAFailureChangesNothing) {
  MixSpec s;
  s.slots[0].effectNames = {"A", "B"};
  const Bytes whole = BuildMixFile(s);
  CSong* song = PlayingSong();
  // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  RandomSeed(1234);
  for (int round = 0; round < 60; ++round) {
    Bytes damaged = whole;
    const int flips = 1 + RandomNext() % 6;
    for (int i = 0; i < flips; ++i)
      damaged[static_cast<size_t>(RandomNext()) * 7919u % damaged.size()] =
          static_cast<uint8_t>(RandomNext());
    const CString path = Write("random.mix", damaged);
    // Some damage leaves a readable file, for instance when it hits a volume. Loading that would
    // rightly replace the song and make the comparison in later rounds meaningless, so those
    // rounds end here.
    if (CheckMixFile(path).message == 0) continue;
    plivex_widgets::Answerer answers;
    answers.MessageBox(IDOK);
    EXPECT_EQ(LoadMix(path.c_str()), 0);
    ExpectUntouched(song);
  }
}

// A missing file returns 0 like a damaged one does, but without a message; the empty answerer is
// what tells the two cases apart.
TEST_F(MixFileTest, AMissingFileLoadsNothingAndSaysNothing) {
  CSong* song = PlayingSong();
  plivex_widgets::Answerer answers;
  EXPECT_EQ(LoadMix(Path("none.mix").c_str()), 0);
  EXPECT_TRUE(answers.Seen().empty());
  ExpectUntouched(song);
}

TEST_F(MixFileTest, WithoutSkinGraphicsNoMixIsMade) {
  Shell().graphicsUp = 0;
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  // The mix itself is valid, so the refusal and its message can only come from the missing
  // graphics.
  EXPECT_EQ(LoadMix(Write("a.mix", BuildMixFile(MixSpec{})).c_str()), 0);
  EXPECT_EQ(Texts(answers), std::vector<std::string>{LoadStringText(25)});
  EXPECT_EQ(Shell().song, nullptr);
}

TEST_F(MixFileTest, OpenFileByTypeGoesByTheExtension) {
  const Bytes mix = BuildMixFile(MixSpec{});
  plivex_widgets::Answerer answers;
  // The same bytes are offered under each name, so the differing results come from the extension
  // alone, and its case does not matter.
  EXPECT_EQ(OpenFileByType(Write("a.MiX", mix).c_str()), 1);
  EXPECT_EQ(OpenFileByType(Write("a.mid", mix).c_str()), 0);
  EXPECT_EQ(OpenFileByType(Write("settings.txt", mix).c_str()), 0);
  EXPECT_EQ(OpenFileByType(Write("b.sng", mix).c_str()), 1);
  // The song is named after the file, "b" for b.sng.
  EXPECT_EQ(Shell().song->GetMixName(), CString("b"));
  // A song file gets the song pool at its own size.
  EXPECT_EQ(SongPool.GetPoolSize(), kSongFilePoolBytes);
}

// ---- Saving ----

class MixSave : public MixFileTest {
 protected:
  // The path leads into the test's folder, but no file is written there yet, so keep.mix exists
  // later only if a save or the test itself made it.
  CSong* ChangedSong() {
    CSong* song = PlayingSong();
    song->SetMixPath(Path("keep.mix"));
    song->SetChanged(1);
    return song;
  }
};

TEST_F(MixSave, AFailedSaveKeepsTheOldFileNamesItsCauseAndLeavesTheSongChanged) {
  struct Case {
    int cause;
    UINT message;
  };
  const Case cases[] = {
      {CFileException::diskFull, 28}, {CFileException::directoryFull, 29}, {CFileException::hardIO, 30}};
  CSong* song = ChangedSong();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Three bytes that are no mix at all: even a save that had begun to overwrite the file before
    // failing would change them.
    const Bytes old = {9, 8, 7};
    plivex_test::WriteBytes(Host("keep.mix"), old);
    // The fault is raised from within the safe save, so what follows is the handling of a real
    // write error, without having to fill a disk.
    SetSafeSaveFaultForTests([&] { throw CFileException(c.cause); });
    plivex_widgets::Answerer answers;
    answers.MessageBox(IDOK);
    SaveMix();
    EXPECT_EQ(Texts(answers), std::vector<std::string>{LoadStringText(c.message)});
    EXPECT_EQ(plivex_test::ReadBytes(Host("keep.mix")), old);
    EXPECT_TRUE(song->IsChanged());

    // Yes to the question, and the save fails: the caller hears Cancel.
    plivex_widgets::Answerer asked;
    asked.MessageBox(IDYES).MessageBox(IDOK);
    // Passing on Yes would tell the caller that the changes are stored, and it could go on to
    // throw the song away.
    EXPECT_EQ(AskSaveChanges(0), IDCANCEL);
    ASSERT_EQ(asked.Seen().size(), 2u);
    EXPECT_EQ(asked.Seen()[0].text, FormatStringId(50, {"Playing"}));
    EXPECT_EQ(asked.Seen()[1].text, LoadStringText(c.message));
    EXPECT_EQ(plivex_test::ReadBytes(Host("keep.mix")), old);
    // Removed before the round ends, because the callback holds a reference to the current case.
    SetSafeSaveFaultForTests({});
  }
}

TEST_F(MixSave, AMixThatCannotBeWrittenWhereItIsGoesToSaveAsAndAFailedSaveAsKeepsIt) {
  CSong* song = ChangedSong();
  // The folder does not exist, so a save to this path cannot succeed.
  song->SetMixPath(Path("no folder\\x.mix"));
  song->SetMixName("Keep");
  std::snprintf(Shell().mixesFolder, sizeof Shell().mixesFolder, "%s", windows_.c_str());
  // The two folders are set apart on purpose: the browse folder is unusable and the mixes folder
  // is usable, so the folder the dialog opens in shows which one was chosen.
  std::snprintf(Shell().mixBrowseFolder, sizeof Shell().mixBrowseFolder, "%s", "C:\\Nowhere\\");
  {
    // The dialog opens where a mix can be written; Cancel saves nothing and says nothing.
    plivex_widgets::Answerer answers;
    answers.FileDialog([&](plivex_widgets::FileDialogDriver& d) {
      EXPECT_EQ(d.Folder(), windows_);
      d.Cancel();
    });
    SaveMix();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
    EXPECT_EQ(answers.Remaining(), 0u);
    EXPECT_EQ(answers.Seen().size(), 1u);
  }
  EXPECT_TRUE(song->IsChanged());
  // A chosen place that cannot be written either: its message, and the mix keeps its path and name.
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  EXPECT_EQ(SaveMixToNewPath(Path("no folder\\y.mix")), 0);
  EXPECT_EQ(Texts(answers),
            std::vector<std::string>{FormatStringId(156, {Path("no folder\\y.mix").c_str()})});
  // The new path and name may be taken over only once the file is written. Otherwise a failed Save
  // As would leave the song pointing at a file that does not exist.
  EXPECT_EQ(song->GetMixPath(), Path("no folder\\x.mix"));
  EXPECT_EQ(song->GetMixName(), CString("Keep"));
  EXPECT_TRUE(song->IsChanged());
  // One that can: the mix takes the file's name.
  EXPECT_EQ(SaveMixToNewPath(Path("Renamed.mix")), 1);
  // The name is the file name without its extension, and it replaces "Keep", which the failed
  // attempt had left in place.
  EXPECT_EQ(song->GetMixName(), CString("Renamed"));
  EXPECT_FALSE(song->IsChanged());
  EXPECT_TRUE(fs::exists(Host("Renamed.mix")));
}

TEST_F(MixSave, ASavedMixClearsTheChangedFlagAndAnswersYes) {
  CSong* song = ChangedSong();
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDYES);
  EXPECT_EQ(AskSaveChanges(0), IDYES);
  EXPECT_FALSE(song->IsChanged());
  EXPECT_TRUE(fs::exists(Host("keep.mix")));
  // Existing on the disk is not enough: the file just written must also be accepted by the check
  // that runs on opening.
  EXPECT_EQ(CheckMixFile(Path("keep.mix")).message, 0u);
  // No and Cancel are passed on as they are.
  song->SetChanged(1);
  plivex_widgets::Answerer no;
  no.MessageBox(IDNO).MessageBox(IDCANCEL);
  EXPECT_EQ(AskSaveChanges(0), IDNO);
  EXPECT_EQ(AskSaveChanges(0), IDCANCEL);
  // No saves nothing and does not clear the flag either; what happens to the changes is left to
  // the caller.
  EXPECT_TRUE(song->IsChanged());
}

TEST_F(MixSave, ATrackNoFileHoldsIsWrittenBesideTheMix) {
  CSong* song = ChangedSong();
  CTrk* lost = nullptr;
  {
    // The track becomes part of the song, so it is made in the song's pool, which the fixture's
    // clean-up relies on.
    CPoolGuard guard(&SongPool);
    lost = ReadTrackFile(WriteTrack("lost.trk", 2));
    ASSERT_NE(lost, nullptr);
    song->SetTrack(lost, 1, 1);
  }
  fs::remove(Host("lost.trk"));
  // The file is deleted and the path points to a folder that does not exist, so the song in memory
  // is the last place that has this track. A mix saved with that path alone could not bring it
  // back.
  lost->SetPath("C:\\gone\\lost.trk");
  SaveMix();
  EXPECT_FALSE(song->IsChanged());
  EXPECT_TRUE(fs::exists(Host("lost.trk")));
  // The track's path has to follow the new file, since the mix stores the path and would otherwise
  // still name the lost place.
  EXPECT_EQ(lost->GetPath(), Path("lost.trk"));
  EXPECT_EQ(song->GetRelativePaths(), 0);
  // Save mode 1 writes every changed slot beside the mix and names them relative to it.
  song->GetPreferences().saveMode = 1;
  // The first save cleared the flag, so it is set again to give the second save something to do.
  song->SetChanged(1);
  SaveMix();
  EXPECT_EQ(song->GetRelativePaths(), 1);
  EXPECT_EQ(song->GetSlotTrack(0)->GetPath(), Path("playing.trk"));
  plivex_widgets::Answerer answers;
  ASSERT_EQ(LoadMix(Path("keep.mix").c_str()), 1);
  // Loading proves that the paths stored by the second save lead to the files beside the mix,
  // including the track that had been lost.
  EXPECT_EQ(Shell().song->GetSlotTrack(1)->GetPath(), Path("lost.trk"));
  EXPECT_TRUE(answers.Seen().empty());
}

TEST_F(MixSave, ATrackThatCannotBeWrittenAbandonsTheSave) {
  CSong* song = ChangedSong();
  {
    CPoolGuard guard(&SongPool);
    CTrk* lost = ReadTrackFile(WriteTrack("lost.trk", 2));
    ASSERT_NE(lost, nullptr);
    song->SetTrack(lost, 1, 1);
    lost->SetPath("C:\\gone\\lost.trk");
  }
  fs::remove(Host("lost.trk"));
  // The disk fills while the collection writes the track that no file holds.
  SetSafeSaveFaultForTests([] { throw CFileException(CFileException::diskFull); });
  plivex_widgets::Answerer answers;
  // Yes answers the question, and the two OKs are there for the messages that may follow.
  answers.MessageBox(IDYES).MessageBox(IDOK).MessageBox(IDOK);
  EXPECT_EQ(AskSaveChanges(0), IDCANCEL);
  // The mix is not written once a track has failed; it would otherwise refer to a track that is
  // stored nowhere.
  EXPECT_FALSE(fs::exists(Host("keep.mix")));
  EXPECT_TRUE(song->IsChanged());
}

TEST_F(MixSave, ASongWithoutAPathAsksForOneInTheSaveDialog) {
  CSong* song = ChangedSong();
  song->SetMixPath(CString());
  plivex_widgets::Answerer answers;
  // The dialog gets a bare file name, which is resolved against the folder it opened in. The
  // fixture set that folder to the test's own, hence the full path expected below.
  answers.FileDialog([](plivex_widgets::FileDialogDriver& d) { d.SetFileName("named.mix").Ok(); });
  SaveMix();
  EXPECT_TRUE(answers.Errors().empty());
  EXPECT_EQ(song->GetMixPath(), Path("named.mix"));
  EXPECT_TRUE(fs::exists(Host("named.mix")));
  EXPECT_FALSE(song->IsChanged());
}

// ---- The open command ----

TEST_F(MixFileTest, OpeningADamagedMixKeepsTheSongAndOpeningAGoodOneReplacesIt) {
  CSong* song = PlayingSong();
  MixSpec bad;
  bad.slots[0].pitchRatio = 0.0;
  Write("bad.mix", BuildMixFile(bad));
  MixSpec good;
  good.mixName = "Good";
  Write("good.mix", BuildMixFile(good));
  {
    plivex_widgets::Answerer answers;
    answers.FileDialog([](plivex_widgets::FileDialogDriver& d) { d.SetFileName("bad.mix").Ok(); })
        .MessageBox(IDOK);
    // The result is 1 although the mix was refused, so it does not tell whether the song was
    // replaced. A caller has to look at the shell's song for that.
    EXPECT_EQ(OpenMixFile(), 1);
    // The file dialog and the message about the damaged file.
    ASSERT_EQ(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen()[1].text, LoadStringText(27));
    EXPECT_TRUE(answers.Errors().empty());
    ExpectUntouched(song);
  }
  plivex_widgets::Answerer answers;
  answers.FileDialog([](plivex_widgets::FileDialogDriver& d) { d.SetFileName("good.mix").Ok(); });
  EXPECT_EQ(OpenMixFile(), 1);
  EXPECT_TRUE(answers.Errors().empty());
  ASSERT_NE(Shell().song, nullptr);
  EXPECT_EQ(Shell().song->GetMixName(), CString("Good"));
  // A successful open also remembers the folder of the mix in the preferences.
  EXPECT_EQ(Shell().song->GetPreferences().directories[kMixesDirectory], CString(windows_));
}

TEST_F(MixFileTest, AnOpenStopsWhenTheChangesCouldNotBeSaved) {
  CSong* song = PlayingSong();
  song->SetChanged(1);
  song->SetMixPath(Path("no folder\\x.mix"));
  plivex_widgets::Answerer answers;
  // Yes, then Save As (the mix cannot be written where it is) cancelled.
  answers.MessageBox(IDYES).FileDialog([](plivex_widgets::FileDialogDriver& d) { d.Cancel(); });
  EXPECT_EQ(OpenMixFile(), 0);
  EXPECT_TRUE(answers.Errors().empty());
  // Cancelling in the middle of the save must leave the song as it was, since its changes exist
  // nowhere else.
  ExpectUntouched(song);
}

}  // namespace
