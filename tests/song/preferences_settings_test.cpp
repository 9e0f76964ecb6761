// The four settings routines on real files in the drivers folder: both files read and applied with the
// mixer reopened, the factory defaults when there is no preferences file, damaged files giving their
// message while the settings in force stay, safe saves that keep the old file on every failure, and
// engine-settings names that try to leave the drivers folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/widgets/answerer.h"
#include "resources/strings.h"
#include "tests/song/preferences_test_support.h"

namespace {

namespace fs = std::filesystem;
using plivex_test::ReadBytes;
using plivex_test::WriteBytes;
using prefs_test::Distinct;
using prefs_test::Host;
using prefs_test::PreferencesOfSchema;
using prefs_test::Settings;
using prefs_test::Store;

// What EngineSettingsPath falls back to: the fixture's drivers folder plus Default.pfm.
constexpr char kDefaultPfm[] = "C:\\Studio\\drivers\\Default.pfm";

// Values chosen to be seen in the mixer and the synth after loading: 16 voices, no MMX, the 22050
// rate through rate44k = 0, and mixer type 1 on device 2.
CPerformance EngineValues() {
  CPerformance p;
  p.maxBlocks = 6;
  p.leadBlocks = 10;
  p.backEndBlocks = 20;
  p.voices = 16;
  p.useMMX = 0;
  p.rate44k = 0;
  p.mixerType = 1;
  p.device = 2;
  p.averageGainTarget = -40.0;
  return p;
}

// Directory iteration has no set order, so the names are sorted before they are compared. The
// tests use the list to show that a save leaves no extra file behind.
std::vector<fs::path> DriversFolder() {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(plivex_test::DataRoot() / "Studio" / "drivers"))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsFiles : public Settings {
 protected:
  // Only the messages named; anything else is reported by the answerer.
  void ExpectMessages(plivex_widgets::Answerer& answers, std::vector<UINT> ids) {
    // The count is asserted first because the loop indexes Seen() by the expected ids. A failed
    // assert leaves this helper only; the calling test goes on.
    ASSERT_EQ(answers.Seen().size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(answers.Seen()[i].text, LoadStringText(ids[i])) << "message " << i;
      EXPECT_EQ(answers.Seen()[i].caption, "Plivex Studio Demo");
    }
    EXPECT_TRUE(answers.Errors().empty());
  }
};

// LoadSettings works in two stages: Default.prf is read first, and the engine file is the one
// named in it, here Mine.pfm. The loaded values then have to reach the engine, the synth, the
// mixer and the process switches, not just the two records.
TEST_F(SettingsFiles, BothFilesAreReadAppliedAndTheMixerReopened) {
  CPreferences stored = Distinct();
  WriteBytes(Host("Default.prf"), PreferencesOfSchema(11, stored));
  CPerformance engine = EngineValues();
  WriteBytes(Host("Mine.pfm"), Store(engine));

  // No reply is prepared, so a message box during the load would count as an error.
  plivex_widgets::Answerer answers;
  LoadSettings();
  ExpectMessages(answers, {});

  CPreferences expected = stored;
  EXPECT_TRUE(preferences == expected);
  EXPECT_STREQ(Shell().engineSettingsFile, "C:\\Studio\\drivers\\Mine.pfm");
  EXPECT_EQ(performance.voices, 16);
  EXPECT_EQ(performance.averageGainTarget, -40.0);
  EXPECT_EQ(Engine().settingsLoaded, 1);
  EXPECT_EQ(Engine().voices, 16);
  EXPECT_EQ(SynthEngine().mixerType, 1);
  EXPECT_EQ(SynthEngine().device, 2);
  EXPECT_EQ(SynthEngine().leadBlocks, 10);
  EXPECT_TRUE(synth.IsWaveOutMode());
  EXPECT_TRUE(MixerIsOpen());
  // The file has rate44k = 0, which gives 22050.
  EXPECT_EQ(MixerSampleRate(), 22050);
  EXPECT_FALSE(MixerMmxSelected());
  EXPECT_EQ(GetPitchSwitches().realTimePitch, 1);
  EXPECT_EQ(GetPitchSwitches().tempoPitch, 1);
  EXPECT_EQ(Shell().videoMemory, 1);
}

// A missing preferences file is not an error: the registered handler supplies the defaults, and no
// message appears even though the engine file is missing as well.
TEST_F(SettingsFiles, MissingPreferencesFileTakesTheFactoryDefaults) {
  int calls = 0;
  SetDefaultSettingsHandler([&] {
    ++calls;
    preferences.SetDefaults();
  });
  // Start from other values, so that the defaults found afterwards must come from this load.
  preferences = Distinct();
  plivex_widgets::Answerer answers;
  LoadSettings();
  ExpectMessages(answers, {});
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(preferences == CPreferences());
  EXPECT_TRUE(MixerIsOpen());
  EXPECT_EQ(MixerSampleRate(), 44100);

  // Without the options' own defaults the plain ones apply, with drivers\Default.pfm.
  SetDefaultSettingsHandler({});
  // With the mixer closed, the 22050 below can only come from the second load, after the first one
  // had opened it at 44100.
  MixerClose();
  CPerformance engine = EngineValues();
  WriteBytes(Host("Default.pfm"), Store(engine));
  LoadSettings();
  EXPECT_STREQ(Shell().engineSettingsFile, kDefaultPfm);
  EXPECT_EQ(performance.voices, 16);
  EXPECT_EQ(Engine().voices, 16);
  EXPECT_EQ(MixerSampleRate(), 22050);
}

// When Default.prf cannot be read, message 35 is shown, the preferences go back to their defaults
// and loading stops there: the engine file is not read and the mixer is not opened.
TEST_F(SettingsFiles, DamagedPreferencesShowTheirMessageAndLeaveTheEngineAsItWas) {
  const std::vector<uint8_t> whole = PreferencesOfSchema(11, Distinct());
  std::vector<uint8_t> schema1 = whole;
  schema1[0] = 1;
  std::vector<uint8_t> schema0 = whole;
  schema0[0] = 0;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The 7-byte cut ends inside waitForDownbeat. The 100-byte cut ends in the sixth directory, one
  // character into its text, since rows of 12 bytes start at 38.
  const Row rows[] = {
      {"empty", {}},
      {"truncated in the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 7)},
      {"truncated in the directories", std::vector<uint8_t>(whole.begin(), whole.begin() + 100)},
      {"last byte missing", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
      {"schema 1", schema1},
      {"schema 0", schema0},
  };
  CPerformance engine = EngineValues();
  // A good engine file is present, so its 16 voices would show up if the load went on.
  WriteBytes(Host("Default.pfm"), Store(engine));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteBytes(Host("Default.prf"), r.bytes);
    // Each row changes this state, so it is set up again. 33 voices is neither the file's 16 nor
    // the default 48 and stays recognisable.
    preferences = Distinct();
    performance.voices = 33;
    Engine().voices = 33;
    Engine().settingsLoaded = 0;
    Shell().engineSettingsFile[0] = '\0';
    MixerClose();

    plivex_widgets::Answerer answers;
    answers.MessageBox(IDOK);
    LoadSettings();
    ExpectMessages(answers, {35});
    EXPECT_TRUE(preferences == CPreferences());
    EXPECT_EQ(performance.voices, 33);
    EXPECT_EQ(Engine().voices, 33);
    EXPECT_EQ(Engine().settingsLoaded, 0);
    EXPECT_STREQ(Shell().engineSettingsFile, "");
    EXPECT_FALSE(MixerIsOpen());
    // A damaged file is left on disk as it was, not replaced with defaults.
    EXPECT_EQ(ReadBytes(Host("Default.prf")), r.bytes);
  }
}

// Three outcomes are kept apart: a missing file leaves the settings alone, a readable one fills
// them and marks them loaded, and a damaged one gives message 36 and resets the settings to their
// defaults.
TEST_F(SettingsFiles, EngineSettingsFilesByVersionAndDamage) {
  CPerformance values = EngineValues();
  const std::vector<uint8_t> whole = Store(values);
  std::vector<uint8_t> future = whole;
  // The version is in the first bytes, low byte first. A number above 7 is read with the version 7
  // layout, and the extra byte at the end is ignored.
  future[0] = 99;
  future.push_back(0xAB);  // whatever a later version added
  // The version 4 record is the first 79 bytes of the current one followed by two half words, 1
  // and 0xFFFF. The row expects them as mixer type 1 and device -1.
  std::vector<uint8_t> version4(whole.begin(), whole.begin() + 79);
  version4[0] = 4;
  version4.insert(version4.end(), {1, 0, 0xFF, 0xFF});
  struct Row {
    const char* name;
    bool present;
    std::vector<uint8_t> bytes;
    UINT message;  // 0: none
    int16_t voices, mixerType, device;
    int32_t loaded;
  };
  const Row rows[] = {
      {"missing", false, {}, 0, 33, 2, 5, 0},
      {"version 7", true, whole, 0, 16, 1, 2, 1},
      {"version 99 reads as 7", true, future, 0, 16, 1, 2, 1},
      {"version 4 layout", true, version4, 0, 16, 1, -1, 1},
      {"empty", true, {}, 36, 48, 0, 0, 0},
      {"truncated", true, std::vector<uint8_t>(whole.begin(), whole.begin() + 60), 36, 48, 0, 0, 0},
      {"one byte short", true, std::vector<uint8_t>(whole.begin(), whole.end() - 1), 36, 48, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The file of the previous row has to go, or the missing case would find it.
    fs::remove(Host("Engine.pfm"));
    if (r.present) WriteBytes(Host("Engine.pfm"), r.bytes);
    Engine().settingsLoaded = 0;
    CPerformance settings;
    // None of these three is a default (48, 0, 0) or a value from the file, so the result tells
    // untouched, loaded and reset apart.
    settings.voices = 33;
    settings.mixerType = 2;
    settings.device = 5;
    plivex_widgets::Answerer answers;
    // A reply is prepared for the damaged rows only; an unexpected box in the others is then
    // reported.
    if (r.message) answers.MessageBox(IDOK);
    LoadPerformanceSettings("C:\\Studio\\drivers\\Engine.pfm", settings);
    ExpectMessages(answers, r.message ? std::vector<UINT>{r.message} : std::vector<UINT>{});
    EXPECT_EQ(settings.voices, r.voices);
    EXPECT_EQ(settings.mixerType, r.mixerType);
    EXPECT_EQ(settings.device, r.device);
    EXPECT_EQ(Engine().settingsLoaded, r.loaded);
    if (r.message) {
      EXPECT_TRUE(settings == CPerformance());
    }
  }
}

TEST_F(SettingsFiles, SavedFilesReadBackTheSame) {
  CPerformance engine = EngineValues();
  engine.transportSwitch = 0;
  SavePerformanceSettings(kDefaultPfm, engine);
  EXPECT_EQ(fs::file_size(Host("Default.pfm")), 119u);
  CPerformance read;
  LoadPerformanceSettings(kDefaultPfm, read);
  EXPECT_TRUE(read == engine);

  preferences = Distinct();
  // The stored name has to match the engine file just saved, because LoadSettings follows it;
  // Distinct() names Mine.pfm, which does not exist here.
  preferences.engineSettingsName = "Default.pfm";
  const CPreferences saved = preferences;
  SavePreferences();
  EXPECT_EQ(ReadBytes(Host("Default.prf")), PreferencesOfSchema(11, saved));
  // The record is wiped so that the equality below can only come from the file.
  preferences = CPreferences();
  plivex_widgets::Answerer answers;
  LoadSettings();
  ExpectMessages(answers, {});
  EXPECT_TRUE(preferences == saved);
  // Saving and loading leave just the two files, with no temporary one beside them.
  EXPECT_EQ(DriversFolder(), (std::vector<fs::path>{"Default.pfm", "Default.prf"}));
}

// A mix can change loopMixes for itself while pendingLoop keeps the user's choice. The file gets
// the user's 1 in the loopMixes field, and the mix's 0 is back in memory once the save ends.
TEST_F(SettingsFiles, PreferencesKeepTheUsersLoopSettingNotTheMixes) {
  preferences.loopMixes = 0;  // a mix turned looping off
  preferences.pendingLoop = 1;
  SavePreferences();
  const std::vector<uint8_t> bytes = ReadBytes(Host("Default.prf"));
  CPreferences expected = preferences;
  expected.loopMixes = 1;
  EXPECT_EQ(bytes, PreferencesOfSchema(11, expected));
  EXPECT_EQ(preferences.loopMixes, 0);

  // Also when the write fails.
  SetSafeSaveFaultForTests([] { ThrowFileException(CFileException::diskFull, 28); });
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  SavePreferences();
  ExpectMessages(answers, {28});
  EXPECT_EQ(preferences.loopMixes, 0);
  EXPECT_EQ(ReadBytes(Host("Default.prf")), bytes);
}

// mixLoaded at 0 makes SavePreferences return without creating a file.
TEST_F(SettingsFiles, NothingIsSavedWhileNoSongExists) {
  Shell().mixLoaded = 0;
  SavePreferences();
  EXPECT_FALSE(fs::exists(Host("Default.prf")));
}

// The cause chooses the message: directory full gives 29, disk full 28, and both the hardware
// fault and the archive exception give 30. In each case the previous file stays byte for byte.
TEST_F(SettingsFiles, FailedWritesNameTheirCauseAndKeepTheOldFile) {
  struct Row {
    const char* name;
    std::function<void()> fault;
    UINT message;
  };
  const Row rows[] = {
      {"directory full", [] { ThrowFileException(CFileException::directoryFull); }, 29},
      {"disk full", [] { ThrowFileException(CFileException::diskFull); }, 28},
      {"hardware", [] { ThrowFileException(CFileException::hardIO); }, 30},
      {"archive", [] { ThrowArchiveException(CArchiveException::generic); }, 30},
  };
  CPerformance old = EngineValues();
  SavePerformanceSettings(kDefaultPfm, old);
  preferences = Distinct();
  SavePreferences();
  const std::vector<uint8_t> oldPfm = ReadBytes(Host("Default.pfm"));
  const std::vector<uint8_t> oldPrf = ReadBytes(Host("Default.prf"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetSafeSaveFaultForTests(r.fault);
    plivex_widgets::Answerer answers;
    // Two replies, one for each of the two saves in this row.
    answers.MessageBox(IDOK).MessageBox(IDOK);
    // Both saves carry changed data, a default engine record and saveMode 3 in place of 2, so a
    // write that got through would alter the files.
    CPerformance changed;
    SavePerformanceSettings(kDefaultPfm, changed);
    preferences.saveMode = 3;
    SavePreferences();
    ExpectMessages(answers, {r.message, r.message});
    EXPECT_EQ(ReadBytes(Host("Default.pfm")), oldPfm);
    EXPECT_EQ(ReadBytes(Host("Default.prf")), oldPrf);
    EXPECT_EQ(DriversFolder(), (std::vector<fs::path>{"Default.pfm", "Default.prf"}));
  }
}

TEST_F(SettingsFiles, AFolderInTheWayIsAnUnrecoverableWrite) {
  // A folder with something in it cannot be replaced by the saved file, so the save fails at its
  // target and not because of an injected fault.
  fs::create_directories(Host("Default.pfm") / "inside");
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  SavePerformanceSettings(kDefaultPfm, performance);
  ExpectMessages(answers, {30});
  EXPECT_TRUE(fs::is_directory(Host("Default.pfm") / "inside"));
  EXPECT_EQ(DriversFolder(), (std::vector<fs::path>{"Default.pfm"}));
}

// A path whose folder does not exist, or an empty path, ends the save without a message. That
// differs from a write that fails after it has started, and the missing folder is not created.
TEST_F(SettingsFiles, AFileThatCannotBeMadeIsPassedOverSilently) {
  plivex_widgets::Answerer answers;
  SavePerformanceSettings("C:\\NoSuchFolder\\Default.pfm", performance);
  SavePerformanceSettings("", performance);
  std::strcpy(Shell().preferencesFile, "C:\\NoSuchFolder\\Default.prf");
  SavePreferences();
  ExpectMessages(answers, {});
  EXPECT_FALSE(fs::exists(plivex_test::DataRoot() / "NoSuchFolder"));
}

// A name from the file is used only if it is a plain file name that fits. Path separators, a
// drive, "..", an empty name, a character Windows does not allow and an overlong name all lead to
// Default.pfm.
TEST_F(SettingsFiles, EngineSettingsNameStaysInsideTheDriversFolder) {
  struct Row {
    const char* name;
    const char* path;
  };
  const std::string longName(300, 'a');
  // The folder takes 18 characters, leaving 241 for the name: 259 in all, which with the
  // terminator fills the 260 of MAX_PATH.
  const std::string fitting(259 - std::strlen("C:\\Studio\\drivers\\"), 'b');
  const Row rows[] = {
      {"Mine.pfm", "C:\\Studio\\drivers\\Mine.pfm"},
      {fitting.c_str(), nullptr},
      {"..\\..\\evil.pfm", kDefaultPfm},
      {"C:\\evil.pfm", kDefaultPfm},
      {"sub/evil.pfm", kDefaultPfm},
      {"..", kDefaultPfm},
      {"", kDefaultPfm},
      {"bad|name.pfm", kDefaultPfm},
      {longName.c_str(), kDefaultPfm},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A null path means the name is accepted and simply joined to the drivers folder.
    const std::string expected = r.path ? r.path : std::string("C:\\Studio\\drivers\\") + r.name;
    EXPECT_EQ(std::string(EngineSettingsPath(r.name).c_str()), expected);
  }

  CPreferences stored;
  // The same rule has to hold when the name arrives through a loaded preferences file.
  stored.engineSettingsName = "..\\..\\outside.pfm";
  WriteBytes(Host("Default.prf"), PreferencesOfSchema(11, stored));
  LoadSettings();
  EXPECT_STREQ(Shell().engineSettingsFile, kDefaultPfm);
}

TEST_F(SettingsFiles, MixerThatWillNotOpenAfterLoadingIsReported) {
  WriteBytes(Host("Default.prf"), PreferencesOfSchema(11, CPreferences()));
  CPerformance engine;
  // The engine file itself is well formed, but the mixer does not open with 0 voices. The load
  // therefore ends with one message, 437, and a closed mixer.
  engine.voices = 0;
  WriteBytes(Host("Default.pfm"), Store(engine));
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  LoadSettings();
  ExpectMessages(answers, {437});
  EXPECT_FALSE(MixerIsOpen());
}

}  // namespace
