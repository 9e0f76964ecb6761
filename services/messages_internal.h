// Shared by the message and progress files.
#pragma once

#include "platform/win/messages.h"

// Moves a dialog of this module to the middle of the screen, size kept, as the files-and-paths
// centring does.
void CentreDialogOnScreen(HWND window);
