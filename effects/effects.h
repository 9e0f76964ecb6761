// The offline effects. An effect record (CDSPEffect, effect.h) filled from the catalogue of 34 types
// (catalogue.h) is applied to a track (CTrk) by CDSPEffect::Apply, which converts its parameters and
// runs the operation of its type from the dispatch table (operations.h) on a CDSPProcessor
// (processor.h), which rebuilds the track in a fresh pool through the sample kernels of effects/dsp,
// or rewrites its phrases (midi_effects.cpp) or its samples in place (sample_effects.cpp).
// Presets (CDSPPreset) are named sets of five records. InstallEffectTrackFileHooks (track_hooks.h)
// gives the track loader its tempo and pitch fitting.
//
// Callers: the track's effect chain and the track loader (song), start-up (the hooks). Everything
// runs on the main thread, to completion, under the wait cursor.
#pragma once

#include "effects/catalogue.h"
#include "effects/effect.h"
#include "effects/operations.h"
#include "effects/processor.h"
#include "effects/track_hooks.h"
