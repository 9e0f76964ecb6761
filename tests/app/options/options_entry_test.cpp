// The options entry and the older dialogs: Shift chooses the one-page dialog, its results start the
// programs or the Sound Card Settings dialog, its OK stores without writing files and its Cancel takes
// the folders back; the Sound Card Settings bounds; the factory defaults; the program for a file kind.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "services/registry_access.h"
#include "tests/app/options/options_fixture.h"

// The recording studio's option dialogs (ui/dialogs/recorder.h, whose sound headers clash with the
// joystick's here).
void ShowTrimSilenceOptions();
// Both are declared by hand and linked in, so the signatures must match the recorder dialogs' own.
// Their addresses are stored in the recording dialogs' table further down.
void ShowGainOptions();

namespace {

using options_test::OptionsTest;
using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;
using plivex_widgets::SheetDriver;
using Args = std::vector<std::string>;

// SetKeyboardState replaces the whole 256-key table, so every key other than Shift is released
// too. The high bit, 0x80, is what marks a key as down. The state outlives the call, so each test
// that holds Shift lets it go again once the dialog has returned.
void HoldShift(bool down) {
  BYTE keys[256] = {};
  keys[VK_SHIFT] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// Drives the bounding function with plain numbers, without a window. The maximum is bounded first
// and then caps the normal value and the minimum; fill and voices have limits of their own.
TEST(SoundCardSettings, BoundsInTheirOrder) {
  struct Case {
    int32_t in[5];  // maximum, normal, minimum, fill, voices
    int32_t out[5];
  };
  // In the first row 100 and 70 come down to 64 and the zeros rise to 1. In the second the maximum
  // is a valid 10, so 20 and 30 are cut to 10, while voices drop from 200 to 128. In the last, -3
  // becomes 1 and pulls both 8s down to 1, yet fill stays 20, so fill does not depend on the
  // maximum.
  const Case cases[] = {
      {{100, 70, 0, 0, 0}, {64, 64, 1, 1, 1}},
      {{10, 20, 30, 5, 200}, {10, 10, 10, 5, 128}},
      {{64, 64, 64, 1, 128}, {64, 64, 64, 1, 128}},
      {{-3, 8, 8, 20, 48}, {1, 1, 1, 20, 48}},
  };
  for (const Case& c : cases) {
    int32_t max = c.in[0], normal = c.in[1], min = c.in[2], fill = c.in[3], voices = c.in[4];
    // The arguments run minimum, normal, maximum, while the table lists the maximum first. The
    // function changes its arguments in place, so the locals hold the results afterwards.
    BoundSoundCardValues(min, normal, max, fill, voices);
    EXPECT_EQ((std::vector<int32_t>{max, normal, min, fill, voices}),
              (std::vector<int32_t>(c.out, c.out + 5)));
  }
}

TEST(AssociatedProgram, OpenCommandTable) {
  struct Case {
    const char* command;
    const char* program;
  };
  // A quoted program needs its closing quote, and an unquoted one needs something after it;
  // otherwise the result is empty, as for "C:\ed.exe" alone. Blanks around the program are
  // dropped, inside the quotes as well.
  const Case cases[] = {
      {"\"C:\\Program Files\\Ed\\ed.exe\" \"%1\"", "C:\\Program Files\\Ed\\ed.exe"},
      {"\"C:\\Program Files\\Ed\\ed.exe %1", ""},
      {"C:\\ed.exe %1 /x", "C:\\ed.exe"},
      {"C:\\ed.exe", ""},
      {"   C:\\ed.exe   %1  ", "C:\\ed.exe"},
      {"\"  spaced  \" x", "spaced"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramOfOpenCommand(c.command), c.program) << c.command;
}

// The registry is asked first: the extension's key names a type, and that type's open command
// names the program. Only when that gives nothing does the desktop's default count. The fixture
// answers the desktop query with an empty string, so the first lookup finds nothing on any
// machine.
TEST_F(OptionsTest, AssociatedProgramFromTheRegistryThenTheDesktop) {
  EXPECT_EQ(FindAssociatedProgram("wav"), "");
  // An empty value name stands for the key's default value, which is where Windows keeps both the
  // type name and the command.
  WriteRegistryString(HKEY_CLASSES_ROOT, ".wav", "", "SoundRec");
  WriteRegistryString(HKEY_CLASSES_ROOT, "SoundRec\\shell\\open\\command", "",
                      "  \"C:\\Program Files\\Ed\\ed.exe\" \"%1\"  ");
  EXPECT_EQ(FindAssociatedProgram("wav"), "C:\\Program Files\\Ed\\ed.exe");
  // The kind may be given with or without its leading dot.
  EXPECT_EQ(FindAssociatedProgram(".wav"), "C:\\Program Files\\Ed\\ed.exe");
  EXPECT_EQ(FindAssociatedProgram("xyz"), "");

  // Without a registered type, the desktop's default program for the kind.
  const auto apps = plivex_test::MakeTempDir("apps");
  // Desktop entries are looked up in the "applications" folder under XDG_DATA_HOME, so the test
  // builds that layout in a temporary folder.
  std::filesystem::create_directories(apps / "applications");
  std::ofstream(apps / "applications" / "tool.desktop")
      << "[Desktop Entry]\nExec=\"/opt/Sound Tool/tool\" %f\n";
  setenv("XDG_DATA_HOME", apps.c_str(), 1);
  std::string asked;
  // The query receives a MIME type and returns a desktop entry's file name, not a program. The
  // lambda refers to the local "asked", so it must not be called after the test body; the
  // fixture's destructor replaces it.
  SetMimeDefaultQueryForTests([&](const std::string& mime) {
    asked = mime;
    return std::string("tool.desktop");
  });
  // The Exec line loses its quotes and the %f, and the host path /opt/Sound Tool/tool comes back
  // in drive form, with Z: standing for the host's root.
  EXPECT_EQ(FindAssociatedProgram("aiff"), "Z:\\opt\\Sound Tool\\tool");
  EXPECT_EQ(asked, "audio/x-aiff");
}

TEST_F(OptionsTest, NothingToShowBeforeStartUp) {
  // Null preferences are the state before start-up. The call must return without opening anything,
  // so the answerer sees no window at all.
  Shell().preferences = nullptr;
  Answerer ans;
  ShowOptionsSheet();
  EXPECT_TRUE(ans.Seen().empty());
}

// The same entry point is called twice, first with Shift down and then without. The answers are
// used in the order they were queued, so the first call must open the dialog and the second the
// property sheet.
TEST_F(OptionsTest, ShiftChoosesTheOlderDialog) {
  Answerer ans;
  ans.Dialog(kOlderOptionsTemplate, [](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Plivex Studio Options");
    EXPECT_EQ(d.Checked(1200), 1u);  // release shown inverted
    EXPECT_FALSE(d.Enabled(1419));
    EXPECT_FALSE(d.Enabled(1420));
    EXPECT_EQ(d.Checked(1104), 1u);
    EXPECT_EQ(d.Text(1043), "C:\\Mixes\\");
    d.Click(IDCANCEL);
  });
  HoldShift(true);
  ShowOptionsSheet();
  HoldShift(false);
  ans.PropertySheet([](SheetDriver& s) { s.Cancel(); });
  ShowOptionsSheet();
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(ans.Remaining(), 0u);
}

// Gain and Trim Silence opened from the older dialog hold it disabled while they show.
TEST_F(OptionsTest, OlderDialogsGainAndTrimSilenceKeepItDisabled) {
  // The older dialog reaches the recording dialogs through this table of function pointers, so
  // they have to be set before buttons 1414 and 1415 are clicked.
  GetRecordingOptionDialogs().showGainOptions = ShowGainOptions;
  GetRecordingOptionDialogs().showTrimSilenceOptions = ShowTrimSilenceOptions;
  HWND older = nullptr;
  std::vector<bool> olderEnabled;
  // Runs while a nested dialog is open, which is the moment when the older one must be disabled
  // and be its parent.
  const auto underneath = [&](DialogDriver& d) {
    olderEnabled.push_back(IsWindowEnabled(older) != FALSE);
    EXPECT_EQ(GetParent(d.Dialog()), older);
    d.Click(IDCANCEL);
  };
  Answerer ans;
  ans.Dialog(kOlderOptionsTemplate, [&](DialogDriver& d) {
    older = d.Dialog();
    d.Click(1414);
    // The click returns only after the nested dialog has closed, so the older dialog must be
    // enabled again here, between the two.
    olderEnabled.push_back(IsWindowEnabled(older) != FALSE);
    d.Click(1415);
    d.Click(IDCANCEL);
  });
  ans.Dialog(0, underneath);
  ans.Dialog(0, underneath);
  HoldShift(true);
  ShowOptionsSheet();
  HoldShift(false);
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(ans.Remaining(), 0u);
  // One entry from inside Gain, one from between the dialogs, one from inside Trim Silence.
  EXPECT_EQ(olderEnabled, (std::vector<bool>{false, true, false}));
  // The table is global and the fixture's teardown does not name it, so the test empties it
  // itself.
  GetRecordingOptionDialogs() = RecordingOptionDialogs{};
}

TEST_F(OptionsTest, OlderDialogCdPlayerStoresWithoutFilesAndStartsIt) {
  std::vector<Args> spawned;
  // Records the command and reports failure, so no real program starts and the error message must
  // follow.
  SetProgramSpawnerForTests([&](const Args& a) {
    spawned.push_back(a);
    return false;
  });
  Answerer ans;
  ans.Dialog(kOlderOptionsTemplate, [](DialogDriver& d) {
    // Box 1200 is shown inverted, so clearing it stores optionFlag as 1.
    d.SetCheck(1052, false).SetCheck(1200, false).SetCheck(1158, true);
    d.Type(1351, "Z:\\opt\\cd player");
    // This button ends the dialog as OK does, so the path just typed is stored before the program
    // is started from it.
    d.Click(1417);
    d.KeepOpen();  // the dialog posts its own OK
  });
  ans.MessageBox(IDOK);
  HoldShift(true);
  ShowOptionsSheet();
  HoldShift(false);
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(preferences.trackNames, 0);
  EXPECT_EQ(preferences.cutAtEnd, 1);
  EXPECT_EQ(performance.optionFlag, 1);
  EXPECT_EQ(preferences.cdPlayer, "Z:\\opt\\cd player");
  EXPECT_EQ(song_->GetPreferences().cdPlayer, "Z:\\opt\\cd player");
  EXPECT_STREQ(Shell().mixBrowseFolder, "C:\\Mixes\\");
  EXPECT_FALSE(std::filesystem::exists(Host("Default.prf")));  // OK writes no file
  ASSERT_EQ(spawned.size(), 1u);
  // The Z: path is turned into a host path, and the blank in it does not split it into two
  // arguments.
  EXPECT_EQ(spawned[0], (Args{"/opt/cd player"}));
  // Seen() lists windows in the order they opened: entry 0 is the dialog, entry 1 the message. The
  // message quotes the path in its stored drive form, not the host form that was spawned.
  EXPECT_EQ(ans.Seen()[1].text, "Could not launch the following application:\n\nZ:\\opt\\cd player");
}

// The volume control has its own wording when it can't be started, unlike the CD player's message
// with the path.
TEST_F(OptionsTest, OlderDialogVolumeControlThatIsMissing) {
  SetProgramSpawnerForTests([](const Args&) { return false; });
  Answerer ans;
  ans.Dialog(kOlderOptionsTemplate, [](DialogDriver& d) {
    d.Click(1416);
    d.KeepOpen();
  });
  ans.MessageBox(IDOK);
  HoldShift(true);
  ShowOptionsSheet();
  HoldShift(false);
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(ans.Seen()[1].text, "Couldn't find your Sndvol32.exe program.");
}

// Entering a folder changes the stored preference at once, so Cancel has to put the earlier folder
// back rather than merely skip the store.
TEST_F(OptionsTest, OlderDialogCancelTakesTheFoldersBack) {
  std::filesystem::create_directories(plivex_test::DataRoot() / "Mixes" / "Older");
  Answerer ans;
  ans.Dialog(kOlderOptionsTemplate, [](DialogDriver& d) {
    // The list shows [..] then [Older]: into it, stored at once.
    d.DoubleClick(1041, 1);
    EXPECT_EQ(d.Text(1043), "C:\\Mixes\\Older\\");
    d.Click(IDCANCEL);
  });
  HoldShift(true);
  ShowOptionsSheet();
  HoldShift(false);
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(preferences.directories[kMixesDirectory], "C:\\Mixes\\");
}

TEST_F(OptionsTest, OlderDialogSaveAsMyDefaultsWritesBoth) {
  std::filesystem::create_directories(plivex_test::DataRoot() / "Mixes" / "Older");
  Answerer ans;
  ans.Dialog(kOlderOptionsTemplate, [](DialogDriver& d) {
    d.DoubleClick(1041, 1);
    d.SetCheck(1114, false);
    // Unlike plain OK, this button writes the preferences and the engine settings to disk,
    // including the folder chosen above.
    d.Click(1118);
  });
  HoldShift(true);
  ShowOptionsSheet();
  HoldShift(false);
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(ReadPreferencesFile().autoPan, 0);
  EXPECT_EQ(ReadPreferencesFile().directories[kMixesDirectory], "C:\\Mixes\\Older\\");
  EXPECT_TRUE(std::filesystem::exists(Host("Default.pfm")));
}

// Button 1203 closes the older dialog and leads to Sound Card Settings; when that closes, the
// options open again. Shift is still down, so the third answer must be for the older dialog once
// more.
TEST_F(OptionsTest, SoundCardSettingsBoundSaveAndShowTheOptionsAgain) {
  performance.silenceThreshold = -40;  // the user's, which the engine does not hold
  Answerer ans;
  ans.Dialog(kOlderOptionsTemplate, [](DialogDriver& d) {
    d.Click(1203);
    d.KeepOpen();
  });
  ans.Dialog(kSoundCardSettingsTemplate, [](DialogDriver& d) {
    EXPECT_EQ(d.Checked(1408), 1u);
    EXPECT_EQ(d.Text(1005), "48");
    // 100 and 70 are cut to 64, and the 0 rises to 1 and ends up in maxBlocks, so that field holds
    // the minimum despite its name.
    d.Type(1006, "100").Type(1004, "70").Type(1162, "0").Type(1005, "x");
    d.Click(IDOK);
  });
  ans.Dialog(kOlderOptionsTemplate, [](DialogDriver& d) { d.Click(IDCANCEL); });
  HoldShift(true);
  ShowOptionsSheet();
  HoldShift(false);
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(ans.Remaining(), 0u);
  EXPECT_EQ(performance.backEndBlocks, 64);
  EXPECT_EQ(performance.leadBlocks, 64);
  EXPECT_EQ(performance.maxBlocks, 1);
  EXPECT_EQ(performance.voices, 48);  // not a number: kept
  const CPerformance saved = ReadEngineFile();
  EXPECT_EQ(saved.backEndBlocks, 64);
  // Saving must take the threshold from the user's settings. Copying the engine's values over them
  // would lose the -40.
  EXPECT_EQ(saved.silenceThreshold, -40.0);
}

TEST_F(OptionsTest, SoundCardSettingsFactoryDefaults) {
  Answerer ans;
  ans.Dialog(kSoundCardSettingsTemplate, [](DialogDriver& d) {
    d.Type(1005, "99");
    // The button refills the boxes only, replacing the 99 typed for the voices; nothing is stored
    // until OK.
    d.Click(1376);
    EXPECT_EQ(d.Text(1162), "6");  // hardware DirectSound here: 6, 3 and 3
    EXPECT_EQ(d.Text(1004), "3");
    EXPECT_EQ(d.Text(1006), "3");
    EXPECT_EQ(d.Text(1005), "48");
    EXPECT_EQ(d.Text(1007), "20");
    d.Click(IDCANCEL);
  });
  // The options follow even after Cancel. Shift is up here, so it is the sheet that opens.
  ans.PropertySheet([](SheetDriver& s) { s.Cancel(); });
  ShowSoundCardSettings();
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_FALSE(std::filesystem::exists(Host("Default.pfm")));
}

TEST_F(OptionsTest, FactoryDefaultSettings) {
  preferences.autoPan = 0;
  preferences.engineSettingsName = "Mine.pfm";
  performance.voices = 99;
  // Hands 99 voices to the engine, so that the last check can tell whether the engine's value was
  // kept.
  performance.Apply();
  SetDefaultSettings();
  EXPECT_EQ(preferences.autoPan, 1);
  // The first and last of these track slots come from the shell's CD tracks folder, which the
  // fixture sets to C:\Tracks\.
  EXPECT_EQ(preferences.directories[0], "C:\\Tracks\\");
  EXPECT_EQ(preferences.directories[15], "C:\\Tracks\\");
  EXPECT_EQ(preferences.directories[kMixesDirectory], PreferencesInstallFolder() + "Mixes\\");
  EXPECT_EQ(preferences.directories[kExportDirectory], PreferencesInstallFolder() + "Export\\");
  EXPECT_EQ(preferences.engineSettingsName, "Default.pfm");
  // The path is rebuilt from the drivers folder and the default name, so "Mine.pfm" is gone from
  // both places.
  EXPECT_STREQ(Shell().engineSettingsFile, "C:\\Studio\\drivers\\Default.pfm");
  EXPECT_EQ(Engine().voices, 99);  // no file: the settings stay as they were, applied
}

TEST_F(OptionsTest, InstallHandsTheDefaultsToTheSettingsFiles) {
  // Registers the factory defaults as the handler that LoadSettings falls back on when there is no
  // preferences file.
  InstallOptions();
  preferences.autoPan = 0;
  LoadSettings();  // no preferences file: the factory defaults
  EXPECT_EQ(preferences.autoPan, 1);
  EXPECT_EQ(preferences.directories[3], "C:\\Tracks\\");
  // Both hooks are global, so they are emptied here to keep them from reaching later tests.
  SetDefaultSettingsHandler({});
  SetAssociatedProgramFinder({});
}

TEST_F(OptionsTest, HelpPageOpensWithXdgOpen) {
  // The stored name is the old .hlp file; what opens is the .html page of the same name beside it.
  std::strcpy(Shell().helpFile, "C:\\Studio\\Plivex.hlp");
  Args seen;
  SetProgramSpawnerForTests([&](const Args& a) {
    seen = a;
    return true;
  });
  EXPECT_TRUE(OpenHelpPage());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "xdg-open");
  // Drive C: maps to the test's data root, so xdg-open receives a host path.
  EXPECT_EQ(std::filesystem::path(seen[1]), plivex_test::DataRoot() / "Studio" / "Plivex.html");
}

}  // namespace
