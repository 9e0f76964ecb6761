// Data exchange, message boxes, menus and the property sheet, answered by the script.
#include <gtest/gtest.h>

#include "platform/widgets/cdialog.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/message_box.h"
#include "platform/widgets/property_sheet.h"
#include "tests/platform/widgets/widget_fixture.h"

using namespace plivex_widgets;

namespace {

// The fixture registers the template under this id and ExchangeDialog asks for it by the same id;
// nothing else ties the two together.
constexpr UINT kExchangeId = 9300;
enum : int { kName = 300, kCount, kSize, kRatio, kOn, kModeA, kModeB, kModeC, kList, kCombo, kSlider };

// WS_GROUP on kModeA opens the radio group and WS_GROUP on kList closes it, so the group holds
// exactly A, B and C. Without the second flag the group would run on past the buttons.
const DialogItem kExchangeItems[] = {
    {kName, ControlKind::kEdit, "", 5, 5, 80, 12},
    {kCount, ControlKind::kEdit, "", 5, 20, 40, 12},
    {kSize, ControlKind::kEdit, "", 50, 20, 40, 12},
    {kRatio, ControlKind::kEdit, "", 95, 20, 40, 12},
    {kOn, ControlKind::kCheckBox, "On", 5, 35, 40, 10},
    {kModeA, ControlKind::kRadioButton, "A", 5, 50, 30, 10, WS_GROUP},
    {kModeB, ControlKind::kRadioButton, "B", 40, 50, 30, 10},
    {kModeC, ControlKind::kRadioButton, "C", 75, 50, 30, 10},
    {kList, ControlKind::kListBox, "", 5, 65, 60, 40, WS_GROUP},
    {kCombo, ControlKind::kDropDownList, "", 70, 65, 60, 50},
    {kSlider, ControlKind::kSlider, "", 5, 110, 100, 15},
    {IDOK, ControlKind::kDefPushButton, "OK", 100, 130, 40, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 145, 130, 40, 14},
};
const DialogTemplate kExchange =
    MakeDialogTemplate(kExchangeId, "Exchange", 200, 150, kModalDialogStyle, kExchangeItems);

// Each member is both the value shown when the dialog opens and the place where the typed value
// lands on OK. The initial values are valid on purpose: the tests compare against them and change
// only what they need.
class ExchangeDialog : public CDialog {
 public:
  ExchangeDialog() : CDialog(kExchangeId) {}
  CString name = "Groove";
  int count = 16;
  UINT size = 500;
  double ratio = 1.5;
  int on = 1;
  int mode = 2;
  int listIndex = 1;
  int comboIndex = 0;
  int slider = 30;
  int initCalls = 0;

  // The strings have to be in both lists before the base class runs, because CDialog::OnInitDialog
  // does the first exchange towards the controls. With empty lists, selecting listIndex 1 would
  // find no entry.
  BOOL OnInitDialog() override {
    ++initCalls;
    for (const char* s : {"a", "b", "c"}) {
      SendDlgItemMessage(kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendDlgItemMessage(kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    return CDialog::OnInitDialog();
  }
  // One function serves both directions; pDX says which. Each DDV call must directly follow the
  // DDX call of the same control, since a failed check puts the focus on the control exchanged
  // last. A failure also ends the exchange, so members further down keep their old values while
  // those above are already stored.
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, kName, name);
    DDX_Text(pDX, kCount, count);
    DDV_MinMaxInt(pDX, count, 1, 64);
    DDX_Text(pDX, kSize, size);
    DDV_MinMaxUInt(pDX, size, 0, 10000);
    DDX_Text(pDX, kRatio, ratio);
    DDX_Check(pDX, kOn, on);
    // Takes the first button of the group and exchanges a zero-based position in it: mode 2 checks
    // kModeC, and clicking kModeA brings back 0.
    DDX_Radio(pDX, kModeA, mode);
    DDX_LBIndex(pDX, kList, listIndex);
    DDX_CBIndex(pDX, kCombo, comboIndex);
    DDX_Slider(pDX, kSlider, slider);
  }
};

class DialogsTest : public plivex_test::WidgetTest {
 protected:
  // A member, so the template is registered before SetUp and stays so until after TearDown.
  // DoModal finds it in every test of this class.
  DialogTemplateRegistration reg_{kExchange};
};

TEST_F(DialogsTest, DataExchangeRoundTrip) {
  ExchangeDialog dlg;
  Answerer a;
  // The script is queued before DoModal, which does not return until the dialog is closed. The
  // first half checks members to controls, the second half types new values for the way back.
  a.Dialog(kExchangeId, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(kName), "Groove");
    EXPECT_EQ(d.Text(kCount), "16");
    EXPECT_EQ(d.Text(kSize), "500");
    EXPECT_EQ(d.Text(kRatio), "1.5");
    EXPECT_EQ(d.Checked(kOn), BST_CHECKED);
    EXPECT_EQ(d.Checked(kModeC), BST_CHECKED);
    EXPECT_EQ(d.Selection(kList), 1);
    EXPECT_EQ(d.Selection(kCombo), 0);
    EXPECT_EQ(d.Position(kSlider), 30);
    // " 8 " shows that blanks around a number are accepted, and 10000 is the upper limit of kSize
    // itself, so the range includes its ends.
    d.Type(kName, "Break beat").Type(kCount, " 8 ").Type(kSize, "10000").Type(kRatio, "0.25");
    d.SetCheck(kOn, false).Click(kModeA).Select(kList, 2).Select(kCombo, 1).SlideTo(kSlider, 90);
    d.Click(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The streamed text is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  EXPECT_EQ(dlg.name, CString("Break beat"));
  EXPECT_EQ(dlg.count, 8);
  EXPECT_EQ(dlg.size, 10000u);
  EXPECT_DOUBLE_EQ(dlg.ratio, 0.25);
  EXPECT_EQ(dlg.on, 0);
  EXPECT_EQ(dlg.mode, 0);
  EXPECT_EQ(dlg.listIndex, 2);
  EXPECT_EQ(dlg.comboIndex, 1);
  EXPECT_EQ(dlg.slider, 90);
  EXPECT_EQ(dlg.initCalls, 1);
}

struct BadValue {
  int control;
  const char* typed;
  const char* message;
};

TEST_F(DialogsTest, ValidationRefusesAndKeepsTheDialogOpen) {
  // Each row breaks one rule: no number at all, a number with a tail, one step outside a range
  // (65, -1, 10001), or a floating-point text that is empty, not finite or too large for a double
  // (1e999).
  const BadValue cases[] = {
      {kCount, "abc", "Please enter an integer."},
      {kCount, "65", "Please enter an integer between 1 and 64."},
      {kCount, "7x", "Please enter an integer."},
      {kSize, "-1", "Please enter a positive integer."},
      {kSize, "10001", "Please enter an integer between 0 and 10000."},
      {kRatio, "", "Please enter a number."},
      {kRatio, "nan", "Please enter a number."},
      {kRatio, "-inf", "Please enter a number."},
      {kRatio, "1e999", "Please enter a number."},
  };
  for (const BadValue& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new dialog for each row starts from valid defaults, so the typed control is the only one
    // that can fail.
    ExchangeDialog dlg;
    // The validation box takes its caption from the application title, which is compared below.
    AfxSetAppTitle("Plivex Studio Demo");
    Answerer a;
    a.Dialog(kExchangeId, [&](DialogDriver& d) {
      d.Type(c.control, c.typed).Click(IDOK);
      // The dialog stays, the offending control has the focus and its text is selected.
      EXPECT_TRUE(IsWindowVisible(d.Dialog()));
      EXPECT_TRUE(d.Focused(c.control));
      // Cancel closes without another exchange, so the bad text still in the control cannot raise
      // a second box.
      d.Click(IDCANCEL);
    });
    a.MessageBox(IDOK);
    // The box comes while the dialog's script runs, and is answered in between.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Entry 0 is the dialog and entry 1 the box. The assertion stops the test here if the box
    // never came, before index 1 is read.
    ASSERT_EQ(a.Seen().size(), 2u);
    EXPECT_EQ(a.Seen()[1].text, c.message);
    EXPECT_EQ(a.Seen()[1].caption, "Plivex Studio Demo");
    EXPECT_EQ(a.Seen()[1].type, MB_ICONEXCLAMATION);
    EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
    // A text that does not read as a number leaves the member; one out of range was stored before
    // the check refused it, as the framework does.
    EXPECT_EQ(dlg.count, std::string(c.typed) == "65" ? 65 : 16);
  }
}

TEST_F(DialogsTest, MessageBoxButtonsAndResults) {
  // The buttons are compared as a list, so their order from left to right counts as well.
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int press;  // 0: Esc
    int result;
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK},
      {MB_OK | MB_ICONINFORMATION, {IDOK}, 0, IDOK},  // Esc on a lone OK
      {MB_OKCANCEL, {IDOK, IDCANCEL}, 0, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDNO, IDNO},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES, IDYES},
      {MB_RETRYCANCEL | MB_ICONINFORMATION, {IDRETRY, IDCANCEL}, IDRETRY, IDRETRY},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, IDIGNORE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The whole type is passed, icon bits included: MB_YESNO | MB_ICONQUESTION must give the same
    // buttons as MB_YESNO alone.
    EXPECT_EQ(MessageBoxButtons(c.type), c.buttons);
    Answerer a;
    // Capturing c by reference works because the box is answered inside the MessageBox call below,
    // within the same pass of the loop.
    a.MessageBox([&](DialogDriver& d) {
      for (int id : c.buttons) EXPECT_TRUE(d.Visible(id)) << id;
      if (c.press)
        d.Click(c.press);
      else
        d.Key(VK_ESCAPE);
    });
    EXPECT_EQ(MessageBox(main_, "Text", "Caption", c.type), c.result);
    EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  }
  // Yes/No has no way out but its buttons: Esc does nothing.
  Answerer a;
  a.MessageBox([](DialogDriver& d) {
    // Both ways of cancelling are tried in one script; had either closed the box, the visibility
    // check would fail and Enter would have nothing to press.
    d.Key(VK_ESCAPE).Close();
    EXPECT_TRUE(IsWindowVisible(d.Dialog()));
    d.Key(VK_RETURN);  // the default button, Yes
  });
  EXPECT_EQ(MessageBox(main_, "Sure?", "Caption", MB_YESNO), IDYES);
  a.MessageBox([](DialogDriver& d) { d.Key(VK_RETURN); });
  // MB_DEFBUTTON2 moves the default to the second button, so the same Enter key now gives No.
  EXPECT_EQ(MessageBox(main_, "Sure?", "Caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

// With no answerer in an unattended run, a message box is cancelled at once and counted, never printed
// (a fuzz run meets one with nearly every input).
TEST_F(DialogsTest, UnattendedMessageBoxesAreCancelledAndCounted) {
  // No Answerer is created in this test: one would answer the boxes and nothing would be counted.
  SetUnattendedAnswers(true);
  // The counter may already hold cancellations from elsewhere in the process, so only the
  // difference is checked.
  const uint64_t before = UnattendedCancellations();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(main_, "Bad file", "Caption", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(main_, "Again", "Caption", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(UnattendedCancellations(), before + 2);
  // Only the latest cancellation is kept, so the text must come from the second box, not from "Bad
  // file".
  EXPECT_NE(LastUnattendedCancellation().find("saying \"Again\""), std::string::npos)
      << LastUnattendedCancellation();
}

// ---- Menus ----

std::vector<std::string>& MenuLog() {
  static std::vector<std::string> l;
  return l;
}

// Logs the menu messages in order of arrival and still passes every message on. For WM_COMMAND
// from a menu, the low word of wParam is the item's id.
LRESULT MenuOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) MenuLog().push_back("command " + std::to_string(LOWORD(w)));
  if (m == WM_INITMENUPOPUP) MenuLog().push_back("init");
  if (m == WM_ENTERMENULOOP) MenuLog().push_back("enter");
  if (m == WM_EXITMENULOOP) MenuLog().push_back("exit");
  return DefWindowProc(h, m, w, l);
}

TEST_F(DialogsTest, PopupMenuItemsAndChoices) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = MenuOwnerProc;
  wc.lpszClassName = "MenuOwner";
  RegisterClassA(&wc);
  HWND owner = CreateWindowA("MenuOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 0, "[Sub]");
  menu.AppendMenu(MF_STRING, 1, "beat.trk");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | MF_GRAYED, 2, "greyed.wav");
  // Once appended with MF_POPUP the submenu belongs to the parent menu and must not be destroyed
  // separately.
  HMENU sub = CreatePopupMenu();
  AppendMenu(sub, MF_STRING | MF_CHECKED, 10, "Inner");
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
  // Inserting at position 1 pushes "beat.trk" and all after it down by one, which puts "More" at
  // position 5.
  menu.InsertMenu(1, MF_BYPOSITION | MF_STRING, 5, "A.wav");
  EXPECT_EQ(menu.GetMenuItemCount(), 6u);
  EXPECT_EQ(menu.GetMenuItemID(1), 5u);
  // Position 5 opens a submenu and so has no command id; -1 is the answer for that.
  EXPECT_EQ(menu.GetMenuItemID(5), static_cast<UINT>(-1));
  CString text;
  menu.GetMenuString(1, text, MF_BYPOSITION);
  EXPECT_EQ(text, CString("A.wav"));
  EXPECT_EQ(menu.GetMenuState(10, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);  // found in the submenu
  // The return value is the state before the call, so MF_CHECKED here means the item was checked
  // until now.
  EXPECT_EQ(menu.CheckMenuItem(10, MF_UNCHECKED), MF_CHECKED);

  Answerer a;
  a.Menu([](MenuDriver& m) {
    EXPECT_EQ(m.Items(), (std::vector<std::string>{"[Sub]", "A.wav", "beat.trk", "-", "greyed.wav", "More"}));
    EXPECT_FALSE(m.IsEnabled(2));
    m.Choose("beat.trk");
  });
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_RIGHTALIGN, 300, 200, CWnd::FromHandle(owner)));
  // The choice arrives as a posted WM_COMMAND.
  PumpWaitingMessages();
  // The first three entries are logged during TrackPopupMenu. "command 1" waits in the queue until
  // the messages are pumped, so it comes after "exit".
  EXPECT_EQ(MenuLog(), (std::vector<std::string>{"enter", "init", "exit", "command 1"}));

  // The first entry's id is 0: choosing it still sends its command.
  MenuLog().clear();
  a.Menu(0u);
  // TPM_NONOTIFY silences the enter, init and exit messages but not the command, so the log holds
  // a single entry.
  EXPECT_TRUE(TrackPopupMenu(menu, TPM_NONOTIFY, 10, 10, 0, owner, nullptr));
  PumpWaitingMessages();
  EXPECT_EQ(MenuLog(), (std::vector<std::string>{"command 0"}));
  // Two scripts are queued and used in order: the cancel answers the first TrackPopupMenu below,
  // the attempt on greyed item 2 the second.
  a.Menu([](MenuDriver& m) { m.Cancel(); });
  a.Menu([](MenuDriver& m) { m.Choose(2); });  // a disabled item cannot be chosen
  EXPECT_FALSE(TrackPopupMenu(menu, 0, 10, 10, 0, owner, nullptr));
  // With TPM_RETURNCMD the result is the chosen id, and 0 also stands for no choice. The recorded
  // error is what shows that the item was refused.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 0);
  ASSERT_EQ(a.Errors().size(), 1u);
  EXPECT_NE(a.Errors()[0].find("disabled"), std::string::npos);
  a.Menu(5u);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, 0, owner, nullptr), 5);
  EXPECT_TRUE(menu.DestroyMenu());
  EXPECT_FALSE(IsMenu(sub));  // destroyed with its parent
}

// ---- Property sheet ----

constexpr UINT kPageA = 9401, kPageB = 9402;
// Both pages use the same items and ids, so a script's 500 or 501 means the control on the page in
// front.
const DialogItem kPageItems[] = {{500, ControlKind::kEdit, "", 5, 5, 60, 12},
                                 {501, ControlKind::kCheckBox, "Flag", 5, 20, 60, 10}};
const DialogTemplate kPageATemplate =
    MakeDialogTemplate(kPageA, "Audio", 180, 80, kChildDialogStyle, kPageItems);
const DialogTemplate kPageBTemplate =
    MakeDialogTemplate(kPageB, "Display", 200, 60, kChildDialogStyle, kPageItems);

// A page that writes its caption to a shared log on every apply, which lets the test see which
// pages were applied and in what order. The log is not owned and must outlive the page.
struct Page : CPropertyPage {
  Page(UINT id, std::vector<std::string>* log) : CPropertyPage(id), log_(log) {}
  int value = 3;
  int flag = 0;
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, 500, value);
    DDV_MinMaxInt(pDX, value, 0, 9);
    DDX_Check(pDX, 501, flag);
  }
  // BN_CLICKED comes only from the check box here; the edit control's notifications carry other
  // codes. Typing in 500 therefore does not mark the page as changed.
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    if (HIWORD(w) == BN_CLICKED) SetModified(TRUE);
    return CPropertyPage::OnCommand(w, l);
  }
  BOOL OnApply() override {
    log_->push_back(std::string("apply ") + GetCaption().c_str());
    // Clearing the mark is what disables the Apply button again after a successful apply.
    SetModified(FALSE);
    return CPropertyPage::OnApply();
  }
  std::vector<std::string>* log_;
};

TEST_F(DialogsTest, PropertySheetPagesApplyAndCancel) {
  DialogTemplateRegistration ra(kPageATemplate), rb(kPageBTemplate);
  std::vector<std::string> log;
  Page a(kPageA, &log), b(kPageB, &log);
  CPropertySheet sheet("Plivex Studio Options", nullptr, 1);
  // The sheet is given pointers to local pages. They are declared before it and so are destroyed
  // after it.
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  Answerer ans;
  ans.PropertySheet([&](SheetDriver& s) {
    EXPECT_EQ(s.Caption(), "Plivex Studio Options");
    EXPECT_EQ(s.ActivePage(), 1);  // the page asked for at construction
    EXPECT_EQ(s.PageCount(), 2);
    EXPECT_FALSE(s.ApplyEnabled());
    s.Click(501);  // on page b
    EXPECT_TRUE(s.ApplyEnabled());
    s.Apply();
    EXPECT_EQ(log, (std::vector<std::string>{"apply Display"}));  // page a was never shown
    EXPECT_FALSE(s.ApplyEnabled());
    s.SelectPage(0).Type(500, "12");
    s.SelectPage(1);  // 12 is refused: the message comes and page a stays in front
    EXPECT_EQ(s.ActivePage(), 0);
    s.Type(500, "7");
    s.Ok();
  });
  // This answer is used up in the middle of the sheet's script, when SelectPage(1) makes page a
  // check its 12.
  ans.MessageBox(IDOK);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(ans.Errors().empty()) << ans.Errors().front();
  // Apply reached only the page that had been shown. OK then goes through both in page order,
  // including Display, which had not changed since.
  EXPECT_EQ(log, (std::vector<std::string>{"apply Display", "apply Audio", "apply Display"}));
  EXPECT_EQ(a.value, 7);
  EXPECT_EQ(b.flag, 1);
  EXPECT_EQ(ans.Seen()[1].text, "Please enter an integer between 0 and 9.");

  // Cancel applies nothing; the sheet opens again where it was asked to.
  log.clear();
  sheet.SetActivePage(0);
  ans.PropertySheet([](SheetDriver& s) {
    EXPECT_EQ(s.ActivePage(), 0);
    s.Type(500, "1");
    s.Cancel();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(log.empty());
  // The typed "1" never left the edit control: 7 is still the value from the first run.
  EXPECT_EQ(a.value, 7);
}

}  // namespace
