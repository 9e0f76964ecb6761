// The Controller page: joystick 0 live (a square view with a centre cross and a dot that follows the
// stick, a status line, Calibrate), and the scratch settings, which are shown and checked but kept
// nowhere.
#include <cstdlib>

#include "app/options/options.h"
#include "app/state/shell_state.h"
#include "platform/display/gdi.h"
#include "platform/win/joystick_device.h"
#include "resources/strings.h"
#include "services/files_paths.h"
#include "services/messages.h"

namespace {

// A 100 ms timer drives the page. WindowProc passes each tick to OnTimer, which polls the stick,
// keeps the last position in shownX and shownY, and invalidates viewRect when the position or the
// status text changes. Paint then draws from that kept state and the last poll's result, and does
// not poll itself. OnInitDialog has to run first, because it fills the lists, measures viewRect
// and starts the timer. The pictures and the size entries are made once, in the constructor.
constexpr COLORREF kColourKey = RGB(255, 0, 255);

// The page's two pictures, drawn here: a round red dot (resource 184) and a crossed-out stick
// (resource 2077), each on the colour key.
HBITMAP MakeDot() {
  // An odd size gives the dot a true centre pixel, (4, 4). The limit 16 is radius 4 squared, so
  // (8, 4) is red while the corner (8, 8), at 32, stays on the key.
  constexpr int n = 9;
  uint32_t px[n * n];
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int dx = x - n / 2, dy = y - n / 2;
      px[y * n + x] = dx * dx + dy * dy <= 16 ? 0x00E01010u : 0x00FF00FFu;
    }
  }
  return CreateBitmap(n, n, 1, 32, px);
}

HBITMAP MakeNoJoystick() {
  constexpr int n = 32;
  uint32_t px[n * n];
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Pixels are laid out 0x00RRGGBB and a COLORREF 0x00BBGGRR. Magenta has equal red and blue,
      // so this value matches kColourKey in either order; another key colour would have to be
      // swapped.
      uint32_t c = 0x00FF00FFu;
      if (x >= 14 && x <= 17 && y >= 8 && y <= 26) c = 0x00404040u;  // the stick
      if (y >= 24 && y <= 28 && x >= 6 && x <= 25) c = 0x00404040u;  // its base
      const int dx = x - n / 2, dy = y - n / 2, r2 = dx * dx + dy * dy;
      // The sign is tested last so that it covers the stick: a ring between radius 13 and 15, and
      // a diagonal three pixels wide on each row, cut off at radius 15.
      if ((r2 >= 13 * 13 && r2 <= 15 * 15) || (std::abs(x - y) <= 1 && r2 <= 15 * 15)) c = 0x00D02020u;
      px[y * n + x] = c;
    }
  }
  return CreateBitmap(n, n, 1, 32, px);
}

// A null or unreadable bitmap counts as 0 by 0, so Paint's centring and inset sums still work.
SIZE BitmapSize(HBITMAP b) {
  BITMAP info{};
  if (!b || !GetObject(b, sizeof info, &info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight};
}

}  // namespace

CJoystickOptionsTab::CJoystickOptionsTab() : COptionsPage(kControllerPageTemplate) {
  dotBitmap = MakeDot();
  noJoystickBitmap = MakeNoJoystick();
  sizes = ParseSizeEntries(LoadStringText(5024).c_str());
}

// The page owns both bitmaps; they must live as long as Paint can run.
CJoystickOptionsTab::~CJoystickOptionsTab() {
  if (dotBitmap) DeleteObject(dotBitmap);
  if (noJoystickBitmap) DeleteObject(noJoystickBitmap);
}

// Splits at every comma, then reads the parts in pairs: "16th note,120,8th note,240" gives two
// entries. A label without a value at the end is dropped, and null or empty text gives no entries.
// A value that is not a number becomes 0.
std::vector<CJoystickOptionsTab::SizeEntry> CJoystickOptionsTab::ParseSizeEntries(const char* text) {
  std::vector<SizeEntry> out;
  std::vector<std::string> parts;
  std::string cur;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == ',') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  parts.push_back(cur);
  for (size_t i = 0; i + 1 < parts.size() && out.size() < 16; i += 2) {
    SizeEntry e;
    e.label = parts[i].c_str();
    e.label.Trim();
    e.ticks = static_cast<uint16_t>(std::atoi(parts[i + 1].c_str()));
    out.push_back(e);
  }
  return out;
}

// JOYERR_NOERROR alone maps to 5019, so a stick that starts or stops working also changes the
// status text, which OnTimer relies on.
UINT CJoystickOptionsTab::StatusTextId(UINT result) {
  switch (result) {
    case JOYERR_NOERROR:
      return 5019;
    case MMSYSERR_NODRIVER:
      return 5021;
    case JOYERR_PARMS:
    case JOYERR_UNPLUGGED:
      return 5020;
    default:
      return 5023;
  }
}

void CJoystickOptionsTab::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, 1486, startAtList);
  DDX_Control(pDX, 1480, sizeList);
  DDX_Control(pDX, 1485, ageList);
  DDX_Control(pDX, 1484, view);
  DDX_Text(pDX, 1482, statusCaption);
  DDX_Text(pDX, 1481, statusText);
  DDX_Text(pDX, 1477, stillnessTimeout);
  // The range check belongs directly after the exchange of the field it checks.
  DDV_MinMaxUInt(pDX, stillnessTimeout, 0, 500);
  DDX_CBIndex(pDX, 1486, startAt);
  DDX_Check(pDX, 1473, loop);
  DDX_Check(pDX, 1478, mono);
  DDX_Check(pDX, 1474, normalise);
  DDX_CBIndex(pDX, 1485, age);
  DDX_CBIndex(pDX, 1480, size);
}

BOOL CJoystickOptionsTab::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  statusCaption = LoadResCString(5018);
  // Refill runs OnInitDialog again, so the lists are emptied first or their entries would double.
  sizeList.ResetContent();
  ageList.ResetContent();
  for (const SizeEntry& e : sizes) {
    sizeList.AddString(e.label.c_str());
    ageList.AddString(e.label.c_str());
  }
  startAtList.ResetContent();
  {
    const std::string starts = LoadStringText(5025);
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
      // Takes at most four entries. Without a further comma the rest of the text is the last entry
      // and the loop ends.
      const size_t comma = starts.find(',', from);
      CString entry =
          starts.substr(from, comma == std::string::npos ? std::string::npos : comma - from).c_str();
      entry.Trim();
      startAtList.AddString(entry.c_str());
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  // The view's place in the page's client coordinates, as both Paint and InvalidateRect need it.
  RECT r{};
  view.GetWindowRect(&r);
  ScreenToClient(&r);
  viewRect = r;
  KillTimer(kControllerViewTimer);
  SetTimer(kControllerViewTimer, kControllerViewMs);
  // Comes after the lists are filled, since a combo box can only select an index it already holds.
  UpdateData(FALSE);
  return TRUE;
}

void CJoystickOptionsTab::SetDefaults() {
  // Nothing of this page is kept, so its defaults are what it shows.
}

BOOL CJoystickOptionsTab::OnApply() {
  SaveSettings();
  SetModified(FALSE);
  // Calls the framework's Apply directly; COptionsPage::OnApply would save the files a second
  // time.
  return CPropertyPage::OnApply();
}

BOOL CJoystickOptionsTab::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == 1483 && HIWORD(wParam) == BN_CLICKED) {
    ShowMessage(5026);
    return TRUE;
  }
  return COptionsPage::OnCommand(wParam, lParam);
}

void CJoystickOptionsTab::OnTimer() {
  // The timer stops during the work, and WindowProc starts it again afterwards, so a slow poll
  // cannot pile up ticks.
  KillTimer(kControllerViewTimer);
  joystick.Poll();
  const int32_t x = joystick.GetX(), y = joystick.GetY();
  if (x != shownX || y != shownY) {
    shownX = x;
    shownY = y;
    InvalidateRect(&viewRect, TRUE);
    UpdateWindow();
  }
  const UINT result = joystick.GetLastResult();
  const CString status = LoadResCString(StatusTextId(result));
  // statusShown_ forces the first status out even if it equals the initial empty text.
  if (!statusShown_ || status != statusText) {
    statusShown_ = true;
    statusText = status;
    // Setting the texts can send edit-change notices; filling_ marks them as the page's own, so
    // that they do not make Apply available.
    filling_ = true;
    SetDlgItemText(1481, statusText.c_str());
    SetDlgItemText(1482, statusCaption.c_str());
    filling_ = false;
    // The result also decides which picture Paint draws, so the view is redrawn even if the stick
    // has not moved.
    InvalidateRect(&viewRect, TRUE);
    UpdateWindow();
    if (CWnd* calibrate = GetDlgItem(1483)) calibrate->EnableWindow(result == JOYERR_NOERROR);
  }
}

void CJoystickOptionsTab::Paint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (!dc) return;
  HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  RECT r = viewRect;
  if (joystick.GetLastResult() != JOYERR_NOERROR) {
    const SIZE s = BitmapSize(noJoystickBitmap);
    DrawTransparentBitmap(dc, noJoystickBitmap, r.left + (r.right - r.left - s.cx) / 2,
                          r.top + (r.bottom - r.top - s.cy) / 2, kColourKey);
  } else {
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    const SIZE dot = BitmapSize(dotBitmap);
    // Insets the range by one dot so that the dot stays inside the frame at the ends. With a view
    // from 0 to 100 and a 9 pixel dot, the range is 9 to 91: position 0 lands on 49, and 128 on
    // 91, where the dot covers 87 to 95.
    r.left += dot.cx, r.right -= dot.cx, r.top += dot.cy, r.bottom -= dot.cy;
    auto mx = [&](int v) { return MapAxis(r.left, r.right, v); };
    auto my = [&](int v) { return MapAxis(r.top, r.bottom, v); };
    MoveToEx(dc, mx(-14), my(0), nullptr);
    // LineTo leaves out its end point, hence the extra pixel here and on the vertical line.
    LineTo(dc, mx(14) + 1, my(0));
    MoveToEx(dc, mx(0), my(-14), nullptr);
    LineTo(dc, mx(0), my(14) + 1);
    DrawTransparentBitmap(dc, dotBitmap, mx(shownX) - dot.cx / 2, my(shownY) - dot.cy / 2, kColourKey);
  }
  // The old objects go back before EndPaint releases the device context. The brush and pen belong
  // to the system and are not deleted.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  EndPaint(m_hWnd, &ps);
}

LRESULT CJoystickOptionsTab::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    OnTimer();
    const LRESULT r = COptionsPage::WindowProc(msg, wParam, lParam);
    SetTimer(kControllerViewTimer, kControllerViewMs);
    return r;
  }
  if (msg == WM_PAINT) {
    Paint();
    return 0;
  }
  return COptionsPage::WindowProc(msg, wParam, lParam);
}
