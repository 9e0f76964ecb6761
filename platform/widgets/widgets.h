// The dialog layer: the Win32-style calls (dialogs.h), the controls and their wrappers (controls.h),
// the framework's window and dialog objects with data exchange (cwnd.h, cdialog.h), templates
// (dialog_template.h), menus, the file and folder dialogs, the property sheet, program icons, and the
// scripted answerer for tests. Everything runs on the main thread.
#pragma once

#include "platform/widgets/answerer.h"
#include "platform/widgets/cdialog.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/cwnd.h"
#include "platform/widgets/dialog_template.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/file_dialog.h"
#include "platform/widgets/icons.h"
#include "platform/widgets/menu.h"
#include "platform/widgets/message_box.h"
#include "platform/widgets/property_sheet.h"
