// Links the studio screens (ui/screens, built before this module) with the quick browse here: the
// quick browse selects slots and places its menu through the studio, and the studio's procedures open
// the menu and act on its choice through their dialog hooks. Start-up calls InstallStudioDialogHooks
// once, after InstallStudioHooks. Main thread only.
#pragma once

void InstallStudioDialogHooks();
