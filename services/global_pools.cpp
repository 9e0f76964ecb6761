/*
 * Defining both pools here constructs SongPool first and destroys it last.
 */
#include "services/global_pools.h"

CVGlobal SongPool;
CVGlobal SkinPool;
