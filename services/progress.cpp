#include "services/progress.h"

#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "services/files_paths.h"
#include "services/messages.h"

namespace {

ProgressLine*& Line() {
  static ProgressLine* l = nullptr;
  return l;
}

void ShowLine(const char* text, BOOL fill) {
  if (ProgressLine* l = Line()) l->ShowProgressText(text, fill);
}

void BeginLoadProgress(HWND window, UINT textId, int dyHere, int dxHere) {
  char text[kResStringBufferSize];
  LoadResString(text, textId);
  ProgressBegin(text);
  ProgressLine* line = Line();
  if (line && line->GetScreenType() == 0)
    CreateProgressBar(window, dyHere, dxHere, 88, 8);
  else
    CreateProgressBar(Shell().mainWindowHandle, -218, 164, 88, 8);
  SetProgressRange(18);
}

}  // namespace

void SetProgressLine(ProgressLine* line) { Line() = line; }
ProgressLine* GetProgressLine() { return Line(); }

ProgressState& GetProgressState() {
  static ProgressState s;
  return s;
}

void ResetProgressState() {
  CloseProgressBar();
  GetProgressState() = ProgressState{};
}

void ProgressBegin(const char* text) {
  ProgressState& s = GetProgressState();
  const size_t n = std::min(std::strlen(text ? text : ""), sizeof s.progressText - 1);
  if (n) std::memcpy(s.progressText, text, n);
  s.progressText[n] = '\0';
  ShowLine(s.progressText, FALSE);
  s.dotCount = 0;
  s.dotLimit = 36;
}

void ProgressStep() {
  ProgressState& s = GetProgressState();
  if (s.dotCount < s.dotLimit) {
    std::string line = s.progressText;
    line.append(static_cast<size_t>(s.dotCount), '.');
    if (line.size() > static_cast<size_t>(kResStringBufferSize - 1)) line.resize(kResStringBufferSize - 1);
    ShowLine(line.c_str(), FALSE);
    ++s.dotCount;
  } else {
    s.dotCount = 0;
    ShowLine(s.progressText, TRUE);
  }
  if (s.progressBar) s.progressBar->StepIt();
}

void CreateProgressBar(HWND parent, int dy, int dx, int width, int height) {
  if (!parent) return;
  if (width == 0) width = 140;
  if (height == 0) height = 20;
  RECT r{};
  GetWindowRect(parent, &r);
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  const int left = cx - width / 2 + dx;
  const int top = cy - height / 2 + dy;
  // A bar still open from an earlier load is closed rather than lost.
  CloseProgressBar();
  auto* bar = new CProgressCtrl;
  if (!bar->Create(WS_CHILD, RECT{left, top, left + width, top + height}, parent, 1)) {
    delete bar;
    return;
  }
  GetProgressState().progressBar = bar;
}

void SetProgressRange(int n) {
  ProgressState& s = GetProgressState();
  s.dotCount = 0;
  if (!s.progressBar) return;
  const int upper = n >= 3 ? n + 1 : 3;
  s.progressBar->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(upper)));
  s.progressBar->SetStep(1);
  s.progressBar->SetPos(0);
}

void CloseProgressBar() {
  ProgressState& s = GetProgressState();
  if (!s.progressBar) return;
  s.progressBar->DestroyWindow();
  delete s.progressBar;
  s.progressBar = nullptr;
}

void BeginMixLoadProgress(HWND window) { BeginLoadProgress(window, 460, 62, 66); }
void BeginTrackLoadProgress(HWND window) { BeginLoadProgress(window, 459, 85, 48); }

HWND OpenCopyProgress(HWND* bar, HWND* textLine) {
  HWND dialog = CreateDialogParamA(nullptr, IDD_COPY_PROGRESS, Shell().mainWindowHandle, CopyProgressProc, 0);
  if (!dialog) {
    if (bar) *bar = nullptr;
    if (textLine) *textLine = nullptr;
    return nullptr;
  }
  CenterWindowOnScreen(dialog);
  HWND b = GetDlgItem(dialog, IDC_COPY_PROGRESS_BAR);
  if (bar) *bar = b;
  if (textLine) *textLine = GetDlgItem(dialog, IDC_COPY_PROGRESS_TEXT);
  ShowWindow(dialog, SW_SHOW);
  SendMessageA(b, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  return dialog;
}

INT_PTR CopyProgressProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_DESTROY:
    case WM_CLOSE:
    case WM_COMMAND:
      ShowWindow(dialog, SW_HIDE);
      return 1;
    default:
      return 0;
  }
}

void SetCopyProgressPos(HWND bar, int position) {
  SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(static_cast<intptr_t>(position)), 0);
  PumpMessages(GetParent(bar));
}

void SetCopyProgressText(HWND textLine, const char* text) {
  SetWindowTextA(textLine, text);
  PumpMessages(GetParent(textLine));
}

void CloseCopyProgress(HWND* dialog, HWND* bar, HWND* textLine) {
  if (dialog && *dialog) DestroyWindow(*dialog);
  UpdateWindow(Shell().mainWindowHandle);
  if (bar) *bar = nullptr;
  if (textLine) *textLine = nullptr;
}
