/*
 * Fills the preferences with defaults, copies and compares them, and streams them in a layout that
 * grew row by row, so a file with an earlier schema loads the rows it has and leaves the other
 * fields alone. Storing and loading share one routine, steered by the schema number. The defaults
 * draw on the registry, the install folder and a finder function held here, which must be set
 * before SetDefaults runs if the sound editor is to be filled. Loading changes the object alone;
 * ApplyProcessSwitches then passes three of its values on to process-wide state.
 */
#include "song/preferences.h"

#include <algorithm>
#include <utility>

#include "app/state/shell_state.h"
#include "platform/framework/archive.h"
#include "services/files_paths.h"
#include "services/registry_access.h"

PLIVEX_IMPLEMENT_SERIAL(CPreferences, CObject, 9)

namespace {

// The run repeats every eight slots, so slot 10 takes entry 2, which is 95.
constexpr uint8_t kDefaultPanRun[8] = {64, 76, 95, 76, 64, 50, 31, 50};

std::function<CString(const CString&)>& AssociatedProgramFinder() {
  // Created on first use, so a call made while other static objects are being set up still finds
  // it constructed.
  static std::function<CString(const CString&)> finder;
  return finder;
}

CString StandardSetFolder() { return PreferencesInstallFolder() + "Tracks\\Standard Set\\Wav"; }

}  // namespace

PitchSwitches& GetPitchSwitches() {
  static PitchSwitches switches;
  return switches;
}

// Assigns into the one shared object, so references handed out earlier stay valid and see the
// zeros.
void ResetPitchSwitches() { GetPitchSwitches() = PitchSwitches{}; }

void SetAssociatedProgramFinder(std::function<CString(const CString& extension)> finder) {
  AssociatedProgramFinder() = std::move(finder);
}

CString PreferencesInstallFolder() {
  CString folder = ReadAppRegistryString("Path", "", Shell().defaultInstallFolder);
  // The empty test must come first, since the last character of an empty text would have index -1.
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '\\') folder += '\\';
  return folder;
}

CPreferences::CPreferences() { SetDefaults(); }

CPreferences::~CPreferences() = default;

void CPreferences::SetDefaults() {
  saveMode = 0;
  engineSettingsName = "Default.pfm";
  schema = kPreferencesSchema;
  fadeOut = 0;
  waitForDownbeat = 0;
  reservedWord = -1;
  reservedA = 0;
  reservedB = 0;
  fadeBeats = 8;
  fadeTicks = 8 * kTicksPerBeat;

  for (int i = 0; i < 16; ++i) defaultPans[i] = kDefaultPanRun[i % 8];
  // The three folders past the slots have a pan byte too, because the stream pairs one with each
  // folder from schema 3 on.
  for (int i = 16; i < kPreferenceDirectories; ++i) defaultPans[i] = 64;

  realTimePitch = 0;
  tempoPitch = 0;
  videoMemory = 0;

  const CString install = PreferencesInstallFolder();
  CString tracks = install + "Tracks";
  const CString cdTracks = GetCDTracksFolder();
  // A CD tracks folder, when there is one, replaces the install folder's Tracks for entries 0 to
  // 16; Mixes and Export stay under the install folder.
  if (!cdTracks.IsEmpty()) tracks = cdTracks;
  for (int i = 0; i <= kAllTracksDirectory; ++i) directories[i] = tracks;
  directories[kMixesDirectory] = install + "Mixes";
  directories[kExportDirectory] = install + "Export";
  // Only the path is set here; GetStandardSetDir checks the folder and makes it on demand.
  wavFolder = install + "Tracks\\Standard Set\\Wav";

  bubbleHelp = 1;
  soundPriority = 0;
  trackNames = 1;
  olderLoadTrackDialog = 0;
  numLock = 1;
  autoPan = 1;
  cutAtEnd = 0;
  loopMixes = 0;
  pendingLoop = 0;
  realTimeEffects = 1;

  // The finder is tested before use because calling an empty std::function throws.
  soundEditor = AssociatedProgramFinder() ? AssociatedProgramFinder()("wav") : CString();
  volumeProgram = "Sndvol32.exe";
  cdPlayer = "Cdplayer.exe";
}

void CPreferences::CopyFrom(const CPreferences& other) {
  // The ticks are worked out again from the beats, so a source whose two values disagree does not
  // pass that on.
  SetFadeBeats(other.fadeBeats);
  fadeOut = other.fadeOut;
  cutAtEnd = other.cutAtEnd;
  waitForDownbeat = other.waitForDownbeat;
  std::copy(std::begin(other.directories), std::end(other.directories), directories);
  saveMode = other.saveMode;
  reservedWord = other.reservedWord;
  trackNames = other.trackNames;
  reservedA = other.reservedA;
  autoPan = other.autoPan;
  reservedB = other.reservedB;
  bubbleHelp = other.bubbleHelp;
  std::copy(std::begin(other.defaultPans), std::end(other.defaultPans), defaultPans);
  engineSettingsName = other.engineSettingsName;
  soundEditor = other.soundEditor;
  volumeProgram = other.volumeProgram;
  cdPlayer = other.cdPlayer;
  loopMixes = other.loopMixes;
  realTimeEffects = other.realTimeEffects;
  soundPriority = other.soundPriority;
  realTimePitch = other.realTimePitch;
  tempoPitch = other.tempoPitch;
  videoMemory = other.videoMemory;
  olderLoadTrackDialog = other.olderLoadTrackDialog;
  numLock = other.numLock;
}

// The limit is divided rather than the beats multiplied, so the test itself cannot overflow:
// 4473924 beats give 2147483520 ticks, and one beat more gives INT32_MAX.
void CPreferences::SetFadeBeats(int32_t beats) {
  fadeBeats = std::max(beats, 0);
  // Beats from a preferences file can be any count; the ticks stop at the largest length there is.
  fadeTicks = fadeBeats > INT32_MAX / kTicksPerBeat ? INT32_MAX : fadeBeats * kTicksPerBeat;
}

// Until this runs, loopMixes may differ from the user's own setting, for example after CopyFrom.
void CPreferences::CommitLoopMode() { loopMixes = pendingLoop; }

void CPreferences::ApplyProcessSwitches() const {
  GetPitchSwitches().realTimePitch = realTimePitch;
  GetPitchSwitches().tempoPitch = tempoPitch;
  Shell().videoMemory = videoMemory;
}

void CPreferences::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    SerializeRows(ar, kPreferencesSchema);
    return;
  }
  uint16_t word = 0;
  ar >> word;
  // Refused before any field is touched, so the object keeps its values when this raises.
  if (word < 2) ThrowArchiveException(CArchiveException::badSchema);
  schema = word;
  // The field keeps the number as read while the rows stop at 11: a file marked 12 leaves schema
  // at 12.
  SerializeRows(ar, std::min(word, kPreferencesSchema));
}

void CPreferences::SerializeMix(CArchive& ar) {
  // The rows of schema 6 end with the CD player. A loading archive is left where it stands.
  if (ar.IsStoring()) SerializeRows(ar, kPreferencesMixSchema);
}

// One body for both directions: the schema word says which rows the layout holds. On loading the
// schema word itself has been read already.
void CPreferences::SerializeRows(CArchive& ar, uint16_t s) {
  const bool storing = ar.IsStoring();
  // The type of the field picks the stream operator, so changing a member's type can change the
  // file layout.
  auto io = [&](auto& field) {
    if (storing)
      ar << field;
    else
      ar >> field;
  };
  auto text = [&](CString& field) {
    if (storing)
      ar.WriteCountedString(field);
    else
      ar.ReadCountedString(field);
  };

  if (storing) ar << s;
  io(fadeOut);
  io(cutAtEnd);
  io(waitForDownbeat);
  io(fadeBeats);
  io(fadeTicks);
  io(reservedWord);
  io(trackNames);
  io(reservedA);
  io(autoPan);
  io(reservedB);
  io(bubbleHelp);
  // Schemas 2 and 3 hold 18 folders; on loading them the Export folder keeps the value it had.
  const int directoryCount = s >= 4 ? kPreferenceDirectories : kPreferenceDirectories - 1;
  for (int i = 0; i < directoryCount; ++i) {
    text(directories[i]);
    if (s >= 3) io(defaultPans[i]);
  }
  io(saveMode);
  // From here each schema adds its rows at the end. A row put in between would shift everything
  // after it for existing files.
  if (s >= 5) text(engineSettingsName);
  if (s >= 6) {
    text(soundEditor);
    text(volumeProgram);
    text(cdPlayer);
  }
  if (s >= 7) {
    io(loopMixes);
    // The loaded value becomes both the switch in force and the user's own; below schema 7 neither
    // changes.
    if (!storing) pendingLoop = loopMixes;
  }
  if (s >= 8) {
    io(realTimeEffects);
    io(soundPriority);
  }
  if (s >= 9) {
    io(realTimePitch);
    io(tempoPitch);
    io(videoMemory);
  }
  if (s >= 10) io(olderLoadTrackDialog);
  if (s >= 11) {
    io(numLock);
    text(wavFolder);
  }
}

CString CPreferences::GetStandardSetDir() {
  CString folder = wavFolder;
  if (!IsFolder(folder)) {
    folder = StandardSetFolder();
    EnsureFolderExists(folder);
  }
  // The folder found is kept, so the next call passes the first test as long as it exists.
  wavFolder = folder;
  return folder;
}

// Schema, pendingLoop and wavFolder count here although CopyFrom leaves them, so two objects can
// differ right after a copy.
bool CPreferences::operator==(const CPreferences& o) const {
  return fadeTicks == o.fadeTicks && fadeBeats == o.fadeBeats && schema == o.schema && fadeOut == o.fadeOut &&
         cutAtEnd == o.cutAtEnd && waitForDownbeat == o.waitForDownbeat &&
         std::equal(std::begin(directories), std::end(directories), o.directories) &&
         saveMode == o.saveMode && reservedWord == o.reservedWord && trackNames == o.trackNames &&
         reservedA == o.reservedA && autoPan == o.autoPan && reservedB == o.reservedB &&
         bubbleHelp == o.bubbleHelp &&
         std::equal(std::begin(defaultPans), std::end(defaultPans), o.defaultPans) &&
         engineSettingsName == o.engineSettingsName && soundEditor == o.soundEditor &&
         volumeProgram == o.volumeProgram && cdPlayer == o.cdPlayer && loopMixes == o.loopMixes &&
         realTimeEffects == o.realTimeEffects && soundPriority == o.soundPriority &&
         realTimePitch == o.realTimePitch && tempoPitch == o.tempoPitch && videoMemory == o.videoMemory &&
         pendingLoop == o.pendingLoop && olderLoadTrackDialog == o.olderLoadTrackDialog &&
         numLock == o.numLock && wavFolder == o.wavFolder;
}
