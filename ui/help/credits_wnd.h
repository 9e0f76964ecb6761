// CCreditsWnd: the credits scroller. A child window of the main window over a column of the credits
// screen; every tick of its timer 5643 moves the "Credits.bmp" picture up two pixels over the screen
// that was under the column, black showing the screen through, and starts again from the bottom once
// the picture has left the top. Stopping takes the window away, so that the next screen gets its clicks.
#pragma once

#include "platform/display/gdi.h"
#include "platform/framework/cstring.h"
#include "platform/widgets/cwnd.h"

inline constexpr UINT_PTR kCreditsTimer = 5643;
inline constexpr UINT kCreditsTickMs = 100;
inline constexpr int kCreditsControlId = 1400;
inline constexpr int kCreditsStep = 2;
inline constexpr int kCreditsRestartGap = 56;  // the picture restarts this far above the column's bottom
inline constexpr char kCreditsPictureName[] = "Credits.bmp";

class CCreditsWnd : public CWnd {
 public:
  CCreditsWnd() = default;
  ~CCreditsWnd() override;

  // Loads the picture from the program's "drivers" folder when none is loaded; whether one is.
  bool SetPicture(const char* name);
  // The column on the skin (x from, x to, top, height) and the skin origin.
  void SetPlacement(int xFrom, int xTo, int y, int height);
  void SetOrigin(int x, int y);
  void SetAlignment(int alignment) { m_Alignment = alignment; }  // 0 right, 1 left, 2 centred
  void Start();
  void Stop();
  // One timer tick.
  void Tick();

  bool IsRunning() const { return m_Running; }
  int GetPosition() const { return m_Position; }
  int GetPictureWidth() const { return m_PictureWidth; }
  int GetPictureHeight() const { return m_PictureHeight; }
  bool HasPicture() const { return m_hPicture != nullptr; }
  const RECT& GetScreenRect() const { return m_ScreenRect; }
  const CString& GetPictureName() const { return m_FileName; }

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void DeletePicture();
  void DeleteBitmaps();
  void Present();

  CString m_FileName;
  HBITMAP m_hPicture = nullptr;
  int m_PictureWidth = 0;
  int m_PictureHeight = 0;
  HBITMAP m_hBackground = nullptr;
  HBITMAP m_hWork = nullptr;
  int m_Position = 0;
  bool m_Running = false;
  int m_XFrom = 300, m_XTo = 600, m_Y = 50, m_Height = 334;
  int m_Alignment = 0;
  int m_OriginX = 0, m_OriginY = 0;
  RECT m_ScreenRect = {0, 0, 0, 0};
  bool m_Destroying = false;
};
