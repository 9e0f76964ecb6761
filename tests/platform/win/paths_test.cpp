#include "platform/win/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/win/data_root.h"
#include "platform/win/registry.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryStoreReload();
    root_ = DataRootFolder();
    fs::create_directories(root_ + "/Mixes/Sub.dir");
    fs::create_directories(root_ + "/Tracks/Drums");
    fs::create_directories(root_ + "/content/Demo");
    fs::create_directories(root_ + "/Caf\xC3\xA9");  // UTF-8 on disk
    plivex_test::WriteBytes(root_ + "/Mixes/Song.mix", {1});
    plivex_test::WriteBytes(root_ + "/content/Demo/a.trk", {2});
    ASSERT_TRUE(MapDriveLetter('D', root_ + "/content", DRIVE_CDROM));
    ASSERT_TRUE(MapDriveLetter('E', root_ + "/no-disc", DRIVE_REMOVABLE));
    ResetPathState();
  }
  void TearDown() override { ResetPathState(); }

  std::string root_;
};

TEST_F(PathsTest, WindowsPathsMapToLinuxPaths) {
  struct Case {
    const char* win;
    std::string host;  // relative to the data root; "!" = refused
    bool existed;
  };
  const Case cases[] = {
      {"C:\\", "", true},
      {"C:", "", true},  // the drive's current folder, its root at start
      {"C:\\Mixes\\Song.mix", "/Mixes/Song.mix", true},
      {"c:\\MIXES\\song.MIX", "/Mixes/Song.mix", true},  // found without regard to case
      {"C:/Mixes/./Sub.dir/../Song.mix", "/Mixes/Song.mix", true},
      {"C:\\mixes\\sub.DIR\\", "/Mixes/Sub.dir", true},
      {"C:\\Mixes\\New.mix", "/Mixes/New.mix", false},  // missing: kept as given
      {"C:\\MIXES\\Later\\New.mix", "/Mixes/Later/New.mix", false},
      {"C:\\..\\..\\Mixes", "/Mixes", true},  // never above the drive's folder
      {"C:\\caf\xC9", "/Caf\xC3\xA9", true},  // Windows-1252 bytes, case folded beyond ASCII
      {"D:\\DEMO\\A.TRK", "/content/Demo/a.trk", true},
      {"Q:\\x", "!", false},  // no such drive
      {"\\\\server\\share\\x", "!", false},
      {"C:\\a<b", "!", false},
      {"C:\\Mixes\\x?.mix", "!", false},
      {"", "!", false},
  };
  for (const auto& c : cases) {
    std::string got;
    bool existed = false;
    bool ok = WindowsPathToLinux(c.win, got, &existed);
    if (c.host == "!") {
      EXPECT_FALSE(ok) << c.win;
      continue;
    }
    ASSERT_TRUE(ok) << c.win;
    EXPECT_EQ(got, root_ + c.host) << c.win;
    EXPECT_EQ(existed, c.existed) << c.win;
  }
  // Z: is the Linux root, so the data root is reachable through it too.
  std::string z = "Z:" + root_ + "/MIXES/song.mix";
  for (char& ch : z) {
    if (ch == '/') ch = '\\';
  }
  std::string got;
  ASSERT_TRUE(WindowsPathToLinux(z, got));
  EXPECT_EQ(got, root_ + "/Mixes/Song.mix");
}

TEST_F(PathsTest, LinuxPathsMapToWindowsPaths) {
  std::string rootWin = "Z:" + root_;
  for (char& ch : rootWin) {
    if (ch == '/') ch = '\\';
  }
  struct Case {
    std::string host;
    std::string win;
  };
  const Case cases[] = {
      {root_, "C:\\"},
      {root_ + "/", "C:\\"},
      {root_ + "/Mixes/Song.mix", "C:\\Mixes\\Song.mix"},
      {root_ + "/Mixes//./Sub.dir/../Song.mix", "C:\\Mixes\\Song.mix"},
      {root_ + "/Mixes/", "C:\\Mixes\\"},
      {root_ + "/content/Demo/a.trk", "D:\\Demo\\a.trk"},  // the longest drive folder wins
      {root_ + "/Caf\xC3\xA9/x", "C:\\Caf\xC3\xA9\\x"},    // UTF-8 passes through
      {root_ + "-other/x", rootWin + "-other\\x"},         // a neighbour of the data root is outside it
      {"/usr/share/doc", "Z:\\usr\\share\\doc"},           // outside every mapped drive
      {"/", "Z:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinuxPathToWindows(c.host), c.win) << c.host;

  std::string cwd = fs::current_path().string();
  std::string expected = LinuxPathToWindows(cwd + "/rel/x.mix");
  EXPECT_EQ(LinuxPathToWindows("rel/x.mix"), expected);

  // Both ways: what a Linux path becomes leads back to the same file.
  std::string back;
  ASSERT_TRUE(WindowsPathToLinux(LinuxPathToWindows(root_ + "/content/Demo/a.trk"), back));
  EXPECT_EQ(back, root_ + "/content/Demo/a.trk");
}

TEST_F(PathsTest, FullPathsUseTheCurrentFolderOfEachDrive) {
  ASSERT_EQ(_chdir("c:\\mixes\\SUB.DIR"), 0);
  EXPECT_EQ(_getdrive(), 3);
  char buf[260];
  ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "C:\\mixes\\SUB.DIR");  // the folder as the caller wrote it

  struct Case {
    const char* in;
    const char* full;
  };
  const Case cases[] = {
      {"x.mix", "C:\\mixes\\SUB.DIR\\x.mix"},
      {"..\\Song.mix", "C:\\mixes\\Song.mix"},
      {"\\Tracks", "C:\\Tracks"},
      {"C:y", "C:\\mixes\\SUB.DIR\\y"},
      {"D:y", "D:\\y"},
      {"C:\\a\\b\\", "C:\\a\\b\\"},
      {"c:/a//b", "C:\\a\\b"},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(FullWindowsPath(c.in, full)) << c.in;
    EXPECT_EQ(full, c.full) << c.in;
  }
  char* filePart = nullptr;
  EXPECT_EQ(GetFullPathNameA("Song.mix", sizeof buf, buf, &filePart),
            std::strlen("C:\\mixes\\SUB.DIR\\Song.mix"));
  EXPECT_STREQ(filePart, "Song.mix");
  EXPECT_EQ(GetFullPathNameA("Song.mix", 5, buf, nullptr), std::strlen("C:\\mixes\\SUB.DIR\\Song.mix") + 1);

  ASSERT_EQ(_chdrive(4), 0);  // D: keeps its own current folder
  EXPECT_STREQ(_getcwd(buf, sizeof buf), "D:\\");
  ASSERT_EQ(_chdrive(3), 0);
  EXPECT_STREQ(_getcwd(buf, sizeof buf), "C:\\mixes\\SUB.DIR");
  EXPECT_EQ(_chdrive(17), -1);  // Q: has no drive
  EXPECT_EQ(_chdrive(5), -1);   // E: has no disc
  EXPECT_EQ(_chdrive(0), -1);
  EXPECT_EQ(_getdrive(), 3);
  EXPECT_EQ(_chdir("C:\\Mixes\\Song.mix"), -1);  // not a folder
  EXPECT_EQ(_getcwd(buf, 5), nullptr);
  char* made = _getcwd(nullptr, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made, "C:\\mixes\\SUB.DIR");
  std::free(made);

  EXPECT_TRUE(SetCurrentDirectoryA("Z:\\"));
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buf, buf), 3u);
  EXPECT_STREQ(buf, "Z:\\");
}

TEST_F(PathsTest, DriveTypesComeFromTheTable) {
  struct Case {
    const char* root;
    UINT type;
  };
  const Case cases[] = {
      {"C:\\", DRIVE_FIXED},
      {"c:", DRIVE_FIXED},
      {"Z:\\", DRIVE_FIXED},
      {"D:\\", DRIVE_CDROM},
      {"E:\\", DRIVE_REMOVABLE},
      {"Q:\\", DRIVE_NO_ROOT_DIR},
      {"C:\\Mixes\\", DRIVE_NO_ROOT_DIR},
      {"", DRIVE_NO_ROOT_DIR},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4) | (1u << 25));

  SetDriveTypeOverride('C', DRIVE_CDROM);
  SetDriveTypeOverride('D', DRIVE_NO_ROOT_DIR);
  SetDriveTypeOverride('R', DRIVE_REMOTE);  // a type alone, without a folder
  EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_CDROM);
  EXPECT_EQ(GetDriveTypeA("R:\\"), DRIVE_REMOTE);
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 17) | (1u << 25));
  std::string folder;
  EXPECT_FALSE(GetDriveFolder('D', folder));  // hidden drives cannot be reached
  ClearDriveTypeOverrides();
  ASSERT_TRUE(GetDriveFolder('D', folder));
  EXPECT_EQ(folder, root_ + "/content");

  EXPECT_FALSE(MapDriveLetter('C', "/x", DRIVE_FIXED));
  EXPECT_FALSE(MapDriveLetter('F', "relative", DRIVE_FIXED));
  ASSERT_TRUE(UnmapDriveLetter('E'));
  EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_NO_ROOT_DIR);
}

// Folder listings kept for lookups without regard to case. A folder is kept once it has been left
// alone for the settle time; the tests shorten that to a time the file system's clock always moves
// past, and wait it out before the lookup that keeps a listing.
class KeptListingsTest : public PathsTest {
 protected:
  void SetUp() override {
    PathsTest::SetUp();
    SetFolderListingSettleForTesting(kSettle.count() * 1'000'000);
  }
  void TearDown() override {
    SetFolderListingSettleForTesting(-1);
    PathsTest::TearDown();
  }
  static void Settle() { std::this_thread::sleep_for(kSettle * 3); }
  // The Linux path of a C: path, relative to the data root, "?" after it when not every part exists.
  std::string Resolve(const std::string& win) {
    std::string host;
    bool existed = false;
    if (!WindowsPathToLinux(win, host, &existed)) return "!";
    if (host.compare(0, root_.size(), root_) != 0) return host;
    return host.substr(root_.size()) + (existed ? "" : "?");
  }

  static constexpr std::chrono::milliseconds kSettle{40};
};

TEST_F(KeptListingsTest, ChangesAfterAListingIsKeptAreSeenAtOnce) {
  const fs::path dir = root_ + "/Kept";
  auto make = [&](const char* name) { plivex_test::WriteBytes(dir / name, {1}); };
  struct Case {
    const char* what;
    std::function<void()> before;  // the folder as it is when its listing is kept
    std::function<void()> change;  // made right after, in the same tick of the clock
    std::vector<std::pair<std::string, std::string>> lookups;  // C: path, what it becomes
  };
  const Case cases[] = {
      {"a file made",
       [&] { make("Alpha.trk"); },
       [&] { make("Gamma.trk"); },
       {{"C:\\KEPT\\GAMMA.TRK", "/Kept/Gamma.trk"}, {"C:\\KEPT\\ALPHA.TRK", "/Kept/Alpha.trk"}}},
      {"a file renamed",
       [&] { make("Alpha.trk"); },
       [&] { fs::rename(dir / "Alpha.trk", dir / "Delta.trk"); },
       {{"C:\\KEPT\\ALPHA.TRK", "/Kept/ALPHA.TRK?"}, {"C:\\kept\\delta.TRK", "/Kept/Delta.trk"}}},
      {"a file deleted",
       [&] {
         make("Alpha.trk");
         make("Beta.trk");
       },
       [&] { fs::remove(dir / "Beta.trk"); },
       {{"C:\\KEPT\\BETA.TRK", "/Kept/BETA.TRK?"}, {"C:\\KEPT\\ALPHA.TRK", "/Kept/Alpha.trk"}}},
      {"a smaller match made",
       [&] {
         make("aLPHA.trk");
         make("alpha.TRK");
       },
       [&] { make("ALPHA.trk"); },
       {{"C:\\KEPT\\Alpha.Trk", "/Kept/ALPHA.trk"}, {"C:\\KEPT\\alpha.TRK", "/Kept/alpha.TRK"}}},
      {"the smallest match deleted",
       [&] {
         make("aLPHA.trk");
         make("Alpha.trk");
       },
       [&] { fs::remove(dir / "Alpha.trk"); },
       {{"C:\\KEPT\\ALPHA.TRK", "/Kept/aLPHA.trk"}}},
      {"the folder replaced",
       [&] { make("Alpha.trk"); },
       [&] {
         fs::remove_all(dir);
         fs::create_directories(dir);
         make("Other.trk");
       },
       {{"C:\\KEPT\\ALPHA.TRK", "/Kept/ALPHA.TRK?"}, {"C:\\KEPT\\OTHER.TRK", "/Kept/Other.trk"}}},
      {"the folder replaced by one of another case",
       [&] { make("Alpha.trk"); },
       [&] {
         fs::remove_all(dir);
         fs::create_directories(root_ + "/KEPT");
         plivex_test::WriteBytes(root_ + "/KEPT/alpha.trk", {1});
       },
       {{"C:\\kept\\ALPHA.TRK", "/KEPT/alpha.trk"}}},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ + "/KEPT");
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.before();
    Settle();
    // Every name the lookups take, looked up before the change, so that its folders are kept.
    for (const auto& [win, host] : c.lookups) Resolve(win);
    const uint64_t reads = FolderListingReadsForTesting();
    for (const auto& [win, host] : c.lookups) Resolve(win);
    EXPECT_EQ(FolderListingReadsForTesting(), reads) << c.what << ": the listings were not kept";
    c.change();
    for (const auto& [win, host] : c.lookups) EXPECT_EQ(Resolve(win), host) << c.what << ": " << win;
    // Once the change has settled, the kept listing gives the same.
    Settle();
    for (int twice = 0; twice < 2; ++twice) {
      for (const auto& [win, host] : c.lookups) EXPECT_EQ(Resolve(win), host) << c.what << ": " << win;
    }
  }
  fs::remove_all(root_ + "/KEPT");
  fs::remove_all(dir);
}

TEST_F(KeptListingsTest, OnlySettledFoldersAreKeptAndTheirNumberIsBounded) {
  // With the real settle time, a folder changed just now is read again at every lookup.
  SetFolderListingSettleForTesting(-1);
  fs::create_directories(root_ + "/Fresh");
  plivex_test::WriteBytes(root_ + "/Fresh/One.trk", {1});
  EXPECT_EQ(Resolve("C:\\FRESH\\ONE.TRK"), "/Fresh/One.trk");
  uint64_t reads = FolderListingReadsForTesting();
  EXPECT_EQ(Resolve("C:\\FRESH\\ONE.TRK"), "/Fresh/One.trk");
  EXPECT_GT(FolderListingReadsForTesting(), reads);

  // More folders than are kept: each still leads to its own file, old listings making room.
  SetFolderListingSettleForTesting(kSettle.count() * 1'000'000);
  constexpr int kFolders = 100;
  for (int i = 0; i < kFolders; ++i) {
    const std::string n = std::to_string(i);
    fs::create_directories(root_ + "/Many/Dir" + n);
    plivex_test::WriteBytes(root_ + "/Many/Dir" + n + "/File" + n + ".trk", {1});
  }
  Settle();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFolders; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(Resolve("C:\\MANY\\DIR" + n + "\\FILE" + n + ".TRK"), "/Many/Dir" + n + "/File" + n + ".trk");
    }
  }
  // The last folders looked up are still kept.
  reads = FolderListingReadsForTesting();
  EXPECT_EQ(Resolve("C:\\MANY\\DIR99\\FILE99.TRK"), "/Many/Dir99/File99.trk");
  EXPECT_EQ(FolderListingReadsForTesting(), reads);
  // A listing forgotten is read again.
  ForgetFolderListings();
  EXPECT_EQ(Resolve("C:\\MANY\\DIR99\\FILE99.TRK"), "/Many/Dir99/File99.trk");
  EXPECT_GT(FolderListingReadsForTesting(), reads);
}

}  // namespace
