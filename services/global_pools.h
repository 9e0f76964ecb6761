// The two pools that live for the whole run. The song pool holds the one song and everything it owns;
// mix loading reserves it at 8 MiB and NewMix at the shell state's new-mix pool size. The skin pool holds
// the studio screen object and its images; start-up reserves it at kSkinPoolSize. Both are constructed
// before start-up and destroyed after shut-down; who reserves, resets and frees them is the callers'
// business.
#pragma once

#include "services/pools.h"

extern CVGlobal SongPool;
extern CVGlobal SkinPool;
