// String-table ids of the offline effects' own texts (resources/strings/effects.inc).
#pragma once

#include "platform/win/win_types.h"

constexpr UINT kStrEffectNotImplemented = 472;
constexpr UINT kStrTimeStretch = 555;
constexpr UINT kStrPitchShift = 559;
constexpr UINT kStrMidiProcessing = 60200;
