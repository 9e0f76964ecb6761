// The skin builder's library (skin_art), run by the build to write the skin archive the studio reads:
// canvas.h draws in true colour, palette.h chooses the skin's one 256-colour palette, skin_art.h draws
// every picture of the entry table, skin_files.h writes the BMP images and the archive. The fuzz seeds
// and the skin tests use it too. One thread.
#pragma once

#include "tools/skin/canvas.h"
#include "tools/skin/palette.h"
#include "tools/skin/skin_art.h"
#include "tools/skin/skin_files.h"
