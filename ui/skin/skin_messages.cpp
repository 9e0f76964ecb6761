/*
 * Passes skin messages to the message service or an ownerless Windows box.
 */
#include "ui/skin/skin_messages.h"

#include "platform/widgets/dialogs.h"
#include "services/messages.h"

void ShowSkinMessage(UINT id) { ShowMessage(id); }

void ShowSkinWarning(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }
