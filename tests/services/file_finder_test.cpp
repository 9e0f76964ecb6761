// The missing-file finder over a fixture tree on drive C: (the data root), its roots and their file,
// and the search dialog driven by a clock that moves a set step at every reading.
#include "services/file_finder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/win/data_root.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "tests/platform/framework/collections_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using framework_test::Texts;

// Runs CFileFinder against small folder trees made under C:\T\, which maps to the T folder of the
// data root. Tests add roots, each with a flag that tells whether its subfolders are searched,
// then call Find and compare the path it returns. The finder remembers visited folders between
// searches, so a second search over the same roots needs ClearVisited first. The dialog tests
// replace the millisecond clock: Find does not return until the search is over, so the clock's
// readings are where a test can look at the dialog or cancel it.
class FileFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetPathState();
    ResetWindowSystem();
    root_ = DataRootFolder();
    // Files left by an earlier test would otherwise be found by this one's recursive searches.
    fs::remove_all(root_ + "/T");
  }
  void TearDown() override { ResetWindowSystem(); }

  // A file below C:\T\ (a Windows-style relative path with '/').
  void File(const std::string& relative) {
    // The parent folders are made as well, so a test names only the files it needs.
    fs::path p = fs::path(root_) / "T" / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  void Folder(const std::string& relative) { fs::create_directories(fs::path(root_) / "T" / relative); }

  std::string root_;
  // The test framework builds a new fixture for each test, so roots, exclusions and visited
  // folders start out empty.
  CFileFinder finder_;
};

TEST_F(FileFinderTest, RootsGetABackslashOnceAndKeepTheirPlace) {
  CString tracks("C:\\Tracks");
  finder_.AddSearchRoot(tracks, 1);
  EXPECT_EQ(tracks, "C:\\Tracks\\");  // the caller's text too
  // The same root again, now with flag 0: it is not added twice and its first flag, 1, stays, as
  // the flags below show. The empty root after it is dropped.
  finder_.AddSearchRootSz("C:\\Tracks\\", 0);
  finder_.AddSearchRootSz("", 1);
  finder_.AddSearchRootSz("C:\\Mixes", 0);
  finder_.AddSearchRootSz("C:\\Loops\\", 1);
  EXPECT_EQ(Texts(finder_.GetSearchRoots()),
            (std::vector<std::string>{"C:\\Tracks\\", "C:\\Mixes\\", "C:\\Loops\\"}));

  finder_.AddSearchRootFirst("C:\\Loops\\", 0);  // already the third: nothing moves, the flag stays
  finder_.AddSearchRootFirstSz("C:\\New", 0);    // new: first, and no '\' is added
  EXPECT_EQ(Texts(finder_.GetSearchRoots()),
            (std::vector<std::string>{"C:\\New", "C:\\Tracks\\", "C:\\Mixes\\", "C:\\Loops\\"}));
  // The flags run parallel to the roots, so putting C:\New first has to shift both lists: 0 for
  // New, then 1, 0, 1 for Tracks, Mixes and Loops.
  const CWordArray& flags = finder_.GetRecursiveFlags();
  ASSERT_EQ(flags.GetSize(), 4);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(flags[3], 1);
  EXPECT_EQ(finder_.IsSearchRoot("c:\\tracks\\"), 0);  // exact comparison, case included

  // Inserting at the front must also work when there is no first root yet.
  CFileFinder empty;
  empty.AddSearchRootFirstSz("C:\\Only", 1);
  EXPECT_EQ(Texts(empty.GetSearchRoots()), (std::vector<std::string>{"C:\\Only"}));
}

TEST_F(FileFinderTest, RecycleBinsAreExcludedInTheirOwnSpellingOnly) {
  finder_.ExcludeRecycleBins();
  // One folder for each drive letter, A to Z. The second call below finds them all present and
  // adds none.
  EXPECT_EQ(finder_.GetExcluded().GetSize(), 26);
  EXPECT_EQ(finder_.IsExcluded("C:\\Recycled\\"), 1);
  EXPECT_EQ(finder_.IsExcluded("Z:\\Recycled\\"), 1);
  EXPECT_EQ(finder_.IsExcluded("C:\\RECYCLED\\"), 0);
  finder_.ExcludeRecycleBins();
  EXPECT_EQ(finder_.GetExcluded().GetSize(), 26);
}

// One search: the tree to build, the roots in the order they are added with their recursive flags,
// the path asked for and the path that Find must give.
struct SearchCase {
  const char* name;
  std::vector<std::string> files;  // below C:\T\ ("/" separated); a trailing "/" makes a folder
  std::vector<std::pair<const char*, uint16_t>> roots;
  const char* wanted;
  const char* expected;  // "" for not found
};

// The test framework picks this up to show a case by its name instead of dumping its bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// Joins the folder tree fixture to the case parameter, so each case gets a freshly cleared tree
// and a new finder.
class FileFinderSearchTest : public FileFinderTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(FileFinderSearchTest, FindsWhatTheRootsHold) {
  const SearchCase& c = GetParam();
  for (const std::string& f : c.files) {
    if (!f.empty() && f.back() == '/') {
      Folder(f);
    } else {
      File(f);
    }
  }
  for (const auto& [root, recursive] : c.roots) finder_.AddSearchRootSz(root, recursive);
  finder_.ExcludeRecycleBins();
  // The old text shows that a failed search empties the result: the cases with an empty expected
  // path would fail if it were left alone.
  CString result("stale");
  const int32_t found = finder_.Find(c.wanted, result, FALSE);
  EXPECT_EQ(found, c.expected[0] ? 1 : 0);
  EXPECT_EQ(result, c.expected);
}

// Only the part after the last backslash is searched for, so D:\Old\kick.trk looks for kick.trk. A
// recursive root compares names with case, and its subfolders are entered as they are met, which
// is why A\Sub\x.trk comes before A\x.trk. A plain root finds Kick.trk when asked for kick.trk and
// returns the spelling asked for, not the one on disk. Names holding a slash, or made of dots,
// find nothing. The last argument turns each case's name into its test name, so names may hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileFinderSearchTest,
    ::testing::Values(
        SearchCase{"RecursiveRootFindsBelow",
                   {"Drums/kick.trk"},
                   {{"C:\\T\\", 1}},
                   "D:\\Old\\kick.trk",
                   "C:\\T\\Drums\\kick.trk"},
        SearchCase{"RecursiveComparesCase", {"Drums/Kick.trk"}, {{"C:\\T\\", 1}}, "kick.trk", ""},
        SearchCase{"PlainRootGivesTheWantedSpelling",
                   {"Drums/Kick.trk"},
                   {{"C:\\T\\Drums\\", 0}},
                   "kick.trk",
                   "C:\\T\\Drums\\kick.trk"},
        SearchCase{
            "PlainRootLooksOnlyInItself", {"Drums/Deep/kick.trk"}, {{"C:\\T\\Drums\\", 0}}, "kick.trk", ""},
        SearchCase{"EarlierSubfolderWinsOverLaterFile",
                   {"A/Sub/x.trk", "A/x.trk"},
                   {{"C:\\T\\A\\", 1}},
                   "x.trk",
                   "C:\\T\\A\\Sub\\x.trk"},
        SearchCase{
            "NameWithoutBackslashIsTheWholeName", {"x.trk"}, {{"C:\\T\\", 1}}, "x.trk", "C:\\T\\x.trk"},
        SearchCase{"RootsInOrder",
                   {"One/x.trk", "Two/x.trk"},
                   {{"C:\\T\\Two\\", 1}, {"C:\\T\\One\\", 1}},
                   "x.trk",
                   "C:\\T\\Two\\x.trk"},
        SearchCase{"FolderNamedLikeTheFileIsNotItInAPlainRoot",
                   {"A/kick.trk/", "B/kick.trk"},
                   {{"C:\\T\\A\\", 0}, {"C:\\T\\B\\", 0}},
                   "kick.trk",
                   "C:\\T\\B\\kick.trk"},
        SearchCase{
            "FolderNamedLikeTheFileIsEnteredNotReturned", {"A/kick.trk/"}, {{"C:\\T\\", 1}}, "kick.trk", ""},
        SearchCase{"NameWithSlashIsNotSearched",
                   {"secret.trk", "Drums/x.trk"},
                   {{"C:\\T\\Drums\\", 0}},
                   "../secret.trk",
                   ""},
        SearchCase{"NameWithDotsIsNotSearched", {"Drums/x.trk"}, {{"C:\\T\\Drums\\", 1}}, "C:\\T\\..", ""},
        SearchCase{"NoRoots", {"x.trk"}, {}, "x.trk", ""}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST_F(FileFinderTest, RecycleBinIsSkippedOnlyInItsOwnSpelling) {
  // Drive Y: is a folder of its own, so its bin is Y:\Recycled\ and Y:\RECYCLED\ is a plain folder.
  const std::string drive = root_ + "/T/drive";
  fs::create_directories(drive + "/Recycled");
  std::ofstream(drive + "/Recycled/x.trk") << "x";
  // Mapping the folder as a drive puts Recycled directly below a drive root, the only place the
  // exclusion list names.
  ASSERT_TRUE(MapDriveLetter('Y', drive, DRIVE_FIXED));
  finder_.ExcludeRecycleBins();
  finder_.AddSearchRootSz("Y:\\", 1);
  CString result;
  EXPECT_EQ(finder_.Find("x.trk", result, FALSE), 0);

  fs::rename(drive + "/Recycled", drive + "/RECYCLED");
  finder_.ClearVisited();
  EXPECT_EQ(finder_.Find("x.trk", result, FALSE), 1);
  EXPECT_EQ(result, "Y:\\RECYCLED\\x.trk");
  UnmapDriveLetter('Y');
}

TEST_F(FileFinderTest, NestedRootIsVisitedOnce) {
  File("A/B/other.trk");
  finder_.AddSearchRootSz("C:\\T\\A\\", 1);
  finder_.AddSearchRootSz("C:\\T\\A\\B\\", 1);
  CString result;
  EXPECT_EQ(finder_.Find("missing.trk", result, FALSE), 0);
  // B is entered as a subfolder of A, so when its own turn as a root comes it is already visited
  // and is not listed twice.
  EXPECT_EQ(Texts(finder_.GetVisited()), (std::vector<std::string>{"C:\\T\\A\\", "C:\\T\\A\\B\\"}));
  // Without clearing, the next search does not enter them again.
  EXPECT_EQ(finder_.Find("other.trk", result, FALSE), 0);
  finder_.ClearVisited();
  EXPECT_EQ(finder_.Find("other.trk", result, FALSE), 1);
  EXPECT_EQ(result, "C:\\T\\A\\B\\other.trk");
}

TEST_F(FileFinderTest, RootsFileRoundTripsInCrLfLines) {
  Folder("drivers/");
  // None of these three folders exists: roots are kept, saved and loaded as text.
  finder_.AddSearchRootSz("C:\\One", 1);
  finder_.AddSearchRootSz("C:\\Two\\", 0);
  finder_.AddSearchRootSz("D:\\Three\\", 1);
  ASSERT_EQ(finder_.SaveSearchRoots("C:\\T\\drivers\\TrackFinderMap.txt"), 1);
  const std::vector<uint8_t> bytes = plivex_test::ReadBytes(fs::path(root_) / "T/drivers/TrackFinderMap.txt");
  // Each line is just the path, with the backslash that AddSearchRootSz added to C:\One. The
  // recursive flag is not written.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "C:\\One\\\r\nC:\\Two\\\r\nD:\\Three\\\r\n");

  CFileFinder loaded;
  loaded.AddSearchRootSz("C:\\Two\\", 0);  // present before: stays first, with its flag
  ASSERT_EQ(loaded.LoadSearchRoots("C:\\T\\drivers\\TrackFinderMap.txt"), 1);
  EXPECT_EQ(Texts(loaded.GetSearchRoots()),
            (std::vector<std::string>{"C:\\Two\\", "C:\\One\\", "D:\\Three\\"}));
  EXPECT_EQ(loaded.GetRecursiveFlags()[0], 0);
  EXPECT_EQ(loaded.GetRecursiveFlags()[1], 1);
  EXPECT_EQ(loaded.GetRecursiveFlags()[2], 1);

  // With nothing present beforehand the roots come in the order of the file.
  CFileFinder fresh;
  ASSERT_EQ(fresh.LoadSearchRoots("C:\\T\\drivers\\TrackFinderMap.txt"), 1);
  EXPECT_EQ(Texts(fresh.GetSearchRoots()),
            (std::vector<std::string>{"C:\\One\\", "C:\\Two\\", "D:\\Three\\"}));
}

TEST_F(FileFinderTest, RootsFileLinesAreBoundedAndCleaned) {
  Folder("drivers/");
  // Longer than a line may be, so it must yield no root, neither whole nor cut short.
  const std::string longLine(400, 'x');
  plivex_test::WriteBytes(fs::path(root_) / "T/drivers/map.txt", [&] {
    // In order: a plain line, an empty one, the overlong one, one with an extra carriage return
    // that is stripped, and C:\A again, now with its backslash and a bare line feed, which counts
    // as a duplicate.
    std::string s = "C:\\A\r\n\r\n" + longLine + "\r\nC:\\B\r\r\nC:\\A\\\n";
    // The length of 9 is given because the text holds a zero byte, where a plain C string would
    // end. That line yields no root, while C:\C counts although no line end follows it.
    s += std::string("C:\\N\0ul\r\n", 9) + "C:\\C";
    return std::vector<uint8_t>(s.begin(), s.end());
  }());
  ASSERT_EQ(finder_.LoadSearchRoots("C:\\T\\drivers\\map.txt"), 1);
  EXPECT_EQ(Texts(finder_.GetSearchRoots()), (std::vector<std::string>{"C:\\A\\", "C:\\B\\", "C:\\C\\"}));
}

TEST_F(FileFinderTest, RootsFileGivesABoundedNumberOfRoots) {
  Folder("drivers/");
  std::string text;
  // Far more lines than the limit allows. Names count from 0, so the last root kept, R1023, is the
  // 1024th.
  for (int i = 0; i < 3000; ++i) text += "C:\\R" + std::to_string(i) + "\r\n";
  plivex_test::WriteBytes(fs::path(root_) / "T/drivers/big.txt",
                          std::vector<uint8_t>(text.begin(), text.end()));
  // Reaching the limit is not a failure: the load still reports 1 and the remaining lines are left
  // out.
  ASSERT_EQ(finder_.LoadSearchRoots("C:\\T\\drivers\\big.txt"), 1);
  EXPECT_EQ(finder_.GetSearchRoots().GetSize(), kMaxFileSearchRoots);
  EXPECT_EQ(finder_.GetSearchRoots()[kMaxFileSearchRoots - 1], "C:\\R1023\\");
}

TEST_F(FileFinderTest, MissingRootsFileChangesNothing) {
  finder_.AddSearchRootSz("C:\\A\\", 1);
  // Neither call can open a file in a folder that does not exist. Both report 0, and the root
  // added before must still be there.
  EXPECT_EQ(finder_.LoadSearchRoots("C:\\T\\nowhere\\map.txt"), 0);
  EXPECT_EQ(finder_.SaveSearchRoots("C:\\T\\nowhere\\map.txt"), 0);
  EXPECT_EQ(finder_.GetSearchRoots().GetSize(), 1);
}

TEST_F(FileFinderTest, SerializeStoresOnlyTheSchemaWord) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    finder_.Serialize(ar);
    // Closing flushes the archive's buffer, so the file holds the bytes before they are compared.
    ar.Close();
  }
  // The schema word is stored low byte first, and no search roots follow it.
  EXPECT_EQ(file.CopyContents(), (std::vector<uint8_t>{1, 0}));
  const uint8_t two[] = {2, 0};
  CMemFile in(CMemFile::View{}, two, sizeof two);
  CArchive ar(&in, CArchive::load);
  finder_.Serialize(ar);
  // Loading takes the word from the archive as it is, even when it differs from the 1 that was
  // stored above.
  EXPECT_EQ(finder_.GetSchemaWord(), 2);
}

// A clock that moves `step` milliseconds at every reading, and on the reading after the dialog first
// shows, posts a Cancel to it.
class SteppingClock : public MillisecondClock {
 public:
  // The finder is held by reference, so it must outlive the clock, and each reading sees its
  // dialog as it is at that moment.
  SteppingClock(DWORD step, const CFileFinder& finder, bool cancel)
      : step_(step), finder_(finder), cancel_(cancel) {}
  // Called from inside Find, this is the one chance to see the dialog, which is closed again by
  // the time Find returns. Caption and visibility are therefore kept in members.
  DWORD NowMs() override {
    HWND dialog = finder_.GetSearchDialog();
    if (dialog && IsWindowVisible(dialog)) {
      shown_ = true;
      caption_ = GetWindowTextString(dialog);
      if (cancel_ && !posted_) {
        posted_ = true;  // before: posting reads the clock too
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
      }
    }
    // The clock advances before it answers, so with a step of 300 the readings are 300, 600, 900
    // and so on.
    return now_ += step_;
  }
  // Sleeping takes no time, so only the number of readings decides how far the clock gets.
  void SleepMs(DWORD) override {}
  bool shown_ = false;
  std::string caption_;

 private:
  DWORD step_;
  DWORD now_ = 0;
  const CFileFinder& finder_;
  bool cancel_;
  bool posted_ = false;
};

class FileFinderDialogTest : public FileFinderTest {
 protected:
  void TearDown() override {
    // The clock is a local of the test body and is already gone here, so it must be unset before
    // the base class resets the window system.
    SetMillisecondClock(nullptr);
    FileFinderTest::TearDown();
  }
};

TEST_F(FileFinderDialogTest, QuickSearchNeverShowsTheDialog) {
  File("A/B/C/x.trk");
  // One millisecond a reading keeps the whole search shorter than the delay before the dialog is
  // shown.
  SteppingClock clock(1, finder_, false);
  SetMillisecondClock(&clock);
  finder_.AddSearchRootSz("C:\\T\\", 1);
  CString result;
  EXPECT_EQ(finder_.Find("x.trk", result, TRUE), 1);
  EXPECT_FALSE(clock.shown_);
  EXPECT_EQ(finder_.GetSearchDialog(), nullptr);
  EXPECT_FALSE(finder_.IsSearchDialogOpen());
}

TEST_F(FileFinderDialogTest, LongSearchShowsTheDialogNamedAfterTheFile) {
  File("A/B/C/x.trk");
  // With 300 milliseconds a reading the delay is passed after a few readings, in a tree just as
  // small as the quick search's.
  SteppingClock clock(300, finder_, false);
  SetMillisecondClock(&clock);
  finder_.AddSearchRootSz("C:\\T\\", 1);
  CString result;
  EXPECT_EQ(finder_.Find("x.trk", result, TRUE), 1);
  EXPECT_TRUE(clock.shown_);
  EXPECT_EQ(clock.caption_, "Searching for x.trk");
  EXPECT_FALSE(finder_.IsSearchDialogOpen());
}

TEST_F(FileFinderDialogTest, CancelSkipsFoldersNotYetEntered) {
  File("R/A/a.trk");
  File("R/Z/target.trk");
  // The Cancel goes out at the first reading that sees the dialog, before the search gets to Z.
  SteppingClock clock(200, finder_, true);
  SetMillisecondClock(&clock);
  finder_.AddSearchRootSz("C:\\T\\R\\", 1);
  finder_.AddSearchRootSz("C:\\T\\", 1);  // never reached after the Cancel
  CString result("stale");
  EXPECT_EQ(finder_.Find("target.trk", result, TRUE), 0);
  EXPECT_TRUE(result.IsEmpty());
  // The flag stays raised after the search has ended, so on its own it does not mean that a search
  // is being cancelled.
  EXPECT_EQ(FileSearchCancelFlag(), 1);
}

TEST_F(FileFinderDialogTest, CancelStillLetsAnOpenFolderMatch) {
  File("R/A/a.trk");
  File("R/target.trk");
  // Cancel only stops further folders from being entered. R is already open, so its remaining
  // entries are still compared and target.trk is found.
  SteppingClock clock(200, finder_, true);
  SetMillisecondClock(&clock);
  finder_.AddSearchRootSz("C:\\T\\R\\", 1);
  CString result;
  EXPECT_EQ(finder_.Find("target.trk", result, TRUE), 1);
  EXPECT_EQ(result, "C:\\T\\R\\target.trk");
  EXPECT_EQ(Texts(finder_.GetVisited()), (std::vector<std::string>{"C:\\T\\R\\"}));  // A was not entered
}

// A clock that moves `step` milliseconds at every reading and raises the search's cancel flag each
// time, as a Cancel would; it notes whether the finder then counted it as one.
class CancellingClock : public MillisecondClock {
 public:
  CancellingClock(DWORD step, const CFileFinder& finder) : step_(step), finder_(finder) {}
  DWORD NowMs() override {
    // The flag is raised at every reading, so clearing it at the start of a search does not lose
    // the Cancel.
    FileSearchCancelFlag() = 1;
    // Asked only while the dialog is open, since IsCancelled ignores the flag without one.
    if (finder_.IsSearchDialogOpen() && finder_.IsCancelled()) cancelledWhileOpen_ = true;
    return now_ += step_;
  }
  void SleepMs(DWORD) override {}
  bool cancelledWhileOpen_ = false;

 private:
  DWORD step_;
  const CFileFinder& finder_;
  DWORD now_ = 0;
};

TEST_F(FileFinderDialogTest, CancelIsIgnoredWithoutADialog) {
  File("R/A/a.trk");
  File("R/Z/target.trk");
  finder_.AddSearchRootSz("C:\\T\\R\\", 1);
  // No dialog: a raised flag (an earlier search's dialog raises it as it closes) is no Cancel.
  FileSearchCancelFlag() = 1;
  EXPECT_EQ(finder_.IsCancelled(), 0);
  CString result;
  EXPECT_EQ(finder_.Find("target.trk", result, FALSE), 1);
  EXPECT_EQ(result, "C:\\T\\R\\Z\\target.trk");
  // With the dialog open (not yet shown: each reading moves a millisecond) the flag the clock raises
  // is a Cancel, and the search ends when the next folder is entered.
  finder_.ClearVisited();
  CancellingClock clock(1, finder_);
  SetMillisecondClock(&clock);
  // The same file was found a moment ago without a dialog, so only the Cancel can make this search
  // fail.
  EXPECT_EQ(finder_.Find("target.trk", result, TRUE), 0);
  EXPECT_TRUE(clock.cancelledWhileOpen_);
  EXPECT_EQ(finder_.IsCancelled(), 0);  // closed again
}

TEST_F(FileFinderDialogTest, QuitAskedDuringTheSearchIsKept) {
  File("A/B/x.trk");
  SteppingClock clock(300, finder_, false);
  SetMillisecondClock(&clock);
  finder_.AddSearchRootSz("C:\\T\\", 1);
  // Posted before the search, so the message loop that serves the dialog is bound to meet the quit
  // message.
  PostQuitMessage(7);
  CString result;
  EXPECT_EQ(finder_.Find("x.trk", result, TRUE), 1);
  ASSERT_TRUE(clock.shown_);  // the queue was pumped
  MSG msg{};
  // The quit message must be back in the queue with its exit code 7, or the program's main loop
  // would never learn that it should end.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
