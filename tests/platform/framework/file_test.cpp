// CFile, CMemFile, CStdioFile and the file exception's causes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/framework.h"
#include "tests/support/test_support.h"

namespace {

// Goes through MakeTempDir on each call, so a test calls it once and keeps the string to reach the
// same file again.
std::string TempPath(const std::string& name) { return (plivex_test::MakeTempDir("file") / name).string(); }

// Tries one open and reduces it to a cause, with none for success. The CFile is local, so a
// successful open is given up on return and cannot get in the way of the next attempt. A failure
// must also have put the path into the exception.
int OpenCause(const std::string& path, uint32_t flags) {
  CFile file;
  CFileException error;
  if (file.Open(path.c_str(), flags, &error)) return CFileException::none;
  EXPECT_EQ(error.m_strFileName, path.c_str());
  return error.m_cause;
}

}  // namespace

TEST(FileException, ErrnoMapsToTheFrameworksCauses) {
  struct Case {
    int err;
    int cause;
  };
  // Several errno values share a cause: a quota or a file size limit counts as a full disk just as
  // ENOSPC does. EPROTO has no cause of its own and falls through to generic.
  const Case cases[] = {
      {0, CFileException::none},
      {ENOENT, CFileException::fileNotFound},
      {ENOTDIR, CFileException::badPath},
      {ENAMETOOLONG, CFileException::badPath},
      {EMFILE, CFileException::tooManyOpenFiles},
      {ENFILE, CFileException::tooManyOpenFiles},
      {EACCES, CFileException::accessDenied},
      {EPERM, CFileException::accessDenied},
      {EROFS, CFileException::accessDenied},
      {EISDIR, CFileException::accessDenied},
      {EBADF, CFileException::invalidFile},
      {EMLINK, CFileException::directoryFull},
      {ESPIPE, CFileException::badSeek},
      {EIO, CFileException::hardIO},
      {EWOULDBLOCK, CFileException::sharingViolation},
      {ENOLCK, CFileException::lockViolation},
      {ENOSPC, CFileException::diskFull},
      {EDQUOT, CFileException::diskFull},
      {EFBIG, CFileException::diskFull},
      {EPROTO, CFileException::generic},
  };
  for (const Case& c : cases) EXPECT_EQ(CFileException::ErrnoToCause(c.err), c.cause) << "errno " << c.err;
  // The numbers callers compare against (disk full and directory full pick the save messages).
  EXPECT_EQ(CFileException::directoryFull, 8);
  EXPECT_EQ(CFileException::sharingViolation, 11);
  EXPECT_EQ(CFileException::diskFull, 13);
  EXPECT_EQ(CFileException::endOfFile, 14);
  EXPECT_EQ(CArchiveException::badSchema, 7);
}

TEST(File, OpenFailuresCarryTheirCause) {
  auto dir = plivex_test::MakeTempDir("open");
  EXPECT_EQ(OpenCause((dir / "missing.trk").string(), CFile::modeRead), CFileException::fileNotFound);
  // POSIX reports ENOENT both for a missing file and for a missing directory on the way to it, yet
  // the framework keeps them apart: fileNotFound above, badPath here.
  EXPECT_EQ(OpenCause((dir / "no" / "such.trk").string(), CFile::modeRead), CFileException::badPath);
  // On POSIX a plain read-only open of a directory succeeds, so the refusal has to come from
  // CFile.
  EXPECT_EQ(OpenCause(dir.string(), CFile::modeRead), CFileException::accessDenied);
  plivex_test::WriteBytes(dir / "plain", {1});
  EXPECT_EQ(OpenCause((dir / "plain" / "below").string(), CFile::modeRead), CFileException::badPath);
  try {
    // The constructor has no result to return, so it throws; the exception keeps the raw errno
    // next to the mapped cause.
    CFile file((dir / "missing").string().c_str(), CFile::modeRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_lOsError, ENOENT);
  }
}

TEST(File, ReadWriteSeekLengthAndTruncation) {
  std::string path = TempPath("data.bin");
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    file.Write("abcdef", 6);
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetPosition(), 6u);
    EXPECT_EQ(file.Seek(-2, CFile::end), 4u);
    char two[3] = {};
    EXPECT_EQ(file.Read(two, 5), 2u);  // short only at the end
    EXPECT_STREQ(two, "ef");
    file.SeekToBegin();
    EXPECT_EQ(file.Seek(1, CFile::current), 1u);
    try {
      // The position is 1 here, so the target would be -4.
      file.Seek(-5, CFile::current);
      ADD_FAILURE() << "seeked before the start";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_cause, CFileException::badSeek);
    }
    // Cuts "abcdef" to "abc"; the blocks below depend on these 3 bytes.
    file.SetLength(3);
    EXPECT_EQ(file.SeekToEnd(), 3u);
    file.Flush();
    EXPECT_EQ(file.GetFileName(), "data.bin");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
  {
    // modeNoTruncate keeps the content; plain modeCreate empties it.
    CFile keep(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    EXPECT_EQ(keep.GetLength(), 3u);
  }
  // The keep object had to be gone by now: it was opened without a share flag, so it held the file
  // exclusively and this open would have been refused.
  CFile empty(path.c_str(), CFile::modeCreate | CFile::modeWrite);
  EXPECT_EQ(empty.GetLength(), 0u);
  try {
    char c;
    // Reading a descriptor opened for writing fails with EBADF, which the table above maps to
    // invalidFile.
    empty.Read(&c, 1);
    ADD_FAILURE() << "read from a write-only file";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::invalidFile);
  }
}

// The opens happen in one process, so the refusal must work between file objects. Classic fcntl
// record locks belong to the process and would let the second open through.
TEST(File, ExclusiveHoldersRefuseEveryOtherOpenWithASharingViolation) {
  std::string path = TempPath("skin.zdf");
  plivex_test::WriteBytes(path, {1, 2, 3});
  {
    CFile holder(path.c_str(), CFile::modeRead);  // compatibility mode opens exclusively
    EXPECT_EQ(OpenCause(path, CFile::modeRead), CFileException::sharingViolation);
    // The newcomer's willingness to share does not help; the holder's exclusive mode decides.
    EXPECT_EQ(OpenCause(path, CFile::modeRead | CFile::shareDenyNone), CFileException::sharingViolation);
    EXPECT_EQ(OpenCause(path, CFile::modeCreate | CFile::modeWrite), CFileException::sharingViolation);
  }
  // A refused create did not truncate the file someone held.
  EXPECT_EQ(plivex_test::ReadBytes(path).size(), 3u);
  CFile a(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
  EXPECT_EQ(OpenCause(path, CFile::modeRead | CFile::shareDenyNone), CFileException::none);
  // The other way round: an exclusive request fails while a sharing holder is open, and succeeds
  // once that holder has closed.
  EXPECT_EQ(OpenCause(path, CFile::modeRead | CFile::shareExclusive), CFileException::sharingViolation);
  a.Close();
  EXPECT_EQ(OpenCause(path, CFile::modeRead | CFile::shareExclusive), CFileException::none);
}

TEST(File, RemoveDeletesOrRaises) {
  std::string path = TempPath("probe.wav");
  { CFile probe(path.c_str(), CFile::modeCreate | CFile::modeWrite); }
  CFile::Remove(path.c_str());
  EXPECT_FALSE(std::filesystem::exists(path));
  try {
    CFile::Remove(path.c_str());
    ADD_FAILURE() << "removed a missing file";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  }
}

TEST(MemFile, GrowsSeeksPastTheEndAndZeroFillsTheGap) {
  CMemFile file(16);
  file.Write("abc", 3);
  // Seeking past the end changes no length; the write at 40 does, making it 41 and leaving bytes 3
  // to 39 as zeros.
  file.Seek(40, CFile::begin);
  file.Write("z", 1);
  EXPECT_EQ(file.GetLength(), 41u);
  std::vector<uint8_t> bytes = file.CopyContents();
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[39], 0);
  EXPECT_EQ(bytes[40], 'z');
  file.SeekToBegin();
  char buf[64];
  EXPECT_EQ(file.Read(buf, 64), 41u);
  EXPECT_EQ(file.Read(buf, 64), 0u);
  // The position stood at 41 after the reads, so shortening the file has to pull it back to 2.
  file.SetLength(2);
  EXPECT_EQ(file.GetPosition(), 2u);
  EXPECT_EQ(file.GetLength(), 2u);
}

TEST(MemFile, FixedAndReadOnlyBuffersRefuseToGrow) {
  uint8_t fixed[4] = {1, 2, 3, 4};
  CMemFile f(fixed, 4);
  f.Write("xy", 2);
  EXPECT_EQ(fixed[0], 'x');
  f.Seek(0, CFile::end);
  // The position is 4, the end of the caller's array, so one more byte would need memory the file
  // may not allocate. That is a memory exception, while the read-only view below raises a file
  // exception.
  EXPECT_THROW(f.Write("!", 1), CMemoryException);

  const uint8_t data[3] = {7, 8, 9};
  CMemFile view(CMemFile::View{}, data, sizeof data);
  uint8_t out[3];
  EXPECT_EQ(view.Read(out, 3), 3u);
  EXPECT_EQ(out[2], 9);
  try {
    view.Write("!", 1);
    ADD_FAILURE() << "wrote into a read-only view";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::accessDenied);
  }
}

// Writing in text mode turns "\n" into "\r\n": the two strings have 24 characters and 3 line ends,
// so the file has 27 bytes.
TEST(StdioFile, TextLinesWithWindowsLineEnds) {
  std::string path = TempPath("roots.txt");
  {
    CStdioFile out(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    out.WriteString("C:\\Tracks\\\n");
    out.WriteString("\nD:\\Content\\\n");
  }
  EXPECT_EQ(plivex_test::ReadBytes(path).size(), std::string("C:\\Tracks\\\r\n\r\nD:\\Content\\\r\n").size());
  // A line ends at "\r\n" or a bare "\n". A lone "\r" stays in the text, and the last line counts
  // without a line end.
  plivex_test::WriteBytes(path, {'a', '\r', '\n', 'b', '\n', '\r', 'c'});
  CStdioFile in(path.c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeText);
  CString line;
  std::vector<std::string> lines;
  while (in.ReadString(line)) lines.push_back(line.str());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "\rc"}));

  CStdioFile again(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
  char buf[8];
  // The buffer form keeps the line end, folded to "\n", where the CString form drops it.
  ASSERT_NE(again.ReadString(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "a\n");
  // The position counts bytes in the file, "a\r\n", not the two characters returned, and the raw
  // Read below carries on from there with 'b'.
  EXPECT_EQ(again.GetPosition(), 3u);
  char raw[2];
  EXPECT_EQ(again.Read(raw, 2), 2u);
  EXPECT_EQ(raw[0], 'b');
}
