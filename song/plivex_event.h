// One action of a performance at a song tick, and the slot-state word that every direction track
// keeps in one of these records.
#pragma once

#include <cstdint>

#include "platform/framework/object.h"
#include "platform/win/win_types.h"

// Slot-state word bits.
constexpr WORD kStateActive = 0x01;
constexpr WORD kStateLocked = 0x02;
constexpr WORD kStateSilenced = 0x04;
constexpr WORD kStateFx = 0x08;
constexpr WORD kStateKeyHeld = 0x10;
constexpr WORD kStateLowByte = 0xFF;
constexpr WORD kStateContent = 0x100;
constexpr WORD kStateSelected = 0x200;

// Performance event types.
constexpr SHORT kEventSlotState = 1;
constexpr SHORT kEventTempo = 2;  // float value 0.0 marks the end
constexpr SHORT kEventPan = 3;
constexpr SHORT kEventVolume = 4;
constexpr SHORT kEventTranspose = 5;
constexpr SHORT kEventExtraPair = 11;
constexpr SHORT kEventExtra = 12;

class CPlivexEvent : public CObject {
  PLIVEX_DECLARE_SERIAL(CPlivexEvent)

 public:
  static constexpr WORD kVersion = 1;

  CPlivexEvent();
  CPlivexEvent(DWORD time, SHORT type, SHORT slot, WORD value);
  CPlivexEvent(DWORD time, SHORT type, double float_value);
  ~CPlivexEvent() override = default;

  void SetSlotValue(DWORD time, SHORT type, SHORT slot, WORD value);
  void SetFloatValue(DWORD time, SHORT type, double float_value);
  // Type, slot, value, float value and time; version and validity stay.
  void CopyFrom(const CPlivexEvent& other);

  SHORT GetType() const { return type_; }
  SHORT GetSlot() const { return slot_; }
  WORD GetValue() const { return value_; }
  double GetFloatValue() const { return float_value_; }
  DWORD GetTime() const { return time_; }
  WORD GetVersion() const { return version_; }
  BOOL IsValid() const { return valid_; }

  // The value as a slot-state word.
  void SetActive() { value_ |= kStateActive; }
  void ClearLowByte() { value_ &= static_cast<WORD>(~kStateLowByte); }
  void SetContent() { value_ |= kStateContent; }
  void ClearContent() { value_ &= static_cast<WORD>(~kStateContent); }
  void SetSelected() { value_ |= kStateSelected; }
  void ClearSelected() { value_ &= static_cast<WORD>(~kStateSelected); }
  void SetKeyHeld() { value_ |= kStateKeyHeld; }
  void ClearKeyHeld() { value_ &= static_cast<WORD>(~kStateKeyHeld); }
  // Locked, silenced and FX change only while the slot is active.
  void SetLocked() { SetWhileActive(kStateLocked); }
  void ClearLocked() { ClearWhileActive(kStateLocked); }
  void SetSilenced() { SetWhileActive(kStateSilenced); }
  void ClearSilenced() { ClearWhileActive(kStateSilenced); }
  void SetFx() { SetWhileActive(kStateFx); }
  void ClearFx() { ClearWhileActive(kStateFx); }
  void ClearAll() { value_ &= static_cast<WORD>(~(kStateLowByte | kStateContent | kStateSelected)); }

  int IsActive() const { return (value_ & kStateActive) ? 1 : 0; }
  int IsLocked() const { return (value_ & kStateLocked) ? 1 : 0; }
  int IsSilenced() const { return (value_ & kStateSilenced) ? 1 : 0; }
  int IsFx() const { return (value_ & kStateFx) ? 1 : 0; }
  int IsKeyHeld() const { return (value_ & kStateKeyHeld) ? 1 : 0; }

  // The light the studio draws for a slot-state word, 1..9.
  static int GetStateImage(WORD word);
  int GetStateImage() const { return GetStateImage(value_); }

  void Serialize(CArchive& ar) override;

 private:
  void SetWhileActive(WORD bit) {
    if (value_ & kStateActive) value_ |= bit;
  }
  void ClearWhileActive(WORD bit) {
    if (value_ & kStateActive) value_ &= static_cast<WORD>(~bit);
  }

  WORD version_ = kVersion;
  BOOL valid_ = 1;
  SHORT type_ = 0;
  SHORT slot_ = 0;
  WORD value_ = 0;
  double float_value_ = 0.0;
  DWORD time_ = 0;
};
