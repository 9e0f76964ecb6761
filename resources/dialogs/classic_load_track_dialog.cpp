// Template of the classic Load Track dialog. It opens compact, cut off below "Settings..."; the
// options under it show once the dialog is expanded.
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"
#include "platform/win/messages.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kModalDialogStyle;
using plivex_widgets::MakeDialogTemplate;

// Each row gives id, kind, text, x, y, width, height and an optional style. Ids count only within
// their own dialog: 1013 is an edit box here and a Browse button on the options' Applications
// page. Captions share IDC_STATIC, so code cannot single one out by id. "Settings..." ends at y
// 144 and the expanded part starts at 158; a control placed higher would show in the compact
// dialog. As in Windows templates, a drop-down's height includes its opened list, so 1076 may
// reach y 96 although the list box begins at 32.
const DialogItem kClassicLoadTrack[] = {
    {1033, ControlKind::kStatic, "", 7, 5, 246, 8, SS_NOPREFIX},
    {1076, ControlKind::kDropDownList, "", 7, 16, 60, 80},
    {1041, ControlKind::kListBox, "", 7, 32, 120, 112},
    {IDC_STATIC, ControlKind::kGroupBox, "Song", 134, 14, 119, 24},
    {IDC_STATIC, ControlKind::kStatic, "Tempo:", 139, 24, 26, 8},
    {1047, ControlKind::kEdit, "", 166, 22, 30, 12, ES_READONLY},
    {IDC_STATIC, ControlKind::kStatic, "Key:", 200, 24, 18, 8},
    {1077, ControlKind::kEdit, "", 218, 22, 30, 12, ES_READONLY},
    {IDC_STATIC, ControlKind::kGroupBox, "Track", 134, 40, 119, 24},
    {IDC_STATIC, ControlKind::kStatic, "Tempo:", 139, 50, 26, 8},
    {1048, ControlKind::kEdit, "", 166, 48, 30, 12, ES_READONLY},
    {IDC_STATIC, ControlKind::kStatic, "Key:", 200, 50, 18, 8},
    {1078, ControlKind::kEdit, "", 218, 48, 30, 12, ES_READONLY},
    {1006, ControlKind::kPushButton, "Preview", 134, 70, 56, 14},
    {1007, ControlKind::kPushButton, "Stop", 197, 70, 56, 14},
    {IDOK, ControlKind::kDefPushButton, "Load Track", 134, 92, 56, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 197, 92, 56, 14},
    {1151, ControlKind::kPushButton, " Record  a Sound", 134, 112, 119, 14},
    {1054, ControlKind::kPushButton, "Settings...", 134, 130, 56, 14},
    // Below: the expanded part, far enough down to lie wholly below the compact dialog's edge.
    {1150, ControlKind::kPushButton, "  DSP\nScreen", 197, 160, 56, 20, BS_MULTILINE},
    {1055, ControlKind::kPushButton, "Save", 197, 184, 26, 14},
    {1214, ControlKind::kPushButton, "ZDT", 227, 184, 26, 14},
    {IDC_STATIC, ControlKind::kGroupBox, "Pitch and Time Changes", 7, 158, 120, 44},
    {1031, ControlKind::kCheckBox, "Auto pitch shift", 12, 169, 68, 10},
    {1019, ControlKind::kEdit, "", 84, 168, 38, 12},
    {1032, ControlKind::kCheckBox, "Auto Time-scale", 12, 185, 68, 10},
    {1018, ControlKind::kEdit, "", 84, 184, 38, 12},
    {IDC_STATIC, ControlKind::kGroupBox, "Customize", 134, 204, 119, 68},
    {IDC_STATIC, ControlKind::kStatic, "Time Shift:", 139, 215, 50, 8},
    {1013, ControlKind::kEdit, "", 196, 213, 52, 12},
    {IDC_STATIC, ControlKind::kStatic, "Loop Length:", 139, 229, 50, 8},
    {1014, ControlKind::kEdit, "", 196, 227, 52, 12},
    {IDC_STATIC, ControlKind::kStatic, "Min. Spacing:", 139, 243, 50, 8},
    {1059, ControlKind::kEdit, "", 196, 241, 52, 12},
    {1042, ControlKind::kCheckBox, "Long Release", 139, 257, 80, 10},
    {IDC_STATIC, ControlKind::kGroupBox, "Wav File Options", 7, 204, 120, 68},
    {1052, ControlKind::kCheckBox, "Tempo:", 12, 215, 56, 10},
    {1255, ControlKind::kEdit, "", 76, 213, 46, 12},
    {1079, ControlKind::kCheckBox, "Loop Length:", 12, 229, 56, 10},
    {1257, ControlKind::kEdit, "", 76, 227, 46, 12},
    {1259, ControlKind::kCheckBox, "Compute Tempo from Beats", 12, 244, 110, 10},
    {1260, ControlKind::kCheckBox, "Synchronized Start", 12, 258, 110, 10},
};

// The size is that of the expanded dialog. The lowest group boxes end at y 272 (204 + 68) and the
// right-hand ones at x 253 (134 + 119), which leaves margins of 6 and 7. A control added further
// down needs a larger height here as well.
const auto kTemplate104 =
    MakeDialogTemplate(104, "Load Track", 260, 278, kModalDialogStyle, kClassicLoadTrack);
// Static objects in one file are constructed in the order they are written, so this must stay
// below the template; above it, the registration would be handed an object not yet built.
const DialogTemplateRegistration kRegister104(kTemplate104);

}  // namespace
