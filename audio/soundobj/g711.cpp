/*
 * Converts between 16-bit linear samples and 8-bit G.711 codes: the encoders drop low bits, pick a
 * segment through Segment and keep four bits of position within it, and the decoders return the
 * middle of that step.
 */
#include "audio/soundobj/g711.h"

namespace {

int Segment(int value, const int* ends) {
  for (int i = 0; i < 8; ++i)
    if (value <= ends[i]) return i;
  return 8;
}

}  // namespace

int16_t UlawToLinear(uint8_t code) {
  int u = ~code & 0xFF;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

int16_t AlawToLinear(uint8_t code) {
  int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

uint8_t LinearToUlaw(int32_t value) {
  static const int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  int v = value >> 2;  // 14-bit magnitude
  int mask;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (v > 8159) v = 8159;
  // The bias of 33 puts segment ends just below powers of two. 1000 becomes 250, then 283, segment
  // 3, code 0xCE, which decodes to 988.
  v += 0x84 >> 2;
  int seg = Segment(v, kEnds);
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  return static_cast<uint8_t>(((seg << 4) | ((v >> (seg + 1)) & 0x0F)) ^ mask);
}

uint8_t LinearToAlaw(int32_t value) {
  static const int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int v = value >> 3;  // 13-bit magnitude
  int mask;
  if (v >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // Folds -1 to 0, so both signs use the same magnitudes.
    v = -v - 1;
  }
  int seg = Segment(v, kEnds);
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = seg << 4;
  code |= (seg < 2) ? ((v >> 1) & 0x0F) : ((v >> seg) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}
