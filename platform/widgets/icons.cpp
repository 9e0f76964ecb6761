/*
 * Packs icon ids into handles and back without looking at the picture table, which is one
 * mutex-guarded map shared by the whole process.
 */
#include "platform/widgets/icons.h"

#include <map>
#include <mutex>

namespace plivex_widgets {
namespace {

// Id 0x65 becomes handle 0x49430065; GetIconId checks the upper bits and masks back to 0x65.
constexpr uintptr_t kIconTag = 0x49430000u;  // "IC": keeps icon handles apart from null and small ids

struct Icons {
  std::mutex lock;
  std::map<uintptr_t, IconImage> images;
};
Icons& I() {
  static Icons i;
  return i;
}

}  // namespace

void RegisterIconImage(uintptr_t id, IconImage image) {
  std::lock_guard<std::mutex> g(I().lock);
  I().images[id] = std::move(image);
}

// The pointer outlives the lock: map nodes stay put, and nothing here erases them.
const IconImage* FindIconImage(uintptr_t id) {
  std::lock_guard<std::mutex> g(I().lock);
  auto it = I().images.find(id);
  return it == I().images.end() ? nullptr : &it->second;
}

bool IsSystemIcon(uintptr_t id) { return id >= IDI_APPLICATION && id <= IDI_ASTERISK; }

}  // namespace plivex_widgets

HICON LoadIcon(HINSTANCE, uintptr_t iconId) {
  if (iconId == 0 || iconId > 0xFFFF) return nullptr;
  return reinterpret_cast<HICON>(plivex_widgets::kIconTag | iconId);
}

uintptr_t GetIconId(HICON icon) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(icon);
  if ((v & ~uintptr_t{0xFFFF}) != plivex_widgets::kIconTag) return 0;
  return v & 0xFFFF;
}
