// Feedback during long jobs on the main thread: a line of growing dots in the studio's message line,
// the load progress bar, and the modeless copy-progress dialog used when a mix is saved with its tracks.
#pragma once

#include <cstdint>

#include "platform/widgets/controls.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/messages.h"

// Copy-progress dialog template and its controls.
constexpr int IDD_COPY_PROGRESS = 706;
constexpr int IDC_COPY_PROGRESS_BAR = 1036;
constexpr int IDC_COPY_PROGRESS_TEXT = 1428;

// The studio's message line, offered by the studio screen object (which draws only while its drawing
// is enabled) and handed in by start-up.
class ProgressLine {
 public:
  virtual ~ProgressLine() = default;
  // Draws `text` in the message line; fill paints the line's rectangle black first.
  virtual void ShowProgressText(const char* text, BOOL fill) = 0;
  // The studio screen type (0 is the remixing screen).
  virtual int GetScreenType() const = 0;
};
void SetProgressLine(ProgressLine* line);
ProgressLine* GetProgressLine();

struct ProgressState {
  char progressText[80] = {};  // 79 characters at most
  int32_t dotCount = 0;
  int32_t dotLimit = 36;
  CProgressCtrl* progressBar = nullptr;  // the current load progress bar
};
ProgressState& GetProgressState();
void ResetProgressState();  // destroys a bar left over (tests)

// ---- Dots ----
void ProgressBegin(const char* text);
void ProgressStep();

// ---- Load progress bar ----
void CreateProgressBar(HWND parent, int dy, int dx, int width, int height);
void SetProgressRange(int n);
void CloseProgressBar();
void BeginMixLoadProgress(HWND window);
void BeginTrackLoadProgress(HWND window);

// ---- Copy-progress dialog ----
HWND OpenCopyProgress(HWND* bar, HWND* textLine);
INT_PTR CopyProgressProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
void SetCopyProgressPos(HWND bar, int position);
void SetCopyProgressText(HWND textLine, const char* text);
void CloseCopyProgress(HWND* dialog, HWND* bar, HWND* textLine);
