// The studio's dialogs and popup menus, drawn through platform/widgets from the templates in
// resources/dialogs:
//   folder_listing.h        type-code filters, folder listings for list boxes and popup menus, drives
//   quick_browse.h          the quick-browse menu of a slot and the choice made in it
//   missing_file_dialogs.h  the questions asked while a mix loads and a track file is missing
//   studio_links.h          the quick browse and the studio screens' procedures linked together
//   load_track_dialog.h     the Load Track dialog (LoadTrackIntoSlot, DoLoadTrackDialog) and DialogTrack
//   track_settings_dialog.h the Track Settings dialog it opens
//   classic_load_track_dialog.h the older Load Track dialog, opened instead with Alt or by preference
//   track_preview.h         the preview thread of the track dialogs and its level meters
//   track_file_hooks.h      InstallTrackFileHooks: every hook of the track-file loader, at start-up
//   recorder.h              the recording studio: its screen procedure, the recorder over the waveIn-like
//                           device, the take, RunExternalProgram
//   recording_options.h     its "Trim Silence Options" and "Gain Options" dialogs
//
// Callers: the studio screen's procedures (the quick browse, a slot's Load Track), the mix file's
// reader (through the questions installed into song/track_collection.h at start-up), start-up (the
// track-file hooks), the shell's main window and the options (the recording studio). Everything runs on the
// user-interface thread but the track-information worker and the preview thread, which touch only what their
// headers say.
#pragma once

#include "ui/dialogs/classic_load_track_dialog.h"
#include "ui/dialogs/folder_listing.h"
#include "ui/dialogs/load_track_dialog.h"
#include "ui/dialogs/missing_file_dialogs.h"
#include "ui/dialogs/quick_browse.h"
#include "ui/dialogs/recorder.h"
#include "ui/dialogs/recording_options.h"
#include "ui/dialogs/studio_links.h"
#include "ui/dialogs/track_file_hooks.h"
#include "ui/dialogs/track_preview.h"
#include "ui/dialogs/track_settings_dialog.h"
