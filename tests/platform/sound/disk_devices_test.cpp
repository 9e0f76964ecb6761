// The stand-ins over SDL's disk audio driver: what each device plays ends up in the output file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/asio.h"
#include "platform/sound/dsound.h"
#include "platform/sound/wavein.h"
#include "platform/sound/waveout.h"
#include "tests/support/test_support.h"

namespace {

// Points SDL at its disk driver before a device is opened, since SDL reads these variables when it
// opens one. The delay of 1 ms replaces real-time pacing, so seconds of sound take far less. The
// reset on both sides keeps device state from passing between tests.
class DiskSound : public ::testing::Test {
 protected:
  DiskSound() {
    SoundResetForTests();
    path_ = plivex_test::MakeTempDir("disk") / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
  }
  ~DiskSound() override { SoundResetForTests(); }

  uintmax_t FileBytes() const {
    std::error_code ec;
    // The file may not exist yet; the error code form gives 0 then instead of throwing.
    const uintmax_t size = std::filesystem::file_size(path_, ec);
    return ec ? 0 : size;
  }

  // Lets the device play on until it has played `bytes` more (and what the file lags behind it), counted
  // in the file, not in time: the silence it played before is as long as this thread took to get here.
  void PlayOn(uintmax_t bytes) const {
    // For 8192 bytes this waits until the file has grown by 73728.
    const uintmax_t until = FileBytes() + bytes + 65536;
    while (FileBytes() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::vector<int16_t> Samples() {
    const std::vector<uint8_t> bytes = plivex_test::ReadBytes(path_);
    std::vector<int16_t> s(bytes.size() / 2);
    // Joins two bytes, low byte first, without relying on the machine's byte order.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
  }

  // The samples from the first non-zero one on.
  std::vector<int16_t> Sound() {
    // The device writes zeros before a test's sound begins, in an unknown amount. Cutting them off
    // lets tests compare from index 0, but only if their own first sample is not zero. If nothing
    // sounded the result is empty, so callers check the size before they index.
    std::vector<int16_t> s = Samples();
    size_t first = 0;
    while (first < s.size() && s[first] == 0) ++first;
    return std::vector<int16_t>(s.begin() + static_cast<long>(first), s.end());
  }

  std::filesystem::path path_;
};

TEST_F(DiskSound, PrimaryBufferLoops) {
  // 4096 bytes are 1024 stereo frames of 4 bytes.
  DirectSoundTestScript().primaryBytes = 4096;
  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_WRITEPRIMARY), DS_OK);
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  ASSERT_EQ(buffer->SetFormat(&f), DS_OK);
  void* a = nullptr;
  DWORD na = 0;
  // DSBLOCK_ENTIREBUFFER makes the byte count of 0 irrelevant; na receives the real size.
  ASSERT_EQ(buffer->Lock(0, 0, &a, &na, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  int16_t* s = static_cast<int16_t*>(a);
  // The values run from 1 to 1024 and are never zero, so Sound() starts exactly at the first
  // frame.
  for (DWORD i = 0; i < na / 2; ++i) s[i] = static_cast<int16_t>(i / 2 + 1);  // frame number + 1, both sides
  buffer->Unlock(a, na, nullptr, 0);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  PlayOn(4096 * 2);
  buffer->Stop();
  buffer->Release();
  ds->Release();
  const std::vector<int16_t> sound = Sound();
  ASSERT_GE(sound.size(), 2048u * 2);
  // Covers two rounds. At i = 2048 the frame is 1024, which wraps to 0, and the value expected is
  // 1 again.
  for (size_t i = 0; i < 2048 * 2; ++i) ASSERT_EQ(sound[i], static_cast<int16_t>((i / 2) % 1024 + 1)) << i;
}

// While held the cursor stands still (a device thread that runs late shows nothing either way); after, it
// moves on.
TEST_F(DiskSound, HeldOutputStandsStill) {
  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_WRITEPRIMARY), DS_OK);
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  ASSERT_EQ(buffer->SetFormat(&f), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD held = 0;
  {
    // Holds the output for this block only; the loop after it relies on the release at the closing
    // brace.
    SoundOutputHold hold;
    buffer->GetCurrentPosition(&held, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DWORD later = 0;
    buffer->GetCurrentPosition(&later, nullptr);
    EXPECT_EQ(later, held);
  }
  // Polls until the cursor leaves the held position, so a late device thread only makes the test
  // slower.
  for (DWORD now = held; now == held;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    buffer->GetCurrentPosition(&now, nullptr);
  }
  buffer->Stop();
  buffer->Release();
  ds->Release();
}

TEST_F(DiskSound, WaveOutPlaysQueuedHeaders) {
  struct Loop {
    // 512 samples are 1024 bytes, the length given to each header. The opposite signs show in the
    // file which header was playing.
    std::vector<int16_t> a = std::vector<int16_t>(512, 1000);
    std::vector<int16_t> b = std::vector<int16_t>(512, -1000);
    WAVEHDR ha{}, hb{};
    // Counted up in the notification and polled by the test's own thread, hence atomic.
    std::atomic<int> done{0};
  } loop;
  loop.ha.lpData = reinterpret_cast<char*>(loop.a.data());
  loop.ha.dwBufferLength = 1024;
  loop.hb.lpData = reinterpret_cast<char*>(loop.b.data());
  loop.hb.dwBufferLength = 1024;
  auto proc = [](HWAVEOUT wave, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* l = reinterpret_cast<Loop*>(instance);
    // fetch_add returns the count before adding, so once the test stores 1000 a finished header is
    // not queued again. Other messages leave at the first condition and are not counted.
    if (message != WOM_DONE || l->done.fetch_add(1) > 200) return;
    waveOutWrite(wave, reinterpret_cast<WAVEHDR*>(param1) == &l->ha ? &l->hb : &l->ha, sizeof(WAVEHDR));
  };
  HWAVEOUT wave = nullptr;
  const WAVEFORMATEX f = MakePcmFormat(44100, 2, 16);
  // The plus sign turns the captureless lambda into a plain function pointer, which can then be
  // cast to an integer.
  ASSERT_EQ(waveOutOpen(&wave, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(+proc),
                        reinterpret_cast<DWORD_PTR>(&loop), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  waveOutPrepareHeader(wave, &loop.ha, sizeof(WAVEHDR));
  waveOutPrepareHeader(wave, &loop.hb, sizeof(WAVEHDR));
  // Only the first header is queued by hand; the second enters from the first one's notification.
  waveOutWrite(wave, &loop.ha, sizeof(WAVEHDR));
  while (loop.done.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Has to come before the reset, which hands queued headers back through the same notification.
  loop.done.store(1000);  // no more re-queueing
  EXPECT_EQ(waveOutReset(wave), MMSYSERR_NOERROR);
  waveOutUnprepareHeader(wave, &loop.ha, sizeof(WAVEHDR));
  waveOutUnprepareHeader(wave, &loop.hb, sizeof(WAVEHDR));
  EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
  const std::vector<int16_t> sound = Sound();
  ASSERT_GE(sound.size(), 512u * 8);
  // Eight blocks of 512 samples: block 0 is 1000, block 1 is -1000, and so on in turn.
  for (size_t i = 0; i < 512 * 8; ++i) ASSERT_EQ(sound[i], (i / 512) % 2 ? -1000 : 1000) << i;
}

TEST_F(DiskSound, AsioPlaysTheHalvesInTurn) {
  ASSERT_EQ(AsioOpenDriver(0), ASIO_DRIVER_OPENED);
  ASSERT_EQ(ASIOInit(nullptr), ASE_OK);
  // The switch callback receives no context pointer and its lambda captures nothing, so the
  // counter is static.
  static std::atomic<int> switches{0};
  ASIOCallbacks callbacks{[](int32_t, ASIOBool) { ++switches; }, nullptr, nullptr, nullptr};
  ASIOBufferInfo buffers[2] = {{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
  ASSERT_EQ(ASIOCreateBuffers(buffers, 2, 256, &callbacks), ASE_OK);
  for (int half = 0; half < 2; ++half) {
    for (int c = 0; c < 2; ++c) {
      int32_t* s = static_cast<int32_t*>(buffers[c].buffers[half]);
      // The driver takes 32-bit samples and the file holds 16-bit ones, so the value sits in the
      // upper half: 2000 * 65536 comes out as 2000. The second channel is negated to expose
      // swapped sides.
      for (int i = 0; i < 256; ++i) s[i] = (half ? 3000 : 2000) * (c ? -1 : 1) * 65536;
    }
  }
  ASSERT_EQ(ASIOSetSampleRate(22050.0), ASE_OK);
  ASSERT_EQ(ASIOStart(), ASE_OK);
  while (switches.load() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ASIOStop(), ASE_OK);
  ASIODisposeBuffers();
  ASIOExit();
  AsioCloseDriver();
  const std::vector<int16_t> sound = Sound();
  ASSERT_GE(sound.size(), 256u * 2 * 4);
  // The callback refills nothing, so the halves keep their values: frames 0 to 255 give 2000, 256
  // to 511 give 3000, then 2000 again.
  for (size_t frame = 0; frame < 256 * 4; ++frame) {
    const int16_t left = (frame / 256) % 2 ? 3000 : 2000;
    ASSERT_EQ(sound[2 * frame], left) << frame;
    ASSERT_EQ(sound[2 * frame + 1], -left) << frame;
  }
}

TEST_F(DiskSound, CaptureReadsTheInputFile) {
  const std::filesystem::path input = path_.parent_path() / "in.raw";
  std::vector<uint8_t> recorded(4096);
  // Gives 1, 8, 15 and so on. As 7 is odd, the pattern repeats only after 256 bytes, so a shifted
  // or dropped byte shows up.
  for (size_t i = 0; i < recorded.size(); ++i) recorded[i] = static_cast<uint8_t>(i * 7 + 1);
  plivex_test::WriteBytes(input, recorded);
  // Set before waveInOpen, because SDL looks up the input file when the device opens.
  setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
  struct Seen {
    std::atomic<int> full{0};
  } seen;
  auto proc = [](HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    if (message == WIM_DATA) ++reinterpret_cast<Seen*>(instance)->full;
  };
  HWAVEIN in = nullptr;
  const WAVEFORMATEX f = MakePcmFormat(44100, 1, 16);
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(+proc),
                       reinterpret_cast<DWORD_PTR>(&seen), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<char> data(2048);
  WAVEHDR h{};
  h.lpData = data.data();
  h.dwBufferLength = 2048;
  waveInPrepareHeader(in, &h, sizeof(WAVEHDR));
  waveInAddBuffer(in, &h, sizeof(WAVEHDR));
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  while (seen.full.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stops the capture and takes buffers back, so that the header may be unprepared and the device
  // closed.
  waveInReset(in);
  waveInUnprepareHeader(in, &h, sizeof(WAVEHDR));
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  // Only one header of 2048 bytes was queued, so just the first half of the input is compared.
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()),
            std::vector<uint8_t>(recorded.begin(), recorded.begin() + 2048));
}

}  // namespace
