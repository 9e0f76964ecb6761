// A window that shows: a message box and a dialog with every control kind are opened, driven by the
// answerer, painted into the display and written to BMP files in the test's folder; the pixels say
// whether the text and the controls' states can be seen.
#include <gtest/gtest.h>

#include <string>

#include "platform/display/display.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/control_model.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/menu.h"
#include "tests/platform/win/main_window_test_support.h"
#include "tests/support/test_support.h"

using namespace plivex_widgets;

namespace {

// Template, script and DialogBoxParam call share this id; it must agree in all three for the
// script to meet its dialog.
constexpr UINT kAllControls = 9200;
// The ids count up from 100, so kTab is 120. They stay clear of IDOK (1) and IDCANCEL (2), which
// go through the same WM_COMMAND branch.
enum : int {
  kText = 100,
  kIconStatic,
  kOwnerDraw,
  kFrameLine,
  kEdit,
  kMultiEdit,
  kPush,
  kIconPush,
  kOwnerButton,
  kCheck,
  kRadioA,
  kRadioB,
  kGroup,
  kList,
  kCombo,
  kDropList,
  kSlider,
  kSpinBuddy,
  kSpin,
  kProgress,
  kTab,
};

// Order carries meaning here. First starts a group with WS_GROUP and Second follows it, which
// makes the two radios exclusive. No message names the spin's buddy, yet the test reads the spin's
// value from kSpinBuddy, so keep the spin row straight after that edit.
const DialogItem kItems[] = {
    {kText, ControlKind::kStatic, "Every control kind, driven by the script.", 7, 7, 200, 10},
    {kIconStatic, ControlKind::kIcon, "#32516", 260, 5, 21, 20},
    {kOwnerDraw, ControlKind::kOwnerDrawStatic, "", 220, 5, 30, 12},
    {kFrameLine, ControlKind::kFrame, "", 7, 20, 286, 2, SS_ETCHEDHORZ},
    {kEdit, ControlKind::kEdit, "", 7, 27, 120, 13},
    {kMultiEdit, ControlKind::kMultiLineEdit, "", 7, 44, 120, 40, ES_READONLY},
    {kPush, ControlKind::kPushButton, "&Push me", 135, 27, 60, 14},
    {kIconPush, ControlKind::kIconButton, "", 200, 27, 20, 14},
    {kOwnerButton, ControlKind::kOwnerDrawButton, "", 227, 27, 30, 14},
    {kGroup, ControlKind::kGroupBox, "Options", 135, 44, 158, 42},
    {kCheck, ControlKind::kCheckBox, "Check box", 142, 55, 70, 10},
    {kRadioA, ControlKind::kRadioButton, "First", 215, 55, 60, 10, WS_GROUP},
    {kRadioB, ControlKind::kRadioButton, "Second", 215, 68, 60, 10},
    {kList, ControlKind::kListBox, "", 7, 90, 90, 50, 0, 0},
    {kCombo, ControlKind::kComboBox, "", 105, 90, 90, 60},
    {kDropList, ControlKind::kDropDownList, "", 200, 90, 93, 60},
    {kSlider, ControlKind::kSlider, "", 105, 110, 120, 20},
    {kSpinBuddy, ControlKind::kEdit, "", 235, 110, 58, 13, ES_NUMBER},
    {kSpin, ControlKind::kSpin, "", 0, 0, 10, 13},
    {kProgress, ControlKind::kProgress, "", 105, 135, 188, 10},
    {kTab, ControlKind::kTab, "", 7, 150, 286, 30},
    {IDOK, ControlKind::kDefPushButton, "OK", 185, 188, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 243, 188, 50, 14},
};
const DialogTemplate kTemplate =
    MakeDialogTemplate(kAllControls, "All the controls", 300, 210, kModalDialogStyle | DS_CENTER, kItems);

// The dialog procedure is a plain function with no object to keep results in, so it reports
// through these two variables. The test clears both before it opens the dialog, because they
// outlive a test run repeated in one process.
int ownerButtonClicks = 0;
UINT ownerButtonDrawnAs = 0;

// As a dialog procedure it returns TRUE for a message it has dealt with and FALSE to leave the
// default handling to the dialog manager; it must not call DefWindowProc itself.
INT_PTR AllControlsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The three lists get the same rows in the same order, so an index in the script stands for
      // a known text: 1 is Bravo, 2 is Charlie, 3 is Delta.
      for (const char* s : {"Alpha", "Bravo", "Charlie", "Delta"}) {
        SendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessage(dlg, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessage(dlg, kDropList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      }
      SetDlgItemText(dlg, kMultiEdit, "Line one of a read-only box\r\nLine two\r\nLine three");
      // The two range messages pack their limits in opposite order. UDM_SETRANGE has the upper
      // limit in the low word, TBM_SETRANGE the minimum, so (10, 0) here and (0, 10) below both
      // mean 0 to 10.
      SendDlgItemMessage(dlg, kSpin, UDM_SETRANGE, 0, MAKELPARAM(10, 0));
      SendDlgItemMessage(dlg, kSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
      // A null instance asks for a stock system icon, which is shared and must not be destroyed by
      // the dialog.
      SendDlgItemMessage(dlg, kIconPush, BM_SETIMAGE, IMAGE_ICON,
                         reinterpret_cast<LPARAM>(LoadIcon(nullptr, IDI_EXCLAMATION)));
      // The labels are set on the control object itself rather than by messages. Two are needed,
      // since the script later selects tab 1.
      if (auto* tab = ControlAs<TabControl>(GetDlgItem(dlg, kTab))) tab->labels = {"General", "Advanced"};
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      // The static is drawn red, the button green, so each shows its own drawing.
      if (d->CtlID == kOwnerButton) ownerButtonDrawnAs = d->CtlType;
      HBRUSH brush = CreateSolidBrush(d->CtlID == kOwnerButton ? RGB(0, 255, 0) : RGB(255, 0, 0));
      FillRect(d->hDC, &d->rcItem, brush);
      // A brush is made for each draw, so without this every repaint would leak a GDI object.
      DeleteObject(brush);
      return TRUE;
    }
    case WM_COMMAND:
      // The low word is the control id and the high word the notification code; testing both keeps
      // other notifications of the button out of the count.
      if (LOWORD(wParam) == kOwnerButton && HIWORD(wParam) == BN_CLICKED) ++ownerButtonClicks;
      // The id given to EndDialog becomes the return value of DialogBoxParam, which the test
      // compares with IDOK.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Holds the main window, the output folder and one captured picture. A test paints first, then
// calls Snapshot, then counts pixels; At reads picture_ by index, so it must not be used before a
// Snapshot.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting here as well as in TearDown gives the test an empty window system whatever ran
    // before it. It has to come before the main window is made.
    ResetWindowSystem();
    plivex_display::ConfigureScreen(plivex_display::ScreenMode{});
    main_ = win_test::MakeMainWindow("WindowTestMain", MainProc);
    folder_ = plivex_test::MakeTempDir("window");
  }
  void TearDown() override { ResetWindowSystem(); }

  // The composed screen, taken once per picture.
  void Snapshot() { picture_ = plivex_display::CaptureScreen(); }
  // The picture is taken as rows of 800 pixels, so (10, 2) is entry 2 * 800 + 10 = 1610. Points
  // off the screen give 0xFFFFFFFF, a value RGB() cannot produce because it leaves the top byte
  // zero.
  COLORREF At(int x, int y) const {
    if (x < 0 || y < 0 || x >= 800 || y >= 600) return 0xFFFFFFFF;
    const uint32_t p = picture_[static_cast<size_t>(y) * 800 + static_cast<size_t>(x)];
    // The picture has red in bits 16 to 23 while a COLORREF has it in the low byte, so 0xFF0000 in
    // the picture becomes 0x0000FF here.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  template <typename Pred>
  int Count(RECT r, Pred pred) const {
    // Right and bottom are exclusive, as usual for a RECT, so an empty or inverted rectangle
    // counts 0.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (pred(At(x, y))) ++n;
    return n;
  }
  // Pixels that are not the dialog face (text, marks, fills).
  int CountInk(RECT r) const {
    // The off-screen value is left out too; otherwise a control reaching past the screen edge
    // would count as full of ink.
    return Count(r, [](COLORREF c) { return c != RGB(0xC0, 0xC0, 0xC0) && c != 0xFFFFFFFF; });
  }
  int CountColour(RECT r, COLORREF colour) const {
    // The match is exact, so a blended shade at the edge of a glyph does not count.
    return Count(r, [colour](COLORREF c) { return c == colour; });
  }
  int CountDark(RECT r) const {
    // All three channels must be below 80. Black text counts, but the selection blue (0, 0, 0x80)
    // does not, as its blue is 128.
    return Count(r, [](COLORREF c) { return GetRValue(c) < 80 && GetGValue(c) < 80 && GetBValue(c) < 80; });
  }
  // GetWindowRect gives screen coordinates, which are also the picture's coordinates, so the
  // result can go straight to the counting methods.
  static RECT Rect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
  }

  HWND main_ = nullptr;
  std::filesystem::path folder_;
  std::vector<uint32_t> picture_;
};

TEST_F(WindowTest, MessageBoxShowsItsTextIconAndButtons) {
  Answerer a;
  // The script is handed over before MessageBoxA is called, because that call does not return
  // until the script has clicked a button.
  a.MessageBox([&](DialogDriver& d) {
    d.Paint();
    const std::string bmp = (folder_ / "message_box.bmp").string();
    ASSERT_TRUE(plivex_display::SaveScreenBmp(bmp));
    // The pixels alone take 1,440,000 bytes at three bytes each; the file must be larger because
    // of its headers.
    EXPECT_GT(std::filesystem::file_size(bmp), 800u * 600u * 3u);
    Snapshot();
    // The text, the question mark and both buttons' labels are drawn.
    EXPECT_GT(CountDark(Rect(d.Item(IDC_MESSAGE_BOX_TEXT))), 40);
    EXPECT_GT(CountInk(Rect(d.Item(IDC_MESSAGE_BOX_ICON))), 100);
    EXPECT_GT(CountDark(Rect(d.Item(IDYES))), 20);
    EXPECT_GT(CountDark(Rect(d.Item(IDNO))), 20);
    // The caption bar carries the title in white on blue.
    RECT box = Rect(d.Dialog());
    // The strip starts 3 pixels inside the box's corner and is 117 by 17 pixels, so it stays
    // within the caption.
    EXPECT_GT(CountColour(RECT{box.left + 3, box.top + 3, box.left + 120, box.top + 20}, RGB(255, 255, 255)),
              20);
    // The click ends the box, so the measurements have to come before it.
    d.Click(IDNO);
  });
  EXPECT_EQ(MessageBoxA(main_, "Delete 'Drums' from the 'Groove' mix?", "Plivex Studio Demo",
                        MB_YESNO | MB_ICONQUESTION),
            IDNO);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
}

TEST_F(WindowTest, DialogWithEveryControlKind) {
  // The template is found by its id, so this object has to live until DialogBoxParam has returned.
  DialogTemplateRegistration reg(kTemplate);
  ownerButtonClicks = 0;
  ownerButtonDrawnAs = 0;
  Answerer a;
  a.Dialog(kAllControls, [&](DialogDriver& d) {
    // The controls are put into their final states first and painted once afterwards, so one
    // picture serves all the pixel checks. The selections rely on the rows added in WM_INITDIALOG.
    d.Type(kEdit, "Typed text");
    d.Click(kOwnerButton);
    d.SetCheck(kCheck, true).Click(kRadioB);
    d.Select(kList, 2).Select(kCombo, 1).Select(kDropList, 3);
    d.SlideTo(kSlider, 7).Spin(kSpin, 3);
    // A progress bar runs from 0 to 100 unless told otherwise, so 50 is half.
    SendMessage(d.Item(kProgress), PBM_SETPOS, 50, 0);
    d.Select(kTab, 1);
    d.Paint();
    ASSERT_TRUE(plivex_display::SaveScreenBmp((folder_ / "controls.bmp").string()));
    Snapshot();

    EXPECT_GT(CountDark(Rect(d.Item(kText))), 60);
    EXPECT_GT(CountDark(Rect(d.Item(kEdit))), 40);
    EXPECT_GT(CountDark(Rect(d.Item(kMultiEdit))), 60);
    EXPECT_GT(CountDark(Rect(d.Item(kPush))), 20);
    EXPECT_GT(CountInk(Rect(d.Item(kIconPush))), 40);
    EXPECT_GT(CountDark(Rect(d.Item(kGroup))), 20);
    EXPECT_GT(CountInk(Rect(d.Item(kIconStatic))), 100);
    EXPECT_GT(CountColour(Rect(d.Item(kOwnerDraw)), RGB(255, 0, 0)), 100);
    EXPECT_GT(CountColour(Rect(d.Item(kOwnerButton)), RGB(0, 255, 0)), 100);
    // Red in the button would mean that it had been drawn with the static's id.
    EXPECT_EQ(CountColour(Rect(d.Item(kOwnerButton)), RGB(255, 0, 0)), 0);
    EXPECT_EQ(ownerButtonDrawnAs, ODT_BUTTON);
    EXPECT_EQ(ownerButtonClicks, 1);
    // The selected list row is highlighted, the others are not.
    RECT list = Rect(d.Item(kList));
    const int rowH = kListItemHeight;
    // The strip lies inside the third row, index 2. With rows 16 pixels high it would run from y
    // 34 to 48 below the list's top, missing the neighbouring rows.
    EXPECT_GT(CountColour(RECT{list.left + 3, list.top + 2 * rowH + 2, list.left + 40, list.top + 3 * rowH},
                          RGB(0, 0, 0x80)),
              20);
    EXPECT_EQ(
        CountColour(RECT{list.left + 3, list.top + 2, list.left + 40, list.top + rowH}, RGB(0, 0, 0x80)), 0);
    // Half the bar is filled.
    RECT bar = Rect(d.Item(kProgress));
    const int mid = (bar.left + bar.right) / 2;
    // The inset of 3 skips the border, and 6 pixels on either side of the middle allow for where
    // the fill ends. For a bar from 100 to 300 the filled part is checked over 103 to 194 and the
    // empty part over 206 to 297.
    EXPECT_GT(CountColour(RECT{bar.left + 3, bar.top + 3, mid - 6, bar.bottom - 3}, RGB(0, 0, 0x80)), 50);
    EXPECT_EQ(CountColour(RECT{mid + 6, bar.top + 3, bar.right - 3, bar.bottom - 3}, RGB(0, 0, 0x80)), 0);
    // The check mark and the chosen radio's dot.
    RECT check = Rect(d.Item(kCheck));
    // The strip is ten pixels wide at the left end, so that the dark label text further right is
    // not counted.
    EXPECT_GT(CountDark(RECT{check.left + 2, check.top, check.left + 12, check.bottom}), 8);
    EXPECT_EQ(d.Checked(kRadioA), BST_UNCHECKED);
    EXPECT_EQ(d.Checked(kRadioB), BST_CHECKED);
    // The spin starts at 0 and was moved by 3, and its buddy shows the result.
    EXPECT_EQ(d.Text(kSpinBuddy), "3");
    EXPECT_EQ(d.Position(kSlider), 7);
    EXPECT_EQ(d.Text(kCombo), "Bravo");
    EXPECT_EQ(d.Text(kDropList), "Delta");
    d.Click(IDOK);
  });
  EXPECT_EQ(DialogBoxParam(nullptr, kAllControls, main_, AllControlsProc, 0), IDOK);
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
}

TEST_F(WindowTest, PopupMenuAndFileDialogShowTheirItems) {
  // The files are written through host paths under the data root; the dialog below reaches the
  // same folder as C:\Tracks.
  std::filesystem::create_directories(plivex_test::DataRoot() / "Tracks");
  plivex_test::WriteBytes(plivex_test::DataRoot() / "Tracks" / "beat.trk", {1});
  plivex_test::WriteBytes(plivex_test::DataRoot() / "Tracks" / "Loop.wav", {1});
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 1, "[Drums]");
  AppendMenuA(menu, MF_STRING | MF_CHECKED, 2, "beat.trk");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 3, "Loop.wav");
  Answerer a;
  a.Menu([&](MenuDriver& m) {
    PaintWindowTree(m.Window());
    ASSERT_TRUE(plivex_display::SaveScreenBmp((folder_ / "menu.bmp").string()));
    Snapshot();
    RECT r = Rect(m.Window());
    EXPECT_EQ(r.right, 400);  // right-aligned at the point given
    EXPECT_GT(CountDark(RECT{r.left + 20, r.top + 2, r.right - 4, r.top + 21}), 20);
    // The greyed item is looked for by its grey text, from 50 pixels down so that the first rows
    // stay out of the count.
    EXPECT_GT(CountColour(RECT{r.left + 20, r.top + 50, r.right - 4, r.bottom - 2}, RGB(0x80, 0x80, 0x80)),
              10);
    m.Choose(2);
  });
  // With TPM_RETURNCMD the chosen id is the return value instead of a WM_COMMAND to the owner, so
  // Choose(2) must come back as 2.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_RETURNCMD, 400, 100, 0, main_, nullptr), 2);
  DestroyMenu(menu);

  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn{};
  ofn.hwndOwner = main_;
  // A filter is a list of description and pattern pairs ended by an empty string, hence the
  // embedded NULs.
  ofn.lpstrFilter = "Track & Wave Files (*.trk;*.wav)\0*.trk;*.wav\0\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = "C:\\Tracks";
  ofn.lpstrTitle = "Load Track";
  a.FileDialog([&](FileDialogDriver& f) {
    f.SelectFile("Loop.wav").Paint();
    ASSERT_TRUE(plivex_display::SaveScreenBmp((folder_ / "file_dialog.bmp").string()));
    Snapshot();
    EXPECT_GT(CountDark(Rect(f.Item(edt1))), 30);
    EXPECT_GT(CountColour(Rect(f.Item(lst1)), RGB(0, 0, 0x80)), 100);  // the selected row
    // Cancelling makes the call return FALSE even though a file has been selected.
    f.Cancel();
  });
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
}

}  // namespace
