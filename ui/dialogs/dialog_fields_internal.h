// Internal to ui/dialogs: the small control helpers, preview icons and pitch limits the track
// dialogs share.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/state/shell_state.h"
#include "platform/widgets/controls.h"
#include "platform/win/messages.h"

namespace dialog_fields {

// The stretch and pitch a track may be given, and the ratio of one half step.
constexpr double kMinRatio = 0.00390625;
constexpr double kMaxRatio = 8.0;
constexpr double kMaxHalfSteps = 96.0;
constexpr double kSemitone = 1.059463094;

inline std::string Text(HWND dialog, int id) {
  char buf[256] = {};
  GetDlgItemText(dialog, id, buf, sizeof buf);
  return buf;
}

template <typename... Args>
void Show(HWND dialog, int id, const char* format, Args... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, args...);
  SetDlgItemText(dialog, id, buf);
}

// The number in the box, or `previous` when it does not parse.
inline double ReadDouble(HWND dialog, int id, double previous) {
  double v = 0.0;
  return std::sscanf(Text(dialog, id).c_str(), "%lf", &v) == 1 && std::isfinite(v) ? v : previous;
}

inline long ReadLong(HWND dialog, int id, long previous) {
  long v = 0;
  return std::sscanf(Text(dialog, id).c_str(), "%ld", &v) == 1 ? v : previous;
}

inline bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

inline void Check(HWND dialog, int id, bool on) {
  CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

inline void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

// The preview buttons' icons: Play, Stop, and Play while the preview sounds.
constexpr uintptr_t kPlayIcon = 725;
constexpr uintptr_t kStopIcon = 726;
constexpr uintptr_t kPlayingIcon = 895;

inline void SetButtonIcon(HWND dialog, int id, uintptr_t icon) {
  SendDlgItemMessage(dialog, id, BM_SETIMAGE, IMAGE_ICON,
                     reinterpret_cast<LPARAM>(LoadIcon(Shell().instanceHandle, icon)));
}

inline double HalfStepsToRatio(double halfSteps) { return std::pow(kSemitone, -halfSteps); }

}  // namespace dialog_fields
