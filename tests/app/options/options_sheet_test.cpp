// The options sheet through the scripted answerer: the pages in tab order with their defaults, Apply
// and OK writing both settings files, a reload giving the same values, Factory Defaults, Cancel, the
// ranges, and the last page kept.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/widgets/control_model.h"
#include "platform/widgets/file_dialog.h"
#include "services/registry_access.h"
#include "tests/app/options/options_fixture.h"

namespace {

using options_test::OptionsTest;
using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;
using plivex_widgets::SheetDriver;

// The values are page positions in the sheet, 0 to 6, passed to SelectPage and compared with
// ActivePage. They must follow the order of the captions checked in the first test; if a page
// moves, both have to change.
enum Page { kController, kApplications, kDirectories, kRecording, kAudio, kDisplay, kSoundCard };

// Checks that the script ran without complaint and that every queued answer was used, so a window
// that never opened fails the test too. The streamed text is evaluated only on failure, so front()
// is not called on an empty list.
void ExpectNoErrors(const Answerer& ans) {
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  EXPECT_EQ(ans.Remaining(), 0u);
}

TEST_F(OptionsTest, PagesInTabOrderShowTheStoredValues) {
  {
    // This sheet is built but never shown, just to read its pages; the inner scope destroys it
    // before the real one opens.
    COptionsTabbedDialog sheet(2084);
    const char* captions[] = {"Controller", "Applications", "Directories", "Recording",
                              "Audio",      "Display",      "Sound Card"};
    ASSERT_EQ(sheet.GetPageCount(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sheet.GetPage(i)->GetCaption(), captions[i]);
  }
  preferences.autoPan = 0;
  preferences.cutAtEnd = 1;
  preferences.numLock = 0;
  // The gain is cut toward zero, so -60.7 shows as -60 and not -61.
  performance.averageGainTarget = -60.7;  // shown truncated
  // Seconds are shown as milliseconds. 4.007 has no exact binary form, so cutting the product
  // could give 4006; this value catches a conversion that does not round.
  performance.silencePreTime = 4.007;     // shown as 4007, not 4006
  performance.voices = 64;
  performance.Apply();  // the Sound Card page shows the engine's values
  GetPitchSwitches().tempoPitch = 1;
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    EXPECT_EQ(s.Caption(), "Plivex Studio Options");
    EXPECT_EQ(s.PageCount(), 7);
    EXPECT_EQ(s.ActivePage(), kController);
    EXPECT_EQ(s.Text(kFactoryDefaultsButton), "Factory Defaults");
    EXPECT_TRUE(s.Visible(kFactoryDefaultsButton));
    s.SelectPage(kApplications);
    EXPECT_EQ(s.Text(1061), "Sndvol32.exe");
    s.SelectPage(kRecording);
    EXPECT_EQ(s.Checked(1304), 1u);
    EXPECT_EQ(s.Text(1314), "-60");
    EXPECT_EQ(s.Text(1313), "-95");
    EXPECT_EQ(s.Text(1176), "4007");
    EXPECT_EQ(s.Text(1177), "250");
    s.SelectPage(kAudio);
    EXPECT_EQ(s.Checked(1000), 0u);
    EXPECT_EQ(s.Checked(1001), 0u);  // the release switch shown inverted
    EXPECT_EQ(s.Checked(1003), 1u);
    EXPECT_EQ(s.Checked(1005), 1u);
    s.SelectPage(kDisplay);
    EXPECT_EQ(s.Checked(1012), 1u);
    EXPECT_EQ(s.Checked(1470), 0u);
    s.SelectPage(kSoundCard);
    EXPECT_EQ(s.Checked(1408), 1u);
    EXPECT_EQ(s.Text(1463), "64");
    EXPECT_EQ(s.Text(1007), "20");
    // Filling the pages and moving between them must not count as a change, so Apply stays
    // disabled.
    EXPECT_FALSE(s.ApplyEnabled());
    s.Cancel();
  });
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  EXPECT_FALSE(std::filesystem::exists(Host("Default.prf")));  // Cancel writes nothing
}

// Every tab's label fits the strip: the last one, "Sound Card", is not cut off at the sheet's edge.
TEST_F(OptionsTest, EveryTabShowsItsWholeLabel) {
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    // The strip belongs to the sheet, which is the parent of the page's window, so it is looked up
    // there.
    HWND strip = GetDlgItem(GetParent(s.PageWindow()), AFX_IDC_TAB_CONTROL);
    auto* tab = plivex_widgets::ControlAs<plivex_widgets::TabControl>(strip);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->labels.size(), 7u);
    EXPECT_EQ(tab->labels.back(), "Sound Card");
    RECT client{};
    GetClientRect(strip, &client);
    for (int i = 0; i < 7; ++i) {
      const RECT r = tab->TabRect(i);
      // Two checks are needed: this one catches tabs running past the strip's edge, the next one
      // tabs squeezed until their text no longer fits.
      EXPECT_LE(r.right, client.right) << tab->labels[static_cast<size_t>(i)];
      // The label is drawn 4 pixels in from either side of its tab.
      const int text = plivex_widgets::MeasureText(tab->labels[static_cast<size_t>(i)],
                                                   SendMessage(strip, WM_GETFONT, 0, 0));
      // The 8 is the 4-pixel margin on both sides; what remains of the tab must hold the text as
      // measured in the strip's own font.
      EXPECT_GE(r.right - r.left - 8, text) << tab->labels[static_cast<size_t>(i)];
    }
    s.Cancel();
  });
  ShowOptionsSheet();
  ExpectNoErrors(ans);
}

// Changes values on four pages, then follows them through the settings in memory, the engine, the
// song's copy and the two files.
TEST_F(OptionsTest, OkStoresEveryPageAndSavesBothFiles) {
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kRecording);
    // 10000 ms is the top of its range and is stored as 10 seconds; 4007 ms must come back as
    // 4.007.
    s.SetCheck(1304, false).Type(1314, "-60").Type(1313, "-100").Type(1176, "10000").Type(1177, "4007");
    EXPECT_TRUE(s.ApplyEnabled());
    s.SelectPage(kAudio);
    s.SetCheck(1000, false).SetCheck(1001, false).SetCheck(1004, true).SetCheck(1002, true);
    s.SelectPage(kDisplay);
    s.SetCheck(1013, false).SetCheck(1007, true).SetCheck(1008, true).SetCheck(1009, true);
    s.SelectPage(kSoundCard);  // last in order: its store must leave the Recording values alone
    // The three block counts differ on purpose, so swapped boxes would show: 3 goes to maxBlocks,
    // 4 to leadBlocks and 20 to backEndBlocks.
    s.SetCheck(1410, true).Type(1460, "3").Type(1461, "4").Type(1462, "20").Type(1463, "255");
    s.Ok();
  });
  ShowOptionsSheet();
  ExpectNoErrors(ans);

  EXPECT_EQ(performance.gainAdjustment, 0);
  EXPECT_EQ(performance.averageGainTarget, -60.0);
  EXPECT_EQ(performance.silenceThreshold, -100.0);
  // The times are computed from milliseconds, so they are compared with a small tolerance, unlike
  // the whole-number levels above.
  EXPECT_DOUBLE_EQ(performance.silencePreTime, 10.0);
  EXPECT_DOUBLE_EQ(performance.silencePostTime, 4.007);
  // Box 1001 is inverted, so clearing it stores 1.
  EXPECT_EQ(performance.optionFlag, 1);
  EXPECT_EQ(performance.mixerType, 2);
  EXPECT_EQ(performance.maxBlocks, 3);
  EXPECT_EQ(performance.leadBlocks, 4);
  EXPECT_EQ(performance.backEndBlocks, 20);
  EXPECT_EQ(performance.voices, 255);
  // OK must also hand the settings to the engine, not only store them.
  EXPECT_EQ(Engine().voices, 255);
  EXPECT_EQ(preferences.autoPan, 0);
  EXPECT_EQ(preferences.cutAtEnd, 1);
  EXPECT_EQ(preferences.loopMixes, 1);
  EXPECT_EQ(preferences.pendingLoop, 1);
  EXPECT_EQ(GetPitchSwitches().realTimePitch, 1);
  EXPECT_EQ(preferences.trackNames, 0);
  EXPECT_EQ(preferences.olderLoadTrackDialog, 1);
  EXPECT_EQ(preferences.soundPriority, 1);
  EXPECT_EQ(song_->GetPreferences().trackNames, 0);  // the song's copy follows

  // The files read back give the same values.
  const CPerformance engine = ReadEngineFile();
  // Compares the whole settings object, so a field that is stored but not written to the file is
  // caught as well.
  EXPECT_EQ(engine, performance);
  const CPreferences prefs = ReadPreferencesFile();
  EXPECT_EQ(prefs.autoPan, 0);
  EXPECT_EQ(prefs.cutAtEnd, 1);
  EXPECT_EQ(prefs.loopMixes, 1);
  EXPECT_EQ(prefs.trackNames, 0);
  EXPECT_EQ(prefs.olderLoadTrackDialog, 1);
  EXPECT_EQ(prefs.soundPriority, 1);
  // Never touched in the sheet, so the default must survive the save.
  EXPECT_EQ(prefs.numLock, 1);
}

// Separates what was applied from what was not: box 1005 is cleared and applied, box 1000 is
// cleared afterwards and dropped by Cancel. Memory and file must agree on both.
TEST_F(OptionsTest, ApplyWritesWhatIsChangedAndCancelThenKeepsIt) {
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kAudio).SetCheck(1005, false);
    s.Apply();
    // Apply makes the current state the stored one, so its button goes back to disabled.
    EXPECT_FALSE(s.ApplyEnabled());
    s.SetCheck(1000, false);  // not applied
    s.Cancel();
  });
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  EXPECT_EQ(preferences.realTimeEffects, 0);
  EXPECT_EQ(preferences.autoPan, 1);
  EXPECT_EQ(ReadPreferencesFile().realTimeEffects, 0);
  EXPECT_EQ(ReadPreferencesFile().autoPan, 1);
}

TEST_F(OptionsTest, CancelChangesNothing) {
  // Copies, not references, since the sheet works on the fixture's own objects.
  const CPreferences before = preferences;
  const CPerformance engineBefore = performance;
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kRecording).Type(1314, "-10");
    s.SelectPage(kAudio).SetCheck(1000, false);
    s.SelectPage(kSoundCard).SetCheck(1409, true).Type(1463, "9");
    // Factory Defaults changes the boxes only, so Cancel discards it like any typed value.
    s.Click(kFactoryDefaultsButton);
    s.Cancel();
  });
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  EXPECT_TRUE(preferences == before);
  EXPECT_TRUE(performance == engineBefore);
  EXPECT_FALSE(std::filesystem::exists(Host("Default.prf")));
  EXPECT_FALSE(std::filesystem::exists(Host("Default.pfm")));
}

TEST_F(OptionsTest, OutOfRangeEntriesAreRefusedAndChangeNothing) {
  struct Case {
    int page;
    int id;
    const char* refused;
    const char* accepted;
    const char* message;
  };
  // Each refused value lies one past a limit, and each accepted one is itself a limit. For 1313
  // the two test opposite ends: 1 is above the top of 0, and -130 is the lowest allowed.
  const Case cases[] = {
      {kRecording, 1176, "10001", "10000", "Please enter an integer between 0 and 10000."},
      {kRecording, 1314, "-91", "-90", "Please enter an integer between -90 and 0."},
      {kRecording, 1313, "1", "-130", "Please enter an integer between -130 and 0."},
      {kSoundCard, 1463, "256", "1", "Please enter an integer between 1 and 255."},
      {kSoundCard, 1460, "0", "100", "Please enter an integer between 1 and 100."},
      {kSoundCard, 1007, "501", "0", "Please enter an integer between 0 and 500."},
      {kController, 1477, "501", "500", "Please enter an integer between 0 and 500."},
  };
  for (const Case& c : cases) {
    const CPerformance engineBefore = performance;
    Answerer ans;
    ans.PropertySheet([&](SheetDriver& s) {
      s.SelectPage(c.page).Type(c.id, c.refused);
      // The message box opens inside this call, while the sheet's script is still running, so its
      // answer is queued after the sheet's.
      s.Ok();  // refused: the message, and the page stays in front
      EXPECT_EQ(s.ActivePage(), c.page);
      EXPECT_TRUE(performance == engineBefore);
      // The limit itself must be taken without a second message; only one message answer is
      // queued.
      s.Type(c.id, c.accepted);
      s.Cancel();
    });
    ans.MessageBox(IDOK);
    ShowOptionsSheet();
    ExpectNoErrors(ans);
    // Stops the test before entry 1 is read if no message appeared. Entry 0 is the sheet.
    ASSERT_GE(ans.Seen().size(), 2u);
    EXPECT_EQ(ans.Seen()[1].text, c.message) << c.id;
    EXPECT_TRUE(performance == engineBefore);
  }
}

TEST_F(OptionsTest, TheRecordingPageShowsOnlyWholeNumbersInItsRanges) {
  // What a settings file or an older dialog may have stored.
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double gain, threshold, preTime, postTime;
    const char *shownGain, *shownThreshold, *shownPre, *shownPost;
  };
  // Values that are not finite show the default: -55, -95, 50 and 250. Finite ones outside the
  // range show the nearest limit, so -1e300 gives -90 and 1e12 seconds gives 10000 ms. Inside the
  // range they become whole numbers: -95.2 shows as -95, and 0.0504 seconds is 50.4 ms, shown as
  // 50.
  const Case cases[] = {
      {nan, nan, nan, nan, "-55", "-95", "50", "250"},
      {inf, -inf, inf, -inf, "-55", "-95", "50", "250"},
      {-1e300, 1e300, -0.5, 1e12, "-90", "0", "0", "10000"},
      {-60.7, -95.2, 0.0504, 0.25, "-60", "-95", "50", "250"},
  };
  for (const Case& c : cases) {
    // Written straight into the settings, past the page's own range check, as a file could do.
    performance.averageGainTarget = c.gain;
    performance.silenceThreshold = c.threshold;
    performance.silencePreTime = c.preTime;
    performance.silencePostTime = c.postTime;
    Answerer ans;
    ans.PropertySheet([&](SheetDriver& s) {
      s.SelectPage(kRecording);
      EXPECT_EQ(s.Text(1314), c.shownGain);
      EXPECT_EQ(s.Text(1313), c.shownThreshold);
      EXPECT_EQ(s.Text(1176), c.shownPre);
      EXPECT_EQ(s.Text(1177), c.shownPost);
      s.Cancel();
    });
    ShowOptionsSheet();
    ExpectNoErrors(ans);
  }
}

// The button acts on the page in front. Recording, Audio and Sound Card are each reset in turn,
// while Display keeps its stored value through OK.
TEST_F(OptionsTest, FactoryDefaultsResetTheFrontPageOnly) {
  preferences.autoPan = 0;
  preferences.bubbleHelp = 0;
  performance.silenceThreshold = -20;
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kRecording).Type(1176, "777");
    // Replaces both the stored -20 and the 777 typed but not yet stored.
    s.Click(kFactoryDefaultsButton);
    EXPECT_EQ(s.Text(1313), "-95");
    EXPECT_EQ(s.Text(1176), "50");
    s.SelectPage(kAudio);
    EXPECT_EQ(s.Checked(1000), 0u);  // another page keeps its values
    s.Click(kFactoryDefaultsButton);
    EXPECT_EQ(s.Checked(1000), 1u);
    s.SelectPage(kSoundCard);
    s.Type(1463, "100").Type(1460, "50");
    s.Click(kFactoryDefaultsButton);
    EXPECT_EQ(s.Text(1463), "48");
    EXPECT_EQ(s.Text(1007), "20");
    // DirectSound in use, not emulated: 8, 3 and 3.
    EXPECT_EQ(s.Text(1460), "8");
    // The older Sound Card Settings dialog has 6 where this page has 8, so the two sets of
    // defaults are checked separately.
    EXPECT_EQ(s.Text(1461), "3");
    EXPECT_EQ(s.Text(1462), "3");
    s.Ok();
  });
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  EXPECT_EQ(performance.silenceThreshold, -95.0);
  EXPECT_EQ(preferences.autoPan, 1);
  EXPECT_EQ(preferences.bubbleHelp, 0);  // the Display page was never shown
  EXPECT_EQ(performance.voices, 48);
}

TEST_F(OptionsTest, DirectoriesFactoryDefaultsTakeTheContentCDsTracks) {
  WriteAppRegistryString("CD", "", "D:\\");  // the content CD's key names its folder
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kDirectories);
    EXPECT_EQ(s.Checked(1102), 1u);
    EXPECT_EQ(s.Text(1043), "C:\\Mixes\\");
    s.Click(kFactoryDefaultsButton);
    EXPECT_FALSE(s.ApplyEnabled());  // the defaults alone do not make the page changed
    EXPECT_EQ(s.Text(1043), "D:\\Tracks\\");
    // Switches the shown folder to Mixes. Its default here has no closing backslash, while the
    // tracks folder has one.
    s.Click(1103);
    EXPECT_EQ(s.Text(1043), "C:\\Mixes");
    s.Ok();
  });
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  // The loop includes kAllTracksDirectory, so the "All Tracks" slot is filled along with the
  // single tracks' slots.
  for (int i = 0; i <= kAllTracksDirectory; ++i) EXPECT_EQ(preferences.directories[i], "D:\\Tracks\\") << i;
  EXPECT_EQ(preferences.directories[kMixesDirectory], "C:\\Mixes");
  EXPECT_EQ(preferences.directories[kExportDirectory], "C:\\Export");
  EXPECT_EQ(ReadPreferencesFile().directories[3], "D:\\Tracks\\");
}

// One browse changes a single slot, the next changes all of them, and a cancelled one changes
// nothing. The first choice, Sub, must be overwritten by the later choice for all tracks.
TEST_F(OptionsTest, BrowsingForAllTracksSetsEverySlot) {
  std::filesystem::create_directories(plivex_test::DataRoot() / "Mixes" / "All");
  std::filesystem::create_directories(plivex_test::DataRoot() / "Mixes" / "Sub");
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kDirectories);
    s.Click(1086).Click(1011);  // slot 1 only
    EXPECT_EQ(s.Text(1043), "C:\\Mixes\\Sub\\");
    // Another slot still shows its old folder, so the first browse touched only its own.
    s.Click(1087);
    EXPECT_EQ(s.Text(1043), "C:\\Mixes\\");
    s.Click(1102).Click(1011);  // "All Tracks"
    s.Click(1105).Click(1011);  // the WAV recording folder: cancelled
    EXPECT_TRUE(s.ApplyEnabled());
    s.Ok();
  });
  // The answers are used in the order of the three browse clicks. In the folder list, entry 1
  // leads to All and entry 2 to Sub.
  ans.FolderDialog([](DialogDriver& d) { d.DoubleClick(kFolderDialogList, 2).Click(IDOK); });
  ans.FolderDialog([](DialogDriver& d) { d.DoubleClick(kFolderDialogList, 1).Click(IDOK); });
  ans.FolderDialog([](DialogDriver& d) { d.Click(IDCANCEL); });
  // Taken before the sheet opens, so the cancelled browse can be compared with the earlier folder.
  const CString wav = preferences.wavFolder;
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  for (int i = 0; i <= kAllTracksDirectory; ++i)
    EXPECT_EQ(preferences.directories[i], "C:\\Mixes\\All\\") << i;
  EXPECT_EQ(preferences.directories[kMixesDirectory], "C:\\Mixes\\");
  EXPECT_EQ(preferences.wavFolder, wav);
}

// The page in front is remembered however the sheet is closed: after Cancel the next sheet opens
// on Sound Card, after OK on Audio.
TEST_F(OptionsTest, TheLastPageIsKept) {
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kSoundCard);
    s.Cancel();
  });
  ans.PropertySheet([](SheetDriver& s) {
    EXPECT_EQ(s.ActivePage(), kSoundCard);
    s.SelectPage(kAudio);
    s.Ok();
  });
  ans.PropertySheet([](SheetDriver& s) {
    EXPECT_EQ(s.ActivePage(), kAudio);
    s.Cancel();
  });
  ShowOptionsSheet();
  ShowOptionsSheet();
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  EXPECT_EQ(LastActiveOptionsPage(), kAudio);
}

TEST_F(OptionsTest, RunThatFailsSaysSoAndClosesAfterApplying) {
  std::vector<std::vector<std::string>> spawned;
  // Reports failure without starting anything, which brings up the message answered below.
  SetProgramSpawnerForTests([&](const std::vector<std::string>& argv) {
    spawned.push_back(argv);
    return false;
  });
  preferences.cdPlayer = "Z:\\opt\\My Player\\cd";
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kApplications);
    s.Click(1060);  // Run the CD player
    s.KeepOpen();   // the page closes the sheet
  });
  ans.MessageBox(IDOK);
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  ASSERT_EQ(spawned.size(), 1u);
  // The drive path becomes a host path and stays one argument despite the blank in "My Player".
  EXPECT_EQ(spawned[0], (std::vector<std::string>{"/opt/My Player/cd"}));
  EXPECT_EQ(ans.Seen()[1].text, "Could not launch the following application:\n\nZ:\\opt\\My Player\\cd");
  // The apply comes before the start, so the file exists even though the program could not run.
  EXPECT_TRUE(std::filesystem::exists(Host("Default.prf")));  // the page was applied
}

TEST_F(OptionsTest, ApplicationsDefaultsAndBrowse) {
  Answerer ans;
  ans.PropertySheet([](SheetDriver& s) {
    s.SelectPage(kApplications);
    s.Click(kFactoryDefaultsButton);
    EXPECT_EQ(s.Text(1061), "Sndvol32.exe");
    EXPECT_EQ(s.Text(1057), "Cdplayer.exe");
    EXPECT_EQ(s.Text(1016), "");  // no program for WAV files here
    s.Click(1013);                // Browse for the sound editor: cancelled
    // Neither the defaults nor a cancelled browse marks the page as changed, yet OK still stores
    // the defaults shown.
    EXPECT_FALSE(s.ApplyEnabled());
    s.Ok();
  });
  ans.FileDialog([](plivex_widgets::FileDialogDriver& f) { f.Cancel(); });
  // Set after the script is queued but before the sheet opens, so the page starts with "old.exe"
  // and only the defaults button can explain the final name.
  preferences.volumeProgram = "old.exe";
  ShowOptionsSheet();
  ExpectNoErrors(ans);
  EXPECT_EQ(preferences.volumeProgram, "Sndvol32.exe");
  EXPECT_EQ(preferences.cdPlayer, "Cdplayer.exe");
}

}  // namespace
