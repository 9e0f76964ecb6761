// What a message box was asked to show; the scripted answerer and the renderer read it.
#pragma once

#include <string>
#include <vector>

#include "platform/widgets/dialogs.h"

namespace plivex_widgets {

struct MessageBoxInfo {
  std::string text;
  std::string caption;
  UINT type = 0;
};

// The button ids of an MB_* type in their order on the box.
std::vector<int> MessageBoxButtons(UINT type);

}  // namespace plivex_widgets
