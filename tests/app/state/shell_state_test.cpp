/*
 * Checks the global shell state against its load-time values in two passes: the first takes it as
 * it stands when the test begins, then overwrites some fields and calls ResetShellState, and the
 * second must find the same values again.
 */
#include "app/state/shell_state.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ShellStateTest, ValuesAtLoadAndAfterReset) {
  for (int pass = 0; pass < 2; ++pass) {
    ShellState& s = Shell();
    EXPECT_EQ(s.appReady, 0);  // the main window dispatches nothing before start-up
    EXPECT_EQ(s.drawingEnabled, 1);
    EXPECT_EQ(s.pooledMemory, 1);
    EXPECT_EQ(s.newMixPoolSize, 0x60000);
    EXPECT_EQ(s.loadMode, 0);
    EXPECT_EQ(s.currentStudioKey, 26);
    EXPECT_EQ(s.bannerHeight, 0);
    EXPECT_EQ(s.centringRequest, 0);
    EXPECT_EQ(s.song, nullptr);
    EXPECT_EQ(s.mainWindowHandle, nullptr);
    EXPECT_STREQ(s.takeName, "tmp17q38.wav");
    EXPECT_STREQ(s.tempTrackName, "temp.trk");
    EXPECT_STREQ(s.productTitle, "Plivex Studio Demo");
    EXPECT_STREQ(s.contentCDKeyPath, "Software\\Plivex Technologies, Inc.\\Plivex Studio Demo\\CD");
    EXPECT_STREQ(s.mixPath, "");
    EXPECT_TRUE(s.installFolder.IsEmpty());
    EXPECT_STREQ(s.contentCDFolders[3], "");
    // Checked at compile time, so a changed type or array length stops the build instead of
    // failing a run.
    static_assert(sizeof(s.startupFolder) == 260 && sizeof(s.contentCDFolders[0]) == 260);
    static_assert(sizeof(s.mixGiven) == 2 && sizeof(s.memoryBudget) == 2 && sizeof(s.savedNumLock) == 1);

    // Start-up fills values; a reset brings back the state at load.
    s.appReady = 1;
    // These differ from the values expected above, so the second pass fails if the reset skips
    // one.
    s.currentStudioKey = 3;
    s.installFolder = "C:\\";
    std::strcpy(s.takeName, "other.wav");
    std::strcpy(s.mixPath, "C:\\Mixes\\a.mix");
    // Runs at the end of the second pass too, so the state is left reset for the next test.
    ResetShellState();
  }
}
