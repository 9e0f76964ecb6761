// The preferences record and the MIDI delay record: defaults, both file layouts and every older
// schema, damaged records, CopyFrom, the fade length, the loop switches, the process switches and the
// WAV recording folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "services/registry_access.h"
#include "song/midi_delay.h"
#include "tests/song/preferences_test_support.h"

namespace {

using prefs_test::Distinct;
using prefs_test::Load;
using prefs_test::PreferencesOfSchema;
using prefs_test::Settings;
using prefs_test::Store;

using Preferences = Settings;

// The constructor already takes its defaults from the registry, the shell state and the program
// finder, so each source has to be in place before the record is built. SetDefaults then repeats
// the lookup on the existing record, which lets one object go through three set-ups.
TEST_F(Preferences, DefaultsComeFromTheInstallFolderAndTheContentCD) {
  WriteAppRegistryString("Path", "", "C:\\Plivex");
  // The finder is asked for the extension without its dot, so "wav" comes back as
  // Z:\bin\editor-for-wav.
  SetAssociatedProgramFinder([](const CString& ext) { return CString("Z:\\bin\\editor-for-") + ext; });
  CPreferences p;
  EXPECT_EQ(p.directories[0], "C:\\Plivex\\Tracks");
  EXPECT_EQ(p.directories[16], "C:\\Plivex\\Tracks");
  EXPECT_EQ(p.directories[17], "C:\\Plivex\\Mixes");
  EXPECT_EQ(p.directories[18], "C:\\Plivex\\Export");
  EXPECT_EQ(p.wavFolder, "C:\\Plivex\\Tracks\\Standard Set\\Wav");
  EXPECT_EQ(p.soundEditor, "Z:\\bin\\editor-for-wav");
  EXPECT_EQ(p.volumeProgram, "Sndvol32.exe");
  EXPECT_EQ(p.cdPlayer, "Cdplayer.exe");
  EXPECT_EQ(p.engineSettingsName, "Default.pfm");
  // Slots 0 to 15 go through one run of eight pans twice; the three rows after them sit at 64.
  const uint8_t pans[19] = {64, 76, 95, 76, 64, 50, 31, 50, 64, 76, 95, 76, 64, 50, 31, 50, 64, 64, 64};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(p.defaultPans[i], pans[i]) << i;
  EXPECT_EQ(p.fadeBeats, 8);
  // A beat has 480 ticks, so 8 beats make 3840.
  EXPECT_EQ(p.fadeTicks, 3840);
  EXPECT_EQ(p.schema, 11);
  EXPECT_EQ(p.reservedWord, -1);
  // Five flags are checked in one sum; it proves all five are on as long as a flag holds just 0 or
  // 1.
  EXPECT_EQ(p.trackNames + p.autoPan + p.bubbleHelp + p.numLock + p.realTimeEffects, 5);
  EXPECT_EQ(p.fadeOut + p.cutAtEnd + p.waitForDownbeat + p.saveMode + p.loopMixes + p.pendingLoop, 0);

  // A registered content CD gives the slot folders; Mixes and Export stay on the install folder.
  WriteAppRegistryString("CD", "", "D:\\");
  p.SetDefaults();
  // The slot folders taken from the CD end in a backslash, the ones taken from the install folder
  // do not.
  EXPECT_EQ(p.directories[3], "D:\\Tracks\\");
  EXPECT_EQ(p.directories[16], "D:\\Tracks\\");
  EXPECT_EQ(p.directories[17], "C:\\Plivex\\Mixes");

  // Without a "Path" value the folder above the start-up folder is the install folder.
  std::strcpy(Shell().defaultInstallFolder, "C:\\Apps");
  // The CD value has to go too, or it would still supply the slot folders and hide the fallback.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, AppRegistryKeyPath("CD").c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, AppRegistryKeyPath("Path").c_str());
  p.SetDefaults();
  EXPECT_EQ(p.directories[0], "C:\\Apps\\Tracks");
  EXPECT_EQ(p.directories[17], "C:\\Apps\\Mixes");
}

// The stored bytes are compared with a layout written out by hand, so a mistake made alike in the
// storing and the loading half still shows. The default record and one with changed fields both
// run, since a field left out of the file would pass unnoticed if it held its default.
TEST_F(Preferences, FullLayoutRoundTripsByteForByte) {
  for (CPreferences p : {CPreferences(), Distinct()}) {
    const std::vector<uint8_t> first = Store(p);
    EXPECT_EQ(first, PreferencesOfSchema(11, p));
    CPreferences read;
    Load(first, read);
    // pendingLoop has no place of its own in the file and is filled from loopMixes. The comparison
    // holds because both records carry the same value in the two fields.
    EXPECT_TRUE(read == p);
    EXPECT_EQ(Store(read), first);
  }
}

// Each field is expected either from the file or, when its schema did not have it yet, as it stood
// in the reading record. The two sources differ in the fields compared, so a row read too early or
// too late is caught.
TEST_F(Preferences, OlderSchemasReadTheirRowsAndLeaveTheRest) {
  const CPreferences f = Distinct();
  const CPreferences s;  // the reading record's own values
  for (uint16_t schema : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFFFF}) {
    SCOPED_TRACE(schema);
    CPreferences p;
    Load(PreferencesOfSchema(schema, f), p);
    // Schemas above 11 are read with the layout of 11, so 12 and 0xFFFF expect its fields.
    const int v = schema > 11 ? 11 : schema;
    // The number is kept as read, not lowered to 11.
    EXPECT_EQ(p.schema, schema);
    // The file says 3 beats but 1234 ticks, where 3 * 480 would be 1440: loading takes the stored
    // ticks and does not work them out again.
    EXPECT_EQ(p.fadeTicks, f.fadeTicks);
    EXPECT_EQ(p.fadeBeats, f.fadeBeats);
    EXPECT_EQ(p.bubbleHelp, f.bubbleHelp);
    EXPECT_EQ(p.directories[0], f.directories[0]);
    EXPECT_EQ(p.directories[17], f.directories[17]);
    EXPECT_EQ(p.directories[18], v >= 4 ? f.directories[18] : s.directories[18]);
    // Pans came with schema 3, but the nineteenth row came with schema 4, so pan 17 and pan 18
    // start at different schemas.
    EXPECT_EQ(p.defaultPans[17], v >= 3 ? f.defaultPans[17] : s.defaultPans[17]);
    EXPECT_EQ(p.defaultPans[18], v >= 4 ? f.defaultPans[18] : s.defaultPans[18]);
    // saveMode follows directly after the directory rows, so a right value here also shows that
    // the right number of rows was consumed.
    EXPECT_EQ(p.saveMode, f.saveMode);
    EXPECT_EQ(p.engineSettingsName, v >= 5 ? f.engineSettingsName : s.engineSettingsName);
    EXPECT_EQ(p.cdPlayer, v >= 6 ? f.cdPlayer : s.cdPlayer);
    EXPECT_EQ(p.loopMixes, v >= 7 ? f.loopMixes : s.loopMixes);
    EXPECT_EQ(p.pendingLoop, v >= 7 ? f.loopMixes : s.pendingLoop);
    EXPECT_EQ(p.soundPriority, v >= 8 ? f.soundPriority : s.soundPriority);
    EXPECT_EQ(p.videoMemory, v >= 9 ? f.videoMemory : s.videoMemory);
    EXPECT_EQ(p.olderLoadTrackDialog, v >= 10 ? f.olderLoadTrackDialog : s.olderLoadTrackDialog);
    EXPECT_EQ(p.numLock, v >= 11 ? f.numLock : s.numLock);
    EXPECT_EQ(p.wavFolder, v >= 11 ? f.wavFolder : s.wavFolder);
  }
}

// Refusal is checked by cause: a schema below 2 gives badSchema, a record that stops early gives
// endOfFile.
TEST_F(Preferences, SchemaBelowTwoOrShortRecordIsRefused) {
  const std::vector<uint8_t> whole = PreferencesOfSchema(11, Distinct());
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int cause;
  };
  std::vector<uint8_t> schema1 = whole, schema0 = whole;
  // The schema is stored low byte first, so changing byte 0 turns 11 into 1 while the rest of the
  // record stays valid.
  schema1[0] = 1;
  schema0[0] = 0;
  std::vector<uint8_t> longText = PreferencesOfSchema(11, CPreferences());
  // Offset 38 is the sum of the fields before the directories: 2 for the schema, 3 * 2, 2 * 4, 2
  // and 5 * 4 bytes.
  longText[38] = 0xFF;  // the first directory claims a 16-bit length far beyond the record
  // The cuts fall in different places: 10 bytes end inside fadeBeats, and 60 bytes end one
  // character short of the second directory, whose row starts at 38 + 12 = 50.
  const Row rows[] = {
      {"schema 1", schema1, CArchiveException::badSchema},
      {"schema 0", schema0, CArchiveException::badSchema},
      {"empty", {}, CArchiveException::endOfFile},
      {"header only", std::vector<uint8_t>(whole.begin(), whole.begin() + 10), CArchiveException::endOfFile},
      {"in a directory", std::vector<uint8_t>(whole.begin(), whole.begin() + 60),
       CArchiveException::endOfFile},
      {"last byte missing", std::vector<uint8_t>(whole.begin(), whole.end() - 1),
       CArchiveException::endOfFile},
      {"text longer than the record", longText, CArchiveException::endOfFile},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CPreferences p;
    try {
      Load(r.bytes, p);
      ADD_FAILURE() << "a damaged record was read";
    } catch (CArchiveException& e) {
      EXPECT_EQ(e.m_cause, r.cause);
    }
  }
}

// SerializeMix writes the schema 6 layout whatever schema the record itself has, and the ordinary
// Serialize reads it back. Fields that came after schema 6 therefore have to survive in the
// reader.
TEST_F(Preferences, MixLayoutIsRowsOneToEighteenWithSchemaSix) {
  CPreferences written = Distinct();
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    written.SerializeMix(ar);
    // The archive is closed before the bytes are copied, so that nothing is left in its buffer.
    ar.Close();
  }
  const std::vector<uint8_t> bytes = file.CopyContents();
  EXPECT_EQ(bytes, PreferencesOfSchema(6, written));
  EXPECT_EQ(written.schema, 11);

  CPreferences reader;
  // These values differ from the defaults, so a load that reset the later fields would be noticed.
  reader.loopMixes = 1;
  reader.pendingLoop = 1;
  reader.numLock = 0;
  reader.wavFolder = "C:\\Mine";
  reader.realTimePitch = 1;
  Load(bytes, reader);
  EXPECT_EQ(reader.schema, 6);
  EXPECT_EQ(reader.cdPlayer, written.cdPlayer);
  EXPECT_EQ(reader.directories[18], written.directories[18]);
  EXPECT_EQ(reader.loopMixes, 1);
  EXPECT_EQ(reader.pendingLoop, 1);
  EXPECT_EQ(reader.numLock, 0);
  EXPECT_EQ(reader.realTimePitch, 1);
  EXPECT_EQ(reader.wavFolder, "C:\\Mine");

  // A loading archive is left alone: the mix layout is only ever written.
  CMemFile in(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive load(&in, CArchive::load);
  CPreferences untouched;
  untouched.SerializeMix(load);
  EXPECT_TRUE(untouched == CPreferences());
}

// CopyFrom takes over the source's settings but not what belongs to the target: its schema, its
// pending loop choice and its recording folder.
TEST_F(Preferences, CopyFromLeavesSchemaPendingLoopAndWavFolder) {
  CPreferences src = Distinct();
  // A negative beat count and unrelated ticks show that the fade goes through SetFadeBeats: both
  // end at 0, and 999 is not copied.
  src.fadeBeats = -5;
  src.fadeTicks = 999;
  CPreferences dst;
  dst.schema = 6;
  dst.pendingLoop = 0;
  dst.wavFolder = "C:\\Keep";
  dst.CopyFrom(src);
  // Starting from a copy of the source means that a field CopyFrom forgets makes the comparison
  // fail.
  CPreferences expected = src;
  expected.schema = 6;
  expected.pendingLoop = 0;
  expected.wavFolder = "C:\\Keep";
  expected.fadeBeats = 0;  // through SetFadeBeats
  expected.fadeTicks = 0;
  EXPECT_TRUE(dst == expected);
}

// The beat count is held at 0 from below, and the tick product stops at INT32_MAX instead of
// overflowing. The largest exact case is 4473924 beats, 2147483520 ticks; one beat more would pass
// the limit, so the ticks saturate while the beats are stored as given.
TEST_F(Preferences, FadeBeatsAndLoopModes) {
  struct Row {
    int32_t beats, storedBeats, ticks;
  };
  for (const Row& r :
       {Row{-5, 0, 0}, Row{0, 0, 0}, Row{4, 4, 1920}, Row{8, 8, 3840},
        Row{INT32_MAX / 480, INT32_MAX / 480, INT32_MAX / 480 * 480},
        Row{INT32_MAX / 480 + 1, INT32_MAX / 480 + 1, INT32_MAX}, Row{INT32_MAX, INT32_MAX, INT32_MAX}}) {
    CPreferences p;
    p.SetFadeBeats(r.beats);
    EXPECT_EQ(p.fadeBeats, r.storedBeats) << r.beats;
    EXPECT_EQ(p.fadeTicks, r.ticks) << r.beats;
  }
  CPreferences p;
  p.loopMixes = 0;
  p.pendingLoop = 1;
  // Committing brings the pending choice into the mode in force.
  p.CommitLoopMode();
  EXPECT_EQ(p.loopMixes, 1);

  p.realTimePitch = 1;
  p.tempoPitch = 0;
  p.videoMemory = 1;
  // The switches live outside the record, so changed fields take effect there through this call.
  p.ApplyProcessSwitches();
  EXPECT_EQ(GetPitchSwitches().realTimePitch, 1);
  EXPECT_EQ(GetPitchSwitches().tempoPitch, 0);
  EXPECT_EQ(Shell().videoMemory, 1);
}

// An existing wavFolder is returned as it is. A missing one is replaced by the standard folder
// under the install folder, which is created on disk and also stored in the record.
TEST_F(Preferences, StandardSetFolderIsMadeWhenMissing) {
  // The trailing backslash must not end up doubled in the path built from it.
  WriteAppRegistryString("Path", "", "C:\\Plivex\\");
  CPreferences p;
  // Drive C: is the test data root, so this folder is C:\Takes to the code under test.
  std::filesystem::create_directories(plivex_test::DataRoot() / "Takes");
  p.wavFolder = "C:\\Takes";
  EXPECT_EQ(p.GetStandardSetDir(), "C:\\Takes");

  p.wavFolder = "C:\\Gone";
  EXPECT_EQ(p.GetStandardSetDir(), "C:\\Plivex\\Tracks\\Standard Set\\Wav");
  EXPECT_EQ(p.wavFolder, "C:\\Plivex\\Tracks\\Standard Set\\Wav");
  EXPECT_TRUE(
      std::filesystem::is_directory(plivex_test::DataRoot() / "Plivex" / "Tracks" / "Standard Set" / "Wav"));
}

TEST(MidiDelay, FiftyFourBytesWithHalfWordsAndTheOffsetCopy) {
  CMidiDelay fresh;
  EXPECT_EQ(fresh.count, 10);
  EXPECT_EQ(fresh.firstValue, 0.995f);
  EXPECT_EQ(fresh.word, 2);
  EXPECT_EQ(fresh.secondValue, 32.0f);
  EXPECT_EQ(fresh.version, 1);  // a set value, so no mix carries stray bytes

  CMidiDelay d;
  d.version = 3;
  d.count = -4;
  d.firstValue = 0.5f;
  d.word = -9;
  d.secondValue = 0.25f;
  for (int i = 0; i < kMidiDelaySlotWords; ++i) d.slotWords[i] = static_cast<int16_t>(i * 1000 - 3000);
  // Too wide for the 16 bits the file gives it: the low half, 0x2345, is kept and lands as 45 23
  // at offset 48.
  d.firstWord = 0x12345;
  d.switchWord = 1;
  d.offsetWord = -12;
  // The copy starts out different from offsetWord, which shows that loading sets it from the
  // stored offset, -12.
  d.offsetWordCopy = 77;
  const std::vector<uint8_t> bytes = Store(d);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kMidiDelayBytes));
  EXPECT_EQ(bytes[48], 0x45);
  EXPECT_EQ(bytes[49], 0x23);

  CMidiDelay read;
  Load(bytes, read);
  CMidiDelay expected = d;
  expected.firstWord = 0x2345;
  expected.offsetWordCopy = -12;
  EXPECT_TRUE(read == expected);
  // Storing again gives the same bytes, since what the first store dropped is gone from the record
  // too.
  EXPECT_EQ(Store(read), bytes);

  // A first word above 32767 comes back zero-extended, not negative.
  d.firstWord = 0xFFFF8001;
  Load(Store(d), read);
  EXPECT_EQ(read.firstWord, 0x8001);

  std::vector<uint8_t> shortRecord(bytes.begin(), bytes.end() - 1);
  EXPECT_THROW(Load(shortRecord, read), CArchiveException);
}

}  // namespace
