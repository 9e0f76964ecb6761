// Templates of the show-once dialogs and the copy-progress dialog.
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kModalDialogStyle;
using plivex_widgets::MakeDialogTemplate;

// The three show-once layouts use 1037 for the message and 1052 for the check box, so the same
// code can serve them all; keep those ids equal.
const DialogItem kShowOnceInfo[] = {
    {IDOK, ControlKind::kDefPushButton, "OK", 159, 83, 50, 14},
    {IDC_STATIC, ControlKind::kIcon, "#32515", 7, 7, 21, 20},
    {1037, ControlKind::kStatic, "", 39, 7, 171, 71, SS_NOPREFIX},
    {1052, ControlKind::kCheckBox, "Don't show this message again.", 5, 86, 115, 10},
};

// Yes and No carry IDOK and IDCANCEL, not IDYES and IDNO. Callers must test for IDOK, and Escape,
// which Windows dialogs turn into IDCANCEL, counts as No.
const DialogItem kShowOnceYesNo[] = {
    {IDOK, ControlKind::kDefPushButton, "Yes", 164, 92, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "No", 219, 92, 50, 14},
    {1052, ControlKind::kCheckBox, "Don't show me this window again.", 7, 90, 122, 16},
    {1037, ControlKind::kStatic, "", 7, 7, 262, 80, SS_NOPREFIX},
};

const DialogItem kShowOnceChoice[] = {
    {IDOK, ControlKind::kDefPushButton, "OK", 150, 114, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 211, 114, 50, 14},
    {1052, ControlKind::kCheckBox, "Don't show me this window again.", 7, 112, 124, 16},
    {1037, ControlKind::kStatic, "", 7, 7, 254, 102, SS_NOPREFIX},
};

// There is no IDOK button: Cancel is the only one the user can press. SS_NOPREFIX makes an
// ampersand in 1428 show as itself.
const DialogItem kCopyProgress[] = {
    {1036, ControlKind::kProgress, "", 10, 18, 195, 16},
    {IDC_STATIC, ControlKind::kStatic, "Copying Tracks:", 10, 7, 68, 9},
    {1428, ControlKind::kStatic, "", 10, 38, 195, 8, SS_NOPREFIX},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 83, 51, 50, 14},
};

// The sizes follow the lowest button plus a margin: here 83 + 14 = 97 within 103, and for 1580 it
// is 92 + 14 = 106 within 113.
const auto kTemplate708 = MakeDialogTemplate(708, "", 218, 103, kModalDialogStyle, kShowOnceInfo);
const auto kTemplate1580 = MakeDialogTemplate(1580, "", 276, 113, kModalDialogStyle, kShowOnceYesNo);
const auto kTemplate181 = MakeDialogTemplate(181, "", 268, 135, kModalDialogStyle, kShowOnceChoice);
const auto kTemplate706 =
    MakeDialogTemplate(706, "Save Tracks with Mix File", 215, 70, kModalDialogStyle, kCopyProgress);

// Kept below the templates because initialization runs from top to bottom within a file.
const DialogTemplateRegistration kRegister708(kTemplate708);
const DialogTemplateRegistration kRegister1580(kTemplate1580);
const DialogTemplateRegistration kRegister181(kTemplate181);
const DialogTemplateRegistration kRegister706(kTemplate706);

}  // namespace
