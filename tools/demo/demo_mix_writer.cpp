// The demo content's one call into the mix-file writer: the builder hands it a complete song
// (sixteen slots, their tracks on the content drive, their settings).
#include "song/mix_file.h"
#include "song/song.h"
#include "tools/demo/demo_content.h"

namespace demo {

bool SaveDemoMix(CSong& song, const CString& mixPath) { return WriteMixFile(song, mixPath).Saved(); }

}  // namespace demo
