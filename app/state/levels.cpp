/*
 * Converts linear levels to logarithmic mixer gains and keeps one shared set of volume and pan
 * tables, which the first LevelTables call builds and a direct BuildLevelTables call fills again
 * with the same values.
 */
#include "app/state/levels.h"

#include <cmath>
#include <cstdlib>

namespace {

LevelTableSet g_tables;

// factor x log2(s / 32767), in the constants the level scale uses elsewhere.
double ScaledLog(uint16_t s, double factor) {
  return std::log10(s * 3.051850947599719e-05) * 3.3219281022145317 * factor;
}

}  // namespace

int16_t LinearToMixerGain(uint16_t linear) {
  // The floor also keeps zero away from the logarithm. Half scale, 16384, comes out as -4792.
  if (linear < 270) return -32768;
  if (linear >= 32767) return 0;
  double gain = ScaledLog(linear, 14.04148754) * 1024 / 3;
  if (gain < -32768.0) return -32768;
  return static_cast<int16_t>(gain);
}

void BuildLevelTables() {
  const double step = 1.0 / 127;
  for (int n = 0; n < kLevelSteps; ++n) {
    double x = n * step;
    g_tables.linearVolume[n] = static_cast<uint16_t>(x * 32767);
    g_tables.volumeGain[n] = LinearToMixerGain(g_tables.linearVolume[n]);
    g_tables.linearPan[n] = static_cast<int32_t>(x * 65535);

    // Worked in int: the far-left entry is +32768 before it is fixed below.
    int d = g_tables.linearPan[n] - 32767;
    int gain = LinearToMixerGain(static_cast<uint16_t>(32768 - std::abs(d)));
    if (d < 0) gain = -gain;
    if (n == 0) gain = 32767;
    // Step 64 is just off centre: pan 33025 makes d 258 and the gain slightly negative, so silence
    // of offset is set by hand.
    if (n == 64) gain = 0;
    if (n == 127) gain = -32767;
    g_tables.panGain[n] = static_cast<int16_t>(gain);
  }
}

const LevelTableSet& LevelTables() {
  static const bool built = (BuildLevelTables(), true);
  (void)built;
  return g_tables;
}
