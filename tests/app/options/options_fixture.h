// A studio folder on drive C: with its drivers folder, a main window, the shell state's preferences,
// engine settings and song, the joystick and sound devices in manual mode, and readers of the two
// settings files as the options wrote them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/options/options.h"
#include "app/state/shell_state.h"
#include "audio/mixer/mixer.h"
#include "audio/output/output.h"
#include "audio/synth/performance.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "platform/sound/sound_device.h"
#include "platform/widgets/answerer.h"
#include "platform/widgets/control_model.h"
#include "platform/win/joystick_device.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "services/messages.h"
#include "services/pools.h"
#include "song/preferences.h"
#include "song/settings_files.h"
#include "song/song.h"
#include "tests/platform/win/main_window_test_support.h"
#include "tests/support/test_support.h"

namespace options_test {

// Leaves every message to the default handling, so the main window adds no behaviour of its own to
// a test.
inline LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The constructor builds a fresh studio and points the shell at the members below, so a test
// changes preferences or performance directly and the options see it at once. The destructor takes
// the hooks, the song and the global state down again.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    // These states are global to the process, so they are reset before anything is built on them.
    ResetShellState();
    ResetEngineGlobals();
    ResetPitchSwitches();
    ResetMessagesState();
    SetProductTitle("Plivex Studio Demo");
    SoundSetManualMode(true);
    JoystickSetManualMode(true);
    ResetWindowSystem();
    main_ = win_test::MakeMainWindow("OptionsTestMain", MainProc);
    SetMessagesMainWindow(main_);
    std::filesystem::create_directories(plivex_test::DataRoot() / "Studio" / "drivers");
    std::filesystem::create_directories(plivex_test::DataRoot() / "Mixes");
    ShellState& shell = Shell();
    shell.mainWindowHandle = main_;
    std::strcpy(shell.startupFolder, "C:\\Studio\\");
    std::strcpy(shell.driversFolder, "C:\\Studio\\drivers\\");
    std::strcpy(shell.preferencesFile, "C:\\Studio\\drivers\\Default.prf");
    std::strcpy(shell.defaultInstallFolder, "C:\\");
    std::strcpy(shell.cdTracksFolder, "C:\\Tracks\\");
    shell.preferences = &preferences;
    shell.performance = &performance;
    shell.mixLoaded = 1;
    // Reserves 8 MiB before the song is created.
    pool_.ReserveMemoryPool(8 << 20);
    song_ = new CSong;
    shell.song = song_;
    preferences.SetDefaults();
    // Every slot starts out the same, so a test can tell which ones an action changed.
    for (int i = 0; i < kPreferenceDirectories; ++i) preferences.directories[i] = "C:\\Mixes\\";
    preferences.engineSettingsName = "Default.pfm";
    // The song keeps its own copy of the preferences, so this comes after the edits above to let
    // both start equal.
    song_->GetPreferences().CopyFrom(preferences);
    // No desktop default for any kind, so results don't depend on the machine running the tests.
    SetMimeDefaultQueryForTests([](const std::string&) { return std::string(); });
  }
  ~OptionsTest() override {
    SetMimeDefaultQueryForTests({});
    SetProgramSpawnerForTests({});
    // Runs in the destructor's body, while the pool and its guard still exist; members are
    // destroyed only afterwards.
    delete song_;
    ResetShellState();
    ResetWindowSystem();
    JoystickSetManualMode(false);
    SoundResetForTests();
    ResetEngineGlobals();
  }

  static std::filesystem::path Host(const char* name) {
    return plivex_test::DataRoot() / "Studio" / "drivers" / name;
  }
  // The preferences file as written.
  static CPreferences ReadPreferencesFile() {
    CPreferences p;
    const std::vector<uint8_t> bytes = plivex_test::ReadBytes(Host("Default.prf"));
    // The file is a view of the bytes, which therefore have to outlive the archive reading them.
    CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    p.Serialize(ar);
    ar.Close();
    return p;
  }
  // Loads into a separate object, so comparing it with the fixture's settings really tests the
  // file.
  static CPerformance ReadEngineFile() {
    CPerformance p;
    LoadPerformanceSettings("C:\\Studio\\drivers\\Default.pfm", p);
    return p;
  }

  HWND main_ = nullptr;
  CPreferences preferences;
  CPerformance performance;
  CVGlobal pool_;
  // Declared after the pool it points to, so it is made later and destroyed earlier.
  CPoolGuard guard_{&pool_};
  CSong* song_ = nullptr;
};

}  // namespace options_test
