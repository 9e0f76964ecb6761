// Every test process gets its own empty data root, removed again at the end, so tests never share
// settings, registry or files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "plivex-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) {
    perror("mkdtemp");
    return 2;
  }
  setenv("PLIVEX_HOME", made, 1);
  setenv("PLIVEX_TESTING", "1", 1);
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();

  std::error_code ec;
  if (!std::getenv("PLIVEX_KEEP_TEST_HOME")) std::filesystem::remove_all(made, ec);
  return rc;
}
