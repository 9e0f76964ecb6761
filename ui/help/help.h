// Bubble help and the credits scroller of the studio screens.
//
// The help file "ehelp.txt" (help_file.h) gives each skin element a title, a shortcut and an
// explanation; CBubbleHelp (bubble_help.h) shows one of them, or the element's one-line caption, in a
// small popup above the studio after the mouse rests on the element for timer 5 (80 ms). The hit tests
// of the studio procedures name the element; the main window routes timer 5 to CBubbleHelp::Show.
// CCreditsWnd (credits_wnd.h) scrolls the "Credits.bmp" picture up the credits screen on its own
// timer 5643 (100 ms); the studio screen object owns it.
//
// Everything runs on the main thread; the timers arrive as window messages.
#pragma once

#include "ui/help/bubble_help.h"
#include "ui/help/credits_wnd.h"
#include "ui/help/help_file.h"
