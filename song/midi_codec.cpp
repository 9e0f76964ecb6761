/*
 * Packs a tick time into seven-bit groups, with the top bit set on every byte but the last, and
 * unpacks it by reading until a byte with that bit clear.
 */
#include "song/midi_codec.h"

int EncodeMidiTime(uint32_t time, uint8_t out[kMaxMidiTimeBytes]) {
  const uint8_t g3 = static_cast<uint8_t>((time >> 21) & 0x7F);
  const uint8_t g2 = static_cast<uint8_t>((time >> 14) & 0x7F);
  const uint8_t g1 = static_cast<uint8_t>((time >> 7) & 0x7F);
  const uint8_t g0 = static_cast<uint8_t>(time & 0x7F);
  int n = 0;
  // A zero group below the leading one still takes a byte: 16384 has g2 = 1 and becomes 81 80 00
  // in hex.
  if (g3 != 0) {
    out[n++] = g3 | 0x80;
    out[n++] = g2 | 0x80;
    out[n++] = g1 | 0x80;
  } else if (g2 != 0) {
    out[n++] = g2 | 0x80;
    out[n++] = g1 | 0x80;
  } else if (g1 != 0) {
    out[n++] = g1 | 0x80;
  }
  out[n++] = g0;
  return n;
}

bool DecodeMidiTime(const uint8_t* data, uint32_t end, uint32_t& pos, uint32_t& time) {
  uint32_t value = 0;
  while (pos < end) {
    const uint8_t b = data[pos++];
    value = (value << 7) + (b & 0x7F);
    if ((b & 0x80) == 0) {
      time = value;
      return true;
    }
  }
  return false;
}
