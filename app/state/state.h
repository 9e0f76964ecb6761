// The shell's state, below every subsystem so that all of them can read it: the one process-wide
// record start-up fills (shell_state.h: the main window, the global objects, the folders and file
// names, the switches; main thread) and the level tables every sample reads when it plays (levels.h;
// built before anything runs, read from any thread).
#pragma once

#include "app/state/levels.h"
#include "app/state/shell_state.h"
