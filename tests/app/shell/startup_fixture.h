// The real start-up, headless: the install tree of the build, the content drive mapped, manual sound
// devices and clock, the first-run dialogs switched off. Tests start a CStudioApp in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "platform/display/display.h"
#include "platform/sound/sound_device.h"
#include "platform/win/paths.h"
#include "platform/win/wintime.h"
#include "services/messages.h"
#include "services/registry_access.h"

namespace shell_test {

inline const std::filesystem::path kShare = PLIVEX_SHARE_FOLDER;

inline std::string DemoMix(const char* name) {
  return (kShare / "content" / "Plivex Technologies" / "Mixes" / (std::string(name) + ".mix")).string();
}

// The state a start-up begins from: the install tree and the content drive in place, the manual sound
// devices, no first-run dialogs (each switch stored off). False when the content drive cannot be mapped.
inline bool ResetForStartUp() {
  ResetWindowSystem();
  ResetShellState();
  ResetShellModule();
  ResetMessagesState();
  SoundResetForTests();
  SoundSetManualMode(true);
  SetInstallShareFolder(kShare.string());
  for (const char* name : {"OpenMixTemplate", "PlayAndRecord", "Tips", "Export"})
    WriteAppRegistryString("HelpDlgs", name, "0");
  return MapContentDrive((kShare / "content").string());
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ResetForStartUp());
    clock_.SetAdvanceOnSleep(true);
    SetMillisecondClock(&clock_);
  }
  void TearDown() override {
    ResetShellModule();
    SetMillisecondClock(nullptr);
    SoundResetForTests();
    ResetShellState();
    ResetWindowSystem();
  }

  ManualClock clock_{100000};
};

// What a second copy hands over: the carrier window's title, as the socket delivers it.
inline void HandOver(const std::string& windowsPath) {
  HWND carrier = CreateWindowEx(0, "STATIC", windowsPath.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  ::SendMessage(Shell().mainWindowHandle, GetSingleCopyState().loadMixMessage, 0,
                reinterpret_cast<LPARAM>(carrier));
}

}  // namespace shell_test
