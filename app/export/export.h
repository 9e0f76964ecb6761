// The studio's export: "Export Mix As..." (export_dialog.h) asks for the file and the clip's texts and
// hands them to the export engine (mix_export.h), which renders the recorded performance offline
// through the voice mixer and writes it as an Ogg Opus file through platform/encoder. The studio and
// main-menu procedures call ExportMixAs; everything runs on the main thread.
#pragma once

#include "app/export/export_dialog.h"
#include "app/export/mix_export.h"
