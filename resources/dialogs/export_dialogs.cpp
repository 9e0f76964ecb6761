// The export panel inside the save dialog of "Export Mix As...".
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kChildDialogStyle;
using plivex_widgets::MakeDialogTemplate;

const DialogItem kExportPanel[] = {
    {1343, ControlKind::kGroupBox, "Plivex Export Information", 6, 0, 254, 177},
    {1351, ControlKind::kStatic, "Type of listener connection:", 15, 12, 94, 10},
    {1344, ControlKind::kDropDownList, "", 114, 10, 140, 110},
    {1348, ControlKind::kStatic, "Title:", 14, 31, 41, 11},
    {1345, ControlKind::kEdit, "", 58, 29, 196, 13},
    {1349, ControlKind::kStatic, "Author:", 19, 50, 36, 11},
    {1346, ControlKind::kEdit, "", 58, 48, 196, 13},
    {1350, ControlKind::kStatic, "Copyright:", 14, 69, 41, 11},
    {1347, ControlKind::kEdit, "", 58, 67, 196, 13},
    {IDC_STATIC, ControlKind::kGroupBox, "", 12, 84, 241, 48},
    {1352, ControlKind::kStatic, "", 21, 93, 223, 24, SS_NOPREFIX},
    {1311, ControlKind::kStatic, "", 21, 118, 223, 8, SS_NOPREFIX},
    {IDC_STATIC, ControlKind::kGroupBox, "", 12, 133, 241, 40},
    {1353, ControlKind::kGroupBox, "Plivex Export Information", 6, 0, 254, 30},
    {1354, ControlKind::kStatic, "", 12, 9, 241, 16, SS_NOPREFIX},
};

const auto kTemplate1571 = MakeDialogTemplate(1571, "", 265, 186, kChildDialogStyle, kExportPanel);
const DialogTemplateRegistration kRegister1571(kTemplate1571);

}  // namespace
