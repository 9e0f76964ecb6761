// Windows: creation and destruction, placement, visibility and painting, focus and activation, texts.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/win/win_fixture.h"

using namespace plivex_test;

namespace {

// Each test starts with an empty log and the class "Rec". The log is one static shared by the
// whole process, so without the clear a test would also see the messages of earlier ones.
class WindowTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    Log().clear();
    RegisterRecordingClass("Rec");
  }
  // The id travels in the menu parameter, which Windows reads as the control id when the window is
  // a child.
  static HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0) {
    return CreateWindow("Rec", "", style, x, y, w, h, parent,
                        reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  }
};

TEST_F(WindowTest, CreationSendsCreateMessagesAndRefusalFails) {
  HWND h = Make(WS_POPUP, 0, 0, 10, 10);
  ASSERT_TRUE(IsWindow(h));
  auto got = MessagesTo(h);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(got[1], static_cast<UINT>(WM_CREATE));

  WNDCLASSA wc{};
  wc.lpszClassName = "Refuses";
  // Answering -1 to WM_CREATE cancels the creation, so CreateWindow returns null although the
  // class is valid.
  wc.lpfnWndProc = [](HWND h2, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_CREATE ? -1 : DefWindowProc(h2, m, w, l);
  };
  RegisterClass(&wc);
  EXPECT_EQ(CreateWindow("Refuses", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(RegisterClass(&wc), 0);  // twice
  // A child window cannot exist without a parent.
  EXPECT_EQ(CreateWindow("Rec", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, HiddenStaticWindowCarriesATitle) {
  // The hand-over window: class "STATIC", never shown, its title the path.
  const char* path = "C:\\Mixes\\My Mixes\\Song.mix";
  HWND h = CreateWindowEx(0, "STATIC", path, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  char buf[4096];
  EXPECT_EQ(GetWindowText(h, buf, sizeof buf), static_cast<int>(std::strlen(path)));
  EXPECT_STREQ(buf, path);
  // The size counts the terminator, so 5 leaves room for four characters.
  EXPECT_EQ(GetWindowText(h, buf, 5), 4);
  EXPECT_STREQ(buf, "C:\\M");
  SetWindowText(h, "other");
  EXPECT_EQ(GetWindowTextString(h), "other");
  EXPECT_EQ(GetWindowTextLength(h), 5);
  // A null class matches any class, and titles are compared without regard to case.
  EXPECT_EQ(FindWindow(nullptr, "OTHER"), h);
  EXPECT_TRUE(DestroyWindow(h));
  // A destroyed handle still empties the buffer, so the old title cannot be taken for an answer.
  EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(WindowTest, PlacementOfChildrenAndBorderedWindows) {
  HWND main = Make(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
  HWND child = Make(WS_CHILD | WS_VISIBLE, 100, 50, 200, 100, main, 1400);
  HWND grandchild = Make(WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 20, 20, child, 7);
  RECT r;
  GetWindowRect(grandchild, &r);
  // Child positions add up: 100 + 10 across and 50 + 10 down. The right edge is 110 + 20 = 130.
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 130);
  GetClientRect(grandchild, &r);
  EXPECT_EQ(r.right, 18);  // one-pixel frame each side
  EXPECT_EQ(r.bottom, 18);
  POINT p{115, 65};
  ScreenToClient(grandchild, &p);
  // Client coordinates start inside the frame: 115 - 110 - 1 = 4, and likewise 65 - 60 - 1 = 4.
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 4);
  ClientToScreen(grandchild, &p);
  EXPECT_EQ(p.x, 115);
  EXPECT_EQ(GetDlgItem(main, 1400), child);
  EXPECT_EQ(GetDlgCtrlID(grandchild), 7);
  EXPECT_EQ(GetParent(grandchild), child);
  EXPECT_EQ(WindowFromPoint(POINT{115, 65}), grandchild);
  // The child covers 100 to 300 across, but the grandchild begins at 110, so the deepest window at
  // 105 is the child.
  EXPECT_EQ(WindowFromPoint(POINT{105, 55}), child);
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), main);
  ShowWindow(child, SW_HIDE);
  // The grandchild keeps its own visible style; it counts as hidden because its parent is.
  EXPECT_FALSE(IsWindowVisible(grandchild));
  EXPECT_EQ(WindowFromPoint(POINT{115, 65}), main);
  MoveWindow(child, 0, 0, 50, 50, TRUE);
  GetWindowRect(grandchild, &r);
  EXPECT_EQ(r.left, 10);

  // A popup with an owner sits above it and goes with it.
  HWND popup = Make(WS_POPUP | WS_VISIBLE, 0, 0, 30, 30, main);
  // For a popup GetParent answers with the owner.
  EXPECT_EQ(GetParent(popup), main);
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), popup);
  SetActiveWindow(main);
  // Activating the owner must not lift it over the popup it owns.
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), popup);
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(WindowTest, PaintingIsAskedForOnceAndUpdateWindowPaintsAtOnce) {
  HWND h = Make(WS_POPUP, 0, 0, 100, 100);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // hidden
  ShowWindow(h, SW_SHOWNA);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  // The recording procedure passes WM_PAINT to DefWindowProc, which validates the window; that is
  // why no further paint is waiting.
  DispatchMessage(&m);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  RECT part{10, 10, 20, 20};
  InvalidateRect(h, &part, FALSE);
  RECT more{50, 5, 300, 15};
  InvalidateRect(h, &more, FALSE);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
  // The update area is the box around both parts: left is the smaller of 10 and 50, top the
  // smaller of 10 and 5, bottom the larger of 20 and 15. The right edge of 300 is cut to the
  // window's 100.
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.top, 5);
  EXPECT_EQ(u.right, 100);  // kept inside the client area
  EXPECT_EQ(u.bottom, 20);
  Log().clear();
  // UpdateWindow calls the procedure directly instead of going through the queue, so the paint is
  // in the log before any message is fetched.
  UpdateWindow(h);
  EXPECT_EQ(MessagesTo(h), (std::vector<UINT>{WM_PAINT}));
  EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WindowTest, FocusAndActivationMessages) {
  HWND main = Make(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
  HWND list = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, 1);
  HWND dialog = Make(WS_POPUP, 100, 100, 200, 200, main);
  // The main window was created visible and so became active; the dialog is still hidden and takes
  // nothing.
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  Log().clear();
  EXPECT_EQ(SetFocus(list), main);
  // Focus moves inside the active window, so no activation message may appear here.
  EXPECT_EQ(MessagesTo(main), (std::vector<UINT>{WM_KILLFOCUS}));
  EXPECT_EQ(MessagesTo(list), (std::vector<UINT>{WM_SETFOCUS}));

  // Showing the dialog takes the activation; the main window is told who took it.
  Log().clear();
  ShowWindow(dialog, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(GetFocus(), dialog);
  // The checks in the loop run only when the message is found; this flag makes its absence a
  // failure.
  bool toldInactive = false;
  for (const auto& r : Log()) {
    if (r.hwnd == main && r.msg == WM_ACTIVATE) {
      EXPECT_EQ(LOWORD(r.wParam), WA_INACTIVE);
      EXPECT_EQ(reinterpret_cast<HWND>(r.lParam), dialog);
      toldInactive = true;
    }
  }
  EXPECT_TRUE(toldInactive);
  // Closing it gives the activation back to its owner.
  DestroyWindow(dialog);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_TRUE(IsWindow(list));
  EnableWindow(list, FALSE);
  // A disabled window cannot take the focus, and the refusal shows as null.
  EXPECT_EQ(SetFocus(list), nullptr);
  EXPECT_FALSE(IsWindowEnabled(list));
}

TEST_F(WindowTest, WindowLongsHoldProcedureUserDataAndExtraBytes) {
  WNDCLASSA wc{};
  wc.lpszClassName = "Extra";
  wc.cbWndExtra = 32;
  wc.lpfnWndProc = RecordingProc;
  RegisterClass(&wc);
  HWND h = CreateWindow("Extra", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindowLongPtr(h, 0), 0);
  // Offsets into the extra bytes count bytes, so 8 is clear of the value at 0.
  SetWindowLongPtr(h, 8, 0x1234);
  EXPECT_EQ(GetWindowLongPtr(h, 8), 0x1234);
  SetWindowLongPtr(h, GWLP_USERDATA, 99);
  EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 99);
  // Subclassing: the replacement sees messages first and passes the rest on.
  static WNDPROC previous = nullptr;
  // A lambda turned into a plain WNDPROC cannot capture locals, so the counter and the previous
  // procedure are static.
  static int spaces = 0;
  // A static keeps its value if the test is repeated in one process.
  spaces = 0;
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(
      h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_KEYDOWN && wp == VK_SPACE) {
          ++spaces;
          return 0;
        }
        return CallWindowProc(previous, w, m, wp, lp);
      })));
  EXPECT_EQ(previous, &RecordingProc);
  Log().clear();
  SendMessage(h, WM_KEYDOWN, VK_SPACE, 0);
  SendMessage(h, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(spaces, 1);
  // Space was swallowed by the replacement, so the single WM_KEYDOWN in the log is the Return key.
  EXPECT_EQ(MessagesTo(h), (std::vector<UINT>{WM_KEYDOWN}));
  EXPECT_EQ(GetWindowLong(h, GWL_STYLE) & static_cast<LONG>(WS_POPUP), static_cast<LONG>(WS_POPUP));
}

TEST_F(WindowTest, AltF4ClosesThroughTheDefaultProcedure) {
  HWND h = Make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  // SendMessage returns after the procedure has finished, so the window is gone without a message
  // loop.
  SendMessage(h, WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT | 1);
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace
