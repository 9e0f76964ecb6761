// Menus as the renderer and the answerer see them. Not for use outside platform/widgets.
#pragma once

#include <string>
#include <vector>

#include "platform/widgets/menu.h"

namespace plivex_widgets {

inline constexpr const char* kMenuClassName = "#32768";

struct MenuItem {
  UINT flags = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  std::string text;
};

struct MenuData {
  std::vector<MenuItem> items;
  bool popup = false;
};

bool IsMenuWindow(HWND hwnd);
HMENU MenuOfWindow(HWND hwnd);
int MenuHotItem(HWND hwnd);
const MenuData* MenuDataOf(HMENU menu);
// Ends the menu loop that shows `hwnd`, with item `chosen` when `picked`.
void EndMenuLoop(HWND hwnd, UINT chosen, bool picked);
bool MenuLoopEnded(HWND hwnd);

}  // namespace plivex_widgets
