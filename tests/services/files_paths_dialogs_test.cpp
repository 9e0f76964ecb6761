// The folder picker, the content-CD prompt and the missing-directory dialogs, answered by script.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/cdialog.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/data_root.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/registry_access.h"

namespace fs = std::filesystem;
using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;

namespace {

// Answers the folder picker and the prompts for missing CDs and directories by script, and checks
// what they say and what they change. This class stands in for the stored directory preferences:
// the code under test reads and writes its array through the MediaDirectories interface.
// PathDialogsTest registers it before each test and points every entry at a folder that exists, so
// only entries a test changes can be missing. An Answerer holds the replies, used in the order
// they were queued, and records each box it saw. Drives are folders of the data root, so making or
// deleting a folder puts a disc in or takes it out.
class FakeDirectories : public MediaDirectories {
 public:
  CString GetDirectory(int32_t i) override { return dirs[static_cast<size_t>(i)]; }
  void SetDirectory(int32_t i, const CString& f) override { dirs[static_cast<size_t>(i)] = f; }
  // Only counted, so a test can tell one save for several changed entries from a save for each.
  void CommitAndSave() override { ++commits; }
  std::array<CString, kPreferenceDirectoryCount> dirs;
  int commits = 0;
};

class PathDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file goes first and the reload after it, so that values held in memory from an earlier
    // test are dropped too.
    fs::remove(RegistryStoreFile());
    RegistryStoreReload();
    ResetShellState();
    ResetPathState();
    ResetFilesPathsState();
    ResetWindowSystem();
    root_ = DataRootFolder();
    fs::remove_all(root_ + "/disc");  // the discs of an earlier test are out
    fs::create_directories(root_ + "/Tracks/Mine");
    fs::create_directories(root_ + "/New");
    for (size_t i = 0; i < prefs_.dirs.size(); ++i) prefs_.dirs[i] = "C:\\Tracks\\Mine\\";
    SetMediaDirectories(&prefs_);
  }
  void TearDown() override {
    // The registered pointer leads into this fixture, which is destroyed right after this.
    SetMediaDirectories(nullptr);
    ResetPathState();
    ResetWindowSystem();
  }

  // A folder-dialog script that notes where the dialog opened and picks `folder` (or cancels).
  Answerer::Script Pick(const char* folder, std::string* openedAt, std::string* title = nullptr) {
    // The script runs later, when the dialog opens, so the strings behind openedAt and title must
    // still exist then. Either may be null, and a null folder means Cancel.
    return [folder, openedAt, title](DialogDriver& d) {
      if (openedAt) *openedAt = d.Text(kFolderDialogPath);
      if (title) *title = d.Text(kFolderDialogTitle);
      if (!folder) {
        d.Click(IDCANCEL);
        return;
      }
      d.Do([folder](HWND dialog) {
        // TRUE says that the last argument is a path text and not an item list pointer.
        SendMessage(dialog, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>(folder));
      });
      d.Click(IDOK);
    };
  }

  std::string root_;
  FakeDirectories prefs_;
};

TEST_F(PathDialogsTest, FolderPickerOpensAtTheStartFolderAndEndsInABackslash) {
  std::string opened, title;
  {
    Answerer a;
    a.FolderDialog(Pick("C:\\New", &opened, &title));
    EXPECT_EQ(BrowseForFolder(nullptr, "C:\\Tracks\\Mine\\", 678), "C:\\New\\");
    EXPECT_TRUE(a.Errors().empty());
  }
  // The dialog shows the start folder without its closing backslash, while the remembered start
  // folder below keeps it.
  EXPECT_EQ(opened, "C:\\Tracks\\Mine");
  EXPECT_EQ(title, "Choose a new default track directory:");
  EXPECT_EQ(GetFilesPathsState().browseStartFolder, "C:\\Tracks\\Mine\\");
  {
    Answerer a;
    a.FolderDialog(Pick("C:\\", nullptr));
    EXPECT_EQ(BrowseForFolder(nullptr, "C:\\New", 678), "C:\\");  // a root keeps its one backslash
    a.FolderDialog(Pick(nullptr, nullptr));
    // A cancelled picker gives an empty text, which callers can tell from any folder.
    EXPECT_EQ(BrowseForFolder(nullptr, "C:\\New", 678), "");
    EXPECT_TRUE(a.Errors().empty());
  }
}

TEST_F(PathDialogsTest, ContentCdPrompt) {
  AfxSetAppTitle("Plivex Studio Demo");
  {
    Answerer a;                        // no box may come in any of these
    EXPECT_EQ(PromptForTrackCD(), 1);  // no content CD registered
    ASSERT_EQ(WriteAppRegistryString("CD", "", "E:\\"), 1);
    std::strcpy(Shell().cdTracksFolder, "C:\\Tracks\\");
    EXPECT_EQ(PromptForTrackCD(), 1);  // the folder is not on a CD
    // From here E: is a CD drive whose content is the disc folder. Deleting that folder later acts
    // as an empty drive.
    ASSERT_TRUE(MapDriveLetter('E', root_ + "/disc", DRIVE_CDROM));
    std::strcpy(Shell().cdTracksFolder, "E:\\Tracks\\");
    fs::create_directories(root_ + "/disc/Tracks");
    EXPECT_EQ(PromptForTrackCD(), 1);  // the disc is in
    EXPECT_TRUE(a.Errors().empty());
  }
  fs::remove_all(root_ + "/disc");
  {
    Answerer a;
    a.MessageBox(IDCANCEL);
    // Cancel gives up after one box and reports 0, unlike Retry, which checks the drive again.
    EXPECT_EQ(PromptForTrackCD(), 0);
    ASSERT_EQ(a.Seen().size(), 1u);
    EXPECT_EQ(a.Seen()[0].text,
              "Please insert the \"Plivex Studio\" CD into the E: drive to access your Track files.\n\nTip:  "
              "You may "
              "have to press the [ Retry ] button more than once while the CD spins up...");
    EXPECT_EQ(a.Seen()[0].caption, "Plivex Studio Demo");
    EXPECT_EQ(a.Seen()[0].type, MB_RETRYCANCEL | MB_ICONINFORMATION);
  }
  {
    Answerer a;
    a.MessageBox(IDRETRY);  // still no disc: asked again
    // The disc folder is made before Retry is clicked, so the check that follows the click finds
    // it and no third box comes.
    a.MessageBox([this](DialogDriver& d) {
      fs::create_directories(root_ + "/disc/Tracks");
      d.Click(IDRETRY);
    });
    EXPECT_EQ(PromptForTrackCD(), 1);
    EXPECT_EQ(a.Seen().size(), 2u);
    EXPECT_TRUE(a.Errors().empty());
  }
}

TEST_F(PathDialogsTest, AnExistingDirectoryAsksNothing) {
  Answerer a;
  EXPECT_EQ(VerifyMediaDirectory(3), 1);
  // Indices outside the list, on either side, are refused without a box.
  EXPECT_EQ(VerifyMediaDirectory(-1), 0);
  EXPECT_EQ(VerifyMediaDirectory(19), 0);
  // With no preferences registered there is nothing to look up, so an index that worked above now
  // gives 0.
  SetMediaDirectories(nullptr);
  EXPECT_EQ(VerifyMediaDirectory(3), 0);
  EXPECT_TRUE(a.Seen().empty());
  EXPECT_TRUE(a.Errors().empty());
}

TEST_F(PathDialogsTest, MissingDirectoryOnTheHardDiskIsBrowsedForAndReplacedEverywhere) {
  // Three entries share one missing folder, so that answering for entry 3 can be seen to repair 0
  // and 16 as well.
  for (int i : {0, 3, 16}) prefs_.dirs[static_cast<size_t>(i)] = "C:\\Gone\\";
  prefs_.dirs[4] = "c:\\gone\\";  // not the same text: kept
  fs::create_directories(root_ + "/CDTracks");
  std::strcpy(Shell().cdTracksFolder, "C:\\CDTracks\\");
  {
    Answerer a;
    a.MessageBox(IDNO);
    EXPECT_EQ(VerifyMediaDirectory(3), 0);
    ASSERT_EQ(a.Seen().size(), 1u);
    EXPECT_EQ(a.Seen()[0].text,
              "C:\\Gone\\\n\nCannot find this default track directory on your hard disk.\nDo you "
              "want to browse for it now?");
    EXPECT_EQ(a.Seen()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(a.Seen()[0].caption, "Plivex Studio Demo");
  }
  // Declining the question must not save anything.
  EXPECT_EQ(prefs_.commits, 0);

  std::string opened;
  {
    Answerer a;
    a.MessageBox(IDYES).FolderDialog(Pick(nullptr, &opened));
    EXPECT_EQ(VerifyMediaDirectory(3), 0);  // the browse was cancelled
    EXPECT_EQ(opened, "C:\\CDTracks");  // the missing folder cannot be the start: the default track folder
    a.MessageBox(IDYES).FolderDialog(Pick("C:\\New", nullptr));
    EXPECT_EQ(VerifyMediaDirectory(3), 1);
    EXPECT_TRUE(a.Errors().empty());
  }
  // One save covers all three replaced entries, and the browse cancelled before it added none.
  EXPECT_EQ(prefs_.commits, 1);
  for (size_t i = 0; i < prefs_.dirs.size(); ++i) {
    const char* want = (i == 0 || i == 3 || i == 16) ? "C:\\New\\"
                       : i == 4                      ? "c:\\gone\\"
                                                     : "C:\\Tracks\\Mine\\";
    EXPECT_EQ(prefs_.dirs[i], want) << i;
  }

  // Without the default track folder the browse starts above the start-up folder.
  prefs_.dirs[5] = "C:\\Gone2\\";
  std::strcpy(Shell().cdTracksFolder, "C:\\NoSuch\\");
  // The parent of the start-up folder is C:\Tracks, which SetUp has made, so the picker can open
  // there.
  std::strcpy(Shell().startupFolder, "C:\\Tracks\\Program\\");
  {
    Answerer a;
    a.MessageBox(IDYES).FolderDialog(Pick(nullptr, &opened));
    EXPECT_EQ(VerifyMediaDirectory(5), 0);
    EXPECT_EQ(opened, "C:\\Tracks");
  }
}

TEST_F(PathDialogsTest, MissingDiscIsAskedForUntilItComes) {
  // The disc folder does not exist at this point, so D: is a CD drive with nothing in it.
  ASSERT_TRUE(MapDriveLetter('D', root_ + "/disc", DRIVE_CDROM));
  prefs_.dirs[2] = "D:\\Tracks\\";
  {
    Answerer a;
    a.MessageBox(IDRETRY);
    a.MessageBox([this](DialogDriver& d) {
      fs::create_directories(root_ + "/disc/Tracks");
      d.Click(IDRETRY);
    });
    EXPECT_EQ(VerifyMediaDirectory(2), 1);
    ASSERT_EQ(a.Seen().size(), 2u);
    EXPECT_EQ(a.Seen()[0].text,
              "D:\\Tracks\\\n\nCannot find this default track directory.\nPlease insert the missing "
              "CD-ROM or disk and press the [ Retry ] button.");
    EXPECT_EQ(a.Seen()[0].type, MB_RETRYCANCEL | MB_ICONINFORMATION);
    EXPECT_TRUE(a.Errors().empty());
  }
  fs::remove_all(root_ + "/disc");
  {
    Answerer a;
    // Cancelling the request for the disc does not end the matter: a second box offers to browse
    // for another folder, and only No there gives 0.
    a.MessageBox(IDCANCEL).MessageBox(IDNO);
    EXPECT_EQ(VerifyMediaDirectory(2), 0);
    ASSERT_EQ(a.Seen().size(), 2u);
    EXPECT_EQ(a.Seen()[1].text, LoadStringText(684));
    EXPECT_EQ(a.Seen()[1].type, MB_YESNO | MB_ICONQUESTION);
    // Saying Yes to the second box leads to the picker, and the folder chosen replaces the one on
    // the CD.
    a.MessageBox(IDCANCEL).MessageBox(IDYES).FolderDialog(Pick("C:\\New", nullptr));
    EXPECT_EQ(VerifyMediaDirectory(2), 1);
    EXPECT_TRUE(a.Errors().empty());
  }
  EXPECT_EQ(prefs_.dirs[2], "C:\\New\\");
  EXPECT_EQ(prefs_.commits, 1);
}

TEST_F(PathDialogsTest, NetworkAndRelativeDirectoriesAskTheirOwnQuestion) {
  // Only the drive type is set, with no folder behind R:, so it looks like a network drive that
  // cannot be reached.
  SetDriveTypeOverride('R', DRIVE_REMOTE);
  prefs_.dirs[7] = "R:\\Music\\";
  // A path without a drive letter gets the hard disk question.
  prefs_.dirs[8] = "Tracks\\Lost";
  Answerer a;
  a.MessageBox(IDNO).MessageBox(IDNO);
  EXPECT_EQ(VerifyMediaDirectory(7), 0);
  EXPECT_EQ(VerifyMediaDirectory(8), 0);
  ASSERT_EQ(a.Seen().size(), 2u);
  EXPECT_EQ(a.Seen()[0].text,
            "R:\\Music\\\n\nCannot find this default track directory.  It appears to be an "
            "unavailible network drive.\nDo you want to browse for a new default track directory?");
  // Searching backwards from position 0 can match only at the start, so this checks how the text
  // begins and leaves the rest open.
  EXPECT_EQ(a.Seen()[1].text.rfind(
                "Tracks\\Lost\n\nCannot find this default track directory on your hard disk.", 0),
            0u);
  EXPECT_TRUE(a.Errors().empty());
}

}  // namespace
