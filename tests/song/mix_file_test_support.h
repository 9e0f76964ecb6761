// Mix files built byte by byte for the mix-file tests and the fuzz seeds, independently of the writer:
// every field of the current layout at every version, the old layout around parts the classes store
// themselves, and the offsets where the fields begin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "song/break_track.h"
#include "song/direction_track.h"
#include "song/midi_delay.h"
#include "song/preferences.h"
#include "song/track.h"
#include "tests/song/track_file_test_support.h"

namespace mixfile_test {

using trackfile_test::Bytes;
using trackfile_test::Put16;
using trackfile_test::Put32;
using trackfile_test::Put8;
using trackfile_test::PutDouble;
using trackfile_test::PutText;

inline void PutFloat(Bytes& b, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  Put32(b, bits);
}

// What an object writes of itself (its own stream, in place).
template <class T>
Bytes StreamOf(T& object) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  object.Serialize(ar);
  ar.Close();
  return mem.CopyContents();
}

inline Bytes PreferencesMixStream() {
  CPreferences p;
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  p.SerializeMix(ar);
  ar.Close();
  return mem.CopyContents();
}

struct SlotSpec {
  std::string fileName;
  std::string path;
  uint16_t transpose = 0;
  double importTempo = 0.0;
  double reservedFloat = 0.0;
  double pitchRatio = 1.0;
  double stretchRatio = 1.0;
  uint32_t sampleSync = 0;
  uint32_t reservedValue = 0;
  uint32_t pitchToTempo = 0;
  uint32_t stretchToTempo = 0;
  uint8_t pan = 64;
  uint8_t volume = 75;
  uint16_t swing = 50;
  uint32_t timeOffset = 0;
  uint32_t playback = 0;
  uint32_t loopLength = 0;
  uint32_t tickValue = 0;
  std::vector<double> effectValues = std::vector<double>(256, 0.0);
  std::vector<uint16_t> effectWords = std::vector<uint16_t>(25, 0);
  std::vector<std::string> effectNames;
  // Replaces the effect-name array's count word (0: the real count).
  uint16_t effectNameCount = 0;
};

struct MixSpec {
  uint16_t version = 34;
  std::string mixName = "Mix";
  std::string songName = "Song";
  float tempo = 120.0f;
  uint8_t byteA = 0, byteB = 0, sampleSync = 1, byteC = 1;
  uint16_t beatsPerBar = 4, masterLength = 0;
  float levelDrop = 0.0f;
  uint8_t byteD = 80, byteE = 64;
  uint16_t keyWord = 0;
  std::string trackFolder, extraFile, extraPath;
  uint32_t relativePaths = 0;
  SlotSpec slots[16];
  int16_t snapshotWord = 0;  // every word of the snapshot rows
  uint32_t loopMixes = 0;
  uint16_t wordF = 0xFFFF;
  uint32_t valueG = 0, valueH = 0xFFFFFFFF;
  // An empty presets block unless given.
  Bytes presets;
  uint32_t wavUseTempo = 0;  // the first WAV option of every slot
  float wavTempo = 120.0f;
  uint32_t exportLoop = 1;
};

// The empty presets block: version 2, current 0, no masters, no memory words, no names.
inline Bytes EmptyPresetsBlock() {
  Bytes b;
  Put16(b, 2);
  Put32(b, 0);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, 0);
  return b;
}

// Offsets of the file's fields, and where the presets block lies.
struct MixLayout {
  std::vector<size_t> boundaries;  // the offset where each field begins, and the file's size
  size_t slotsStart = 0;
  size_t recordingStart = 0;
  size_t presetsStart = 0;
  size_t presetsEnd = 0;
};

inline Bytes BuildMixFile(const MixSpec& s, MixLayout* layout = nullptr) {
  const uint16_t v = s.version > 34 ? 34 : s.version;
  Bytes b;
  std::vector<size_t> marks;
  auto mark = [&] { marks.push_back(b.size()); };
  mark();
  Put16(b, s.version);
  mark();
  PutText(b, s.mixName);
  mark();
  PutText(b, s.songName);
  mark();
  PutFloat(b, s.tempo);
  for (uint8_t x : {s.byteA, s.byteB, s.sampleSync, s.byteC}) {
    mark();
    Put8(b, x);
  }
  mark();
  Put16(b, s.beatsPerBar);
  mark();
  Put16(b, s.masterLength);
  mark();
  PutFloat(b, s.levelDrop);
  mark();
  Put8(b, s.byteD);
  mark();
  Put8(b, s.byteE);
  mark();
  Put16(b, s.keyWord);
  for (const std::string* t : {&s.trackFolder, &s.extraFile, &s.extraPath}) {
    mark();
    PutText(b, *t);
  }
  mark();
  Put32(b, s.relativePaths);
  const size_t slotsStart = b.size();
  for (const SlotSpec& r : s.slots) {
    mark();
    PutText(b, r.fileName);
    mark();
    PutText(b, r.path);
    mark();
    Put16(b, r.transpose);
    for (double d : {r.importTempo, r.reservedFloat, r.pitchRatio, r.stretchRatio}) {
      mark();
      PutDouble(b, d);
    }
    for (uint32_t w : {r.sampleSync, r.reservedValue, r.pitchToTempo, r.stretchToTempo}) {
      mark();
      Put32(b, w);
    }
    mark();
    Put8(b, r.pan);
    mark();
    Put8(b, r.volume);
    mark();
    Put16(b, r.swing);
    mark();
    Put32(b, r.timeOffset);
    if (v >= 29) {
      mark();
      Put32(b, r.playback);
    }
    if (v >= 30) {
      mark();
      Put32(b, r.loopLength);
    }
    if (v == 32) {
      mark();
      Put32(b, r.tickValue);
    }
    if (v >= 28) {
      mark();
      for (double d : r.effectValues) PutDouble(b, d);
      mark();
      for (uint16_t w : r.effectWords) Put16(b, w);
    }
    if (v >= 31) {
      mark();
      Put16(b, r.effectNameCount ? r.effectNameCount : static_cast<uint16_t>(r.effectNames.size()));
      for (const std::string& name : r.effectNames) PutText(b, name);
    }
  }
  const size_t recordingStart = b.size();
  mark();
  Put16(b, 0);  // the recording: no events
  Put16(b, 2);  // and its version word
  mark();
  CMidiDelay delay;
  const Bytes delayBytes = StreamOf(delay);
  b.insert(b.end(), delayBytes.begin(), delayBytes.end());
  mark();
  for (int i = 0; i < 79 * 8; ++i) Put16(b, static_cast<uint16_t>(s.snapshotWord));
  mark();
  const Bytes prefs = PreferencesMixStream();
  b.insert(b.end(), prefs.begin(), prefs.end());
  mark();
  Put32(b, s.loopMixes);
  mark();
  Put16(b, s.wordF);
  mark();
  Put32(b, s.valueG);
  mark();
  Put32(b, s.valueH);
  const size_t presetsStart = b.size();
  mark();
  const Bytes presets = s.presets.empty() ? EmptyPresetsBlock() : s.presets;
  b.insert(b.end(), presets.begin(), presets.end());
  const size_t presetsEnd = b.size();
  if (v >= 33) {
    for (int i = 0; i < 16; ++i) {
      mark();
      Put32(b, s.wavUseTempo);
      Put32(b, 1);
      Put32(b, 1);
      PutFloat(b, s.wavTempo);
      Put32(b, 4);
    }
  }
  if (v >= 34) {
    mark();
    Put32(b, s.exportLoop);
  }
  mark();
  if (layout) {
    layout->boundaries = marks;
    layout->slotsStart = slotsStart;
    layout->recordingStart = recordingStart;
    layout->presetsStart = presetsStart;
    layout->presetsEnd = presetsEnd;
  }
  return b;
}

// An old-layout file (version 1 or 9): the parts as their classes store them (made in CurrentPool),
// the sample streams given, the MIDI delay, then `pictures` pictures of the test's own form (the word
// 0xABCD), the 8-byte tails of the pairs, and the names when all 133 + 28 pictures are there.
inline Bytes BuildOldMixFile(uint16_t version, int pictures, const std::string& mixName, float tempo,
                             const std::vector<Bytes>& samples = {}) {
  Bytes b;
  Put16(b, version);
  auto part = [&](auto& object) {
    const Bytes bytes = StreamOf(object);
    b.insert(b.end(), bytes.begin(), bytes.end());
  };
  {
    CTrack master;
    part(master);
    CBreakTrack breakTrack;
    part(breakTrack);
    for (int i = 0; i < 16; ++i) {
      CTrack phrase;
      part(phrase);
      CDirectionTrack direction;
      part(direction);
    }
    CTrack second;
    part(second);
  }
  // The sample list: the first element carries the class record, the others its index (1).
  Put16(b, static_cast<uint16_t>(samples.size()));
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i == 0) {
      Put16(b, 0xFFFF);
      Put16(b, 9);
      Put16(b, 7);
      const std::string name = "CSample";
      b.insert(b.end(), name.begin(), name.end());
    } else {
      Put16(b, 0x8001);
    }
    b.insert(b.end(), samples[i].begin(), samples[i].end());
  }
  CMidiDelay delay;
  part(delay);
  int left = pictures;
  auto picture = [&] {
    if (left <= 0) return false;
    --left;
    Put16(b, 0xABCD);
    return true;
  };
  for (int i = 0; i < 133; ++i) {
    if (!picture()) return b;
  }
  for (int pairs : {6, 8}) {
    for (int i = 0; i < pairs; ++i) {
      if (!picture() || !picture()) return b;
      for (int k = 0; k < 8; ++k) Put8(b, 0);
    }
  }
  PutText(b, mixName);
  PutText(b, "Old Song");
  PutFloat(b, tempo);
  for (uint8_t x : {uint8_t(0), uint8_t(0), uint8_t(1), uint8_t(1)}) Put8(b, x);
  Put16(b, 4);
  Put16(b, 0);
  PutFloat(b, 0.0f);
  return b;
}

// The picture reader the old-layout tests install in place of the skin's.
inline bool ReadTestPicture(CArchive& ar) {
  uint16_t word = 0;
  ar >> word;
  return word == 0xABCD;
}

}  // namespace mixfile_test
