// The dispatch table of the offline effects: one row per effect type code, each an operation function
// that runs the effect over a track with the arguments CDSPEffect::Apply prepared from the record
// (units converted, switches and counts resolved, "nothing to do" already handled). A type whose row is
// empty is not available: Apply shows string 472 and fails.
//
// Rows are filled in operations.cpp, one per operation; the arguments of each type are listed there
// in the order Apply stores them in EffectCall::args.
#pragma once

#include <cstdint>

class CDSPProcessor;
class CTrk;

struct EffectCall {
  uint16_t type = 0;
  double tempo = 0.0;   // the tempo the effect runs at (BPM)
  double args[8] = {};  // the row's arguments after the track, in its order
  int32_t argCount = 0;
  double frequencies[4] = {};  // comb filter, chordinator and the pitched delays (Hz)
  int32_t frequencyCount = 0;
};

// An operation: the 16-bit status of the rebuild (0 success).
using EffectOperation = uint16_t (*)(CDSPProcessor& processor, CTrk& track, const EffectCall& call);

// The row of `type` (types 38, 39 and 42 share the row of 33); null when none is available.
EffectOperation FindEffectOperation(uint16_t type);
