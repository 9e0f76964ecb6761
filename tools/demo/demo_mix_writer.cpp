// The seam between the demo content and the song module's mix-file writer. The builder hands it a
// complete song (sixteen slots, their tracks on the content drive, their settings); this is the one
// place that changes when the writer is in: its body becomes
//   return WriteMixFile(song, mixPath).Saved();   // song/mix_file.h
// Until then it writes nothing and says so by its result.
#include "song/song.h"
#include "tools/demo/demo_content.h"

namespace demo {

bool SaveDemoMix(CSong& song, const CString& mixPath) {
  (void)song;
  (void)mixPath;
  return false;
}

}  // namespace demo
