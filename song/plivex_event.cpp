/*
 * Holds one timed record whose payload is either a slot with a word or a double, depending on the
 * type, and turns a slot-state word into a light number. Both payloads are copied and archived
 * whatever the type is.
 */
#include "song/plivex_event.h"

#include "platform/framework/archive.h"

PLIVEX_IMPLEMENT_SERIAL(CPlivexEvent, CObject, 1)

CPlivexEvent::CPlivexEvent() = default;

CPlivexEvent::CPlivexEvent(DWORD time, SHORT type, SHORT slot, WORD value)
    : type_(type), slot_(slot), value_(value), time_(time) {}

CPlivexEvent::CPlivexEvent(DWORD time, SHORT type, double float_value)
    : type_(type), float_value_(float_value), time_(time) {}

// Leaves float_value_ as it was, so a reused record still carries its old one into copies and
// archives.
void CPlivexEvent::SetSlotValue(DWORD time, SHORT type, SHORT slot, WORD value) {
  time_ = time;
  type_ = type;
  slot_ = slot;
  value_ = value;
}

void CPlivexEvent::SetFloatValue(DWORD time, SHORT type, double float_value) {
  time_ = time;
  type_ = type;
  float_value_ = float_value;
}

void CPlivexEvent::CopyFrom(const CPlivexEvent& other) {
  type_ = other.type_;
  slot_ = other.slot_;
  value_ = other.value_;
  float_value_ = other.float_value_;
  time_ = other.time_;
}

int CPlivexEvent::GetStateImage(WORD word) {
  const bool active = word & kStateActive;
  const bool locked = word & kStateLocked;
  const bool silenced = word & kStateSilenced;
  const bool fx = word & kStateFx;
  // Without the active bit the rest of the low byte is ignored: 0x302 gives 9.
  if (!active) {
    const bool content = word & kStateContent;
    const bool selected = word & kStateSelected;
    if (content && selected) return 9;
    if (content) return 7;
    if (selected) return 8;
    return 6;
  }
  // A held key outranks lock and FX: 0x13 gives 1, 0x17 gives 5.
  if (word & kStateKeyHeld) return silenced ? 5 : 1;
  if (locked && !fx && !silenced) return 2;
  if (locked && fx && !silenced) return 4;
  // Unlocked or silenced slots end here: 0x01, 0x09 and 0x07 all give 3.
  return 3;
}

void CPlivexEvent::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Loading must read these fields in the same order and widths, version first.
    ar << version_ << time_ << type_ << slot_ << value_ << float_value_;
    return;
  }
  ar >> version_;
  if (version_ != kVersion) {
    // The rest of a foreign record has an unknown length; reading on would misread everything after it.
    valid_ = 0;
    ThrowArchiveException(CArchiveException::badSchema);
  }
  ar >> time_ >> type_ >> slot_ >> value_ >> float_value_;
  valid_ = 1;
}
