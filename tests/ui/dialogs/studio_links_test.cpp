// The quick browse and the studio screens linked at start-up: every hook filled, and the studio's
// view of the quick browse the same as the quick browse's own.
#include "ui/dialogs/studio_links.h"

#include <gtest/gtest.h>

#include "ui/dialogs/quick_browse.h"
#include "ui/screens/studio_hooks.h"

namespace {

TEST(StudioLinks, EveryHookBetweenTheQuickBrowseAndTheStudioIsFilled) {
  ResetStudioHooks();
  ResetQuickBrowseState();
  InstallStudioDialogHooks();
  const QuickBrowseHooks& browse = GetQuickBrowseHooks();
  EXPECT_TRUE(browse.selectTrack && browse.menuAnchor);
  const StudioDialogHooks& studio = GetStudioDialogHooks();
  EXPECT_TRUE(studio.quickBrowseOpen && studio.endQuickBrowse && studio.showQuickBrowseMenu &&
              studio.resolveQuickBrowse && studio.setSlotBrowseFolder);
  EXPECT_FALSE(studio.quickBrowseOpen());
  GetQuickBrowseState().active = 1;
  EXPECT_TRUE(studio.quickBrowseOpen());
  studio.endQuickBrowse();
  EXPECT_EQ(GetQuickBrowseState().active, 0);
  EXPECT_EQ(studio.resolveQuickBrowse(1234).kind, StudioBrowseChoice::kNone);
  // Without a studio screen the menu has no anchor to go by.
  EXPECT_EQ(browse.menuAnchor(3).x, 0);
  ResetStudioHooks();
}

}  // namespace
