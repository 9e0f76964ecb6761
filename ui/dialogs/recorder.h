// The recording studio (screen type 4): the one recorder of the process, which captures the input as a
// mono 16-bit 44100 Hz take through the waveIn-like device, whose buffers come back as MM_WIM_DATA
// messages to a hidden "WAVEClass" window; the level meters while it listens; the blinking Record
// button on timer 1 of the main window; the stop after a long near-silence; playback of the take; the
// trim and gain of a finished take; the take saved or placed in the mix as a track; and the two option
// dialogs "Trim Silence Options" and "Gain Options". The take lives in a file of the user's own
// temporary folder with a name no other file has.
//
// Callers: the shell's main window (RecordingStudioProc, StopInputMonitor, OpenRecorder,
// ReloadEditedRecording), the studio screens (through StudioDialogHooks::prepareRecorder), the options
// (the two dialogs, RunExternalProgram). Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/framework/cstring.h"
#include "platform/sound/wavein.h"
#include "platform/win/memory.h"
#include "platform/win/messages.h"

inline constexpr int kRecorderBuffers = 16;
inline constexpr DWORD kRecorderBufferBytes = 2048;
inline constexpr UINT_PTR kRecorderTimer = 1;
inline constexpr UINT kTakeHeaderBytes = 46;

// WriteTake operations and its append error.
inline constexpr int kTakeCreate = 1;
inline constexpr int kTakeAppend = 3;
inline constexpr int kTakeClose = 4;
inline constexpr int kTakeWriteError = 4;

struct RecorderState {
  int32_t prepared = 0;
  int32_t deviceOpen = 0;
  HWAVEIN device = nullptr;
  int32_t monitoring = 0, recording = 0, playing = 0;
  int32_t takeExists = 0, takeReady = 0;
  int32_t outstanding = 0;
  int32_t buffersWritten = 0;
  int32_t silenceStop = 0;
  int32_t writeFailed = 0;
  int32_t peak = 0;
  int16_t level = 0;
  int32_t blinkPhase = 0;
  UINT_PTR timerId = 0;
  CString takePath;   // Windows form of the take's file
  CString savedPath;  // where this take was saved, empty until it is; a new recording clears it
  HWND window = nullptr;
  WAVEFORMATEX format{};
  HGLOBAL headerBlocks[kRecorderBuffers] = {};
  HGLOBAL dataBlocks[kRecorderBuffers] = {};
  WAVEHDR* headers[kRecorderBuffers] = {};
  double smoothing = 0.0;
  double trimWindow = 0.025;
  // The open take: its stream, the data bytes it holds, and those of the last append that succeeded.
  std::FILE* take = nullptr;
  uint32_t dataBytes = 0;
  uint32_t goodBytes = 0;
};
RecorderState& GetRecorderState();

int OpenRecorder();
LRESULT RecordingStudioProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int StartInputMonitor();
int StopInputMonitor();
int StartRecording();
int StopRecording();
int StopTakePlayback();
int CloseRecorder();
void ReloadEditedRecording();
// 0 on success, else an error code (1; 4 for a failed append). `name` is used by create, `buffer` by
// append. Everything answers 0 at once while monitoring.
int WriteTake(int operation, const char* name, const WAVEHDR* buffer);
int TrimAndGainTake();
void ShowTrimSilenceOptions();
void ShowGainOptions();
// Starts the program named by the command line (a path, searched in PATH when bare) without a shell;
// string 449 when it cannot be started.
void RunExternalProgram(const char* commandLine);

// The record timer's period: half a beat at the song tempo, as a 16-bit value.
UINT RecordTimerPeriod(double tempo);
// The smoothed input level after a buffer of level `level` (the factor as the recorder keeps it).
int16_t SmoothLevel(int level, double factor, int16_t previous);

// The recording studio's Save .WAV and Load to Mix: the take copied to a WAV file the user names; and
// that file loaded into the slot the studio was opened for (or the first selected, else slot 0).
// 1 when done.
int SaveTakeAs(CString* savedPath);
int LoadTakeToMix();

// Shut-down: the take file of this run removed (it is made once per run and reused by every take).
void DiscardTakeFile();

// Tests: the hidden window destroyed, the buffers freed and every value back to its start, the take
// file removed; and a ceiling on the bytes the take's writes may store (a full disk), -1 for none.
void ResetRecorderForTests();
void SetTakeWriteLimitForTests(int64_t bytes);
