// Helpers shared by the files of this folder. Not for use outside platform/widgets.
#pragma once

#include <string>
#include <vector>

#include "platform/widgets/dialogs.h"

namespace plivex_widgets {

// Geometry the model and the renderer agree on (pixels).
constexpr int kEditMargin = 3;
constexpr int kEditLineHeight = 15;
constexpr int kScrollBarWidth = 16;
constexpr int kComboFaceHeight = 21;
constexpr int kCaptionHeight = 20;
constexpr int kDialogBorder = 2;
constexpr int kMenuItemHeight = 19;
constexpr int kMenuSeparatorHeight = 7;

// Client coordinates of a mouse message, sign-extended.
inline int MouseX(LPARAM l) { return static_cast<short>(LOWORD(static_cast<uintptr_t>(l))); }
inline int MouseY(LPARAM l) { return static_cast<short>(HIWORD(static_cast<uintptr_t>(l))); }
inline LPARAM PointParam(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// The controls of `control`'s group (from the WS_GROUP control at or before it to the next one).
std::vector<HWND> GroupOf(HWND control);

// Invalidates a window and everything inside it.
void InvalidateTree(HWND hwnd);

std::string LowerAscii(std::string s);

}  // namespace plivex_widgets

namespace plivex_widgets {

// Splits text into the lines a static control shows at `width` pixels: at line breaks, and between
// words where a line would be wider (a word wider than the line is broken). A "&" that marks a
// mnemonic is dropped unless `noPrefix`; "&&" shows one "&".
std::vector<std::string> WrapText(const std::string& text, int width, WPARAM font, bool noPrefix);
std::string StripMnemonic(const std::string& text);

}  // namespace plivex_widgets
