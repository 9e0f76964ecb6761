/*
 * Records from the wave input into a WAV take, plays it, saves it and loads it into the song, and
 * handles the keys, mouse and timer of the recording screen. Filled buffers come back as
 * MM_WIM_DATA messages to a hidden window, where OnBufferDone meters and requeues them and, while
 * recording, appends them through WriteTake. The parts share g_rec, whose monitoring, recording
 * and playing flags say what is running. OpenRecorder prepares the window and buffers and must
 * come before a capture, and one capture has to close the device before the next can open it.
 */
#include "ui/dialogs/recorder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "audio/output/output.h"
#include "audio/soundobj/audio_object.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "effects/dsp/level_trim.h"
#include "platform/sound/playsound.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/file_dialog.h"
#include "platform/win/files.h"
#include "platform/win/memory.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/temp_files.h"
#include "platform/win/wintime.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/global_pools.h"
#include "services/level_math.h"
#include "services/messages.h"
#include "song/mix_file.h"
#include "song/song.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "ui/help/bubble_help.h"
#include "ui/screens/hit_tests.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/studio_codes.h"
#include "ui/screens/studio_hooks.h"
#include "ui/screens/studio_procs.h"

namespace {

// Strings.
constexpr UINT kOutOfMemory = 68;
constexpr UINT kNoTempFile = 69;
constexpr UINT kNoTrimFile = 70;
constexpr UINT kTrimFailed = 71;
constexpr UINT kRemoveFailed = 72;
constexpr UINT kCantCreateInput = 73;
constexpr UINT kNoFormatChunk = 74;
constexpr UINT kNoFormatData = 75;
constexpr UINT kNoAscendFormat = 76;
constexpr UINT kNoDataChunk = 77;
constexpr UINT kWriteFailed = 78;
constexpr UINT kNoAscendRiff = 79;
constexpr UINT kCannotReset = 90;
constexpr UINT kTooMuchSilence = 93;
constexpr UINT kPrepareError = 94;
constexpr UINT kNothingRecorded = 95;
constexpr UINT kNoWindow = 110;
constexpr UINT kPlaybackError = 443;
constexpr UINT kCannotLaunch = 449;
constexpr UINT kCantCreateInputCaption = 24401;
constexpr UINT kNoCaptureDevice = 24402;
constexpr UINT kSaveTakeTitle = 24403;
constexpr UINT kWavFilter = 24404;
constexpr UINT kSaveTakeFailed = 24405;

constexpr char kWaveClass[] = "WAVEClass";
constexpr UINT kWaveClassStyle = 0x800;
// Recording stops for silence once more than 400 buffers are written and the highest sample so far
// is still below 10000, about 30 percent of full scale.
constexpr int kSilenceBuffers = 400;
constexpr int32_t kSilencePeak = 10000;
// The end of playback is found by polling, so the Play button can stay pressed for about half a
// second after the sound ends.
constexpr int kPlayPollMs = 500;

// Recording buttons.
constexpr int kButtonStop = 0, kButtonPlay = 1, kButtonRecord = 2, kButtonLoadToMix = 3, kButtonSaveWav = 4,
              kButtonBack = 5;
// Offset of the recording buttons among the pressed elements: element 19 less 16 is 3,
// kButtonLoadToMix.
constexpr int16_t kPressedRecordingFirst = 16;

RecorderState g_rec;
// The file offset TakeWrite may not pass, which lets a test act out a full disk; negative means no
// ceiling.
int64_t g_writeLimit = -1;

CSongUI* UI() { return Shell().songUI; }
CSong* Song() { return Shell().song; }
HWND MainWindow() { return Shell().mainWindowHandle; }

CPerformance* Perf() { return Shell().performance; }

// The cast to int16_t keeps the sign of a point left of or above the window: 0xFFFF becomes -1,
// not 65535.
int MouseX(LPARAM lp) { return static_cast<int16_t>(lp & 0xFFFF); }
int MouseY(LPARAM lp) { return static_cast<int16_t>((lp >> 16) & 0xFFFF); }

// Monitoring does not count as busy, since it runs behind the idle screen and simply gives way
// when a take begins.
bool Busy() { return g_rec.recording || g_rec.playing; }

void HideBubble() {
  if (CBubbleHelp* bubble = Shell().bubbleHelp) bubble->Hide();
}

// ---- the take file ----

uint32_t Le32Bytes(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
  return v;
}

// Writes through the ceiling tests may set; the bytes stored.
size_t TakeWrite(const void* bytes, size_t count, long at) {
  size_t allowed = count;
  if (g_writeLimit >= 0) {
    // With a ceiling of 100, a write of 50 bytes at offset 80 stores 20, and the caller sees the
    // short count a full disk would give.
    const int64_t room = g_writeLimit - at;
    allowed = room <= 0 ? 0 : (static_cast<int64_t>(count) < room ? count : static_cast<size_t>(room));
  }
  const size_t written = allowed ? std::fwrite(bytes, 1, allowed, g_rec.take) : 0;
  return written;
}

void CloseTakeStream() {
  if (g_rec.take) std::fclose(g_rec.take);
  g_rec.take = nullptr;
}

std::string TakeHostPath(const char* windowsPath) {
  std::string host;
  if (!windowsPath || !WindowsPathToLinux(windowsPath, host)) return {};
  return host;
}

// The stream is closed before the message box, which handles messages: buffers arriving meanwhile
// find no take and AppendTake drops them.
void FailCreate(UINT id) {
  CloseTakeStream();
  ShowMessage(id);
}

// Builds the whole header in memory with the sizes of an empty take, then writes it in three steps
// so that each failure has its own message. CloseTake fills in the real sizes. The result is 0, or
// 1 once the user has been told of the error.
int CreateTake(const char* name) {
  const std::string host = TakeHostPath(name);
  g_rec.take = host.empty() ? nullptr : std::fopen(host.c_str(), "wb");
  if (!g_rec.take) {
    ShowMessage(kCantCreateInput);
    MessageBox(MainWindow(), name ? name : "", LoadStringText(kCantCreateInputCaption).c_str(), MB_OK);
    return 1;
  }
  // Unbuffered, so a full disk shows in the very write that meets it.
  std::setvbuf(g_rec.take, nullptr, _IONBF, 0);
  g_rec.dataBytes = g_rec.goodBytes = 0;
  const WAVEFORMATEX& f = g_rec.format;
  uint8_t header[kTakeHeaderBytes] = {};
  std::memcpy(header, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes, so a 46-byte header without samples gives 38.
  Le32Bytes(header + 4, kTakeHeaderBytes - 8);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  // The format chunk has 18 bytes and not 16 because cbSize is written too.
  Le32Bytes(header + 16, 18);
  // The fields are stored low byte first by hand, so the file does not depend on the byte order or
  // padding of the structure in memory.
  const uint16_t fields16[] = {f.wFormatTag, f.nChannels};
  for (int i = 0; i < 2; ++i) {
    header[20 + 2 * i] = static_cast<uint8_t>(fields16[i]);
    header[21 + 2 * i] = static_cast<uint8_t>(fields16[i] >> 8);
  }
  Le32Bytes(header + 24, f.nSamplesPerSec);
  Le32Bytes(header + 28, f.nAvgBytesPerSec);
  const uint16_t tail16[] = {f.nBlockAlign, f.wBitsPerSample, f.cbSize};
  for (int i = 0; i < 3; ++i) {
    header[32 + 2 * i] = static_cast<uint8_t>(tail16[i]);
    header[33 + 2 * i] = static_cast<uint8_t>(tail16[i] >> 8);
  }
  std::memcpy(header + 38, "data", 4);
  Le32Bytes(header + 42, 0);
  // The chunk heads, the format and the data head, each reported as its own step.
  static constexpr struct {
    size_t from, to;
    UINT error;
  } kSteps[] = {{0, 20, kNoFormatChunk}, {20, 38, kNoFormatData}, {38, 46, kNoDataChunk}};
  for (const auto& step : kSteps) {
    if (TakeWrite(header + step.from, step.to - step.from, static_cast<long>(step.from)) !=
        step.to - step.from) {
      FailCreate(step.error);
      return 1;
    }
  }
  if (std::fflush(g_rec.take) != 0) {
    FailCreate(kWriteFailed);
    return 1;
  }
  return 0;
}

// dataBytes counts every stored byte, a partial write included, while goodBytes moves on only
// after a whole buffer. If 3000 of 4000 bytes fit after 8000, dataBytes becomes 11000 and
// goodBytes stays at 8000. A buffer that comes when no take is open is dropped without an error.
int AppendTake(const WAVEHDR* buffer) {
  if (!g_rec.take) return 0;
  if (!buffer || (!buffer->lpData && buffer->dwBytesRecorded)) return 1;
  ++g_rec.buffersWritten;
  const DWORD bytes = buffer->dwBytesRecorded;
  if (bytes == 0) return 0;
  const long at = static_cast<long>(kTakeHeaderBytes + g_rec.dataBytes);
  const size_t written = TakeWrite(buffer->lpData, bytes, at);
  g_rec.dataBytes += static_cast<uint32_t>(written);
  if (written != bytes) return kTakeWriteError;
  g_rec.goodBytes = g_rec.dataBytes;
  return 0;
}

// Leaves the file position behind the patched field, so no samples may be appended afterwards.
bool PatchSize(long at, uint32_t value) {
  uint8_t bytes[4];
  Le32Bytes(bytes, value);
  if (std::fseek(g_rec.take, at, SEEK_SET) != 0) return false;
  return std::fwrite(bytes, 1, 4, g_rec.take) == 4;
}

// Completes the header, closes the stream and then trims the take. Several endings may try to
// close the same take; a later call finds no stream and returns 0.
int CloseTake() {
  if (!g_rec.take) return 0;
  // After a failed write only what was wholly written counts: the sizes never claim more.
  uint32_t data = g_rec.writeFailed ? g_rec.goodBytes : g_rec.dataBytes;
  // Cuts off an incomplete frame: with 2-byte frames 11001 bytes become 11000. The fallback to 1
  // avoids a division by zero.
  data -= data % (g_rec.format.nBlockAlign ? g_rec.format.nBlockAlign : 1);
  UINT error = 0;
  if (!PatchSize(42, data))
    error = kNoAscendFormat;
  else if (!PatchSize(4, kTakeHeaderBytes - 8 + data))
    error = kNoAscendRiff;
  const int closed = std::fclose(g_rec.take);
  g_rec.take = nullptr;
  if (!error && closed != 0) error = kNoAscendRiff;
  if (error) {
    ShowMessage(error);
    return 1;
  }
  // Trimming opens the file again by its path, so it has to follow the fclose above. A take
  // stopped for silence is kept as it was recorded.
  if (!g_rec.silenceStop) {
    CWaitCursor wait;
    TrimAndGainTake();
  }
  return 0;
}

// ---- the device ----

bool g_tellNoDevice = true;

// Refuses while a device is open, so a repeated StartInputMonitor leaves the running capture
// alone, and a recording can start only after the monitor has closed the device.
bool OpenDevice() {
  if (!g_rec.prepared || g_rec.deviceOpen) return false;
  HWAVEIN device = nullptr;
  // With CALLBACK_WINDOW the full buffers are announced by messages to g_rec.window, so they are
  // handled on the thread that runs the message loop.
  const MMRESULT result = waveInOpen(&device, WAVE_MAPPER, &g_rec.format,
                                     reinterpret_cast<DWORD_PTR>(g_rec.window), 0, CALLBACK_WINDOW);
  if (result != MMSYSERR_NOERROR || !device) {
    // A machine without an input says so once and goes on without the monitor.
    if (g_tellNoDevice &&
        (result == MMSYSERR_NODRIVER || result == MMSYSERR_BADDEVICEID || waveInGetNumDevs() == 0)) {
      g_tellNoDevice = false;
      ShowMessage(kNoCaptureDevice);
    }
    return false;
  }
  g_rec.device = device;
  g_rec.deviceOpen = 1;
  return true;
}

void CloseDevice() {
  if (g_rec.deviceOpen && g_rec.device) waveInClose(g_rec.device);
  g_rec.device = nullptr;
  g_rec.deviceOpen = 0;
}

// The start StartInputMonitor and StartRecording share.
bool StartCapture() {
  // Both fields follow from the others: 16 bits in 1 channel make 2 bytes a frame, and 44100
  // frames a second make 88200 bytes.
  WAVEFORMATEX& f = g_rec.format;
  f.nBlockAlign = static_cast<WORD>(f.wBitsPerSample * f.nChannels / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  if (!OpenDevice()) return false;
  g_rec.outstanding = 0;
  for (WAVEHDR* header : g_rec.headers) {
    // Clears the marks an earlier capture left, so that the header can be prepared afresh.
    header->dwFlags = 0;
    if (waveInPrepareHeader(g_rec.device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
        waveInAddBuffer(g_rec.device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      ShowMessage(kPrepareError);
      WriteTake(kTakeClose, nullptr, nullptr);
      return false;
    }
    ++g_rec.outstanding;
  }
  waveInStart(g_rec.device);
  return true;
}

// Undoes what OnBufferDone did on arrival, where the count was lowered and the header unprepared.
void Requeue(WAVEHDR* header) {
  ++g_rec.outstanding;
  waveInPrepareHeader(g_rec.device, header, sizeof(WAVEHDR));
  waveInAddBuffer(g_rec.device, header, sizeof(WAVEHDR));
}

// Takes the highest absolute sample at the even and at the odd positions, which are the two
// channels of a stereo format and merely alternate samples of a mono one. std::min brings the
// 32768 that comes from -32768 down to 32767. g_rec.peak keeps the highest value since
// StartRecording cleared it, for the silence test in OnBufferDone.
void ShowInputLevel(const WAVEHDR* header) {
  const auto* samples = reinterpret_cast<const int16_t*>(header->lpData);
  const DWORD count = header->dwBytesRecorded / 2;
  int first = 0, second = 0;
  for (DWORD i = 0; i + 1 < count; i += 2) {
    first = std::max(first, std::min(32767, std::abs(static_cast<int>(samples[i]))));
    second = std::max(second, std::min(32767, std::abs(static_cast<int>(samples[i + 1]))));
  }
  g_rec.peak = std::max({g_rec.peak, first, second});
  CSongUI* ui = UI();
  if (ui) ui->DrawRecordingMeters(first, second);
  const int level = (first + second) / 2;
  if (g_rec.smoothing != 0.0) g_rec.level = SmoothLevel(level, g_rec.smoothing, g_rec.level);
  if (ui) ui->DrawInputMeter(g_rec.level);
}

void DrawIdleButtonsAndMeters() {
  if (CSongUI* ui = UI()) {
    ui->DrawRecordingButtonNormal(kButtonPlay);
    ui->DrawRecordingButtonNormal(kButtonRecord);
    ui->DrawRecordingMeters(-100, -100);
    ui->DrawInputMeter(-100);
  }
}

void KillRecordTimer() {
  if (HWND main = MainWindow()) KillTimer(main, kRecorderTimer);
  g_rec.timerId = 0;
}

// A write error while recording: the take keeps what was written, and the user hears of it.
void EndAfterWriteFailure() {
  // The message box lets the buffers given back by waveInReset arrive, and OnBufferDone closes the
  // take with the last of them. The monitor has to start after that, because WriteTake does
  // nothing while monitoring is set.
  KillRecordTimer();
  ShowMessage(kWriteFailed);
  g_rec.takeReady = 1;
  CloseDevice();
  DrawIdleButtonsAndMeters();
  StartInputMonitor();
}

void EndForSilence() {
  if (waveInReset(g_rec.device) != MMSYSERR_NOERROR) {
    WriteTake(kTakeClose, nullptr, nullptr);
    ShowMessage(kCannotReset);
  } else {
    // With recording off, the returning buffers take the closing branch of OnBufferDone: they are
    // appended while others are outstanding, and the one that brings the count to 0 closes the
    // take. Starting the monitor before the box below would block both.
    g_rec.recording = 0;
    g_rec.takeReady = 1;
  }
  KillRecordTimer();
  CloseDevice();
  DrawIdleButtonsAndMeters();
  // The buffers still coming back are written, and the take closed, inside this box.
  ShowMessage(kTooMuchSilence);
  StartInputMonitor();
}

bool IsOurBuffer(const WAVEHDR* header) {
  if (!header) return false;
  for (const WAVEHDR* ours : g_rec.headers)
    if (ours == header) return true;
  return false;
}

// Sorts a returned buffer by what is running. Monitoring meters it and queues it again; recording
// appends it first and then does the same. With neither, the capture is ending: nothing is queued
// again, and the count of outstanding buffers shows when the last one is back and the take can be
// closed.
void OnBufferDone(WAVEHDR* header) {
  // Messages can outlive the buffers: leaving the studio frees them while their returns still wait in
  // the queue.
  if (!IsOurBuffer(header)) return;
  // A buffer handed to the device again since this message was posted is not back yet.
  if (header->dwFlags & WHDR_INQUEUE) return;
  --g_rec.outstanding;
  waveInUnprepareHeader(g_rec.device, header, sizeof(WAVEHDR));
  if (g_rec.monitoring) {
    ShowInputLevel(header);
    Requeue(header);
    return;
  }
  if (!g_rec.recording) {
    if (g_rec.writeFailed) {
      if (g_rec.outstanding <= 0) WriteTake(kTakeClose, nullptr, nullptr);
    } else if (g_rec.outstanding > 0) {
      if (WriteTake(kTakeAppend, nullptr, header) == kTakeWriteError) g_rec.writeFailed = 1;
    } else {
      WriteTake(kTakeClose, nullptr, nullptr);
    }
    return;
  }
  if (WriteTake(kTakeAppend, nullptr, header) == kTakeWriteError) {
    // Both flags are set before waveInReset, so the buffers it returns are handled as leftovers of
    // a failed take and no longer appended.
    g_rec.recording = 0;
    g_rec.writeFailed = 1;
    waveInReset(g_rec.device);
    EndAfterWriteFailure();
    return;
  }
  // The flag is raised further down by one buffer and acted on at the next, which has been stored
  // by then.
  if (g_rec.silenceStop) {
    EndForSilence();
    return;
  }
  ShowInputLevel(header);
  Requeue(header);
  if (g_rec.recording && g_rec.buffersWritten > kSilenceBuffers && g_rec.peak < kSilencePeak)
    g_rec.silenceStop = 1;
}

LRESULT WaveWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MM_WIM_DATA) {
    OnBufferDone(reinterpret_cast<WAVEHDR*>(lParam));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

bool MakeHiddenWindow() {
  if (g_rec.window) return true;
  {
    // Registering again is harmless: the class may have gone with a reset window system.
    WNDCLASSA wc{};
    wc.style = kWaveClassStyle;
    wc.lpfnWndProc = WaveWndProc;
    wc.hInstance = Shell().instanceHandle;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kWaveClass;
    RegisterClass(&wc);
  }
  // Never shown and without a size; the window exists to receive the device's messages.
  g_rec.window = CreateWindowEx(0, kWaveClass, "", WS_POPUP, 0, 0, 0, 0, MainWindow(), nullptr,
                                Shell().instanceHandle, nullptr);
  return g_rec.window != nullptr;
}

// Copes with a partly filled set, which is what AllocateBuffers leaves when it fails. Clearing the
// headers makes IsOurBuffer turn away messages still in the queue.
void FreeBuffers() {
  for (int i = 0; i < kRecorderBuffers; ++i) {
    for (HGLOBAL* block : {&g_rec.headerBlocks[i], &g_rec.dataBlocks[i]}) {
      if (!*block) continue;
      GlobalUnlock(*block);
      GlobalFree(*block);
      *block = nullptr;
    }
    g_rec.headers[i] = nullptr;
  }
}

// On failure the blocks made so far stay, and the caller frees them. The blocks stay locked until
// FreeBuffers, since the device works with their addresses.
bool AllocateBuffers() {
  for (int i = 0; i < kRecorderBuffers; ++i) {
    g_rec.headerBlocks[i] =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 32 > sizeof(WAVEHDR) ? 32 : sizeof(WAVEHDR));
    g_rec.dataBlocks[i] = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kRecorderBufferBytes);
    if (!g_rec.headerBlocks[i] || !g_rec.dataBlocks[i]) return false;
    auto* header = static_cast<WAVEHDR*>(GlobalLock(g_rec.headerBlocks[i]));
    auto* data = static_cast<char*>(GlobalLock(g_rec.dataBlocks[i]));
    if (!header || !data) return false;
    *header = WAVEHDR{};
    header->lpData = data;
    header->dwBufferLength = kRecorderBufferBytes;
    header->dwLoops = 1;
    g_rec.headers[i] = header;
  }
  return true;
}

// A per-user unique take file, made once per process and reused by every take after.
void ChooseTakePath() {
  // The file is created at once, which reserves its name; if that fails the path stays empty and
  // the next OpenRecorder tries again.
  if (!g_rec.takePath.IsEmpty()) return;
  std::string host;
  if (std::FILE* file = CreateUserTempFile("plivex-take", ".wav", &host)) {
    std::fclose(file);
    g_rec.takePath = LinuxPathToWindows(host).c_str();
  }
}

void RemoveTakeFile() {
  if (!g_rec.takePath.IsEmpty()) DeleteFileA(g_rec.takePath.c_str());
}

// ---- the screen procedure's parts ----

LRESULT CallMain(UINT message, WPARAM wParam, LPARAM lParam) {
  // The hook comes first, then the main window; without either the procedure is called directly,
  // so the keys work with no window at all.
  if (auto& hook = GetStudioShellHooks().callMainWindowProc) return hook(message, wParam, lParam);
  if (HWND main = MainWindow()) return SendMessage(main, message, wParam, lParam);
  return RecordingStudioProc(nullptr, message, wParam, lParam);
}

// Keys act as a click on the middle of their button, so they pass through the same press, release
// and idle checks as the mouse. A button from x 100 to 140 is clicked at 120.
void ClickEntry(int entry) {
  CSongUI* ui = UI();
  if (!ui) return;
  const RECT r = SkinHotRect(*ui, entry);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  CallMain(WM_LBUTTONDOWN, MK_LBUTTON, at);
  CallMain(WM_LBUTTONUP, 0, at);
}

void ClickButton(int button) { ClickEntry(SkinRecordingButtonEntry(button, true)); }

// GetKeyState sets the high bit while the key is down, which makes its result negative.
bool CtrlDown() { return GetKeyState(VK_CONTROL) < 0 || GetStudioInputState().ctrl; }

// Leaving the studio offers a take the user has not saved yet; one saved (or put into the mix) is
// not offered again.
void RunSaveTakeStep() {
  if (g_rec.savedPath.IsEmpty()) SaveTakeAs(nullptr);
}

void ToggleHelpAndRedraw() {
  if (CBubbleHelp* bubble = Shell().bubbleHelp) bubble->ToggleHelp();
  if (CSongUI* ui = UI()) ui->ShowRecordingStudio();
}

// Escape is the one key that still acts while a take is being recorded or played.
LRESULT KeyDown(WPARAM key) {
  HideBubble();
  const bool ctrl = CtrlDown();
  switch (static_cast<int>(key)) {
    case VK_BACK:
      if (!Busy()) ClickButton(kButtonBack);
      break;
    case VK_RETURN:
      if (!Busy()) ClickButton(kButtonPlay);
      break;
    case VK_ESCAPE:
      ClickButton(kButtonStop);
      break;
    case 'R':
      if (ctrl && !Busy()) ClickButton(kButtonRecord);
      break;
    case 'L':
      if (ctrl && !Busy()) ClickButton(kButtonLoadToMix);
      break;
    case 'Q':
      if (!Busy()) ClickEntry(kSkinQuitNormal);
      break;
    case 'H':
      if (ctrl && !Busy()) {
        ToggleHelpAndRedraw();
        if (!g_rec.monitoring) StartInputMonitor();
      }
      break;
    case 'S':
      if (ctrl && !Busy()) {
        if (!g_rec.takeExists)
          ShowMessage(kNothingRecorded);
        else
          RunSaveTakeStep();
      }
      break;
    default:
      break;
  }
  return 0;
}

// One timer id serves two jobs that never overlap: polling for the end of playback, and blinking
// the Record button while recording.
LRESULT Timer(WPARAM id) {
  if (id != kRecorderTimer) return 0;
  CSongUI* ui = UI();
  if (g_rec.playing) {
    // SND_NOSTOP makes the call fail while the take still sounds, so success means that playback
    // has ended. That success has also started the take anew, and the null PlaySound below stops
    // it at once.
    if (PlaySound(g_rec.takePath.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP | SND_NOWAIT)) {
      if (ui) ui->DrawRecordingButtonNormal(kButtonPlay);
      PlaySound(nullptr, nullptr, 0);
      g_rec.playing = 0;
      KillRecordTimer();
      StartInputMonitor();
    }
    return 0;
  }
  if (!g_rec.recording) return 0;
  const bool indicator = !Perf() || Perf()->recordIndicator;
  if (g_rec.blinkPhase) {
    if (indicator && ui) ui->DrawRecordingButtonNormal(kButtonRecord);
    g_rec.blinkPhase = 0;
  } else {
    if (indicator && ui) ui->DrawRecordingButtonPressed(kButtonRecord);
    g_rec.blinkPhase = 1;
    // The timer ticks every half beat and this branch runs on every second tick, so the beep comes
    // once a beat.
    if (Perf() && Perf()->recordBeep) MessageBeep(0xFFFFFFFFu);
  }
  return 0;
}

LRESULT MouseMove(LPARAM lParam) {
  CSongUI* ui = UI();
  CBubbleHelp* bubble = Shell().bubbleHelp;
  if (!ui || !bubble) return 0;
  StudioInputState& input = GetStudioInputState();
  CGraphicDD* image = nullptr;
  const int element = RecordingHitTest(*ui, MouseX(lParam), MouseY(lParam), &image);
  const CPreferences* prefs = Shell().preferences;
  if (CSong* song = Song()) prefs = &song->GetPreferences();
  if (prefs && prefs->bubbleHelp && element != kNoElement) {
    // Moving about within the element whose bubble is on show changes nothing; otherwise the
    // bubble is hidden and, unless busy, armed for the new element.
    if (element == input.hoveredElement && image == input.hoveredImage && bubble->IsShowing()) return 0;
    bubble->Hide();
    if (!Busy()) {
      input.hoveredElement = element;
      input.hoveredImage = image;
      bubble->SetHoveredImage(image);
      bubble->Arm();
    }
    return 0;
  }
  bubble->Hide();
  return 0;
}

LRESULT LeftDown(LPARAM lParam) {
  HideBubble();
  // Stopping the monitor also closes the device, which a recording must open for itself. The
  // branches of LeftUp decide whether the monitor starts again.
  if (g_rec.monitoring) StopInputMonitor();
  if (CSongUI* ui = UI())
    RecordingMouseDown(*ui, MouseX(lParam), MouseY(lParam), Song(), Busy() ? TRUE : FALSE);
  return 0;
}

void PlayTake() {
  CSongUI* ui = UI();
  if (!g_rec.takeReady) {
    if (ui) ui->DrawRecordingButtonNormal(kButtonPlay);
    StartInputMonitor();
    return;
  }
  const DWORD flags = SND_FILENAME | SND_ASYNC;
  if (PlaySound(g_rec.takePath.c_str(), nullptr, flags) ||
      PlaySound(g_rec.takePath.c_str(), nullptr, flags)) {
    g_rec.playing = 1;
    // An asynchronous PlaySound returns at once, so the timer has to find out when the take is
    // over.
    if (HWND main = MainWindow()) g_rec.timerId = SetTimer(main, kRecorderTimer, kPlayPollMs, nullptr);
    return;
  }
  ShowMessage(kPlaybackError);
  if (ui) ui->DrawRecordingButtonNormal(kButtonPlay);
}

void LeaveStudio() {
  StopInputMonitor();
  CloseDevice();
  CloseRecorder();
}

void Quit() {
  LeaveStudio();
  CSong* song = Song();
  CSongUI* ui = UI();
  // The question is asked only when the tracks differ and the song is marked as changed; otherwise
  // the program quits straight away.
  if (!song || song->TracksUnchanged() || !song->IsChanged()) {
    if (ui) ui->QuitWithMovie();
    return;
  }
  if (AskSaveChanges(0) == IDCANCEL) {
    if (ui) ui->DrawHelpQuitButton(1, FALSE);
    return;
  }
  if (ui) ui->QuitWithMovie();
}

LRESULT LeftUp(LPARAM lParam) {
  HideBubble();
  CSongUI* ui = UI();
  if (!ui) return 0;
  // Load to Mix and Save .WAV have no code of their own: their press is read before it is let go.
  const int pressed = ui->Mouse().pressedElement - kPressedRecordingFirst;
  const int code = RecordingMouseUp(*ui, MouseX(lParam), MouseY(lParam), Song(), Busy() ? TRUE : FALSE);
  // Taken once before the switch, so what a branch starts or stops does not alter the test.
  const bool idle = !Busy();
  switch (code) {
    case kStudioPlay:
      if (idle) PlayTake();
      break;
    case kStudioStop:
      if (g_rec.playing) StopTakePlayback();
      if (g_rec.recording) StopRecording();
      StartInputMonitor();
      break;
    case kStudioBackToRemix:
      if (!idle) break;
      LeaveStudio();
      // LeaveStudio frees the buffers but keeps the take's file, path and flags, so the take can
      // still be offered for saving.
      if (g_rec.takeExists) RunSaveTakeStep();
      RedrawStudio();
      break;
    case kStudioHelp:
      if (idle) ToggleHelpAndRedraw();
      break;
    case kStudioRecord:
      if (!idle) break;
      if (g_rec.monitoring) StopInputMonitor();
      StartRecording();
      break;
    case kCmdQuit:
      if (idle) Quit();
      break;
    default:
      if (idle && pressed == kButtonLoadToMix) {
        LoadTakeToMix();
      } else if (idle && pressed == kButtonSaveWav) {
        if (!g_rec.takeReady)
          ShowMessage(kNothingRecorded);
        else
          SaveTakeAs(nullptr);
      }
      // The press stopped the monitor; if nothing was recorded or played as a result, it goes on
      // here.
      if (!g_rec.monitoring && !Busy()) StartInputMonitor();
      break;
  }
  return 0;
}

}  // namespace

// The file goes first, since the path is what names it. With the path empty, the next OpenRecorder
// chooses a new file.
void DiscardTakeFile() {
  RemoveTakeFile();
  g_rec.takePath.Empty();
}

RecorderState& GetRecorderState() { return g_rec; }

// 30000 divided by the beats per minute is half a beat in milliseconds: 250 at tempo 120, 333 at
// 90. The negated test sends not-a-number to 120 as well as zero and negative values.
UINT RecordTimerPeriod(double tempo) {
  if (!(tempo > 0.0)) tempo = 120.0;
  return static_cast<uint16_t>(static_cast<int32_t>(30000.0 / tempo));
}

// The factor is the weight of the previous level. With exp(-0.25), about 0.78, a steady input of
// 1000 moves the meter from 0 to 221 and then to 393.
int16_t SmoothLevel(int level, double factor, int16_t previous) {
  return static_cast<int16_t>(
      static_cast<int32_t>(std::abs(static_cast<double>(level)) * (1.0 - factor) + factor * previous));
}

// Returns 1 only when it has prepared everything itself; an error and a recorder that is already
// prepared both give 0. Either way the flags and saved path of the previous take are cleared,
// while the take file's name is reused.
int OpenRecorder() {
  if (Shell().synth) Shell().synth->Stop();
  MixerCloseDS();
  g_rec.takeExists = 0;
  g_rec.takeReady = 0;
  g_rec.savedPath.Empty();
  ChooseTakePath();
  g_rec.trimWindow = 0.025;
  if (g_rec.prepared) return 0;
  if (!MakeHiddenWindow()) {
    ShowMessage(kNoWindow);
    return 0;
  }
  if (!AllocateBuffers()) {
    FreeBuffers();
    ShowMessage(kOutOfMemory);
    return 0;
  }
  // ShowInputLevel reads the data as int16_t, so the sample size has to stay at 16 bits.
  g_rec.format = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  g_rec.prepared = 1;
  g_tellNoDevice = true;
  g_rec.smoothing = std::exp(-0.25);
  StartInputMonitor();
  return 1;
}

int StartInputMonitor() {
  // The flags change only after the capture has started, so a call that finds the device taken by
  // a recording leaves that recording on.
  if (!StartCapture()) return 0;
  g_rec.recording = 0;
  g_rec.monitoring = 1;
  return 1;
}

// The monitor must be stopped beforehand: its open device would make StartCapture fail, and its
// flag would keep WriteTake from creating the file.
int StartRecording() {
  // Lets a missing input be reported once more for this attempt, even if the monitor has already
  // reported it.
  g_tellNoDevice = true;
  if (!StartCapture()) return 0;
  // The take starts empty: a create error leaves the recording off.
  if (WriteTake(kTakeCreate, g_rec.takePath.c_str(), nullptr) != 0) {
    waveInReset(g_rec.device);
    g_rec.monitoring = 0;
    CloseDevice();
    StartInputMonitor();
    return 0;
  }
  // Capture is already running, but its messages wait until control returns to the message loop,
  // so the first buffer finds these fields set.
  g_rec.writeFailed = 0;
  g_rec.recording = 1;
  g_rec.monitoring = 0;
  g_rec.peak = 0;
  g_rec.silenceStop = 0;
  g_rec.takeExists = 1;
  g_rec.takeReady = 0;
  g_rec.savedPath.Empty();
  g_rec.buffersWritten = 0;
  const double tempo = Song() ? static_cast<double>(Song()->GetTempo()) : 120.0;
  if (HWND main = MainWindow())
    g_rec.timerId = SetTimer(main, kRecorderTimer, RecordTimerPeriod(tempo), nullptr);
  g_rec.blinkPhase = 1;
  if (Perf() && Perf()->recordBeep) MessageBeep(0xFFFFFFFFu);
  return 1;
}

int StopInputMonitor() {
  if (!g_rec.monitoring) return 1;
  if (waveInReset(g_rec.device) != MMSYSERR_NOERROR) {
    WriteTake(kTakeClose, nullptr, nullptr);
    ShowMessage(kCannotReset);
  }
  // Drop the returned buffers now: nothing is monitored any more.
  g_rec.monitoring = 0;
  CloseDevice();
  Sleep(100);
  return 1;
}

// Closes the take before the device is reset, so the buffers that waveInReset gives back find no
// stream and are dropped; the take ends with the last buffer handled before the stop.
int StopRecording() {
  if (!g_rec.prepared) return 0;
  KillRecordTimer();
  if (g_rec.deviceOpen && g_rec.recording) {
    // Cleared first, because closing can show message boxes, and a buffer handled there must not
    // be queued again.
    g_rec.recording = 0;
    WriteTake(kTakeClose, nullptr, nullptr);
    if (waveInReset(g_rec.device) != MMSYSERR_NOERROR) ShowMessage(kCannotReset);
  }
  g_rec.recording = 0;
  g_rec.takeReady = 1;
  CloseDevice();
  return 1;
}

int StopTakePlayback() {
  PlaySound(nullptr, nullptr, 0);
  g_rec.playing = 0;
  KillRecordTimer();
  return 1;
}

// The device is closed before the memory is freed, since it may still hold queued buffers.
int CloseRecorder() {
  if (g_rec.monitoring) StopInputMonitor();
  CloseDevice();
  g_rec.prepared = 0;
  FreeBuffers();
  return 1;
}

void ReloadEditedRecording() { StartInputMonitor(); }

// While the monitor runs this returns 0 without touching the file, so a caller about to write has
// to end monitoring first. Otherwise 0 is success, kTakeWriteError a short write, and 1 another
// failure.
int WriteTake(int operation, const char* name, const WAVEHDR* buffer) {
  if (g_rec.monitoring) return 0;
  switch (operation) {
    case kTakeCreate:
      // Drops the stream of an unfinished take before its pointer is replaced.
      CloseTakeStream();
      return CreateTake(name);
    case kTakeAppend:
      return AppendTake(buffer);
    case kTakeClose:
      return CloseTake();
    default:
      return 1;
  }
}

// Works on a copy and swaps it in at the end, so a failed trim leaves the recorded take as it was.
// The result is 0 when done or when there is nothing to do, 1 when trimming or the swap failed, 2
// when the take gave no object, and 6 for an object in error or a missing trimmed file.
int TrimAndGainTake() {
  CPerformance* perf = Perf();
  if (!perf) return 0;
  const double gain = Log2ScaleToLinear(Log2Level(perf->averageGainTarget));
  const double threshold = Log2ScaleToLinear(Log2Level(perf->silenceThreshold));
  if (!perf->trimSilence && !perf->gainAdjustment) return 0;
  AudioObject* take = AudioObjectOpenFile(g_rec.takePath.c_str());
  if (!take) {
    ShowMessage(kOutOfMemory);
    return 2;
  }
  if (const int32_t status = AudioObjectGetError(take)) {
    if (status == kAudioOutOfMemory) ShowMessage(kOutOfMemory);
    if (status == kAudioFileError) ShowMessage(kNoTempFile);
    AudioObjectDestroy(take);
    return 6;
  }
  const AudioFormat* source = AudioObjectGetFormat(take);
  AudioFormat* format = AudioFormatCreate();
  if (format && source) {
    AudioFormatSet(format, AudioFormatGetRate(source), AudioFormatGetBytesPerSample(source),
                   kAudioEncodingUnset, AudioFormatGetChannels(source));
  }
  // The trimmed copy gets a unique name of its own, so nothing can be planted where it is written.
  std::string trimmedHost;
  std::FILE* made = CreateUserTempFile("plivex-trim", ".wav", &trimmedHost);
  if (made) std::fclose(made);
  const std::string trimmedPath = made ? LinuxPathToWindows(trimmedHost) : std::string();
  AudioObject* trimmed =
      made && format ? AudioObjectCreateFile(format, trimmedPath.c_str(), kAudioFileKindWav) : nullptr;
  if (format) AudioFormatDestroy(format);
  if (!trimmed || AudioObjectGetError(trimmed)) {
    ShowMessage(kNoTrimFile);
    if (trimmed) AudioObjectDestroy(trimmed);
    if (made) DeleteFileA(trimmedPath.c_str());
    AudioObjectDestroy(take);
    return 6;
  }
  int32_t result = 0;
  if (perf->trimSilence) {
    result = AudioObjectTrimSilence(take, trimmed, threshold, g_rec.trimWindow, perf->silencePreTime,
                                    perf->silencePostTime, perf->gainAdjustment ? gain : 0.0, nullptr);
  } else {
    // The gain that brings the mean level of what is above the threshold to the target.
    double mean = 0.0;
    // This pass has no output and only measures the mean. The seek returns to the start for the
    // second pass, which applies target divided by mean: 0.25 over 0.1 gives 2.5. A mean of 0
    // keeps the factor at 1.
    result = AudioObjectTrimSilence(take, nullptr, threshold, g_rec.trimWindow, perf->silencePreTime,
                                    perf->silencePostTime, 0.0, &mean);
    if (result == 0) result = AudioObjectSeek(take, 0);
    if (result == 0)
      result = AudioObjectGainLimit(take, trimmed, mean > 0.0 ? static_cast<float>(gain / mean) : 1.0f);
  }
  if (result != 0) ShowMessage(kTrimFailed);
  // Both objects go before the files are deleted and moved, so neither file is still in use.
  AudioObjectDestroy(take);
  AudioObjectDestroy(trimmed);
  if (result != 0) {
    DeleteFileA(trimmedPath.c_str());
    return 1;
  }
  // MoveFile does not replace an existing file, so the old take has to be deleted first.
  if (!DeleteFileA(g_rec.takePath.c_str()) || !MoveFileA(trimmedPath.c_str(), g_rec.takePath.c_str())) {
    ShowMessage(kRemoveFailed);
    DeleteFileA(trimmedPath.c_str());
    return 1;
  }
  return 0;
}

void RunExternalProgram(const char* commandLine) {
  const char* line = commandLine ? commandLine : "";
  // WinExec signals failure by a value of 31 or less.
  if (WinExec(line, SW_SHOW) <= 31)
    ShowMessageText(FormatText(LoadStringText(kCannotLaunch), {line}).c_str());
}

// Copies the take instead of moving it, so it can still be played or saved again. Both saved paths
// are set only after the copy succeeded, and the caller's pointer may be null.
int SaveTakeAs(CString* savedPath) {
  if (!g_rec.takeReady || g_rec.takePath.IsEmpty()) return 0;
  CFileDialog dialog(FALSE, "wav", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     LoadStringText(kWavFilter).c_str(), Shell().mainWindow);
  const std::string title = LoadStringText(kSaveTakeTitle);
  dialog.m_ofn.lpstrTitle = title.c_str();
  const CString tracks = Shell().installFolder + "Tracks";
  dialog.m_ofn.lpstrInitialDir = tracks.c_str();
  if (dialog.DoModal() != IDOK) return 0;
  const CString path = dialog.GetPathName();
  if (path.IsEmpty()) return 0;
  if (!CopyFileA(g_rec.takePath.c_str(), path.c_str(), FALSE)) {
    ShowMessage(kSaveTakeFailed);
    return 0;
  }
  g_rec.savedPath = path;
  if (savedPath) *savedPath = path;
  return 1;
}

int LoadTakeToMix() {
  CSong* song = Song();
  if (!song) return 0;
  if (!g_rec.takeReady) {
    ShowMessage(kNothingRecorded);
    return 0;
  }
  // A take already saved goes into the mix from where it was saved.
  CString path = g_rec.savedPath;
  // The next recording overwrites the take file, so the mix is given the saved copy. A take that
  // was never saved, or whose saved file has gone, must be saved now, and cancelling that ends the
  // load.
  if ((path.IsEmpty() || !FileExists(path)) && !SaveTakeAs(&path)) return 0;
  // The browse slot counts only when the studio was reached from the Load Track dialog. Otherwise
  // the first selected track is used, and slot 0 if there is none.
  int slot = GetSlotOpsState().browseSlot;
  if (CSongUI* ui = UI(); !ui || ui->GetPreviousScreenType() != kScreenRecordingFromLoadTrack) {
    const int selected = FirstSelectedTrack();
    slot = CSong::InSlots(selected) ? selected : 0;
  }
  if (!CSong::InSlots(slot)) slot = 0;
  // Loading and placing run under the same pool, the song's own or, if it has none, the current
  // one.
  CVGlobal* pool = song->GetOwningPool() ? song->GetOwningPool() : CurrentPool;
  CTrk* track = nullptr;
  {
    CPoolGuard guard(pool);
    track = LoadTrackFileInSlot(path, FALSE, MainWindow(), static_cast<double>(song->GetTempo()));
  }
  if (!track) return 0;
  if (track->IsImported()) ClearTrackSlot(slot);
  {
    CPoolGuard guard(pool);
    song->SetTrack(track, static_cast<SHORT>(slot), 1);
  }
  SelectTrack(slot);
  // Placing and selecting the track drew its slot light and lamps, which belong to the remixing
  // studio: the recording studio is drawn again over them.
  if (CSongUI* ui = UI(); ui && ui->GetScreenType() == kScreenRecording) ui->ShowRecordingStudio();
  return 1;
}

LRESULT RecordingStudioProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint marks the window as painted, without which WM_PAINT would keep coming. CallMain
      // may pass a null window, which has nothing to mark.
      if (window) BeginPaint(window, &ps);
      if (CSongUI* ui = UI()) ui->ShowRecordingStudio();
      if (window) EndPaint(window, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      return KeyDown(wParam);
    case WM_TIMER:
      return Timer(wParam);
    case WM_MOUSEMOVE:
      return MouseMove(lParam);
    case WM_LBUTTONDOWN:
      return LeftDown(lParam);
    case WM_LBUTTONUP:
      return LeftUp(lParam);
    default:
      return 0;
  }
}

void ResetRecorderForTests() {
  // Sound and device stop before the buffers are freed, and the stream and file are dealt with
  // before the state that names them is wiped.
  PlaySound(nullptr, nullptr, 0);
  if (g_rec.device) {
    waveInReset(g_rec.device);
    waveInClose(g_rec.device);
  }
  CloseTakeStream();
  FreeBuffers();
  if (g_rec.window) DestroyWindow(g_rec.window);
  RemoveTakeFile();
  g_rec = RecorderState{};
  g_writeLimit = -1;
  g_tellNoDevice = true;
}

void SetTakeWriteLimitForTests(int64_t bytes) { g_writeLimit = bytes; }
