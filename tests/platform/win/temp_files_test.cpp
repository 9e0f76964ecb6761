/*
 * Points the temporary folder at a fresh directory, opens two files there with the same stem and
 * suffix, and checks their names, place and contents. It then repeats the request with a folder
 * that does not exist.
 */
#include "platform/win/temp_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(UserTempFiles, EachIsNewInTheUsersTemporaryFolder) {
  std::string made = (fs::temp_directory_path() / "plivex-tmp-XXXXXX").string();
  ASSERT_NE(mkdtemp(made.data()), nullptr);
  plivex_test::ScopedTmpDir tmp(made);
  std::string a, b;
  std::FILE* fa = CreateUserTempFile("../dump one", ".raw", &a);
  std::FILE* fb = CreateUserTempFile("../dump one", ".raw", &b);
  tmp.Restore();
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  EXPECT_NE(a, b);
  for (const std::string& p : {a, b}) {
    EXPECT_EQ(fs::path(p).parent_path(), fs::path(made));  // the stem cannot climb out
    EXPECT_EQ(fs::path(p).extension(), ".raw");
    // The dots, slash and space of "../dump one" are dropped, leaving "dumpone".
    EXPECT_EQ(fs::path(p).filename().string().rfind("dumpone-", 0), 0u);
  }
  EXPECT_EQ(std::fputs("x", fa) >= 0, true);
  std::fclose(fa);
  std::fclose(fb);
  // Output is buffered, so the size is read after fclose.
  EXPECT_EQ(fs::file_size(a), 1u);
  fs::remove_all(made);

  plivex_test::ScopedTmpDir missing(made + "/missing");
  // Starts non-empty to prove that failure clears it.
  std::string none = "was";
  EXPECT_EQ(CreateUserTempFile("x", ".raw", &none), nullptr);
  EXPECT_TRUE(none.empty());
}

}  // namespace
