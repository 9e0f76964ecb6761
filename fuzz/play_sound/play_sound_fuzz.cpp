// The sounds PlaySound plays are WAV files on disk (the studio's own and those beside a mix). Any bytes
// as such a file: a file that plays has a playable PCM format and hands the device no more bytes than
// the file holds; the sound is played to its end on the manual device and stopped, and one that is
// refused leaves no device open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/sound/playsound.h"
#include "platform/sound/sound_device.h"
#include "platform/sound/waveout.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::ScratchFolder folder("plivex-playsound-fuzz");
  static const bool manual = (SoundSetManualMode(true), true);
  (void)manual;
  fuzz_support::WriteWholeFile(folder.path / "sound.wav", data, size);
  const std::string path = folder.windows + "sound.wav";

  if (PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT)) {
    Check(WaveOutManualOpen());
    Check(IsPlayablePcm(WaveOutManualFormat()));
    Check(WaveOutManualQueued() == 1);
    Check(SoundIsPlaying());
    // A second sound does not cut in while the first plays.
    Check(!PlaySound(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP));
    std::vector<uint8_t> played(size);
    const WAVEHDR* done = WaveOutManualDone(played.data(), static_cast<DWORD>(played.size()));
    Check(done != nullptr && done->dwBufferLength <= size);
    Check(!SoundIsPlaying());
  } else {
    Check(!WaveOutManualOpen());
  }
  PlaySound(nullptr, nullptr, 0);
  Check(!WaveOutManualOpen());
  return 0;
}
