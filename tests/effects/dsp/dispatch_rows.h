// The effect dispatch's argument mapping for the types these operations serve, as the tests drive them
// from catalogue values (the real mapping lives with the effect record).
#pragma once

#include <cstdint>
#include <vector>

#include "effects/dsp/dsp_operation.h"

namespace dsp_test {

struct EffectArgs {
  double value[6];
  double seconds[6];
  uint16_t unit[6];
};

EffectArgs MakeArgs(const std::vector<double>& values, const std::vector<uint16_t>& units, float tempo);

// Runs `type` with the record's values; the nothing-to-do rows give 0 without touching the track.
// False in `known` for a type without a row here.
DSPStatus RunMapped(DSPTrackHost& track, uint16_t type, const EffectArgs& a, bool* known = nullptr);

// The types with a row.
std::vector<uint16_t> MappedTypes();

}  // namespace dsp_test
