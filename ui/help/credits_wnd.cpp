/*
 * Scrolls a bitmap up a column of the main window by composing each frame off screen. Start loads
 * the picture if needed, works out the column, copies the pixels already there and creates the
 * child window that receives the timer. Each tick moves m_Position and has Present blend the
 * picture over that copy. Stop ends the timer and drops picture and window, while the two column
 * bitmaps stay until the next window is made or the object dies. The screen beneath must therefore
 * be drawn before Start.
 */
#include "ui/help/credits_wnd.h"

#include <algorithm>

#include "app/state/shell_state.h"
#include "services/files_paths.h"

namespace {

constexpr char kCreditsClass[] = "PlivexCredits";
constexpr char kCreditsWindowName[] = "Credits";

void EnsureCreditsClass() {
  WNDCLASSA existing{};
  if (GetClassInfo(nullptr, kCreditsClass, &existing)) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = kCreditsClass;
  RegisterClass(&wc);
}

}  // namespace

CCreditsWnd::~CCreditsWnd() {
  Stop();
  if (m_hWnd) DestroyWindow();
  DeleteBitmaps();
}

bool CCreditsWnd::SetPicture(const char* name) {
  // A loaded picture wins over a new name until Stop has deleted it. The name is kept even if
  // loading fails, and Start uses it to load again.
  if (!m_hPicture) {
    m_FileName = name;
    const CString path = GetAppDirectory() + "\\drivers\\" + m_FileName;
    m_hPicture = static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (m_hPicture) {
      BITMAP bm{};
      GetObject(m_hPicture, sizeof bm, &bm);
      m_PictureWidth = bm.bmWidth;
      m_PictureHeight = bm.bmHeight;
    }
    if (m_Running) {
      KillTimer(kCreditsTimer);
      m_Running = false;
    }
  }
  return m_hPicture != nullptr;
}

void CCreditsWnd::SetPlacement(int xFrom, int xTo, int y, int height) {
  m_XFrom = xFrom;
  m_XTo = xTo;
  m_Y = y;
  m_Height = height;
}

void CCreditsWnd::SetOrigin(int x, int y) {
  m_OriginX = x;
  m_OriginY = y;
}

void CCreditsWnd::Start() {
  if (!m_hPicture &&
      !SetPicture(m_FileName.IsEmpty() ? kCreditsPictureName : static_cast<const char*>(m_FileName)))
    return;
  if (!m_hWnd) {
    int from = m_XFrom, to = m_XTo;
    const int w = m_PictureWidth;
    // For a column from 300 to 600 and a picture 200 wide, alignment 0 gives 400 to 600, 1 gives
    // 300 to 500 and other values give 350 to 550.
    if (m_Alignment == 0) {
      from = m_XTo - w;
    } else if (m_Alignment == 1) {
      to = m_XFrom + w;
    } else {
      from = (m_XFrom + m_XTo - w) / 2;
      to = from + w;
    }
    m_ScreenRect = {from + m_OriginX, m_Y + m_OriginY, to + m_OriginX, m_Y + m_Height + m_OriginY};
    const int width = m_ScreenRect.right - m_ScreenRect.left;
    const int height = m_ScreenRect.bottom - m_ScreenRect.top;
    HWND main = Shell().mainWindowHandle;
    HDC screen = GetDC(main);
    DeleteBitmaps();
    m_hBackground = CreateCompatibleBitmap(screen, width, height);
    m_hWork = CreateCompatibleBitmap(screen, width, height);
    HDC copy = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(copy, m_hBackground);
    // Saves the column as it looks now; Present starts every frame from this copy, which erases
    // the previous picture position.
    BitBlt(copy, 0, 0, width, height, screen, m_ScreenRect.left, m_ScreenRect.top, SRCCOPY);
    // A bitmap can be selected into only one memory DC at a time, and Present needs this one
    // later.
    SelectObject(copy, old);
    DeleteDC(copy);
    ReleaseDC(main, screen);
    EnsureCreditsClass();
    CWnd* parent = CWnd::FromHandle(main);
    if (!CreateEx(0, kCreditsClass, kCreditsWindowName, WS_CHILD | WS_VISIBLE, m_ScreenRect, parent,
                  kCreditsControlId))
      return;
  }
  if (!m_Running) {
    SetTimer(kCreditsTimer, kCreditsTickMs);
    // The picture's top starts 56 above the column's bottom: 334 - 56 = 278 for the default
    // height.
    m_Position = (m_ScreenRect.bottom - m_ScreenRect.top) - kCreditsRestartGap;
    m_Running = true;
  }
}

void CCreditsWnd::Stop() {
  if (m_hWnd) KillTimer(kCreditsTimer);
  DeletePicture();
  m_Running = false;
  // The column's window goes with the scroll: left standing over the next screen it would take that
  // screen's clicks. The next Start makes it again over what is on the screen then.
  if (m_hWnd && !m_Destroying) {
    // DestroyWindow sends WM_DESTROY at once, and the flag keeps that handler from calling Stop a
    // second time.
    m_Destroying = true;
    DestroyWindow();
    m_Destroying = false;
  }
}

void CCreditsWnd::Tick() {
  if (!m_Running || !m_hPicture) return;
  const int height = m_ScreenRect.bottom - m_ScreenRect.top;
  m_Position -= kCreditsStep;
  // With a picture 400 high and a column of 334, the position falls from 278 to -400 in 339 ticks;
  // the next tick reaches -402 and wraps to 278.
  if (m_Position < -m_PictureHeight) m_Position = height - kCreditsRestartGap;
  Present();
}

void CCreditsWnd::Present() {
  if (!m_hBackground || !m_hWork) return;
  const int width = m_ScreenRect.right - m_ScreenRect.left;
  const int height = m_ScreenRect.bottom - m_ScreenRect.top;
  HWND main = Shell().mainWindowHandle;
  HDC screen = GetDC(main);
  HDC back = CreateCompatibleDC(screen);
  HDC work = CreateCompatibleDC(screen);
  HGDIOBJ oldBack = SelectObject(back, m_hBackground);
  HGDIOBJ oldWork = SelectObject(work, m_hWork);
  // Background and picture meet in the work bitmap, so the screen gets one finished copy per tick
  // without flicker.
  BitBlt(work, 0, 0, width, height, back, 0, 0, SRCCOPY);
  DrawTransparentBitmap(work, m_hPicture, 0, m_Position, RGB(0, 0, 0));
  BitBlt(screen, m_ScreenRect.left, m_ScreenRect.top, width, height, work, 0, 0, SRCCOPY);
  // Both bitmaps leave their DCs before these are deleted, so that DeleteBitmaps can free them.
  SelectObject(work, oldWork);
  SelectObject(back, oldBack);
  DeleteDC(work);
  DeleteDC(back);
  ReleaseDC(main, screen);
}

LRESULT CCreditsWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      if (wParam == kCreditsTimer) {
        Tick();
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      // The column is drawn by the ticks straight onto the studio's picture.
      ValidateRect(m_hWnd, nullptr);
      return 0;
    }
    case WM_DESTROY:
      // Reached when the window is destroyed from elsewhere, such as along with its parent. Stop
      // then frees the timer and picture, and the flag keeps it from destroying the window again.
      if (!m_Destroying) {
        m_Destroying = true;
        Stop();
        m_Destroying = false;
      }
      break;
    default:
      break;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CCreditsWnd::DeletePicture() {
  if (m_hPicture) DeleteObject(m_hPicture);
  m_hPicture = nullptr;
}

void CCreditsWnd::DeleteBitmaps() {
  if (m_hBackground) DeleteObject(m_hBackground);
  if (m_hWork) DeleteObject(m_hWork);
  m_hBackground = nullptr;
  m_hWork = nullptr;
}
