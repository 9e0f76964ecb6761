// Reading track files: every version from 3 to 10 (4 to 9 read, the others refused), the fields each
// version holds and what older ones derive, the settings taken only in range, and damaged files
// (cut at every field, huge counts and sizes, a wrong element in the sample array), each refused with
// its message while the current pool and a track already loaded stay as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/widgets/answerer.h"
#include "resources/strings.h"
#include "song/sample.h"
#include "tests/song/track_file_fixture.h"

namespace {

using trackfile_test::BuildTrackFile;
using trackfile_test::Bytes;
using trackfile_test::ElementTag;
using trackfile_test::Put32;
using trackfile_test::SampleSpec;
using trackfile_test::SampleStream;
using trackfile_test::TrackFileSpec;

// Checks number, order, text and caption of the boxes. The ASSERT leaves this helper when the
// counts differ, so the loop does not index past the boxes that were seen.
void ExpectMessages(const plivex_widgets::Answerer& answers, const std::vector<UINT>& ids) {
  ASSERT_EQ(answers.Seen().size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(answers.Seen()[i].text, LoadStringText(ids[i])) << "message " << i;
    EXPECT_EQ(answers.Seen()[i].caption, "Plivex Studio Demo");
  }
  EXPECT_TRUE(answers.Errors().empty());
}

class TrackFileRead : public trackfile_test::TrackFileTest {
 protected:
  // Reads the bytes as a file; `messages` are the boxes expected.
  std::unique_ptr<CTrk> Read(const Bytes& bytes, const std::vector<UINT>& messages = {}) {
    const CString path = Write("track.trk", bytes);
    plivex_widgets::Answerer answers;
    for (size_t i = 0; i < messages.size(); ++i) answers.MessageBox(IDOK);
    std::unique_ptr<CTrk> track(ReadTrackFile(path));
    ExpectMessages(answers, messages);
    return track;
  }

  // A file that must be refused with `messages`, leaving the current pool as it was.
  void ExpectRefused(const Bytes& bytes, const std::vector<UINT>& messages) {
    // The live objects of the song pool are counted before and after, so anything a refused read
    // allocated there and did not free shows up as a difference.
    const size_t objects = pool_.GetLiveObjectCount();
    std::unique_ptr<CTrk> track = Read(bytes, messages);
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(CurrentPool, &pool_);
    EXPECT_EQ(pool_.GetLiveObjectCount(), objects);
  }
};

TEST_F(TrackFileRead, VersionTable) {
  for (uint16_t version = 3; version <= 10; ++version) {
    SCOPED_TRACE(version);
    const TrackFileSpec s = Spec(version);
    if (version < 4 || version > 9) {
      ExpectRefused(BuildTrackFile(s), {132});
      continue;
    }
    std::unique_ptr<CTrk> t = Read(BuildTrackFile(s));
    ASSERT_NE(t, nullptr);
    // Indexed by version - 4, so version 6 takes 2134 and the expected size is 4000 + 2134 + 24576
    // = 30710.
    const uint32_t extra[] = {6, 20, 2134, 2646, 4, 4};
    EXPECT_EQ(t->GetVersion(), version);
    EXPECT_EQ(t->GetStoredMemorySize(), 4000 + extra[version - 4] + 24576);
    ASSERT_NE(t->GetMemoryPool(), nullptr);
    EXPECT_GE(t->GetMemoryPool()->GetPoolSize(), t->GetStoredMemorySize());
    EXPECT_EQ(t->GetTempo(), 100.0f);
    EXPECT_EQ(t->GetFileTempo(), 100.0f);
    EXPECT_EQ(t->GetLengthTempo(), 100.0f);
    EXPECT_EQ(t->GetBitsPerSample(), 16);
    // Version 4 does not hold a sample rate and gets 44100. From version 5 on the stored one is
    // used.
    EXPECT_EQ(t->GetSampleRate(), version >= 5 ? 22050 : 44100);
    EXPECT_EQ(t->GetVolume(), 80);
    EXPECT_EQ(t->GetPan(), 70);
    EXPECT_EQ(t->GetStoredWord(), 0x1234);
    EXPECT_EQ(t->GetTranspose(), 3);
    EXPECT_EQ(t->GetSwing(), 60);
    EXPECT_EQ(t->GetTimeOffset(), -12);
    // Version 6 on stores the switches; older files have pitch fitting unless made from audio.
    EXPECT_EQ(t->GetPitchToTempo(), version >= 6 ? 0 : 1);
    EXPECT_EQ(t->GetStretchToTempo(), 1);
    EXPECT_EQ(t->GetStoredDWord(), version >= 6 ? 0x55667788 : 0);
    EXPECT_EQ(t->GetTempoSync(), 0);
    EXPECT_EQ(t->GetStoredDouble(0), version >= 7 ? 2.5 : 0.0);
    // The default of this second value is 1, not 0, so a reader that simply cleared the missing
    // fields would fail here.
    EXPECT_EQ(t->GetStoredDouble(1), version >= 7 ? -3.25 : 1.0);
    EXPECT_EQ(t->GetPitchRatio(), 1.0);
    EXPECT_EQ(t->GetStretchRatio(), 1.0);
    // The file holds 253 parameters, and those behind them must stay 0. With the values written by
    // Spec, parameter 10 reads as 5.0 from version 7 on and as 0 before.
    for (int i = 0; i < CTrk::kEffectParamCount; ++i)
      ASSERT_EQ(t->GetEffectParams()[i], version >= 7 && i < 253 ? 0.5 * i : 0.0) << i;
    for (int i = 0; i < CTrk::kEffectWordCount; ++i)
      ASSERT_EQ(t->GetEffectWords()[i], version >= 7 ? i + 1 : 0) << i;
    EXPECT_EQ(t->GetAutoPanStep(), version >= 7 ? 12 : 0);
    EXPECT_EQ(t->GetRandomPitchLow(), version >= 7 ? -3 : 0);
    EXPECT_EQ(t->GetRandomPitchHigh(), version >= 7 ? 5 : 0);
    // Versions 8 and 9 take their text from different fields of the spec, hence the two words.
    // Older versions have none.
    EXPECT_EQ(t->GetInfoText(), CString(version == 9 ? "nine" : version == 8 ? "eight" : ""));

    // The parts read as written, and they got the track's swing, time offset and volume.
    ASSERT_NE(t->GetTrack(), nullptr);
    ASSERT_NE(t->GetDirectionTrack(), nullptr);
    // Writing the part out again and comparing bytes covers its whole stored state without a
    // getter for each field.
    EXPECT_EQ(trackfile_test::PartStream(*t->GetTrack()), s.track);
    EXPECT_EQ(trackfile_test::PartStream(*t->GetDirectionTrack()), s.direction);
    for (CTrack* part : {t->GetTrack(), static_cast<CTrack*>(t->GetDirectionTrack())}) {
      EXPECT_EQ(part->GetSwing(), 60);
      EXPECT_EQ(part->GetTimeOffset(), -12);
      // The volume of 80 counts as a percentage here, giving a gain of 0.8.
      EXPECT_DOUBLE_EQ(part->GetGain(), 0.8);
    }
    // The factor is what lifts the loudest note to full velocity: 127 / 100 = 1.27.
    EXPECT_DOUBLE_EQ(t->GetLevelFactor(), 1.27);  // the loudest note-on has velocity 100

    // The samples, with the track's pan laid over their own.
    ASSERT_EQ(t->GetSampleCount(), 2);
    EXPECT_EQ(t->GetSample(0)->GetChannel(), 5);
    EXPECT_EQ(t->GetSample(1)->GetChannel(), 6);
    EXPECT_EQ(t->GetSample(0)->GetPan(), 70);   // 63 + 70 - 63
    EXPECT_EQ(t->GetSample(1)->GetPan(), 103);  // trunc(150 x 127 / 198) = 96, + 7
    EXPECT_FALSE(t->GetSample(0)->IsStereo());
    // The samples belong to the track's own pool, not to the song pool that was current when the
    // read began.
    EXPECT_EQ(t->GetSample(0)->GetOwningPool(), t->GetMemoryPool());

    EXPECT_EQ(t->IsLoaded(), 1);
    EXPECT_EQ(t->HasContent(), 1);
    EXPECT_EQ(t->GetDirectionTrack()->GetStateWord(), 0x100);
    EXPECT_EQ(t->GetPath(), Path("track.trk"));
    // The name is the path without its folder and ending.
    EXPECT_EQ(t->GetName(), CString("track"));
    EXPECT_EQ(t->GetCopiedText(), Path("track.trk"));
  }
}

TEST_F(TrackFileRead, OldFilesMadeFromAudioFitByStretchOnly) {
  for (uint16_t version : {4, 5}) {
    TrackFileSpec s = Spec(version);
    // These versions do not store the two switches, so they are derived. The mark for audio turns
    // pitch fitting off, where the same versions without it have both switches on.
    s.fromAudio = 1;
    std::unique_ptr<CTrk> t = Read(BuildTrackFile(s));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetFromAudio(), 1);
    EXPECT_EQ(t->GetPitchToTempo(), 0) << version;
    EXPECT_EQ(t->GetStretchToTempo(), 1) << version;
  }
}

TEST_F(TrackFileRead, AutoPanAndRandomPitchAreTakenOnlyInRange) {
  struct Case {
    double autoPan, low, high;
    int wantAutoPan, wantLow, wantHigh;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Auto pan is taken from 0 to below 128 and random pitch strictly between -25 and 25, with
  // fractions cut towards 0: 127.9 gives 127 and -2.5 gives -2. Anything else becomes 0 instead of
  // the nearest limit. The check has to come before the conversion, because turning NaN or 1e300
  // into an int is undefined in C++. The low value may end up above the high one.
  const Case cases[] = {
      {200.0, 30.0, -30.0, 0, 0, 0}, {127.9, 24.9, -24.9, 127, 24, -24}, {128.0, 25.0, -25.0, 0, 0, 0},
      {0.0, -2.5, 2.5, 0, -2, 2},    {0.5, 0.0, 0.0, 0, 0, 0},           {-1.0, nan, nan, 0, 0, 0},
      {nan, 1e300, -1e300, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autoPan);
    TrackFileSpec s = Spec(8);
    s.autoPan = c.autoPan;
    s.randomLow = c.low;
    s.randomHigh = c.high;
    std::unique_ptr<CTrk> t = Read(BuildTrackFile(s));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetAutoPanStep(), c.wantAutoPan);
    EXPECT_EQ(t->GetRandomPitchLow(), c.wantLow);
    EXPECT_EQ(t->GetRandomPitchHigh(), c.wantHigh);
  }
}

TEST_F(TrackFileRead, TwoSamplesWithALeftFileBecomeAStereoPair) {
  TrackFileSpec s = Spec(8);
  SampleSpec left;
  // The .left ending of the first sample's file name marks the pair, and the second sample then
  // becomes its partner.
  left.fileName = "C:\\Temp\\temp.wav.left";
  SampleSpec right;
  right.fileName = "C:\\Temp\\temp.wav.right";
  s.samples = {SampleStream(left), SampleStream(right)};
  std::unique_ptr<CTrk> t = Read(BuildTrackFile(s));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->GetSample(0)->IsStereo());
  EXPECT_EQ(t->GetSample(0)->GetPartner(), t->GetSample(1));

  // Three samples are never a pair.
  s.samples.push_back(SampleStream(SampleSpec{}));
  t = Read(BuildTrackFile(s));
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->GetSample(0)->IsStereo());
  EXPECT_EQ(t->GetSample(0)->GetPartner(), nullptr);
}

TEST_F(TrackFileRead, TranspositionsBeyondThePitchTablesAreHeldToThem) {
  // 40 and -300 are held to 24 and -24, and the limits themselves pass unchanged. Unlike auto pan,
  // a value out of range is not dropped to 0.
  for (int16_t transpose : {int16_t(40), int16_t(-300), int16_t(24), int16_t(-24)}) {
    TrackFileSpec s = Spec(8);
    s.transpose = transpose;
    std::unique_ptr<CTrk> t = Read(BuildTrackFile(s));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetTranspose(), transpose > 0 ? 24 : -24) << transpose;
  }
}

TEST_F(TrackFileRead, FilesThatDoNotOpenGiveNoTrackAndNoMessage) {
  plivex_widgets::Answerer answers;
  EXPECT_EQ(ReadTrackFile(Path("missing.trk")), nullptr);
  // An empty name leaves just the folder's own path with its closing backslash.
  EXPECT_EQ(ReadTrackFile(Path("")), nullptr);
  std::filesystem::create_directory(Host("folder.trk"));
  EXPECT_EQ(ReadTrackFile(Path("folder.trk")), nullptr);
  // No answer was queued and no box is expected: a file that does not open is reported by the null
  // result alone.
  ExpectMessages(answers, {});
}

TEST_F(TrackFileRead, AFileThatCannotBeReadGivesTheUnknownProblem) {
  // It opens, but reading its first bytes fails (no memory is mapped at address 0).
  std::error_code ec;
  std::filesystem::create_symlink("/proc/self/mem", Host("unreadable.trk"), ec);
  // Where the link cannot be made the test is skipped, since the failing read cannot be produced
  // without it.
  if (ec) GTEST_SKIP() << "no link: " << ec.message();
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  const size_t objects = pool_.GetLiveObjectCount();
  EXPECT_EQ(ReadTrackFile(Path("unreadable.trk")), nullptr);
  // A read error gets its own message, 20, and not the 132 of a damaged file.
  ExpectMessages(answers, {20});
  EXPECT_EQ(CurrentPool, &pool_);
  EXPECT_EQ(pool_.GetLiveObjectCount(), objects);
}

TEST_F(TrackFileRead, AWavFileIsImportedAsFourBeats) {
  CString seenPath;
  double seenBeats = 0;
  // Receives the import in place of the real one, so Loop.wav need not exist.
  GetTrackFileHooks().importWav = [&](CTrk& track, const CString& path, double beats) {
    seenPath = path;
    seenBeats = beats;
    track.SetImported(1);
    return 0;
  };
  std::unique_ptr<CTrk> t(ReadTrackFile(Path("Loop.wav")));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(seenPath, Path("Loop.wav"));
  EXPECT_EQ(seenBeats, 4.0);
  EXPECT_EQ(t->IsImported(), 1);

  // A failed import must give null, not the half-made track.
  GetTrackFileHooks().importWav = [](CTrk&, const CString&, double) { return -2; };
  EXPECT_EQ(ReadTrackFile(Path("Loop.wav")), nullptr);
}

// ---- Damaged files ----

TEST_F(TrackFileRead, EveryCutIsRefused) {
  for (uint16_t version = 4; version <= 9; ++version) {
    SCOPED_TRACE(version);
    // The builder records where each field starts, so the cuts follow the layout of each version
    // without offsets written out here.
    std::vector<size_t> boundaries;
    const Bytes whole = BuildTrackFile(Spec(version), &boundaries);
    // At every field's start, one byte into it, and the whole file but its last byte.
    std::vector<size_t> cuts;
    for (size_t b : boundaries) {
      cuts.push_back(b);
      // When the last field is one byte long, b + 1 would be the whole file, which is not damaged
      // and would be read.
      if (b + 1 < whole.size()) cuts.push_back(b + 1);
    }
    cuts.push_back(whole.size() - 1);
    for (size_t cut : cuts) {
      SCOPED_TRACE(cut);
      ExpectRefused(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), {132});
      // Stops at the first cut that goes wrong, as the same mistake would otherwise be reported
      // again for many more cuts.
      if (HasFailure()) return;
    }
  }
}

TEST_F(TrackFileRead, HugeCountsAndSizesAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* what;
    // Changes the spec before the file is built, so the rest of the file stays well formed around
    // the one wrong value.
    std::function<void(TrackFileSpec&)> damage;
    std::vector<UINT> messages;
  };
  // Overwrites four bytes of a finished stream, low byte first: 0x10000 is written as 0, 0, 1, 0.
  // In the phrase streams offset 2 is the buffer size and offset 6 the length of the data.
  auto setWord = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const Case cases[] = {
      {"sample count 0x7FFFFFFF", [](TrackFileSpec& s) { s.count = 0x7FFFFFFF; }, {132}},
      {"sample count 0xFFFFFFFF", [](TrackFileSpec& s) { s.count = 0xFFFFFFFFll; }, {132}},
      {"one sample more than stored", [](TrackFileSpec& s) { s.count = 3; }, {132}},
      {"memory size 0xFFFFFFF0", [](TrackFileSpec& s) { s.memorySize = 0xFFFFFFF0u; }, {132}},
      {"memory size past the file", [](TrackFileSpec& s) { s.memorySize = 8u << 20; }, {132}},
      // The track's pool says it has no room, then the reader that it ran out of memory.
      {"phrase buffer 2 GiB", [&](TrackFileSpec& s) { setWord(s.track, 2, 0x7FFFFFFF); }, {162, 133}},
      {"phrase data past its buffer", [&](TrackFileSpec& s) { setWord(s.direction, 6, 0x10000); }, {132}},
      {"phrase data past the file",
       [&](TrackFileSpec& s) {
         // Both values are raised together, so the data fits its buffer and only the file's length
         // speaks against it. The single message 132, without the 162 and 133 of the case with a
         // huge buffer, shows that the length is checked before memory is asked for.
         setWord(s.track, 2, 0x7FFFFFF0);
         setWord(s.track, 6, 0x7FFFFFF0);
       },
       {132}},
      {"sample block past the file", [&](TrackFileSpec& s) { setWord(s.samples[1], 0, 0x7FFFFFFF); }, {132}},
      {"sample block below its header", [&](TrackFileSpec& s) { setWord(s.samples[0], 0, 100); }, {132}},
      {"info text longer than the file",
       [](TrackFileSpec& s) {
         // 300 characters need the long form of the length. Without samples only two bytes follow
         // the text, so the shortening below ends inside the text.
         s.version = 9;
         s.info9 = std::string(300, 'x');
         s.samples.clear();
       },
       {}},
      {"tempo not a number",
       [](TrackFileSpec& s) { s.tempo = std::numeric_limits<double>::quiet_NaN(); },
       {132}},
      {"tempo infinite", [](TrackFileSpec& s) { s.tempo = std::numeric_limits<double>::infinity(); }, {132}},
      {"tempo below 0", [](TrackFileSpec& s) { s.tempo = -100.0; }, {132}},
      {"tempo beyond 32 bits", [](TrackFileSpec& s) { s.tempo = 1e300; }, {132}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackFileSpec s = Spec(8);
    c.damage(s);
    Bytes bytes = BuildTrackFile(s);
    // An empty message list marks the one case whose damage is done to the finished bytes. It is
    // still refused, with 132.
    if (c.messages.empty()) {
      // The text's length word claims 300 bytes; keep 10 of them.
      bytes.resize(bytes.size() - 290 - 2);
      ExpectRefused(bytes, {132});
      continue;
    }
    ExpectRefused(bytes, c.messages);
  }
}

TEST_F(TrackFileRead, TheSampleArrayHoldsSamplesOnly) {
  struct Case {
    const char* what;
    ElementTag tag;
  };
  // The wrong tags cover classes that exist but are not samples, a class and a name that do not
  // exist, a schema other than the sample's 9, and entries that bring no new object. A reference
  // back to the first sample would put one object into the array twice.
  const Case cases[] = {
      {"a phrase part", {ElementTag::kClass, "CTrack", 9}},
      {"a direction track", {ElementTag::kClass, "CDirectionTrack", 9}},
      {"a track", {ElementTag::kClass, "CTrk", 8}},
      {"a MIDI event", {ElementTag::kClass, "CMidiEvent", 9}},
      {"an unknown class", {ElementTag::kClass, "CFoo", 9}},
      {"a sample of another schema", {ElementTag::kClass, "CSample", 8}},
      {"an empty name", {ElementTag::kClass, "", 9}},
      {"a null", {ElementTag::kNull}},
      {"the first sample again", {ElementTag::kReference}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackFileSpec s = Spec(8);
    // The first element keeps its proper tag, so one good sample has been read when the wrong
    // element turns up, and ExpectRefused then also checks that the current pool is restored.
    s.tags = {ElementTag{}, c.tag};
    ExpectRefused(BuildTrackFile(s), {132});
  }
}

TEST_F(TrackFileRead, AFailedReadLeavesALoadedTrackAsItWas) {
  std::unique_ptr<CTrk> t = Read(BuildTrackFile(Spec(8)));
  ASSERT_NE(t, nullptr);
  // The addresses are kept to show later that the very same objects are still in place, not equal
  // copies made after the failure.
  CVGlobal* pool = t->GetMemoryPool();
  CTrack* part = t->GetTrack();
  CDirectionTrack* direction = t->GetDirectionTrack();
  CSample* sample = t->GetSample(0);
  const Bytes phrase = trackfile_test::PartStream(*direction);

  TrackFileSpec other = Spec(9);
  other.tempo = 140.0;
  other.volume = 20;
  // The damage sits in the second sample, near the end. Version, tempo, volume and the first
  // sample come before it, so a reader that stored values as it went would already have changed
  // the track.
  other.tags = {ElementTag{}, {ElementTag::kClass, "CTrack", 9}};
  const Bytes damaged = BuildTrackFile(other);
  CMemFile mem(CMemFile::View{}, damaged.data(), damaged.size());
  CArchive ar(&mem, CArchive::load);
  // Serialize is called directly here, so the exception reaches the caller. Through ReadTrackFile
  // the same damage ends in a message and a null track.
  EXPECT_THROW(t->Serialize(ar), CArchiveException);

  EXPECT_EQ(CurrentPool, &pool_);
  EXPECT_EQ(t->GetMemoryPool(), pool);
  EXPECT_EQ(t->GetTrack(), part);
  EXPECT_EQ(t->GetDirectionTrack(), direction);
  EXPECT_EQ(t->GetSample(0), sample);
  EXPECT_EQ(t->GetSampleCount(), 2);
  // Every value checked from here on differs in the damaged file, which has version 9, tempo 140,
  // volume 20 and the text of version 9, so a value taken over by mistake cannot go unnoticed.
  EXPECT_EQ(t->GetVersion(), 8);
  EXPECT_EQ(t->GetTempo(), 100.0f);
  EXPECT_EQ(t->GetVolume(), 80);
  EXPECT_EQ(t->GetInfoText(), CString("eight"));
  // The address alone would not show a phrase overwritten in place, so its content is compared
  // with the bytes taken before the read.
  EXPECT_EQ(trackfile_test::PartStream(*direction), phrase);
  EXPECT_EQ(t->HasContent(), 1);
}

}  // namespace
