// The studio's one random generator, in the form of the C runtime's that the stored material was
// made with: state = state x 214013 + 2531011, each number bits 16 to 30 of the new state (0..32767).
// Random pitch, the MIDI-rewriting effects and the random-glide modulation all draw from it; it may
// be drawn from any thread.
#pragma once

#include <cstdint>

inline constexpr int kRandomMax = 32767;

// The next number, 0..kRandomMax.
int RandomNext();
// Starts the sequence again from `seed` (the state at load is 1).
void RandomSeed(uint32_t seed);
