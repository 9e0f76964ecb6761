// The display stand-in: the virtual screen and its presentation, DirectDraw-like surfaces and GDI-like
// drawing into the same framebuffer.
#pragma once

#include "platform/display/ddraw.h"
#include "platform/display/gdi.h"
#include "platform/display/screen.h"
