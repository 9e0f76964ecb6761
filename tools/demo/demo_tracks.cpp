// From a slot's description to a studio track, from a mix's to a song, and both onto disk through
// the studio's own writers.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/win/paths.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/song.h"
#include "song/track.h"
#include "song/track_file.h"
#include "song/trk.h"
#include "tools/demo/demo_content.h"

namespace demo {

namespace {

constexpr uint32_t kTicksPerBar = 4 * kTicksPerBeat;
constexpr BYTE kNoteOn = 0x90;
constexpr BYTE kNoteOff = 0x80;
constexpr BYTE kReleaseVelocity = 64;
// Room for the largest demo mix, with the song's own parts.
constexpr DWORD kMixPoolBytes = 96u << 20;

struct Event {
  uint32_t tick;
  BYTE status;
  BYTE note;
  BYTE value;
};

// The phrase as a memory track: note-offs before note-ons at the same tick, so a note struck again
// ends first; no note-off reaches past the loop.
void WritePhrase(CMemMidiFile& data, const DemoSlot& slot) {
  const uint32_t loop = static_cast<uint32_t>(slot.bars) * kTicksPerBar;
  std::vector<Event> events;
  for (const DemoNote& n : slot.notes) {
    if (n.tick >= loop) continue;
    events.push_back({n.tick, kNoteOn, n.note, n.velocity});
    events.push_back({std::min(n.tick + n.length, loop - 1), kNoteOff, n.note, kReleaseVelocity});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.status == kNoteOff && b.status != kNoteOff;
  });
  data.Reset(0, 1, CMemMidiFile::kDivision);
  for (const Event& e : events) {
    const BYTE bytes[3] = {e.status, e.note, e.value};
    data.WriteShortEvent(e.tick, bytes);
  }
  data.FinishTrack();
  data.SetLoaded(1);
}

// A sample answering on its one note at its own pitch, centred.
CSample* MakeSample(const DemoSound& sound, const CString& trackName) {
  CSample proto;
  proto.SetRate(44100);
  proto.SetMarker(CSample::kCurrentLayout);
  proto.SetFineTune(63);
  proto.SetLowKey(sound.note);
  proto.SetHighKey(sound.note);
  proto.SetRootKey(sound.note);
  proto.SetKeyTracking(0);
  proto.SetStoredPan(CSample::kStoredPanCentre);
  const std::string file = std::string(trackName.c_str()) + " " + std::to_string(sound.note) + ".wav";
  proto.SetFileName(file.c_str());
  CSample* sample = proto.Clone(const_cast<int16_t*>(sound.audio.data()),
                                static_cast<uint32_t>(sound.audio.size() * sizeof(int16_t)), 0);
  if (!sample) return nullptr;
  sample->SetHeaderWord(CSample::kPlaybackRateOffset, 44100);
  sample->SetHeaderWord(CSample::kBitsOffset, 16);
  sample->SetHeaderWord(CSample::kChannelsOffset, 1);
  sample->SetVolume(99);
  sample->SetPan(sample->GetPan127());
  return sample;
}

bool MakeFolder(const CString& windowsFolder) {
  std::string host;
  if (!WindowsPathToLinux(windowsFolder.c_str(), host)) return false;
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  return std::filesystem::is_directory(host, ec);
}

}  // namespace

CString DemoTrackName(const DemoMix& mix, int slot) {
  return CString((mix.name + " " + mix.slots[static_cast<size_t>(slot & 15)].part).c_str());
}

CString DemoTrackFolder(const std::string& root, const DemoMix& mix) {
  return CString((root + "\\" + kContentTrackFolder + "\\" + mix.name).c_str());
}

CString DemoTrackPath(const std::string& root, const DemoMix& mix, int slot) {
  return DemoTrackFolder(root, mix) + "\\" + DemoTrackName(mix, slot) + ".trk";
}

CString DemoMixPath(const std::string& root, const DemoMix& mix) {
  return CString((root + "\\" + kContentMixFolder + "\\" + mix.name + ".mix").c_str());
}

CTrk* MakeDemoTrack(const DemoMix& mix, int slot) {
  const DemoSlot& s = mix.slots[static_cast<size_t>(slot & 15)];
  const CString name = DemoTrackName(mix, slot);
  const DWORD loop = static_cast<DWORD>(s.bars) * kTicksPerBar;

  auto* direction = new CDirectionTrack;
  WritePhrase(*direction->GetMidiFile(), s);
  direction->SetLoopLength(loop);
  direction->SetName(name);
  // The phrase plays as it stands, in time with the song: engaging a slot joins its loop where the
  // song is, so every slot stays in step with the others.
  direction->SetTriggerMode(0);
  direction->SetPhraseMode(0);
  direction->SetNoteOffMarker(s.ring ? 1 : 0);
  direction->SetLoaded(1);
  for (int other : s.excludes) direction->SetExclusion(other, 1);

  auto* phrase = new CTrack;
  phrase->GetMidiFile()->Reset(0, 1, CMemMidiFile::kDivision);
  phrase->GetMidiFile()->SetLoaded(1);
  phrase->SetLoopLength(loop);
  phrase->SetLoaded(1);

  auto* track = new CTrk;
  track->SetDirectionTrack(direction);
  track->SetTrack(phrase);
  track->SetName(name);
  track->SetTempo(mix.tempo);
  track->SetFileTempo(mix.tempo);
  track->SetLengthTempo(mix.tempo);
  for (const DemoSound& sound : s.sounds) {
    CSample* sample = MakeSample(sound, name);
    if (sample) track->GetSamples().Add(sample);
  }
  track->SetVolumeAndLevel(s.volume);
  track->SetPan(s.pan);
  track->SetSwing(s.swing);
  track->SetLevelFactor(direction->GetMidiFile()->GetVelocityScale());
  track->SetLoaded(1);
  track->ClearState();
  track->SetHasContent();
  track->UpdateSampleLengths();
  return track;
}

CSong* MakeDemoSong(const DemoMix& mix, const std::string& contentRoot) {
  auto* song = new CSong;
  song->SetTempo(mix.tempo, 0);
  song->SetMixName(CString(mix.name.c_str()));
  song->SetSongName(CString(mix.name.c_str()));
  for (int slot = 0; slot < kSlots; ++slot) {
    CTrk* track = MakeDemoTrack(mix, slot);
    track->SetPath(DemoTrackPath(contentRoot, mix, slot));
    song->SetTrack(track, static_cast<SHORT>(slot), 0);
    // Placing a track may give it the slot's default pan; the mix keeps its own.
    track->SetPan(mix.slots[static_cast<size_t>(slot)].pan);
  }
  song->SetCurrentTrack(0);
  return song;
}

int WriteDemoContent(const std::vector<DemoMix>& mixes, const std::string& writeRoot,
                     const std::string& contentRoot) {
  int failures = 0;
  for (const DemoMix& mix : mixes) {
    CVGlobal pool;
    if (!pool.ReserveMemoryPool(kMixPoolBytes)) {
      std::fprintf(stderr, "demo: no memory for the mix %s\n", mix.name.c_str());
      failures += kSlots + 1;
      continue;
    }
    {
      CPoolGuard guard(&pool);
      CSong* song = MakeDemoSong(mix, contentRoot);
      const bool folders = MakeFolder(DemoTrackFolder(writeRoot, mix)) &&
                           MakeFolder(CString((writeRoot + "\\" + kContentMixFolder).c_str()));
      for (int slot = 0; slot < kSlots; ++slot) {
        const CString target = DemoTrackPath(writeRoot, mix, slot);
        CTrk* track = song->GetSlotTrack(slot);
        // The writer leaves the track as it was (its channel, its switches), so the song keeps it.
        if (!folders || !track || WriteTrackFile(track, target, mix.tempo) != 0) {
          std::fprintf(stderr, "demo: could not write %s\n", target.c_str());
          ++failures;
        }
      }
      if (!SaveDemoMix(*song, DemoMixPath(writeRoot, mix))) {
        std::fprintf(stderr, "demo: could not write the mix %s\n", mix.name.c_str());
        ++failures;
      }
      delete song;
    }
    pool.FreeMemoryPool();
  }
  return failures;
}

}  // namespace demo
