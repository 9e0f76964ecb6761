/*
 * Writes small image archives to temporary files, some deliberately damaged, and checks how
 * CImageArchive opens, loads and serves them. The order is Open, then Load for the directory, then
 * the entry calls, which number entries from 1. Open accepts a file without judging its contents,
 * Load refuses a bad header or directory, and GetEntry refuses an entry whose own bytes do not
 * fit. Close returns the object to its unopened state.
 */
#include "ui/skin/image_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/paths.h"
#include "tests/support/test_support.h"
#include "tools/skin/skin_files.h"

namespace {

// Stores the lowest byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01.
// The caller must leave four bytes at that offset.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<ArchiveItem> ThreeItems() {
  // The items cover a negative position, data of different lengths and a name that fills all 16
  // bytes of its field.
  return {
      {"first", 10, 20, {1, 2, 3, 4}}, {"second", -5, 7, {9, 8, 7}}, {"sixteen_chars_ab", 640, 480, {42}}};
}

class ImageArchiveTest : public ::testing::Test {
 protected:
  // The archive as a file, and its Windows path.
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "skin.zdf") {
    const auto path = plivex_test::MakeTempDir("archive") / name;
    plivex_test::WriteBytes(path, bytes);
    return LinuxPathToWindows(path.string());
  }
};

TEST_F(ImageArchiveTest, ReadsDirectoryNamesPositionsAndEntries) {
  CImageArchive a;
  ASSERT_EQ(a.Open(Write(WriteImageArchive(ThreeItems())).c_str()), 1);
  ASSERT_EQ(a.Load(), 1);
  ASSERT_EQ(a.GetEntryCount(), 3);
  EXPECT_STREQ(a.GetEntryName(1), "first");
  EXPECT_STREQ(a.GetEntryName(3), "sixteen_chars_ab");  // all 16 bytes, still terminated
  EXPECT_EQ(a.GetRecord(2)->homeX, -5);
  EXPECT_EQ(a.GetRecord(2)->homeY, 7);
  EXPECT_EQ(a.GetEntrySize(2), 3u);
  const BYTE* second = a.GetEntry(2);
  ASSERT_NE(second, nullptr);
  // The entry is raw bytes without a terminator, so the length has to come from GetEntrySize, 3
  // here.
  EXPECT_EQ(std::vector<uint8_t>(second, second + 3), (std::vector<uint8_t>{9, 8, 7}));
  const BYTE* last = a.GetEntry(3);  // n equal to the count is the last entry
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last[0], 42);
  EXPECT_EQ(a.GetEntry(2), second);  // cached, not read again
  // Once the entry is freed the pointer in second must not be used again, so the checks that
  // follow ask for the entry anew.
  EXPECT_EQ(a.FreeEntry(2), 1);
  ASSERT_NE(a.GetEntry(2), nullptr);
  EXPECT_EQ(a.GetEntry(2)[0], 9);
}

TEST_F(ImageArchiveTest, EntryNumbersOutsideTheDirectory) {
  CImageArchive a;
  ASSERT_EQ(a.Open(Write(WriteImageArchive(ThreeItems())).c_str()), 1);
  EXPECT_EQ(a.FreeEntry(1), 0);  // no directory yet
  ASSERT_EQ(a.Load(), 1);
  // With three entries the valid numbers are 1 to 3, which makes 0 and 4 the nearest misses on
  // either side.
  for (int n : {0, -1, 4, 1000}) {
    EXPECT_EQ(a.GetEntry(n), nullptr) << n;
    EXPECT_EQ(a.GetEntryName(n), nullptr) << n;
    EXPECT_EQ(a.FreeEntry(n), 0) << n;
    EXPECT_EQ(a.GetRecord(n), nullptr) << n;
  }
}

TEST_F(ImageArchiveTest, RefusesDamagedArchives) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*damage)(std::vector<uint8_t>&);
    int load;  // what Load gives
  };
  // The directory is three 40-byte records at the end of the file. A count of 4 therefore asks for
  // 40 bytes too many, and losing one byte already cuts the last record. The offset 0xFFFFFFF0
  // plus 120 would wrap to 104 in 32-bit arithmetic and look like a place inside the file.
  const Case cases[] = {
      {"magic other than LAUR", [](auto& b) { b[4] = 'X'; }, 0},
      {"header cut short", [](auto& b) { b.resize(30); }, 0},
      {"directory cut short", [](auto& b) { b.resize(b.size() - 1); }, 0},
      {"more entries than the file holds", [](auto& b) { Put32(b, 16, 4); }, 0},
      {"a count of 4 billion", [](auto& b) { Put32(b, 16, 0xFFFFFFFF); }, 0},
      {"directory beyond the end", [](auto& b) { Put32(b, 12, 0xFFFFFFF0); }, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = WriteImageArchive(ThreeItems());
    c.damage(bytes);
    CImageArchive a;
    ASSERT_EQ(a.Open(Write(bytes).c_str()), 1) << c.what;
    EXPECT_EQ(a.Load(), c.load) << c.what;
    // A failed Load must not leave a partial directory behind, so the count stays 0 and entry 1
    // cannot be reached.
    EXPECT_EQ(a.GetEntryCount(), 0) << c.what;
    EXPECT_EQ(a.GetEntry(1), nullptr) << c.what;
  }
}

TEST_F(ImageArchiveTest, EntriesOutsideTheFileReadAsNothing) {
  std::vector<uint8_t> bytes = WriteImageArchive(ThreeItems());
  // The header holds the directory's offset at byte 12, lowest byte first. Records in the file
  // count from 0, so record 0 is entry 1.
  const uint32_t directory = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | bytes[15] << 24;
  // Entry 1 is 4 bytes long, so starting 2 bytes before the end it would run 2 bytes past it.
  Put32(bytes, directory + 0 * 40 + 12, static_cast<uint32_t>(bytes.size()) - 2);  // offset near the end
  Put32(bytes, directory + 1 * 40 + 0, 0x7FFFFFFF);                                // size beyond the file
  Put32(bytes, directory + 2 * 40 + 0, 0);                                         // no data at all
  CImageArchive a;
  ASSERT_EQ(a.Open(Write(bytes).c_str()), 1);
  // Load still succeeds because the directory itself is whole; the bad sizes and offsets show up
  // when each entry is asked for.
  ASSERT_EQ(a.Load(), 1);
  EXPECT_EQ(a.GetEntry(1), nullptr);
  EXPECT_EQ(a.GetEntry(2), nullptr);
  EXPECT_EQ(a.GetEntry(3), nullptr);
}

TEST_F(ImageArchiveTest, AnEmptyArchiveLoadsWithNoEntries) {
  CImageArchive a;
  ASSERT_EQ(a.Open(Write(WriteImageArchive({})).c_str()), 1);
  EXPECT_EQ(a.Load(), 1);
  // Tells a loaded archive without entries from one that was never loaded, since the entry count
  // is 0 in both.
  EXPECT_TRUE(a.HasDirectory());
  EXPECT_EQ(a.GetEntryCount(), 0);
  EXPECT_EQ(a.GetEntry(1), nullptr);
}

TEST_F(ImageArchiveTest, OpenFailuresKeepTheirCause) {
  CImageArchive a;
  EXPECT_EQ(a.Open(LinuxPathToWindows((plivex_test::DataRoot() / "missing.zdf").string()).c_str()), 0);
  EXPECT_EQ(a.GetLastError(), CFileException::fileNotFound);
  EXPECT_FALSE(a.IsOpen());

  // A second copy of the program cannot open the archive the first one holds.
  const std::string path = Write(WriteImageArchive(ThreeItems()));
  CImageArchive first, second;
  ASSERT_EQ(first.Open(path.c_str()), 1);
  EXPECT_EQ(second.Open(path.c_str()), 0);
  EXPECT_EQ(second.GetLastError(), CFileException::sharingViolation);
  first.Close();
  // The object whose Open failed can be used again as soon as the other one lets go of the file.
  EXPECT_EQ(second.Open(path.c_str()), 1);
}

TEST_F(ImageArchiveTest, CloseFreesEverything) {
  CImageArchive a;
  ASSERT_EQ(a.Open(Write(WriteImageArchive(ThreeItems())).c_str()), 1);
  ASSERT_EQ(a.Load(), 1);
  ASSERT_NE(a.GetEntry(1), nullptr);
  a.Close();
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(a.GetEntryCount(), 0);
  EXPECT_TRUE(a.GetPath().IsEmpty());
  EXPECT_EQ(a.GetEntry(1), nullptr);
  a.Close();  // twice is harmless
}

}  // namespace
