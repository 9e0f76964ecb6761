// The banner-ad host: the child control the main window places above the studio picture. It keeps the
// properties it is given and shows nothing; its two events (1: the control could not start, 2: its ads
// expired) fire only when a test asks for them. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/cwnd.h"

inline constexpr int kAdEventInitFailed = 1;
inline constexpr int kAdEventAdsExpired = 2;
inline constexpr int kAdWidth = 468;
inline constexpr int kAdHeight = 60;

class CAdWindow : public CWnd {
 public:
  CAdWindow() = default;
  ~CAdWindow() override;

  // Creates the control as a child of `parent` with `id`; the window class is ignored. FALSE when the
  // control cannot be made (a test can ask for that).
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id);

  void SetAdProperty3(int32_t value);
  void SetAdProperty4(int32_t value);
  void SetAdProperty32(const char* text);

  // Who hears the control's events (the main window's event sink).
  void SetEventSink(std::function<void(int eventId)> sink) { sink_ = std::move(sink); }

  // ---- What the control was given (tests) ----
  struct PropertyPut {
    int dispatchId = 0;
    int32_t number = 0;
    std::string text;
  };
  const std::vector<PropertyPut>& PropertyPuts() const { return puts_; }
  const RECT& CreatedRect() const { return rect_; }
  UINT CreatedId() const { return id_; }
  DWORD CreatedStyle() const { return style_; }
  // Raises event `eventId` as the control would.
  void FireEventForTest(int eventId);

 private:
  std::function<void(int)> sink_;
  std::vector<PropertyPut> puts_;
  RECT rect_{};
  UINT id_ = 0;
  DWORD style_ = 0;
};

// The next Create fails (tests).
void SetAdCreateFailsForTest(bool fail);
