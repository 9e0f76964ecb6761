/*
 * Converts notes to frequencies and levels to and from a logarithmic scale, and packs integers
 * into bytes. Note numbers pass through NoteToPitch into PitchToFrequency, while samples are
 * clamped and scaled to 0..1 before their logarithm is taken. Nothing here keeps state, so calls
 * may come in any order.
 */
#include "services/level_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kOneTwelfth = 0.08333333333333333;
constexpr double kOneTwelveHundredth = 0.0008333333333333334;
constexpr double kOctaveZeroC = 16.35159783128741;
constexpr double kTwentyLog2Ten = 66.4385619;
constexpr double kInverseTwentyLog2Ten = 0.015051499782688705;
constexpr double kInverseFullScale = 3.051850947599719e-05;  // 1/32767
constexpr double kLog2Ten = 3.3219281022145317;

int32_t ClampSample(int32_t s) { return std::clamp<int32_t>(s, 0, 32767); }

}  // namespace

double SemitonesToRatio(float semitones) { return std::pow(2.0, semitones * kOneTwelfth); }

double PitchToFrequency(int32_t octave, uint32_t semitone, float cents) {
  return kOctaveZeroC * std::pow(2.0, cents * kOneTwelveHundredth + semitone * kOneTwelfth + octave);
}

// Note 69 gives octave 5 - 1 = 4 and semitone 9; notes 0 to 11 fall in octave -1.
NotePitch NoteToPitch(uint8_t note) {
  return NotePitch{static_cast<int32_t>(note / 12) - 1, static_cast<uint32_t>(note % 12), 0.0f};
}

double NoteToFrequency(int32_t note) {
  NotePitch pitch = NoteToPitch(static_cast<uint8_t>(note & 0xFF));
  return PitchToFrequency(pitch.octave, pitch.semitone, pitch.cents);
}

Log2Level LinearToLog2Scale(double linear) {
  // Written so that a NaN level also lands on the floor.
  double level = linear >= kLog2ScaleFloorLevel ? linear : kLog2ScaleFloorLevel;
  // At half scale log10 is about -0.30103, and 66.4385619 times that gives -20 units.
  return Log2Level(kTwentyLog2Ten * std::log10(level));
}

double Log2ScaleToLinear(Log2Level level) { return std::pow(10.0, level.Units() * kInverseTwentyLog2Ten); }

Log2Level SampleToLog2Scale(int32_t sample) {
  return LinearToLog2Scale(ClampSample(sample) * kInverseFullScale);
}

double SampleToScaledLog(int32_t sample, double factor) {
  return std::log10(ClampSample(sample) * kInverseFullScale) * kLog2Ten * factor;
}

void PackByteValues(uint8_t* dest, uint32_t count, const int32_t* values, size_t valueCount) {
  // The smaller count bounds both arrays, so bytes of dest past it keep their old contents.
  size_t n = std::min<size_t>(count, valueCount);
  for (size_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(values[i] & 0xFF);
}
