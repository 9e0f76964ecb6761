// The song of a raw content folder.
#include "song/song_raw.h"

// Joins a root folder to a fixed table of relative paths and keeps the results, so a lookup only
// indexes stored strings and a new root must go through SetRoot to reach them.
PLIVEX_IMPLEMENT_SERIAL(CSongRaw, CSong, 1)

namespace {

struct ContentEntry {
  int entry;
  const char* name;
};

// SetRoot indexes names_ with these numbers unchecked, so each must stay below kContentNameCount.
constexpr ContentEntry kContentEntries[] = {
    {0, "midi\\basic.mid"},
    {1, "midi\\break.mid"},
    {2, "midi\\default.mid"},
    {3, "midi\\dirs.mid"},
    {4, "midi\\stop.mid"},
    {5, "midi\\demo.mid"},
    {CSongRaw::kSampleInfoEntry, "samples\\info.txt"},
};

}  // namespace

CSongRaw::CSongRaw() : root_(".") { SetRoot(CString(".")); }

CSongRaw::~CSongRaw() = default;

void CSongRaw::SetRoot(const CString& root) {
  root_ = root;
  for (const ContentEntry& e : kContentEntries) names_[e.entry] = root_ + e.name;
}

const CString& CSongRaw::GetContentName(int entry) const {
  // Static because the function returns a reference: an index such as -1 or 24 gets this shared
  // empty string, which outlives the call.
  static const CString kNone;
  return entry >= 0 && entry < kContentNameCount ? names_[entry] : kNone;
}
