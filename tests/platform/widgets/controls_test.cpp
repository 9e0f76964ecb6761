// The controls by id: their messages, and the notifications a user's actions send, in order.
#include <gtest/gtest.h>

#include "platform/widgets/answerer.h"
#include "tests/platform/widgets/widget_fixture.h"

using namespace plivex_widgets;
using plivex_test::Events;

namespace {

// Puts the control kinds into one dialog template and checks their message results and the
// notifications their parent receives. Most tests open the dialog modeless and act on it with
// SendMessage or DialogDriver; the last two run it modal, where Answerer supplies the user's
// actions from inside the blocking call. RecordingDialogProc writes what it receives as text into
// the shared Events() list, which has to be cleared before a sequence is compared.
constexpr UINT kTemplateId = 9100;
enum : int {
  kEdit = 200,
  kList,
  kCombo,
  kDrop,
  kCheck,
  kRadio1,
  kRadio2,
  kRadio3,
  kSlider,
  kBuddy,
  kSpin,
  kProgress,
  kMulti,
  kPlain
};

// The order matters. It is the tab order, a radio group runs from one WS_GROUP item to the next
// (kRadio1 up to, but not including, kSlider), and the spin takes the edit just before it as its
// buddy. The last field of kPlain takes LBS_NOTIFY away from the list box's usual styles.
const DialogItem kItems[] = {
    {kEdit, ControlKind::kEdit, "", 5, 5, 80, 12},
    {kList, ControlKind::kListBox, "", 5, 20, 80, 40},
    {kCombo, ControlKind::kComboBox, "", 90, 5, 80, 60},
    {kDrop, ControlKind::kDropDownList, "", 90, 20, 80, 60},
    {kCheck, ControlKind::kCheckBox, "Check", 5, 65, 60, 10},
    {kRadio1, ControlKind::kRadioButton, "One", 70, 65, 40, 10, WS_GROUP},
    {kRadio2, ControlKind::kRadioButton, "Two", 110, 65, 40, 10},
    {kRadio3, ControlKind::kRadioButton, "Three", 150, 65, 40, 10},
    {kSlider, ControlKind::kSlider, "", 5, 80, 100, 15, WS_GROUP},
    {kBuddy, ControlKind::kEdit, "", 110, 80, 40, 12},
    {kSpin, ControlKind::kSpin, "", 0, 0, 8, 12},
    {kProgress, ControlKind::kProgress, "", 5, 100, 100, 8},
    {kMulti, ControlKind::kMultiLineEdit, "", 5, 112, 100, 30},
    {kPlain, ControlKind::kListBox, "", 110, 100, 60, 40, 0, LBS_NOTIFY},
    {IDOK, ControlKind::kDefPushButton, "OK", 120, 150, 40, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 165, 150, 40, 14},
};
const DialogTemplate kTemplate =
    MakeDialogTemplate(kTemplateId, "Controls", 220, 170, kModalDialogStyle, kItems);

class ControlsTest : public plivex_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    Events().clear();
  }
  // Opens the dialog modeless (the tests drive it directly).
  HWND Open() {
    HWND d = CreateDialogParam(nullptr, kTemplateId, main_, plivex_test::RecordingDialogProc, 0);
    ShowWindow(d, SW_SHOW);
    // Creating and showing the dialog may notify too; dropping those events lets a test start from
    // an empty list.
    Events().clear();
    return d;
  }
  // Keeps the template findable by its id for as long as the fixture lives.
  DialogTemplateRegistration reg_{kTemplate};
};

// Formats a WM_COMMAND the way the recording procedure does: kEdit with EN_CHANGE (768) gives "cmd
// 200 768".
std::string Cmd(int id, int code) { return "cmd " + std::to_string(id) + " " + std::to_string(code); }

TEST_F(ControlsTest, UserActionsNotifyInOrderButProgramChangesDoNot) {
  HWND d = Open();
  ASSERT_NE(d, nullptr);
  for (int id : {kList, kCombo, kDrop, kPlain})
    for (const char* s : {"pear", "Apple", "fig"})
      SendDlgItemMessage(d, id, id == kList || id == kPlain ? LB_ADDSTRING : CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(s));
  // Programmatic changes send nothing (an edit's new text excepted).
  SendDlgItemMessage(d, kList, LB_SETCURSEL, 1, 0);
  SendDlgItemMessage(d, kCombo, CB_SETCURSEL, 1, 0);
  SendDlgItemMessage(d, kCheck, BM_SETCHECK, BST_CHECKED, 0);
  SendDlgItemMessage(d, kSlider, TBM_SETPOS, TRUE, 30);
  EXPECT_TRUE(Events().empty());
  SetDlgItemText(d, kEdit, "x");
  EXPECT_EQ(Events(), (std::vector<std::string>{Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE)}));

  struct Case {
    const char* name;
    std::function<void(DialogDriver&)> act;
    std::vector<std::string> expected;
  };
  // The cases share one dialog and depend on their order: the kill-focus code that opens a
  // sequence comes from the control the case before left focused. Typing "ab" gives one EN_UPDATE
  // and EN_CHANGE pair per character. A list without LBS_NOTIFY still reports focus but not the
  // selection. In the drop-down, CBN_SELCHANGE comes after the list has closed.
  const std::vector<Case> cases = {
      {"type",
       [](DialogDriver& dd) { dd.Type(kEdit, "ab"); },
       {Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE), Cmd(kEdit, EN_UPDATE), Cmd(kEdit, EN_CHANGE)}},
      {"list click",
       [](DialogDriver& dd) { dd.Select(kList, 2); },
       {Cmd(kEdit, EN_KILLFOCUS), Cmd(kList, LBN_SETFOCUS), Cmd(kList, LBN_SELCHANGE)}},
      {"list double click",
       [](DialogDriver& dd) { dd.DoubleClick(kList, 0); },
       {Cmd(kList, LBN_SELCHANGE), Cmd(kList, LBN_DBLCLK)}},
      {"list without LBS_NOTIFY",
       [](DialogDriver& dd) { dd.Select(kPlain, 1); },
       {Cmd(kList, LBN_KILLFOCUS), Cmd(kPlain, LBN_SETFOCUS)}},
      {"combo choice",
       [](DialogDriver& dd) { dd.Select(kDrop, 2); },
       {Cmd(kPlain, LBN_KILLFOCUS), Cmd(kDrop, CBN_SETFOCUS), Cmd(kDrop, CBN_DROPDOWN),
        Cmd(kDrop, CBN_SELENDOK), Cmd(kDrop, CBN_CLOSEUP), Cmd(kDrop, CBN_SELCHANGE)}},
      {"check click",
       [](DialogDriver& dd) { dd.Click(kCheck); },
       {Cmd(kDrop, CBN_KILLFOCUS), Cmd(kCheck, BN_CLICKED)}},
      {"slider drag",
       [](DialogDriver& dd) { dd.SlideTo(kSlider, 55); },
       {"hscroll " + std::to_string(TB_THUMBTRACK) + " 55",
        "hscroll " + std::to_string(TB_THUMBPOSITION) + " 55",
        "hscroll " + std::to_string(TB_ENDTRACK) + " 0"}},
      {"spin up",
       [](DialogDriver& dd) {
         // The low word is the upper limit, 10, and the high word the lower, 0, so one step up
         // goes from 0 to 1. UDN_DELTAPOS comes before the buddy's text changes, and the scroll
         // messages follow it.
         SendMessage(dd.Item(kSpin), UDM_SETRANGE, 0, MAKELPARAM(10, 0));
         dd.Spin(kSpin, 1);
       },
       {"notify " + std::to_string(kSpin) + " " + std::to_string(static_cast<int>(UDN_DELTAPOS)),
        Cmd(kBuddy, EN_UPDATE), Cmd(kBuddy, EN_CHANGE), "vscroll " + std::to_string(SB_THUMBPOSITION) + " 1",
        "vscroll " + std::to_string(SB_ENDSCROLL) + " 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the events of the case before, so that a sequence holds only its own.
    Events().clear();
    DialogDriver dd(d);
    c.act(dd);
    EXPECT_EQ(Events(), c.expected);
  }
  EXPECT_EQ(GetDlgItemTextString(d, kEdit), "ab");
  // Index 2 is "fig", since the strings stay in the order they were added.
  EXPECT_EQ(SendDlgItemMessage(d, kDrop, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(IsDlgButtonChecked(d, kCheck), BST_UNCHECKED);  // it was checked before the click
  EXPECT_EQ(SendDlgItemMessage(d, kSlider, TBM_GETPOS, 0, 0), 55);
  EXPECT_EQ(GetDlgItemTextString(d, kBuddy), "1");  // the spin's buddy follows it
  DestroyWindow(d);
}

TEST_F(ControlsTest, AutomaticRadioButtonsKeepOneOfTheirGroup) {
  HWND d = Open();
  DialogDriver dd(d);
  // A click on an automatic radio button checks it and clears the others of its group; no code in
  // the dialog procedure is needed for the checks below.
  dd.Click(kRadio2);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio2), BST_CHECKED);
  dd.Click(kRadio3);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio2), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio3), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, kCheck), BST_UNCHECKED);  // not of the group
  // Works by id range, not by a click: it checks kRadio1 and clears the rest from kRadio1 to
  // kRadio3.
  CheckRadioButton(d, kRadio1, kRadio3, kRadio1);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio1), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, kRadio3), BST_UNCHECKED);
  DestroyWindow(d);
}

TEST_F(ControlsTest, ListBoxMessages) {
  HWND d = Open();
  HWND l = GetDlgItem(d, kList);
  // Without a text the lParam is null, which suits the messages that only take an index.
  auto send = [&](UINT m, WPARAM w = 0, const char* s = nullptr) {
    return SendMessage(l, m, w, reinterpret_cast<LPARAM>(s));
  };
  EXPECT_EQ(send(LB_ADDSTRING, 0, "beta"), 0);
  EXPECT_EQ(send(LB_ADDSTRING, 0, "alpha"), 1);  // not sorted without LBS_SORT
  // Inserting at 0 pushes the others down, so the list is now "[sub]", "beta", "alpha".
  EXPECT_EQ(send(LB_INSERTSTRING, 0, "[sub]"), 0);
  // An index past the end is refused and adds nothing, as the count of 3 below confirms.
  EXPECT_EQ(send(LB_INSERTSTRING, 9, "x"), LB_ERR);
  EXPECT_EQ(send(LB_GETCOUNT), 3);
  EXPECT_EQ(send(LB_SETCURSEL, 2), 2);
  // A start of -1 searches from the top of the list.
  EXPECT_EQ(send(LB_FINDSTRING, static_cast<WPARAM>(-1), "AL"), 2);  // prefix, any case
  EXPECT_EQ(send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "al"), LB_ERR);
  // "[sub]" starts with a bracket and does not match "b", so "beta" at index 1 is selected.
  EXPECT_EQ(send(LB_SELECTSTRING, static_cast<WPARAM>(-1), "b"), 1);
  EXPECT_EQ(send(LB_GETCURSEL), 1);
  char buf[32];
  // The result is the length without the terminator.
  EXPECT_EQ(SendMessage(l, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf)), 5);
  EXPECT_STREQ(buf, "[sub]");
  EXPECT_EQ(send(LB_GETTEXTLEN, 7), LB_ERR);
  // Deleting returns the number of items left. "beta" was selected at 1 and is now at 0.
  EXPECT_EQ(send(LB_DELETESTRING, 0), 2);  // the selection moves with its item
  EXPECT_EQ(send(LB_GETCURSEL), 0);
  // This deletes the selected item itself, so no selection remains; "alpha" does not inherit it.
  EXPECT_EQ(send(LB_DELETESTRING, 0), 1);
  EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(SendMessage(l, LB_SETITEMDATA, 0, 77), 0);
  EXPECT_EQ(send(LB_GETITEMDATA, 0), 77);
  // LB_ERR is the normal result here: -1 clears the selection, and there is no index to return.
  EXPECT_EQ(send(LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR);
  send(LB_RESETCONTENT);
  EXPECT_EQ(send(LB_GETCOUNT), 0);
  DestroyWindow(d);
}

TEST_F(ControlsTest, ComboBoxMessagesAndText) {
  HWND d = Open();
  HWND c = GetDlgItem(d, kCombo);
  HWND dl = GetDlgItem(d, kDrop);
  for (const char* s : {"C:", "D:", "Z:"}) {
    SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessage(dl, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  EXPECT_EQ(SendMessage(dl, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(GetWindowTextString(dl), "D:");
  // A bad index is not ignored: it drops the selection of "D:" and empties the shown text.
  EXPECT_EQ(SendMessage(dl, CB_SETCURSEL, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessage(dl, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(GetWindowTextString(dl), "");
  // The prefix search ignores case, and the edit part takes the full text of the item found.
  EXPECT_EQ(SendMessage(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("z")), 2);
  EXPECT_EQ(GetWindowTextString(c), "Z:");
  // Text set directly belongs to no item, so the selection is dropped while the text stays.
  SetWindowText(c, "typed");
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(GetWindowTextString(c), "typed");
  char buf[8];
  EXPECT_EQ(SendMessage(c, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf)), 2);
  EXPECT_STREQ(buf, "C:");
  // The face is one line high; the template's height is the open list's.
  RECT r{};
  GetWindowRect(c, &r);
  EXPECT_LT(r.bottom - r.top, 30);
  DestroyWindow(d);
}

TEST_F(ControlsTest, ProgressSliderAndSpinRanges) {
  HWND d = Open();
  HWND p = GetDlgItem(d, kProgress);
  // Returns the range it replaces, 0 to 100, with the low limit in the low word.
  EXPECT_EQ(SendMessage(p, PBM_SETRANGE, 0, MAKELPARAM(0, 19)), MAKELONG(0, 100));
  // Returns the position before the change. The new one, 40, lies outside 0 to 19.
  EXPECT_EQ(SendMessage(p, PBM_SETPOS, 40, 0), 0);
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 19);  // clamped
  // Returns the step it replaces, which is 10 until one is set.
  EXPECT_EQ(SendMessage(p, PBM_SETSTEP, 5, 0), 10);
  // Returns the old position, 19. The step to 24 passes the end by 5, which gives the 5 checked
  // next.
  EXPECT_EQ(SendMessage(p, PBM_STEPIT, 0, 0), 19);
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 5);  // past the end it starts over
  SendMessage(p, PBM_SETRANGE32, 10, 20);
  // The position was 5, below the new low limit, so changing the range raised it to 10.
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 10);
  PBRANGE range{};
  // FALSE asks for the high limit as the result; the structure is filled in either case.
  EXPECT_EQ(SendMessage(p, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 20);
  EXPECT_EQ(range.iLow, 10);

  HWND s = GetDlgItem(d, kSlider);
  // The limits travel as 16-bit words and must be read back as signed, or -10 would become 65526.
  SendMessage(s, TBM_SETRANGE, TRUE, MAKELPARAM(-10, 10));
  SendMessage(s, TBM_SETPOS, TRUE, 50);
  EXPECT_EQ(SendMessage(s, TBM_GETPOS, 0, 0), 10);
  EXPECT_EQ(SendMessage(s, TBM_GETRANGEMIN, 0, 0), -10);
  // The range spans 20, so a fifth of it is 4.
  EXPECT_EQ(SendMessage(s, TBM_GETPAGESIZE, 0, 0), 4);  // a fifth of the range until set

  HWND u = GetDlgItem(d, kSpin);
  // No message set this buddy; it comes from the item order in the template.
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(u, UDM_GETBUDDY, 0, 0)), GetDlgItem(d, kBuddy));
  SendMessage(u, UDM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(-130)));  // lower -130, upper 0
  EXPECT_EQ(SendMessage(u, UDM_GETRANGE, 0, 0), MAKELONG(0, static_cast<WORD>(-130)));
  // The position is a signed word as well. Setting it writes the number into the buddy's text.
  SendMessage(u, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(-55), 0));
  EXPECT_EQ(GetDlgItemTextString(d, kBuddy), "-55");
  SetDlgItemText(d, kBuddy, "-90");
  // The position is read from the buddy's text, so an edit there counts without telling the spin.
  // Only the low word holds the position; the high word reports errors.
  EXPECT_EQ(static_cast<short>(LOWORD(SendMessage(u, UDM_GETPOS, 0, 0))), -90);
  // -90 - 50 would be -140, beyond the lower limit.
  DialogDriver(d).Spin(kSpin, -50);
  EXPECT_EQ(GetDlgItemTextString(d, kBuddy), "-130");  // held at the end of the range
  DestroyWindow(d);
}

TEST_F(ControlsTest, EditLimitsSelectionAndLines) {
  HWND d = Open();
  HWND e = GetDlgItem(d, kEdit);
  SendMessage(e, EM_LIMITTEXT, 4, 0);
  // Typing stops adding at the limit of 4; the remaining keys are dropped.
  DialogDriver(d).Type(kEdit, "abcdef");
  EXPECT_EQ(GetWindowTextString(e), "abcd");
  SendMessage(e, EM_SETSEL, 1, 3);
  DWORD a = 0, b = 0;
  SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 3u);
  // Replaces positions 1 up to 3, which is "bc", and marks the text as modified.
  SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("X"));
  EXPECT_EQ(GetWindowTextString(e), "aXd");
  EXPECT_TRUE(SendMessage(e, EM_GETMODIFY, 0, 0));

  HWND m = GetDlgItem(d, kMulti);
  SetWindowText(m, "one\r\ntwo\r\nthree");
  EXPECT_EQ(SendMessage(m, EM_GETLINECOUNT, 0, 0), 3);
  // Line breaks count as two characters: "one" and "two" take 5 each, so the third line starts at
  // 10.
  EXPECT_EQ(SendMessage(m, EM_LINEINDEX, 2, 0), 10);
  // Takes a character index, not a line number: 10 lies in "three".
  EXPECT_EQ(SendMessage(m, EM_LINELENGTH, 10, 0), 5);
  char line[16] = {};
  *reinterpret_cast<WORD*>(line) = sizeof line;
  // The first word of the buffer tells EM_GETLINE its size and is then overwritten. The copied
  // line gets no terminator, so the check below builds its string from an explicit length.
  EXPECT_EQ(SendMessage(m, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 3);
  EXPECT_EQ(std::string(line, 3), "two");
  SendMessage(m, EM_SETSEL, 0, 0);
  SendMessage(m, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(SendMessage(m, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // Read-only stops the user's keys, while SetWindowText above could fill the control.
  SendMessage(m, EM_SETREADONLY, TRUE, 0);
  DialogDriver(d).Type(kMulti, "no");
  EXPECT_EQ(GetWindowTextString(m), "one\r\ntwo\r\nthree");
  DestroyWindow(d);
}

// Texts are UTF-8: keys, limits and short buffers take or leave whole characters, never part of one.
TEST_F(ControlsTest, EditStepsOverWholeCharacters) {
  HWND d = Open();
  HWND e = GetDlgItem(d, kEdit);
  const std::string ni = "\xE6\x97\xA5", hon = "\xE6\x9C\xAC";  // 日, 本
  SetWindowText(e, ("a" + ni + hon).c_str());
  // Positions are byte offsets: 1 for "a" and 3 for each of the two characters, so 7 is the end.
  SendMessage(e, EM_SETSEL, 7, 7);
  // Removes all three bytes of the last character, taking the caret from 7 to 4.
  SendMessage(e, WM_CHAR, 8, 1);  // Backspace
  EXPECT_EQ(GetWindowTextString(e), "a" + ni);
  // One key press moves the caret by a whole character, from 4 to 1, and VK_RIGHT below goes back
  // to 4.
  SendMessage(e, WM_KEYDOWN, VK_LEFT, 0);
  DWORD a = 0, b = 0;
  SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 1u);
  SendMessage(e, WM_KEYDOWN, VK_RIGHT, 0);
  SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 4u);
  // Returns to 1, so that Delete removes the three bytes after the caret.
  SendMessage(e, WM_KEYDOWN, VK_LEFT, 0);
  SendMessage(e, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(GetWindowTextString(e), "a");
  // With "a" in place, the first character brings the text to 4 bytes and the second would need 7,
  // so it is left out completely.
  SendMessage(e, EM_LIMITTEXT, 5, 0);
  SendMessage(e, EM_SETSEL, 1, 1);
  SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>((ni + hon).c_str()));
  EXPECT_EQ(GetWindowTextString(e), "a" + ni);  // the second character does not fit whole
  // Zero means the largest limit, not an empty text.
  SendMessage(e, EM_LIMITTEXT, 0, 0);
  SetWindowText(e, ("a" + ni + hon).c_str());
  // Six bytes leave room for five and the terminator. "a" and the first character take 4; the
  // fifth byte would be part of the next character, so it stays unused.
  char shortBuffer[6];
  EXPECT_EQ(GetWindowText(e, shortBuffer, sizeof shortBuffer), 4);
  EXPECT_EQ(std::string(shortBuffer), "a" + ni);
  DestroyWindow(d);
}

TEST_F(ControlsTest, KeyboardEnterEscTabAndArrows) {
  DialogTemplateRegistration reg(kTemplate);
  Answerer a;
  // The answer has to be queued first, because DialogBoxParam does not return until the dialog has
  // ended.
  a.Dialog(kTemplateId, [](DialogDriver& d) {
    EXPECT_TRUE(d.Focused(kEdit));  // the first tab stop
    d.Key(VK_TAB);
    EXPECT_TRUE(d.Focused(kList));
    // The second argument holds Shift down, so Tab goes backwards.
    d.Key(VK_TAB, true);
    EXPECT_TRUE(d.Focused(kEdit));
    d.Click(kRadio1).Key(VK_RIGHT);  // arrows move through the group and click
    EXPECT_TRUE(d.Focused(kRadio2));
    EXPECT_EQ(d.Checked(kRadio2), BST_CHECKED);
    d.Key(VK_ESCAPE);
  });
  Events().clear();
  EXPECT_EQ(DialogBoxParam(nullptr, kTemplateId, main_, plivex_test::RecordingDialogProc, 0), IDCANCEL);
  // Enter presses the default button, which is IDOK, although the focus is on the edit.
  a.Dialog(kTemplateId, [](DialogDriver& d) { d.Key(VK_RETURN); });
  EXPECT_EQ(DialogBoxParam(nullptr, kTemplateId, main_, plivex_test::RecordingDialogProc, 0), IDOK);
  // The message after << is evaluated only if the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
}

TEST_F(ControlsTest, ModalDialogDisablesItsOwnerAndUnansweredDialogsAreReported) {
  DialogTemplateRegistration reg(kTemplate);
  Answerer a;
  a.Dialog(kTemplateId, [this](DialogDriver& d) {
    // Has to be checked inside the answer, since the owner is enabled again by the time the call
    // returns.
    EXPECT_FALSE(IsWindowEnabled(main_));
    d.Click(IDOK);
  });
  EXPECT_EQ(DialogBoxParam(nullptr, kTemplateId, main_, plivex_test::RecordingDialogProc, 0), IDOK);
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_EQ(DialogBoxParam(nullptr, 1, main_, plivex_test::RecordingDialogProc, 0), -1);  // no template
  // Nothing expected: the dialog is ended and the test learns of it.
  EXPECT_EQ(DialogBoxParam(nullptr, kTemplateId, main_, plivex_test::RecordingDialogProc, 0), IDCANCEL);
  // Only the unanswered dialog is listed: the call with the unknown id 1 showed nothing and
  // recorded no error.
  ASSERT_EQ(a.Errors().size(), 1u);
  EXPECT_NE(a.Errors()[0].find("unexpected dialog 9100"), std::string::npos);
}

}  // namespace
