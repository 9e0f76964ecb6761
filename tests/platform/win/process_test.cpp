// Outside programs and the desktop's default program: the Exec line parser on .desktop texts, the
// lookup through a stubbed xdg-mime, and spawning with an argument vector.
#include "platform/win/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "tests/support/test_support.h"

namespace {

using Args = std::vector<std::string>;

TEST(DesktopExec, SplitsQuotesAndDropsFieldCodes) {
  struct Case {
    const char* exec;
    Args args;
  };
  // Two layers of escapes meet in these texts. The C++ literal "\"\\$HOME\\\\x\"" is the Exec text
  // "\$HOME\\x" with its quotes, and inside double quotes a backslash gives up the next character
  // as it is, so the argument is $HOME\x.
  const Case cases[] = {
      {"audacity %F", {"audacity"}},
      {"/usr/bin/audacity %u", {"/usr/bin/audacity"}},
      {"\"/opt/My Editor/ed\" --open %f", {"/opt/My Editor/ed", "--open"}},
      {"ed \"a \\\"quoted\\\" word\" %U", {"ed", "a \"quoted\" word"}},
      {"ed \"\\$HOME\\\\x\"", {"ed", "$HOME\\x"}},
      {"ed 100%% %i %c %k", {"ed", "100%"}},
      {"  sh   -c  'echo hi'  ", {"sh", "-c", "'echo", "hi'"}},  // no shell: quotes are text
      {"ed; echo $HOME %f", {"ed;", "echo", "$HOME"}},
      {"\"/opt/unclosed %f", {}},
      {"", {}},
  };
  // An empty list stands both for an empty line and for a quote that is never closed. The second
  // gives nothing at all, not the part read up to the end.
  for (const Case& c : cases) EXPECT_EQ(ParseDesktopExec(c.exec), c.args) << c.exec;
}

TEST(DesktopExec, ReadsExecOfTheDesktopEntryGroupOnly) {
  // Each neighbour is a trap: an Exec in the groups before and after, and keys that merely begin
  // or end with Exec. The right line has spaces around its equals sign and ends in \r\n, and both
  // must go, while quotes and field codes stay for ParseDesktopExec.
  const char* text =
      "[Desktop Action New]\nExec=wrong --new\n"
      "[Desktop Entry]\nName=Editor\nExecutable=nope\nTryExec=ed\nExec = \"/opt/ed\" %f\r\n"
      "[Other]\nExec=later\n";
  EXPECT_EQ(DesktopEntryExec(text), "\"/opt/ed\" %f");
  EXPECT_EQ(DesktopEntryExec("[Desktop Entry]\nName=x\n"), "");
}

// Gives each test its own folder of desktop entries, so that the answer depends on what the test
// writes with Entry and on its stubbed MIME query.
class DesktopDefault : public ::testing::Test {
 protected:
  DesktopDefault() {
    apps_ = plivex_test::MakeTempDir("apps");
    std::filesystem::create_directories(apps_ / "applications");
    setenv("XDG_DATA_HOME", apps_.c_str(), 1);
    // This folder is not created, so entries installed on the machine cannot satisfy a lookup.
    setenv("XDG_DATA_DIRS", (apps_ / "none").c_str(), 1);
  }
  // The stub outlives the test unless it is dropped, and one of them holds a reference to a local
  // of its test.
  ~DesktopDefault() override { SetMimeDefaultQueryForTests({}); }
  void Entry(const std::string& name, const std::string& exec) {
    std::ofstream(apps_ / "applications" / name)
        << "[Desktop Entry]\nType=Application\nExec=" << exec << "\n";
  }
  std::filesystem::path apps_;
};

TEST_F(DesktopDefault, ProgramOfTheDefaultEntry) {
  Entry("ed.desktop", "\"/opt/Sound Tools/ed\" --edit %U");
  Entry("sh.desktop", "sh -c %f");
  std::string asked;
  // The answer ends in a newline, as a command's output does, and must be trimmed before it can
  // name a file.
  SetMimeDefaultQueryForTests([&](const std::string& mime) {
    asked = mime;
    return std::string("ed.desktop\n");
  });
  EXPECT_EQ(DesktopDefaultProgram("audio/x-wav"), "/opt/Sound Tools/ed");
  EXPECT_EQ(asked, "audio/x-wav");
  // A bare name is found in PATH.
  SetMimeDefaultQueryForTests([](const std::string&) { return std::string("sh.desktop"); });
  const std::string sh = DesktopDefaultProgram("audio/x-wav");
  // Only the file name is compared, because the folder of sh differs between machines.
  EXPECT_EQ(std::filesystem::path(sh).filename(), "sh");
  EXPECT_EQ(sh[0], '/');
}

TEST_F(DesktopDefault, NothingWithoutAUsableEntry) {
  SetMimeDefaultQueryForTests([](const std::string&) { return std::string(""); });
  EXPECT_EQ(DesktopDefaultProgram("audio/x-wav"), "");
  SetMimeDefaultQueryForTests([](const std::string&) { return std::string("missing.desktop"); });
  EXPECT_EQ(DesktopDefaultProgram("audio/x-wav"), "");
  SetMimeDefaultQueryForTests([](const std::string&) { return std::string("../../etc/passwd"); });
  EXPECT_EQ(DesktopDefaultProgram("audio/x-wav"), "");
  // The entry exists, but its quote never closes, so the parser yields no arguments and there is
  // no program to name.
  Entry("open.desktop", "\"/opt/ed %f");
  SetMimeDefaultQueryForTests([](const std::string&) { return std::string("open.desktop"); });
  EXPECT_EQ(DesktopDefaultProgram("audio/x-wav"), "");
}

TEST(WinExec, TheWholeTextIsOneProgramPath) {
  Args seen;
  SetProgramSpawnerForTests([&](const Args& a) {
    seen = a;
    return true;
  });
  // By the Win32 convention a result above 31 means success, and 2 means file not found. The Z:
  // path becomes a Linux path, with "-x" still part of the file name.
  EXPECT_GT(WinExec("Z:\\opt\\My Tools\\ed.exe -x", SW_SHOW), 31u);
  EXPECT_EQ(seen, (Args{"/opt/My Tools/ed.exe -x"}));
  // A name without a folder is handed on unchanged, not joined to the current folder.
  EXPECT_GT(WinExec("Sndvol32.exe", SW_SHOW), 31u);
  EXPECT_EQ(seen, (Args{"Sndvol32.exe"}));
  EXPECT_EQ(WinExec("", SW_SHOW), 2u);
  SetProgramSpawnerForTests([](const Args&) { return false; });
  EXPECT_EQ(WinExec("ed", SW_SHOW), 2u);
  SetProgramSpawnerForTests({});
}

TEST(SpawnProgram, RunsWithoutAShell) {
  const auto dir = plivex_test::MakeTempDir("spawn");
  const auto marker = dir / "a b;touch x";
  // The argument reaches the program whole; a shell would have split it and run the second command.
  ASSERT_TRUE(SpawnProgram({"touch", marker.string()}));
  // SpawnProgram may return before touch has made the file, so this polls for up to 200 times 10
  // ms, about two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  EXPECT_FALSE(SpawnProgram({"/nonexistent/program"}));
  EXPECT_FALSE(SpawnProgram({}));
}

}  // namespace
