// The studio's screens: the one studio screen object CSongUI (song_ui.h), which owns the display and
// the skin images and draws the remixing studio, the credits, the recording studio, the main menu and
// the loading picture with their panels, lights, counters and meters; and how panel texts are fitted
// into their rectangles (text_fit.h). Start-up creates the object; the song, the screen procedures,
// the recording studio and the dialogs call it, on the main thread (the Load Track preview thread only
// draws meters).
#pragma once

#include "ui/screens/song_ui.h"
#include "ui/screens/text_fit.h"
