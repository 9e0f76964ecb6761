// The engine-settings, preferences and MIDI delay readers take bytes from files anyone may have edited.
// Each input goes to all three: a read either succeeds or raises one of the framework's exceptions, and
// whatever was read stores and reads back to the same record. The engine settings need one pass more:
// a file of version 3 or later drops the transport switch it holds. The bytes are then both settings
// files of a drivers folder, read as start-up reads them (LoadSettings, the mixer reopened on the
// manual sound device) and by LoadPerformanceSettings; what the preferences file gave is saved by
// SavePreferences and read back to the same stored form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "fuzz/fuzz_support.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/sound/sound_device.h"
#include "platform/widgets/answerer.h"
#include "song/midi_delay.h"
#include "song/preferences.h"
#include "song/settings_files.h"

namespace {

template <class Record>
bool Read(const uint8_t* data, size_t size, Record& r) {
  try {
    CMemFile file(CMemFile::View{}, data, size);
    CArchive ar(&file, CArchive::load);
    r.Serialize(ar);
    ar.Close();
    return true;
  } catch (CArchiveException&) {
  } catch (CFileException&) {
  } catch (CMemoryException&) {
  }
  return false;
}

template <class Record>
std::vector<uint8_t> Write(Record& r) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  r.Serialize(ar);
  ar.Close();
  return file.CopyContents();
}

template <class Record>
void RoundTrip(const uint8_t* data, size_t size) {
  Record first;
  if (!Read(data, size, first)) return;
  const std::vector<uint8_t> once = Write(first);
  Record second;
  if (!Read(once.data(), once.size(), second)) std::abort();
  const std::vector<uint8_t> twice = Write(second);
  Record third;
  if (!Read(twice.data(), twice.size(), third)) std::abort();
  if (Write(third) != twice) std::abort();
}

// The shell state's settings objects in a drivers folder of the run's own, as start-up sets them.
struct Studio {
  fuzz_support::ScratchFolder folder{"plivex-settings-fuzz"};
  CPreferences preferences;
  CPerformance performance;
  CSynth synth;
  std::string drivers;

  Studio() {
    plivex_widgets::SetUnattendedAnswers(true);
    SoundSetManualMode(true);
    ShellState& shell = Shell();
    drivers = folder.windows;
    std::snprintf(shell.startupFolder, sizeof shell.startupFolder, "%s", folder.windows.c_str());
    std::snprintf(shell.driversFolder, sizeof shell.driversFolder, "%s", folder.windows.c_str());
    std::snprintf(shell.preferencesFile, sizeof shell.preferencesFile, "%s",
                  (drivers + "Default.prf").c_str());
    shell.preferences = &preferences;
    shell.performance = &performance;
    shell.synth = &synth;
    shell.mixLoaded = 1;
  }
};

void ThroughTheFiles(const uint8_t* data, size_t size) {
  static Studio* studio = new Studio;
  fuzz_support::WriteWholeFile(studio->folder.path / "Default.prf", data, size);
  fuzz_support::WriteWholeFile(studio->folder.path / "Default.pfm", data, size);
  studio->preferences.SetDefaults();
  studio->performance = CPerformance();
  LoadSettings();
  const CPreferences read = studio->preferences;
  SavePreferences();
  studio->preferences.SetDefaults();
  LoadSettings();
  // The schema word stays the one of the file read; the rest is what the file stores.
  CPreferences first = read;
  if (Write(first) != Write(studio->preferences)) std::abort();

  CPerformance direct;
  LoadPerformanceSettings((studio->drivers + "Default.pfm").c_str(), direct);
  MixerClose();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<CPerformance>(data, size);
  RoundTrip<CPreferences>(data, size);
  RoundTrip<CMidiDelay>(data, size);
  ThroughTheFiles(data, size);
  return 0;
}
