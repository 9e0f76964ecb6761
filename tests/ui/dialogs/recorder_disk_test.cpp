// The recorder over a real SDL capture device: SDL's disk audio driver reads a known input file (a
// tone burst between silences), and the take must hold the same samples. Each test runs in a process
// of its own, so the driver chosen here is the one SDL starts with.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/soundobj/audio_object.h"
#include "audio/synth/performance.h"
#include "platform/sound/sound_device.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "tests/support/test_support.h"
#include "ui/dialogs/recorder.h"

namespace {

// Sends a known signal through the recorder from the capture device to the finished take and
// compares the two. The samples are written to a raw file, the environment points SDL's disk
// driver at it before a device is opened, and messages are pumped by hand until enough buffers are
// written. The take is then reopened as an AudioObject, lined up with the source and compared.
LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST(RecorderDiskTest, TakeEqualsTheInputFileOfTheDefaultDevice) {
  const std::filesystem::path folder = plivex_test::MakeTempDir("recorder-disk");
  const std::filesystem::path input = folder / "in.raw";
  // The signal is 8820 zeros, 22050 samples of a 440 Hz sine with peak 9000, and 8820 zeros again:
  // 0.2, 0.5 and 0.2 seconds at 44100 Hz, 39690 samples in all.
  std::vector<int16_t> samples(8820, 0);
  for (int i = 0; i < 22050; ++i)
    samples.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440.0 * i / 44100.0)));
  samples.resize(samples.size() + 8820, 0);
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Low byte first: the sample -2, 0xFFFE, is written as FE FF.
    bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  plivex_test::WriteBytes(input, bytes);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", (folder / "out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);

  ResetShellState();
  ResetWindowSystem();
  SoundResetForTests();
  ScopedManualClock clock;
  WNDCLASSA wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = "RecorderDiskMain";
  RegisterClass(&wc);
  Shell().mainWindowHandle =
      CreateWindowEx(0, "RecorderDiskMain", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  CPerformance perf;
  // Trimming or gain would change the take; with both off, the silences and levels can be compared
  // one to one.
  perf.trimSilence = 0;
  perf.gainAdjustment = 0;
  Shell().performance = &perf;

  ASSERT_EQ(OpenRecorder(), 1);
  ASSERT_TRUE(GetRecorderState().monitoring);
  StopInputMonitor();
  ASSERT_EQ(StartRecording(), 1);
  // 39690 / 1024 gives 38, plus 2 makes 40 buffers. At 1024 samples each that is 40960, enough for
  // the whole signal.
  const int wanted = static_cast<int>(samples.size() / 1024) + 2;
  // Each round sleeps at least 1 ms, so a stalled device ends the loop after a minute or more and
  // fails the check below.
  for (int round = 0; round < 60000 && GetRecorderState().buffersWritten < wanted; ++round) {
    MSG m{};
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(GetRecorderState().buffersWritten, wanted);
  StopRecording();
  MSG m{};
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);

  AudioObject* take = AudioObjectOpenFile(GetRecorderState().takePath.c_str());
  ASSERT_NE(take, nullptr);
  ASSERT_EQ(AudioObjectGetError(take), 0);
  std::vector<int16_t> recorded(static_cast<size_t>(AudioObjectGetLength(take)));
  // Carries the room available into the read and the number of samples obtained out of it; the
  // vector is then cut to that.
  int32_t count = static_cast<int32_t>(recorded.size());
  AudioObjectRead16(take, recorded.data(), &count);
  AudioObjectDestroy(take);
  recorded.resize(static_cast<size_t>(count));
  ASSERT_GE(recorded.size(), samples.size());

  // Aligned where the cross-correlation peaks, then sample for sample within 1 LSB.
  size_t best = 0;
  double bestSum = -1e300;
  // Offsets stop where the full signal would no longer fit into the take, or at 8192.
  for (size_t offset = 0; offset + samples.size() <= recorded.size() && offset < 8192; ++offset) {
    double sum = 0.0;
    // Only the burst is summed, as silence adds nothing. Every seventh sample gives 3150 products
    // per offset.
    for (size_t i = 8820; i < 8820 + 22050; i += 7)
      sum += static_cast<double>(samples[i]) * recorded[offset + i];
    if (sum > bestSum) {
      bestSum = sum;
      best = offset;
    }
  }
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(recorded[best + i], samples[i], 1) << i;

  ResetRecorderForTests();
  // The performance object is local to the test, so the shell's pointer is cleared before it goes.
  Shell().performance = nullptr;
  SoundResetForTests();
  ResetWindowSystem();
  std::filesystem::remove_all(folder);
}

}  // namespace
