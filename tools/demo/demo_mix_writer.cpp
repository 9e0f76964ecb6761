// The seam between the demo content and the mix-file writer of the song module. The builder hands it
// a complete song (sixteen slots, their tracks on the content drive, their settings); this is the only
// place that has to change when the writer of a song as a ".mix" file is in.
#include "song/song.h"
#include "tools/demo/demo_content.h"

namespace demo {

bool SaveDemoMix(CSong& song, const CString& mixPath) {
  (void)song;
  (void)mixPath;
  return false;
}

}  // namespace demo
