// The display stand-in: the virtual screen and its presentation, DirectDraw-like surfaces and GDI-like
// drawing into the same framebuffer. The skin, the studio screens and the dialog layer draw through it
// on the main thread. Beside the three headers here: bitmap_file.h (DIBs read from files and memory),
// cpalette.h (the framework's palette object) and, for platform/ only, overlay.h (the popup layers).
#pragma once

#include "platform/display/ddraw.h"
#include "platform/display/gdi.h"
#include "platform/display/screen.h"
