// Writing track files: the version-8 layout byte for byte from a track read at version 9, a round trip
// that keeps every field, the values set aside for the file and put back, the channels kept in memory,
// failures that keep the old file with their message, imported tracks that never replace a file, and
// the in-place save of the effect chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/widgets/answerer.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "song/sample.h"
#include "tests/song/track_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using trackfile_test::BuildTrackFile;
using trackfile_test::Bytes;
using trackfile_test::PartStream;
using trackfile_test::SampleSpec;
using trackfile_test::SampleStream;
using trackfile_test::TrackFileSpec;

// Besides returning the message texts in the order shown, this fails the test if the answerer
// recorded errors, so a comparison with an empty list also checks for those.
std::vector<std::string> Texts(const plivex_widgets::Answerer& answers) {
  std::vector<std::string> texts;
  for (const auto& seen : answers.Seen()) texts.push_back(seen.text);
  EXPECT_TRUE(answers.Errors().empty());
  return texts;
}

// Each test takes its track from SourceTrack or builds a bare one, writes it under the fixture's
// folder, and then compares raw bytes or reads the file back.
class TrackFileWrite : public trackfile_test::TrackFileTest {
 protected:
  // A track read from a version-9 file (a stereo pair, the info text before the samples), then given
  // settings of its own.
  std::unique_ptr<CTrk> SourceTrack() {
    TrackFileSpec s = Spec(9);
    // The two samples differ in channel, stored pan and frame count (32 against 40), so swapped or
    // shared data would show up in the comparisons. Once read, the pair must come out as stereo
    // partners.
    SampleSpec left;
    left.fileName = "temp.wav.left";
    SampleSpec right;
    right.fileName = "temp.wav.right";
    right.channel = 9;
    right.storedPan = 198;
    right.frames = 40;
    s.samples = {SampleStream(left), SampleStream(right)};
    const CString path = Write("source.trk", BuildTrackFile(s));
    std::unique_ptr<CTrk> t(ReadTrackFile(path));
    EXPECT_NE(t, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so a failed read is reported
    // above and returned as null. Callers must assert on the result before using it.
    if (!t) return t;
    t->SetAutoPanStep(9);
    t->SetRandomPitchRange(-4, 6);
    t->SetTranspose(-5);
    t->SetSwing(70);
    t->SetTimeOffset(30);
    t->SetVolume(90);
    t->SetPan(40);
    // These two flags and the two ratios below are what WriteTrackFile replaces for the file (0,
    // 0, 1.0 and 1.0). They need values other than those, or a missing replacement or restore
    // would go unnoticed.
    t->SetPitchToTempo(1);
    t->SetStretchToTempo(1);
    t->SetPitchRatio(1.25);
    t->SetStretchRatio(0.75);
    t->SetTempoSync(1);
    t->SetStoredDWord(-77);
    t->SetStoredDouble(0, 9.5);
    t->SetFromAudio(3);
    t->SetStoredWord(0xBEEF);
    return t;
  }

  // Directory iteration has no defined order, so the names are sorted to allow comparison with a
  // fixed list. Listing the whole folder also reveals a temporary file left behind by a failed
  // save.
  std::vector<fs::path> Listing() const {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TrackFileWrite, AVersionNineTrackIsWrittenAsVersionEightFieldByField) {
  std::unique_ptr<CTrk> t = SourceTrack();
  ASSERT_NE(t, nullptr);
  plivex_widgets::Answerer answers;
  // The tempo written is the argument, 133, while the track itself still holds the 100 it was read
  // with.
  ASSERT_EQ(WriteTrackFile(t.get(), Path("out.trk"), 133.0), 0);
  EXPECT_TRUE(Texts(answers).empty());

  // The file as the layout gives it, built from what the track holds, on channel 0.
  t->SetChannel(0);
  TrackFileSpec want;
  want.version = 8;
  // The size and all the part and sample streams below are taken only after the switch to channel
  // 0; on the track's earlier channels they would not match the file.
  want.memorySize = t->GetMemorySize(1.0);
  want.fromAudio = 3;
  want.tempo = 133.0;
  want.bits = 16;
  want.rate = 22050;
  want.volume = 90;
  want.pan = 40;
  want.storedWord = 0xBEEF;
  want.transpose = -5;
  want.swing = 70;
  want.timeOffset = 30;
  // The track holds 1 for both flags and 1.25 and 0.75 for the ratios, but the file gets neutral
  // values. Tempo sync is different: its 1 is written as it stands.
  want.pitchToTempo = 0;
  want.stretchToTempo = 0;
  want.storedDWord = -77;
  want.tempoSync = 1;
  want.stored0 = 9.5;
  want.stored1 = -3.25;
  want.pitchRatio = 1.0;
  want.stretchRatio = 1.0;
  want.track = PartStream(*t->GetTrack());
  want.direction = PartStream(*t->GetDirectionTrack());
  want.autoPan = 9.0;
  want.randomLow = -4.0;
  want.randomHigh = 6.0;
  want.words = {};
  // The last effect word must be non-zero for a version 8 file to carry the info text;
  // BuildTrackFile appends info8 only then. The text read from before the samples at version 9 now
  // follows them.
  want.words[24] = 2;
  want.info8 = "nine";
  for (int i = 0; i < t->GetSampleCount(); ++i) want.samples.push_back(PartStream(*t->GetSample(i)));
  EXPECT_EQ(plivex_test::ReadBytes(Host("out.trk")), BuildTrackFile(want));

  // The class record of the first sample, then the short tag of the second.
  const Bytes file = plivex_test::ReadBytes(Host("out.trk"));
  // Low byte first: count 2, the new-class mark 0xFFFF, schema 9, name length 7, then the name.
  // The count is included so that the search finds the start of the array.
  const Bytes record = {0x02, 0x00, 0xFF, 0xFF, 0x09, 0x00, 0x07, 0x00, 'C', 'S', 'a', 'm', 'p', 'l', 'e'};
  const auto at = std::search(file.begin(), file.end(), record.begin(), record.end());
  ASSERT_NE(at, file.end());
  // The second tag begins after the 15 bytes of count and class record plus the whole stream of
  // the first sample. It must be 0x8001, a repeat of class 1, stored as 01 80.
  const size_t second = static_cast<size_t>(at - file.begin()) + record.size() + want.samples[0].size();
  EXPECT_EQ(file[second], 0x01);
  EXPECT_EQ(file[second + 1], 0x80);
}

TEST_F(TrackFileWrite, ARoundTripKeepsEveryField) {
  std::unique_ptr<CTrk> t = SourceTrack();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WriteTrackFile(t.get(), Path("out.trk"), 133.0), 0);
  std::unique_ptr<CTrk> r(ReadTrackFile(Path("out.trk")));
  ASSERT_NE(r, nullptr);
  // The file holds the track on channel 0.
  for (int i = 0; i < r->GetSampleCount(); ++i) EXPECT_EQ(r->GetSample(i)->GetChannel(), 0);
  for (CTrack* part : {r->GetTrack(), static_cast<CTrack*>(r->GetDirectionTrack())}) {
    EXPECT_EQ(part->GetRemapOn(), 1);
    EXPECT_EQ(part->GetRemapChannel(), 0);
  }
  // The file was written on channel 0 but the track in memory kept its own channels, so it is
  // moved there before the streams of the two are compared.
  t->SetChannel(0);

  EXPECT_EQ(r->GetVersion(), 8);
  // The reader reports more than the file stores: the written size plus 4 + 24576 = 24580 bytes.
  EXPECT_EQ(r->GetStoredMemorySize(), t->GetMemorySize(1.0) + 4 + 24576);
  EXPECT_EQ(r->GetFromAudio(), t->GetFromAudio());
  EXPECT_EQ(r->GetTempo(), 133.0f);
  EXPECT_EQ(r->GetBitsPerSample(), t->GetBitsPerSample());
  EXPECT_EQ(r->GetSampleRate(), t->GetSampleRate());
  EXPECT_EQ(r->GetVolume(), t->GetVolume());
  EXPECT_EQ(r->GetPan(), t->GetPan());
  EXPECT_EQ(r->GetStoredWord(), t->GetStoredWord());
  EXPECT_EQ(r->GetTranspose(), t->GetTranspose());
  EXPECT_EQ(r->GetSwing(), t->GetSwing());
  EXPECT_EQ(r->GetTimeOffset(), t->GetTimeOffset());
  EXPECT_EQ(r->GetPitchToTempo(), 0);
  EXPECT_EQ(r->GetStretchToTempo(), 0);
  EXPECT_EQ(r->GetStoredDWord(), t->GetStoredDWord());
  // The file holds 1 here, but reading clears it, so this is checked against 0 and not against the
  // source track.
  EXPECT_EQ(r->GetTempoSync(), 0);
  EXPECT_EQ(r->GetStoredDouble(0), t->GetStoredDouble(0));
  EXPECT_EQ(r->GetStoredDouble(1), t->GetStoredDouble(1));
  EXPECT_EQ(r->GetPitchRatio(), 1.0);
  EXPECT_EQ(r->GetStretchRatio(), 1.0);
  EXPECT_EQ(PartStream(*r->GetTrack()), PartStream(*t->GetTrack()));
  EXPECT_EQ(PartStream(*r->GetDirectionTrack()), PartStream(*t->GetDirectionTrack()));
  EXPECT_EQ(r->GetAutoPanStep(), t->GetAutoPanStep());
  EXPECT_EQ(r->GetRandomPitchLow(), t->GetRandomPitchLow());
  EXPECT_EQ(r->GetRandomPitchHigh(), t->GetRandomPitchHigh());
  for (int i = 0; i < CTrk::kEffectParamCount; ++i) ASSERT_EQ(r->GetEffectParams()[i], 0.0) << i;
  // Word 24 comes back as 2 because it marks the info text that follows the samples; every other
  // word is 0.
  for (int i = 0; i < CTrk::kEffectWordCount; ++i) ASSERT_EQ(r->GetEffectWords()[i], i == 24 ? 2 : 0) << i;
  EXPECT_EQ(r->GetInfoText(), CString("nine"));
  EXPECT_EQ(r->GetLevelFactor(), t->GetLevelFactor());
  ASSERT_EQ(r->GetSampleCount(), t->GetSampleCount());
  for (int i = 0; i < r->GetSampleCount(); ++i) {
    EXPECT_EQ(PartStream(*r->GetSample(i)), PartStream(*t->GetSample(i))) << i;
    // Pan is compared separately from the stream, since it is a value the sample gives in memory
    // and not just bytes that were written.
    EXPECT_EQ(r->GetSample(i)->GetPan(), t->GetSample(i)->GetPan()) << i;
  }
  EXPECT_TRUE(r->GetSample(0)->IsStereo());
  EXPECT_EQ(r->GetSample(0)->GetPartner(), r->GetSample(1));
  EXPECT_EQ(r->GetPath(), Path("out.trk"));

  // And written again, the same bytes but for the tempo sync, which reading turns off.
  ASSERT_EQ(WriteTrackFile(r.get(), Path("again.trk"), 133.0), 0);
  Bytes first = plivex_test::ReadBytes(Host("out.trk"));
  // Offset 44 is where tempo sync starts at version 8: 20 bytes up to and including the rate, 12
  // more up to the time offset, then three 32-bit fields. The value is 1 stored low byte first, so
  // clearing this one byte clears the field.
  ASSERT_EQ(first[44], 1);
  first[44] = 0;
  EXPECT_EQ(plivex_test::ReadBytes(Host("again.trk")), first);
}

TEST_F(TrackFileWrite, ATrackOfManySamplesFitsThePoolItsFileAsksFor) {
  // The memory size the writer stores counts the objects at their sizes in the 32-bit file layout;
  // the pool the reader reserves must still hold them as they are here.
  TrackFileSpec s = Spec(8);
  s.samples.clear();
  SampleSpec small;
  small.frames = 8;
  for (int i = 0; i < 600; ++i) s.samples.push_back(SampleStream(small));
  // The 316 is one sample's block: a 300-byte header and 8 frames of 2 bytes. The sum is 600 * 836
  // + 8192 = 509792 bytes, enough for the first read; the second read depends on the size the
  // writer stored.
  s.memorySize = 600 * (316 + 192 + 328) + 8192;
  std::unique_ptr<CTrk> t(ReadTrackFile(Write("many.trk", BuildTrackFile(s))));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WriteTrackFile(t.get(), Path("written.trk"), 120.0), 0);
  // Set up after the write, so it watches only the second read, which must finish without a
  // message.
  plivex_widgets::Answerer answers;
  std::unique_ptr<CTrk> r(ReadTrackFile(Path("written.trk")));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSampleCount(), 600);
  EXPECT_TRUE(Texts(answers).empty());
}

TEST_F(TrackFileWrite, TheTrackKeepsItsOwnValuesAndChannels) {
  std::unique_ptr<CTrk> t = SourceTrack();
  ASSERT_NE(t, nullptr);
  t->SetChannel(7);  // as the song puts the track of slot 7
  // This comes after SetChannel and makes the two parts differ, remap off in the slot phrase and
  // on in the direction track. The writer must therefore restore each part's own switch, not one
  // value for both.
  t->GetTrack()->SetRemapOn(0);
  ASSERT_EQ(WriteTrackFile(t.get(), Path("out.trk"), 133.0), 0);
  EXPECT_EQ(t->GetTempo(), 100.0f);
  EXPECT_EQ(t->GetPitchToTempo(), 1);
  EXPECT_EQ(t->GetStretchToTempo(), 1);
  EXPECT_EQ(t->GetPitchRatio(), 1.25);
  EXPECT_EQ(t->GetStretchRatio(), 0.75);
  EXPECT_EQ(t->GetEffectWords()[24], 2);
  for (int i = 0; i < t->GetSampleCount(); ++i) EXPECT_EQ(t->GetSample(i)->GetChannel(), 7);
  EXPECT_EQ(t->GetTrack()->GetRemapOn(), 0);
  EXPECT_EQ(t->GetDirectionTrack()->GetRemapOn(), 1);
  for (CTrack* part : {t->GetTrack(), static_cast<CTrack*>(t->GetDirectionTrack())}) {
    EXPECT_EQ(part->GetRemapChannel(), 7);
    // Swing and time offset live in the parts as well as in the track, so both parts must still
    // carry the track's 70 and 30 after the write.
    EXPECT_EQ(part->GetSwing(), 70);
    EXPECT_EQ(part->GetTimeOffset(), 30);
  }
}

TEST_F(TrackFileWrite, AFileThatCannotBeMadeIsAFailure) {
  std::unique_ptr<CTrk> t = SourceTrack();
  ASSERT_NE(t, nullptr);
  // The folder does not exist and the writer must not create it, so the save fails before there is
  // any file to write to.
  const CString path = Path("no such folder\\out.trk");
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  EXPECT_EQ(WriteTrackFile(t.get(), path, 120.0), -1);
  // This failure has a message of its own, 156, with the path filled in, unlike the write
  // failures, whose text depends only on the cause.
  EXPECT_EQ(Texts(answers), std::vector<std::string>{FormatStringId(156, {path.c_str()})});
  EXPECT_FALSE(fs::exists(Host("no such folder")));
  // The values set aside for the file must also return when the file could not even be opened.
  EXPECT_EQ(t->GetTempo(), 100.0f);
  EXPECT_EQ(t->GetPitchToTempo(), 1);
}

TEST_F(TrackFileWrite, AFailedWriteKeepsTheOldFileAndNamesItsCause) {
  struct Case {
    int cause;
    UINT message;
  };
  const Case cases[] = {
      {CFileException::diskFull, 28}, {CFileException::directoryFull, 29}, {CFileException::hardIO, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Bytes old = {1, 2, 3, 4};
    plivex_test::WriteBytes(Host("out.trk"), old);
    std::unique_ptr<CTrk> t = SourceTrack();
    ASSERT_NE(t, nullptr);
    // The hook throws from inside the safe save, standing in for a disk error. It is global and
    // refers to the loop's variable, so it is cleared right after the call, before that reference
    // goes stale or another save runs into it.
    SetSafeSaveFaultForTests([&] { throw CFileException(c.cause); });
    plivex_widgets::Answerer answers;
    answers.MessageBox(IDOK);
    EXPECT_EQ(WriteTrackFile(t.get(), Path("out.trk"), 120.0), -1);
    SetSafeSaveFaultForTests({});
    EXPECT_EQ(Texts(answers), std::vector<std::string>{LoadStringText(c.message)});
    EXPECT_EQ(plivex_test::ReadBytes(Host("out.trk")), old);
    // Only the old file and the source remain: a failed save must remove whatever it had begun to
    // write.
    EXPECT_EQ(Listing(), (std::vector<fs::path>{"out.trk", "source.trk"}));
    // What was set aside for the file is the track's again.
    EXPECT_EQ(t->GetTempo(), 100.0f);
    EXPECT_EQ(t->GetPitchToTempo(), 1);
    EXPECT_EQ(t->GetStretchToTempo(), 1);
    EXPECT_EQ(t->GetPitchRatio(), 1.25);
    EXPECT_EQ(t->GetStretchRatio(), 0.75);
  }
}

TEST_F(TrackFileWrite, AnImportedTrackIsWrittenAsWavButNeverOverAFile) {
  CTrk t;
  t.SetImported(1);
  std::vector<std::string> written;
  // The hook takes the place of the WAV export and records each path. Its result becomes
  // WriteTrackFile's own, 0 here and -1 further down.
  GetTrackFileHooks().writeImportedAsWav = [&](CTrk& track, const CString& path, int index) {
    EXPECT_EQ(&track, &t);
    EXPECT_EQ(index, 0);
    written.push_back(std::string(path.view()));
    return 0;
  };
  plivex_widgets::Answerer answers;
  EXPECT_EQ(WriteTrackFile(&t, Path("loop.wav"), 120.0), 0);
  EXPECT_EQ(written, std::vector<std::string>{std::string(Path("loop.wav").view())});

  // The stereo original beside the mix stays as it is.
  const Bytes original = {'R', 'I', 'F', 'F'};
  plivex_test::WriteBytes(Host("original.wav"), original);
  // The upper-case path must be recognised as the existing lower-case file. The call still reports
  // success, but the hook is not run, so the count stays at 1.
  EXPECT_EQ(WriteTrackFile(&t, Path("ORIGINAL.WAV"), 120.0), 0);
  EXPECT_EQ(written.size(), 1u);
  EXPECT_EQ(plivex_test::ReadBytes(Host("original.wav")), original);

  GetTrackFileHooks().writeImportedAsWav = [](CTrk&, const CString&, int) { return -1; };
  EXPECT_EQ(WriteTrackFile(&t, Path("other.wav"), 120.0), -1);
  GetTrackFileHooks().writeImportedAsWav = {};
  // With no hook installed an imported track cannot be written, which gives -1. As the check below
  // shows, none of these imported cases puts up a message.
  EXPECT_EQ(WriteTrackFile(&t, Path("other.wav"), 120.0), -1);
  EXPECT_TRUE(Texts(answers).empty());
}

TEST_F(TrackFileWrite, SaveInPlaceWritesTheSelectedTrackToItsOwnPathAsItStands) {
  std::unique_ptr<CTrk> t = SourceTrack();
  ASSERT_NE(t, nullptr);
  t->SetPath(Path("inplace.trk"));
  CTrk other;
  // A different track is installed first, so the test can tell whether the save puts the previous
  // pointer back or leaves its own.
  GetTrackFileState().DialogTrack = &other;

  // Nothing while no slot is selected, nor for a track without content.
  EXPECT_EQ(SaveTrackInPlace(t.get()), 1);
  EXPECT_FALSE(fs::exists(Host("inplace.trk")));
  GetTrackFileState().dialogTrackFlag = 1;
  CTrk empty;
  empty.SetPath(Path("empty.trk"));
  EXPECT_EQ(SaveTrackInPlace(&empty), 1);
  EXPECT_FALSE(fs::exists(Host("empty.trk")));
  EXPECT_EQ(GetTrackFileState().DialogTrack, &other);

  CTrk* during = nullptr;
  // This hook does not throw. It uses the moment inside the save to note the dialog track, which
  // must be the saved track during the write and the earlier one afterwards.
  SetSafeSaveFaultForTests([&] { during = GetTrackFileState().DialogTrack; });
  EXPECT_EQ(SaveTrackInPlace(t.get()), 0);
  SetSafeSaveFaultForTests({});
  EXPECT_EQ(during, t.get());
  EXPECT_EQ(GetTrackFileState().DialogTrack, &other);
  std::unique_ptr<CTrk> r(ReadTrackFile(Path("inplace.trk")));
  ASSERT_NE(r, nullptr);
  // Saving in place keeps the track's own tempo of 100 and both flags at 1, where WriteTrackFile
  // would store the tempo it is given and zeros.
  EXPECT_EQ(r->GetTempo(), 100.0f);
  EXPECT_EQ(r->GetPitchToTempo(), 1);
  EXPECT_EQ(r->GetStretchToTempo(), 1);
}

TEST_F(TrackFileWrite, SaveInPlaceFailuresKeepTheOldFile) {
  std::unique_ptr<CTrk> t = SourceTrack();
  ASSERT_NE(t, nullptr);
  // Without the flag the call would return 1 before touching the disk, and neither failure below
  // would be reached.
  GetTrackFileState().dialogTrackFlag = 1;
  t->SetPath(Path("gone\\inplace.trk"));
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  EXPECT_EQ(SaveTrackInPlace(t.get()), -1);
  EXPECT_EQ(Texts(answers), std::vector<std::string>{LoadStringText(34)});

  const Bytes old = {9, 9};
  plivex_test::WriteBytes(Host("inplace.trk"), old);
  t->SetPath(Path("inplace.trk"));
  SetSafeSaveFaultForTests([] { throw CFileException(CFileException::diskFull); });
  // The second failure gets its own answerer, so its list holds only the disk-full message and not
  // the one from the missing folder.
  plivex_widgets::Answerer more;
  more.MessageBox(IDOK);
  EXPECT_EQ(SaveTrackInPlace(t.get()), -1);
  SetSafeSaveFaultForTests({});
  EXPECT_EQ(Texts(more), std::vector<std::string>{LoadStringText(28)});
  EXPECT_EQ(plivex_test::ReadBytes(Host("inplace.trk")), old);
}

TEST_F(TrackFileWrite, ATrackWithoutPartsIsWrittenWithEmptyOnes) {
  CTrk t;
  // The track is only marked as loaded; no file was read and no phrase set. The writer must still
  // produce both part streams, because the reader expects them at a fixed place in the layout.
  t.SetLoaded(1);
  ASSERT_EQ(WriteTrackFile(&t, Path("bare.trk"), 120.0), 0);
  plivex_widgets::Answerer answers;
  std::unique_ptr<CTrk> r(ReadTrackFile(Path("bare.trk")));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetSampleCount(), 0);
  EXPECT_FALSE(r->GetDirectionTrack()->HasData());
  EXPECT_TRUE(Texts(answers).empty());
}

}  // namespace
