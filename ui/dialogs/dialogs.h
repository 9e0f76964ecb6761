// The studio's dialogs and popup menus, drawn through platform/widgets from the templates in
// resources/dialogs:
//   folder_listing.h        type-code filters, folder listings for list boxes and popup menus, drives
//   quick_browse.h          the quick-browse menu of a slot and the choice made in it
//   missing_file_dialogs.h  the questions asked while a mix loads and a track file is missing
//   studio_links.h          the quick browse and the studio screens' procedures linked together
//
// Callers: the studio screen's procedures (the quick browse and its command), the mix file's reader
// (through the questions installed into song/track_collection.h at start-up) and the track dialogs.
// Everything runs on the user-interface thread.
#pragma once

#include "ui/dialogs/folder_listing.h"
#include "ui/dialogs/missing_file_dialogs.h"
#include "ui/dialogs/quick_browse.h"
#include "ui/dialogs/studio_links.h"
