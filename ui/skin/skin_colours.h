// The twenty static system colours that the shared 256-colour table always holds, in entries 0-9 and
// 246-255; skin pictures draw with the 236 entries between them.
#pragma once

#include <array>
#include <cstdint>

struct SkinColour {
  uint8_t red, green, blue;
};

inline constexpr std::array<SkinColour, 20> kSkinStaticColours = {{
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
}};

// The table entry of static colour i (0-19): 0-9, then 246-255.
constexpr int SkinStaticColourEntry(int i) { return i < 10 ? i : 236 + i; }
constexpr bool IsSkinStaticColourEntry(int entry) { return entry < 10 || entry >= 246; }
inline constexpr int kSkinFirstFreeColour = 10;
inline constexpr int kSkinLastFreeColour = 245;
