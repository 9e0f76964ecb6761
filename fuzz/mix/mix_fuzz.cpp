// Mix files come from anywhere. Each input is loaded as the studio loads a mix: into the empty song New
// Mix made (its song pool reserved), with the studio's hooks (the old layout's pictures through the
// skin's picture reader) and its track loader, which finds the tracks a mix names beside it in a small
// folder of fixture tracks and runs their slots' effect chains. A failed load gives its message and
// leaves the song as it was; a mix that loads stores and loads back the same. No track is looked for
// outside the fixture folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/state/shell_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/studio_support.h"
#include "song/mix_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_support::UseUserMachineLimits(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_studio::StartFromNewMix();
  const fuzz_support::ScratchFolder& folder = fuzz_studio::Folder();
  fuzz_support::WriteWholeFile(folder.path / "input.mix", data, size);
  CSong* before = Shell().song;
  if (LoadMix((folder.windows + "input.mix").c_str()) == 1)
    fuzz_studio::StoresAndLoadsAgain("again.mix", LoadMix);
  else if (Shell().song != before)
    std::abort();
  fuzz_studio::GiveUpSong();
  return 0;
}
