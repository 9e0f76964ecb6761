// SDL2 keyboard, mouse and window events translated into Win32 messages.
#include "platform/win/input_sdl.h"

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/win/input_internal.h"
#include "platform/win/window_internal.h"

namespace plivex_win {
namespace {

// The full width of the box, centred on the first press: the second may be up to 2 pixels away on
// each axis.
constexpr int kDoubleClickBox = 4;  // SM_CXDOUBLECLK and SM_CYDOUBLECLK
// Answers to WM_MOUSEACTIVATE: this one delivers the press without activating the window, the next
// one also drops the press. Any other answer activates.
constexpr LRESULT MA_NOACTIVATE = 3;
constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// `vk` is the generic code for Shift, Ctrl and Alt; the side is worked out from `scan` and
// `extended`. The same pair separates Return from keypad Enter, which share VK_RETURN and scan
// code 0x1C.
struct KeyEntry {
  SDL_Scancode sdl;
  int vk;
  int scan;
  bool extended;
};

// Physical keys at their US positions. Letters and digits take the layout's meaning from the key
// symbol instead (see VirtualKeyFromSdl).
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F2, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F3, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F4, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F5, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false},
    {SDL_SCANCODE_F8, VK_F8, 0x42, false},
    {SDL_SCANCODE_F9, VK_F9, 0x43, false},
    {SDL_SCANCODE_F10, VK_F10, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_F11, VK_F11, 0x57, false},
    {SDL_SCANCODE_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_HELP, VK_HELP, 0x00, false},
};

// The keypad's digits: with Num Lock on (and Shift up) the numbers, otherwise the cursor keys.
struct PadEntry {
  SDL_Scancode sdl;
  int number;
  // Keypad 7 without Num Lock and the Home key both give VK_HOME with scan code 0x47. Only the
  // extended bit, never set for keypad entries, tells them apart.
  int navigation;
  int scan;
};
constexpr PadEntry kPad[] = {
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, VK_HOME, 0x47},        {SDL_SCANCODE_KP_8, VK_NUMPAD8, VK_UP, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, VK_PRIOR, 0x49},       {SDL_SCANCODE_KP_4, VK_NUMPAD4, VK_LEFT, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, VK_CLEAR, 0x4C},       {SDL_SCANCODE_KP_6, VK_NUMPAD6, VK_RIGHT, 0x4D},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, VK_END, 0x4F},         {SDL_SCANCODE_KP_2, VK_NUMPAD2, VK_DOWN, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, VK_NEXT, 0x51},        {SDL_SCANCODE_KP_0, VK_NUMPAD0, VK_INSERT, 0x52},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, VK_DELETE, 0x53},
};

// The last press, kept to recognise a double click. Button 0 matches no real button (they are 1 to
// 3), so a default Click can never pair with a press.
struct Click {
  int button = 0;
  DWORD time = 0;
  POINT pt{};
  HWND hwnd = nullptr;
};

// The lock guards the hook list and the reset. The translating functions use the other fields
// without it, so they rely on running on one thread.
struct SdlInput {
  std::mutex lock;
  std::map<int, SdlEventHook> hooks;
  int nextHook = 1;
  std::array<int, SDL_NUM_SCANCODES> sentVk{};  // the key a press was reported as, for its release
  bool otherKeyWhileAlt = false;
  Click lastClick;
  bool lockKeysRead = false;
  UINT buttons = 0;  // MK_ bits of the buttons held
};

SdlInput& S() {
  static SdlInput s;
  return s;
}

// Keys go to the focus window, then the active one, then the main window, so a key is not lost
// merely because nothing has the focus. The result can still be null.
HWND KeyTarget() {
  if (HWND f = GetFocus()) return f;
  if (HWND a = GetActiveWindow()) return a;
  return GetMainWindow();
}

// Built from device-side state, so the flags describe the moment of the event. The caller updates
// `buttons` first: a button-down message includes its own button and a button-up does not.
WPARAM MouseFlags() {
  WPARAM f = S().buttons;
  if (IsAsyncKeyDown(VK_SHIFT)) f |= MK_SHIFT;
  if (IsAsyncKeyDown(VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

bool HasDoubleClicks(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  // A class without CS_DBLCLKS gets a second plain button-down instead of a double-click message.
  return w && w->cls && (w->cls->info.style & CS_DBLCLKS);
}

// The capturing window gets the mouse wherever the pointer is; otherwise the window under it does.
// `client` is written only when a window is found.
HWND MouseTarget(POINT screen, POINT* client) {
  HWND h = GetCapture();
  if (!h) h = WindowFromPoint(screen);
  if (!h) return nullptr;
  *client = screen;
  ScreenToClient(h, client);
  return h;
}

// Takes Num Lock and Caps Lock from SDL once. After that, the key presses themselves flip the
// toggles, so reading again could count a press twice.
void ReadLockKeys() {
  auto& s = S();
  if (s.lockKeysRead) return;
  s.lockKeysRead = true;
  const SDL_Keymod mod = SDL_GetModState();
  SetToggleState(VK_NUMLOCK, (mod & KMOD_NUM) != 0);
  SetToggleState(VK_CAPITAL, (mod & KMOD_CAPS) != 0);
}

// Works out the key, updates the device-side table, then picks the message and posts it. The state
// is recorded even when no window can receive the message.
bool TranslateKey(const SDL_KeyboardEvent& e) {
  auto& s = S();
  const bool down = e.type == SDL_KEYDOWN;
  const int code = static_cast<int>(e.keysym.scancode);
  if (code < 0 || code >= SDL_NUM_SCANCODES) return false;
  VirtualKey key{};
  if (down) {
    key = VirtualKeyFromSdl(e.keysym);
    if (!key.vk) return false;
    s.sentVk[static_cast<size_t>(code)] = key.vk;
  } else {
    key = VirtualKeyFromSdl(e.keysym);
    // The meaning of a key can change while it is held. Keypad 7 pressed with Num Lock on is
    // VK_NUMPAD7; if Shift then goes down, the lookup gives VK_HOME, and without the stored value
    // VK_NUMPAD7 would stay held.
    if (int sent = s.sentVk[static_cast<size_t>(code)]) key.vk = sent;  // the release matches the press
    s.sentVk[static_cast<size_t>(code)] = 0;
    if (!key.vk) return false;
  }

  // Both must be read before SetAsyncKey below, which overwrites the state they describe.
  const bool wasDown = IsAsyncKeyDown(key.vk);
  const bool altBefore = IsAsyncKeyDown(VK_MENU);
  // A fresh Alt press starts a new watch for other keys; repeats of Alt do not, or holding it
  // would erase what was noted.
  if (key.vk == VK_MENU && down && !altBefore) s.otherKeyWhileAlt = false;
  if (key.vk != VK_MENU && down && altBefore) s.otherKeyWhileAlt = true;

  SetAsyncKey(key.vk, down);
  // The sided key follows the generic one, so both forms can be asked for in the device-side
  // table.
  if (key.vk == VK_SHIFT) SetAsyncKey(key.scan == 0x36 ? VK_RSHIFT : VK_LSHIFT, down);
  if (key.vk == VK_CONTROL) SetAsyncKey(key.extended ? VK_RCONTROL : VK_LCONTROL, down);
  if (key.vk == VK_MENU) SetAsyncKey(key.extended ? VK_RMENU : VK_LMENU, down);

  // Letting go of Alt itself still counts as a system key.
  const bool alt = IsAsyncKeyDown(VK_MENU) || (key.vk == VK_MENU && !down);
  const bool ctrl = IsAsyncKeyDown(VK_CONTROL);
  // The low word is a repeat count of 1 and the scan code sits in bits 16 to 23: pressing A (scan
  // code 0x1E) gives 0x001E0001.
  LPARAM lParam = 1 | (static_cast<LPARAM>(key.scan & 0xFF) << 16);
  if (key.extended) lParam |= KF_EXTENDED_BIT;

  UINT msg;
  if (down) {
    // The bit says the key was already down, which marks auto-repeat; a first press has it clear.
    if (wasDown || e.repeat) lParam |= KF_REPEAT_BIT;
    // Alt makes a system key unless Ctrl is down too, so Ctrl+Alt combinations arrive as plain
    // keys. F10 is a system key even by itself.
    msg = ((alt && !ctrl) || key.vk == VK_F10) ? WM_SYSKEYDOWN : WM_KEYDOWN;
  } else {
    // A release always carries both bits: the key was down before, and it is now going up.
    lParam |= KF_REPEAT_BIT | KF_UP_BIT;
    if (key.vk == VK_MENU) {
      // Alt let go after another key was used with it reads as a plain key up.
      msg = (!ctrl && !s.otherKeyWhileAlt) ? WM_SYSKEYUP : WM_KEYUP;
      s.otherKeyWhileAlt = false;
    } else {
      msg = ((alt && !ctrl) || key.vk == VK_F10) ? WM_SYSKEYUP : WM_KEYUP;
    }
  }
  // The context bit says Alt was held; plain key messages never carry it.
  if ((msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) && IsAsyncKeyDown(VK_MENU)) lParam |= KF_ALTDOWN_BIT;
  HWND target = KeyTarget();
  if (!target) return false;
  PostInputMessage(target, msg, static_cast<WPARAM>(key.vk), lParam);
  return true;
}

// Records the button, finds the window, lets a press activate it, then decides between a single
// and a double click.
bool TranslateMouseButton(const SDL_MouseButtonEvent& e) {
  auto& s = S();
  int button = 0;
  UINT downMsg = 0, upMsg = 0, dblMsg = 0;
  WPARAM bit = 0;
  int vk = 0;
  switch (e.button) {
    case SDL_BUTTON_LEFT:
      button = 1, downMsg = WM_LBUTTONDOWN, upMsg = WM_LBUTTONUP, dblMsg = WM_LBUTTONDBLCLK, bit = MK_LBUTTON;
      vk = VK_LBUTTON;
      break;
    case SDL_BUTTON_RIGHT:
      button = 2, downMsg = WM_RBUTTONDOWN, upMsg = WM_RBUTTONUP, dblMsg = WM_RBUTTONDBLCLK, bit = MK_RBUTTON;
      vk = VK_RBUTTON;
      break;
    case SDL_BUTTON_MIDDLE:
      button = 3, downMsg = WM_MBUTTONDOWN, upMsg = WM_MBUTTONUP, dblMsg = WM_MBUTTONDBLCLK, bit = MK_MBUTTON;
      vk = VK_MBUTTON;
      break;
    default:
      return false;
  }
  const POINT screen{e.x, e.y};
  SetCursorPosition(screen);
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  // The state is updated before a target is sought, so a release over no window still clears the
  // button.
  SetAsyncKey(vk, down);
  if (down)
    s.buttons |= static_cast<UINT>(bit);
  else
    s.buttons &= ~static_cast<UINT>(bit);
  POINT client{};
  HWND target = MouseTarget(screen, &client);
  if (!target) return false;
  // Under capture the client position can be negative. The cast keeps its low 16 bits: -5 becomes
  // 0xFFFB, which the receiver must sign-extend.
  const LPARAM lParam = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
  if (!down) {
    PostInputMessage(target, upMsg, MouseFlags(), lParam);
    return true;
  }
  // A press makes its top-level window the active one, unless the window says otherwise.
  HWND top = TopLevelOf(target);
  // Asks only when activation would change, and not during capture, when the press belongs to the
  // capturing window wherever it lands.
  if (top && top != GetActiveWindow() && !GetCapture()) {
    const LRESULT ma = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                   MAKELPARAM(1, static_cast<WORD>(downMsg)));
    // The press is dropped before it is noted as a click, but the button still counts as held and
    // its release is posted as usual.
    if (ma == MA_NOACTIVATEANDEAT) return false;
    if (ma != MA_NOACTIVATE && IsLiveWindow(top)) SetActiveWindow(top);
    // The program's own handlers ran during the send and the activation, and may have destroyed
    // the target.
    if (!IsLiveWindow(target)) return false;
  }
  const DWORD now = MessageClockNow();
  const Click& last = s.lastClick;
  // A double click needs the same button, window, time span and place. The unsigned subtraction
  // stays right when the clock wraps: 5 minus 0xFFFFFFFB is 10.
  const bool dbl = last.button == button && last.hwnd == target &&
                   static_cast<DWORD>(now - last.time) <= GetDoubleClickTime() &&
                   std::abs(screen.x - last.pt.x) <= kDoubleClickBox / 2 &&
                   std::abs(screen.y - last.pt.y) <= kDoubleClickBox / 2 && HasDoubleClicks(target);
  if (dbl) {
    s.lastClick = Click{};  // a third press starts over
    PostInputMessage(target, dblMsg, MouseFlags(), lParam);
  } else {
    s.lastClick = Click{button, now, screen, target};
    PostInputMessage(target, downMsg, MouseFlags(), lParam);
  }
  return true;
}

bool TranslateMouseMotion(const SDL_MouseMotionEvent& e) {
  const POINT screen{e.x, e.y};
  // The position is stored even when no window takes the message, so GetCursorPos keeps following
  // the pointer.
  SetCursorPosition(screen);
  POINT client{};
  HWND target = MouseTarget(screen, &client);
  if (!target) return false;
  PostInputMessage(target, WM_MOUSEMOVE, MouseFlags(),
                   MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
  return true;
}

bool TranslateFocus(bool gained) {
  // Repeated focus events are ignored, so windows get one round of activation messages per change.
  if (IsAppActive() == gained) return false;
  SetAppActive(gained);
  if (!gained) {
    // Releases that happen while another application has the focus do not reach this one, so keys
    // and buttons held now would otherwise stay down.
    ReleaseAllAsyncKeys();
    S().buttons = 0;
  }
  std::vector<HWND> tops = TopLevelZOrder();
  // Every top-level window is told about the application; only the active one then gets
  // WM_ACTIVATE.
  for (HWND h : tops) PostInputMessage(h, WM_ACTIVATEAPP, gained ? TRUE : FALSE, 0);
  if (HWND a = GetActiveWindow()) PostInputMessage(a, WM_ACTIVATE, gained ? WA_ACTIVE : WA_INACTIVE, 0);
  return true;
}

}  // namespace

// Searches the keypad first because its keys depend on Num Lock and Shift, then the table of fixed
// keys. A `vk` of 0 means the key is unknown and is to be ignored.
VirtualKey VirtualKeyFromSdl(const SDL_Keysym& key) {
  for (const PadEntry& p : kPad) {
    if (p.sdl != key.scancode) continue;
    // Shift turns the digits into cursor keys while Num Lock is on. With Num Lock off, Shift makes
    // no difference.
    const bool numbers = IsAsyncToggled(VK_NUMLOCK) && !IsAsyncKeyDown(VK_SHIFT);
    return VirtualKey{numbers ? p.number : p.navigation, p.scan, false};
  }
  for (const KeyEntry& k : kKeys) {
    if (k.sdl != key.scancode) continue;
    // Only a letter symbol replaces the table's code; the scan code stays that of the position. On
    // a French layout the key at the US semicolon gives 'm', so the result is 'M' with scan code
    // 0x27.
    int vk = k.vk;
    // Letters and digits follow the keyboard layout, as Win32's virtual keys do.
    if (key.sym >= 'a' && key.sym <= 'z') vk = static_cast<int>(key.sym - 'a' + 'A');
    return VirtualKey{vk, k.scan, k.extended};
  }
  // A key absent from both tables still works if it types a letter, with scan code 0.
  if (key.sym >= 'a' && key.sym <= 'z') return VirtualKey{static_cast<int>(key.sym - 'a' + 'A'), 0, false};
  return VirtualKey{0, 0, false};
}

// True when the event led to a message or a quit request, false when it was ignored or had no
// window to go to.
bool TranslateSdlEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return TranslateKey(event.key);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return TranslateMouseButton(event.button);
    case SDL_MOUSEMOTION:
      return TranslateMouseMotion(event.motion);
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) return TranslateFocus(true);
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) return TranslateFocus(false);
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Only asks: the main window decides what WM_CLOSE does. With no main window the event
        // counts as not handled.
        if (HWND m = GetMainWindow()) {
          PostInputMessage(m, WM_CLOSE, 0, 0);
          return true;
        }
      }
      return false;
    case SDL_QUIT:
      // The session ends (or the process is asked to stop): the main window is asked as Windows asks
      // it, and it ends only when it agrees (DispatchMessage sends WM_ENDSESSION with the answer).
      if (HWND m = GetMainWindow()) {
        PostInputMessage(m, WM_QUERYENDSESSION, 0, 0);
      } else {
        // There is no window to ask, so the message loop is told to end directly.
        PostQuitMessage(0);
      }
      return true;
    default:
      return false;
  }
}

int AddSdlEventHook(SdlEventHook hook) {
  auto& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Numbers start at 1 and are not reused, so an old id cannot remove a newer hook. Hooks run in
  // the order they were added, as the map is sorted by id.
  int id = s.nextHook++;
  s.hooks[id] = std::move(hook);
  return id;
}

void RemoveSdlEventHook(int id) {
  auto& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // An unknown id does nothing. A hook removed while an event is being handed round may still be
  // called for that event, because the poll works on a copy.
  s.hooks.erase(id);
}

bool InputEventsActive() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void PollInputEvents() {
  // SDL requires events to be polled on the thread that set up video, so calls from other threads,
  // or before video starts, do nothing.
  if (!IsMainThread() || !InputEventsActive()) return;
  // The close box is the main window's WM_CLOSE alone, not also the end of the session.
  static const bool closeBoxOnly = SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  (void)closeBoxOnly;
  // Must come before the first event, or a first keypad press would be read with Num Lock taken as
  // off.
  ReadLockKeys();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    std::vector<SdlEventHook> hooks;
    {
      auto& s = S();
      std::lock_guard<std::mutex> g(s.lock);
      // Copied so that the hooks run without the lock: a hook that adds or removes hooks would
      // otherwise block on the mutex its own thread holds.
      for (auto& [id, h] : s.hooks) hooks.push_back(h);
    }
    bool taken = false;
    // The call stands left of `||` so that every hook sees the event even after one has taken it.
    // One taker is enough to keep it from becoming a window message.
    for (auto& h : hooks) taken = h(e) || taken;
    if (!taken) TranslateSdlEvent(e);
  }
}

// Forgets held keys, buttons and the last click. Hooks stay registered and their numbering goes
// on.
void ResetSdlInput() {
  auto& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.sentVk.fill(0);
  s.otherKeyWhileAlt = false;
  s.lastClick = Click{};
  s.buttons = 0;
}

// Resets both halves together; clearing only one could leave a button held in the mouse flags but
// up in the key table.
void ResetInputState() {
  ResetInput();
  ResetSdlInput();
}

}  // namespace plivex_win
