// What every subsystem shows the user, kept apart from the code that shows it.
//
//   strings.h   the string table by id (each subsystem adds its own strings/<name>.inc, one
//               {id, "text"} entry a line; the build joins them)
//   format.h    the one checked formatter for the table's printf-style formats
//   dialogs/    dialog templates (ids, kinds, texts, rectangles), registered by number at start-up;
//               the dialog layer (platform/widgets) builds dialogs from them
//
// Texts are read from any thread; dialogs are made on the main thread.
#pragma once

#include "resources/format.h"
#include "resources/strings.h"
