// Templates of the track dialogs: the panel that the Load Track dialog adds to the open-file dialog,
// the Copyrights dialog it opens, and the Track Settings dialog.
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"
#include "platform/win/messages.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kChildDialogStyle;
using plivex_widgets::kModalDialogStyle;
using plivex_widgets::MakeDialogTemplate;

// The open-file dialog's own controls take the place of 1119; the panel's lie below them.
const DialogItem kLoadTrackPanel[] = {
    {1119, ControlKind::kStatic, "used to position the left and top edge of the Common Open Dialog", 0, 0,
     287, 175},
    {IDC_STATIC, ControlKind::kGroupBox, "Preview", 4, 176, 288, 26},
    {1152, ControlKind::kIconButton, "&Play", 10, 185, 24, 14},
    {1004, ControlKind::kIconButton, "S&top", 36, 185, 24, 14},
    {1453, ControlKind::kCheckBox, "at Song T&empo", 66, 187, 64, 10},
    {1006, ControlKind::kPushButton, "Track &Settings...", 134, 185, 70, 14},
    {1007, ControlKind::kPushButton, "&Recording\nStudio...", 208, 182, 80, 19, BS_MULTILINE},
    {IDC_STATIC, ControlKind::kGroupBox, "Track Information", 4, 203, 288, 58},
    {1008, ControlKind::kOwnerDrawStatic, "", 10, 212, 40, 40},
    {1003, ControlKind::kStatic, "this is the title area", 54, 212, 150, 20, SS_NOPREFIX},
    {1009, ControlKind::kStatic, "*** Author: ***", 54, 234, 36, 8, SS_RIGHT},
    {1001, ControlKind::kStatic, "Up to two\nlines of Author info fits", 92, 234, 112, 16, SS_NOPREFIX},
    {1467, ControlKind::kStatic, "License Use:", 208, 212, 50, 8},
    {1010, ControlKind::kStatic, "For Personal Use Only", 208, 222, 80, 8},
    {1002, ControlKind::kOwnerDrawStatic, "#717", 208, 232, 40, 20},
    {1263, ControlKind::kIconButton, "&Copyright", 252, 236, 36, 14},
};

// 1011, 1012 and 1013 start empty, so the dialog says nothing about a track until code fills them.
// SS_NOPREFIX makes an ampersand in the two single lines show as itself instead of underlining the
// next letter. ES_READONLY still lets the user select and copy the text in 1013, but not alter it.
const DialogItem kCopyrights[] = {
    {IDC_STATIC, ControlKind::kStatic, "Publishing:", 7, 7, 50, 8},
    {1011, ControlKind::kStatic, "", 60, 7, 200, 8, SS_NOPREFIX},
    {IDC_STATIC, ControlKind::kStatic, "Recording:", 7, 19, 50, 8},
    {1012, ControlKind::kStatic, "", 60, 19, 200, 8, SS_NOPREFIX},
    {1013, ControlKind::kMultiLineEdit, "", 7, 32, 253, 120, ES_READONLY},
    {IDOK, ControlKind::kDefPushButton, "OK", 150, 158, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 210, 158, 50, 14},
};

// Ids are unique only within one dialog. Here 1006 and 1007 are Play and Stop, while in
// kLoadTrackPanel they open Track Settings and the Recording Studio; 1013 is the editable Time
// Shift field here and the read-only text in kCopyrights. Look a control up through its own dialog
// window, and do not share a handler that switches on the bare id. The Song and Track tempos are
// read-only displays, unlike the tempo field 1255 under Wav File Options. The accepting button
// reads "Load Track" but still reports IDOK.
const DialogItem kTrackSettings[] = {
    {1232, ControlKind::kStatic, "Untitled.trk", 7, 5, 276, 8, SS_NOPREFIX},
    {IDC_STATIC, ControlKind::kGroupBox, "Tempo", 7, 16, 136, 40},
    {IDC_STATIC, ControlKind::kStatic, "Song:", 13, 27, 40, 8},
    {1047, ControlKind::kEdit, "", 60, 25, 40, 12, ES_READONLY},
    {IDC_STATIC, ControlKind::kStatic, "Track:", 13, 41, 40, 8},
    {1048, ControlKind::kEdit, "", 60, 39, 40, 12, ES_READONLY},
    {IDC_STATIC, ControlKind::kGroupBox, "Pitch and Time Changes", 7, 58, 136, 58},
    {1031, ControlKind::kCheckBox, "Auto pitch shift", 13, 68, 80, 10},
    {1019, ControlKind::kEdit, "", 96, 67, 40, 12},
    {1032, ControlKind::kCheckBox, "Auto Time-scale", 13, 86, 80, 10},
    {1018, ControlKind::kEdit, "", 96, 85, 40, 12},
    {IDC_STATIC, ControlKind::kGroupBox, "Customize", 147, 16, 136, 70},
    {IDC_STATIC, ControlKind::kStatic, "Time Shift:", 153, 27, 60, 8},
    {1013, ControlKind::kEdit, "", 220, 25, 56, 12},
    {IDC_STATIC, ControlKind::kStatic, "Loop Length:", 153, 41, 60, 8},
    {1014, ControlKind::kEdit, "", 220, 39, 56, 12},
    {IDC_STATIC, ControlKind::kStatic, "Min. Spacing:", 153, 55, 60, 8},
    {1059, ControlKind::kEdit, "", 220, 53, 56, 12},
    {1042, ControlKind::kCheckBox, "Long Release", 153, 70, 80, 10},
    {IDC_STATIC, ControlKind::kGroupBox, "Wav File Options", 147, 88, 136, 76},
    {1052, ControlKind::kCheckBox, "Tempo:", 153, 99, 60, 10},
    {1255, ControlKind::kEdit, "", 220, 97, 56, 12},
    {1079, ControlKind::kCheckBox, "Loop Length:", 153, 114, 60, 10},
    {1257, ControlKind::kEdit, "", 220, 112, 56, 12},
    {1259, ControlKind::kCheckBox, "Compute Tempo from Beats", 153, 130, 120, 10},
    {1260, ControlKind::kCheckBox, "Synchronized Start", 153, 145, 120, 10},
    {IDC_STATIC, ControlKind::kGroupBox, "Preview", 7, 118, 136, 46},
    {1006, ControlKind::kIconButton, "&Play", 13, 132, 40, 20},
    {1007, ControlKind::kIconButton, "S&top", 60, 132, 40, 20},
    {IDOK, ControlKind::kDefPushButton, "Load Track", 172, 172, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 233, 172, 50, 14},
};

// The title is empty because this panel sits inside another dialog. The size closes tightly around
// the last group box: 4 + 288 + 4 = 296 wide and 203 + 58 = 261 high, so a row added below needs a
// larger height.
const auto kTemplate131 = MakeDialogTemplate(131, "", 296, 261, kChildDialogStyle, kLoadTrackPanel);
// Both sizes are the outermost control plus a 7-unit margin: 7 + 253 + 7 = 267 and 158 + 14 + 7 =
// 179.
const auto kTemplate148 = MakeDialogTemplate(148, "Copyrights", 267, 179, kModalDialogStyle, kCopyrights);
// Cancel sets the width, 233 + 50 + 7 = 290. The button row ends at 172 + 14 = 186, which leaves 8
// units below it.
const auto kTemplate4001 =
    MakeDialogTemplate(4001, "Track Settings", 290, 194, kModalDialogStyle, kTrackSettings);

// The constructors of these three objects do the registering during static initialisation. Nothing
// else can name them, as they are in an unnamed namespace, so the dialogs exist for the program
// only if this file is linked into it.
const DialogTemplateRegistration kRegister131(kTemplate131);
const DialogTemplateRegistration kRegister148(kTemplate148);
const DialogTemplateRegistration kRegister4001(kTemplate4001);

}  // namespace
