// The waveIn-like capture device in manual mode: buffers filled in the order they were added and handed
// back to a window as MM_WIM_DATA or to a function as WIM_DATA; reset hands back what is left.
#include "platform/sound/wavein.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/messages.h"

namespace {

// Drives waveIn without a microphone: WaveInManualCapture feeds bytes into the queued buffers and
// returns how many it could place. The tests follow the order the API needs, which is open,
// prepare, add, start, capture, reset, unprepare, close, and check the error for some steps taken
// too early. Windows and sound state outlive a single test, so both are reset before and after it.
class ManualCapture : public ::testing::Test {
 protected:
  ManualCapture() {
    ResetWindowSystem();
    SoundResetForTests();
    SoundSetManualMode(true);
  }
  ~ManualCapture() override {
    SoundResetForTests();
    ResetWindowSystem();
  }
};

// Owns the sample memory and the headers pointing into it. The device keeps header addresses while
// they are queued, so neither vector may be resized and the object must stay alive until the
// reset.
struct Buffers {
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
  explicit Buffers(int n, DWORD bytes) : data(n, std::vector<char>(bytes)), headers(n) {
    for (int i = 0; i < n; ++i) {
      headers[i] = WAVEHDR{};
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = bytes;
    }
  }
};

TEST_F(ManualCapture, FullBuffersArriveAtTheWindowInOrder) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "WAVEClass";
  RegisterClass(&wc);
  HWND window = CreateWindow("WAVEClass", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HWAVEIN in = nullptr;
  const WAVEFORMATEX f = MakePcmFormat(44100, 1, 16);
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
            MMSYSERR_NOERROR);
  HWAVEIN second = nullptr;
  // One open handle holds the device, so even an open without a callback is refused.
  EXPECT_EQ(waveInOpen(&second, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  Buffers b(3, 8);
  for (WAVEHDR& h : b.headers) {
    ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const char sound[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  EXPECT_EQ(WaveInManualCapture(sound, 20), 0u);  // not started
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  // The 20 bytes split into 8 + 8 + 4: two buffers are full, and the third stays queued because it
  // is not.
  EXPECT_EQ(WaveInManualCapture(sound, 20), 20u);
  MSG m;
  std::vector<WAVEHDR*> arrived;
  // The range starts at MM_WIM_OPEN so that the message from opening is drained as well and only
  // data is collected.
  while (PeekMessage(&m, window, MM_WIM_OPEN, MM_WIM_DATA, PM_REMOVE)) {
    if (m.message == MM_WIM_DATA) {
      EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(in));
      arrived.push_back(reinterpret_cast<WAVEHDR*>(m.lParam));
    }
  }
  ASSERT_EQ(arrived, (std::vector<WAVEHDR*>{&b.headers[0], &b.headers[1]}));
  // The second buffer starts with the ninth byte, so nothing was lost between buffers.
  EXPECT_EQ(b.data[1][0], 9);
  EXPECT_EQ(b.headers[0].dwBytesRecorded, 8u);
  // An exact comparison, which also proves that WHDR_INQUEUE was cleared.
  EXPECT_EQ(b.headers[0].dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);  // the third, holding 4 bytes
  ASSERT_TRUE(PeekMessage(&m, window, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE));
  EXPECT_EQ(reinterpret_cast<WAVEHDR*>(m.lParam), &b.headers[2]);
  EXPECT_EQ(b.headers[2].dwBytesRecorded, 4u);
  for (WAVEHDR& h : b.headers) EXPECT_EQ(waveInUnprepareHeader(in, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_FALSE(WaveInManualOpen());
}

TEST_F(ManualCapture, FunctionCallbackAndChecks) {
  struct Seen {
    std::vector<UINT> messages;
  } seen;
  // The lambda captures nothing, so the unary plus below can turn it into a plain function
  // pointer; the instance value carries the address of seen instead.
  auto proc = [](HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<Seen*>(instance)->messages.push_back(message);
  };
  HWAVEIN in = nullptr;
  WAVEFORMATEX f = MakePcmFormat(44100, 1, 16);
  // A format query opens nothing, so it needs no handle to write to.
  EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  // The rate no longer equals 44100 * 2 = 88200, and the open rejects the inconsistent format.
  f.nAvgBytesPerSec = 1;
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  f = MakePcmFormat(44100, 1, 16);
  WaveInTestScript().open = MMSYSERR_ALLOCATED;
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  // The scripted result stays in force until cleared, and would fail the open below too.
  WaveInTestScript().open = 0;
  ASSERT_EQ(waveInOpen(&in, 0, &f, reinterpret_cast<DWORD_PTR>(+proc), reinterpret_cast<DWORD_PTR>(&seen),
                       CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  Buffers b(1, 4);
  EXPECT_EQ(waveInAddBuffer(in, &b.headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  waveInPrepareHeader(in, &b.headers[0], sizeof(WAVEHDR));
  waveInAddBuffer(in, &b.headers[0], sizeof(WAVEHDR));
  EXPECT_EQ(waveInUnprepareHeader(in, &b.headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  waveInStart(in);
  const char sound[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(WaveInManualCapture(sound, 6), 4u);  // no buffer for the rest
  waveInReset(in);
  waveInUnprepareHeader(in, &b.headers[0], sizeof(WAVEHDR));
  waveInClose(in);
  // The buffer filled at 4 bytes and was handed back then, so the reset adds no second WIM_DATA.
  EXPECT_EQ(seen.messages, (std::vector<UINT>{WIM_OPEN, WIM_DATA, WIM_CLOSE}));
}

}  // namespace
