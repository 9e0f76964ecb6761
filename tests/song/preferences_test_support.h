// Shared by the preferences tests: a studio folder on drive C: with its drivers folder, the shell
// state's preferences, engine settings and synth, the sound devices in manual mode, and a writer of
// preferences files in each schema's layout, taken from the layout table rather than the code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/mixer/mixer_backend.h"
#include "audio/output/output.h"
#include "audio/synth/performance.h"
#include "audio/synth/synth.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/sound/sound_device.h"
#include "services/messages.h"
#include "services/safe_save.h"
#include "song/preferences.h"
#include "song/settings_files.h"
#include "tests/audio/output/manual_audio_test_support.h"
#include "tests/support/test_support.h"

namespace prefs_test {

template <class Record>
std::vector<uint8_t> Store(Record& r) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    r.Serialize(ar);
    ar.Close();
  }
  return file.CopyContents();
}

template <class Record>
void Load(const std::vector<uint8_t>& bytes, Record& r) {
  CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  r.Serialize(ar);
  ar.Close();
}

class Bytes {
 public:
  template <class T>
  Bytes& Put(T v) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    out.insert(out.end(), raw, raw + sizeof(T));
    return *this;
  }
  Bytes& Text(const CString& s) {  // the counted string, short form
    out.push_back(static_cast<uint8_t>(s.GetLength()));
    out.insert(out.end(), s.c_str(), s.c_str() + s.GetLength());
    return *this;
  }
  std::vector<uint8_t> out;
};

// The preferences record as a program of schema `schema` wrote it.
inline std::vector<uint8_t> PreferencesOfSchema(uint16_t schema, const CPreferences& p) {
  Bytes b;
  b.Put<uint16_t>(schema).Put<int16_t>(p.fadeOut).Put<int16_t>(p.cutAtEnd).Put<int16_t>(p.waitForDownbeat);
  b.Put<int32_t>(p.fadeBeats)
      .Put<int32_t>(p.fadeTicks)
      .Put<int16_t>(p.reservedWord)
      .Put<int32_t>(p.trackNames);
  b.Put<int32_t>(p.reservedA).Put<int32_t>(p.autoPan).Put<int32_t>(p.reservedB).Put<int32_t>(p.bubbleHelp);
  const uint16_t s = schema > 11 ? 11 : schema;
  const int dirs = s >= 4 ? 19 : 18;
  for (int i = 0; i < dirs; ++i) {
    b.Text(p.directories[i]);
    if (s >= 3) b.Put<uint8_t>(p.defaultPans[i]);
  }
  b.Put<int16_t>(p.saveMode);
  if (s >= 5) b.Text(p.engineSettingsName);
  if (s >= 6) b.Text(p.soundEditor).Text(p.volumeProgram).Text(p.cdPlayer);
  if (s >= 7) b.Put<int32_t>(p.loopMixes);
  if (s >= 8) b.Put<int32_t>(p.realTimeEffects).Put<int32_t>(p.soundPriority);
  if (s >= 9) b.Put<int32_t>(p.realTimePitch).Put<int32_t>(p.tempoPitch).Put<int32_t>(p.videoMemory);
  if (s >= 10) b.Put<int32_t>(p.olderLoadTrackDialog);
  if (s >= 11) b.Put<int32_t>(p.numLock).Text(p.wavFolder);
  return b.out;
}

// A record whose every field differs from the defaults.
inline CPreferences Distinct() {
  CPreferences p;
  p.fadeBeats = 3;
  p.fadeTicks = 1234;  // kept as stored, not recomputed
  p.fadeOut = 1;
  p.cutAtEnd = 1;
  p.waitForDownbeat = 1;
  for (int i = 0; i < kPreferenceDirectories; ++i) {
    p.directories[i] = CString("D:\\Folder") + CString(std::to_string(i));
    p.defaultPans[i] = static_cast<uint8_t>(100 + i);
  }
  p.saveMode = 2;
  p.reservedWord = 7;
  p.trackNames = 0;
  p.reservedA = 11;
  p.autoPan = 0;
  p.reservedB = 12;
  p.bubbleHelp = 0;
  p.engineSettingsName = "Mine.pfm";
  p.soundEditor = "Z:\\usr\\bin\\audacity";
  p.volumeProgram = "vol.exe";
  p.cdPlayer = "cd.exe";
  p.loopMixes = 1;
  p.pendingLoop = 1;
  p.realTimeEffects = 0;
  p.soundPriority = 1;
  p.realTimePitch = 1;
  p.tempoPitch = 1;
  p.videoMemory = 1;
  p.olderLoadTrackDialog = 1;
  p.numLock = 0;
  p.wavFolder = "D:\\Takes";
  return p;
}

inline std::filesystem::path Host(const char* driversName) {
  return plivex_test::DataRoot() / "Studio" / "drivers" / driversName;
}

class Settings : public ::testing::Test {
 protected:
  Settings() {
    ResetShellState();
    ResetEngineGlobals();
    ResetPitchSwitches();
    ResetMessagesState();
    SetProductTitle("Plivex Studio Demo");
    SetDefaultSettingsHandler({});
    SetAssociatedProgramFinder({});
    SetSafeSaveFaultForTests({});
    MixerOutputResetForTests();
    MixerResetModule();
    SoundResetForTests();
    SoundSetManualMode(true);
    // Every case starts from an empty program folder: in one process the cases share the data root,
    // and a file one case wrote would be found by the next.
    std::filesystem::remove_all(plivex_test::DataRoot() / "Studio");
    std::filesystem::create_directories(plivex_test::DataRoot() / "Studio" / "drivers");
    ShellState& shell = Shell();
    std::strcpy(shell.startupFolder, "C:\\Studio\\");
    std::strcpy(shell.driversFolder, "C:\\Studio\\drivers\\");
    std::strcpy(shell.preferencesFile, "C:\\Studio\\drivers\\Default.prf");
    std::strcpy(shell.defaultInstallFolder, "C:\\");
    shell.preferences = &preferences;
    shell.performance = &performance;
    shell.synth = &synth;
    shell.mixLoaded = 1;
    preferences.SetDefaults();
  }
  ~Settings() override {
    SetSafeSaveFaultForTests({});
    SetDefaultSettingsHandler({});
    SetAssociatedProgramFinder({});
    audio_test::CloseAudio();
    ResetEngineGlobals();
    ResetPitchSwitches();
    ResetShellState();
  }

  CPreferences preferences;
  CPerformance performance;
  CSynth synth;
};

}  // namespace prefs_test
