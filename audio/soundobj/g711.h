// G.711 mu-law and A-law, the 8-bit companded encodings of sound files and memory streams.
#pragma once

#include <cstdint>

int16_t UlawToLinear(uint8_t code);
int16_t AlawToLinear(uint8_t code);
// From a 16-bit linear value; wider values clip to the largest code.
uint8_t LinearToUlaw(int32_t value);
uint8_t LinearToAlaw(int32_t value);
