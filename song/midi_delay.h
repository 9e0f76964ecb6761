// The MIDI delay settings that every mix carries, 54 bytes written in place inside the mix. The song
// keeps, copies and stores them; nothing in playback or on screen depends on them.
#pragma once

#include <cstdint>

#include "platform/framework/object.h"

class CArchive;

inline constexpr int kMidiDelaySlotWords = 16;
inline constexpr int kMidiDelayBytes = 54;

class CMidiDelay : public CObject {
  PLIVEX_DECLARE_SERIAL(CMidiDelay)

 public:
  CMidiDelay();
  CMidiDelay(const CMidiDelay&) = default;
  CMidiDelay& operator=(const CMidiDelay&) = default;
  ~CMidiDelay() override;

  // The 54-byte layout both ways. The first word and the switch word keep only their low 16 bits in
  // the file and read back zero-extended; reading the offset word sets both of its copies.
  void Serialize(CArchive& ar) override;

  bool operator==(const CMidiDelay& other) const;

  uint16_t version = 1;
  int32_t count = 10;
  float firstValue = 0.995f;
  int16_t word = 2;
  float secondValue = 32.0f;
  int16_t slotWords[kMidiDelaySlotWords] = {};
  int32_t firstWord = 0;
  int32_t switchWord = 0;
  int16_t offsetWord = 0;
  int16_t offsetWordCopy = 0;
};
