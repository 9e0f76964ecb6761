// The track collection before a mix is saved (each save mode, name clashes, failures that abandon the
// save) and the track finder while a mix is read (the places it tries in order, the finder over the
// roots file, the questions, and the folders it remembers).
#include "song/track_collection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/answerer.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/data_root.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "resources/strings.h"
#include "services/file_finder.h"
#include "services/files_paths.h"
#include "services/progress.h"
#include "services/safe_save.h"
#include "song/track_file.h"
#include "tests/platform/framework/collections_test_support.h"
#include "tests/song/song_test_support.h"
#include "tests/song/track_file_test_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using framework_test::Texts;

// Runs CollectTracks and FindTrackFile on real track files in folders under the data root, which
// the code under test sees as drive C. TrackCollectionTest rebuilds those folders and points the
// shell's folder settings at them before each test; TrackFinderTest adds a probe that logs the
// paths the finder tries. Questions to the user are answered by lambdas placed in
// GetMissingTrackQuestions, and the tests then compare return codes, track paths, file contents
// and the remembered search roots.
std::string ReadText(const fs::path& p) {
  const std::vector<uint8_t> b = plivex_test::ReadBytes(p);
  return std::string(b.begin(), b.end());
}

class TrackCollectionTest : public song_test::SongTest {
 protected:
  void SetUp() override {
    ResetTrackFinderState();
    ResetTrackFileState();
    ResetPathState();
    // An empty function means no fault, so track writes succeed unless a test sets one.
    SetSafeSaveFaultForTests({});
    root_ = DataRootFolder();
    // More folders are removed than are made again: Search and Lib stay absent until a test
    // creates them. Removing App also drops the roots file an earlier test may have written.
    for (const char* d : {"Loops", "Other", "Mixes", "Old", "App", "LastMix", "CDTracks", "Search", "Lib"}) {
      fs::remove_all(fs::path(root_) / d);
    }
    for (const char* d : {"Loops", "Other", "Mixes", "Old", "App/drivers", "LastMix", "CDTracks"}) {
      fs::create_directories(fs::path(root_) / d);
    }
    // The folder settings end in a backslash, as the probed paths show: "C:\LastMix\" and
    // "kick.trk" give "C:\LastMix\kick.trk".
    std::strcpy(Shell().startupFolder, "C:\\App\\");
    std::strcpy(Shell().mixBrowseFolder, "C:\\LastMix\\");
    std::strcpy(Shell().cdTracksFolder, "C:\\CDTracks\\");
    std::strcpy(Shell().mixesFolder, "C:\\Mixes\\");
    Shell().installFolder = "C:\\";
  }
  void TearDown() override {
    SetSafeSaveFaultForTests({});
    ResetTrackFinderState();
  }

  fs::path Host(const std::string& relative) const { return fs::path(root_) / relative; }

  // A track in `slot` whose own file is `path` (written there when `onDisk`).
  CTrk* PlaceAt(int slot, const char* path, bool onDisk = false) {
    CTrk* t = Place(slot);
    // The volume tells the tracks apart: slot 0 gets 40 and slot 1 gets 41, so ExpectSameTrack
    // notices when one file holds the other slot's track.
    t->SetVolume(40 + slot);
    if (onDisk) {
      EXPECT_EQ(WriteTrackFile(t, path, 120.0), 0);
    }
    // Without `onDisk` the track names a file that does not exist, which is how the tests get a
    // missing source.
    t->SetPath(path);
    return t;
  }

  // The modes as the tests use them: 0 writes only tracks that no file holds, 1 writes the tracks
  // beside the mix, 2 writes them into a folder named after the mix beside each track, and 3
  // copies the existing files beside the mix.
  void SetSaveMode(int16_t mode) { song_->GetPreferences().saveMode = mode; }

  // The track read back from `path` matches `original` (files hold their tracks on channel 0).
  void ExpectSameTrack(CTrk& original, const CString& path) {
    // This changes the caller's track, not a copy. The channel has to match the file's before the
    // part streams are compared.
    original.SetChannel(0);
    std::unique_ptr<CTrk> back(ReadTrackFile(path));
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(back, nullptr) << path.c_str();
    EXPECT_EQ(back->GetVolume(), original.GetVolume());
    EXPECT_EQ(trackfile_test::PartStream(*back->GetDirectionTrack()),
              trackfile_test::PartStream(*original.GetDirectionTrack()));
  }

  std::string root_;
};

TEST_F(TrackCollectionTest, BesideTheMixWritesEveryChangedSlotThere) {
  SetSaveMode(1);
  CTrk* a = PlaceAt(0, "C:\\Loops\\a.trk");
  CTrk* b = PlaceAt(5, "C:\\Other\\b.trk");
  // The target goes in with the mix path, a track folder and the relative flag. CollectTracks
  // fills in the last two, here with the mix's own folder and 1.
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  ASSERT_EQ(CollectTracks(*song_, target), 0);
  EXPECT_EQ(target.relativePaths, 1);
  EXPECT_EQ(target.trackFolder, "C:\\Mixes\\");
  EXPECT_EQ(a->GetPath(), "C:\\Mixes\\a.trk");
  EXPECT_EQ(b->GetPath(), "C:\\Mixes\\b.trk");
  ExpectSameTrack(*a, "C:\\Mixes\\a.trk");
  ExpectSameTrack(*b, "C:\\Mixes\\b.trk");
  EXPECT_FALSE(fs::exists(Host("Loops/a.trk")));  // the collection writes only beside the mix
}

TEST_F(TrackCollectionTest, TwoTracksOfOneNameBothSurvive) {
  SetSaveMode(1);
  CTrk* a = PlaceAt(0, "C:\\Loops\\beat.trk");
  CTrk* b = PlaceAt(1, "C:\\Other\\beat.trk");
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  ASSERT_EQ(CollectTracks(*song_, target), 0);
  EXPECT_EQ(a->GetPath(), "C:\\Mixes\\beat.trk");
  // Slot 0 takes the plain name first, so slot 1 gets "_2" before the extension. Without the
  // suffix the second write would replace the first track's file.
  EXPECT_EQ(b->GetPath(), "C:\\Mixes\\beat_2.trk");
  ExpectSameTrack(*a, a->GetPath());
  ExpectSameTrack(*b, b->GetPath());
}

TEST_F(TrackCollectionTest, MixNamedFolderBesideEachTrack) {
  SetSaveMode(2);
  song_->SetMixName("MyLongMixName");
  CTrk* t = PlaceAt(3, "C:\\Loops\\beat.trk");
  MixSaveTarget target{"C:\\Mixes\\MyLongMixName.mix", "C:\\Old\\", 0};
  ASSERT_EQ(CollectTracks(*song_, target), 0);
  // The folder takes the first 8 characters of the mix name, so "MyLongMixName" becomes
  // "MyLongMi".
  EXPECT_EQ(t->GetPath(), "C:\\Loops\\MyLongMi\\beat.trk");
  ExpectSameTrack(*t, "C:\\Loops\\MyLongMi\\beat.trk");
  EXPECT_EQ(target.relativePaths, 0);  // left as it was
  // Saving again finds the folder there.
  t->SetPath("C:\\Loops\\beat.trk");
  // By now the folder exists and already holds beat.trk, so success here shows that neither one
  // stops a save.
  EXPECT_EQ(CollectTracks(*song_, target), 0);
}

TEST_F(TrackCollectionTest, CopiesGoWhereTheReaderLooks) {
  SetSaveMode(3);
  CTrk* a = PlaceAt(2, "C:\\Loops\\a.trk", true);
  CTrk* same = PlaceAt(4, "C:\\Mixes\\here.trk", true);  // already in the mix folder
  // Source and destination are the same file for this track, so its bytes are kept from before the
  // save to show that copying did not damage it.
  const std::vector<uint8_t> sameBytes = plivex_test::ReadBytes(Host("Mixes/here.trk"));
  // A track folder left from another mix: the reader would look beside the mix, so the copies go there.
  MixSaveTarget target{"C:\\Mixes\\my.mix", "C:\\Old\\", 0};
  ASSERT_EQ(CollectTracks(*song_, target), 0);
  EXPECT_EQ(target.relativePaths, 1);
  EXPECT_EQ(target.trackFolder, "C:\\Mixes\\");
  ExpectSameTrack(*a, "C:\\Mixes\\a.trk");
  EXPECT_EQ(a->GetPath(), "C:\\Loops\\a.trk");  // a copy; the track still names its own file
  EXPECT_EQ(plivex_test::ReadBytes(Host("Mixes/here.trk")), sameBytes);
  EXPECT_EQ(same->GetPath(), "C:\\Mixes\\here.trk");
  EXPECT_TRUE(fs::is_empty(Host("Old")));
}

TEST_F(TrackCollectionTest, CopiesOfOneNameBothSurviveAndTheMixNamesThem) {
  SetSaveMode(3);
  CTrk* a = PlaceAt(0, "C:\\Loops\\beat.trk", true);
  CTrk* b = PlaceAt(1, "C:\\Other\\beat.trk", true);
  // This track has volume 42 but is not written out, so the file still holds slot 0's track with
  // volume 40. The copy follows the path and not the track in memory.
  CTrk* again = PlaceAt(2, "C:\\Loops\\beat.trk");  // the same file in another slot: one copy
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  ASSERT_EQ(CollectTracks(*song_, target), 0);
  EXPECT_EQ(a->GetPath(), "C:\\Loops\\beat.trk");
  EXPECT_EQ(again->GetPath(), "C:\\Loops\\beat.trk");
  // Only the renamed copy changes its track's path. The reader looks beside the mix for the name
  // the mix gives, and "beat.trk" there would be slot 0's track.
  EXPECT_EQ(b->GetPath(), "C:\\Mixes\\beat_2.trk");
  EXPECT_EQ(plivex_test::ReadBytes(Host("Mixes/beat.trk")), plivex_test::ReadBytes(Host("Loops/beat.trk")));
  EXPECT_EQ(plivex_test::ReadBytes(Host("Mixes/beat_2.trk")), plivex_test::ReadBytes(Host("Other/beat.trk")));
}

// What the copy-progress bar is told: a message posted before the copy reaches the test at the
// copy's first pump, which then listens to the bar.
std::vector<int> g_barPositions;
// The bar's own window procedure, stored by ListenToTheBar before BarListener is installed, since
// BarListener hands every message on to it.
WNDPROC g_barProc = nullptr;

// Notes each new position and passes the message on, so the bar goes on working as before.
LRESULT BarListener(HWND bar, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == PBM_SETPOS) g_barPositions.push_back(static_cast<int>(wParam));
  return CallWindowProc(g_barProc, bar, msg, wParam, lParam);
}

LRESULT ListenToTheBar(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_APP) return DefWindowProc(window, msg, wParam, lParam);
  HWND dialog = FindWindowA(nullptr, "Save Tracks with Mix File");
  HWND bar = dialog ? GetDlgItem(dialog, IDC_COPY_PROGRESS_BAR) : nullptr;
  if (bar) {
    // The bar has already been set for slot 0 when this message is handled, so that position is
    // read from the bar. The later ones reach BarListener as messages.
    g_barPositions.push_back(static_cast<int>(SendMessage(bar, PBM_GETPOS, 0, 0)));
    g_barProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(bar, GWLP_WNDPROC));
    SetWindowLongPtr(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BarListener));
  }
  return 0;
}

TEST_F(TrackCollectionTest, CopyWithNothingChangedCopiesNothing) {
  SetSaveMode(3);
  WNDCLASSA wc{};
  wc.lpfnWndProc = ListenToTheBar;
  wc.lpszClassName = "CopyBarListener";
  RegisterClass(&wc);
  HWND listener =
      CreateWindowEx(0, "CopyBarListener", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  g_barPositions.clear();
  // Posted rather than sent: a sent message would be handled at once, before the dialog exists. A
  // posted one waits until the copy pumps messages.
  PostMessage(listener, WM_APP, 0, 0);
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  ASSERT_EQ(CollectTracks(*song_, target), 0);
  EXPECT_EQ(target.relativePaths, 1);
  EXPECT_TRUE(fs::is_empty(Host("Mixes")));
  // The dialog opened and closed, and its bar went by sixteenths from 8 to 101.
  EXPECT_EQ(FindWindowA(nullptr, "Save Tracks with Mix File"), nullptr);
  std::vector<int> expected;
  // Integer division gives 0 + 8 = 8 for slot 0, 6 + 8 = 14 for slot 1 and 93 + 8 = 101 for slot
  // 15. The bar moves once per slot even though no slot holds a track here.
  for (int slot = 0; slot < 16; ++slot) expected.push_back(slot * 100 / 16 + 8);
  EXPECT_EQ(g_barPositions, expected);
  EXPECT_EQ(g_barPositions.back(), 101);
  DestroyWindow(listener);
}

TEST_F(TrackCollectionTest, CopyOfAMissingTrackAsksAndFailsTheSave) {
  SetSaveMode(3);
  PlaceAt(1, "C:\\Loops\\gone.trk");
  std::vector<std::string> asked;
  int answers = 0;
  GetMissingTrackQuestions().showMissingTrackDialog = [&](const CString& path) {
    asked.push_back(path.str());
    return ++answers == 1 ? 1 : 0;  // OK once (try again), then Cancel
  };
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  EXPECT_EQ(CollectTracks(*song_, target), -1);
  // The same path twice shows that the retry looked for the same source again and asked once more.
  // The Cancel that follows turns into the -1.
  EXPECT_EQ(asked, (std::vector<std::string>{"C:\\Loops\\gone.trk", "C:\\Loops\\gone.trk"}));
}

TEST_F(TrackCollectionTest, CopyingStoppedByTheUserLeavesTheRestAndFailsTheSave) {
  SetSaveMode(3);
  PlaceAt(1, "C:\\Loops\\gone.trk");
  // This source is on disk, so its absence beside the mix at the end cannot come from a missing
  // file.
  PlaceAt(6, "C:\\Loops\\later.trk", true);
  bool progressShown = false;
  GetMissingTrackQuestions().showMissingTrackDialog = [&](const CString&) {
    // The user closes the copy-progress dialog while the question is up.
    HWND progress = FindWindowA(nullptr, "Save Tracks with Mix File");
    progressShown = progress && IsWindowVisible(progress);
    // SendMessage returns only after the dialog has handled the cancel, so the copy is already
    // stopped when the question gets its answer.
    if (progress) SendMessage(progress, WM_COMMAND, IDCANCEL, 0);
    return 0;
  };
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  EXPECT_EQ(CollectTracks(*song_, target), -1);
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(fs::exists(Host("Mixes/later.trk")));
  EXPECT_EQ(FindWindowA(nullptr, "Save Tracks with Mix File"), nullptr);  // closed at the end
}

TEST_F(TrackCollectionTest, CopyThatFindsItsSourceOnRetrySucceeds) {
  SetSaveMode(3);
  CTrk* t = PlaceAt(1, "C:\\Loops\\late.trk");
  GetMissingTrackQuestions().showMissingTrackDialog = [&](const CString&) {
    // The file is written before the handler returns 1, because the retry looks for the source as
    // soon as it has that answer.
    EXPECT_EQ(WriteTrackFile(t, "C:\\Loops\\late.trk", 120.0), 0);  // the disc came back
    return 1;
  };
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  EXPECT_EQ(CollectTracks(*song_, target), 0);
  EXPECT_TRUE(fs::exists(Host("Mixes/late.trk")));
}

TEST_F(TrackCollectionTest, FailedWriteAbandonsTheSaveAndKeepsEverythingAsItWas) {
  SetSaveMode(1);
  // Three bytes stand in for a mix saved earlier; the test compares them afterwards to show that
  // the failed save left them alone.
  plivex_test::WriteBytes(Host("Mixes/my.mix"), {9, 9, 9});
  CTrk* t = PlaceAt(0, "C:\\Loops\\a.trk");
  SetSafeSaveFaultForTests([] { throw CFileException(CFileException::diskFull); });
  // The answer has to be queued before the save starts, since the message box comes up inside
  // CollectTracks.
  plivex_widgets::Answerer answers;
  answers.MessageBox(IDOK);
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 0};
  EXPECT_EQ(CollectTracks(*song_, target), -1);
  SetSafeSaveFaultForTests({});
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(28));
  EXPECT_EQ(plivex_test::ReadBytes(Host("Mixes/my.mix")), (std::vector<uint8_t>{9, 9, 9}));
  EXPECT_FALSE(fs::exists(Host("Mixes/a.trk")));
  // The path must not move to "C:\Mixes\a.trk" after a failure, since no such file was made.
  EXPECT_EQ(t->GetPath(), "C:\\Loops\\a.trk");  // still names a file that is there (or was)
}

TEST_F(TrackCollectionTest, WithoutASaveModeOnlyTracksNoFileHoldsAreWrittenBesideTheMix) {
  SetSaveMode(0);
  PlaceAt(0, "C:\\Loops\\a.trk", true);
  CTrk* imported = PlaceAt(1, "C:\\Gone\\b.trk");
  // The relative flag starts at 1 here, so the 0 checked below shows that this mode clears it;
  // mode 2 leaves the flag alone.
  MixSaveTarget target{"C:\\Mixes\\my.mix", "", 1};
  EXPECT_EQ(CollectTracks(*song_, target), 0);
  EXPECT_EQ(target.relativePaths, 0);
  EXPECT_EQ(song_->GetSlotTrack(0)->GetPath(), CString("C:\\Loops\\a.trk"));
  EXPECT_FALSE(fs::exists(Host("Mixes/a.trk")));
  // The mix would otherwise name a file that is not there.
  EXPECT_EQ(imported->GetPath(), CString("C:\\Mixes\\b.trk"));
  ExpectSameTrack(*imported, CString("C:\\Mixes\\b.trk"));
  MixSaveTarget unnamed{"", "", 0};
  // Both tracks have files by now, yet a target without a mix path is still refused.
  EXPECT_EQ(CollectTracks(*song_, unnamed), -1);
}

class TrackFinderTest : public TrackCollectionTest {
 protected:
  void SetUp() override {
    TrackCollectionTest::SetUp();
    // The probe logs a path and then gives the real answer from the disk, so tests can check which
    // places were tried, in what order and where the search stopped. It is installed after the
    // base SetUp has reset the finder.
    SetTrackFileProbe([this](const CString& path) {
      probed_.push_back(path.str());
      return FileExists(path);
    });
  }
  // Writes a real track file, making its parent folders first. WriteTrackFile takes a Windows
  // path, hence the conversion from the host path. The track never enters the song, so it is
  // deleted here.
  void Put(const std::string& relative) {
    fs::create_directories(Host(relative).parent_path());
    CTrk* t = MakeTrack();
    EXPECT_EQ(WriteTrackFile(t, CString(LinuxPathToWindows(Host(relative).string())), 120.0), 0);
    delete t;
  }
  // Writes the text byte for byte, so each test chooses its own line endings and closing
  // backslashes.
  void Map(const std::string& text) {
    plivex_test::WriteBytes(Host("App/drivers/TrackFinderMap.txt"),
                            std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::vector<std::string> probed_;
};

TEST_F(TrackFinderTest, ObviousPlacesComeFirstInOrder) {
  // Three places are tried in turn: this path as it stands, the bare name "kick.trk" in the last
  // mix folder, then the part after "Tracks\", which is "Drums\kick.trk", in the CD tracks folder.
  const CString given("D:\\Old\\Tracks\\Drums\\kick.trk");
  Put("CDTracks/Drums/kick.trk");
  CString result;
  ASSERT_EQ(FindTrackFile(given, result), 1);
  EXPECT_EQ(result, "C:\\CDTracks\\Drums\\kick.trk");
  EXPECT_EQ(probed_, (std::vector<std::string>{"D:\\Old\\Tracks\\Drums\\kick.trk", "C:\\LastMix\\kick.trk",
                                               "C:\\CDTracks\\Drums\\kick.trk"}));
  Put("LastMix/kick.trk");
  probed_.clear();
  ASSERT_EQ(FindTrackFile(given, result), 1);
  EXPECT_EQ(result, "C:\\LastMix\\kick.trk");
  // The search stops at the first hit: the given path fails, the last mix folder succeeds, and the
  // CD tracks folder is not tried though it holds the file too.
  EXPECT_EQ(probed_.size(), 2u);
  Put("Old/here.trk");
  ASSERT_EQ(FindTrackFile("C:\\Old\\here.trk", result), 1);
  EXPECT_EQ(result, "C:\\Old\\here.trk");
  EXPECT_FALSE(fs::exists(Host("App/drivers/TrackFinderMap.txt")));  // nothing to remember
}

TEST_F(TrackFinderTest, MovedTrackUnderASearchRootIsFoundLoadedAndRemembered) {
  Put("Search/Deep/kick.trk");
  // The root is given without its closing backslash; the list and the rewritten file below both
  // show it with one.
  Map("C:\\Search\r\n");
  int asked = 0;
  GetMissingTrackQuestions().showMissingTrackChoice = [&](const CString&) { return ++asked, 0; };
  CString result;
  ASSERT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 1);
  EXPECT_EQ(result, "C:\\Search\\Deep\\kick.trk");
  EXPECT_EQ(asked, 0);
  std::unique_ptr<CTrk> loaded(LoadTrackFileSimple(result, FALSE, nullptr));
  EXPECT_NE(loaded, nullptr);
  const std::vector<std::string> roots = Texts(GetTrackFinder().GetSearchRoots());
  ASSERT_GE(roots.size(), 2u);
  // The folder that held the track goes ahead of the root it was found under. The path has no
  // "Tracks" folder in it, so only this one folder is added.
  EXPECT_EQ(roots[0], "C:\\Search\\Deep\\");
  EXPECT_EQ(roots[1], "C:\\Search\\");
  // A search from the end limited to position 0 is a test for a prefix, so more roots may follow
  // these two.
  EXPECT_EQ(
      ReadText(Host("App/drivers/TrackFinderMap.txt")).rfind("C:\\Search\\Deep\\\r\nC:\\Search\\\r\n", 0),
      0u);
}

TEST_F(TrackFinderTest, NotFoundAsksAndSkipGivesNothing) {
  std::vector<std::string> asked;
  GetMissingTrackQuestions().showMissingTrackChoice = [&](const CString& path) {
    asked.push_back(path.str());
    // The choices as these tests use them: 0 skips the track, 1 searches a whole drive, 2 browses
    // for a replacement and 3 tries again.
    return 0;
  };
  // The result starts with text in it, so finding it empty afterwards shows that a failed search
  // clears it.
  CString result("stale");
  EXPECT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 0);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(asked, std::vector<std::string>{"C:\\Gone\\kick.trk"});
}

TEST_F(TrackFinderTest, WithoutQuestionsTheTrackIsSkipped) {
  CString result("stale");
  // With no handler set for the question, the outcome is the same as choosing to skip.
  EXPECT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 0);
  EXPECT_TRUE(result.IsEmpty());
}

TEST_F(TrackFinderTest, BrowsedReplacementIsTakenAndRemembered) {
  Put("Lib/Tracks/Bass/other.trk");
  GetMissingTrackQuestions().showMissingTrackChoice = [](const CString&) { return 2; };
  CString startedIn;
  // The path goes in as the folder to start browsing from and comes out as the chosen file;
  // returning 1 accepts it. Its name may differ from the missing one, as "other.trk" does here.
  GetMissingTrackQuestions().browseForMissingTrack = [&](CString& path, const CString& name) {
    startedIn = path;
    EXPECT_EQ(name, "kick.trk");
    path = "C:\\Lib\\Tracks\\Bass\\other.trk";
    return 1;
  };
  CString result;
  ASSERT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 1);
  EXPECT_EQ(startedIn, "C:\\");  // the install folder
  EXPECT_EQ(result, "C:\\Lib\\Tracks\\Bass\\other.trk");
  const std::vector<std::string> roots = Texts(GetTrackFinder().GetSearchRoots());
  EXPECT_EQ(roots[0], "C:\\Lib\\Tracks\\");
  EXPECT_EQ(roots[1], "C:\\Lib\\Tracks\\Bass\\");
}

TEST_F(TrackFinderTest, FullSearchWalksTheChosenDrive) {
  const std::string drive = root_ + "/Lib/drive";
  fs::create_directories(drive + "/x/y");
  // Put writes through drive C, but the file lies in the folder that becomes drive Y, so the
  // search sees it as "Y:\x\y\kick.trk".
  Put("Lib/drive/x/y/kick.trk");
  ASSERT_TRUE(MapDriveLetter('Y', drive, DRIVE_FIXED));
  int asked = 0;
  GetMissingTrackQuestions().showMissingTrackChoice = [&](const CString&) {
    ++asked;
    EXPECT_EQ(GetTrackFinderState().fullSearchDrive, 'C');  // the application folder's drive
    // The handler passes its choice of drive through the finder's state; the return value only
    // asks for the full search.
    GetTrackFinderState().fullSearchDrive = 'Y';
    return 1;
  };
  CString result;
  ASSERT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 1);
  EXPECT_EQ(result, "Y:\\x\\y\\kick.trk");
  EXPECT_EQ(asked, 1);
  UnmapDriveLetter('Y');
}

TEST_F(TrackFinderTest, TryAgainSearchesTheContentDriveThenAsksAgain) {
  const std::string cd = root_ + "/Lib/cd";
  fs::remove_all(cd);
  fs::create_directories(cd + "/Tracks/Loops");
  Put("Lib/staging/kick.trk");  // the drive is read-only once mapped
  ASSERT_TRUE(MapDriveLetter(GetFilesPathsState().contentCDDrive, cd, DRIVE_CDROM));
  // Nothing on the disc: after the search of the content drive the question comes again.
  std::vector<int> answers = {3, 0};
  size_t next = 0;
  GetMissingTrackQuestions().showMissingTrackChoice = [&](const CString&) { return answers[next++]; };
  CString result;
  EXPECT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 0);
  // The first question is answered 3, to try again, and the second 0, to skip. Two calls therefore
  // show that the fruitless search led to another question.
  EXPECT_EQ(next, 2u);
  EXPECT_TRUE(result.IsEmpty());
  // The track put on the disc before Try Again: found there, in a folder only Try Again searches.
  next = 0;
  GetMissingTrackQuestions().showMissingTrackChoice = [&](const CString&) {
    // The copy goes through the host path because the mapped drive cannot be written. copy_file
    // throws when the target exists, so a second question would break the test.
    fs::copy_file(Host("Lib/staging/kick.trk"), cd + "/Tracks/Loops/kick.trk");
    return answers[next++];
  };
  EXPECT_EQ(FindTrackFile("C:\\Gone\\kick.trk", result), 1);
  EXPECT_EQ(next, 1u);
  EXPECT_EQ(result.str(), std::string(1, GetFilesPathsState().contentCDDrive) + ":\\Tracks\\Loops\\kick.trk");
  UnmapDriveLetter(GetFilesPathsState().contentCDDrive);
}

TEST_F(TrackFinderTest, NamesThatLeadOutOfAFolderAreNotFollowed) {
  Put("Lib/secret.trk");
  Map("C:\\Search\\\r\n");
  // The search root has to exist, so that the finder has a folder to walk and not just a name in
  // the roots file.
  fs::create_directories(Host("Search"));
  GetMissingTrackQuestions().showMissingTrackChoice = [](const CString&) { return 0; };
  CString result;
  // After the last backslash this name is "../Lib/secret.trk". Joined to "C:\LastMix\" it would
  // reach the real file in Lib, so no place may be built from it.
  EXPECT_EQ(FindTrackFile("D:\\x\\../Lib/secret.trk", result), 0);
  // Here the part after "Tracks\" is "..\Lib\secret.trk", which would climb out of the CD tracks
  // folder and is dropped. The bare name "secret.trk" is harmless, so the last mix folder is still
  // tried.
  EXPECT_EQ(FindTrackFile("D:\\Tracks\\..\\Lib\\secret.trk", result), 0);
  // Only the mix's own path is tried as it stands; nothing is built from a name holding "/" or "..".
  EXPECT_EQ(probed_, (std::vector<std::string>{"D:\\x\\../Lib/secret.trk", "D:\\Tracks\\..\\Lib\\secret.trk",
                                               "C:\\LastMix\\secret.trk"}));
}

TEST_F(TrackFinderTest, RememberedFoldersGoFirst) {
  // Drive E has no such folder: the roots come from the text of the path alone. They are the part
  // up to "Tracks\" and then the folder of the file.
  RememberTrackFolder("E:\\New\\Tracks\\Drums\\kick.trk");
  EXPECT_EQ(Texts(GetTrackFinder().GetSearchRoots()),
            (std::vector<std::string>{"E:\\New\\Tracks\\", "E:\\New\\Tracks\\Drums\\"}));
  EXPECT_EQ(ReadText(Host("App/drivers/TrackFinderMap.txt")),
            "E:\\New\\Tracks\\\r\nE:\\New\\Tracks\\Drums\\\r\n");

  ResetTrackFinderState();
  RememberTrackFolder("E:\\New\\Tracks\\kick.trk");
  // The file lies directly in "Tracks", so both folders are the same and it is listed once. The
  // roots file from the first half is still on disk, but its "Drums" line does not come back into
  // the list.
  EXPECT_EQ(Texts(GetTrackFinder().GetSearchRoots()), (std::vector<std::string>{"E:\\New\\Tracks\\"}));
}

}  // namespace
