// Small track files for the targets and seed makers that load tracks as the studio does: a phrase, a
// stereo pair of short samples, and an effect chain of catalogue entries at their defaults. Made in
// the current pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "song/direction_track.h"
#include "song/track.h"
#include "song/trk.h"
#include "tests/song/track_file_test_support.h"

namespace fuzz_tracks {

// The names the mix seeds give their slots; each is a fixture track beside the mix.
inline const std::vector<std::string>& FixtureNames() {
  static const std::vector<std::string> names = {"kick.trk", "bass.trk", "hats.trk"};
  return names;
}

// Which of the catalogue's values a chain slot's parameters take.
enum class ChainValues { kDefaults, kMinimums, kMaximums };

// Slot `slot` of the chain holds `type` with the catalogue's values, as a track file stores them:
// values, units, minimums, maximums and kinds of the six parameters.
inline void SetChainSlot(trackfile_test::TrackFileSpec& spec, int slot, uint16_t type,
                         ChainValues values = ChainValues::kDefaults) {
  const EffectTypeInfo* info = FindEffectType(type);
  spec.words[static_cast<size_t>(slot)] = type;
  const size_t base = static_cast<size_t>(slot) * CTrk::kChainSlotParams;
  for (size_t i = 0; i < 6; ++i) {
    const EffectSlotInfo s = info ? info->slot[i] : EffectSlotInfo{};
    spec.params[base + i] = values == ChainValues::kMinimums   ? s.minimum
                            : values == ChainValues::kMaximums ? s.maximum
                                                               : s.value;
    spec.params[base + 6 + i] = s.unit;
    spec.params[base + 12 + i] = s.minimum;
    spec.params[base + 18 + i] = s.maximum;
    spec.params[base + 24 + i] = s.kind;
  }
}

// A version-8 track of `frames` frames per half, with no chain and no fitting to the song tempo.
inline trackfile_test::TrackFileSpec FixtureSpec(int frames) {
  trackfile_test::TrackFileSpec s;
  s.version = 8;
  CTrack track;
  CDirectionTrack direction;
  trackfile_test::FillParts(track, direction);
  s.track = trackfile_test::PartStream(track);
  s.direction = trackfile_test::PartStream(direction);
  s.pitchToTempo = 0;
  s.stretchToTempo = 0;
  s.pitchRatio = 1.0;
  s.stretchRatio = 1.0;
  trackfile_test::SampleSpec left;
  left.fileName = "temp.wav.left";
  left.frames = frames;
  left.first = -300;
  trackfile_test::SampleSpec right = left;
  right.fileName = "temp.wav.right";
  right.first = 200;
  right.storedPan = 198;
  s.samples = {trackfile_test::SampleStream(left), trackfile_test::SampleStream(right)};
  return s;
}

// The fixture tracks written into `folder`: the first with a Delay in its chain, the others plain.
inline void WriteFixtureTracks(const std::filesystem::path& folder) {
  for (size_t i = 0; i < FixtureNames().size(); ++i) {
    trackfile_test::TrackFileSpec spec = FixtureSpec(400 + 100 * static_cast<int>(i));
    if (i == 0) SetChainSlot(spec, 0, 11);
    const trackfile_test::Bytes bytes = trackfile_test::BuildTrackFile(spec);
    fuzz_support::WriteWholeFile(folder / FixtureNames()[i], bytes.data(), bytes.size());
  }
}

}  // namespace fuzz_tracks
