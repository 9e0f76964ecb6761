// The demo content: the Mix templates the studio offers a new user, made at build time from sounds
// synthesised here (never a sample, track or mix from anywhere else) and written through the studio's
// own track writer onto the content drive, where the content-CD logic looks for them:
//
//   D:\Plivex Technologies\Tracks\<mix>\<mix> <part>.trk    one track per slot
//   D:\Plivex Technologies\Mixes\<mix>.mix                  the mix of those sixteen tracks
//
// Each mix is one key and one tempo; every slot holds a track of its own sounds and a phrase of 1, 2
// or 4 bars, with its volume, pan, swing and exclusion group, so that any set of engaged slots plays
// together. The builder program (demo_builder.cpp) and the tests call this; it runs on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/cstring.h"

class CSong;
class CTrk;

namespace demo {

inline constexpr int kSlots = 16;
inline constexpr uint32_t kTicksPerBeat = 480;

// One note of a slot's phrase, in ticks from the start of the phrase.
struct DemoNote {
  uint32_t tick = 0;
  uint8_t note = 60;
  uint8_t velocity = 100;
  uint32_t length = 240;
};

// One sample of a track: answers on exactly one note, at its own pitch.
struct DemoSound {
  uint8_t note = 60;
  std::vector<int16_t> audio;  // 16-bit mono at 44100 Hz, ending in silence
};

struct DemoSlot {
  std::string part;  // the track's name after the mix's: "Kick", "Bass Pulse"
  int bars = 1;      // the phrase's loop: 1, 2 or 4 bars
  std::vector<DemoNote> notes;
  std::vector<DemoSound> sounds;
  int volume = 75;  // 0..100
  int pan = 64;     // 0..127
  int swing = 50;   // 50: straight
  // Note-offs let the samples play to their end (drums, pads, effects: the release is in the sound);
  // otherwise a note-off releases the voice (basses, leads).
  bool ring = true;
  // Slots this one stops when its key goes down (the other members of its group).
  std::vector<int> excludes;
  // Its sounds are tuned to their notes and its notes lie in the mix's key (not drums or noises).
  bool pitched = false;
};

struct DemoMix {
  std::string name;  // "Night Drive"
  float tempo = 120.0f;
  std::vector<int> scale;  // pitch classes of its key (0 = C)
  std::array<DemoSlot, kSlots> slots;
};

// The two Mix templates, sounds rendered. The same on every call.
std::vector<DemoMix> MakeDemoMixes();

// Where the content lies, as Windows paths on a drive root such as "D:" (no trailing backslash).
CString DemoMixPath(const std::string& root, const DemoMix& mix);
CString DemoTrackFolder(const std::string& root, const DemoMix& mix);
CString DemoTrackName(const DemoMix& mix, int slot);
CString DemoTrackPath(const std::string& root, const DemoMix& mix, int slot);

// A loaded track of the slot, made in CurrentPool: its direction phrase, an empty slot phrase, its
// samples and settings, at the mix's tempo.
CTrk* MakeDemoTrack(const DemoMix& mix, int slot);

// A new song (CurrentPool) holding the mix's sixteen tracks, made with MakeDemoTrack, at its tempo
// and named after it; each track's path is its place on the content drive (root, e.g. "D:").
CSong* MakeDemoSong(const DemoMix& mix, const std::string& contentRoot);

// Writes every track of every mix under `writeRoot` (a Windows path of the folder that is to become
// the content drive) and each mix through SaveDemoMix; the song refers to the tracks on
// `contentRoot`. The number of files that could not be written (0 on success), each reported on
// stderr.
int WriteDemoContent(const std::vector<DemoMix>& mixes, const std::string& writeRoot,
                     const std::string& contentRoot);

// The one call that writes a song as a ".mix" file. It waits for the mix-file writer of the song
// module: until that writer is in, it writes nothing and returns false. WriteDemoContent calls it
// with the song of each mix, complete with its sixteen tracks and their settings.
bool SaveDemoMix(CSong& song, const CString& mixPath);

// The content drive's folders, relative to its root.
inline constexpr char kContentMixFolder[] = "Plivex Technologies\\Mixes";
inline constexpr char kContentTrackFolder[] = "Plivex Technologies\\Tracks";

}  // namespace demo
