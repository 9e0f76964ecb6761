// The studio's skin: the entry table (skin_table.h), the skin archive reader (image_archive.h), the
// conversions of pictures to display pixels (pixel_convert.h), the skin images in display surfaces
// (graphic_dd.h) and the old mix files' pictures (graphic.h).
#pragma once

#include "ui/skin/graphic.h"
#include "ui/skin/graphic_dd.h"
#include "ui/skin/image_archive.h"
#include "ui/skin/pixel_convert.h"
#include "ui/skin/skin_table.h"

// Keeps the skin's classes that are only ever made by name (CGraphicDD, CGraphic, CGraphicRaw) in
// the program, so archives can create them. Start-up calls it once.
void LinkSkinClasses();
