// What the sound-object library offers its tests beyond its front header: the handler-table look-up
// by name, as type detection and the write kinds use it. Tests only; the studio opens objects by kind.
#pragma once

#include <cstdint>

#include "audio/soundobj/audio_object.h"

// Looks `name` up in the handler table, letter case ignored, and stores the row in the object.
int32_t AudioLookupHandler(AudioObject* object, const char* name);
// The first name of the row the object's handler is ("wav", "aiff", "mem", ...); "" without one.
const char* AudioHandlerRowName(const AudioObject* object);
