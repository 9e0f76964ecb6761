/*
 * Opens, places, paints and removes the help popup. Arm fixes the anchor and starts the delay;
 * Show picks an entry or falls back to the caption, then creates the window with the manager as
 * creation parameter. From there window messages do the work: WM_NCCREATE stores the manager,
 * WM_SHOWWINDOW sizes and places the popup, WM_NCPAINT fills it, WM_PAINT writes the text and
 * WM_DESTROY resets the state. m_pEntry must be settled before the window is created, since
 * measuring and painting both read it.
 */
#include "ui/help/bubble_help.h"

#include <algorithm>
#include <cstdint>

#include "app/state/shell_state.h"
#include "platform/display/screen.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "song/song.h"
#include "ui/skin/graphic_dd.h"

PLIVEX_IMPLEMENT_DYNAMIC(CBubbleHelp, CObject)

namespace {

constexpr int kEntryWidth = 250;
constexpr int kShortcutWidth = 500;
constexpr int kCaptionWidth = 500;
constexpr int kEntryMargin = 8;
constexpr int kCaptionMargin = 4;
constexpr int kCursorOffset = 35;

// Fonts in here are borrowed: the manager draws with them but deletes only its own m_OwnFonts.
BubbleStudioLink g_link;

// The bubble's window class names its manager through the window's user data.
CBubbleHelp* ManagerOf(HWND bubble) {
  // Null until WM_NCCREATE has stored the pointer and again once the destructor has cleared it, so
  // the window procedure tests it before each use.
  return reinterpret_cast<CBubbleHelp*>(GetWindowLongPtr(bubble, GWLP_USERDATA));
}

// DT_CALCRECT draws nothing and resizes r to the text; with DT_WORDBREAK the given width is the
// wrapping limit. DT_NOPREFIX keeps an ampersand as a character, and Draw must use the same flag
// for the sizes to match.
SIZE Measure(HDC dc, HFONT font, const CString& text, int width, int height, UINT extra) {
  HGDIOBJ old = SelectObject(dc, font);
  RECT r = {0, 0, width, height};
  DrawText(dc, text, text.GetLength(), &r, DT_CALCRECT | DT_NOPREFIX | extra);
  SelectObject(dc, old);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void Draw(HDC dc, HFONT font, const CString& text, int x, int y, int width, int height, UINT extra) {
  HGDIOBJ old = SelectObject(dc, font);
  RECT r = {x, y, x + width, y + height};
  DrawText(dc, text, text.GetLength(), &r, DT_NOPREFIX | extra);
  SelectObject(dc, old);
}

}  // namespace

BubbleStudioLink& GetBubbleStudioLink() { return g_link; }
void ResetBubbleStudioLink() { g_link = BubbleStudioLink{}; }

LRESULT BubbleWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CBubbleHelp* help = ManagerOf(hwnd);
  switch (msg) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return TRUE;
    }
    case WM_SHOWWINDOW:
      if (help && wParam) help->PlaceBubble(hwnd);
      return 0;
    case WM_NCPAINT:
      if (help) help->PaintFrame(hwnd);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, because PaintFrame fills the whole window, client area included.
      return 1;
    case WM_PAINT:
      if (help) {
        help->PaintText(hwnd);
        return 0;
      }
      break;
    case WM_DESTROY:
      if (help) help->BubbleGone();
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

CBubbleHelp::CBubbleHelp()
    : CBubbleHelp(static_cast<const char*>(GetAppDirectory() + "\\Drivers\\" + kHelpFileName)) {}

CBubbleHelp::CBubbleHelp(const char* helpFilePath) {
  ReadHelpFile(helpFilePath);
  RegisterBubbleClass();
}

CBubbleHelp::~CBubbleHelp() {
  if (m_hBubble) {
    KillTimer(Shell().mainWindowHandle, kBubbleTimer);
    HWND bubble = m_hBubble;
    // With the link cleared, WM_DESTROY no longer reaches BubbleGone, so the pattern brush and
    // bitmap are deleted below instead.
    SetWindowLongPtr(bubble, GWLP_USERDATA, 0);
    m_hBubble = nullptr;
    DestroyWindow(bubble);
  }
  if (m_hPatternBrush) DeleteObject(m_hPatternBrush);
  if (m_hPattern) DeleteObject(m_hPattern);
  for (HFONT f : m_OwnFonts)
    if (f) DeleteObject(f);
}

void CBubbleHelp::RegisterBubbleClass() {
  WNDCLASSA wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_SAVEBITS;
  wc.lpfnWndProc = BubbleWindowProc;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = m_ClassName;
  WNDCLASSA existing{};
  if (!GetClassInfo(nullptr, m_ClassName, &existing)) RegisterClass(&wc);
}

int CBubbleHelp::ReadHelpFile(const char* windowsPath) {
  // m_pEntry points into m_Entries, and the next assignment replaces those elements.
  m_pEntry = nullptr;
  m_Entries = ReadHelpEntries(windowsPath);
  m_Loaded = m_Entries.empty() ? 0 : 1;
  return m_Loaded;
}

const HelpEntry* CBubbleHelp::FindEntry(const CString& key) const {
  for (auto it = m_Entries.rbegin(); it != m_Entries.rend(); ++it)
    if (it->key == key) return &*it;
  return nullptr;
}

void CBubbleHelp::ClearText() {
  // Keeps the text of a bubble that is armed or open; BubbleGone or ClearPending lifts the hold.
  if (m_Pending) return;
  m_Key.Empty();
  m_Caption.Empty();
}

void CBubbleHelp::SetKeyAndCaption(const char* key, UINT stringId) {
  m_Key = key;
  m_Caption = stringId ? LoadResCString(stringId) : CString();
}

void CBubbleHelp::SetKeyAndCaptionText(const char* key, const char* caption) {
  m_Key = key;
  m_Caption = caption;
}

CString CBubbleHelp::GetKey() const { return m_HelpOn ? m_Key : CString(); }

bool CBubbleHelp::HasSomethingToShow() const {
  // With help on only the key counts, even if the help file has no entry for it; with help off
  // only the caption does. Text of nothing but spaces counts as empty.
  CString text = m_HelpOn ? m_Key : m_Caption;
  text.Trim();
  return !text.IsEmpty();
}

void CBubbleHelp::Arm() {
  SetPending();
  if (!HasSomethingToShow() || IsShowing()) return;
  // The anchor is fixed here, so a later SetHoveredImage does not move this bubble. Setting timer
  // 5 again on the same window restarts the 80 ms instead of adding a second timer.
  m_pAnchor = m_pHovered;
  SetTimer(Shell().mainWindowHandle, kBubbleTimer, kBubbleDelayMs, nullptr);
}

void CBubbleHelp::Show() {
  // Also kills timer 5, which would otherwise keep firing every 80 ms.
  Hide();
  if (!HasSomethingToShow()) return;
  const CString key = GetKey();
  m_pEntry = key.IsEmpty() ? nullptr : FindEntry(key);
  if (Shell().song && Shell().song->IsPlaying()) m_pEntry = nullptr;  // captions only while playing
  HWND main = Shell().mainWindowHandle;
  if (m_ButtonUp && main && GetForegroundWindow() == main) {
    // Set again because hiding an earlier bubble runs BubbleGone, which clears it.
    m_Pending = 1;
    // WS_VISIBLE makes WM_SHOWWINDOW arrive inside this call, before m_hBubble is assigned; that
    // is why PlaceBubble takes the handle as a parameter. The size of 0 by 0 lasts until then.
    m_hBubble = CreateWindowEx(0, m_ClassName, kBubbleWindowName, WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 0,
                               0, main, nullptr, nullptr, this);
    if (!m_hBubble) return;
    // Capture sends mouse messages to the main window even over the bubble, and the focus call
    // returns the keyboard to it.
    SetCapture(main);
    SetFocus(main);
  } else {
    // A button is down or another window is in front: try again after another delay.
    Arm();
  }
}

void CBubbleHelp::Hide() {
  // Done even with no bubble open, so Hide also cancels one that is only armed. Capture is
  // released further down only if a bubble was open, which leaves a capture taken for something
  // else alone.
  KillTimer(Shell().mainWindowHandle, kBubbleTimer);
  if (!m_hBubble) return;
  ReleaseCapture();
  DestroyWindow(m_hBubble);
  m_hBubble = nullptr;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void CBubbleHelp::SetButtonUp(BOOL up) {
  m_ButtonUp = up ? 1 : 0;
  if (!up) Hide();
}

void CBubbleHelp::BubbleGone() {
  // The brush goes before the bitmap it was made from. Both are rebuilt by PaintFrame when the
  // next caption box needs them.
  if (m_hPatternBrush) DeleteObject(m_hPatternBrush);
  if (m_hPattern) DeleteObject(m_hPattern);
  m_hPatternBrush = nullptr;
  m_hPattern = nullptr;
  m_hBubble = nullptr;
  m_Pending = 0;
}

void CBubbleHelp::PlaceBubble(HWND bubble) {
  BubbleStudioLink& link = GetBubbleStudioLink();
  // The studio's fonts; a bubble shown without the studio (tests of the manager) makes its own once.
  if (!link.normal && !m_OwnFonts[0]) {
    m_OwnFonts[0] = CreateFontA(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 1, "Arial");
    m_OwnFonts[1] = CreateFontA(14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 1, "Arial");
    m_OwnFonts[2] = CreateFontA(14, 0, 0, 0, FW_NORMAL, 1, 0, 0, 0, 0, 0, 0, 1, "Arial");
  }
  HFONT normal = link.normal ? link.normal : m_OwnFonts[0];
  HFONT bold = link.bold ? link.bold : m_OwnFonts[1];
  HFONT italic = link.italic ? link.italic : m_OwnFonts[2];
  const int fullHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);

  HDC dc = GetDC(bubble);
  int width = 0, height = 0;
  if (m_pEntry) {
    const SIZE title = Measure(dc, bold, m_pEntry->title, kEntryWidth, fullHeight, 0);
    const SIZE shortcut = Measure(dc, m_pEntry->shortcut.IsEmpty() ? normal : italic, m_pEntry->shortcut,
                                  kShortcutWidth, fullHeight, 0);
    const SIZE text = Measure(dc, normal, m_pEntry->text, kEntryWidth, fullHeight, DT_WORDBREAK);
    // Title and shortcut share the first row. With a title 60 wide, a shortcut 40 and text 240,
    // the width is max(240, 60 + 40 + 16) + 16 = 256; with rows 14 high and text 42, the height is
    // 14 + 42 + 3 + 16 = 75.
    width = std::max<int>(text.cx, title.cx + shortcut.cx + 16) + 2 * kEntryMargin;
    height = std::max<int>(title.cy, shortcut.cy) + text.cy + 3 + 2 * kEntryMargin;
  } else {
    const SIZE caption = Measure(dc, normal, m_Caption, kCaptionWidth, fullHeight, DT_WORDBREAK);
    width = caption.cx + 2 * kCaptionMargin;
    height = caption.cy + 2 * kCaptionMargin;
  }
  ReleaseDC(bubble, dc);

  int x = 0, y = 0;
  POINT cursor{};
  if (m_pAnchor) {
    // The left edge starts at the image's middle and the bottom edge meets its top. Home (100,
    // 200), width 40, origin (10, 20) and height 75 give x = 130, y = 145.
    x = m_pAnchor->GetHomeX() + m_pAnchor->GetWidth() / 2 + link.originX;
    y = m_pAnchor->GetHomeY() + link.originY - height;
  } else if (GetCursorPos(&cursor)) {
    x = cursor.x + kCursorOffset;
    y = cursor.y - kCursorOffset;
  } else {
    x = (screenWidth - width) / 2;
    y = (fullHeight - height) / 2;
  }
  if (y < 0) y = 3;
  // Pushes the bubble back inside the right edge: x 900 with width 256 on a screen 1024 wide
  // becomes 768.
  if (x + width > screenWidth) x = screenWidth - width;
  if (y + height > fullHeight) y = fullHeight - height - 3;
  MoveWindow(bubble, x, y, width, height, TRUE);
}

void CBubbleHelp::PaintFrame(HWND bubble) {
  RECT r{};
  GetWindowRect(bubble, &r);
  HDC dc = GetWindowDC(bubble);
  HBRUSH brush = nullptr;
  if (m_pEntry) {
    brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  } else {
    if (!m_hPatternBrush) {
      // A fine pale-yellow weave for the caption box.
      uint32_t bits[8 * 8];
      // Row plus column decides the colour: i = 8 is row 1, column 0, odd, so 0x00FFFFE1; i = 9 is
      // row 1, column 1, even, so 0x00F4F0C8.
      for (int i = 0; i < 64; ++i) bits[i] = ((i / 8 + i % 8) % 2) ? 0x00FFFFE1u : 0x00F4F0C8u;
      m_hPattern = CreateBitmap(8, 8, 1, 32, bits);
      m_hPatternBrush = CreatePatternBrush(m_hPattern);
    }
    brush = m_hPatternBrush;
  }
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // The window DC has its origin at the window's corner, so only the size of the screen rectangle
  // is used.
  Rectangle(dc, 0, 0, r.right - r.left, r.bottom - r.top);
  // The pattern brush must be out of the DC before BubbleGone can delete it.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  ReleaseDC(bubble, dc);
}

void CBubbleHelp::PaintText(HWND bubble) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bubble, &ps);
  BubbleStudioLink& link = GetBubbleStudioLink();
  HFONT normal = link.normal ? link.normal : m_OwnFonts[0];
  HFONT bold = link.bold ? link.bold : m_OwnFonts[1];
  HFONT italic = link.italic ? link.italic : m_OwnFonts[2];
  const int fullHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  // Lets the fill from PaintFrame show between the letters.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = SetTextColor(dc, RGB(0, 0, 0));
  if (m_pEntry) {
    // Measured again with the fonts and limits of PlaceBubble, and the two must stay in step. A
    // title 60 wide puts the shortcut at x = 8 + 60 + 12 = 80; a first row 14 high puts the text
    // at y = 4 + 14 + 3 = 21.
    const SIZE title = Measure(dc, bold, m_pEntry->title, kEntryWidth, fullHeight, 0);
    HFONT shortcutFont = m_pEntry->shortcut.IsEmpty() ? normal : italic;
    const SIZE shortcut = Measure(dc, shortcutFont, m_pEntry->shortcut, kShortcutWidth, fullHeight, 0);
    Draw(dc, bold, m_pEntry->title, kEntryMargin, 4, kEntryWidth, fullHeight, 0);
    Draw(dc, shortcutFont, m_pEntry->shortcut, kEntryMargin + title.cx + 12, 4, kShortcutWidth, fullHeight,
         0);
    Draw(dc, normal, m_pEntry->text, kEntryMargin, 4 + std::max<int>(title.cy, shortcut.cy) + 3, kEntryWidth,
         fullHeight, DT_WORDBREAK);
  } else {
    Draw(dc, normal, m_Caption, kCaptionMargin, 2, kCaptionWidth, fullHeight, DT_WORDBREAK);
  }
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  EndPaint(bubble, &ps);
}
