/*
 * Holds the parameters of one effect and a preset made of several such effects, and moves both
 * through an archive. Choosing a type first blanks the effect and then fills its slots from the
 * catalogue, so nothing of the previous type survives. Loading takes names, ranges and values from
 * the record and doesn't consult the catalogue. A preset owns its effects and stores them after
 * its own version and name.
 */
#include "effects/effect.h"

#include "effects/catalogue.h"
#include "platform/framework/archive.h"
#include "resources/format.h"

PLIVEX_IMPLEMENT_SERIAL(CDSPEffect, CObject, 4)
PLIVEX_IMPLEMENT_SERIAL(CDSPPreset, CObject, 1)

CDSPEffect::CDSPEffect() { Reset(); }

CDSPEffect::~CDSPEffect() { EmptyArrays(); }

void CDSPEffect::EmptyArrays() {
  for (CObArray& array : m_Arrays) array.DeleteAll();
}

// Leaves m_Arrays alone, so SetType empties those separately.
void CDSPEffect::Reset() {
  m_Version = kVersion;
  m_Name.Empty();
  m_ShortName.Empty();
  m_Type = 0;
  m_Labels.SetSize(kSlots);
  m_Descriptions.SetSize(kSlots);
  for (int i = 0; i < kSlots; ++i) {
    m_Labels[i].Empty();
    m_Descriptions[i].Empty();
    m_Value[i] = 0.0;
    m_Min[i] = 0.0;
    m_Max[i] = 1.0;
    m_Kind[i] = kParamNone;
    m_Unit[i] = kUnitNone;
  }
}

namespace {

// Catalogue texts are string-table entries without arguments.
CString Text(uint32_t id) { return CString(FormatStringId(id, {}).c_str()); }

}  // namespace

// An unknown type leaves the effect blank with type 0, because the clearing comes before the
// lookup. Slots past the catalogue entry's count keep the reset values, range 0 to 1.
void CDSPEffect::SetType(uint16_t type) {
  Reset();
  EmptyArrays();
  const EffectTypeInfo* entry = FindEffectType(type);
  if (!entry) return;
  m_Type = type;
  m_Name = Text(entry->name);
  m_ShortName = Text(entry->shortName);
  for (int i = 0; i < entry->slots && i < kSlots; ++i) {
    const EffectSlotInfo& slot = entry->slot[i];
    m_Labels[i] = Text(slot.label);
    m_Descriptions[i] = Text(slot.description);
    m_Min[i] = slot.minimum;
    m_Max[i] = slot.maximum;
    m_Value[i] = slot.value;
    m_Kind[i] = slot.kind;
    m_Unit[i] = slot.unit;
  }
}

// Converts by way of seconds, with tempo in beats per minute, 480 ticks to a beat and four beats
// to a bar. At tempo 120, 240 ticks are 60 * 240 / (480 * 120) = 0.25 s, which is 0.25 * 120 / 15
// = 2 sixteenths. An unlisted unit counts as seconds on either side. Tempo must not be zero when
// converting from a musical unit.
double CDSPEffect::ConvertUnits(double value, uint16_t fromUnit, uint16_t toUnit, double tempo) {
  double s = value;
  switch (fromUnit) {
    case kUnitMilliseconds:
      s = value / 1000.0;
      break;
    case kUnitSeconds:
      s = value;
      break;
    case kUnitTicks:
      s = 60.0 * value / (480.0 * tempo);
      break;
    case kUnitSixteenths:
      s = 15.0 * value / tempo;
      break;
    case kUnitEighthTriplets:
      s = 20.0 * value / tempo;
      break;
    case kUnitBeats:
      s = 60.0 * value / tempo;
      break;
    case kUnitBars:
      s = 240.0 * value / tempo;
      break;
    default:
      break;
  }
  switch (toUnit) {
    case kUnitMilliseconds:
      return s * 1000.0;
    case kUnitSeconds:
      return s;
    case kUnitTicks:
      // 480 ticks per beat over 60 seconds gives the 8.
      return 8.0 * s * tempo;
    case kUnitSixteenths:
      return s * tempo / 15.0;
    case kUnitEighthTriplets:
      return s * tempo / 20.0;
    case kUnitBeats:
      return s * tempo / 60.0;
    case kUnitBars:
      return s * tempo / 240.0;
    default:
      return s;
  }
}

void CDSPEffect::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    m_Version = kVersion;
    ar << m_Version << m_Type;
    ar << m_Name << m_ShortName;
    m_Labels.Serialize(ar);
    m_Descriptions.Serialize(ar);
    for (int i = 0; i < kSlots; ++i) ar << m_Min[i] << m_Max[i] << m_Value[i] << m_Kind[i] << m_Unit[i];
    // The order the loader reads them in: the second to seventh arrays, then the first.
    for (int i = 1; i < kObjectArrays; ++i) m_Arrays[i].SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CObject));
    m_Arrays[0].SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CObject));
    return;
  }
  // The stored version replaces m_Version and decides below which parts the record has.
  ar >> m_Version >> m_Type;
  ar >> m_Name >> m_ShortName;
  m_Labels.Serialize(ar);
  if (m_Version >= 2) {
    m_Descriptions.Serialize(ar);
  } else {
    // Older records had labels only; the descriptions repeat them.
    m_Descriptions.RemoveAll();
    m_Descriptions.SetSize(kSlots);
    for (int i = 0; i < kSlots && i < m_Labels.GetSize(); ++i) m_Descriptions[i] = m_Labels[i];
  }
  // Field order within a slot must match the storing loop, since the values carry no tags.
  for (int i = 0; i < kSlots; ++i) ar >> m_Min[i] >> m_Max[i] >> m_Value[i] >> m_Kind[i] >> m_Unit[i];
  if (m_Version >= 3) {
    for (int i = 1; i < kObjectArrays; ++i) m_Arrays[i].SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CObject));
    // A version 3 record ends before the first array, so reading it there would run into whatever
    // follows.
    if (m_Version >= 4) m_Arrays[0].SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CObject));
  }
}

CDSPPreset::CDSPPreset() {
  m_Effects.SetSize(kEffects);
  for (int i = 0; i < kEffects; ++i) {
    CDSPEffect* effect = new CDSPEffect;
    effect->SetType(0);
    m_Effects[i] = effect;
  }
}

CDSPPreset::~CDSPPreset() { m_Effects.DeleteAll(); }

CDSPEffect* CDSPPreset::GetEffect(int i) const {
  // Checks the array's actual size, not kEffects, since loading refills the array. The preset
  // keeps ownership of the returned effect.
  if (i < 0 || i >= m_Effects.GetSize()) return nullptr;
  return static_cast<CDSPEffect*>(m_Effects.GetAt(i));
}

void CDSPPreset::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    m_Version = kVersion;
    ar << m_Version << m_Name;
  } else {
    ar >> m_Version >> m_Name;
  }
  m_Effects.SerializeOwned(ar, PLIVEX_RUNTIME_CLASS(CDSPEffect));
}
