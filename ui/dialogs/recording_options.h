// The recording studio's option dialogs over the engine settings (ShowTrimSilenceOptions and
// ShowGainOptions are declared in recorder.h): their templates, controls and factory defaults, on the
// studio's level scale. Main thread only.
#pragma once

#include "platform/widgets/dialogs.h"
#include "platform/win/messages.h"

inline constexpr UINT IDD_TRIM_SILENCE_OPTIONS = 1572;
inline constexpr UINT IDD_GAIN_OPTIONS = 1573;

inline constexpr int IDC_TRIM_SWITCH = 1052;
inline constexpr int IDC_TRIM_THRESHOLD = 1313;
inline constexpr int IDC_TRIM_PRE_TIME = 1176;
inline constexpr int IDC_TRIM_POST_TIME = 1177;
inline constexpr int IDC_TRIM_SAVE = 1075;
inline constexpr int IDC_TRIM_DEFAULTS = 1307;

inline constexpr int IDC_GAIN_SWITCH = 1304;
inline constexpr int IDC_GAIN_TARGET = 1314;
inline constexpr int IDC_GAIN_SOFTER = 1351;
inline constexpr int IDC_GAIN_LOUDER = 1352;
inline constexpr int IDC_GAIN_SAVE = 1075;
inline constexpr int IDC_GAIN_DEFAULTS = 1308;

inline constexpr double kFactorySilenceThreshold = -95.0;
inline constexpr double kFactoryPreTimeMs = 50.0;
inline constexpr double kFactoryPostTimeMs = 250.0;
inline constexpr double kFactoryGainTarget = -55.0;
inline constexpr double kGainTargetMin = -130.0;
inline constexpr double kGainTargetMax = 0.0;
// The ranges the boxes take, as the options' Recording page has them.
inline constexpr double kSilenceThresholdMin = -130.0;
inline constexpr double kSilenceThresholdMax = 0.0;
inline constexpr double kTrimTimeMaxMs = 10000.0;

INT_PTR TrimSilenceOptionsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR GainOptionsProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
