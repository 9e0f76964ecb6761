/*
 * Sets the environment variables that choose the data folder and checks which path comes back and
 * that the folder then exists. PLIVEX_HOME is taken first, then XDG_DATA_HOME, then HOME.
 */
#include "platform/win/data_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Puts an environment variable back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag tells an unset variable from an empty one.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(DataRootTest, ChosenFromTheEnvironmentAndMadeOnFirstUse) {
  const std::string base = plivex_test::MakeTempDir("roots").string();
  {
    ScopedEnv home("PLIVEX_HOME", (base + "/own/home/").c_str());
    EXPECT_EQ(DataRootFolder(), base + "/own/home");
    EXPECT_TRUE(fs::is_directory(base + "/own/home"));
  }
  {
    ScopedEnv home("PLIVEX_HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", (base + "/xdg").c_str());
    EXPECT_EQ(DataRootFolder(), base + "/xdg/plivex-studio");
    EXPECT_TRUE(fs::is_directory(base + "/xdg/plivex-studio"));
  }
  {
    // An empty PLIVEX_HOME counts as unset, and a relative XDG_DATA_HOME is passed over.
    ScopedEnv home("PLIVEX_HOME", "");
    ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv user("HOME", (base + "/user").c_str());
    EXPECT_EQ(DataRootFolder(), base + "/user/.local/share/plivex-studio");
    EXPECT_TRUE(fs::is_directory(base + "/user/.local/share/plivex-studio"));
  }
  EXPECT_EQ(DataRootFolder(), plivex_test::DataRoot().string());
}

}  // namespace
