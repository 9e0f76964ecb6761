// Icons by resource id: the system icons (IDI_*) and the program's own, whose pictures the resources
// register. A handle stands for its id, so a handle loaded before the picture is registered still
// shows it once it is.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/widgets/dialogs.h"

namespace plivex_widgets {

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // rows top-down, 0xAARRGGBB
};

void RegisterIconImage(uintptr_t id, IconImage image);
const IconImage* FindIconImage(uintptr_t id);
bool IsSystemIcon(uintptr_t id);

}  // namespace plivex_widgets
