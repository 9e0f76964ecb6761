// Byte-level pieces of an in-memory MIDI track: the big-endian length header, the variable-length
// tick times and the size of a short message.
#pragma once

#include <cstdint>

// Times keep 28 bits: four groups of 7.
constexpr uint32_t kMidiTimeMask = 0x0FFFFFFF;
constexpr int kMaxMidiTimeBytes = 4;

// Writes the low 28 bits of `time`, most significant group first, into `out`; returns 1 to 4.
int EncodeMidiTime(uint32_t time, uint8_t out[kMaxMidiTimeBytes]);

// Reads a time at `pos` from `data[0..end)`, advancing `pos`. False when its bytes run past the end
// (pos is then left at the end).
bool DecodeMidiTime(const uint8_t* data, uint32_t end, uint32_t& pos, uint32_t& time);

// Data bytes that follow a status: one for program change and channel pressure, two otherwise.
constexpr int MidiDataBytes(uint8_t status) {
  const uint8_t high = status & 0xF0;
  return (high == 0xC0 || high == 0xD0) ? 1 : 2;
}

inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Ticks in a bar of four beats at 480 per beat; the searches round phrase ends up to it.
constexpr uint32_t kTicksPerQuarter = 480;
constexpr uint32_t kTicksPerBar = 1920;

// `t` rounded up to a whole bar; a multiple of a bar stays. Exact for every value the searches pass
// (up to 0x7FFFFFFF), in 32-bit unsigned arithmetic.
constexpr uint32_t RoundUpToBar(uint32_t t) { return (t + (kTicksPerBar - 1)) / kTicksPerBar * kTicksPerBar; }
