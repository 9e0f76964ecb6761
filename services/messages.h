// Messages by string id: message boxes and questions with the product title as caption, the show-once
// dialogs with their persistent switches, and the nested message pump for long jobs. Progress feedback
// (dots in the message line, the load progress bar, the copy-progress dialog) is in services/progress.h.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "platform/framework/cstring.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/messages.h"
#include "services/progress.h"

// Dialog templates of the show-once dialogs and their controls.
constexpr int IDD_SHOW_ONCE_INFO = 708;
constexpr int IDD_SHOW_ONCE_YESNO = 1580;
constexpr int IDD_SHOW_ONCE_CHOICE = 181;
constexpr int IDC_SHOW_ONCE_TEXT = 1037;
constexpr int IDC_SHOW_ONCE_DONT_SHOW = 1052;

// String-table texts are read into buffers of this size (259 characters and the terminator).
constexpr int kResStringBufferSize = 260;

// The module's own state, one copy for the process. The caption (the product title) and the owner
// (the main window) of every box and dialog here are the shell state's.
struct MessagesState {
  uint16_t messageFilterMask = 0xFFFF;  // gates ShowMessageIfEnabled; bit 0 gates ShowMessageText
  char showOnceText[1024] = {};         // the text handed to the show-once dialog being shown
};
MessagesState& GetMessagesState();
void ResetMessagesState();  // back to the state at load (tests)

// The shell state's product title and main window, as this module uses them.
void SetProductTitle(const char* title);
const char* GetProductTitle();
void SetMessagesMainWindow(HWND mainWindow);
HWND GetMessagesMainWindow();
void SetMessageFilterMask(uint16_t mask);
uint16_t GetMessageFilterMask();

// ---- Messages (each returns what MessageBoxA returns unless said otherwise) ----
CString LoadResCString(UINT id);             // empty when the id has no entry
int LoadResString(char* dest, UINT id);      // at most 260 bytes; bytes copied, terminator included
int ShowMessage(UINT id);                    // OK, information icon
int ShowMessageFmt(UINT id, int32_t value);  // the entry holds one integer conversion
int AskYesNo(UINT id);                       // Yes/No, no icon; 1 for Yes, else 0
// Shown only when the filter mask has any of `bits`; else 0 and nothing is shown.
int ShowMessageIfEnabled(HWND owner, uint16_t bits, const char* text);
int ShowMessageText(const char* text);  // ShowMessageIfEnabled(main window, 1, text)

// ---- Show-once dialogs (modal, owner main window; the flag is the caller's persistent switch) ----
// flag 0: nothing. Else the dialog runs; the flag becomes 0 when the box was left ticked, else 1.
void ShowOnceInfo(const char* text, int32_t& flag);
// flag 0: 0 at once. Else the dialog runs; a ticked box clears the flag; 1 for Yes, else 0.
int ShowOnceYesNo(const char* text, int16_t& flag);
// As ShowOnceYesNo with OK in place of Yes and Cancel in place of No.
int ShowOnceChoice(const char* text, int16_t& flag);

INT_PTR ShowOnceInfoProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR ShowOnceQuestionProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- The nested pump ----
// Updates `window` when given, then handles every waiting message (dialog keys of `window` first).
// A quit request met here is posted again and pumping stops, so the outer loop still ends. Returns 0.
// The pump counts as a long job (below) while it runs.
int PumpMessages(HWND window);

// ---- Long jobs ----
// A job that keeps the queue moving on the main thread (a mix load, a save with its copies, a search)
// holds a CLongJob while it runs. Meanwhile the main window refuses the studio's commands and the
// hand-overs wait, so no command starts in the middle of another. Jobs nest.
class CLongJob {
 public:
  CLongJob();
  ~CLongJob();
  CLongJob(const CLongJob&) = delete;
  CLongJob& operator=(const CLongJob&) = delete;
};
bool LongJobRunning();
