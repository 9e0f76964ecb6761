/*
 * Checks the path helpers in two groups: pure text functions, driven by one table of strings, and
 * functions that ask the disk, the drives, the memory size or the wave reader. Each text row goes
 * through Apply, which turns whatever its function returns or changes into one string to compare.
 * The second group runs on a fixture that resets the shared state, builds a small folder tree
 * under the data root and maps D: to part of it as a CD drive. That state belongs to the whole
 * process, so the resets come before the mapping, and the overrides are dropped again after each
 * test.
 */
#include "services/files_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/state/shell_state.h"
#include "platform/win/data_root.h"
#include "platform/win/files.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "platform/win/sysmem.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// ---- Path text, one table ----

struct TextCase {
  // Picks the branch in Apply, so it has to match one of the names there exactly.
  const char* function;
  std::string input;
  // Its meaning depends on the function: the extension for HasExtension and ChangeExtension, the
  // starting value of first for SplitFirstComponent. The others ignore it.
  std::string arg;
  // Text even for a yes/no function, which gives "1" or "0".
  std::string expected;
};

// Works on copies of the row's input, so functions that edit their argument in place leave the
// table as it was.
std::string Apply(const TextCase& c) {
  std::string f = c.function;
  CString in(c.input);
  if (f == "FileNameFromPath") return FileNameFromPath(in).str();
  if (f == "GetFileName") return GetFileName(in).str();
  if (f == "DirectoryFromPath") return DirectoryFromPath(in).str();
  if (f == "GetDirectoryName") return GetDirectoryName(in).str();
  if (f == "GetParentDirectory") {
    // Eight bytes longer than MAX_PATH and filled with X, so a write past the allowed size lands
    // in memory the test owns and shows as a changed byte at index MAX_PATH.
    char out[MAX_PATH + 8];
    std::memset(out, 'X', sizeof out);
    GetParentDirectory(c.input.c_str(), out);
    EXPECT_EQ(out[MAX_PATH], 'X') << "wrote past the buffer";
    return out;
  }
  if (f == "HasExtension") return std::to_string(HasExtension(in, CString(c.arg)));
  if (f == "ChangeExtension") {
    CString result = ChangeExtension(in, CString(c.arg));
    EXPECT_EQ(in, result) << "the caller's path changes too";
    return result.str();
  }
  if (f == "SplitFirstComponent") {  // arg: first's value before; result: "first|rest"
    // Starting with a known value shows whether first was written: an empty input leaves "keep"
    // alone, while "\a" replaces "x" with an empty string.
    CString first(c.arg);
    SplitFirstComponent(in, first);
    return first.str() + "|" + in.str();
  }
  if (f == "StrUpper") {
    std::string buf = c.input;
    StrUpper(buf.data());
    return buf;
  }
  // A mistyped name in the table fails by itself, even in a row that expects an empty string.
  ADD_FAILURE() << "unknown function " << f;
  return {};
}

TEST(PathTextTest, Table) {
  // 3 + 296 + 4 = 303 characters. Its parent folder with the closing backslash has 300, well over
  // what a MAX_PATH buffer holds.
  const std::string long300 = "C:\\" + std::string(296, 'a') + "\\b\\c";
  // Parents of exactly 259 characters (fits the buffer with its terminator) and of 260 (one too many).
  const std::string parent259 = "C:\\" + std::string(255, 'a') + "\\";
  // 3 + 256 + 1 = 260 characters leave no room for the terminator, so the row using it expects the
  // closing backslash to be lost.
  const std::string parent260 = "C:\\" + std::string(256, 'a') + "\\";
  // Similar functions differ at the edges. Without a backslash in the path, DirectoryFromPath
  // gives an empty string but GetDirectoryName gives the input back. GetParentDirectory drops the
  // last two parts and keeps the backslash: "C:\a\b\c.wav" gives "C:\a\". HasExtension ignores the
  // case of the path but not of the extension asked for: "Track.TRK" matches "trk" and not "TRK".
  const TextCase cases[] = {
      {"FileNameFromPath", "C:\\a\\b.wav", "", "b.wav"},
      {"FileNameFromPath", "b.wav", "", "b.wav"},
      {"FileNameFromPath", "", "", ""},
      {"FileNameFromPath", "C:", "", "C:"},
      {"FileNameFromPath", "C:\\", "", ""},
      {"FileNameFromPath", "C:\\a\\", "", ""},
      {"FileNameFromPath", "C:\\my.dir\\file", "", "file"},
      {"FileNameFromPath", "C:/a/b.wav", "", "C:/a/b.wav"},  // only '\' separates
      {"GetFileName", "C:\\a\\b.wav", "", "b.wav"},
      {"GetFileName", "b.wav", "", "b.wav"},

      {"DirectoryFromPath", "C:\\file.trk", "", "C:\\"},
      {"DirectoryFromPath", "file.trk", "", ""},
      {"DirectoryFromPath", "", "", ""},
      {"DirectoryFromPath", "C:", "", ""},
      {"DirectoryFromPath", "C:\\", "", "C:\\"},
      {"DirectoryFromPath", "C:\\a\\b\\", "", "C:\\a\\b"},
      {"DirectoryFromPath", "C:\\a\\b", "", "C:\\a"},
      {"DirectoryFromPath", "\\file", "", ""},
      {"DirectoryFromPath", "C:\\my.dir\\file.x", "", "C:\\my.dir"},
      {"GetDirectoryName", "file.trk", "", "file.trk"},
      {"GetDirectoryName", "", "", ""},
      {"GetDirectoryName", "C:", "", "C:"},
      {"GetDirectoryName", "C:\\file.trk", "", "C:\\"},
      {"GetDirectoryName", "C:\\a\\b\\", "", "C:\\a\\b"},

      {"GetParentDirectory", "C:\\a\\b\\c.wav", "", "C:\\a\\"},
      {"GetParentDirectory", "C:\\a\\b\\", "", "C:\\a\\"},
      {"GetParentDirectory", "C:\\Program\\", "", "C:\\"},
      {"GetParentDirectory", "C:\\a", "", ""},
      {"GetParentDirectory", "C:\\", "", ""},
      {"GetParentDirectory", "C:", "", ""},
      {"GetParentDirectory", "", "", ""},
      {"GetParentDirectory", "\\a\\b", "", "\\"},
      {"GetParentDirectory", "C:\\my.dir\\sub.d\\f", "", "C:\\my.dir\\"},
      {"GetParentDirectory", long300, "", long300.substr(0, 259)},  // cut to the buffer
      {"GetParentDirectory", parent259 + "b\\c", "", parent259},
      {"GetParentDirectory", parent260 + "b\\c", "", parent260.substr(0, 259)},
      {"GetParentDirectory", parent259 + "b\\", "", parent259},
      // Counted strings are not held to the buffer's size.
      {"FileNameFromPath", long300, "", "c"},
      {"DirectoryFromPath", long300, "", long300.substr(0, long300.size() - 2)},
      {"GetDirectoryName", long300, "", long300.substr(0, long300.size() - 2)},
      {"ChangeExtension", long300, "wav", long300 + ".wav"},

      {"HasExtension", "C:\\Track.TRK", "trk", "1"},
      {"HasExtension", "C:\\Track.TRK", "TRK", "0"},
      {"HasExtension", "C:\\Track.TRK", ".trk", "1"},
      {"HasExtension", "C:\\A\\B.WAV", "wav", "1"},
      {"HasExtension", "c:\\a\\b.wav", "wav", "1"},
      {"HasExtension", "trk", "trk", "0"},
      {"HasExtension", "", "trk", "0"},
      {"HasExtension", "C:\\a.trk\\file", "trk", "0"},
      {"HasExtension", "C:\\x.mix.trk", "mix", "0"},
      {"HasExtension", "C:\\x.atrk", "trk", "0"},
      {"HasExtension", "file.", "", "1"},

      {"ChangeExtension", "C:\\x\\pic.gif", ".bmp", "C:\\x\\pic.bmp"},
      {"ChangeExtension", "C:\\x\\pic.gif", "bmp", "C:\\x\\pic.bmp"},
      {"ChangeExtension", "C:\\my.dir\\file", "bmp", "C:\\my.dir\\file.bmp"},  // the folder's dot stays
      {"ChangeExtension", "C:\\a.b.c", "d", "C:\\a.b.d"},
      {"ChangeExtension", "file", "bmp", "file.bmp"},
      {"ChangeExtension", "file.", "bmp", "file.bmp"},
      {"ChangeExtension", "", "bmp", ".bmp"},
      {"ChangeExtension", "C:\\dir.x\\", "bmp", "C:\\dir.x\\.bmp"},

      {"SplitFirstComponent", "C:\\a\\b", "", "C:|a\\b"},
      {"SplitFirstComponent", "a/b\\c", "", "a|b\\c"},
      {"SplitFirstComponent", "abc", "x", "abc|"},
      {"SplitFirstComponent", "", "keep", "keep|"},
      {"SplitFirstComponent", "\\a", "x", "|a"},
      {"SplitFirstComponent", "a\\", "", "a|"},

      {"StrUpper", "c:\\Mixes\\song.mix", "", "C:\\MIXES\\SONG.MIX"},
      {"StrUpper", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Apply(c), c.expected) << c.function << "(\"" << c.input << "\", \"" << c.arg << "\")";
  }
}

// ---- Disk and system ----

class FilesPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored file has to go before the reload, or the reload would bring back values written
    // by an earlier test.
    std::filesystem::remove(RegistryStoreFile());
    RegistryStoreReload();
    ResetShellState();
    ResetPathState();
    ResetFilesPathsState();
    SetModuleFileName(nullptr);
    SetWaveFileReader(nullptr);
    root_ = DataRootFolder();
    fs::create_directories(root_ + "/Music/Tracks");
    fs::create_directories(root_ + "/MIXES");
    fs::create_directories(root_ + "/cd/Tracks");
    // The upper and mixed case names matter: the tests look these files up in other cases and
    // check how each name is respelled.
    for (const char* f : {"/MIXES/SONG.MIX", "/MIXES/1ST.MIX", "/MIXES/MySong.mix", "/Music/Tracks/kick.trk",
                          "/cd/Tracks/a.trk"}) {
      plivex_test::WriteBytes(root_ + f, {'x'});
    }
    // The CD type does more than answer drive queries: it also makes D: refuse new folders, which
    // the folder test relies on.
    ASSERT_TRUE(MapDriveLetter('D', root_ + "/cd", DRIVE_CDROM));
  }
  void TearDown() override {
    ResetPathState();
    SetPhysicalMemoryOverride(0);
    SetWaveFileReader(nullptr);
    SetModuleFileName(nullptr);
  }
  // The host folder that appears as C:, so "C:\a\b" is root_ + "/a/b" on disk.
  std::string root_;
};

TEST_F(FilesPathsTest, FoldersAndFiles) {
  // The expected answers of IsFolder and FileExists for one path. Both are 0 when nothing is
  // there; no path is both.
  struct Case {
    const char* path;
    int32_t folder;
    int32_t file;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"C:\\", 1, 0},
      {"C:", 1, 0},
      {"Z:\\", 1, 0},
      {"C:\\Music\\Tracks", 1, 0},
      {"c:\\music\\TRACKS\\", 1, 0},
      {"C:\\Music\\Tra", 0, 0},  // a prefix of a folder is no folder
      {"C:\\Music\\Tracks\\kick.trk", 0, 1},
      {"C:\\MUSIC\\tracks\\KICK.TRK", 0, 1},
      {"D:\\Tracks\\a.trk", 0, 1},
      {"C:\\Music\\Tracks\\none.trk", 0, 0},
      {"Q:\\", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
  }

  // One call makes all the missing levels, not just the last.
  EXPECT_EQ(MakeFolderTree("C:\\a\\b\\c"), 1);
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c"));
  // Checking the lower-case path on disk shows that d went into the existing tree and not into a
  // second one spelled A\B.
  EXPECT_EQ(MakeFolderTree("c:\\A\\B\\c\\d\\"), 1);  // existing parts found in any case
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c/d"));
  EXPECT_EQ(MakeFolderTree("C:\\Music\\Tracks\\kick.trk\\x"), 0);  // a file in the way
  EXPECT_EQ(MakeFolderTree("D:\\New"), 0);                         // read-only drive
  EXPECT_EQ(MakeFolderTree(""), 0);
  // "Mixes" has to resolve to the MIXES folder on disk, with the new folder made inside it.
  EXPECT_EQ(EnsureFolderExists("C:\\Mixes\\My Mixes"), 1);
  EXPECT_TRUE(fs::is_directory(root_ + "/MIXES/My Mixes"));
  // A folder that already exists counts as success.
  EXPECT_EQ(EnsureFolderExists("C:\\Music"), 1);

  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Music"));
  EXPECT_EQ(IsFolder("Tracks"), 1);  // relative to the current folder
  EXPECT_EQ(FileExists("Tracks\\kick.trk"), 1);
}

TEST_F(FilesPathsTest, ProgramFolderAndLongNames) {
  EXPECT_EQ(GetModulePath(), "C:\\Program\\Plivex.exe");
  EXPECT_EQ(GetAppDirectory(), "C:\\Program");
  // Cutting at the last backslash would leave "C:", which means the current folder of the drive
  // and not its root.
  SetModuleFileName("C:\\Plivex.exe");
  EXPECT_EQ(GetAppDirectory(), "C:\\");  // a drive keeps its backslash
  // The file is SONG.MIX on disk, yet the spelling asked for comes back, so this call does not
  // tell the stored case.
  EXPECT_EQ(LongPathName("C:\\MIXES\\song.mix"), "C:\\MIXES\\song.mix");
  EXPECT_EQ(LongPathName("C:\\MIXES\\none.mix"), "C:\\MIXES\\none.mix");  // unchanged when not found
  // 303 characters, longer than MAX_PATH: the path has to come back whole, not cut.
  std::string longPath = "C:\\" + std::string(300, 'a');
  EXPECT_EQ(LongPathName(longPath.c_str()), longPath.c_str());
}

TEST_F(FilesPathsTest, ProperCase) {
  // The bare names in the table are looked up here: song.mix is found and gains this folder,
  // SNDVOL32.EXE is not.
  ASSERT_EQ(_chdir("C:\\MIXES"), 0);
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the last part is respelled, never the folders. A name all in capitals keeps its first
  // character and gets the rest in lower case, so 1ST.MIX becomes 1st.mix; a name already in mixed
  // case stays. This holds for files that do not exist too.
  const Case cases[] = {
      {"C:\\MIXES\\SONG.MIX", "C:\\MIXES\\Song.mix"},
      {"C:\\MIXES\\MySong.mix", "C:\\MIXES\\MySong.mix"},
      {"C:\\MIXES\\1ST.MIX", "C:\\MIXES\\1st.mix"},
      {"song.mix", "C:\\MIXES\\Song.mix"},  // found: its full path
      {"C:\\NEW\\OTHER.MIX", "C:\\NEW\\Other.mix"},
      {"SNDVOL32.EXE", "Sndvol32.exe"},  // not found: stays a bare name
      {"C:\\FILE.TXT", "C:\\File.txt"},  // one backslash after the drive
      {"C:\\X\\1234", "C:\\X\\1234"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProperCaseFileName(c.in), c.out) << c.in;
}

TEST_F(FilesPathsTest, CdRomDrives) {
  EXPECT_EQ(GetFilesPathsState().contentCDDrive, 'D');
  // _chdrive counts from 1 for A:, so 3 is C:.
  ASSERT_EQ(_chdrive(3), 0);
  EXPECT_EQ(IsCurrentDriveCDROM(), 0);
  EXPECT_EQ(IsPathOnCDROM("D:\\Tracks\\a.trk"), 1);
  EXPECT_EQ(IsPathOnCDROM("d:"), 1);
  EXPECT_EQ(IsPathOnCDROM("C:\\x"), 0);
  // A path without a drive letter gives 0; the current drive is C: here, which is no CD drive.
  EXPECT_EQ(IsPathOnCDROM("Tracks\\a.trk"), 0);
  EXPECT_EQ(IsPathOnCDROM(""), 0);

  // Hiding D: leaves no CD drive to find, and the search must not clear the letter it had.
  SetDriveTypeOverride('D', DRIVE_NO_ROOT_DIR);
  FindContentCDDrive();  // no CD drive at all: unchanged
  EXPECT_EQ(GetFilesPathsState().contentCDDrive, 'D');
  SetDriveTypeOverride('G', DRIVE_CDROM);
  SetDriveTypeOverride('K', DRIVE_CDROM);
  FindContentCDDrive();
  EXPECT_EQ(GetFilesPathsState().contentCDDrive, 'G');  // the first from A

  ResetFilesPathsState();
  // C: would be the first CD drive from A, so without the check on the current drive the search
  // would pick it.
  SetDriveTypeOverride('C', DRIVE_CDROM);  // running from a CD: the letter stays
  EXPECT_EQ(IsCurrentDriveCDROM(), 1);
  FindContentCDDrive();
  EXPECT_EQ(GetFilesPathsState().contentCDDrive, 'D');
}

TEST_F(FilesPathsTest, PhysicalMemory) {
  // 64 GB is 65536 MB, far over the cap of 4095.
  SetPhysicalMemoryOverride(64ull << 30);
  EXPECT_EQ(GetPhysicalMemoryMB(), 4095u);  // so half of it still fits the 16-bit memory budget
  // 14 MB in bytes; below the cap the value passes through unchanged.
  SetPhysicalMemoryOverride(14ull << 20);
  EXPECT_EQ(GetPhysicalMemoryMB(), 14u);
}

TEST_F(FilesPathsTest, WaveFileDescription) {
  WaveFileFacts facts;
  int calls = 0;
  bool opens = true;
  // The reader refers to this test's locals, so the loop can change the facts between calls. It
  // has to be removed before they go out of scope.
  SetWaveFileReader([&](const CString&, WaveFileFacts& out) {
    ++calls;
    // Filled in even when the open fails, so an empty description must come from the returned
    // false and not from missing facts.
    out = facts;
    return opens;
  });
  struct Case {
    float rate;
    int32_t channels, bytes;
    double seconds;
    uint32_t dataBytes;
    const char* text;
  };
  // The size changes unit at 1024000 bytes: 1023999 / 1024 is cut to 999 Kbytes, and one byte more
  // reads 1.0 Meg. The rate is rounded, 22.05 to 22.1, and bytes per sample times 8 gives the
  // bits.
  const Case cases[] = {
      {44100, 2, 2, 5.944, 1048576, "A 44.1 KHz, 16-bit, stereo wav file,\n5.9 seconds long (1.0 Meg.)."},
      {44100, 2, 2, 2.9, 512000, "A 44.1 KHz, 16-bit, stereo wav file,\n2.9 seconds long (500 Kbytes)."},
      {22050, 1, 1, 1.0, 1023999, "A 22.1 KHz, 8-bit, mono wav file,\n1.0 seconds long (999 Kbytes)."},
      {22050, 1, 1, 1.0, 1024000, "A 22.1 KHz, 8-bit, mono wav file,\n1.0 seconds long (1.0 Meg.)."},
      {48000, 4, 3, 0.5, 2048, "A 48.0 KHz, 24-bit, 4-channel wav file,\n0.5 seconds long (2 Kbytes)."},
  };
  for (const auto& c : cases) {
    facts = WaveFileFacts{c.rate, c.channels, c.bytes, c.seconds, c.dataBytes};
    EXPECT_EQ(DescribeWaveFile("C:\\Takes\\take.Wav"), c.text);
  }
  // One read for each description, and ".Wav" was accepted in mixed case.
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(DescribeWaveFile("C:\\Takes\\take.aif"), "");
  EXPECT_EQ(calls, 5);  // not even opened
  opens = false;
  EXPECT_EQ(DescribeWaveFile("C:\\Takes\\broken.wav"), "");
  // With no reader set, the answer is an empty string as well.
  SetWaveFileReader(nullptr);
  EXPECT_EQ(DescribeWaveFile("C:\\Takes\\take.wav"), "");
}

}  // namespace
