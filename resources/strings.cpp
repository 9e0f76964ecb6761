/*
 * Serves text lookups from one id-sorted copy of the build's entries, built on first use and left
 * unchanged after, so concurrent readers need no lock.
 */
#include "resources/strings.h"

#include <algorithm>
#include <vector>

namespace {

struct StringEntry {
  uint32_t id;
  const char* text;
};

// resources/strings/*.inc, gathered by the build into one list.
const StringEntry kEntries[] = {
#include "resources_strings_all.inc"
};

const std::vector<StringEntry>& SortedEntries() {
  static const std::vector<StringEntry> sorted = [] {
    std::vector<StringEntry> v(std::begin(kEntries), std::end(kEntries));
    // When an id occurs twice, the entry listed first stays in front, and the binary search in
    // FindStringText then finds that one.
    std::stable_sort(v.begin(), v.end(),
                     [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    return v;
  }();
  return sorted;
}

}  // namespace

const char* FindStringText(uint32_t id) {
  const auto& v = SortedEntries();
  auto it =
      std::lower_bound(v.begin(), v.end(), id, [](const StringEntry& e, uint32_t k) { return e.id < k; });
  if (it == v.end() || it->id != id) return nullptr;
  return it->text;
}

std::string LoadStringText(uint32_t id) {
  const char* t = FindStringText(id);
  return t ? std::string(t) : std::string();
}

size_t StringTableSize() { return SortedEntries().size(); }

// An index at or beyond StringTableSize() throws std::out_of_range.
uint32_t StringTableIdAt(size_t index) { return SortedEntries().at(index).id; }
