/*
 * Moves the settings to and from an archive field by field, so both halves of Serialize must keep
 * the same order and widths.
 */
#include "song/midi_delay.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/archive.h"

PLIVEX_IMPLEMENT_SERIAL(CMidiDelay, CObject, 9)

CMidiDelay::CMidiDelay() = default;
CMidiDelay::~CMidiDelay() = default;

void CMidiDelay::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << version << count << firstValue << word << secondValue;
    for (int16_t w : slotWords) ar << w;
    // The casts drop the upper half: a firstWord of -1 is stored as 65535 and reads back as 65535.
    ar << static_cast<uint16_t>(firstWord) << static_cast<uint16_t>(switchWord) << offsetWord;
    return;
  }
  ar >> version >> count >> firstValue >> word >> secondValue;
  for (int16_t& w : slotWords) ar >> w;
  uint16_t low = 0;
  ar >> low;
  firstWord = low;
  ar >> low;
  switchWord = low;
  ar >> offsetWord;
  offsetWordCopy = offsetWord;
}

// Floats are compared by their bits, so 0.0 and -0.0 differ while identical NaNs match.
bool CMidiDelay::operator==(const CMidiDelay& o) const {
  return version == o.version && count == o.count &&
         std::memcmp(&firstValue, &o.firstValue, sizeof(float)) == 0 && word == o.word &&
         std::memcmp(&secondValue, &o.secondValue, sizeof(float)) == 0 &&
         std::equal(std::begin(slotWords), std::end(slotWords), o.slotWords) && firstWord == o.firstWord &&
         switchWord == o.switchWord && offsetWord == o.offsetWord && offsetWordCopy == o.offsetWordCopy;
}
