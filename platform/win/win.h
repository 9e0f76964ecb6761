// The operating system as the studio's code sees it, in our own form over Linux and SDL2: every
// subsystem above platform/ calls it, mostly on the main thread.
//
// Messages and windows
//   messages.h     the main-thread message queue, window classes and procedures, timers, keyboard and
//                  mouse state, the framework's loops; PostMessage from any thread
//   win_types.h    the Windows-style types and values the code is written against
//   win_errors.h   error codes and the calling thread's last error
// Time
//   wintime.h      timeGetTime, GetTickCount and Sleep over one clock that tests replace (ManualClock);
//                  read from any thread
// Files, paths and drives
//   paths.h        Windows paths over the Linux file system (C: the data root, Z: "/"), current folders
//   files.h        searches, attributes, folders, copies and moves, disk space, by Windows path
//   data_root.h    the writable folder that is drive C:
//   code_page.h    Windows-1252 texts to and from UTF-8 where they cross to the Linux side
// Registry and memory
//   registry.h     the file-backed registry store (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT), saved atomically
//   memory.h       pages, residency and fixed global memory that the pools stand on
//   sysmem.h       installed memory as the 32-bit system reported it
// Devices and processes
//   joystick_device.h  joystick 0 as the multimedia joystick functions see it, over SDL2
//   process.h      outside programs started with an argument vector, the desktop's associations
//
// For the other platform layers only: input_sdl.h (SDL events as messages; includes SDL) and
// window_table.h (the window records the display paints and the dialogs find controls in).
#pragma once

#include "platform/win/code_page.h"
#include "platform/win/data_root.h"
#include "platform/win/files.h"
#include "platform/win/joystick_device.h"
#include "platform/win/memory.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "platform/win/sysmem.h"
#include "platform/win/win_errors.h"
#include "platform/win/win_types.h"
#include "platform/win/wintime.h"
