// Track files built byte by byte for the track-file tests and the fuzz seeds, independently of the
// writer: every field of the layout at every version, the sample array with tags written by hand (so
// a wrong class, a null or a reference can stand in it), the offsets where fields begin, and the
// information trailer in its enciphered form.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/track.h"
#include "song/track_info.h"

namespace trackfile_test {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
inline void PutDouble(Bytes& b, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  Put32(b, static_cast<uint32_t>(bits));
  Put32(b, static_cast<uint32_t>(bits >> 32));
}
// The framework's counted string (lengths below 0xFFFE).
inline void PutText(Bytes& b, const std::string& s) {
  if (s.size() < 255) {
    Put8(b, static_cast<uint8_t>(s.size()));
  } else {
    Put8(b, 0xFF);
    Put16(b, static_cast<uint16_t>(s.size()));
  }
  b.insert(b.end(), s.begin(), s.end());
}

// A sample's stream: the fixed fields, then a block of a 300-byte header and `frames` 16-bit frames.
struct SampleSpec {
  uint32_t rate = 44100;
  uint16_t fineTune = 63;
  uint8_t channel = 5;
  uint8_t volume = 99;
  uint8_t lowKey = 21;
  uint8_t highKey = 108;
  uint8_t keptByte = 99;
  uint8_t storedPan = 99;
  uint32_t keptValue = 0x01020304;
  uint8_t rootKey = 60;
  uint16_t keptWord1 = 7;
  uint16_t keptWord2 = 99;
  uint8_t keyTracking = 1;
  std::string directory = "C:\\Sounds\\";
  std::string fileName = "beat.wav";
  int frames = 32;
  int16_t first = 100;
};

inline Bytes SampleStream(const SampleSpec& s) {
  const uint32_t audio = static_cast<uint32_t>(s.frames) * 2;
  Bytes b;
  Put32(b, 300 + audio);
  Put32(b, s.rate);
  Put16(b, 0xFFFF);
  Put16(b, s.fineTune);
  for (uint8_t v :
       {s.channel, uint8_t(63), s.volume, s.lowKey, s.highKey, s.keptByte, s.storedPan, uint8_t(0)})
    Put8(b, v);
  Put32(b, s.keptValue);
  Put8(b, s.rootKey);
  Put16(b, s.keptWord1);
  Put16(b, s.keptWord2);
  Put8(b, s.keyTracking);
  char name[80] = {};
  std::strncpy(name, s.directory.c_str(), 79);
  b.insert(b.end(), name, name + 80);
  std::memset(name, 0, sizeof name);
  std::strncpy(name, s.fileName.c_str(), 79);
  b.insert(b.end(), name, name + 80);
  Bytes header(300, 0);
  auto at = [&](size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  at(16, audio);
  at(48, 0x7FFF7FFF);
  at(56, s.rate);
  at(60, 16);
  at(64, 1);
  at(72, 0x8001);
  b.insert(b.end(), header.begin(), header.end());
  for (int i = 0; i < s.frames; ++i) Put16(b, static_cast<uint16_t>(s.first + i * 3));
  return b;
}

// The stream a phrase part writes of itself.
template <class Part>
Bytes PartStream(Part& part) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  part.Serialize(ar);
  ar.Close();
  return mem.CopyContents();
}

// A slot phrase and a direction track with settings unlike the defaults; made in the current pool.
inline void FillParts(CTrack& track, CDirectionTrack& direction) {
  auto fill = [](CMemMidiFile& f, std::initializer_list<std::array<uint32_t, 4>> events) {
    f.Reset(0, 1, 480);
    for (const auto& e : events) {
      const BYTE bytes[3] = {static_cast<BYTE>(e[1]), static_cast<BYTE>(e[2]), static_cast<BYTE>(e[3])};
      f.WriteShortEvent(e[0], bytes);
    }
    f.FinishTrack();
  };
  fill(*track.GetMidiFile(), {{0, 0x93, 72, 90}, {240, 0x83, 72, 64}, {480, 0xC3, 5, 0}});
  fill(*direction.GetMidiFile(),
       {{0, 0x90, 60, 100}, {480, 0x80, 60, 64}, {960, 0x90, 62, 80}, {1200, 0x80, 62, 0}});
  track.SetLoopLength(1920);
  track.SetRemapChannel(3);
  track.SetVelocityOffset(-4);
  track.SetNoteOffMarker(1);
  track.SetReleaseMarker(0);
  direction.SetLoopLength(3840);
  direction.SetRemapChannel(2);
  direction.SetLoop(0);
  direction.SetName("Groove");
  direction.SetSlotNumber(7);
  direction.SetTriggerMode(3);
  direction.SetReserved(0, 11);
  direction.SetReserved(1, 12);
  direction.SetPhraseMode(2);
  direction.SetHoldTime(90);
  direction.SetGrid(120);
  direction.SetChordWindow(60);
  direction.SetCaptureGap(480);
  direction.SetExclusion(4, -1);
  direction.SetExclusion(9, 2);
}

// The class record of an element of the sample array.
struct ElementTag {
  enum Kind { kSample, kClass, kNull, kReference } kind = kSample;
  std::string className = "CSample";  // kClass: a new class record with this name and schema
  uint16_t schema = 9;
};

// Every field of a track file; `version` decides which are written. Values are unlike the defaults.
struct TrackFileSpec {
  uint16_t version = 8;
  uint32_t memorySize = 4000;
  uint16_t fromAudio = 0;
  double tempo = 100.0;
  uint16_t bits = 16;
  uint16_t rate = 22050;
  uint8_t volume = 80;
  uint8_t pan = 70;
  uint16_t storedWord = 0x1234;
  int16_t transpose = 3;
  uint16_t swing = 60;
  int32_t timeOffset = -12;
  int32_t pitchToTempo = 0;
  int32_t stretchToTempo = 1;
  int32_t storedDWord = 0x55667788;
  int32_t tempoSync = 1;
  double stored0 = 2.5;
  double stored1 = -3.25;
  double pitchRatio = 1.5;
  double stretchRatio = 0.5;
  Bytes track;      // the slot phrase's stream
  Bytes direction;  // the direction track's stream
  std::vector<double> params = std::vector<double>(253, 0.0);
  double autoPan = 12.0;
  double randomLow = -3.0;
  double randomHigh = 5.0;
  std::array<uint16_t, 25> words = {};
  std::string info9 = "nine";   // version 9, before the samples
  std::string info8 = "eight";  // version 8 with the last effect word set, after the samples
  bool writeInfo8 = true;
  // The array's count as written (by default the number of elements), and the elements.
  int64_t count = -1;
  std::vector<ElementTag> tags;
  std::vector<Bytes> samples;
  Bytes trailer;
};

// The file's bytes; `boundaries` (when given) gets the offset at which every field begins.
inline Bytes BuildTrackFile(const TrackFileSpec& s, std::vector<size_t>* boundaries = nullptr) {
  Bytes b;
  auto mark = [&] {
    if (boundaries) boundaries->push_back(b.size());
  };
  const uint16_t v = s.version;
  mark(), Put16(b, v);
  mark(), Put32(b, s.memorySize);
  mark(), Put16(b, s.fromAudio);
  mark(), PutDouble(b, s.tempo);
  mark(), Put16(b, s.bits);
  if (v >= 5) mark(), Put16(b, s.rate);
  mark(), Put8(b, s.volume);
  mark(), Put8(b, s.pan);
  mark(), Put16(b, s.storedWord);
  mark(), Put16(b, static_cast<uint16_t>(s.transpose));
  mark(), Put16(b, s.swing);
  mark(), Put32(b, static_cast<uint32_t>(s.timeOffset));
  if (v >= 6) {
    mark(), Put32(b, static_cast<uint32_t>(s.pitchToTempo));
    mark(), Put32(b, static_cast<uint32_t>(s.stretchToTempo));
    mark(), Put32(b, static_cast<uint32_t>(s.storedDWord));
    mark(), Put32(b, static_cast<uint32_t>(s.tempoSync));
  }
  if (v >= 7) {
    mark(), PutDouble(b, s.stored0);
    mark(), PutDouble(b, s.stored1);
    mark(), PutDouble(b, s.pitchRatio);
    mark(), PutDouble(b, s.stretchRatio);
  }
  mark(), b.insert(b.end(), s.track.begin(), s.track.end());
  mark(), b.insert(b.end(), s.direction.begin(), s.direction.end());
  if (v >= 7) {
    for (double p : s.params) mark(), PutDouble(b, p);
    mark(), PutDouble(b, s.autoPan);
    mark(), PutDouble(b, s.randomLow);
    mark(), PutDouble(b, s.randomHigh);
    for (uint16_t w : s.words) mark(), Put16(b, w);
  }
  if (v == 9) mark(), PutText(b, s.info9);
  mark();
  const uint64_t count = s.count >= 0 ? static_cast<uint64_t>(s.count) : s.samples.size();
  if (count < 0xFFFF) {
    Put16(b, static_cast<uint16_t>(count));
  } else {
    Put16(b, 0xFFFF);
    Put32(b, static_cast<uint32_t>(count));
  }
  bool classWritten = false;
  uint16_t nextIndex = 1;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const ElementTag tag = i < s.tags.size() ? s.tags[i] : ElementTag{};
    mark();
    switch (tag.kind) {
      case ElementTag::kSample:
        if (!classWritten) {
          Put16(b, 0xFFFF);
          Put16(b, 9);
          Put16(b, 7);
          b.insert(b.end(), {'C', 'S', 'a', 'm', 'p', 'l', 'e'});
          classWritten = true;
          ++nextIndex;
        } else {
          Put16(b, 0x8001);
        }
        ++nextIndex;
        break;
      case ElementTag::kClass:
        Put16(b, 0xFFFF);
        Put16(b, tag.schema);
        Put16(b, static_cast<uint16_t>(tag.className.size()));
        b.insert(b.end(), tag.className.begin(), tag.className.end());
        nextIndex += 2;
        break;
      case ElementTag::kNull:
        Put16(b, 0);
        continue;
      case ElementTag::kReference:
        Put16(b, static_cast<uint16_t>(nextIndex - 1));
        continue;
    }
    b.insert(b.end(), s.samples[i].begin(), s.samples[i].end());
  }
  if (v == 8 && s.words[24] != 0 && s.writeInfo8) mark(), PutText(b, s.info8);
  if (!s.trailer.empty()) mark(), b.insert(b.end(), s.trailer.begin(), s.trailer.end());
  return b;
}

// A trailer block: a 0, the length (a byte, or 255 and a 16-bit length), the enciphered text.
inline Bytes Trailer(const std::string& text, bool longForm = false) {
  const CString enciphered = EncipherTrackInfoText(CString(text));
  Bytes b{0};
  if (longForm || text.size() >= 255) {
    Put8(b, 255);
    Put16(b, static_cast<uint16_t>(text.size()));
  } else {
    Put8(b, static_cast<uint8_t>(text.size()));
  }
  const std::string_view bytes = enciphered.view();
  b.insert(b.end(), bytes.begin(), bytes.end());
  return b;
}

}  // namespace trackfile_test
