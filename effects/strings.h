// String-table ids of the offline effects' own texts (resources/strings/effects.inc,
// effects_rewrite.inc).
#pragma once

#include "platform/win/win_types.h"

constexpr UINT kStrEffectNotImplemented = 472;
constexpr UINT kStrTimeStretch = 555;
constexpr UINT kStrPitchShift = 559;
constexpr UINT kStrMidiProcessing = 60200;
constexpr UINT kStrPitchedDelay = 60201;
constexpr UINT kStrBeatTwister = 60202;
constexpr UINT kStrTimeAdapter = 60203;
constexpr UINT kStrChopper = 60204;
constexpr UINT kStrChopperSweep = 60205;
constexpr UINT kStrReverse = 60206;
constexpr UINT kStrTempoPrefix = 60207;  // the tempo analysis's message
constexpr UINT kStrTempoEach = 60208;    // one tempo of it
