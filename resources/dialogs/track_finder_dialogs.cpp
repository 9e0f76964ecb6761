// Templates of the file-search progress dialog and of the missing-track dialogs asked while a mix
// loads.
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kModalDialogStyle;
using plivex_widgets::MakeDialogTemplate;

// Made hidden; the search shows it only once it has run for a while.
const DialogItem kFileSearch[] = {
    {1468, ControlKind::kStatic, "Looking in:", 7, 7, 203, 8},
    {1430, ControlKind::kStatic, "", 7, 20, 201, 8, SS_NOPREFIX},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 83, 36, 50, 14},
};

// 1271 is blank in the template and has room for two lines of text set at run time. The user can
// only confirm or cancel here; the wider choice of answers is in kMissingTrackChoice.
const DialogItem kMissingTrackNotice[] = {
    {1271, ControlKind::kStatic, "", 7, 7, 246, 18, SS_NOPREFIX},
    {IDC_STATIC, ControlKind::kStatic,
     "Couldn't find this track file.  Please insert the missing CD-ROM, disk, or directory.", 7, 29, 246, 18},
    {IDOK, ControlKind::kDefPushButton, "OK", 75, 52, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 135, 52, 50, 14},
};

// Each push button is one answer, told apart by its id: 3, IDOK, 5, IDCANCEL and 4 from top to
// bottom. Enter picks the full search, as 3 is the default button and IDOK is not. IDCANCEL means
// Skip, so by Windows convention Esc gives up this track alone, while dropping the remaining ones
// takes 4. The height of 80 for list 1076 includes its opened part, as usual for a Windows combo
// box, which is why it may overlap the rows below.
const DialogItem kMissingTrackChoice[] = {
    {1182, ControlKind::kStatic, "", 7, 7, 266, 18, SS_NOPREFIX},
    {3, ControlKind::kDefPushButton, "Full Disk Search", 7, 30, 70, 14},
    {IDC_STATIC, ControlKind::kStatic, "I will search the entire disk drive specified below.", 84, 33, 189,
     8},
    {1076, ControlKind::kDropDownList, "", 84, 45, 40, 80},
    {1431, ControlKind::kCheckBox, "Always Do Full Search", 132, 46, 100, 10},
    {IDOK, ControlKind::kPushButton, "Manual Browse", 7, 64, 70, 14},
    {IDC_STATIC, ControlKind::kStatic, "You find the missing track file, or manually select a replacement.",
     84, 67, 189, 8},
    {5, ControlKind::kPushButton, "Try Again", 7, 84, 70, 14},
    {IDC_STATIC, ControlKind::kStatic, "Please insert a new CD-ROM to search.", 84, 87, 189, 8},
    {IDCANCEL, ControlKind::kPushButton, "Skip", 7, 104, 70, 14},
    {IDC_STATIC, ControlKind::kStatic, " Don't load any track at this time.", 84, 107, 189, 8},
    {4, ControlKind::kPushButton, "Cancel All", 7, 124, 70, 14},
    {IDC_STATIC, ControlKind::kStatic, " Cancel loading of all other tracks for this mix.", 84, 127, 189, 8},
};

// Cancel is centred in this width: 83 units to its left, 50 for itself, 82 to its right.
const auto kTemplate1584 = MakeDialogTemplate(1584, "", 215, 57, kModalDialogStyle, kFileSearch);
const auto kTemplate1558 =
    MakeDialogTemplate(1558, "Missing Track File", 260, 73, kModalDialogStyle, kMissingTrackNotice);
// The explanations set the width, 84 + 189 + 7 = 280, and the last button the height, 124 + 14 + 7
// = 145.
const auto kTemplate157 =
    MakeDialogTemplate(157, "Missing Track File!", 280, 145, kModalDialogStyle, kMissingTrackChoice);

const DialogTemplateRegistration kRegister1584(kTemplate1584);
const DialogTemplateRegistration kRegister1558(kTemplate1558);
const DialogTemplateRegistration kRegister157(kTemplate157);

}  // namespace
