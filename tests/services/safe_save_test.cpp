// Saving through a temporary file: a new file, a replaced one, every failure leaving the old file whole
// with nothing left beside it, paths that cannot be written, and the message for each cause.
#include "services/safe_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/win/paths.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Directory iteration has no specified order, so the names are sorted to compare with a fixed
// list. Only the last path part is kept, which lets tests write plain names such as "a.prf".
std::vector<fs::path> Listing(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The lambda holds its own copy of the text, because a row in a test table calls it long after the
// argument is gone.
auto Writes(const std::string& text) {
  return [text](CFile& file) { file.Write(text.data(), static_cast<uint32_t>(text.size())); };
}

std::string Text(const fs::path& p) {
  const std::vector<uint8_t> b = plivex_test::ReadBytes(p);
  return std::string(b.begin(), b.end());
}

// One temporary folder is known by two spellings: folder_ for looking at the disk directly,
// windowsFolder_ for the paths given to the save. The latter ends in a backslash, so Path() only
// has to append a name.
class SafeSave : public ::testing::Test {
 protected:
  SafeSave() : folder_(plivex_test::MakeTempDir("save")) {
    // The fault hook outlives a single test, so it is emptied on both sides of each one.
    SetSafeSaveFaultForTests({});
    windowsFolder_ = LinuxPathToWindows(folder_.string()) + "\\";
  }
  ~SafeSave() override {
    SetSafeSaveFaultForTests({});
    ClearDriveTypeOverrides();
  }
  CString Path(const char* name) const { return CString(windowsFolder_ + name); }

  fs::path folder_;
  std::string windowsFolder_;
};

TEST_F(SafeSave, WritesANewFileThenReplacesIt) {
  SaveOutcome out = SaveFileSafely(Path("a.prf"), Writes("first"));
  EXPECT_TRUE(out.Saved());
  EXPECT_EQ(Text(folder_ / "a.prf"), "first");
  out = SaveFileSafely(Path("A.PRF"), Writes("second, longer"));  // found without regard to case
  EXPECT_TRUE(out.Saved());
  EXPECT_EQ(Text(folder_ / "a.prf"), "second, longer");
  // One entry under its first spelling shows that "A.PRF" replaced the file instead of adding a
  // second, and that no temporary file stayed.
  EXPECT_EQ(Listing(folder_), std::vector<fs::path>{"a.prf"});
}

TEST_F(SafeSave, EveryFailureKeepsTheOldFileAndLeavesNothingBeside) {
  // Every row is checked against this same file, so the test stops here if it cannot be made.
  ASSERT_TRUE(SaveFileSafely(Path("keep.mix"), Writes("old content")).Saved());
  struct Row {
    const char* name;
    // Runs as the save's writer; an exception from it stands for a failure midway through writing.
    std::function<void(CFile&)> write;
    // Installed as the save's fault hook; null means the writer alone causes the failure.
    std::function<void()> fault;
    int cause;
  };
  const Row rows[] = {
      {"disk full while writing",
       [](CFile& f) {
         // Some bytes go out before the throw, so there is partial output to discard.
         f.Write("par", 3);
         ThrowFileException(CFileException::diskFull, 28);
       },
       nullptr, CFileException::diskFull},
      {"directory full", Writes("new"), [] { ThrowFileException(CFileException::directoryFull); },
       CFileException::directoryFull},
      {"archive error", [](CFile&) { ThrowArchiveException(CArchiveException::generic); }, nullptr,
       CFileException::generic},
      {"out of memory", [](CFile&) { ThrowMemoryException(); }, nullptr, CFileException::generic},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Set on every pass, null included, so the directoryFull fault of the second row does not
    // carry over into the third.
    SetSafeSaveFaultForTests(r.fault);
    const SaveOutcome out = SaveFileSafely(Path("keep.mix"), r.write);
    EXPECT_EQ(out.result, SaveResult::kFailed);
    EXPECT_EQ(out.cause, r.cause);
    EXPECT_EQ(Text(folder_ / "keep.mix"), "old content");
    EXPECT_EQ(Listing(folder_), std::vector<fs::path>{"keep.mix"});
  }
}

TEST_F(SafeSave, PathsThatCannotBeWrittenAreNotOpened) {
  // Shared by all four saves and checked once at the end: a path refused as kNotOpened must never
  // reach the writer.
  bool called = false;
  auto write = [&called](CFile&) { called = true; };
  EXPECT_EQ(SaveFileSafely(Path("missing\\x.prf"), write).result, SaveResult::kNotOpened);
  EXPECT_EQ(SaveFileSafely("", write).result, SaveResult::kNotOpened);
  EXPECT_EQ(SaveFileSafely("C:\\bad|name", write).result, SaveResult::kNotOpened);
  SetDriveTypeOverride('C', DRIVE_CDROM);
  EXPECT_EQ(SaveFileSafely("C:\\on-cd.prf", write).result, SaveResult::kNotOpened);
  EXPECT_FALSE(called);
}

TEST(SaveErrors, CauseChoosesTheMessage) {
  EXPECT_EQ(SaveErrorStringId(CFileException::directoryFull), 29u);
  EXPECT_EQ(SaveErrorStringId(CFileException::diskFull), 28u);
  // Only the two "full" causes have their own string; these four share 30.
  for (int cause : {CFileException::generic, CFileException::accessDenied, CFileException::hardIO,
                    CFileException::sharingViolation})
    EXPECT_EQ(SaveErrorStringId(cause), 30u) << cause;
}

}  // namespace
