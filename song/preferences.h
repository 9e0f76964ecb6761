// The user's preferences that are not engine settings: the nineteen working folders, the default pan
// of each slot, how a mix ends, the loop-mixes switch in force and the user's own setting, what
// happens to changed tracks when a mix is saved, the outside programs, and the display and help
// switches. One CPreferences lives for the whole run and is kept in the preferences file; every song
// holds a copy, and every mix file carries a shorter layout of it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/cstring.h"
#include "platform/framework/object.h"

class CArchive;

inline constexpr uint16_t kPreferencesSchema = 11;    // the preferences file
inline constexpr uint16_t kPreferencesMixSchema = 6;  // inside a mix
inline constexpr int kPreferenceDirectories = 19;  // 0-15 the slots, 16 "All Tracks", 17 "Mixes", 18 "Export"
inline constexpr int kAllTracksDirectory = 16;
inline constexpr int kMixesDirectory = 17;
inline constexpr int kExportDirectory = 18;
inline constexpr int32_t kTicksPerBeat = 480;

// The process-wide "Real Time Pitch Changes" and "Tempo Changes Wave Pitch" switches, shown and set
// by the Audio options page and loaded from the preferences at start-up.
struct PitchSwitches {
  int32_t realTimePitch = 0;
  int32_t tempoPitch = 0;
};
PitchSwitches& GetPitchSwitches();
void ResetPitchSwitches();  // back to the state at load (tests)

// The program registered for a file extension, as the options look it up; the default sound editor
// comes from it. Until one is set, the sound editor stays empty.
void SetAssociatedProgramFinder(std::function<CString(const CString& extension)> finder);

class CPreferences : public CObject {
  PLIVEX_DECLARE_SERIAL(CPreferences)

 public:
  // Every text empty, then SetDefaults.
  CPreferences();
  CPreferences(const CPreferences&) = default;
  CPreferences& operator=(const CPreferences&) = default;
  ~CPreferences() override;

  void SetDefaults();
  // Every field but the schema word, the pending loop value and the WAV recording folder; the fade-out
  // length goes through SetFadeBeats.
  void CopyFrom(const CPreferences& other);
  // A negative count becomes 0; the length in ticks follows at 480 a beat.
  void SetFadeBeats(int32_t beats);
  // The user's loop-mixes setting goes into force.
  void CommitLoopMode();
  // The process-wide pitch switches and the video-memory flag take the stored values.
  void ApplyProcessSwitches() const;
  // The full layout: stores schema 11; loads schema 2 and above (a schema above 11 reads as 11).
  void Serialize(CArchive& ar) override;
  // The mix layout (rows 1-18 with schema 6); storing only.
  void SerializeMix(CArchive& ar);
  // The WAV recording folder, made when missing (install folder + "Tracks\Standard Set\Wav" when the
  // stored one is gone).
  CString GetStandardSetDir();

  bool operator==(const CPreferences& other) const;

  int32_t fadeTicks = 3840;
  int32_t fadeBeats = 8;
  uint16_t schema = kPreferencesSchema;
  int16_t fadeOut = 0;
  int16_t cutAtEnd = 0;  // "Long Release" shows its inverse
  int16_t waitForDownbeat = 0;
  CString directories[kPreferenceDirectories];
  int16_t saveMode = 0;
  int16_t reservedWord = -1;
  int32_t trackNames = 1;  // "Show Track Names"
  int32_t reservedA = 0;
  int32_t autoPan = 1;  // "Auto Panning"
  int32_t reservedB = 0;
  int32_t bubbleHelp = 1;  // "Show Tips"
  uint8_t defaultPans[kPreferenceDirectories] = {};
  CString engineSettingsName;
  CString soundEditor;
  CString volumeProgram;
  CString cdPlayer;
  int32_t loopMixes = 0;        // in force; a mix may override it
  int32_t realTimeEffects = 1;  // "Enable VELT"
  int32_t soundPriority = 0;    // "Give Sound CPU Priority"
  int32_t realTimePitch = 0;
  int32_t tempoPitch = 0;
  int32_t videoMemory = 0;
  int32_t pendingLoop = 0;  // the user's own loop-mixes setting, the one the file keeps
  int32_t olderLoadTrackDialog = 0;
  int32_t numLock = 1;
  CString wavFolder;

 private:
  void SerializeRows(CArchive& ar, uint16_t schemaWord);
};

// The install folder the defaults are made from: the registry's "Path" value (by default the folder
// above the start-up folder), ending in '\'.
CString PreferencesInstallFolder();
