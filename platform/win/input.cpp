// Keyboard and mouse state, characters from key messages, the cursor and the beep.
#include <array>
#include <atomic>
#include <mutex>

#include "platform/win/input_internal.h"
#include "platform/win/messages.h"
#include "platform/win/window_internal.h"

namespace plivex_win {
namespace {

constexpr int HTCLIENT = 1;

// Two key tables live side by side. `async` changes as device events arrive, while `sync` changes
// only as input messages are taken from the queue, so code handling a queued key sees the Shift or
// Ctrl state that belonged to it. In both, bit 0x80 means held and bit 0x01 is the toggle.
struct KeyState {
  std::mutex lock;
  std::array<BYTE, 256> async{};  // what the devices say now
  std::array<BYTE, 256> sync{};   // what the messages taken so far say
  // Set when a key goes from up to down, and cleared by GetAsyncKeyState, so a tap that began and
  // ended between two calls is still reported once.
  std::array<bool, 256> pressedSince{};
  POINT cursor{0, 0};
  HCURSOR current = nullptr;
  std::function<void(HCURSOR)> cursorShown;
  std::function<void(UINT)> beep;
};

// A function-local static is built on first use, so handlers can be set from other static
// initialisers whatever their order.
KeyState& K() {
  static KeyState k;
  return k;
}

bool IsToggleKey(int vk) { return vk == VK_NUMLOCK || vk == VK_CAPITAL || vk == VK_SCROLL; }

// The left/right variant a key message stands for, told by its scan code and extended bit.
int SideOf(int vk, LPARAM lParam) {
  // Both Shift keys come without the extended bit, so they are told apart by scan code 0x36; Ctrl
  // and Alt share one scan code per pair and need the bit. Zero means the key has no sides.
  const int scan = static_cast<int>((lParam >> 16) & 0xFF);
  const bool ext = (lParam & KF_EXTENDED_BIT) != 0;
  switch (vk) {
    case VK_SHIFT:
      return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
      return ext ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
      return ext ? VK_RMENU : VK_LMENU;
    default:
      return 0;
  }
}

// The toggle flips only on a press that finds the key up, so auto-repeat leaves it alone. From
// 0x00, a press gives 0x81, the release 0x01, the next press 0x80 and its release 0x00.
void ApplyKey(std::array<BYTE, 256>& table, int vk, bool down) {
  vk &= 0xFF;
  if (down) {
    if (!(table[vk] & 0x80)) table[vk] ^= 0x01;
    table[vk] |= 0x80;
  } else {
    table[vk] &= static_cast<BYTE>(~0x80);
  }
}

// Indexed by the digit's value, so ')' comes first for 0 and Shift+2 gives '@'. `d` must be 0 to
// 9.
char ShiftedDigit(int d) { return ")!@#$%^&*("[d]; }

}  // namespace

void SetAsyncKey(int vk, bool down) {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  vk &= 0xFF;
  // Test the old state before ApplyKey changes it; afterwards a new press could not be told from a
  // repeat.
  if (down && !(k.async[vk] & 0x80)) k.pressedSince[vk] = true;
  ApplyKey(k.async, vk, down);
}

bool IsAsyncKeyDown(int vk) {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  return (k.async[vk & 0xFF] & 0x80) != 0;
}

bool IsAsyncToggled(int vk) {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  return (k.async[vk & 0xFF] & 0x01) != 0;
}

// Writes the toggle into both tables and keeps the held bits, so device-side and message-side
// readers agree at once and later presses flip from this value.
void SetToggleState(int vk, bool on) {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  vk &= 0xFF;
  k.async[vk] = static_cast<BYTE>((k.async[vk] & ~0x01) | (on ? 1 : 0));
  k.sync[vk] = static_cast<BYTE>((k.sync[vk] & ~0x01) | (on ? 1 : 0));
}

void ReleaseAllAsyncKeys() {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  // Only the held bit goes; Caps Lock and Num Lock keep their toggles. `sync` is left as it is.
  for (BYTE& b : k.async) b &= static_cast<BYTE>(~0x80);
}

void SetCursorPosition(POINT pt) {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  k.cursor = pt;
}

void SetCursorShownHandler(std::function<void(HCURSOR)> handler) { K().cursorShown = std::move(handler); }

void NoteRetrievedMessage(const MSG& msg, bool fromInput) {
  // Messages that did not come from the devices must not change `sync`, or a key message made up
  // by the program would look like a real press.
  if (!fromInput) return;
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  const int vk = static_cast<int>(msg.wParam & 0xFF);
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
      ApplyKey(k.sync, vk, down);
      // The generic key and its sided variant are both updated, so VK_SHIFT and VK_LSHIFT can each
      // be asked for.
      if (int side = SideOf(vk, msg.lParam)) ApplyKey(k.sync, side, down);
      break;
    }
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as this message instead of a button-down, so it
    // has to count as a press too.
    case WM_LBUTTONDBLCLK:
      ApplyKey(k.sync, VK_LBUTTON, true);
      break;
    case WM_LBUTTONUP:
      ApplyKey(k.sync, VK_LBUTTON, false);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      ApplyKey(k.sync, VK_RBUTTON, true);
      break;
    case WM_RBUTTONUP:
      ApplyKey(k.sync, VK_RBUTTON, false);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      ApplyKey(k.sync, VK_MBUTTON, true);
      break;
    case WM_MBUTTONUP:
      ApplyKey(k.sync, VK_MBUTTON, false);
      break;
    default:
      break;
  }
}

void SendSetCursorFor(const MSG& msg) {
  const bool mouse = msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONDOWN ||
                     msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN ||
                     msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP ||
                     msg.message == WM_MBUTTONUP;
  // No cursor message goes out while a window holds the capture. The window may have been
  // destroyed since the message was queued, hence the liveness test.
  if (!mouse || !msg.hwnd || GetCapture() || !IsLiveWindow(msg.hwnd)) return;
  SendMessage(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd),
              MAKELPARAM(HTCLIENT, static_cast<WORD>(msg.message)));
}

// Clears the state but keeps the cursor and beep handlers.
void ResetInput() {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  k.async.fill(0);
  k.sync.fill(0);
  k.pressedSince.fill(false);
  k.cursor = POINT{0, 0};
  k.current = nullptr;
}

// Gives the character for a key on a US layout, or 0 when it types nothing. Caps Lock affects
// letters only.
char CharForKey(int vk, bool shift, bool ctrl, bool caps, bool alt) {
  // Ctrl alone gives control characters: Ctrl+C is 'C' - 'A' + 1 = 3. With Alt also down the
  // normal characters below apply. Ctrl with a digit falls to the default and gives 0.
  if (ctrl && !alt) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<char>(vk - 'A' + 1);
    switch (vk) {
      case VK_OEM_4:
      case VK_ESCAPE:
        return 27;
      case VK_OEM_5:
        return 28;
      case VK_OEM_6:
        return 29;
      case VK_RETURN:
        return '\n';
      case VK_BACK:
        return 127;
      case VK_SPACE:
        return ' ';
      default:
        return 0;
    }
  }
  if (vk >= 'A' && vk <= 'Z') {
    // Shift and Caps Lock cancel out: either alone gives 'A', both together give 'a'.
    const bool upper = shift != caps;
    return static_cast<char>(upper ? vk : vk - 'A' + 'a');
  }
  if (vk >= '0' && vk <= '9') return shift ? ShiftedDigit(vk - '0') : static_cast<char>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    case VK_ESCAPE:
      return 27;
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    case VK_OEM_1:
      return shift ? ':' : ';';
    case VK_OEM_PLUS:
      return shift ? '+' : '=';
    case VK_OEM_COMMA:
      return shift ? '<' : ',';
    case VK_OEM_MINUS:
      return shift ? '_' : '-';
    case VK_OEM_PERIOD:
      return shift ? '>' : '.';
    case VK_OEM_2:
      return shift ? '?' : '/';
    case VK_OEM_3:
      return shift ? '~' : '`';
    case VK_OEM_4:
      return shift ? '{' : '[';
    case VK_OEM_5:
      return shift ? '|' : '\\';
    case VK_OEM_6:
      return shift ? '}' : ']';
    case VK_OEM_7:
      return shift ? '"' : '\'';
    default:
      return 0;
  }
}

}  // namespace plivex_win

using namespace plivex_win;

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    // Key releases make no character but still count as key messages, so the answer is TRUE.
    return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP ? TRUE : FALSE;
  }
  const bool sys = msg->message == WM_SYSKEYDOWN;
  // These read the message-side table, so a letter typed with Shift stays upper case even if Shift
  // was let go before the message was handled.
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  const bool alt = sys || (msg->lParam & KF_ALTDOWN_BIT) != 0;
  const char c = CharForKey(static_cast<int>(msg->wParam), shift, ctrl, caps, alt);
  if (c) {
    // Goes to the front of the queue so that the character is handled before input already waiting
    // behind this key press.
    PostToFront(msg->hwnd, sys ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)),
                msg->lParam);
  }
  return TRUE;
}

SHORT GetAsyncKeyState(int vk) {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  vk &= 0xFF;
  int v = (k.async[vk] & 0x80) ? 0x8000 : 0;
  // Here the low bit means "pressed since the last call", not the toggle, and reading it clears
  // it. A key tapped and released in between gives 1 once, then 0.
  if (k.pressedSince[vk]) v |= 1;
  k.pressedSince[vk] = false;
  return static_cast<SHORT>(v);
}

SHORT GetKeyState(int vk) {
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  const BYTE b = k.sync[vk & 0xFF];
  // The high bits make the result negative for a held key, which is what callers test with `< 0`.
  // Held gives -128, held and toggled 0xFF81 = -127, toggled alone 1.
  int v = (b & 0x80) ? 0xFF80 : 0;
  if (b & 0x01) v |= 1;
  return static_cast<SHORT>(static_cast<uint16_t>(v));
}

BOOL GetKeyboardState(BYTE state[256]) {
  if (!state) return FALSE;
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  for (int i = 0; i < 256; ++i) state[i] = k.sync[static_cast<size_t>(i)];
  return TRUE;
}

BOOL SetKeyboardState(const BYTE state[256]) {
  if (!state) return FALSE;
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  for (int i = 0; i < 256; ++i) {
    // Only the held and toggle bits are kept. For keys other than the lock keys, the device-side
    // table does not change.
    k.sync[static_cast<size_t>(i)] = state[i] & 0x81;
    // The lock keys follow the program: this is how Num Lock is switched on for the keypad.
    if (IsToggleKey(i)) {
      k.async[static_cast<size_t>(i)] =
          static_cast<BYTE>((k.async[static_cast<size_t>(i)] & ~0x01) | (state[i] & 0x01));
    }
  }
  return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  auto& k = K();
  std::lock_guard<std::mutex> g(k.lock);
  *pt = k.cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Only the position the program reads back moves; the pointer on the desktop is the user's.
  SetCursorPosition(POINT{x, y});
  return TRUE;
}

HCURSOR LoadCursor(HINSTANCE instance, uintptr_t cursorId) {
  if (cursorId == 0) return nullptr;
  // Stock cursors keep their ids as handles; the program's own cursors show as the arrow.
  if (instance) return reinterpret_cast<HCURSOR>(IDC_ARROW);
  return reinterpret_cast<HCURSOR>(cursorId);
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto& k = K();
  HCURSOR old = k.current;
  k.current = cursor;
  // The handler hears of real changes only, so setting the same cursor repeatedly costs nothing. A
  // null cursor is passed on as well.
  if (old != cursor && k.cursorShown) k.cursorShown(cursor);
  return old;
}

HCURSOR GetCursor() { return K().current; }

// Succeeds even when no handler is set; the beep is then silent.
BOOL MessageBeep(UINT type) {
  if (auto& b = K().beep) b(type);
  return TRUE;
}

void SetMessageBeepHandler(std::function<void(UINT)> handler) { K().beep = std::move(handler); }

// Milliseconds. The mouse translation compares with `<=`, so a second press exactly 500 later
// still counts.
UINT GetDoubleClickTime() { return 500; }
