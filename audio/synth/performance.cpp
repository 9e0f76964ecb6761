/*
 * Moves the engine settings between a CPerformance record, the live engine values and an archive.
 * Apply writes the record into two sets of globals, SynthEngine() and Engine(), and Capture reads
 * the same fields back. Serialize stores the newest layout and loads older ones by stopping where
 * the file's version ends. The loaded version word stays in the record, where it decides what
 * CopyFrom takes over and counts in comparisons.
 */
#include "audio/synth/performance.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/archive.h"

PLIVEX_IMPLEMENT_SERIAL(CPerformance, CObject, 9)

EngineGlobals& Engine() {
  static EngineGlobals globals;
  return globals;
}

// Assigns fresh values to the existing object, so references already taken from Engine() stay
// valid.
void ResetEngineGlobals() {
  Engine() = EngineGlobals{};
  ResetSynthEngine();
}

CPerformance::CPerformance() = default;
CPerformance::~CPerformance() = default;

void CPerformance::Apply() const {
  SynthEngineValues& e = SynthEngine();
  // Only the low 16 bits arrive: 70000 would come out as 4464. The synth works on its own copies,
  // so new counts reach it at the next Start that opens the output.
  e.maxBlocks = static_cast<int16_t>(maxBlocks);
  e.leadBlocks = static_cast<int16_t>(leadBlocks);
  e.backEndBlocks = static_cast<int16_t>(backEndBlocks);
  e.mixerType = mixerType;
  e.device = device;
  EngineGlobals& g = Engine();
  g.spareCount = static_cast<int16_t>(spareCount);
  g.voices = voices;
  std::copy(std::begin(displaySwitches), std::end(displaySwitches), g.displaySwitches);
  g.pumpWhileLoading = pumpWhileLoading;
  g.recorderSwitch = recorderSwitch;
  g.useMMX = useMMX;
  g.rate44k = rate44k;
  g.transportSwitch = transportSwitch;
  g.graphicsValue = graphicsValue;
}

// The option flag, the studio settings and the version have no engine counterpart, so the record
// keeps its own.
void CPerformance::Capture() {
  const SynthEngineValues& e = SynthEngine();
  maxBlocks = e.maxBlocks;
  leadBlocks = e.leadBlocks;
  backEndBlocks = e.backEndBlocks;
  mixerType = e.mixerType;
  device = e.device;
  const EngineGlobals& g = Engine();
  spareCount = g.spareCount;
  voices = g.voices;
  std::copy(std::begin(g.displaySwitches), std::end(g.displaySwitches), displaySwitches);
  pumpWhileLoading = g.pumpWhileLoading;
  recorderSwitch = g.recorderSwitch;
  useMMX = g.useMMX;
  rate44k = g.rate44k;
  transportSwitch = g.transportSwitch;
  graphicsValue = g.graphicsValue;
}

// The tests look at this record's version, not at that of `other`, and the version itself is not
// copied. A record at version 5 takes the silence times but keeps its own mixer type and device.
void CPerformance::CopyFrom(const CPerformance& other) {
  maxBlocks = other.maxBlocks;
  leadBlocks = other.leadBlocks;
  backEndBlocks = other.backEndBlocks;
  spareCount = other.spareCount;
  voices = other.voices;
  std::copy(std::begin(other.displaySwitches), std::end(other.displaySwitches), displaySwitches);
  pumpWhileLoading = other.pumpWhileLoading;
  recorderSwitch = other.recorderSwitch;
  useMMX = other.useMMX;
  rate44k = other.rate44k;
  averageGainTarget = other.averageGainTarget;
  silenceThreshold = other.silenceThreshold;
  if (version >= 2) transportSwitch = other.transportSwitch;
  if (version >= 3) {
    optionFlag = other.optionFlag;
    graphicsValue = other.graphicsValue;
  }
  if (version >= 4) {
    silencePreTime = other.silencePreTime;
    silencePostTime = other.silencePostTime;
    trimSilence = other.trimSilence;
    gainAdjustment = other.gainAdjustment;
    recordBeep = other.recordBeep;
    recordIndicator = other.recordIndicator;
  }
  if (version >= 5) spareCount = other.spareCount;
  if (version >= 6) {
    mixerType = other.mixerType;
    device = other.device;
  }
}

void CPerformance::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Lifts a record loaded from an older file to the current version, so the word matches the
    // full set of fields that follows.
    version = kPerformanceVersion;
    ar << version << maxBlocks << leadBlocks << backEndBlocks << voices;
    for (int32_t s : displaySwitches) ar << s;
    ar << pumpWhileLoading << recorderSwitch << useMMX << rate44k << averageGainTarget << silenceThreshold;
    ar << transportSwitch << optionFlag << graphicsValue;
    ar << silencePreTime << silencePostTime << trimSilence << gainAdjustment << recordBeep << recordIndicator;
    ar << spareCount << static_cast<uint16_t>(mixerType) << static_cast<uint16_t>(device);
    return;
  }

  ar >> version;
  // The record keeps the file's own number and only v is capped: a file marked 9 is read as
  // version 7, and anything after those fields stays unread.
  const uint16_t v = std::min(version, kPerformanceVersion);
  uint16_t word = 0;
  if (v < 1) return;
  ar >> maxBlocks >> leadBlocks >> backEndBlocks >> voices;
  for (int32_t& s : displaySwitches) ar >> s;
  ar >> pumpWhileLoading >> recorderSwitch >> useMMX >> rate44k >> averageGainTarget >> silenceThreshold;
  if (v < 2) return;
  ar >> transportSwitch;
  if (v < 3) return;
  ar >> optionFlag >> graphicsValue;
  // The transport switch is not meant to survive a restart.
  transportSwitch = 0;
  // This layout is 83 bytes: 79 up to the version 3 fields, then two words. It must return here,
  // because later versions have the silence times at this place.
  if (v == 4) {
    // Version 4 put the output choice straight after the version-3 fields and ended there.
    ar >> word;
    mixerType = static_cast<int16_t>(word);
    ar >> word;
    device = static_cast<int16_t>(word);
    return;
  }
  if (v < 5) return;
  ar >> silencePreTime >> silencePostTime >> trimSilence >> gainAdjustment >> recordBeep >> recordIndicator;
  if (v < 6) return;
  ar >> spareCount;
  if (v < 7) return;
  ar >> word;
  // The cast restores the sign lost in the unsigned word: -1 is stored as 65535 and comes back as
  // -1.
  mixerType = static_cast<int16_t>(word);
  ar >> word;
  device = static_cast<int16_t>(word);
}

bool CPerformance::operator==(const CPerformance& o) const {
  // The version takes part, so equal settings loaded from files of different versions compare
  // unequal. Comparing the doubles' bytes makes NaNs with the same bits equal, but 0.0 and -0.0
  // different.
  return version == o.version && maxBlocks == o.maxBlocks && leadBlocks == o.leadBlocks &&
         backEndBlocks == o.backEndBlocks && spareCount == o.spareCount && voices == o.voices &&
         std::equal(std::begin(displaySwitches), std::end(displaySwitches), o.displaySwitches) &&
         pumpWhileLoading == o.pumpWhileLoading && recorderSwitch == o.recorderSwitch && useMMX == o.useMMX &&
         rate44k == o.rate44k && optionFlag == o.optionFlag && graphicsValue == o.graphicsValue &&
         std::memcmp(&averageGainTarget, &o.averageGainTarget, sizeof(double)) == 0 &&
         std::memcmp(&silenceThreshold, &o.silenceThreshold, sizeof(double)) == 0 &&
         std::memcmp(&silencePreTime, &o.silencePreTime, sizeof(double)) == 0 &&
         std::memcmp(&silencePostTime, &o.silencePostTime, sizeof(double)) == 0 &&
         trimSilence == o.trimSilence && gainAdjustment == o.gainAdjustment && recordBeep == o.recordBeep &&
         recordIndicator == o.recordIndicator && transportSwitch == o.transportSwitch &&
         mixerType == o.mixerType && device == o.device;
}
