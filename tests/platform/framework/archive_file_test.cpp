// Archives over real files: buffering, Flush followed by direct file access, Abort, Close and the
// file errors that reach the caller.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/framework/framework.h"
#include "tests/support/test_support.h"

namespace {

std::string TempPath(const std::string& name) { return (plivex_test::MakeTempDir("ar") / name).string(); }

}  // namespace

TEST(ArchiveFile, FlushThenDirectAccessContinuesAtTheLogicalPosition) {
  std::string path = TempPath("mixed.bin");
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store, 64);
    ar << static_cast<uint16_t>(0x1234);
    ar.Flush();
    file.Write("HELLO", 5);  // straight to the file, after what the archive held
    ar << static_cast<uint32_t>(0xCAFEF00D) << CString("tail");
    ar.Close();
    file.Close();
  }
  EXPECT_EQ(plivex_test::ReadBytes(path), (std::vector<uint8_t>{0x34, 0x12, 'H', 'E', 'L', 'L', 'O', 0x0D,
                                                                0xF0, 0xFE, 0xCA, 4, 't', 'a', 'i', 'l'}));

  CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
  CArchive ar(&file, CArchive::load, 64);
  uint16_t w;
  ar >> w;
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(ar.GetBytesLeft(), 14u);
  // The archive has read ahead into its buffer; Flush steps the file back to where the archive is.
  ar.Flush();
  EXPECT_EQ(file.GetPosition(), 2u);
  char hello[5];
  ASSERT_EQ(file.Read(hello, 5), 5u);
  EXPECT_EQ(std::string(hello, 5), "HELLO");
  uint32_t d;
  CString s;
  ar >> d >> s;
  EXPECT_EQ(d, 0xCAFEF00Du);
  EXPECT_EQ(s, "tail");
  EXPECT_EQ(ar.GetBytesLeft(), 0u);
  ar.Close();
}

TEST(ArchiveFile, AbortDropsPendingBytesCloseAndDestructionWriteThem) {
  std::string path = TempPath("a.bin");
  CFile file(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
  {
    CArchive ar(&file, CArchive::store);
    ar << static_cast<uint32_t>(1);
    ar.Abort();
  }
  EXPECT_EQ(file.GetLength(), 0u);
  {
    CArchive ar(&file, CArchive::store);
    ar << static_cast<uint32_t>(2);
  }
  EXPECT_EQ(file.GetLength(), 4u);
  // Destroyed by an exception on its way out: nothing is flushed.
  try {
    CArchive ar(&file, CArchive::store);
    ar << static_cast<uint32_t>(3);
    throw std::runtime_error("fails half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(file.GetLength(), 4u);
  {
    CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete);
    ar << static_cast<uint32_t>(4);
  }
  EXPECT_EQ(file.GetLength(), 4u);
}

TEST(ArchiveFile, ReadingARealFilePastItsEndIsEndOfFile) {
  std::string path = TempPath("short.bin");
  plivex_test::WriteBytes(path, {0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x01, 0x00, 'a', 'b'});
  CFile file(path.c_str(), CFile::modeRead);
  CArchive ar(&file, CArchive::load);
  CString s;
  try {
    ar >> s;
    ADD_FAILURE() << "read a string longer than the file";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

TEST(ArchiveFile, DiskFullReachesTheCallerAsItsCause) {
  // A file size limit makes writes fail the way a full disk does.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {1000, 1000};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string path = TempPath("full.bin");
  CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
  CArchive ar(&file, CArchive::store);
  std::vector<uint8_t> block(600, 0x5A);
  try {
    ar.Write(block.data(), 600);
    ar.Write(block.data(), 600);
    ar.Close();
    ADD_FAILURE() << "wrote past the limit";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
  }
  ar.Abort();
}
