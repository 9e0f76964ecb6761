// The track model's ways into the offline effects: a track whose tempo or pitch must be fitted on
// load is pitch-shifted or time-stretched by a processor of this module, and each effect of a track's
// stored chain runs through CDSPEffect::Apply.
#pragma once

#include <cstdint>

class CTrk;

// Installs the rebuilder hook of the track-file loader (song/track_file.h) and the effect runner of
// CTrk::ApplyEffectChain (song/trk.h). Called by the start-up's track-file installer, once, before any
// track file is loaded; main thread.
void InstallEffectTrackFileHooks();

// One effect of a chain: a record of `type` whose six parameters are overwritten from the 30 floats
// of its slot, applied to the track at `tempo`; 1 when it ran.
int RunChainEffect(CTrk& track, uint16_t type, const double* slotParams, double tempo);
