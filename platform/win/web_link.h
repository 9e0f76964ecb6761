// Opening a web link in the user's browser. Only http and https links are opened, through xdg-open
// with the link as its one argument (no shell), so a link cannot run a command or open a local file.
#pragma once

#include <functional>
#include <string>

#include "platform/win/win_types.h"

// TRUE when the link is http:// or https:// (either case), holds no control character or space, and
// the browser was asked to open it.
BOOL OpenWebLink(const char* url);
// True for the links OpenWebLink opens.
bool IsOpenableWebLink(const std::string& url);
// Tests see the links instead of a browser (empty: xdg-open again).
void SetWebLinkLauncherForTests(std::function<bool(const std::string& url)> launcher);
