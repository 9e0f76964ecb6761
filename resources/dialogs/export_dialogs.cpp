// The export panel inside the save dialog of "Export Mix As...".
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kChildDialogStyle;
using plivex_widgets::MakeDialogTemplate;

// Laid out to fit, with the save dialog above it, on the studio's 640 x 480 screen.
const DialogItem kExportPanel[] = {
    {1343, ControlKind::kGroupBox, "Plivex Export Information", 6, 0, 254, 100},
    {1351, ControlKind::kStatic, "Type of listener connection:", 15, 11, 94, 10},
    {1344, ControlKind::kDropDownList, "", 114, 9, 140, 110},
    {1348, ControlKind::kStatic, "Title:", 14, 25, 41, 10},
    {1345, ControlKind::kEdit, "", 58, 23, 196, 13},
    {1349, ControlKind::kStatic, "Author:", 19, 39, 36, 10},
    {1346, ControlKind::kEdit, "", 58, 37, 196, 13},
    {1350, ControlKind::kStatic, "Copyright:", 14, 53, 41, 10},
    {1347, ControlKind::kEdit, "", 58, 51, 196, 13},
    {IDC_STATIC, ControlKind::kGroupBox, "", 12, 66, 241, 31},
    {1352, ControlKind::kStatic, "", 21, 73, 223, 16, SS_NOPREFIX},
    {1311, ControlKind::kStatic, "", 21, 89, 223, 8, SS_NOPREFIX},
    {1353, ControlKind::kGroupBox, "Plivex Export Information", 6, 0, 254, 30},
    {1354, ControlKind::kStatic, "", 12, 9, 241, 16, SS_NOPREFIX},
};

// The panel holds two layouts over each other: group 1353 with text 1354 starts at the same corner
// as the large group 1343. Showing both at once would print 1354 (y 9 to 25) across the connection
// row at y 9 to 21, so one set has to be hidden. The large group ends at y 100, within the height
// of 103.
const auto kTemplate1571 = MakeDialogTemplate(1571, "", 265, 103, kChildDialogStyle, kExportPanel);
// Must follow the template, since objects in one file are initialized from top to bottom.
const DialogTemplateRegistration kRegister1571(kTemplate1571);

}  // namespace
