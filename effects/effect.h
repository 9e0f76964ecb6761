// The offline effect record (CDSPEffect): a type from the catalogue, two names and six parameter slots
// (value, range, kind, unit), with its archive form and the unit conversion of time values; and the
// preset (CDSPPreset), a named set of five records. Main thread.
#pragma once

#include <cstdint>

#include "platform/framework/collections.h"
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"

class CArchive;
class CTrk;

// Parameter kinds.
enum EffectParamKind : uint16_t {
  kParamNone = 0,
  kParamWhole = 1,
  kParamReal = 2,
  kParamSwitch = 3,
  kParamTailMode = 4,
  kParamDelayMode = 5,
  kParamVolumeMode = 6,
  kParamFilterType = 7,
  kParamSpeed = 8,
  kParamNote = 9,
  kParamCurve = 10,
};

// Unit codes of a parameter's value.
enum EffectUnit : uint16_t {
  kUnitMilliseconds = 0,
  kUnitSeconds = 1,
  kUnitTicks = 2,
  kUnitSixteenths = 3,
  kUnitEighthTriplets = 4,
  kUnitBeats = 5,
  kUnitBars = 6,
  kUnitNone = 7,
  kUnitKilohertz = 10,
  kUnitNoteNumber = 11,
};

class CDSPEffect : public CObject {
  PLIVEX_DECLARE_SERIAL(CDSPEffect)

 public:
  static constexpr uint16_t kVersion = 4;
  static constexpr int kSlots = 6;
  static constexpr int kObjectArrays = 7;

  CDSPEffect();
  ~CDSPEffect() override;
  CDSPEffect(const CDSPEffect&) = delete;
  CDSPEffect& operator=(const CDSPEffect&) = delete;

  // Version 4, no names, type 0; six empty labels and descriptions; every slot 0.0 in 0..1, kind 0,
  // unit 7. The object arrays stay as they are.
  void Reset();
  // Reset, the object arrays emptied, then the catalogue's entry for `type` (none: the reset record).
  void SetType(uint16_t type);
  // `value` in `fromUnit` as `toUnit` at `tempo` BPM, through seconds.
  static double ConvertUnits(double value, uint16_t fromUnit, uint16_t toUnit, double tempo);
  // Runs the effect over the track at `tempo` (0: the track's own). 1 on success or when there is
  // nothing to do, 0 on failure (effects/apply.cpp).
  int Apply(CTrk* track, float tempo);
  void Serialize(CArchive& ar) override;

  uint16_t m_Version = kVersion;
  CString m_Name;
  CString m_ShortName;
  CStringArray m_Labels;
  CStringArray m_Descriptions;
  uint16_t m_Type = 0;
  double m_Value[kSlots] = {};
  double m_Min[kSlots] = {};
  double m_Max[kSlots] = {};
  uint16_t m_Kind[kSlots] = {};
  uint16_t m_Unit[kSlots] = {};
  // Always empty; kept for the archive form. What a loaded archive puts in them the record owns.
  CObArray m_Arrays[kObjectArrays];

 private:
  void EmptyArrays();
};

class CDSPPreset : public CObject {
  PLIVEX_DECLARE_SERIAL(CDSPPreset)

 public:
  static constexpr uint16_t kVersion = 1;
  static constexpr int kEffects = 5;

  // Version 1, no name, five effects of type 0.
  CDSPPreset();
  ~CDSPPreset() override;
  CDSPPreset(const CDSPPreset&) = delete;
  CDSPPreset& operator=(const CDSPPreset&) = delete;
  void Serialize(CArchive& ar) override;

  CDSPEffect* GetEffect(int i) const;

  uint16_t m_Version = kVersion;
  CString m_Name;
  CObArray m_Effects;  // owned CDSPEffect records
};
