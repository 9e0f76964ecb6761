// A mix whose every slot holds a track with a stored effect chain at and beyond the ends of its
// ranges, as a file from outside could hold it; for the effect-chain tests and the chain benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "song/direction_track.h"
#include "song/track.h"
#include "song/trk.h"
#include "tests/song/mix_file_test_support.h"
#include "tests/song/track_file_test_support.h"

namespace chain_test {

struct ChainEffect {
  uint16_t type;
  double value0;
  std::vector<std::pair<int, double>> more = {};
};

// The catalogue's record of the type with its values replaced, as the table stores it.
inline void StoreInSlot(CTrk& track, int slot, const ChainEffect& e) {
  CDSPEffect record;
  record.SetType(e.type);
  record.m_Value[0] = e.value0;
  for (auto [i, v] : e.more) record.m_Value[i] = v;
  track.GetEffectWords()[slot] = e.type;
  double* block = track.GetEffectParams() + CTrk::kChainSlotParams * slot;
  for (int i = 0; i < CDSPEffect::kSlots; ++i) {
    block[i] = record.m_Value[i];
    block[6 + i] = record.m_Unit[i];
    block[12 + i] = record.m_Min[i];
    block[18 + i] = record.m_Max[i];
    block[24 + i] = record.m_Kind[i];
  }
}

// A version-8 track file with the usual parts; samples and chain to be added.
inline trackfile_test::TrackFileSpec SpecWithParts() {
  trackfile_test::TrackFileSpec spec;
  spec.version = 8;
  CTrack track;
  CDirectionTrack direction;
  trackfile_test::FillParts(track, direction);
  spec.track = trackfile_test::PartStream(track);
  spec.direction = trackfile_test::PartStream(direction);
  return spec;
}

// The effects that grow a track most, each at and beyond the end of its ranges.
inline std::vector<ChainEffect> ExtremeChain() {
  return {
      {2, 1e6, {{1, 2}}},                                  // factor 4, overlap-add
      {5, 1e6, {{1, 1.0}, {4, 1e3}, {5, 1e9}}},            // 1 s room, 10 sections, 20 s gate
      {4, 1e9, {{1, 1e9}, {2, 1e9}}},                      // 16 sixteenths and 50 ms, fed back fully
      {1, -1e9, {{1, -1e9}, {2, 1}}},                      // 24 steps and 100 cents down, stretched
      {20, 1e6, {{1, 16}}},                                // time 4 at 2^20 points
      {35, 1e6, {{1, 1}, {2, 1}}},                         // the adapter's factor 4
      {32, 1, {{4, 1e6}, {5, 1e6}}},                       // chordinator ringing at 0.99
      {6, 1e9, {{1, 1e9}, {2, 1e9}, {3, 1e9}, {4, 1e9}}},  // chorus with everything at the top
  };
}

constexpr int kExtremeTrackFrames = 44100;  // one second, mono, 16-bit

// The track every slot loads: "one.trk", a second of audio.
inline std::vector<uint8_t> ExtremesTrackFile() {
  trackfile_test::TrackFileSpec spec = SpecWithParts();
  spec.tempo = 120.0;
  trackfile_test::SampleSpec a;
  a.frames = kExtremeTrackFrames;
  spec.samples = {trackfile_test::SampleStream(a)};
  return trackfile_test::BuildTrackFile(spec);
}

// The mix at the slowest tempo a song plays (the longest musical times), every slot loading
// `folder` + "one.trk" with the extreme chain, or with none.
inline std::vector<uint8_t> ExtremesMix(const std::string& folder, bool chains) {
  CTrk table;
  if (chains) {
    const std::vector<ChainEffect> chain = ExtremeChain();
    for (size_t i = 0; i < chain.size(); ++i) StoreInSlot(table, static_cast<int>(i), chain[i]);
  }
  mixfile_test::MixSpec mix;
  mix.tempo = 20.0f;
  for (mixfile_test::SlotSpec& slot : mix.slots) {
    slot.fileName = "one.trk";
    slot.path = folder + "one.trk";
    for (size_t i = 0; i < slot.effectValues.size(); ++i) slot.effectValues[i] = table.GetEffectParams()[i];
    for (size_t i = 0; i < slot.effectWords.size(); ++i) slot.effectWords[i] = table.GetEffectWords()[i];
  }
  return mixfile_test::BuildMixFile(mix);
}

}  // namespace chain_test
