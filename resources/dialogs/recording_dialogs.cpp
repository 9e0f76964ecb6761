// Templates of the recording studio's option dialogs: the silence trim and the gain adjustment of a
// finished take.
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kModalDialogStyle;
using plivex_widgets::MakeDialogTemplate;

// Each row gives id, kind, caption, x, y, width, height and, where needed, a style. Rows with
// IDC_STATIC share one id, so code cannot pick one of them out by it; a control that code must
// reach needs a number of its own. BS_MULTILINE lets the first caption break at its \n.
const DialogItem kTrimSilence[] = {
    {1052, ControlKind::kCheckBox, "Trim Silence from begining and\nending of your recording.", 7, 7, 150, 20,
     BS_MULTILINE},
    {IDC_STATIC, ControlKind::kStatic, "Silence Threshold:", 7, 34, 80, 8},
    {1313, ControlKind::kEdit, "", 92, 32, 40, 12},
    {IDC_STATIC, ControlKind::kStatic, "Pre-Time (ms):", 7, 52, 80, 8},
    {1176, ControlKind::kEdit, "", 92, 50, 40, 12},
    {IDC_STATIC, ControlKind::kStatic, "Post-Time (ms):", 7, 70, 80, 8},
    {1177, ControlKind::kEdit, "", 92, 68, 40, 12},
    {IDOK, ControlKind::kDefPushButton, "OK", 165, 7, 60, 14},
    {1075, ControlKind::kPushButton, "Save", 165, 25, 60, 14},
    {1307, ControlKind::kPushButton, "Factory Defaults", 165, 43, 60, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 165, 61, 60, 14},
};

// OK, Save and Cancel have the same ids as in kTrimSilence, but Factory Defaults is 1308 here and
// 1307 there, so a handler serving both dialogs must know both.
const DialogItem kGain[] = {
    {1304, ControlKind::kCheckBox, "Perform Gain Adjustment", 7, 7, 120, 10},
    {IDC_STATIC, ControlKind::kStatic, "Average Gain Target:", 7, 26, 80, 8},
    {1314, ControlKind::kEdit, "", 92, 24, 40, 12},
    {1351, ControlKind::kPushButton, "Softer", 7, 44, 60, 14},
    {1352, ControlKind::kPushButton, "Louder", 72, 44, 60, 14},
    {IDOK, ControlKind::kDefPushButton, "OK", 145, 7, 60, 14},
    {1075, ControlKind::kPushButton, "Save", 145, 25, 60, 14},
    {1308, ControlKind::kPushButton, "Factory Defaults", 145, 43, 60, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 145, 61, 60, 14},
};

// The width follows from the button column plus a margin: 165 + 60 + 7 = 232.
const auto kTemplate1572 =
    MakeDialogTemplate(1572, "Trim Silence Options", 232, 84, kModalDialogStyle, kTrimSilence);
const auto kTemplate1573 = MakeDialogTemplate(1573, "Gain Options", 212, 84, kModalDialogStyle, kGain);

// Must stay below the templates: objects in one file are initialised in order of definition, and
// this constructor takes the finished kTemplate1572.
const DialogTemplateRegistration kRegister1572(kTemplate1572);
const DialogTemplateRegistration kRegister1573(kTemplate1573);

}  // namespace
