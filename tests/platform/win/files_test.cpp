/*
 * Checks the Win32 file calls against real folders on the host: searches, attributes, folders,
 * copies, moves, program and path names, disk space and memory. The fixture builds a small tree
 * under the data root, which the tests see as drive C, and maps a second folder as the CD drive D.
 * Tests act through Windows paths, often in another case than the stored name, and then look at
 * the host path in its exact spelling. Failing calls are followed at once by a look at the last
 * error, since a later call could replace it.
 */
#include "platform/win/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/data_root.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "platform/win/sysmem.h"
#include "platform/win/win_errors.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryStoreReload();
    root_ = DataRootFolder();
    fs::create_directories(root_ + "/Tracks/Drums");
    fs::create_directories(root_ + "/Tracks/bass");
    fs::create_directories(root_ + "/cd/Demo");
    // The names mix upper and lower case on purpose, so that lookups and sorting have to ignore
    // case. Each file holds three bytes, which the size check relies on.
    for (const char* f :
         {"/Tracks/kick.TRK", "/Tracks/Alpha.trk", "/Tracks/zeta.wav", "/Tracks/.hidden", "/cd/Demo/x.trk"}) {
      plivex_test::WriteBytes(root_ + f, {'a', 'b', 'c'});
    }
    // Mapped as a CD drive, D refuses writes and reports its files as read-only.
    ASSERT_TRUE(MapDriveLetter('D', root_ + "/cd", DRIVE_CDROM));
    ResetPathState();
  }
  // The path state, program name and memory size are process-wide, so a test that changes them
  // must not pass them on to the next.
  void TearDown() override {
    ResetPathState();
    SetModuleFileName(nullptr);
    SetPhysicalMemoryOverride(0);
  }

  // Returns the names in the order found, with folders in brackets. The error is written only when
  // the search cannot start, and is read before anything else can change it.
  static std::vector<std::string> List(const char* pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    do {
      std::string n = d.cFileName;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n = "[" + n + "]";
      names.push_back(n);
    } while (FindNextFileA(h, &d));
    // The loop also ends on a real failure; this code tells a finished search from a broken one,
    // and it must be read before FindClose.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  }

  std::string root_;
};

TEST_F(FilesTest, SearchesListSortedEntriesWithDotsBelowTheRoot) {
  using V = std::vector<std::string>;
  // The order ignores case, so bass comes before Drums and kick.TRK before zeta.wav. The brackets
  // are added by List and play no part in the sorting.
  EXPECT_EQ(List("c:\\TRACKS\\*.*"),
            (V{"[.]", "[..]", ".hidden", "Alpha.trk", "[bass]", "[Drums]", "kick.TRK", "zeta.wav"}));
  EXPECT_EQ(List("C:\\Tracks\\*.trk"), (V{"Alpha.trk", "kick.TRK"}));
  EXPECT_EQ(List("C:/tracks/K?CK.*"), (V{"kick.TRK"}));
  // A pattern without wildcards finds the file and gives back its stored spelling.
  EXPECT_EQ(List("C:\\Tracks\\KICK.TRK"), (V{"kick.TRK"}));
  V atRoot = List("C:\\*");
  ASSERT_FALSE(atRoot.empty());
  EXPECT_NE(atRoot.front(), "[.]");  // a drive root has no dot entries

  DWORD err = 0;
  EXPECT_TRUE(List("C:\\Tracks\\*.mix", &err).empty());
  // A folder that exists but has no match gives a different error from a folder that is missing.
  EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(List("C:\\Nowhere\\*.*", &err).empty());
  EXPECT_EQ(err, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(List("Q:\\*.*", &err).empty());

  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\Tracks\\zeta.wav", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.nFileSizeLow, 3u);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  FindClose(h);
  // The handle is already closed, so a second close has to fail.
  EXPECT_FALSE(FindClose(h));
}

TEST_F(FilesTest, AttributesAndFolders) {
  EXPECT_EQ(GetFileAttributesA("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA("c:\\tracks\\drums\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA("C:\\Tracks\\kick.trk"), FILE_ATTRIBUTE_ARCHIVE);
  // A trailing backslash is accepted after a folder, as above, but not after a file.
  EXPECT_EQ(GetFileAttributesA("C:\\Tracks\\kick.trk\\"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA("D:\\Demo\\x.trk"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesA("C:\\Tracks\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA("C:\\None\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_TRUE(CreateDirectoryA("C:\\Tracks\\New", nullptr));
  EXPECT_TRUE(fs::is_directory(root_ + "/Tracks/New"));
  EXPECT_FALSE(CreateDirectoryA("C:\\TRACKS\\NEW", nullptr));  // the same name in another case
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\A\\B", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The C runtime call reports through its return value and errno, not through the last error.
  EXPECT_EQ(_mkdir("C:\\tracks\\new"), -1);
  EXPECT_EQ(errno, EEXIST);
  // This inner folder is what makes the next removal fail; it has to go before its parent can.
  EXPECT_EQ(_mkdir("C:\\Tracks\\New\\Deeper"), 0);
  EXPECT_FALSE(RemoveDirectoryA("C:\\Tracks\\new"));  // not empty
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(RemoveDirectoryA("C:\\Tracks\\NEW\\deeper"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Tracks\\new"));
  EXPECT_FALSE(fs::exists(root_ + "/Tracks/New"));

  // The content drive is read-only.
  EXPECT_FALSE(CreateDirectoryA("D:\\Made", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA("D:\\Demo\\x.trk"));
  EXPECT_EQ(OpenStdioFile("D:\\Demo\\y.trk", "wb"), nullptr);
  EXPECT_TRUE(fs::exists(root_ + "/cd/Demo/x.trk"));
}

TEST_F(FilesTest, DeleteCopyAndMove) {
  // The last argument is TRUE to fail when the target exists and FALSE to replace it.
  EXPECT_TRUE(CopyFileA("C:\\Tracks\\KICK.trk", "C:\\Tracks\\Drums\\Kick2.trk", TRUE));
  EXPECT_EQ(plivex_test::ReadBytes(root_ + "/Tracks/Drums/Kick2.trk"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_FALSE(CopyFileA("C:\\Tracks\\zeta.wav", "C:\\Tracks\\drums\\KICK2.TRK", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // The source gets new content so that a replaced copy can be told from the earlier one.
  plivex_test::WriteBytes(root_ + "/Tracks/zeta.wav", {'z'});
  EXPECT_TRUE(CopyFileA("C:\\Tracks\\zeta.wav", "C:\\Tracks\\drums\\KICK2.TRK", FALSE));  // replaced in place
  EXPECT_EQ(plivex_test::ReadBytes(root_ + "/Tracks/Drums/Kick2.trk"), (std::vector<uint8_t>{'z'}));
  EXPECT_FALSE(CopyFileA("C:\\Tracks\\none", "C:\\Tracks\\x", FALSE));
  EXPECT_TRUE(CopyFileA("D:\\Demo\\x.trk", "C:\\Tracks\\fromcd.trk", TRUE));  // reading a CD is fine
  // The copy does not inherit the read-only attribute of the CD file.
  EXPECT_EQ(GetFileAttributesA("C:\\Tracks\\fromcd.trk"), FILE_ATTRIBUTE_ARCHIVE);

  // A move never replaces another file, even when the name differs in case.
  EXPECT_FALSE(MoveFileA("C:\\Tracks\\Alpha.trk", "C:\\Tracks\\KICK.TRK"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileA("C:\\Tracks\\alpha.TRK", "C:\\Tracks\\Drums\\Beta.trk"));
  EXPECT_TRUE(fs::exists(root_ + "/Tracks/Drums/Beta.trk"));
  EXPECT_FALSE(fs::exists(root_ + "/Tracks/Alpha.trk"));
  // The target name already matches a file, but that file is the source itself, so the rename is
  // allowed.
  EXPECT_TRUE(MoveFileA("C:\\Tracks\\kick.trk", "C:\\Tracks\\Kick.trk"));  // a change of case only
  EXPECT_TRUE(fs::exists(root_ + "/Tracks/Kick.trk"));
  EXPECT_FALSE(fs::exists(root_ + "/Tracks/kick.TRK"));

  EXPECT_TRUE(DeleteFileA("c:\\tracks\\KICK.TRK"));
  EXPECT_FALSE(fs::exists(root_ + "/Tracks/Kick.trk"));
  EXPECT_FALSE(DeleteFileA("C:\\Tracks\\Kick.trk"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\Tracks\\Drums"));  // a folder
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The folders are found in any case, while the new file gets the spelling given here.
  FILE* f = OpenStdioFile("c:\\TRACKS\\drums\\New.txt", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("hi", f);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(root_ + "/Tracks/Drums/New.txt"));
  EXPECT_TRUE(CanOpenFileForReading("C:\\Tracks\\Drums\\NEW.TXT"));
  EXPECT_FALSE(CanOpenFileForReading("C:\\Tracks\\Drums"));
  EXPECT_FALSE(CanOpenFileForReading("C:\\Tracks\\Drums\\none"));
}

TEST_F(FilesTest, NamesOfTheProgramAndOfExistingFiles) {
  char buf[260];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), std::string(kDefaultModuleFileName).size());
  EXPECT_STREQ(buf, kDefaultModuleFileName);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 5), 5u);  // truncated and terminated
  // Five bytes hold four characters and the NUL. The return value is then the buffer size, not the
  // length of the text.
  EXPECT_STREQ(buf, "C:\\P");
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetModuleFileName("C:\\Other\\Studio.exe");
  // The length is returned without the NUL: 3 for the drive, 6 for Other and its backslash, 10 for
  // Studio.exe.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), 19u);

  EXPECT_EQ(GetLongPathNameA("C:\\TRACKS\\KICK.TRK", buf, sizeof buf), 18u);
  // The caller's spelling is kept; the stored name is kick.TRK.
  EXPECT_STREQ(buf, "C:\\TRACKS\\KICK.TRK");
  // The path has 16 characters, so 17 bytes are needed with the NUL.
  EXPECT_EQ(GetShortPathNameA("C:\\Tracks\\Drums\\", buf, 3), 17u);  // size needed with the NUL
  EXPECT_EQ(GetLongPathNameA("C:\\Tracks\\missing.trk", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The bare names given to OpenFile below are resolved against this folder.
  ASSERT_EQ(_chdir("C:\\Tracks"), 0);
  OFSTRUCT of;
  EXPECT_EQ(OpenFile("KICK.TRK", &of, OF_EXIST), 1);
  EXPECT_STREQ(of.szPathName, "C:\\Tracks\\KICK.TRK");
  EXPECT_EQ(of.fFixedDisk, 1);
  EXPECT_EQ(OpenFile("none.trk", &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenFile("Drums", &of, OF_EXIST), HFILE_ERROR);  // a folder is not a file
  // 133 characters do not fit the 128-byte path field of OFSTRUCT.
  EXPECT_EQ(OpenFile(("C:\\" + std::string(130, 'a')).c_str(), &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(FilesTest, DiskSpaceAndMemoryStayWithinTheOldWidths) {
  DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeC, &totalC));
  // The three counts are multiplied in 64 bits, as a 32-bit product could wrap and hide a total
  // above 2 GiB - 1.
  EXPECT_LE(static_cast<uint64_t>(spc) * bps * totalC, 0x7FFFFFFFull);
  EXPECT_LE(freeC, totalC);
  uint64_t freeBytes = 0, total = 0, totalFree = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &freeBytes, &total, &totalFree));
  EXPECT_GT(total, 0u);
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &freeC, &totalC));
  SetDriveTypeOverride('E', DRIVE_CDROM);  // a CD drive without a disc: its space cannot be read
  EXPECT_FALSE(GetDiskFreeSpaceA("E:\\", &spc, &bps, &freeC, &totalC));

  MEMORYSTATUS ms;
  SetPhysicalMemoryOverride(64ull << 30);
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwTotalPhys, 0xFFFFFFFFu);  // more than 4 GiB reads as 4 GiB - 1
  SetPhysicalMemoryOverride(14ull << 20);
  GlobalMemoryStatus(&ms);
  EXPECT_EQ(ms.dwTotalPhys, 14u << 20);
  // Zero removes the override, so the machine's own memory is reported again.
  SetPhysicalMemoryOverride(0);
  GlobalMemoryStatus(&ms);
  EXPECT_GT(ms.dwTotalPhys, 0u);
  EXPECT_EQ(ms.dwLength, sizeof ms);
}

}  // namespace
