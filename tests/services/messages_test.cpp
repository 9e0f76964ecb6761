/*
 * Drives the message boxes, the show-once dialogs, the two kinds of progress display and the
 * message pump, and checks what the user would see and what the caller gets back. Boxes and
 * dialogs block their caller, so each test first queues its replies in an Answerer, then makes the
 * call, then looks at what the Answerer recorded. The progress tests read text from a recording
 * line and positions from the real controls. The fixture resets the window system and the shared
 * state around each test.
 */
#include "services/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"
#include "services/progress.h"
#include "tests/platform/win/main_window_test_support.h"

using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;

namespace {

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Gives each test a fresh main window that is known to the message functions, and a product title,
// which the boxes and dialogs show as their caption.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resets come before the window is made, as a later window reset would take the new main
    // window with it.
    ResetWindowSystem();
    ResetShellState();
    ResetMessagesState();
    main_ = win_test::MakeMainWindow("MessagesTestMain", PlainProc, "Plivex Studio Demo");
    SetMessagesMainWindow(main_);
    SetProductTitle("Plivex Studio Demo");
  }
  void TearDown() override {
    ResetProgressState();
    // The line a test registered is a local of its body and is already gone here, so the pointer
    // must not stay behind for the next test.
    SetProgressLine(nullptr);
    ResetWindowSystem();
  }
  HWND main_ = nullptr;
};

TEST_F(MessagesTest, BoxesByStringIdCarryTheTitleAndReturnTheButton) {
  Answerer a;
  // Replies are used up in the order they are queued, one for each box below.
  a.MessageBox(IDOK).MessageBox(IDYES).MessageBox(IDNO).MessageBox(IDOK).MessageBox(IDOK);
  EXPECT_EQ(ShowMessage(28), IDOK);
  // The yes/no box turns the button into 1 or 0, while ShowMessage hands the button id back
  // unchanged.
  EXPECT_EQ(AskYesNo(12), 1);
  EXPECT_EQ(AskYesNo(12), 0);
  EXPECT_EQ(ShowMessageFmt(844, -7), IDOK);
  EXPECT_EQ(ShowMessage(999999), IDOK);  // no such entry: an empty box is still shown
  ASSERT_EQ(a.Seen().size(), 5u);
  EXPECT_EQ(a.Seen()[0].text, "Disk is full!");
  EXPECT_EQ(a.Seen()[0].caption, "Plivex Studio Demo");
  EXPECT_EQ(a.Seen()[0].type, MB_OK | MB_ICONINFORMATION);
  // The type is compared whole, so a question box carries no icon flag.
  EXPECT_EQ(a.Seen()[1].type, MB_YESNO);
  EXPECT_EQ(a.Seen()[3].text, "Stereo Wav file error -7");
  EXPECT_EQ(a.Seen()[4].text, "");
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
}

TEST_F(MessagesTest, FilterMaskGatesLiteralBoxes) {
  Answerer a;
  a.MessageBox(IDOK).MessageBox(IDOK);
  EXPECT_EQ(ShowMessageText("plain text"), IDOK);
  // This clears the lowest bit alone: the box with 1 is held back and the one with 6 passes. A box
  // held back returns 0, which is no button id, so a caller can tell it from an answer.
  SetMessageFilterMask(0xFFFE);
  EXPECT_EQ(ShowMessageIfEnabled(main_, 1, "never shown"), 0);
  EXPECT_EQ(ShowMessageIfEnabled(main_, 6, "shown"), IDOK);
  // The literal text box and the one that passed the mask; the blocked one used up no reply.
  ASSERT_EQ(a.Seen().size(), 2u);
  EXPECT_EQ(a.Seen()[0].text, "plain text");
  EXPECT_EQ(a.Seen()[1].text, "shown");
  EXPECT_EQ(a.Seen()[1].type, MB_OK | MB_ICONINFORMATION);
}

TEST_F(MessagesTest, StringsComeThroughA260ByteBuffer) {
  char buf[kResStringBufferSize];
  // The returned length counts the terminator: 13 characters give 14, and a missing string gives 1
  // with an empty buffer.
  EXPECT_EQ(LoadResString(buf, 28), 14);
  EXPECT_STREQ(buf, "Disk is full!");
  EXPECT_EQ(LoadResString(buf, 999999), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(LoadResCString(29), CString("Too many files in this directory!"));
  EXPECT_TRUE(LoadResCString(999999).IsEmpty());
}

// What the user does in a show-once question, and what comes back.
struct QuestionCase {
  const char* name;
  bool tick;
  int button;  // IDOK (Yes/OK), IDCANCEL (No/Cancel), or 0 for the close box
  int result;
  int16_t flagAfter;
};

// The result depends on the button alone and the flag on the tick alone. Saying No or using the
// close box with the tick set therefore silences the question too.
const QuestionCase kQuestionCases[] = {
    {"ticked yes", true, IDOK, 1, 0}, {"yes", false, IDOK, 1, 1},    {"ticked no", true, IDCANCEL, 0, 0},
    {"no", false, IDCANCEL, 0, 1},    {"close box", false, 0, 0, 1}, {"ticked close box", true, 0, 0, 0},
};

void AnswerQuestion(Answerer& a, UINT templateId, const QuestionCase& c, const char* text) {
  // The handler runs later, inside the call that opens the dialog, so it holds its own copy of the
  // case. The text is held as a pointer and must live until then; the callers pass literals.
  a.Dialog(templateId, [c, text](DialogDriver& d) {
    EXPECT_EQ(d.Caption(), "Plivex Studio Demo");
    EXPECT_EQ(d.Text(IDC_SHOW_ONCE_TEXT), text);
    EXPECT_EQ(d.Checked(IDC_SHOW_ONCE_DONT_SHOW), BST_UNCHECKED);
    if (c.tick) d.SetCheck(IDC_SHOW_ONCE_DONT_SHOW, true);
    if (c.button)
      d.Click(c.button);
    else
      d.Close();
  });
}

TEST_F(MessagesTest, ShowOnceQuestionsByWhatTheUserDid) {
  // Both dialogs must behave alike, so the six cases run on each, with a new Answerer and a new
  // flag every time.
  for (UINT templateId : {IDD_SHOW_ONCE_YESNO, IDD_SHOW_ONCE_CHOICE}) {
    for (const QuestionCase& c : kQuestionCases) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(templateId));
      Answerer a;
      AnswerQuestion(a, templateId, c, "Shall we?");
      int16_t flag = 1;
      const int r = templateId == IDD_SHOW_ONCE_YESNO ? ShowOnceYesNo("Shall we?", flag)
                                                      : ShowOnceChoice("Shall we?", flag);
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(flag, c.flagAfter);
      EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
      // Nothing left in the queue means the dialog did open and used its handler.
      EXPECT_EQ(a.Remaining(), 0u);
    }
  }
}

TEST_F(MessagesTest, ClearedSwitchShowsNothingAgain) {
  Answerer a;
  // The first case ticks the box and answers Yes, which clears the switch.
  AnswerQuestion(a, IDD_SHOW_ONCE_YESNO, kQuestionCases[0], "Once?");
  int16_t flag = 1;
  EXPECT_EQ(ShowOnceYesNo("Once?", flag), 1);
  EXPECT_EQ(flag, 0);
  // Later calls return 0 without a dialog, although Yes was the answer.
  EXPECT_EQ(ShowOnceYesNo("Once?", flag), 0);
  EXPECT_EQ(ShowOnceChoice("Once?", flag), 0);
  int32_t info = 0;
  ShowOnceInfo("Once?", info);
  // Four calls were made, and the first alone opened a dialog.
  EXPECT_EQ(a.Seen().size(), 1u);
  EXPECT_TRUE(a.Errors().empty());
}

// Unlike the questions, this dialog opens with its box ticked and OK is what ends it. A plain OK
// therefore turns the tip off, and the user has to untick the box to see it again.
TEST_F(MessagesTest, ShowOnceInfoStartsTickedAndIgnoresCancel) {
  {
    Answerer a;
    a.Dialog(IDD_SHOW_ONCE_INFO, [](DialogDriver& d) {
      EXPECT_EQ(d.Checked(IDC_SHOW_ONCE_DONT_SHOW), BST_CHECKED);
      EXPECT_EQ(d.Text(IDC_SHOW_ONCE_TEXT), "Tip of the day");
      d.Key(VK_ESCAPE).Close();  // neither ends it
      EXPECT_TRUE(IsWindowVisible(d.Dialog()));
      d.Click(IDOK);
    });
    int32_t flag = 1;
    ShowOnceInfo("Tip of the day", flag);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  }
  {
    Answerer a;
    a.Dialog(IDD_SHOW_ONCE_INFO,
             [](DialogDriver& d) { d.SetCheck(IDC_SHOW_ONCE_DONT_SHOW, false).Click(IDOK); });
    // A nonzero value other than 1 also lets the dialog open. Afterwards the flag is written anew
    // as 0 or 1, so the 7 does not survive.
    int32_t flag = 7;
    ShowOnceInfo("Tip of the day", flag);
    EXPECT_EQ(flag, 1);
  }
}

TEST_F(MessagesTest, ShowOnceTextIsCutAt1023Characters) {
  // Of the 1500 characters the last 477 are dropped, and the dialog opens all the same.
  std::string text(1500, 'x');
  Answerer a;
  a.Dialog(IDD_SHOW_ONCE_INFO, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(IDC_SHOW_ONCE_TEXT).size(), 1023u);
    d.Click(IDOK);
  });
  int32_t flag = 1;
  ShowOnceInfo(text.c_str(), flag);
  EXPECT_TRUE(a.Errors().empty());
}

TEST_F(MessagesTest, DialogThatCannotBeMadeLeavesTheQuestionSwitch) {
  const plivex_widgets::DialogTemplate* yesNo = plivex_widgets::FindDialogTemplate(IDD_SHOW_ONCE_YESNO);
  const plivex_widgets::DialogTemplate* info = plivex_widgets::FindDialogTemplate(IDD_SHOW_ONCE_INFO);
  // Both templates must be found before they are taken out, since the same pointers are registered
  // again at the end.
  ASSERT_TRUE(yesNo && info);
  plivex_widgets::UnregisterDialogTemplate(yesNo);
  plivex_widgets::UnregisterDialogTemplate(info);
  int16_t flag = 1;
  EXPECT_EQ(ShowOnceYesNo("Gone", flag), 0);
  EXPECT_EQ(flag, 1);
  // With no dialog to read, the info call still writes its flag, turning 0x55 into 1; the tip
  // stays switched on.
  int32_t infoFlag = 0x55;
  ShowOnceInfo("Gone", infoFlag);
  EXPECT_EQ(infoFlag, 1);
  // Puts back what was removed, so that later lookups find the templates again.
  plivex_widgets::RegisterDialogTemplate(yesNo);
  plivex_widgets::RegisterDialogTemplate(info);
}

// ---- Progress ----

struct RecordingLine : ProgressLine {
  struct Drawn {
    std::string text;
    BOOL fill;
  };
  std::vector<Drawn> drawn;
  // Chooses the window that BeginMixLoadProgress puts the bar in.
  int screenType = 0;
  // The text is copied into a string, so each entry keeps what was drawn at that moment even if
  // the caller reuses its buffer.
  void ShowProgressText(const char* text, BOOL fill) override { drawn.push_back({text, fill}); }
  int GetScreenType() const override { return screenType; }
};

TEST_F(MessagesTest, DotsGrowTo35ThenTheLineIsClearedAndTheBarSteps) {
  RecordingLine line;
  SetProgressLine(&line);
  BeginTrackLoadProgress(main_);
  ASSERT_NE(GetProgressState().progressBar, nullptr);
  ASSERT_EQ(line.drawn.size(), 1u);
  EXPECT_EQ(line.drawn[0].text, "Loading Track...");
  // Entry 0 comes from the begin call and entry n from step n. Step n draws n - 1 dots, so step 36
  // shows 35 of them, step 37 clears the line and step 38 begins again without dots.
  for (int i = 0; i < 38; ++i) ProgressStep();
  ASSERT_EQ(line.drawn.size(), 39u);
  EXPECT_EQ(line.drawn[1].text, "Loading Track...");  // step 1: no dot yet
  EXPECT_EQ(line.drawn[36].text, "Loading Track..." + std::string(35, '.'));
  EXPECT_FALSE(line.drawn[36].fill);
  EXPECT_EQ(line.drawn[37].text, "Loading Track...");  // step 37 wipes the dots
  EXPECT_TRUE(line.drawn[37].fill);
  EXPECT_EQ(line.drawn[38].text, "Loading Track...");
  EXPECT_FALSE(line.drawn[38].fill);
  // Range 0..19, step 1: the 20th step starts over at 1, so the 38th ends at 19.
  CProgressCtrl* bar = GetProgressState().progressBar;
  int lo = 0, hi = 0;
  bar->GetRange(lo, hi);
  EXPECT_EQ(hi, 19);
  EXPECT_EQ(bar->GetPos(), 19);
  EXPECT_FALSE(bar->IsWindowVisible());
  CloseProgressBar();
  EXPECT_EQ(GetProgressState().progressBar, nullptr);
}

TEST_F(MessagesTest, ProgressTextIsCutAt79Characters) {
  RecordingLine line;
  SetProgressLine(&line);
  // 21 of the 100 characters are cut away.
  ProgressBegin(std::string(100, 'a').c_str());
  EXPECT_EQ(line.drawn.back().text.size(), 79u);
}

TEST_F(MessagesTest, RangeIsNPlusOneFromThreeOn) {
  CreateProgressBar(main_, 0, 0, 0, 0);
  CProgressCtrl* bar = GetProgressState().progressBar;
  ASSERT_NE(bar, nullptr);
  // Values below 3 all give an upper end of 3. The limit is held in 16 bits, so 70000 becomes
  // 70001 - 65536 = 4465.
  const int cases[][2] = {{0, 3}, {1, 3}, {2, 3}, {3, 4}, {18, 19}, {70000, 70001 & 0xFFFF}};
  for (auto& c : cases) {
    SetProgressRange(c[0]);
    int lo = -1, hi = -1;
    bar->GetRange(lo, hi);
    EXPECT_EQ(lo, 0) << c[0];
    EXPECT_EQ(hi, c[1]) << c[0];
    EXPECT_EQ(bar->GetPos(), 0);
  }
}

TEST_F(MessagesTest, BarPlacementFromTheParentsCentre) {
  RecordingLine line;
  SetProgressLine(&line);
  // The remixing screen places the bar in the given window, other screens in the main window; the
  // centre of the parent's window rectangle plus the offsets is used as the child's position.
  HWND panel =
      CreateWindowA("MessagesTestMain", "", WS_POPUP, 100, 50, 640, 480, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    int screenType;
    HWND parent;
    int left, top;
  };
  // The panel's centre is 100 + 640 / 2 = 420 across and 50 + 480 / 2 = 290 down. Half the bar, 44
  // by 4, is taken off and the offsets are added, which gives 442 and 348. These screen figures
  // serve as child coordinates, so the panel's own origin of 100, 50 stays part of the distance.
  for (const Case& c :
       {Case{0, panel, 420 - 44 + 66, 290 - 4 + 62}, Case{4, main_, 400 - 44 + 164, 300 - 4 - 218}}) {
    // Has to be set first, because the begin call asks the line for its screen type when it picks
    // the parent.
    line.screenType = c.screenType;
    BeginMixLoadProgress(panel);
    CProgressCtrl* bar = GetProgressState().progressBar;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(::GetParent(bar->m_hWnd), c.parent);
    RECT r{}, parent{};
    bar->GetWindowRect(&r);
    ::GetWindowRect(c.parent, &parent);
    EXPECT_EQ(r.left - parent.left, c.left) << c.screenType;
    EXPECT_EQ(r.top - parent.top, c.top) << c.screenType;
    EXPECT_EQ(r.right - r.left, 88);
    EXPECT_EQ(r.bottom - r.top, 8);
    EXPECT_EQ(bar->GetDlgCtrlID(), 1);
  }
  // No parent: nothing made, the bar there stays.
  CProgressCtrl* before = GetProgressState().progressBar;
  CreateProgressBar(nullptr, 0, 0, 10, 10);
  EXPECT_EQ(GetProgressState().progressBar, before);
}

TEST_F(MessagesTest, CopyProgressHidesOnCancelAndClosesCleanly) {
  HWND bar = nullptr, text = nullptr;
  HWND dlg = OpenCopyProgress(&bar, &text);
  ASSERT_NE(dlg, nullptr);
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_EQ(GetWindowTextString(dlg), "Save Tracks with Mix File");
  PBRANGE range{};
  SendMessage(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  SetCopyProgressPos(bar, 40);
  SetCopyProgressText(text, "Track 1.trk");
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 40);
  EXPECT_EQ(GetWindowTextString(text), "Track 1.trk");

  // Cancel (a click, then Esc, then the close box) only hides it; the caller sees that and stops.
  plivex_widgets::DialogDriver(dlg).Click(IDCANCEL);
  EXPECT_TRUE(IsWindow(dlg));
  EXPECT_FALSE(IsWindowVisible(dlg));
  SendMessage(dlg, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(dlg));

  // The call takes the address of dlg, so the handle is kept separately to ask afterwards whether
  // that window is gone.
  HWND kept = dlg;
  CloseCopyProgress(&dlg, &bar, &text);
  EXPECT_FALSE(IsWindow(kept));
  EXPECT_EQ(dlg, kept);  // the dialog variable keeps its old value
  EXPECT_EQ(bar, nullptr);
  EXPECT_EQ(text, nullptr);
}

TEST_F(MessagesTest, ACancelWaitingInTheQueueIsSeenByTheNextProgressCall) {
  // The user's cancel arrives as queued input while the copy runs; each setter pumps it through the
  // dialog's own key handling, so the caller finds the dialog hidden before the next file.
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    // Says which of the two setters has to do the pumping.
    bool byText;
  };
  const Case cases[] = {
      {"Esc, then the position", WM_KEYDOWN, VK_ESCAPE, false},
      {"Esc, then the text", WM_KEYDOWN, VK_ESCAPE, true},
      {"Enter, then the position", WM_KEYDOWN, VK_RETURN, false},
      {"close box, then the text", WM_CLOSE, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND bar = nullptr, text = nullptr;
    HWND dlg = OpenCopyProgress(&bar, &text);
    ASSERT_NE(dlg, nullptr);
    SetCopyProgressPos(bar, 10);  // nothing waiting: still shown
    EXPECT_TRUE(IsWindowVisible(dlg));
    // A key message goes to a control inside the dialog, and the dialog's key handling turns it
    // into a cancel. The close message is meant for the dialog window itself.
    HWND target = c.message == WM_CLOSE ? dlg : GetDlgItem(dlg, IDCANCEL);
    // Posting only queues the message; the dialog stays visible until a setter pumps.
    PostMessage(target, c.message, c.wParam, 0);
    if (c.byText)
      SetCopyProgressText(text, "Track 2.trk");
    else
      SetCopyProgressPos(bar, 20);
    EXPECT_TRUE(IsWindow(dlg));
    EXPECT_FALSE(IsWindowVisible(dlg));
    // Cancel left the window alive, so it is destroyed here before the next case opens its own.
    CloseCopyProgress(&dlg, &bar, &text);
  }
}

// ---- The pump ----

std::vector<UINT>& Seen() {
  static std::vector<UINT> s;
  return s;
}

// Messages below WM_USER are left out, so those sent while the window is created do not mix with
// the posted ones.
LRESULT SeeingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_USER) Seen().push_back(m);
  return DefWindowProc(h, m, w, l);
}

TEST_F(MessagesTest, PumpDispatchesInOrderAndKeepsAQuitForTheOuterLoop) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = SeeingProc;
  wc.lpszClassName = "PumpSeer";
  RegisterClassA(&wc);
  HWND w = CreateWindowA("PumpSeer", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  PostMessage(w, WM_USER + 1, 0, 0);
  PostMessage(w, WM_USER + 2, 0, 0);
  // Windows delivers a quit only once the posted messages are used up, so message 3, posted after
  // it, is still dispatched by the same pump.
  PostQuitMessage(5);
  PostMessage(w, WM_USER + 3, 0, 0);
  EXPECT_EQ(PumpMessages(w), 0);
  EXPECT_EQ(Seen(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // The quit is still there for the loop that waits for it.
  MSG m{};
  // GetMessage returns 0 for a quit. Had the pump swallowed it, this call would wait for a message
  // that does not come.
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 5u);
  // And a quit posted inside a nested pump ends the outer loop.
  PostQuitMessage(9);
  // The quit is met first by the nested pump, which has to post it again with its code; the outer
  // loop then returns that 9.
  EXPECT_EQ(RunAppLoop([](LONG) {
              PumpMessages(nullptr);
              return FALSE;
            }),
            9);
}

}  // namespace
