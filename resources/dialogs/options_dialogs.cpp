// Templates of the options sheet's seven pages, the older one-page options dialog, its "Sound Card
// Settings" dialog and the "Missing Default Directory" notice.
#include "platform/widgets/controls.h"
#include "platform/widgets/dialog_template.h"

namespace {

using plivex_widgets::ControlKind;
using plivex_widgets::DialogItem;
using plivex_widgets::DialogTemplateRegistration;
using plivex_widgets::kChildDialogStyle;
using plivex_widgets::kModalDialogStyle;
using plivex_widgets::MakeDialogTemplate;

// Two group boxes of 130 stand side by side, x 7 to 137 and 145 to 275, both ending at y 135, so
// the page is full to its margins. The frame 1484 is square, 80 by 80, giving both axes the same
// scale. WS_GROUP on 1486 starts a new group for arrow-key movement at the scratching controls.
// ES_NUMBER on 1477 restricts typing to digits but sets no upper limit, so a range check belongs
// to the code that reads the value.
const DialogItem kController[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Joystick", 7, 7, 130, 128},
    {1484, ControlKind::kFrame, "", 17, 20, 80, 80, SS_BLACKFRAME},
    {1483, ControlKind::kPushButton, "Calibrate", 102, 20, 30, 14},
    {1482, ControlKind::kStatic, "Status:", 17, 104, 110, 8},
    {1481, ControlKind::kStatic, "", 17, 114, 115, 18, SS_NOPREFIX},
    {IDC_STATIC, ControlKind::kGroupBox, "Scratching", 145, 7, 130, 128},
    {IDC_STATIC, ControlKind::kStatic, "Start at:", 152, 20, 40, 8},
    {1486, ControlKind::kDropDownList, "", 195, 18, 75, 80, WS_GROUP},
    {IDC_STATIC, ControlKind::kStatic, "Size:", 152, 36, 40, 8},
    {1480, ControlKind::kDropDownList, "", 195, 34, 75, 100},
    {IDC_STATIC, ControlKind::kStatic, "Age:", 152, 52, 40, 8},
    {1485, ControlKind::kDropDownList, "", 195, 50, 75, 100},
    {1473, ControlKind::kCheckBox, "Loop Playback", 152, 68, 110, 10},
    {1478, ControlKind::kCheckBox, "Mono output", 152, 80, 110, 10},
    {1474, ControlKind::kCheckBox, "Normalize Volume", 152, 92, 110, 10},
    {IDC_STATIC, ControlKind::kStatic, "Mouse stillness timeout (ms):", 152, 108, 80, 16},
    {1477, ControlKind::kEdit, "", 235, 108, 35, 12, ES_NUMBER},
};

// Three equal blocks, 43 units apart (y 7, 50 and 93); inside each the icon sits 11 below the
// block's top, the buttons 14 and the text 17. The first two blocks number their controls alike:
// text, icon, Browse, Run, as in 1061 to 1064 and 1057 to 1060. The sound editor's block does not
// (Browse 1013, Run 1014, icon 1015, text 1016), so its ids cannot be worked out from an offset
// and have to be named one by one.
const DialogItem kApplications[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Volume Controls", 7, 7, 268, 38},
    {1062, ControlKind::kIcon, "#32514", 14, 18, 20, 20},
    {1061, ControlKind::kStatic, "", 40, 24, 130, 8, SS_NOPREFIX},
    {1064, ControlKind::kPushButton, "Run", 175, 21, 45, 14},
    {1063, ControlKind::kPushButton, "Browse", 224, 21, 45, 14},
    {IDC_STATIC, ControlKind::kGroupBox, "CD Player", 7, 50, 268, 38},
    {1058, ControlKind::kIcon, "#32514", 14, 61, 20, 20},
    {1057, ControlKind::kStatic, "", 40, 67, 130, 8, SS_NOPREFIX},
    {1060, ControlKind::kPushButton, "Run", 175, 64, 45, 14},
    {1059, ControlKind::kPushButton, "Browse", 224, 64, 45, 14},
    {IDC_STATIC, ControlKind::kGroupBox, "Sound File Editor", 7, 93, 268, 38},
    {1015, ControlKind::kIcon, "#32514", 14, 104, 20, 20},
    {1016, ControlKind::kStatic, "", 40, 110, 130, 8, SS_NOPREFIX},
    {1014, ControlKind::kPushButton, "Run", 175, 107, 45, 14},
    {1013, ControlKind::kPushButton, "Browse", 224, 107, 45, 14},
};

// The sixteen slots laid out as the turntables: two decks of eight, four by two each.
#define SLOT(id, label, x, y) \
  { id, ControlKind::kRadioButton, label, x, y, 28, 10 }
// Slot n has the id 1085 + n, so slot 10 is 1095, and 1086 to 1101 must stay unbroken for that sum
// to hold. Slot 1 is written out because SLOT takes no style and the first button needs WS_GROUP.
// No later control has that style, so all twenty radio buttons, up to 1105, form one group with
// one choice. The frame has no say in this: Mixes, Export and WAV recording lie below its edge at
// y 67 and still belong to the group. Columns are 30 apart, with a wider gap between the decks
// (105 to 150).
const DialogItem kDirectories[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Track Directories", 7, 7, 268, 60},
    {1086, ControlKind::kRadioButton, "1", 15, 19, 28, 10, WS_GROUP},
    SLOT(1087, "2", 45, 19),
    SLOT(1088, "3", 75, 19),
    SLOT(1089, "4", 105, 19),
    SLOT(1090, "5", 15, 31),
    SLOT(1091, "6", 45, 31),
    SLOT(1092, "7", 75, 31),
    SLOT(1093, "8", 105, 31),
    SLOT(1094, "9", 150, 19),
    SLOT(1095, "10", 180, 19),
    SLOT(1096, "11", 210, 19),
    SLOT(1097, "12", 240, 19),
    SLOT(1098, "13", 150, 31),
    SLOT(1099, "14", 180, 31),
    SLOT(1100, "15", 210, 31),
    SLOT(1101, "16", 240, 31),
    {1102, ControlKind::kRadioButton, "All Tracks", 15, 47, 60, 10},
    {1103, ControlKind::kRadioButton, "Mixes", 15, 75, 60, 10},
    {1104, ControlKind::kRadioButton, "Export", 80, 75, 60, 10},
    {1105, ControlKind::kRadioButton, "WAV recording", 145, 75, 70, 10},
    {1043, ControlKind::kStatic, "", 7, 95, 268, 10, SS_NOPREFIX},
    {1011, ControlKind::kPushButton, "Browse", 225, 112, 50, 14},
};
#undef SLOT

// The spin control 1268 touches the right edge of its edit box (120 + 35 = 155) and has the same
// height, so the two must be moved together. The gain and threshold boxes lack ES_NUMBER and so
// let a minus sign be typed, while the two times in milliseconds take digits only. For the step
// size, halving a level is about 6.02 dB, and 6.02 / 20 gives 0.301 dB; a change of 40 steps is
// thus about 12 dB.
const DialogItem kRecording[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Gain", 7, 7, 268, 44},
    {1304, ControlKind::kCheckBox, "Perform Gain Adjustment", 15, 19, 150, 10},
    {IDC_STATIC, ControlKind::kStatic, "Target average gain:", 15, 34, 100, 8},
    {1314, ControlKind::kEdit, "", 120, 32, 35, 12},
    {1268, ControlKind::kSpin, "", 155, 32, 10, 12},
    // The level scale of the meters: 20 steps halve the level, so a step is about 0.3 dB.
    {IDC_STATIC, ControlKind::kStatic, "in steps of 0.3 dB", 170, 34, 100, 8},
    {IDC_STATIC, ControlKind::kGroupBox, "Silence", 7, 56, 268, 76},
    {1052, ControlKind::kCheckBox, "Trim Silence from begining and end of your recording.", 15, 68, 250, 10},
    {IDC_STATIC, ControlKind::kStatic, "Silence threshold:", 15, 84, 100, 8},
    {1313, ControlKind::kEdit, "", 120, 82, 35, 12},
    {IDC_STATIC, ControlKind::kStatic, "in steps of 0.3 dB", 170, 84, 100, 8},
    {IDC_STATIC, ControlKind::kStatic, "Pre-time (ms):", 15, 100, 100, 8},
    {1176, ControlKind::kEdit, "", 120, 98, 35, 12, ES_NUMBER},
    {IDC_STATIC, ControlKind::kStatic, "Post-time (ms):", 15, 116, 100, 8},
    {1177, ControlKind::kEdit, "", 120, 114, 35, 12, ES_NUMBER},
};

// Ids do not follow the rows: the third row is 1004 and the fourth 1002, so a loop over the ids
// visits the boxes in another order than the screen shows. kOlderOptions has the same six captions
// under different ids, for example 1114 for Auto Panning, so the two dialogs need separate id
// lists. Rows are 16 apart; the last ends at y 104, and two more would fit above the page's edge
// at 142.
const DialogItem kAudio[] = {
    {1000, ControlKind::kCheckBox, "Auto Panning", 15, 14, 150, 10},
    {1001, ControlKind::kCheckBox, "Long Release", 15, 30, 150, 10},
    {1004, ControlKind::kCheckBox, "Loop Mixes", 15, 46, 150, 10},
    {1002, ControlKind::kCheckBox, "Real Time Pitch Changes", 15, 62, 150, 10},
    {1003, ControlKind::kCheckBox, "Tempo Changes Wave Pitch", 15, 78, 150, 10},
    {1005, ControlKind::kCheckBox, "Enable VELT", 15, 94, 150, 10},
};

// The ids overlap with those of other pages: 1007 is a check box here and the "Editor Fill" edit
// box on the Sound Card page, and 1013 is a Browse button on the Applications page. A look-up
// therefore has to go through the right page's window. The Num Lock row is 255 wide instead of 200
// to hold its long caption, and ends at x 270.
const DialogItem kDisplay[] = {
    {1012, ControlKind::kCheckBox, "Show Tips", 15, 14, 200, 10},
    {1013, ControlKind::kCheckBox, "Show Track Names", 15, 30, 200, 10},
    {1007, ControlKind::kCheckBox, "Use Plivex Studio Pro 3.0 style", 15, 46, 200, 10},
    {1008, ControlKind::kCheckBox, "Use Display Card RAM", 15, 62, 200, 10},
    {1009, ControlKind::kCheckBox, "Give Sound CPU Priority", 15, 78, 200, 10},
    {1470, ControlKind::kCheckBox, "Automatically toggle the Num Lock key ON when Plivex runs", 15, 94, 255,
     10},
};

// WS_GROUP on 1408 opens the driver choice and WS_GROUP on 1460 closes it, so the three radio
// buttons exclude only one another. Their ids run without a gap from 1408 to 1410, which suits
// calls that take a first and last id; a further driver should extend that run. The edit boxes
// accept typed digits only, but nothing here makes the minimum, normal and maximum keep their
// order.
const DialogItem kSoundCard[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Audio Driver", 7, 7, 268, 30},
    {1408, ControlKind::kRadioButton, "DirectSound", 15, 19, 70, 10, WS_GROUP},
    {1409, ControlKind::kRadioButton, "Windows", 95, 19, 70, 10},
    {1410, ControlKind::kRadioButton, "ASIO", 175, 19, 70, 10},
    {IDC_STATIC, ControlKind::kGroupBox, "Latency (blocks)", 7, 42, 268, 48},
    {IDC_STATIC, ControlKind::kStatic, "Minimum:", 15, 56, 40, 8},
    {1460, ControlKind::kEdit, "", 58, 54, 30, 12, ES_NUMBER | WS_GROUP},
    {IDC_STATIC, ControlKind::kStatic, "Normal:", 100, 56, 40, 8},
    {1461, ControlKind::kEdit, "", 143, 54, 30, 12, ES_NUMBER},
    {IDC_STATIC, ControlKind::kStatic, "Maximum:", 185, 56, 40, 8},
    {1462, ControlKind::kEdit, "", 228, 54, 30, 12, ES_NUMBER},
    {IDC_STATIC, ControlKind::kStatic, "Max. voices:", 15, 100, 45, 8},
    {1463, ControlKind::kEdit, "", 62, 98, 30, 12, ES_NUMBER},
    {IDC_STATIC, ControlKind::kStatic, "Editor Fill:", 110, 100, 45, 8},
    {1007, ControlKind::kEdit, "", 157, 98, 30, 12, ES_NUMBER},
};

// The slots stand four to a row, columns 24 apart and rows 12 apart. Slot n is in column (n - 1) %
// 4 and row (n - 1) / 4, so slot 7 is in column 2 of row 1, at x 62 and y 124. Slots and All
// Tracks have the ids of kDirectories. The three application boxes take ES_AUTOHSCROLL because a
// Windows edit box without it stops accepting text at its right edge, too soon for a long path.
// Box 1352 is 222 wide where the others have 272, to make room for Browse at x 314.
const DialogItem kOlderOptions[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Display", 7, 7, 120, 62},
    {1052, ControlKind::kCheckBox, "Track Name Bubbles", 14, 18, 105, 10},
    {1159, ControlKind::kCheckBox, "Help Bubbles", 14, 30, 105, 10},
    {1429, ControlKind::kCheckBox, "Prioritize Sound", 14, 42, 105, 10},
    {IDC_STATIC, ControlKind::kGroupBox, "Display Card Settings", 7, 72, 120, 24},
    {1158, ControlKind::kCheckBox, "Use Video RAM", 14, 82, 105, 10},
    {IDC_STATIC, ControlKind::kGroupBox, "Audio", 132, 7, 140, 89},
    {1114, ControlKind::kCheckBox, "Auto Panning", 139, 18, 125, 10},
    {1200, ControlKind::kCheckBox, "Long Release", 139, 30, 125, 10},
    {1427, ControlKind::kCheckBox, "Loop Mixes", 139, 42, 125, 10},
    {1419, ControlKind::kCheckBox, "Real Time Pitch Changes", 139, 54, 125, 10},
    {1420, ControlKind::kCheckBox, "Tempo Changes Wave Pitch", 139, 66, 125, 10},
    {1426, ControlKind::kCheckBox, "Enable VELT", 139, 78, 125, 10},
    {IDC_STATIC, ControlKind::kGroupBox, "Sound Card Settings", 277, 7, 90, 30},
    {1203, ControlKind::kPushButton, "Details...", 284, 18, 76, 14},
    {IDC_STATIC, ControlKind::kGroupBox, "Recording Options", 277, 42, 90, 54},
    {1414, ControlKind::kPushButton, "Gain", 284, 54, 76, 14},
    {1415, ControlKind::kPushButton, "Silence Trim", 284, 74, 76, 14},
    {IDC_STATIC, ControlKind::kGroupBox, "Default Directories", 7, 100, 360, 120},
    {1086, ControlKind::kRadioButton, "1", 14, 112, 22, 10, WS_GROUP},
    {1087, ControlKind::kRadioButton, "2", 38, 112, 22, 10},
    {1088, ControlKind::kRadioButton, "3", 62, 112, 22, 10},
    {1089, ControlKind::kRadioButton, "4", 86, 112, 22, 10},
    {1090, ControlKind::kRadioButton, "5", 14, 124, 22, 10},
    {1091, ControlKind::kRadioButton, "6", 38, 124, 22, 10},
    {1092, ControlKind::kRadioButton, "7", 62, 124, 22, 10},
    {1093, ControlKind::kRadioButton, "8", 86, 124, 22, 10},
    {1094, ControlKind::kRadioButton, "9", 14, 136, 22, 10},
    {1095, ControlKind::kRadioButton, "10", 38, 136, 22, 10},
    {1096, ControlKind::kRadioButton, "11", 62, 136, 22, 10},
    {1097, ControlKind::kRadioButton, "12", 86, 136, 22, 10},
    {1098, ControlKind::kRadioButton, "13", 14, 148, 22, 10},
    {1099, ControlKind::kRadioButton, "14", 38, 148, 22, 10},
    {1100, ControlKind::kRadioButton, "15", 62, 148, 22, 10},
    {1101, ControlKind::kRadioButton, "16", 86, 148, 22, 10},
    {1102, ControlKind::kRadioButton, "All Tracks", 14, 162, 90, 10},
    {1103, ControlKind::kRadioButton, "Export", 14, 174, 90, 10},
    {1104, ControlKind::kRadioButton, "Mixes", 14, 186, 90, 10},
    {1043, ControlKind::kStatic, "", 115, 112, 245, 8, SS_NOPREFIX},
    {1041, ControlKind::kListBox, "", 115, 123, 170, 92},
    {IDC_STATIC, ControlKind::kStatic, "Drive:", 290, 124, 40, 8},
    {1076, ControlKind::kDropDownList, "", 290, 134, 70, 80},
    {IDC_STATIC, ControlKind::kGroupBox, "Applications", 7, 224, 360, 62},
    {1416, ControlKind::kPushButton, "Volume Controls:", 14, 236, 70, 13},
    {1350, ControlKind::kEdit, "", 88, 236, 272, 13, ES_AUTOHSCROLL},
    {1417, ControlKind::kPushButton, "CD Player:", 14, 252, 70, 13},
    {1351, ControlKind::kEdit, "", 88, 252, 272, 13, ES_AUTOHSCROLL},
    {1418, ControlKind::kPushButton, "Sound File Editor:", 14, 268, 70, 13},
    {1352, ControlKind::kEdit, "", 88, 268, 222, 13, ES_AUTOHSCROLL},
    {1342, ControlKind::kPushButton, "Browse", 314, 268, 46, 13},
    {1117, ControlKind::kPushButton, "Load Factory Defaults", 7, 292, 90, 14},
    {1118, ControlKind::kPushButton, "Save As My Defaults", 101, 292, 90, 14},
    {IDOK, ControlKind::kDefPushButton, "OK", 263, 292, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 317, 292, 50, 14},
};

// The driver buttons have the same ids as on the Sound Card page, but of the edit boxes only
// Editor Fill (1007) does: Minimum is 1162 here and 1460 there. Code written for one dialog cannot
// read the other's numbers. These boxes have no ES_NUMBER, so letters and signs can be typed into
// them. WS_GROUP on 1162 ends the radio group.
const DialogItem kSoundCardSettings[] = {
    {IDC_STATIC, ControlKind::kGroupBox, "Audio Driver Currently In Use:", 7, 7, 200, 28},
    {1408, ControlKind::kRadioButton, "DirectSound", 14, 19, 60, 10, WS_GROUP},
    {1409, ControlKind::kRadioButton, "Windows", 78, 19, 55, 10},
    {1410, ControlKind::kRadioButton, "ASIO", 138, 19, 55, 10},
    {IDC_STATIC, ControlKind::kStatic, "Minimum:", 14, 44, 45, 8},
    {1162, ControlKind::kEdit, "", 62, 42, 30, 12, WS_GROUP},
    {IDC_STATIC, ControlKind::kStatic, "Normal:", 14, 60, 45, 8},
    {1004, ControlKind::kEdit, "", 62, 58, 30, 12},
    {IDC_STATIC, ControlKind::kStatic, "Maximum:", 14, 76, 45, 8},
    {1006, ControlKind::kEdit, "", 62, 74, 30, 12},
    {IDC_STATIC, ControlKind::kStatic, "Max. voices:", 110, 44, 45, 8},
    {1005, ControlKind::kEdit, "", 160, 42, 30, 12},
    {IDC_STATIC, ControlKind::kStatic, "Editor Fill:", 110, 60, 45, 8},
    {1007, ControlKind::kEdit, "", 160, 58, 30, 12},
    {1376, ControlKind::kPushButton, "Factory Defaults", 7, 96, 70, 14},
    {IDOK, ControlKind::kDefPushButton, "OK", 103, 96, 50, 14},
    {IDCANCEL, ControlKind::kPushButton, "Cancel", 157, 96, 50, 14},
};

// SS_NOPREFIX on 1271 matters for directory names, where an ampersand is legal and would otherwise
// vanish and underline the next letter. The only button is OK, centred with 105 units on either
// side.
const DialogItem kMissingDefaultDirectory[] = {
    {1271, ControlKind::kStatic, "", 7, 7, 246, 18, SS_NOPREFIX},
    {IDC_STATIC, ControlKind::kStatic,
     "Couldn't find this directory.  Please select a new directory for your default.", 7, 29, 246, 18},
    {IDOK, ControlKind::kDefPushButton, "OK", 105, 52, 50, 14},
};

// The seven pages share one size, 282 by 142, and the child style, so they can take each other's
// place in the same area of the sheet. Their controls end by x 275 and y 135, which leaves a
// margin of 7. A page that needs more room means changing the size in all seven lines.
const auto kTemplate5004 = MakeDialogTemplate(5004, "Controller", 282, 142, kChildDialogStyle, kController);
const auto kTemplate133 = MakeDialogTemplate(133, "Applications", 282, 142, kChildDialogStyle, kApplications);
const auto kTemplate134 = MakeDialogTemplate(134, "Directories", 282, 142, kChildDialogStyle, kDirectories);
const auto kTemplate132 = MakeDialogTemplate(132, "Recording", 282, 142, kChildDialogStyle, kRecording);
const auto kTemplate129 = MakeDialogTemplate(129, "Audio", 282, 142, kChildDialogStyle, kAudio);
const auto kTemplate130 = MakeDialogTemplate(130, "Display", 282, 142, kChildDialogStyle, kDisplay);
const auto kTemplate4002 = MakeDialogTemplate(4002, "Sound Card", 282, 142, kChildDialogStyle, kSoundCard);
// The size comes from the layout plus a margin of 7: the widest groups end at x 367 and the bottom
// buttons at y 306.
const auto kTemplate1546 =
    MakeDialogTemplate(1546, "Plivex Studio Options", 374, 313, kModalDialogStyle, kOlderOptions);
// Here too the buttons end 7 above the lower edge, at 96 + 14 = 110.
const auto kTemplate1577 =
    MakeDialogTemplate(1577, "Sound Card Settings", 214, 117, kModalDialogStyle, kSoundCardSettings);
const auto kTemplate173 = MakeDialogTemplate(173, "Missing Default Directory", 260, 73, kModalDialogStyle,
                                             kMissingDefaultDirectory);

// Registrations come after the templates because static objects in one file are initialized in the
// order written; one placed above its template would receive an object not yet built. A new dialog
// needs a line in both lists, and its template id must differ from the others.
const DialogTemplateRegistration kRegister5004(kTemplate5004);
const DialogTemplateRegistration kRegister133(kTemplate133);
const DialogTemplateRegistration kRegister134(kTemplate134);
const DialogTemplateRegistration kRegister132(kTemplate132);
const DialogTemplateRegistration kRegister129(kTemplate129);
const DialogTemplateRegistration kRegister130(kTemplate130);
const DialogTemplateRegistration kRegister4002(kTemplate4002);
const DialogTemplateRegistration kRegister1546(kTemplate1546);
const DialogTemplateRegistration kRegister1577(kTemplate1577);
const DialogTemplateRegistration kRegister173(kTemplate173);

}  // namespace
