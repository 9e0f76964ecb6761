// SDL events as Win32 messages: keys (Alt, repeats, the keypad), characters, mouse and activation.
#include <gtest/gtest.h>

#include <string>

#include "platform/win/input_sdl.h"
#include "tests/platform/win/win_fixture.h"

using namespace plivex_test;
using plivex_win::TranslateSdlEvent;

namespace {

// The modifier field stays zero, so Alt, Ctrl and Shift are known only from the key events sent
// before this one.
SDL_Event Key(bool down, SDL_Scancode sc, SDL_Keycode sym, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  return e;
}

// SDL's own click count is left at zero, so a double click has to be worked out from time and
// position.
SDL_Event Button(bool down, Uint8 button, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// The mask of held buttons stays zero; MK_ flags on a move therefore come from earlier button
// events.
SDL_Event Motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event Focus(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return e;
}

// Provides two window classes, of which Studio asks for double clicks and Plain does not. The
// studio window is borderless and fills 800 by 600 from the origin, so its client coordinates
// equal screen coordinates.
class InputTest : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    RegisterRecordingClass("Studio", CS_DBLCLKS);
    RegisterRecordingClass("Plain");
    studio =
        CreateWindow("Studio", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    SetMainWindow(studio);
    SetFocus(studio);
    // Creating, activating and focusing the window may queue messages; they are removed so that a
    // test sees just what its own events cause.
    Drain();
  }
  HWND studio = nullptr;
};

// One SDL event and the single message it must become. The expected up bit is not listed, as it
// follows from down.
struct KeyStep {
  bool down;
  SDL_Scancode sc;
  SDL_Keycode sym;
  bool repeat;
  UINT msg;  // what it becomes
  int vk;
  bool context;   // lParam bit 29
  bool previous;  // lParam bit 30
  bool extended;  // lParam bit 24
};

// The steps run in order with no reset between them, since a later step depends on the keys still
// held.
struct KeyCase {
  const char* name;
  std::vector<KeyStep> steps;
};

TEST_F(InputTest, KeyEventsBecomeWin32KeyMessages) {
  const SDL_Scancode A = SDL_SCANCODE_A, T = SDL_SCANCODE_T, X = SDL_SCANCODE_X;
  const SDL_Scancode ALT = SDL_SCANCODE_LALT, CTRL = SDL_SCANCODE_LCTRL, SHIFT = SDL_SCANCODE_LSHIFT;
  // Alt makes a key a system key, unless Ctrl is held too. Releasing Alt gives WM_SYSKEYUP when it
  // was pressed alone and WM_KEYUP when another key came between; Alt+T shows the second. The
  // context bit is clear in both, as Alt is no longer down by then. The previous bit is set on
  // repeats and releases.
  const std::vector<KeyCase> cases = {
      {"letter, auto-repeat, release",
       {{true, A, 'a', false, WM_KEYDOWN, 'A', false, false, false},
        {true, A, 'a', true, WM_KEYDOWN, 'A', false, true, false},
        {false, A, 'a', false, WM_KEYUP, 'A', false, true, false}}},
      {"Alt+T (letting go of Alt after another key is a plain key up)",
       {{true, ALT, SDLK_LALT, false, WM_SYSKEYDOWN, VK_MENU, true, false, false},
        {true, T, 't', false, WM_SYSKEYDOWN, 'T', true, false, false},
        {false, T, 't', false, WM_SYSKEYUP, 'T', true, true, false},
        {false, ALT, SDLK_LALT, false, WM_KEYUP, VK_MENU, false, true, false}}},
      {"Alt alone",
       {{true, ALT, SDLK_LALT, false, WM_SYSKEYDOWN, VK_MENU, true, false, false},
        {false, ALT, SDLK_LALT, false, WM_SYSKEYUP, VK_MENU, false, true, false}}},
      {"Alt+Right held down",
       {{true, ALT, SDLK_LALT, false, WM_SYSKEYDOWN, VK_MENU, true, false, false},
        {true, SDL_SCANCODE_RIGHT, SDLK_RIGHT, false, WM_SYSKEYDOWN, VK_RIGHT, true, false, true},
        {true, SDL_SCANCODE_RIGHT, SDLK_RIGHT, true, WM_SYSKEYDOWN, VK_RIGHT, true, true, true},
        {false, SDL_SCANCODE_RIGHT, SDLK_RIGHT, false, WM_SYSKEYUP, VK_RIGHT, true, true, true},
        {false, ALT, SDLK_LALT, false, WM_KEYUP, VK_MENU, false, true, false}}},
      {"right Alt is extended",
       {{true, SDL_SCANCODE_RALT, SDLK_RALT, false, WM_SYSKEYDOWN, VK_MENU, true, false, true},
        {false, SDL_SCANCODE_RALT, SDLK_RALT, false, WM_SYSKEYUP, VK_MENU, false, true, true}}},
      {"Ctrl+Alt+X stays a plain key",
       {{true, CTRL, SDLK_LCTRL, false, WM_KEYDOWN, VK_CONTROL, false, false, false},
        {true, ALT, SDLK_LALT, false, WM_KEYDOWN, VK_MENU, false, false, false},
        {true, X, 'x', false, WM_KEYDOWN, 'X', false, false, false},
        {false, X, 'x', false, WM_KEYUP, 'X', false, true, false},
        {false, ALT, SDLK_LALT, false, WM_KEYUP, VK_MENU, false, true, false},
        {false, CTRL, SDLK_LCTRL, false, WM_KEYUP, VK_CONTROL, false, true, false}}},
      {"F10 is a system key without Alt",
       {{true, SDL_SCANCODE_F10, SDLK_F10, false, WM_SYSKEYDOWN, VK_F10, false, false, false},
        {false, SDL_SCANCODE_F10, SDLK_F10, false, WM_SYSKEYUP, VK_F10, false, true, false}}},
      {"Shift, Enter, Esc, Backspace, Page keys, grave and slash",
       {{true, SHIFT, SDLK_LSHIFT, false, WM_KEYDOWN, VK_SHIFT, false, false, false},
        {true, SDL_SCANCODE_SLASH, '/', false, WM_KEYDOWN, VK_OEM_2, false, false, false},
        {false, SHIFT, SDLK_LSHIFT, false, WM_KEYUP, VK_SHIFT, false, true, false},
        {true, SDL_SCANCODE_RETURN, SDLK_RETURN, false, WM_KEYDOWN, VK_RETURN, false, false, false},
        {false, SDL_SCANCODE_RETURN, SDLK_RETURN, false, WM_KEYUP, VK_RETURN, false, true, false},
        {true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, WM_KEYDOWN, VK_RETURN, false, false, true},
        {true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, WM_KEYDOWN, VK_ESCAPE, false, false, false},
        {true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false, WM_KEYDOWN, VK_BACK, false, false, false},
        {true, SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, false, WM_KEYDOWN, VK_PRIOR, false, false, true},
        {true, SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, WM_KEYDOWN, VK_NEXT, false, false, true},
        {true, SDL_SCANCODE_GRAVE, '`', false, WM_KEYDOWN, VK_OEM_3, false, false, false},
        {true, SDL_SCANCODE_EQUALS, '=', false, WM_KEYDOWN, VK_OEM_PLUS, false, false, false},
        {true, SDL_SCANCODE_F1, SDLK_F1, false, WM_KEYDOWN, VK_F1, false, false, false}}},
      {"letters follow the layout's symbol",
       {{true, SDL_SCANCODE_Q, 'a', false, WM_KEYDOWN, 'A', false, false, false},
        {false, SDL_SCANCODE_Q, 'a', false, WM_KEYUP, 'A', false, true, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases leave keys down, such as Esc and F1, and these would otherwise show up as already
    // pressed in the next case.
    plivex_win::ResetInputState();
    SetFocus(studio);
    Drain();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const KeyStep& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      // The return value says that the event was turned into something; the exact message is
      // checked below.
      ASSERT_TRUE(TranslateSdlEvent(Key(s.down, s.sc, s.sym, s.repeat)));
      auto got = Drain();
      // This must stop the step on failure, because the next line takes the first element.
      ASSERT_EQ(got.size(), 1u);
      const MSG& m = got[0];
      EXPECT_EQ(m.hwnd, studio);
      EXPECT_EQ(m.message, s.msg);
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(s.vk));
      // The low word is the repeat count. It stays 1 for an auto-repeat as well, because each
      // repeat is a message of its own.
      EXPECT_EQ((m.lParam & 0xFFFF), 1);
      EXPECT_EQ((m.lParam & KF_ALTDOWN_BIT) != 0, s.context);
      EXPECT_EQ((m.lParam & KF_REPEAT_BIT) != 0, s.previous);
      EXPECT_EQ((m.lParam & KF_EXTENDED_BIT) != 0, s.extended);
      // Bit 31 is set on a release and clear on a press.
      EXPECT_EQ((m.lParam & KF_UP_BIT) != 0, !s.down);
    }
  }
}

TEST_F(InputTest, KeypadFollowsNumLock) {
  struct PadCase {
    bool numLock;
    bool shift;
    SDL_Scancode sc;
    int vk;
  };
  // With NumLock on, keypad 4 is a digit; with it off, it is the left arrow. Shift turns NumLock
  // around for the moment, so keypad 9 becomes Page Up. Plus, multiply and divide are the same
  // keys even with NumLock off.
  const PadCase cases[] = {
      {true, false, SDL_SCANCODE_KP_4, VK_NUMPAD4},
      {false, false, SDL_SCANCODE_KP_4, VK_LEFT},
      {true, false, SDL_SCANCODE_KP_0, VK_NUMPAD0},
      {false, false, SDL_SCANCODE_KP_0, VK_INSERT},
      {true, true, SDL_SCANCODE_KP_9, VK_PRIOR},
      {true, false, SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
      {false, false, SDL_SCANCODE_KP_PERIOD, VK_DELETE},
      {false, false, SDL_SCANCODE_KP_PLUS, VK_ADD},
      {false, false, SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
      {false, false, SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vk);
    plivex_win::ResetInputState();
    plivex_win::SetToggleState(VK_NUMLOCK, c.numLock);
    // Shift has to be pressed after the reset, which would forget it. Its message is drained so
    // that exactly the press and release of the keypad key remain.
    if (c.shift) TranslateSdlEvent(Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
    Drain();
    // The symbol is unknown here, so the key must be recognised by its scancode.
    TranslateSdlEvent(Key(true, c.sc, SDLK_UNKNOWN));
    TranslateSdlEvent(Key(false, c.sc, SDLK_UNKNOWN));
    auto got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(c.vk));
    // The release has to name the same key as the press, or the program would see a key that never
    // comes up.
    EXPECT_EQ(got[1].wParam, static_cast<WPARAM>(c.vk));
  }
}

TEST_F(InputTest, NumLockKeyAndKeyboardStateSwitchTheKeypad) {
  plivex_win::SetToggleState(VK_NUMLOCK, false);
  TranslateSdlEvent(Key(true, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR));
  TranslateSdlEvent(Key(false, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR));
  // The queue is emptied before the state is read, because GetKeyState follows the messages taken
  // rather than the device.
  Drain();
  // The low bit is the toggle; the high bit would say that the key is held.
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  TranslateSdlEvent(Key(true, SDL_SCANCODE_KP_1, SDLK_UNKNOWN));
  auto got = Drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().wParam, static_cast<WPARAM>(VK_NUMPAD1));

  // The start-up switch: clear the toggle bit through the keyboard state, then set it again.
  BYTE state[256];
  GetKeyboardState(state);
  // Only the toggle bit is changed. SetKeyboardState writes the whole table, so the other keys
  // have to go back as they were read.
  state[VK_NUMLOCK] &= static_cast<BYTE>(~1);
  SetKeyboardState(state);
  TranslateSdlEvent(Key(true, SDL_SCANCODE_KP_2, SDLK_UNKNOWN));
  got = Drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().wParam, static_cast<WPARAM>(VK_DOWN));
  // The same table is used again, so it does not show the keypad key pressed since it was read.
  state[VK_NUMLOCK] |= 1;
  SetKeyboardState(state);
  TranslateSdlEvent(Key(true, SDL_SCANCODE_KP_3, SDLK_UNKNOWN));
  got = Drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().wParam, static_cast<WPARAM>(VK_NUMPAD3));
}

// Two events are queued first and then taken one at a time, so that the two views of the keyboard
// can be compared in between.
TEST_F(InputTest, AsyncStateFollowsDevicesAndKeyStateFollowsMessages) {
  TranslateSdlEvent(Key(true, SDL_SCANCODE_LALT, SDLK_LALT));
  TranslateSdlEvent(Key(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT));
  EXPECT_TRUE(GetAsyncKeyState(VK_MENU) & 0x8000);
  EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  EXPECT_TRUE(GetAsyncKeyState(VK_RSHIFT) & 0x8000);
  // The general Shift key is down for either side, while the left and right codes keep the sides
  // apart.
  EXPECT_FALSE(GetAsyncKeyState(VK_LSHIFT) & 0x8000);
  EXPECT_GE(GetKeyState(VK_MENU), 0);  // nothing taken from the queue yet
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // GetKeyState returns a signed 16-bit value whose top bit means down, so a held key reads as
  // negative. One message has been taken, so Alt is down and Shift, still queued, is not.
  EXPECT_LT(GetKeyState(VK_MENU), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  TranslateSdlEvent(Key(false, SDL_SCANCODE_LALT, SDLK_LALT));
  // The asynchronous state changes as soon as the event is translated, although its message is
  // still waiting.
  EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000);
  // A key message the program posts itself does not change the key state.
  PostMessage(studio, WM_KEYDOWN, VK_RETURN, 0);
  Drain();
  EXPECT_GE(GetKeyState(VK_RETURN), 0);
}

TEST_F(InputTest, TranslateMessagePostsCharactersNext) {
  struct CharCase {
    int vk;
    bool shift, ctrl, caps, alt;
    char expected;
  };
  // Caps Lock and Shift cancel each other for letters, so both together give a small a. Ctrl+H is
  // 8, the letter's place in the alphabet. A 0 means that the key has no character, as for F1 and
  // the arrows.
  const CharCase cases[] = {
      {'A', false, false, false, false, 'a'},        {'A', true, false, false, false, 'A'},
      {'A', false, false, true, false, 'A'},         {'A', true, false, true, false, 'a'},
      {'1', true, false, false, false, '!'},         {'H', false, true, false, false, 8},
      {VK_RETURN, false, false, false, false, '\r'}, {VK_OEM_2, true, false, false, false, '?'},
      {VK_OEM_PLUS, true, false, false, false, '+'}, {VK_NUMPAD7, false, false, false, false, '7'},
      {VK_F1, false, false, false, false, 0},        {VK_LEFT, false, false, false, false, 0},
      {'T', false, false, false, true, 't'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plivex_win::CharForKey(c.vk, c.shift, c.ctrl, c.caps, c.alt), c.expected) << c.vk;
  }
  // Through the queue: the character comes straight after its key, before what was waiting.
  TranslateSdlEvent(Key(true, SDL_SCANCODE_LALT, SDLK_LALT));
  TranslateSdlEvent(Key(true, SDL_SCANCODE_T, 't'));
  PostMessage(studio, WM_USER, 0, 0);
  MSG m;
  std::vector<std::pair<UINT, WPARAM>> seen;
  // Messages are taken singly, since TranslateMessage adds to the queue while it is being read.
  // WM_USER was posted before the T key was translated, yet the character must overtake it. Alt
  // itself adds no character.
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    seen.emplace_back(m.message, m.wParam);
    TranslateMessage(&m);
  }
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'T'}, {WM_SYSCHAR, 't'}, {WM_USER, 0}};
  EXPECT_EQ(seen, expected);
}

TEST_F(InputTest, SecondClickWithinTimeAndPlaceBecomesADoubleClick) {
  // Owned, so it stays above the studio window when that is clicked.
  HWND plain =
      CreateWindow("Plain", "", WS_POPUP | WS_VISIBLE, 600, 0, 200, 100, studio, nullptr, nullptr, nullptr);
  SetActiveWindow(studio);
  // Advance is the time in milliseconds since the previous click, and expected is the message for
  // the press.
  struct Click {
    DWORD advance;
    int x, y;
    UINT expected;
  };
  struct ClickCase {
    const char* name;
    std::vector<Click> clicks;
  };
  // 500 ms still makes a double click and 501 does not. A shift of one pixel each way is accepted,
  // three pixels are too far. After a double click the count starts again, so a third quick click
  // is single. The clicks at x 610 land in the plain window, whose class never gets double clicks.
  const std::vector<ClickCase> cases = {
      {"double then single",
       {{0, 10, 10, WM_LBUTTONDOWN}, {200, 11, 9, WM_LBUTTONDBLCLK}, {100, 11, 9, WM_LBUTTONDOWN}}},
      {"too slow", {{0, 10, 10, WM_LBUTTONDOWN}, {501, 10, 10, WM_LBUTTONDOWN}}},
      {"just in time", {{0, 10, 10, WM_LBUTTONDOWN}, {500, 10, 10, WM_LBUTTONDBLCLK}}},
      {"moved too far", {{0, 10, 10, WM_LBUTTONDOWN}, {100, 13, 10, WM_LBUTTONDOWN}}},
      {"class without double clicks", {{0, 610, 10, WM_LBUTTONDOWN}, {100, 610, 10, WM_LBUTTONDOWN}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plivex_win::ResetInputState();
    // The jump puts the case's first click far from the last one of the case before.
    Advance(10000);
    for (const Click& k : c.clicks) {
      Advance(k.advance);
      TranslateSdlEvent(Button(true, SDL_BUTTON_LEFT, k.x, k.y));
      TranslateSdlEvent(Button(false, SDL_BUTTON_LEFT, k.x, k.y));
      auto got = Drain();
      std::vector<UINT> kinds;
      // A click can also bring activation and other messages, so only mouse messages are compared.
      for (auto& m : got)
        if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) kinds.push_back(m.message);
      ASSERT_EQ(kinds.size(), 2u);
      EXPECT_EQ(kinds[0], k.expected);
      EXPECT_EQ(kinds[1], static_cast<UINT>(WM_LBUTTONUP));
    }
  }
  (void)plain;
}

// Three events hit three windows in turn: the popup, the child and the bare studio window. The
// shift key and the right button stay down across them and must show in wParam.
TEST_F(InputTest, MouseMessagesGoToTheWindowUnderThePointerInClientCoordinates) {
  HWND popup = CreateWindow("Plain", "", WS_POPUP | WS_VISIBLE | WS_BORDER, 100, 100, 50, 50, studio, nullptr,
                            nullptr, nullptr);
  HWND child =
      CreateWindow("Plain", "", WS_CHILD | WS_VISIBLE, 300, 200, 40, 40, studio, nullptr, nullptr, nullptr);
  Drain();
  TranslateSdlEvent(Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
  TranslateSdlEvent(Button(true, SDL_BUTTON_RIGHT, 120, 130));
  TranslateSdlEvent(Motion(310, 215));
  TranslateSdlEvent(Button(false, SDL_BUTTON_RIGHT, 5, 5));
  auto got = Drain();
  std::vector<MSG> mouse;
  for (auto& m : got)
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) mouse.push_back(m);
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].hwnd, popup);
  EXPECT_EQ(mouse[0].message, static_cast<UINT>(WM_RBUTTONDOWN));
  // The popup starts at (100, 100) and its border takes one pixel, so the screen point (120, 130)
  // becomes (19, 29).
  EXPECT_EQ(LOWORD(mouse[0].lParam), 19);  // inside the one-pixel border
  EXPECT_EQ(HIWORD(mouse[0].lParam), 29);
  EXPECT_EQ(mouse[0].wParam, MK_RBUTTON | MK_SHIFT);
  EXPECT_EQ(mouse[1].hwnd, child);
  EXPECT_EQ(mouse[1].message, static_cast<UINT>(WM_MOUSEMOVE));
  // The child starts at (300, 200) and has no border, so (310, 215) becomes (10, 15).
  EXPECT_EQ(LOWORD(mouse[1].lParam), 10);
  EXPECT_EQ(HIWORD(mouse[1].lParam), 15);
  EXPECT_EQ(mouse[1].wParam, MK_RBUTTON | MK_SHIFT);
  EXPECT_EQ(mouse[2].hwnd, studio);
  EXPECT_EQ(mouse[2].message, static_cast<UINT>(WM_RBUTTONUP));
  // The flags describe the state after the event: the released button is gone and Shift remains.
  EXPECT_EQ(mouse[2].wParam, MK_SHIFT);
  POINT pt;
  // The cursor is kept in screen coordinates and stands where the last event put it.
  GetCursorPos(&pt);
  EXPECT_EQ(pt.x, 5);

  // With the capture, the captured window gets everything, even far outside.
  SetCapture(child);
  TranslateSdlEvent(Motion(0, 0));
  got = Drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().hwnd, child);
  // Client coordinates turn negative left of the window: 0 - 300 is -300. LOWORD is unsigned and
  // would give 65236, hence the cast to SHORT.
  EXPECT_EQ(static_cast<SHORT>(LOWORD(got.back().lParam)), -300);
  ReleaseCapture();
}

TEST_F(InputTest, MovesNotYetTakenFoldIntoTheLatest) {
  TranslateSdlEvent(Motion(10, 10));
  TranslateSdlEvent(Motion(20, 30));
  // The press separates the moves. The two before it fold into one at (20, 30), while the one
  // after it stays a message of its own, so the order of moving and clicking is kept.
  TranslateSdlEvent(Button(true, SDL_BUTTON_LEFT, 20, 30));
  TranslateSdlEvent(Motion(25, 35));
  auto got = Drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(LOWORD(got[0].lParam), 20);
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(got[2].message, static_cast<UINT>(WM_MOUSEMOVE));
  // The button is still down, so the move carries its flag.
  EXPECT_EQ(got[2].wParam, MK_LBUTTON);
}

TEST_F(InputTest, FocusChangesBecomeActivation) {
  // This window is never shown, but as a top-level window it must be told about the activation as
  // well.
  HWND other = CreateWindow("Plain", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(studio);
  Drain();
  Log().clear();
  EXPECT_EQ(GetForegroundWindow(), studio);
  // The first loss is a change and yields messages; the same event again must yield nothing.
  ASSERT_TRUE(TranslateSdlEvent(Focus(false)));
  EXPECT_FALSE(TranslateSdlEvent(Focus(false)));  // no change, nothing said
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  auto got = Drain();
  int appOff = 0;
  // The losing side may bring other messages too, so just those about the application are counted.
  for (auto& m : got) {
    if (m.message == WM_ACTIVATEAPP) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(FALSE));
      ++appOff;
    }
  }
  EXPECT_EQ(appOff, 2);  // both top-level windows
  ASSERT_TRUE(TranslateSdlEvent(Focus(true)));
  got = Drain();
  ASSERT_FALSE(got.empty());
  // The application must hear that it is active before any message about a single window.
  EXPECT_EQ(got.front().message, static_cast<UINT>(WM_ACTIVATEAPP));
  EXPECT_EQ(got.front().wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(GetForegroundWindow(), studio);
  (void)other;
}

// Answers the question with FALSE, which refuses the end of the session, and logs it in the same
// form as the recording procedure, so that both cases of the test can read one log.
LRESULT RefuseEndOfSession(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_QUERYENDSESSION) {
    Log().push_back(Recorded{h, m, w, l});
    return FALSE;
  }
  return RecordingProc(h, m, w, l);
}

TEST_F(InputTest, CloseBoxClosesAndTheEndOfTheSessionAsksTheMainWindowFirst) {
  SDL_Event box{};
  box.type = SDL_WINDOWEVENT;
  box.window.event = SDL_WINDOWEVENT_CLOSE;
  // The close box posts WM_CLOSE. The test takes it from the queue without dispatching it, so the
  // window survives for the second half.
  ASSERT_TRUE(TranslateSdlEvent(box));
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, studio);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_CLOSE));

  // The window is asked; it is told the answer and, when it agrees, destroyed.
  for (const bool agrees : {false, true}) {
    SCOPED_TRACE(agrees ? "agrees" : "refuses");
    // The window procedure is swapped for the case, so the answer changes while the window stays
    // the same.
    SetWindowLongPtr(studio, GWLP_WNDPROC,
                     reinterpret_cast<LONG_PTR>(agrees ? &RecordingProc : &RefuseEndOfSession));
    Log().clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_TRUE(TranslateSdlEvent(quit));
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, studio);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_QUERYENDSESSION));
    // Nothing has reached the window until now. Dispatching the question makes the window answer,
    // and the rest follows from that answer within this call.
    DispatchMessage(&got[0]);
    const std::vector<UINT> seen = MessagesTo(studio);
    // Checked before the entries are indexed below. More messages may follow when the window
    // agrees, as it is then destroyed.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], static_cast<UINT>(WM_QUERYENDSESSION));
    EXPECT_EQ(seen[1], static_cast<UINT>(WM_ENDSESSION));
    // WM_ENDSESSION carries the window's own answer: TRUE when the session ends, FALSE when it was
    // refused.
    EXPECT_EQ(Log()[1].wParam, static_cast<WPARAM>(agrees ? TRUE : FALSE));
    EXPECT_EQ(IsWindow(studio) != FALSE, !agrees);
  }
}

}  // namespace
