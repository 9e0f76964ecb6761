// The studio's system services: what the song, the screens, the sound library and start-up share
// below them. Everything runs on the main thread except where a header says otherwise (the random
// generator may be drawn from any thread).
//
// Memory
//   pools.h            memory pools, CurrentPool and the guard that switches it, pooled objects
//   global_pools.h     the song pool and the skin pool that live for the whole run
// Files, paths and the registry
//   files_paths.h      Windows paths taken apart and put together, folders, the program's folder, the
//                      CD-ROM tests and prompts, the one-sentence description of a WAV file
//   safe_save.h        saving through a temporary file renamed over the target
//   registry_access.h  the product's settings in the registry, and the start-up probes
//   bitmap_files.h     BMP files to and from packed DIBs, palettes and device bitmaps
// Talking to the user
//   messages.h         message boxes and questions by string id, show-once dialogs, the nested pump
//   progress.h         the dots of the message line, the load progress bar, the copy-progress dialog
// Arithmetic
//   level_math.h       semitone ratios, note frequencies, the level scale, short MIDI messages
//   random.h           the one random generator (state x 214013 + 2531011)
//   processor.h        processor identification and clock measurement
// Devices
//   joystick.h         CJoystick, the poller of joystick 0
#pragma once

#include "services/bitmap_files.h"
#include "services/files_paths.h"
#include "services/global_pools.h"
#include "services/joystick.h"
#include "services/level_math.h"
#include "services/messages.h"
#include "services/pools.h"
#include "services/processor.h"
#include "services/progress.h"
#include "services/random.h"
#include "services/registry_access.h"
#include "services/safe_save.h"
