// The level tables: slot volume and slot pan (0..127) as linear levels and as mixer gain words, built
// once at start and read by every sample that plays.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kLevelSteps = 128;

struct LevelTableSet {
  std::array<uint16_t, kLevelSteps> linearVolume;  // 0..32767
  std::array<int16_t, kLevelSteps> volumeGain;     // mixer gain unit, -32768..0
  std::array<int32_t, kLevelSteps> linearPan;      // 0..65535
  std::array<int16_t, kLevelSteps> panGain;        // mixer gain unit, 32767 (left) .. -32767 (right)
};

// The tables; already built when the program starts, so readers never see them empty.
const LevelTableSet& LevelTables();

// Fills the tables (start-up calls it once more; the values never change).
void BuildLevelTables();

// A linear level (32767 = full scale) in the mixer gain unit: -32768 below 270, 0 from 32767 up.
int16_t LinearToMixerGain(uint16_t linear);
