// The skin's messages to the user, kept apart from the drawing code (the dialog and GDI headers both
// define some of the same Windows names).
#pragma once

#include "platform/win/win_types.h"

// Message box of a string-table entry, owned by the main window.
void ShowSkinMessage(UINT id);
// A warning without owner.
void ShowSkinWarning(const char* text, const char* caption);
