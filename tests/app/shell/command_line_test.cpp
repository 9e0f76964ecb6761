// The command-line rule: quotes, case, both kinds, paths that do not exist or do not fit, and
// relative paths made absolute before start-up moves the current folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "platform/win/paths.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// ParseCommandLine leaves its result in Shell(), which outlives a test, so the fixture clears that
// state around each one and supplies a fresh folder of one-byte files.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetPathState();
    folder = plivex_test::MakeTempDir("cmdline");
    for (const char* name : {"Song.mix", "lower.Mix", "Beat.trk", "both.mix.trk"})
      std::ofstream(folder / name) << "x";
  }
  void TearDown() override { ResetShellState(); }

  // The tests pass in Linux paths but the shell stores the Windows form, so expected values go
  // through the same conversion.
  std::string Windows(const char* name) const { return LinuxPathToWindows((folder / name).string()); }

  fs::path folder;
};

struct LineCase {
  const char* name;
  std::string line;
  bool mix;
  bool track;
};

TEST_F(CommandLine, TakesMixAndTrackPathsByTheirExtension) {
  const std::string song = (folder / "Song.mix").string();
  const LineCase cases[] = {
      {"unquoted path kept whole", song, true, false},
      {"quoted path", "\"" + song + "\"", true, false},
      {"mixed-case extension", (folder / "lower.Mix").string(), true, false},
      {"track", (folder / "Beat.trk").string(), false, true},
      {"both extensions", (folder / "both.mix.trk").string(), true, true},
      {"missing file, named for its not-found message", (folder / "Gone.mix").string(), true, false},
      {"one character", "x", false, false},
      {"only quotes", "\"\"", false, false},
      {"no extension", folder.string(), false, false},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // mixPath, mixGiven and trackPath outlive a call; without this reset a path from the previous
    // case could satisfy or spoil the next one.
    ResetShellState();
    ParseCommandLine(c.line.c_str());
    EXPECT_EQ(Shell().mixPath[0] != '\0', c.mix) << Shell().mixPath;
    EXPECT_EQ(Shell().mixGiven, c.mix ? 1 : 0);
    EXPECT_EQ(Shell().trackPath[0] != '\0', c.track) << Shell().trackPath;
  }
  ResetShellState();
  ParseCommandLine(song.c_str());
  // The path opened keeps its case.
  EXPECT_EQ(std::string(Shell().mixPath), Windows("Song.mix"));
}

TEST_F(CommandLine, RelativePathBecomesAbsoluteAtOnce) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  ResetPathState();
  ParseCommandLine("Song.mix");
  // Returning before the check lets later tests start from the old folder even when the comparison
  // fails.
  ASSERT_EQ(chdir(cwd), 0);
  ResetPathState();
  EXPECT_EQ(std::string(Shell().mixPath), Windows("Song.mix"));
}

TEST_F(CommandLine, PathThatDoesNotFitIsNoPath) {
  // The name alone has 304 characters, past the 260 of MAX_PATH. A missing .mix file that fits is
  // still accepted, so it is the length that refuses this one.
  const std::string longName = std::string(300, 'a') + ".mix";
  ParseCommandLine((folder / longName).string().c_str());
  EXPECT_EQ(Shell().mixPath[0], '\0');
  EXPECT_EQ(Shell().mixGiven, 0);
  ParseCommandLine("");
  EXPECT_EQ(Shell().trackPath[0], '\0');
}

// The result is what is left of 2000 ms: 300 ms gone leaves 1700. Across the clock wrap,
// 0xFFFFFF00 to 0x64 is 0x164 = 356 ms, leaving 1644.
TEST(SplashWait, KeepsTheStartUpPictureTwoSeconds) {
  EXPECT_EQ(SplashWaitMs(1000, 1300), 1700u);
  // Here 2500 ms have passed, and a plain unsigned 2000 - 2500 would wrap to a huge wait, so the
  // answer has to stop at 0.
  EXPECT_EQ(SplashWaitMs(1000, 3500), 0u);
  EXPECT_EQ(SplashWaitMs(1000, 3000), 0u);
  // Across the wrap of the 32-bit clock.
  EXPECT_EQ(SplashWaitMs(0xFFFFFF00u, 0x00000064u), 2000u - 0x164u);
}

}  // namespace
