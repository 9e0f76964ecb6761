/*
 * Makes a hidden child window of its own class and records the rectangle, id, style and property
 * values it is handed, which the accessors give back; the sink hears an event when
 * FireEventForTest raises one.
 */
#include "platform/adhost/adhost.h"

#include "platform/win/messages.h"

namespace {

constexpr char kAdClass[] = "PlivexAdHost";
bool g_create_fails = false;

LRESULT AdProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

void SetAdCreateFailsForTest(bool fail) { g_create_fails = fail; }

CAdWindow::~CAdWindow() {
  // A parent destroyed earlier takes its child windows along, so the handle is tested first.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CAdWindow::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (g_create_fails) return FALSE;
  WNDCLASSA wc{};
  // The first Create registers the class; later ones find it.
  if (!GetClassInfo(nullptr, kAdClass, &wc)) {
    wc.lpfnWndProc = AdProc;
    wc.lpszClassName = kAdClass;
    RegisterClass(&wc);
  }
  rect_ = rect;
  id_ = id;
  style_ = style;
  // The control sizes itself to a 468 x 60 banner at the given corner; it shows nothing, so it is
  // made without WS_VISIBLE.
  const RECT sized{rect.left, rect.top, rect.left + kAdWidth, rect.top + kAdHeight};
  return CreateEx(0, kAdClass, windowName, style & ~WS_VISIBLE, sized, parent, id);
}

void CAdWindow::SetAdProperty3(int32_t value) { puts_.push_back({3, value, {}}); }
void CAdWindow::SetAdProperty4(int32_t value) { puts_.push_back({4, value, {}}); }
// A null text is recorded as an empty one.
void CAdWindow::SetAdProperty32(const char* text) { puts_.push_back({32, 0, text ? text : ""}); }

void CAdWindow::FireEventForTest(int eventId) {
  if (sink_) sink_(eventId);
}
