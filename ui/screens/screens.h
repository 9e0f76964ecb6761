// The studio's screens: the one studio screen object CSongUI (song_ui.h), which owns the display and
// the skin images and draws the remixing studio, the credits, the recording studio, the main menu and
// the loading picture with their panels, lights, counters and meters; and how panel texts are fitted
// into their rectangles (text_fit.h). Start-up creates the object; the song, the screen procedures,
// the recording studio and the dialogs call it, on the main thread (the Load Track preview thread only
// draws meters).
//
// The studio's input: the hit tests and mouse logic (hit_tests.h), the key map and the screen
// procedures StudioWndProc and MainMenuProc (studio_procs.h) with their vocabulary of codes
// (studio_codes.h), the slot operations and New Mix (slot_ops.h), and the hooks to the dialogs and
// the shell built later, with InstallStudioHooks for the mix file (studio_hooks.h).
#pragma once

#include "ui/screens/hit_tests.h"
#include "ui/screens/slot_ops.h"
#include "ui/screens/song_ui.h"
#include "ui/screens/studio_codes.h"
#include "ui/screens/studio_hooks.h"
#include "ui/screens/studio_procs.h"
#include "ui/screens/text_fit.h"
