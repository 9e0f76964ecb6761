// The missing-track questions as the user meets them, answered by script: the notice, the choice
// with its drive box and "Always Do Full Search", the browse dialog, and the track finder asking them
// while a mix loads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/controls.h"
#include "platform/win/data_root.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "song/track_collection.h"
#include "ui/dialogs/dialogs.h"

namespace fs = std::filesystem;
using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;
using plivex_widgets::FileDialogDriver;

namespace {

class MissingDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store file goes before the reload, so that the reload finds no values saved by an
    // earlier test.
    fs::remove(RegistryStoreFile());
    RegistryStoreReload();
    ResetShellState();
    ResetPathState();
    ResetWindowSystem();
    ResetMissingFileDialogsState();
    ResetTrackFinderState();
    root_ = DataRootFolder();
    // Lib is emptied because a test compares a listing of one of its folders name by name; a
    // leftover file would break that.
    fs::remove_all(Host("Lib"));
    fs::create_directories(Host("App/drivers"));
    std::strcpy(Shell().startupFolder, "C:\\App\\");
    std::strcpy(Shell().mixBrowseFolder, "c:\\Mixes\\");
    Shell().installFolder = "C:\\Lib\\";
    // All letters are hidden first and three put back, so the drive box holds C:, E: and Z: at
    // indexes 0, 1 and 2. The selection checks in the tests rely on those positions.
    for (char c = 'A'; c <= 'Z'; ++c) SetDriveTypeOverride(c, DRIVE_NO_ROOT_DIR);
    SetDriveTypeOverride('C', DRIVE_FIXED);
    SetDriveTypeOverride('E', DRIVE_REMOVABLE);
    SetDriveTypeOverride('Z', DRIVE_FIXED);
  }
  void TearDown() override {
    ClearDriveTypeOverrides();
    ResetTrackFinderState();
    ResetWindowSystem();
  }
  // Turns a path below drive C: into the real one: Host("Lib/Tracks") is the folder that the
  // dialogs know as C:\Lib\Tracks.
  fs::path Host(const std::string& relative) const { return fs::path(root_) / relative; }

  std::vector<std::string> DriveEntries(DialogDriver& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.Count(IDC_MISSING_CHOICE_DRIVES); ++i)
      out.push_back(d.ItemText(IDC_MISSING_CHOICE_DRIVES, i));
    return out;
  }

  std::string root_;
};

TEST_F(MissingDialogsTest, NoticeShowsThePathAndAnswersOkOrCancel) {
  Answerer answers;
  answers.Dialog(IDD_MISSING_TRACK, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(IDC_MISSING_TRACK_PATH), "D:\\Old\\kick.trk");
    EXPECT_EQ(d.Caption(), "Missing Track File");
    d.Click(IDOK);
  });
  // Answers are used up in the order they were queued: the first call meets OK and returns 1, the
  // second meets Cancel and returns 0.
  answers.Dialog(IDD_MISSING_TRACK, [](DialogDriver& d) { d.Click(IDCANCEL); });
  EXPECT_EQ(ShowMissingTrackDialog("D:\\Old\\kick.trk"), 1);
  EXPECT_EQ(ShowMissingTrackDialog("D:\\Old\\kick.trk"), 0);
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(MissingDialogsTest, ChoiceOpensTickedOnTheMixDriveAndSearchesItUntouched) {
  // Q: is not among the drives offered, so the 'C' found afterwards must have been written by the
  // dialog.
  GetTrackFinderState().fullSearchDrive = 'Q';
  Answerer answers;
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [this](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Missing Track File!");
    EXPECT_EQ(d.Text(IDC_MISSING_CHOICE_PATH), "D:\\Old\\kick.trk");
    EXPECT_EQ(d.Checked(IDC_MISSING_CHOICE_ALWAYS_FULL), static_cast<UINT>(BST_CHECKED));  // the first time
    EXPECT_EQ(DriveEntries(d), (std::vector<std::string>{"C:", "E:", "Z:"}));
    EXPECT_EQ(d.Selection(IDC_MISSING_CHOICE_DRIVES), 0);  // the mix-browse folder's drive
    d.Click(IDC_MISSING_FULL_SEARCH);
  });
  EXPECT_EQ(ShowMissingTrackChoice("D:\\Old\\kick.trk"), kMissingChoiceFullSearch);
  // Pressing Full Search without touching the box still stores the preselected drive: entry 0 is
  // "C:", which becomes 'C'.
  EXPECT_EQ(GetTrackFinderState().fullSearchDrive, 'C');
  EXPECT_EQ(GetTrackFinderState().alwaysFullSearch, 1);
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(MissingDialogsTest, WithoutTheMixDriveTheSecondEntryOrTheOnlyOne) {
  // No entry matches Q:, so the box falls back to index 1, which is E: in the list C:, E:, Z:.
  std::strcpy(Shell().mixBrowseFolder, "Q:\\Mixes\\");
  Answerer answers;
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [](DialogDriver& d) {
    EXPECT_EQ(d.Selection(IDC_MISSING_CHOICE_DRIVES), 1);
    d.Click(IDC_MISSING_FULL_SEARCH);
  });
  EXPECT_EQ(ShowMissingTrackChoice("x.trk"), kMissingChoiceFullSearch);
  EXPECT_EQ(GetTrackFinderState().fullSearchDrive, 'E');

  // One drive only: its entry, never an entry that is not there.
  ResetMissingFileDialogsState();
  // With E: and Z: hidden only C: is left, and index 1 would point past the end; the selection
  // must drop to 0.
  SetDriveTypeOverride('E', DRIVE_NO_ROOT_DIR);
  SetDriveTypeOverride('Z', DRIVE_NO_ROOT_DIR);
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [](DialogDriver& d) {
    EXPECT_EQ(d.Count(IDC_MISSING_CHOICE_DRIVES), 1);
    EXPECT_EQ(d.Selection(IDC_MISSING_CHOICE_DRIVES), 0);
    d.Click(IDC_MISSING_FULL_SEARCH);
  });
  // The first half left 'E' here. Another value that is not offered makes sure that 'C' comes from
  // the second question.
  GetTrackFinderState().fullSearchDrive = 'Q';
  EXPECT_EQ(ShowMissingTrackChoice("x.trk"), kMissingChoiceFullSearch);
  EXPECT_EQ(GetTrackFinderState().fullSearchDrive, 'C');
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(MissingDialogsTest, PickedDriveIsKeptForTheNextQuestion) {
  Answerer answers;
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [](DialogDriver& d) {
    d.Select(IDC_MISSING_CHOICE_DRIVES, "Z:");
    d.Click(IDC_MISSING_FULL_SEARCH);
  });
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [](DialogDriver& d) {
    EXPECT_EQ(d.Selection(IDC_MISSING_CHOICE_DRIVES), 2);
    d.Click(IDC_MISSING_FULL_SEARCH);
  });
  EXPECT_EQ(ShowMissingTrackChoice("x.trk"), kMissingChoiceFullSearch);
  EXPECT_EQ(GetTrackFinderState().fullSearchDrive, 'Z');
  // Changing the finder's drive between the two questions shows that the dialog remembers the pick
  // on its own: the second one still opens on index 2 and writes 'Z' back over the 'C'.
  GetTrackFinderState().fullSearchDrive = 'C';
  EXPECT_EQ(ShowMissingTrackChoice("x.trk"), kMissingChoiceFullSearch);
  EXPECT_EQ(GetTrackFinderState().fullSearchDrive, 'Z');
}

TEST_F(MissingDialogsTest, EveryButtonEndsAsItSaysAndKeepsTheBox) {
  struct Case {
    int button;
    bool tick;
    int32_t result;
    int32_t cancelAll;
  };
  // The ticks alternate, so from the second round on the box must open with the opposite of what
  // this round will set. Skip and Cancel All return the same result; only cancelAll tells them
  // apart.
  const Case cases[] = {
      {IDC_MISSING_MANUAL_BROWSE, false, kMissingChoiceBrowse, 0},
      {IDC_MISSING_TRY_AGAIN, true, kMissingChoiceTryAgain, 0},
      {IDC_MISSING_SKIP, false, kMissingChoiceSkip, 0},
      {IDC_MISSING_CANCEL_ALL, true, kMissingChoiceSkip, 1},
  };
  Answerer answers;
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Cleared before each question, so that the value checked afterwards belongs to this button
    // alone.
    GetTrackFinderState().cancelAll = 0;
    // The lambda holds c and first by reference, which works because ShowMissingTrackChoice runs
    // it before this round of the loop ends.
    answers.Dialog(IDD_MISSING_TRACK_CHOICE, [&](DialogDriver& d) {
      // Only the first opening ticks the box; afterwards it shows what was left.
      if (!first) {
        EXPECT_EQ(d.Checked(IDC_MISSING_CHOICE_ALWAYS_FULL) != 0,
                  GetTrackFinderState().alwaysFullSearch != 0);
      }
      first = false;
      d.SetCheck(IDC_MISSING_CHOICE_ALWAYS_FULL, c.tick);
      d.Click(c.button);
    });
    EXPECT_EQ(ShowMissingTrackChoice("x.trk"), c.result);
    EXPECT_EQ(GetTrackFinderState().alwaysFullSearch, c.tick ? 1 : 0);
    EXPECT_EQ(GetTrackFinderState().cancelAll, c.cancelAll);
  }
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(MissingDialogsTest, BrowseOffersTracksAndWavFilesFromTheGivenFolder) {
  fs::create_directories(Host("Lib/Tracks"));
  std::ofstream(Host("Lib/Tracks/new.trk")) << "x";
  std::ofstream(Host("Lib/Tracks/take.wav")) << "x";
  // The one file the browse dialog must leave out: its list is expected to hold new.trk and
  // take.wav only.
  std::ofstream(Host("Lib/Tracks/notes.txt")) << "x";
  Answerer answers;
  answers.FileDialog([](FileDialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Browse for 'kick.trk'");
    EXPECT_EQ(d.Folder(), "C:\\Lib\\Tracks\\");
    EXPECT_EQ(d.Files(), (std::vector<std::string>{"new.trk", "take.wav"}));
    // These two flags can only be seen raised from inside the answer, while the dialog is open;
    // both must be back at 0 once the call returns.
    EXPECT_EQ(GetMissingFileDialogsState().fileDialogOpen, 1);
    EXPECT_EQ(Shell().centringRequest, 1);
    d.OpenFile("new.trk");
  });
  answers.FileDialog([](FileDialogDriver& d) { d.Cancel(); });
  // The string works both ways: it brings in the folder to open and takes out the chosen file. On
  // Cancel it keeps the folder, as the second call shows.
  CString path("C:\\Lib\\Tracks\\");
  ASSERT_EQ(BrowseForMissingTrack(path, "kick.trk"), 1);
  EXPECT_EQ(path, "C:\\Lib\\Tracks\\new.trk");
  EXPECT_EQ(GetMissingFileDialogsState().fileDialogOpen, 0);
  EXPECT_EQ(Shell().centringRequest, 0);
  CString other("C:\\Lib\\Tracks\\");
  EXPECT_EQ(BrowseForMissingTrack(other, "kick.trk"), 0);
  EXPECT_EQ(other, "C:\\Lib\\Tracks\\");
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(MissingDialogsTest, TrackFinderAsksTheUserAndSkipLeavesTheTrackOut) {
  // Connects the track finder to the dialogs, so it has to come before FindTrackFile for the
  // scripted answers to be asked for.
  InstallMissingTrackQuestions();
  Answerer answers;
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(IDC_MISSING_CHOICE_PATH), "C:\\Gone\\kick.trk");
    d.Click(IDC_MISSING_SKIP);
  });
  // Starts out filled so that the IsEmpty check proves that a skipped track clears the result.
  CString result("stale");
  EXPECT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 0);
  EXPECT_TRUE(result.IsEmpty());
  // Nothing left in the queue means the question was really asked; a finder that returned 0 by
  // itself would otherwise pass.
  EXPECT_EQ(answers.Remaining(), 0u);
  EXPECT_TRUE(answers.Errors().empty());
}

TEST_F(MissingDialogsTest, TrackFinderTakesTheFileTheUserBrowsedTo) {
  fs::create_directories(Host("Lib/Tracks/Bass"));
  std::ofstream(Host("Lib/Tracks/Bass/kick2.trk")) << "x";
  InstallMissingTrackQuestions();
  Answerer answers;
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [](DialogDriver& d) {
    d.SetCheck(IDC_MISSING_CHOICE_ALWAYS_FULL, false);
    d.Click(IDC_MISSING_MANUAL_BROWSE);
  });
  answers.FileDialog([](FileDialogDriver& d) {
    EXPECT_EQ(d.Folder(), "C:\\Lib\\");  // the install folder
    // The full path names a folder other than the one the dialog opened in, so the result has to
    // follow the typed name and not the starting folder.
    d.SetFileName("C:\\Lib\\Tracks\\Bass\\kick2.trk");
    d.Ok();
  });
  CString result;
  ASSERT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 1);
  EXPECT_EQ(result, "C:\\Lib\\Tracks\\Bass\\kick2.trk");
  EXPECT_TRUE(answers.Errors().empty());
  EXPECT_TRUE(fs::exists(Host("App/drivers/TrackFinderMap.txt")));
}

TEST_F(MissingDialogsTest, CancelAllStopsTheRestOfTheMix) {
  InstallMissingTrackQuestions();
  Answerer answers;
  answers.Dialog(IDD_MISSING_TRACK_CHOICE, [](DialogDriver& d) { d.Click(IDC_MISSING_CANCEL_ALL); });
  CString result;
  EXPECT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 0);
  // FindTrackFile returns 0 here just as it does for a skipped track. The flag, still set after
  // the call, is what marks the whole load as cancelled.
  EXPECT_EQ(GetTrackFinderState().cancelAll, 1);
}

}  // namespace
