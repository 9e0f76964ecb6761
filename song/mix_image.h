// Internal to song/: not for use outside this folder.
//
// A mix file as read, before anything of it reaches a song: every field of the layout, the recording,
// the presets and (old layout) the parts. The reader fills it from the archive and raises on damage;
// only a whole image is applied to a song.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/realtime/realtime_presets.h"
#include "platform/framework/collections.h"
#include "platform/framework/cstring.h"
#include "song/midi_delay.h"
#include "song/mix_file.h"
#include "song/performance_recording.h"
#include "song/preferences.h"
#include "song/song.h"
#include "song/trk.h"

class CArchive;
class CBreakTrack;
class CDirectionTrack;
class CTrack;

struct MixSlotRecord {
  CString fileName;
  CString path;
  int16_t transpose = 0;
  double importTempo = 0.0;
  double reservedFloat = 0.0;
  double pitchRatio = 1.0;
  double stretchRatio = 1.0;
  int32_t sampleSync = 0;
  int32_t reservedValue = 0;
  int32_t pitchToTempo = 0;
  int32_t stretchToTempo = 0;
  uint8_t pan = 64;
  uint8_t volume = 75;
  uint16_t swing = 50;
  int32_t timeOffset = 0;
  int32_t playback = 0;     // 29+
  uint32_t loopLength = 0;  // 30+
  uint32_t tickValue = 0;   // 32 only
  bool hasEffects = false;  // 28+
  double effectValues[CTrk::kEffectParamCount] = {};
  uint16_t effectWords[CTrk::kEffectWordCount] = {};
  bool hasEffectNames = false;  // 31+
  CStringArray effectNames;
};

// The parts of an old-layout file, owned until they are placed in the song.
struct OldMixParts {
  CTrack* master = nullptr;
  CTrack* slotPhrases[kSongSlots] = {};
  CDirectionTrack* slotDirections[kSongSlots] = {};
  CTrack* second = nullptr;
  CObArray samples;
  bool namesRead = false;
  OldMixParts() = default;
  OldMixParts(const OldMixParts&) = delete;
  OldMixParts& operator=(const OldMixParts&) = delete;
  ~OldMixParts();
};

struct MixImage {
  uint16_t version = 0;
  bool oldLayout = false;

  CString mixName;
  CString songName;
  float tempo = 120.0f;
  uint8_t byteA = 0;
  uint8_t byteB = 0;
  uint8_t sampleSync = 1;
  uint8_t byteC = 1;
  uint16_t beatsPerBar = 4;
  uint16_t masterLength = 0;
  float levelDrop = 0.0f;
  uint8_t byteD = 80;
  uint8_t byteE = 64;
  uint16_t keyWord = 0;
  CString trackFolder;
  CString extraFileName;
  CString extraPath;
  int32_t relativePaths = 0;
  MixSlotRecord slots[kSongSlots];
  std::unique_ptr<CSessionList> recording;
  CMidiDelay midiDelay;
  int16_t snapshots[kMixSnapshotRows][kStoredSnapshots] = {};
  CPreferences preferences;
  int32_t loopMixes = 0;
  int16_t wordF = -1;
  int32_t valueG = 0;
  int32_t valueH = -1;
  std::unique_ptr<CRealTimeDSPPresets> presets;
  bool presetsRead = false;
  bool hasWavOptions = false;  // 33+
  SlotWavOptions wavOptions[kSongSlots];
  bool hasExportLoop = false;  // 34+
  int32_t exportLoop = 1;

  std::unique_ptr<OldMixParts> old;
};

// Reads a whole mix from the archive (the version word first). Raises CArchiveException for a damaged
// or refused file (badSchema for a version the reader does not know), CMemoryException, CFileException.
// Pooled objects of an old-layout file come from CurrentPool.
void ReadMixImage(CArchive& ar, MixImage& image);

// Puts a whole image into the song (the second half of CSong::Serialize on loading): loads the slots'
// track files, takes the recording and the presets. The image is used up.
void ApplyMixImage(CSong& song, MixImage& image);

// The version the fields of a current-layout file are read as.
inline uint16_t EffectiveMixVersion(uint16_t version) {
  return version > kMixVersionWritten ? kMixVersionWritten : version;
}
