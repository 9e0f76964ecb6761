// The recording studio's recorder over the manual-mode capture device: the take's bytes, the silence
// stop inside its message box, trim and gain of a known burst, a full disk, a capture that stops
// midway, no input device, the blink and beep on the record timer, playback and its poll, saving the
// take and reading it back; and the two option dialogs through the scripted answerer.
#include "ui/dialogs/recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/soundobj/audio_object.h"
#include "audio/synth/performance.h"
#include "effects/dsp/level_trim.h"
#include "platform/sound/playsound.h"
#include "platform/sound/sound_device.h"
#include "platform/sound/wavein.h"
#include "platform/sound/waveout.h"
#include "platform/widgets/answerer.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/wintime.h"
#include "resources/strings.h"
#include "services/level_math.h"
#include "song/preferences.h"
#include "tests/support/test_support.h"
#include "ui/dialogs/recording_options.h"

namespace {

using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;
using plivex_widgets::FileDialogDriver;

// The tests call RecordingStudioProc themselves where they need it, so this window only has to
// exist and give default answers.
LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Runs until the queue is empty, so messages posted while one is being dispatched are handled in
// the same call. A handler may open a message box in here, which is why tests queue their answers
// before feeding samples.
void Pump() {
  MSG m{};
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// A path that cannot be converted and a file that cannot be opened both give an empty vector, so
// callers check the size before they index into the result.
std::vector<uint8_t> ReadAll(const std::string& windowsPath) {
  std::string host;
  if (!WindowsPathToLinux(windowsPath, host)) return {};
  std::ifstream in(host, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first, without a bounds check: the caller must know that at + 3 is
// inside the vector. The top byte is widened to unsigned first because a shift by 24 could
// otherwise reach the sign bit of int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& file) {
  std::vector<int16_t> out;
  if (file.size() < kTakeHeaderBytes) return out;
  // The data size stands at offset 42 of the take's header. Taking the smaller of it and the bytes
  // really present keeps the copy below inside the file even when the header claims more.
  const uint32_t n =
      std::min<uint32_t>(Le32(file, 42), static_cast<uint32_t>(file.size() - kTakeHeaderBytes));
  out.resize(n / 2);
  std::memcpy(out.data(), file.data() + kTakeHeaderBytes, out.size() * 2);
  return out;
}

// The samples of a WAV file of any header layout, through the sound objects.
std::vector<int16_t> ReadWave(const std::string& windowsPath) {
  AudioObject* in = AudioObjectOpenFile(windowsPath.c_str());
  std::vector<int16_t> out;
  // An object can come back and still carry an error, and it has to be destroyed in that case too.
  if (!in || AudioObjectGetError(in)) {
    if (in) AudioObjectDestroy(in);
    return out;
  }
  out.resize(static_cast<size_t>(AudioObjectGetLength(in)));
  // The count goes in as the room in the vector and comes back as what was read, so the vector is
  // cut to it afterwards. A negative count becomes an empty result.
  int32_t count = static_cast<int32_t>(out.size());
  AudioObjectRead16(in, out.data(), &count);
  out.resize(static_cast<size_t>(std::max(count, 0)));
  AudioObjectDestroy(in);
  return out;
}

// Silence, a 440 Hz burst, silence.
std::vector<int16_t> Burst(int lead, int burst, int tail, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(lead + burst + tail), 0);
  // The sine starts at phase zero, so the burst joins the silence before it without a jump.
  for (int i = 0; i < burst; ++i)
    out[static_cast<size_t>(lead + i)] =
        static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440.0 * i / 44100.0));
  return out;
}

// The mean level of the windows above the threshold, as the trim measures it.
double MeanLevel(const std::string& windowsPath, double threshold) {
  AudioObject* in = AudioObjectOpenFile(windowsPath.c_str());
  double mean = 0.0;
  // No output object is passed, as only the mean is wanted. The 0.025 is the window in seconds
  // that the trim test also uses for its tolerance, and 0.05 and 0.25 equal the pre and post times
  // the trim dialog offers as defaults.
  AudioObjectTrimSilence(in, nullptr, threshold, 0.025, 0.05, 0.25, 0.0, &mean);
  AudioObjectDestroy(in);
  return mean;
}

// Gives every test a fresh shell, window system and sound layer in manual mode, where capture and
// playback advance only when the test hands buffers over. Trim and gain start switched off, so a
// test that wants them sets them before it stops the take.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetPathState();
    ResetWindowSystem();
    SoundResetForTests();
    SoundSetManualMode(true);
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = "RecorderTestMain";
    RegisterClass(&wc);
    main_ = CreateWindowEx(0, "RecorderTestMain", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                           nullptr);
    Shell().mainWindowHandle = main_;
    perf_.trimSilence = 0;
    perf_.gainAdjustment = 0;
    // The shell keeps a plain pointer to this member, so TearDown has to clear it before the
    // fixture is destroyed.
    Shell().performance = &perf_;
  }
  void TearDown() override {
    // The recorder goes first, while its window, settings and sound layer still exist, and the
    // pump then delivers whatever messages it left behind.
    ResetRecorderForTests();
    Pump();
    Shell().performance = nullptr;
    // The handler a test installs may capture that test's locals by reference, and they are gone
    // by now.
    SetMessageBeepHandler(nullptr);
    SoundResetForTests();
    ResetWindowSystem();
  }

  // Opens the recorder, stops its monitor and starts a take.
  void StartTake() {
    // A failed ASSERT leaves only this helper, not the test that called it. The test then runs on
    // with the failure recorded.
    ASSERT_EQ(OpenRecorder(), 1);
    ASSERT_TRUE(GetRecorderState().monitoring);
    StopInputMonitor();
    ASSERT_EQ(StartRecording(), 1);
  }

  // Feeds the samples a buffer at a time, letting each come back before the next.
  void Feed(const std::vector<int16_t>& samples) {
    const size_t step = kRecorderBufferBytes / 2;
    // The recording flag is read again on every turn because handling a buffer inside Pump can end
    // the take, through silence or a failed write. The rest of the samples is then dropped.
    for (size_t at = 0; at < samples.size() && GetRecorderState().recording; at += step) {
      // The last piece may be shorter than a buffer: 52920 samples make 51 buffers of 1024 and one
      // piece of 696.
      const size_t n = std::min(step, samples.size() - at);
      WaveInManualCapture(samples.data() + at, static_cast<DWORD>(n * 2));
      Pump();
    }
  }

  std::string TakePath() const { return GetRecorderState().takePath.c_str(); }

  ScopedManualClock clock_;
  CPerformance perf_;
  HWND main_ = nullptr;
};

TEST_F(RecorderTest, TakeHoldsTheBuffersWithTheHeaderOfTheTable) {
  StartTake();
  std::vector<int16_t> input(3 * 1024);
  // The products run past 16 bits and wrap. As 37 is odd, no value comes twice within 65536
  // samples, so a lost, repeated or swapped buffer would show in the comparison.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(i * 37 - 20000);
  Feed(input);
  EXPECT_EQ(GetRecorderState().buffersWritten, 3);
  ASSERT_EQ(StopRecording(), 1);
  Pump();
  EXPECT_TRUE(GetRecorderState().takeReady);
  EXPECT_FALSE(GetRecorderState().deviceOpen);

  const std::vector<uint8_t> file = ReadAll(TakePath());
  ASSERT_EQ(file.size(), kTakeHeaderBytes + 3 * 2048u);
  // The sizes are those of the finished take: 0x1800 is 3 x 2048 = 6144 data bytes, and 0x1826 is
  // 6182, the whole file of 6190 bytes less the first 8. The format between them is 16-bit mono
  // PCM at 44100 Hz, 88200 bytes a second.
  const uint8_t expected[46] = {'R',  'I',  'F', 'F', 0x26, 0x18, 0, 0,    'W', 'A', 'V', 'E',
                                'f',  'm',  't', ' ', 18,   0,    0, 0,    1,   0,   1,   0,
                                0x44, 0xAC, 0,   0,   0x88, 0x58, 1, 0,    2,   0,   16,  0,
                                0,    0,    'd', 'a', 't',  'a',  0, 0x18, 0,   0};
  EXPECT_EQ(std::memcmp(file.data(), expected, 46), 0);
  EXPECT_EQ(Samples(file), input);
  // The take has a name of its own in the user's temporary folder.
  EXPECT_NE(TakePath().find("plivex-take-"), std::string::npos);
}

TEST_F(RecorderTest, SilenceStopsTheTakeInsideItsMessageBoxUntrimmed) {
  // Both switches are on so that the exact length checked at the end proves the silence stop skips
  // the processing.
  perf_.trimSilence = 1;
  perf_.gainAdjustment = 1;
  StartTake();
  Answerer answers;
  answers.MessageBox(IDOK);
  // More buffers than the stop needs, at a level low enough to count as silence. Feed leaves its
  // loop once the take has ended.
  Feed(std::vector<int16_t>(500 * 1024, 3));
  const RecorderState& s = GetRecorderState();
  EXPECT_FALSE(s.recording);
  // The 402nd buffer ends it (the empty ones handed back after the reset count as written too).
  EXPECT_GE(s.buffersWritten, 402);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(93));
  // The buffers that came back after the stop were handled in the box: the take is closed, and
  // untrimmed, before the monitor starts again.
  EXPECT_EQ(s.take, nullptr);
  EXPECT_TRUE(s.monitoring);
  EXPECT_TRUE(s.takeReady);
  const std::vector<uint8_t> file = ReadAll(TakePath());
  // The byte count is exact where buffersWritten is only a lower bound, because the empty buffers
  // raise that counter without adding data. 402 buffers are 411648 samples, about 9.3 seconds.
  EXPECT_EQ(Le32(file, 42), 402u * 2048u);
  EXPECT_EQ(file.size(), kTakeHeaderBytes + 402u * 2048u);
}

TEST_F(RecorderTest, ALoudSampleEarlyMeansNoSilenceStop) {
  StartTake();
  // 420 buffers go well past the 402 that end a silent take, so the single loud sample in the
  // first buffer is what keeps this one running.
  std::vector<int16_t> input(420 * 1024, 0);
  input[100] = 20000;
  Feed(input);
  EXPECT_TRUE(GetRecorderState().recording);
  EXPECT_FALSE(GetRecorderState().silenceStop);
  StopRecording();
}

TEST_F(RecorderTest, TrimKeepsTheBurstAndGainReachesTheTarget) {
  perf_.trimSilence = 1;
  perf_.gainAdjustment = 1;
  // Half a second of silence, one second of tone and half a second of silence, in samples at 44100
  // Hz.
  const int lead = 22050, burst = 44100, tail = 22050;
  StartTake();
  Feed(Burst(lead, burst, tail, 6000.0));
  StopRecording();
  Pump();
  const std::vector<int16_t> take = ReadWave(TakePath());
  const double window = 0.025 * 44100;
  // The trim keeps the tone plus the configured margins on either side. With 0.05 and 0.25 seconds
  // that is 44100 + 13230 = 57330 samples out of 88200. The tolerance of two windows covers the
  // edges being found only to the nearest window.
  const double expected = burst + (perf_.silencePreTime + perf_.silencePostTime) * 44100;
  EXPECT_NEAR(static_cast<double>(take.size()), expected, 2 * window);
  // The settings are on a logarithmic scale while the trim measures a linear mean, so target and
  // threshold are both converted before they are compared or passed on.
  const double target = Log2ScaleToLinear(Log2Level(perf_.averageGainTarget));
  const double threshold = Log2ScaleToLinear(Log2Level(perf_.silenceThreshold));
  EXPECT_NEAR(MeanLevel(TakePath(), threshold), target, 0.05 * target);
}

TEST_F(RecorderTest, GainAloneBringsTheMeanLevelToTheTarget) {
  perf_.gainAdjustment = 1;
  StartTake();
  const std::vector<int16_t> input = Burst(4410, 44100, 4410, 3000.0);
  Feed(input);
  StopRecording();
  Pump();
  const std::vector<int16_t> take = ReadWave(TakePath());
  // The allowance of one buffer covers the short last piece.
  EXPECT_GE(take.size(), input.size() - 1024);  // nothing trimmed
  const double target = Log2ScaleToLinear(Log2Level(perf_.averageGainTarget));
  const double threshold = Log2ScaleToLinear(Log2Level(perf_.silenceThreshold));
  EXPECT_NEAR(MeanLevel(TakePath(), threshold), target, 0.05 * target);
}

TEST_F(RecorderTest, BothSwitchesOffLeaveTheTakeAsRecorded) {
  StartTake();
  // 8192 samples fill exactly eight buffers, so no part buffer disturbs the sample by sample
  // comparison.
  const std::vector<int16_t> input = Burst(2048, 4096, 2048, 9000.0);
  Feed(input);
  StopRecording();
  Pump();
  EXPECT_EQ(Samples(ReadAll(TakePath())), input);
}

TEST_F(RecorderTest, AFullDiskStopsTheTakeWithAMessageAndAValidFile) {
  StartTake();
  // Leaves room for the header, two whole buffers and 100 bytes of the third, so the failure comes
  // in the middle of a write.
  SetTakeWriteLimitForTests(kTakeHeaderBytes + 2 * 2048 + 100);
  Answerer answers;
  answers.MessageBox(IDOK);
  Feed(std::vector<int16_t>(5 * 1024, 1234));
  const RecorderState& s = GetRecorderState();
  EXPECT_FALSE(s.recording);
  EXPECT_TRUE(s.writeFailed);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(78));
  EXPECT_EQ(s.take, nullptr);
  const std::vector<uint8_t> file = ReadAll(TakePath());
  ASSERT_GE(file.size(), kTakeHeaderBytes);
  // Only the two complete buffers are counted. Bytes of the broken third write may still follow
  // them, which is why the file is allowed to be longer than its header says.
  EXPECT_EQ(Le32(file, 42), 2u * 2048u);
  EXPECT_EQ(Le32(file, 4), 38u + 2u * 2048u);
  EXPECT_LE(kTakeHeaderBytes + Le32(file, 42), file.size());
  EXPECT_TRUE(s.monitoring);
}

TEST_F(RecorderTest, ACaptureThatStopsMidwayStillEndsWithAValidTake) {
  StartTake();
  Feed(std::vector<int16_t>(2 * 1024, 500));
  // The device refuses the buffers from now on: capture runs dry, and Stop still closes the take.
  WaveInTestScript().addBuffer = MMSYSERR_ERROR;
  // Of these 40 buffers only 16 reach the take: those already queued at the device when it began
  // to refuse. With the two before them that makes the 18 expected below.
  Feed(std::vector<int16_t>(40 * 1024, 500));
  WaveInTestScript().addBuffer = 0;
  // Accepting buffers again does not bring the queue back, since a buffer is only handed over when
  // one returns. Nothing is captured, and the recording can end only through Stop.
  EXPECT_EQ(WaveInManualCapture(std::vector<int16_t>(1024).data(), 2048), 0u);
  StopRecording();
  Pump();
  const std::vector<uint8_t> file = ReadAll(TakePath());
  EXPECT_EQ(Le32(file, 42), 18u * 2048u);
  EXPECT_EQ(file.size(), kTakeHeaderBytes + 18u * 2048u);
}

TEST_F(RecorderTest, NoInputDeviceIsToldAndTheStudioGoesOn) {
  WaveInTestScript().open = MMSYSERR_NODRIVER;
  Answerer answers;
  // One box for the monitor that OpenRecorder tries to start and one for the take. Opening the
  // recorder still succeeds without a device, while StartRecording reports failure.
  answers.MessageBox(IDOK).MessageBox(IDOK);
  EXPECT_EQ(OpenRecorder(), 1);
  EXPECT_FALSE(GetRecorderState().monitoring);
  EXPECT_EQ(StartRecording(), 0);
  EXPECT_FALSE(GetRecorderState().recording);
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[0].text, LoadStringText(24402));
  // Stop and Close must also work when nothing was ever opened.
  EXPECT_EQ(StopRecording(), 1);
  EXPECT_EQ(CloseRecorder(), 1);
}

TEST_F(RecorderTest, RecordButtonBlinksEveryHalfBeatAndBeepsOnTheBeat) {
  // The period is half a beat in whole milliseconds: 60000 / 120 / 2 = 250, and at 99 beats a
  // minute 303.03 becomes 303.
  EXPECT_EQ(RecordTimerPeriod(120.0), 250u);
  EXPECT_EQ(RecordTimerPeriod(99.0), 303u);
  EXPECT_EQ(RecordTimerPeriod(20.0), 1500u);
  perf_.recordBeep = 1;
  int beeps = 0;
  SetMessageBeepHandler([&](UINT type) {
    EXPECT_EQ(type, 0xFFFFFFFFu);
    ++beeps;
  });
  StartTake();
  // The start of the take counts as the first beat, so it beeps and lights the button before any
  // timer message arrives.
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(GetRecorderState().blinkPhase, 1);
  std::vector<int> phases;
  for (int i = 0; i < 4; ++i) {
    RecordingStudioProc(main_, WM_TIMER, kRecorderTimer, 0);
    phases.push_back(GetRecorderState().blinkPhase);
  }
  EXPECT_EQ(phases, (std::vector<int>{0, 1, 0, 1}));
  // Of the four ticks, the two that turn the phase back to 1 fall on a beat, which adds two beeps
  // to the first one.
  EXPECT_EQ(beeps, 3);
  StopRecording();
}

TEST_F(RecorderTest, LevelSmoothingConvergesToAConstantLevel) {
  // The monitor's own smoothing, buffer by buffer: each level keeps e^-0.25 of the one before and
  // takes the rest from the buffer, truncated.
  ASSERT_EQ(OpenRecorder(), 1);
  ASSERT_TRUE(GetRecorderState().monitoring);
  const std::vector<int16_t> buffer(kRecorderBufferBytes / 2, 12000);
  std::vector<int> levels;
  for (int i = 0; i < 60; ++i) {
    WaveInManualCapture(buffer.data(), static_cast<DWORD>(buffer.size() * 2));
    // Pumping after each buffer gives one level per buffer, so the list shows every step of the
    // smoothing.
    Pump();
    levels.push_back(GetRecorderState().level);
  }
  ASSERT_EQ(levels.size(), 60u);
  int expected = 0;
  for (int i = 0; i < 3; ++i) {
    // Starting from 0 the levels are 2654, 4721 and 6331. The cast must truncate as the monitor
    // does, because each result feeds the next step.
    expected = static_cast<int>(12000 * (1 - std::exp(-0.25)) + std::exp(-0.25) * expected);
    EXPECT_EQ(levels[static_cast<size_t>(i)], expected) << i;
  }
  EXPECT_EQ(levels[0], 2654);  // trunc(12000 x (1 - e^-0.25))
  // Truncation keeps the level from ever reaching 12000. It settles at 11996, where a further step
  // gives 11996.88 and is cut back to the same value, hence the tolerance of 5.
  EXPECT_NEAR(levels.back(), 12000, 5);
}

TEST_F(RecorderTest, PlaybackPollEndsWhenTheTakeHasPlayed) {
  StartTake();
  Feed(std::vector<int16_t>(2 * 1024, 700));
  StopRecording();
  Pump();
  ASSERT_TRUE(PlaySound(TakePath().c_str(), nullptr, SND_FILENAME | SND_ASYNC));
  // Playback was started directly, so the flag that the timer poll looks at is set by hand.
  GetRecorderState().playing = 1;
  EXPECT_EQ(WaveOutManualFormat().nSamplesPerSec, 44100u);
  // The device still holds the sound at this point, so the poll must leave the flag alone.
  RecordingStudioProc(main_, WM_TIMER, kRecorderTimer, 0);
  EXPECT_TRUE(GetRecorderState().playing);
  std::vector<int16_t> played(2048);
  // Hands the playing buffer back as finished and copies out its sound: two capture buffers, 2048
  // samples or 4096 bytes. The next poll then finds the playback over.
  ASSERT_NE(WaveOutManualDone(played.data(), 4096), nullptr);
  EXPECT_EQ(played[5], 700);
  RecordingStudioProc(main_, WM_TIMER, kRecorderTimer, 0);
  EXPECT_FALSE(GetRecorderState().playing);
  EXPECT_FALSE(SoundIsPlaying());
  EXPECT_TRUE(GetRecorderState().monitoring);
}

TEST_F(RecorderTest, SavedTakeReadsBackAsAWaveFile) {
  StartTake();
  const std::vector<int16_t> input = Burst(1024, 2048, 1024, 5000.0);
  Feed(input);
  StopRecording();
  Pump();
  const std::filesystem::path folder = plivex_test::MakeTempDir("recorder-save");
  const std::string target = LinuxPathToWindows((folder / "take.wav").string());
  Answerer answers;
  // SaveTakeAs returns only after its file dialog is answered, so the answer is scripted before
  // the call.
  answers.FileDialog([&](FileDialogDriver& d) { d.SetFileName(target).Ok(); });
  CString saved;
  ASSERT_EQ(SaveTakeAs(&saved), 1);
  AudioObject* in = AudioObjectOpenFile(saved.c_str());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(AudioObjectGetError(in), 0);
  std::vector<int16_t> frames(input.size());
  int32_t count = static_cast<int32_t>(frames.size());
  AudioObjectRead16(in, frames.data(), &count);
  AudioObjectDestroy(in);
  EXPECT_EQ(frames, input);
  std::filesystem::remove_all(folder);
}

TEST_F(RecorderTest, ExternalProgramStartsWithoutAShellOrSaysItCouldNot) {
  std::vector<std::vector<std::string>> started;
  bool works = true;
  SetProgramSpawnerForTests([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return works;
  });
  // The spaces, the semicolon and the tilde must arrive untouched in a single argument: the whole
  // text is taken as the program's name and nothing splits or expands it.
  RunExternalProgram("/usr/bin/sound editor; rm -rf ~");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"/usr/bin/sound editor; rm -rf ~"}));
  // The spawner reads this variable by reference, so the same function now reports failure.
  works = false;
  Answerer answers;
  answers.MessageBox(IDOK);
  RunExternalProgram("editor");
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_NE(answers.Seen()[0].text.find("Could not launch the following application:"), std::string::npos);
  EXPECT_NE(answers.Seen()[0].text.find("editor"), std::string::npos);
  // The spawner refers to locals of this test and must be gone before they are.
  SetProgramSpawnerForTests(nullptr);
}

// ---- the option dialogs ----

class RecordingOptionsTest : public RecorderTest {};

TEST_F(RecordingOptionsTest, GainStepsStopAtTheirLimitsAndDefaultsAreOnlyShown) {
  // The first two cases click once or twice more than the range from -130 to 0 allows, and the box
  // must stay at the limit. The third checks that one click moves the target by 1.
  struct Case {
    double start;
    int button;
    int clicks;
    const char* shown;
  } cases[] = {
      {-129, IDC_GAIN_SOFTER, 3, "-130"}, {-1, IDC_GAIN_LOUDER, 3, "0"}, {-55, IDC_GAIN_LOUDER, 2, "-53"}};
  for (const Case& c : cases) {
    perf_.averageGainTarget = c.start;
    Answerer answers;
    answers.Dialog(IDD_GAIN_OPTIONS, [&](DialogDriver& d) {
      EXPECT_EQ(d.Caption(), "Gain Options");
      for (int i = 0; i < c.clicks; ++i) d.Click(c.button);
      EXPECT_EQ(d.Text(IDC_GAIN_TARGET), c.shown);
      d.Click(IDOK);
    });
    ShowGainOptions();
    EXPECT_TRUE(answers.Errors().empty());
    EXPECT_DOUBLE_EQ(perf_.averageGainTarget, std::atof(c.shown));
  }
  // Defaults and the check box change only the dialog's controls. Leaving through Cancel must keep
  // the stored -70 and the switch as they were.
  perf_.averageGainTarget = -70;
  Answerer answers;
  answers.Dialog(IDD_GAIN_OPTIONS, [](DialogDriver& d) {
    d.Click(IDC_GAIN_DEFAULTS);
    EXPECT_EQ(d.Text(IDC_GAIN_TARGET), "-55");
    d.SetCheck(IDC_GAIN_SWITCH, true);
    d.Click(IDCANCEL);
  });
  ShowGainOptions();
  EXPECT_DOUBLE_EQ(perf_.averageGainTarget, -70);
  EXPECT_EQ(perf_.gainAdjustment, 0);
}

TEST_F(RecordingOptionsTest, TrimShowsMillisecondsAndStoresSeconds) {
  perf_.silenceThreshold = -80;
  perf_.silencePreTime = 0.1;
  perf_.silencePostTime = 0.5;
  Answerer answers;
  answers.Dialog(IDD_TRIM_SILENCE_OPTIONS, [](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Trim Silence Options");
    EXPECT_EQ(d.Text(IDC_TRIM_THRESHOLD), "-80");
    EXPECT_EQ(d.Text(IDC_TRIM_PRE_TIME), "100");
    EXPECT_EQ(d.Text(IDC_TRIM_POST_TIME), "500");
    d.Click(IDC_TRIM_DEFAULTS);
    EXPECT_EQ(d.Text(IDC_TRIM_THRESHOLD), "-95");
    EXPECT_EQ(d.Text(IDC_TRIM_PRE_TIME), "50");
    EXPECT_EQ(d.Text(IDC_TRIM_POST_TIME), "250");
    // Typed over the default, so that OK is seen to store the boxes as they stand: 50 and 400
    // milliseconds become 0.05 and 0.4 seconds.
    d.Type(IDC_TRIM_POST_TIME, "400");
    d.SetCheck(IDC_TRIM_SWITCH, true);
    d.Click(IDOK);
  });
  ShowTrimSilenceOptions();
  EXPECT_TRUE(answers.Errors().empty());
  EXPECT_DOUBLE_EQ(perf_.silenceThreshold, -95);
  EXPECT_DOUBLE_EQ(perf_.silencePreTime, 0.05);
  EXPECT_DOUBLE_EQ(perf_.silencePostTime, 0.4);
  EXPECT_EQ(perf_.trimSilence, 1);
}

TEST_F(RecordingOptionsTest, BoxesRefuseWhatIsNoFiniteNumberInTheirRange) {
  // Each row fails for one reason: not a number, infinite, outside the box's range, or followed by
  // other text. The entry 1e400 looks like an ordinary number but is too large for a double.
  struct Case {
    UINT dialog;
    int box;
    const char* typed;
  } cases[] = {{IDD_TRIM_SILENCE_OPTIONS, IDC_TRIM_THRESHOLD, "nan"},
               {IDD_TRIM_SILENCE_OPTIONS, IDC_TRIM_THRESHOLD, "-inf"},
               {IDD_TRIM_SILENCE_OPTIONS, IDC_TRIM_THRESHOLD, "-131"},
               {IDD_TRIM_SILENCE_OPTIONS, IDC_TRIM_PRE_TIME, "inf"},
               {IDD_TRIM_SILENCE_OPTIONS, IDC_TRIM_PRE_TIME, "-1"},
               {IDD_TRIM_SILENCE_OPTIONS, IDC_TRIM_POST_TIME, "10001"},
               {IDD_TRIM_SILENCE_OPTIONS, IDC_TRIM_POST_TIME, "250ms"},
               {IDD_GAIN_OPTIONS, IDC_GAIN_TARGET, "NAN"},
               {IDD_GAIN_OPTIONS, IDC_GAIN_TARGET, "1e400"},
               {IDD_GAIN_OPTIONS, IDC_GAIN_TARGET, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    perf_.silenceThreshold = -80;
    perf_.silencePreTime = 0.1;
    perf_.silencePostTime = 0.5;
    perf_.averageGainTarget = -60;
    // Save has to refuse the same input as OK, and both dialogs use the same identifier for that
    // button.
    for (int button : {IDOK, IDC_TRIM_SAVE}) {
      Answerer answers;
      answers.Dialog(c.dialog, [&](DialogDriver& d) {
        d.Type(c.box, c.typed);
        d.Click(button);  // refused: the box is named and the dialog stays
        EXPECT_TRUE(d.Focused(c.box));
        d.Click(IDCANCEL);
      });
      // Queued after the dialog's script, since the box opens while the dialog is still up. Cancel
      // then closes the dialog so that the Show call can return.
      answers.MessageBox(IDOK);
      if (c.dialog == IDD_GAIN_OPTIONS)
        ShowGainOptions();
      else
        ShowTrimSilenceOptions();
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
      ASSERT_EQ(answers.Seen().size(), 2u);
      EXPECT_EQ(answers.Seen()[1].kind, "message box");
      EXPECT_NE(answers.Seen()[1].text.find("Please enter a number between"), std::string::npos);
      EXPECT_EQ(perf_.silenceThreshold, -80);
      EXPECT_EQ(perf_.silencePreTime, 0.1);
      EXPECT_EQ(perf_.silencePostTime, 0.5);
      EXPECT_EQ(perf_.averageGainTarget, -60);
    }
  }
}

TEST_F(RecordingOptionsTest, SaveWritesOnlyIntoTheDriversFolder) {
  const std::filesystem::path root = plivex_test::MakeTempDir("trim-save");
  const std::filesystem::path program = root / "a" / "b";
  std::filesystem::create_directories(program / "drivers");
  // The startup folder is stored with its trailing backslash.
  std::snprintf(Shell().startupFolder, MAX_PATH, "%s\\", LinuxPathToWindows(program.string()).c_str());
  CPreferences preferences;
  Shell().preferences = &preferences;
  for (const char* name : {"..\\..\\outside.pfm", "../../outside.pfm", "C:\\outside.pfm", "Mine.pfm"}) {
    SCOPED_TRACE(name);
    preferences.engineSettingsName = name;
    for (UINT dialog : {IDD_TRIM_SILENCE_OPTIONS, IDD_GAIN_OPTIONS}) {
      // Files from the previous turn are removed, so finding one afterwards proves that this very
      // save wrote it.
      std::filesystem::remove(program / "drivers" / "Default.pfm");
      std::filesystem::remove(program / "drivers" / "Mine.pfm");
      Answerer answers;
      answers.Dialog(dialog, [](DialogDriver& d) { d.Click(IDC_TRIM_SAVE); });
      if (dialog == IDD_GAIN_OPTIONS)
        ShowGainOptions();
      else
        ShowTrimSilenceOptions();
      EXPECT_TRUE(answers.Errors().empty()) << answers.Errors().front();
      // A name that carries any folder, relative or absolute, is replaced by Default.pfm in the
      // drivers folder. Only the plain file name is used as given.
      const bool plain = std::string(name) == "Mine.pfm";
      EXPECT_TRUE(std::filesystem::exists(program / "drivers" / (plain ? "Mine.pfm" : "Default.pfm")));
      EXPECT_FALSE(std::filesystem::exists(root / "outside.pfm"));
      EXPECT_FALSE(std::filesystem::exists(program / "outside.pfm"));
    }
  }
  // The preferences are a local of this test, so the shell must not keep pointing at them.
  Shell().preferences = nullptr;
}

}  // namespace
