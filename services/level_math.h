// Pitch and level arithmetic shared across the studio: semitone ratios, note frequencies, the level
// scale and the packing of short MIDI messages.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A value on the studio's level scale: 20 x log2 of a linear level, so full scale (1.0) is 0 and each
// halving of the level is -20 units. This is not decibels; meters, the recording studio's gain target
// and silence threshold, and the engine settings that keep them all use it.
class Log2Level {
 public:
  constexpr Log2Level() = default;
  constexpr explicit Log2Level(double units) : m_Units(units) {}
  constexpr double Units() const { return m_Units; }
  friend constexpr auto operator<=>(Log2Level, Log2Level) = default;

 private:
  double m_Units = 0.0;
};

// The lowest linear level the floored conversions take (1/127 to nine decimals, about -139.77 units).
inline constexpr double kLog2ScaleFloorLevel = 0.007874015;

// 2^(x / 12).
double SemitonesToRatio(float semitones);

struct NotePitch {
  int32_t octave;
  uint32_t semitone;  // 0..11
  float cents;
};

// Hertz of octave, semitone and cents, with the C of octave 0 at 16.35159783128741 Hz (note 69 is 440 Hz).
double PitchToFrequency(int32_t octave, uint32_t semitone, float cents);
NotePitch NoteToPitch(uint8_t note);
// Only the low 8 bits of `note` count.
double NoteToFrequency(int32_t note);

Log2Level LinearToLog2Scale(double linear);
double Log2ScaleToLinear(Log2Level level);
// A 16-bit sample value on the level scale: clamped to 0..32767 and floored like LinearToLog2Scale.
Log2Level SampleToLog2Scale(int32_t sample);
// factor x log2(sample / 32767), sample clamped to 0..32767 and no floor: 0 gives minus infinity.
double SampleToScaledLog(int32_t sample, double factor);

void PackByteValues(uint8_t* dest, uint32_t count, const int32_t* values, size_t valueCount);

// Stores the low byte of each of the first `count` values into consecutive bytes of `dest`.
template <typename... Values>
void PackBytes(uint8_t* dest, uint32_t count, Values... values) {
  static_assert(((std::is_integral_v<Values> || std::is_enum_v<Values>)&&...), "PackBytes takes integers");
  if constexpr (sizeof...(Values) == 0) {
    (void)dest;
    (void)count;
  } else {
    const int32_t list[] = {static_cast<int32_t>(values)...};
    PackByteValues(dest, count, list, sizeof...(Values));
  }
}
