// The engine settings: how many blocks the output pump renders and keeps ahead, the voice count, the
// output back end and device, the sample rate and MMX choice, switches read by the display step, the
// recorder and the transport, and the recording studio's level and trim settings. One CPerformance
// lives for the whole run and is kept in a ".pfm" file; Apply copies it into the engine globals, from
// which the mixer start-up and CSynth take their values, and Capture copies them back.
#pragma once

#include <cstdint>

#include "audio/synth/synth.h"
#include "platform/framework/object.h"

class CArchive;

inline constexpr uint16_t kPerformanceVersion = 7;
inline constexpr int kDisplaySwitchCount = 5;
// Bytes of a ".pfm" file written at version 7.
inline constexpr int kPerformanceFileBytes = 119;

// The engine globals: one per applied field, at the width the engine uses, and the settings-loaded
// flag. The mixer type, the device and the three block counts are the synth's engine values
// (SynthEngine(), audio/synth/synth.h), which CSynth reads; the others are here, read by the mixer
// start-up, the song's display step, the recorder, the transport and the studio screen's graphics.
struct EngineGlobals {
  int16_t spareCount = 20;
  uint8_t voices = 48;
  // 2: the peak meters; 5: the extra output pumping.
  int32_t displaySwitches[kDisplaySwitchCount] = {1, 1, 1, 1, 1};
  int32_t pumpWhileLoading = 0;
  int32_t recorderSwitch = 0;
  int32_t useMMX = 1;
  int32_t rate44k = 1;  // 1: the mixer opens at 44100 Hz, else 22050 Hz
  int32_t transportSwitch = 0;
  int32_t graphicsValue = 0;
  int32_t settingsLoaded = 0;  // 1 once a ".pfm" file was read successfully

  int32_t MixerRate() const { return rate44k ? 44100 : 22050; }
};
EngineGlobals& Engine();
// Both sets of engine globals back to the state at load (tests).
void ResetEngineGlobals();

class CPerformance : public CObject {
  PLIVEX_DECLARE_SERIAL(CPerformance)

 public:
  CPerformance();
  CPerformance(const CPerformance&) = default;
  CPerformance& operator=(const CPerformance&) = default;
  ~CPerformance() override;

  // Copies the applied fields into the engine globals (block counts and spare count cut to 16 bits).
  void Apply() const;
  // Copies the engine globals back into the applied fields.
  void Capture();
  // Copies the settings of `other` that this record's version word holds.
  void CopyFrom(const CPerformance& other);
  // The ".pfm" layout. Loading reads the fields present for the file's version (above 7 reads as 7)
  // and leaves the others; storing writes version 7 with every field.
  void Serialize(CArchive& ar) override;

  // Every field; the floats compared bit for bit.
  bool operator==(const CPerformance& other) const;

  uint16_t version = kPerformanceVersion;
  int32_t maxBlocks = 8;       // most blocks one polled fill renders
  int32_t leadBlocks = 8;      // DirectSound lead in blocks
  int32_t backEndBlocks = 12;  // waveOut buffer / ASIO half in blocks, and the equal fill
  int32_t spareCount = 20;
  uint8_t voices = 48;
  int32_t displaySwitches[kDisplaySwitchCount] = {1, 1, 1, 1, 1};
  int32_t pumpWhileLoading = 0;
  int32_t recorderSwitch = 0;
  int32_t useMMX = 1;
  int32_t rate44k = 1;
  int32_t optionFlag = 0;  // the options pages' check box; never applied
  int32_t graphicsValue = 0;
  // Recording studio, in the program's level scale (20 x log2) and seconds.
  double averageGainTarget = -55.0;
  double silenceThreshold = -95.0;
  double silencePreTime = 0.05;
  double silencePostTime = 0.25;
  int32_t trimSilence = 1;
  int32_t gainAdjustment = 1;
  int32_t recordBeep = 0;
  int32_t recordIndicator = 1;
  int32_t transportSwitch = 0;
  int16_t mixerType = 0;
  int16_t device = 0;
};
