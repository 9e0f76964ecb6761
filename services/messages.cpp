/*
 * Turns string ids and plain text into modal boxes, and keeps the message queue moving during long
 * jobs. String-table text is cut to a fixed length and handed to MessageBoxA, with caption and
 * owner read from the shell state at each call. Show-once text takes another path: it is parked in
 * the shared state, the dialog procedure fetches it at initialisation, and the dialog's end code
 * settles both the answer and the caller's flag.
 */
#include "services/messages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/state/shell_state.h"
#include "platform/win/code_page.h"
#include "resources/format.h"
#include "resources/strings.h"
#include "services/files_paths.h"

namespace {

// Null text gives an empty string. The length is at most size - 1, so the terminator always fits.
void CopyCut(char* dest, size_t size, const char* text) {
  if (!dest || size == 0) return;
  const std::string_view all(text ? text : "");
  const size_t n = TextFitBytes(all, size - 1);  // whole characters only
  if (n) std::memcpy(dest, text, n);
  dest[n] = '\0';
}

// String-table texts come through a 260-character buffer.
std::string ResText(UINT id) {
  std::string t = LoadStringText(id);
  t.resize(TextFitBytes(t, static_cast<size_t>(kResStringBufferSize - 1)));
  return t;
}

// The text must be stored before the dialog starts, because the procedure reads it in
// WM_INITDIALOG. There is one buffer, so a later show-once call overwrites it; at most 1023 bytes
// are kept.
INT_PTR RunShowOnce(UINT templateId, DLGPROC proc, const char* text) {
  MessagesState& s = GetMessagesState();
  CopyCut(s.showOnceText, sizeof s.showOnceText, text);
  return DialogBoxParamA(nullptr, templateId, Shell().mainWindowHandle, proc, 0);
}

int ShowOnceQuestion(UINT templateId, const char* text, int16_t& flag) {
  if (flag == 0) return 0;
  const INT_PTR r = RunShowOnce(templateId, ShowOnceQuestionProc, text);
  // -1 means the dialog could not be created: the answer is 0 and the flag stays set, so the
  // question is asked next time.
  if (r == -1) return 0;
  if (r == 1 || r == 0) flag = 0;
  return (r == 1 || r == 3) ? 1 : 0;
}

}  // namespace

MessagesState& GetMessagesState() {
  static MessagesState s;
  return s;
}

// Assigns in place, so references already held stay valid. Title and main window live in the shell
// state and are kept.
void ResetMessagesState() { GetMessagesState() = MessagesState{}; }

void SetProductTitle(const char* title) { CopyCut(Shell().productTitle, sizeof Shell().productTitle, title); }
const char* GetProductTitle() { return Shell().productTitle; }
void SetMessagesMainWindow(HWND mainWindow) { Shell().mainWindowHandle = mainWindow; }
HWND GetMessagesMainWindow() { return Shell().mainWindowHandle; }
void SetMessageFilterMask(uint16_t mask) { GetMessagesState().messageFilterMask = mask; }
uint16_t GetMessageFilterMask() { return GetMessagesState().messageFilterMask; }

CString LoadResCString(UINT id) { return CString(ResText(id)); }

// `dest` needs room for 260 bytes. An empty text returns 1 for its terminator; only a null `dest`
// returns 0.
int LoadResString(char* dest, UINT id) {
  if (!dest) return 0;
  const std::string t = ResText(id);
  std::memcpy(dest, t.c_str(), t.size() + 1);
  return static_cast<int>(t.size()) + 1;
}

int ShowMessage(UINT id) {
  return MessageBoxA(Shell().mainWindowHandle, ResText(id).c_str(), Shell().productTitle,
                     MB_OK | MB_ICONINFORMATION);
}

int ShowMessageFmt(UINT id, int32_t value) {
  // A missing entry still brings up a box, with empty text.
  std::string text = FindStringText(id) ? FormatText(ResText(id), {value}) : std::string();
  if (text.size() > static_cast<size_t>(kResStringBufferSize - 1)) text.resize(kResStringBufferSize - 1);
  return MessageBoxA(Shell().mainWindowHandle, text.c_str(), Shell().productTitle,
                     MB_OK | MB_ICONINFORMATION);
}

int AskYesNo(UINT id) {
  return MessageBoxA(Shell().mainWindowHandle, ResText(id).c_str(), Shell().productTitle, MB_YESNO) == IDYES
             ? 1
             : 0;
}

int ShowMessageIfEnabled(HWND owner, uint16_t bits, const char* text) {
  // One shared bit is enough: mask 4 with bits 6 shows the box. Bits of 0 never do.
  if ((GetMessagesState().messageFilterMask & bits) == 0) return 0;
  return MessageBoxA(owner, text ? text : "", Shell().productTitle, MB_OK | MB_ICONINFORMATION);
}

int ShowMessageText(const char* text) { return ShowMessageIfEnabled(Shell().mainWindowHandle, 1, text); }

void ShowOnceInfo(const char* text, int32_t& flag) {
  if (flag == 0) return;
  const INT_PTR r = RunShowOnce(IDD_SHOW_ONCE_INFO, ShowOnceInfoProc, text);
  // A dialog that failed to open (-1) also ends up as 1, so the message stays enabled.
  flag = r == 1 ? 0 : 1;
}

int ShowOnceYesNo(const char* text, int16_t& flag) {
  return ShowOnceQuestion(IDD_SHOW_ONCE_YESNO, text, flag);
}
int ShowOnceChoice(const char* text, int16_t& flag) {
  return ShowOnceQuestion(IDD_SHOW_ONCE_CHOICE, text, flag);
}

INT_PTR ShowOnceInfoProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  HWND text = GetDlgItem(dialog, IDC_SHOW_ONCE_TEXT);
  HWND box = GetDlgItem(dialog, IDC_SHOW_ONCE_DONT_SHOW);
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, Shell().productTitle);
      SetWindowTextA(text, GetMessagesState().showOnceText);
      // The box starts ticked, so a plain OK turns the message off for good unless the user clears
      // it.
      SendMessageA(box, BM_SETCHECK, 1, 0);
      CenterWindowOnScreen(dialog);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDOK) return 0;
      EndDialog(dialog, SendMessageA(box, BM_GETCHECK, 0, 0) ? 1 : 0);
      return 1;
    default:
      return 0;
  }
}

// The end code packs button and tick box for ShowOnceQuestion: OK gives 1 ticked or 3 unticked,
// Cancel gives 0 ticked or 2 unticked.
INT_PTR ShowOnceQuestionProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  HWND text = GetDlgItem(dialog, IDC_SHOW_ONCE_TEXT);
  HWND box = GetDlgItem(dialog, IDC_SHOW_ONCE_DONT_SHOW);
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, Shell().productTitle);
      SetWindowTextA(text, GetMessagesState().showOnceText);
      CenterWindowOnScreen(dialog);
      return 1;
    case WM_COMMAND: {
      const bool ticked = SendMessageA(box, BM_GETCHECK, 0, 0) != 0;
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dialog, ticked ? 1 : 3);
        return 1;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, ticked ? 0 : 2);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

namespace {
// A count rather than a switch, so an inner job ending leaves the outer one running: a load that
// pumps goes 1, 2, 1.
int g_longJobs = 0;
}  // namespace

CLongJob::CLongJob() { ++g_longJobs; }
CLongJob::~CLongJob() { --g_longJobs; }
bool LongJobRunning() { return g_longJobs > 0; }

int PumpMessages(HWND window) {
  CLongJob job;
  if (window) UpdateWindow(window);
  MSG msg{};
  // Peeking without removal lets the loop end on an empty queue, where GetMessageA alone would
  // wait.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      // A quit asked for in the middle of a long job is the outer loop's to act on: keep it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // Without leaving here, the next peek would find the reposted quit and loop forever.
      break;
    }
    // A message taken as dialog input has already been processed and must not be dispatched again.
    if (!IsDialogMessageA(window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return 0;
}
