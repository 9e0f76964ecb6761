// The catalogue of the 34 offline effect types (numbered 1 to 42 with gaps): names, and for each slot
// the label, description, range, default, kind and unit. Texts are string-table ids
// (resources/strings/effects.inc).
#pragma once

#include <cstdint>

struct EffectSlotInfo {
  uint32_t label;
  uint32_t description;
  double minimum;
  double maximum;
  double value;
  uint16_t kind;
  uint16_t unit;
};

struct EffectTypeInfo {
  uint16_t type;
  uint32_t name;
  uint32_t shortName;
  int32_t slots;
  EffectSlotInfo slot[6];
};

// The entry for `type`; null for the numbers without one (0, 7-10, 16, 24-26, above 42).
const EffectTypeInfo* FindEffectType(uint16_t type);
// Every entry in type order.
const EffectTypeInfo* EffectTypes(int32_t* count);
