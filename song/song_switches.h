// Which engine switch governs which part of the song's display step (the table in song.h).
#pragma once

#include "audio/synth/performance.h"

namespace song_switches {

inline bool BeatCounter() { return Engine().displaySwitches[0] != 0; }
inline bool Meters() { return Engine().displaySwitches[1] != 0; }
inline bool Lights() { return Engine().displaySwitches[2] != 0; }
inline bool TrackPanel() { return Engine().displaySwitches[3] != 0; }
inline bool ExtraPump() { return Engine().displaySwitches[4] != 0; }
inline bool WarmUp() { return Engine().transportSwitch != 0; }
// The panel shows a slot at once (no debounce, after a recall, and while a performance plays back).
inline bool PanelFollows() { return Engine().recorderSwitch != 0; }

}  // namespace song_switches
