// WAV import, per-note samples, the preview pump and the effect chain of a track.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/state/shell_state.h"
#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "audio/synth/synth.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/win/files.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "platform/win/temp_files.h"
#include "platform/win/wintime.h"
#include "resources/format.h"
#include "services/messages.h"
#include "services/pools.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/midi_event.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/track_file.h"
#include "song/trk.h"

namespace {

constexpr UINT kUnrecognizedWav = 157;
constexpr UINT kWavTooBig = 845;
constexpr UINT kTroubleStereo = 846;
constexpr UINT kTroubleMono = 847;
constexpr UINT kStereoSplitError = 844;
constexpr UINT kTooManySamples = 243;
constexpr UINT kOutOfMemory = 68;
constexpr UINT kChainTooLong = 60300;

// What a stored chain may make of a track: the audio it had times kChainGrowth, plus room for tails.
// Before each effect the chain asks whether the most that effect can make (a stretch of at most
// kMaxStretchRatio and a tail of kEffectTailSeconds on every sample) still fits, so that no chain of
// stretches and tails grows a track without bound, whatever a file stores.
constexpr double kChainGrowth = 16.0;
constexpr double kChainAllowanceBytes = 8.0 * 1024 * 1024;
constexpr double kEffectTailSeconds = 20.0;

double AudioBytes(const CTrk& track) {
  double total = 0;
  for (int i = 0; i < track.GetSampleCount(); ++i) {
    const CSample* sample = track.GetSample(i);
    if (sample && sample->GetData()) total += sample->GetDataLength();
  }
  return total;
}

// The most audio one effect can leave in the track.
double MostAfterOneEffect(const CTrk& track) {
  double total = 0;
  for (int i = 0; i < track.GetSampleCount(); ++i) {
    const CSample* sample = track.GetSample(i);
    if (!sample) continue;
    const double bytes = sample->GetData() ? sample->GetDataLength() : 0;
    total += bytes * kMaxStretchRatio + kEffectTailSeconds * sample->GetRate() * 2.0;
  }
  return total;
}

constexpr BYTE kNoteOn[3] = {0x90, 60, 127};
constexpr BYTE kNoteOff[3] = {0x80, 60, 127};
constexpr int kLeftKey = 60;
constexpr int kRightKey = 127;
constexpr int kRightPan = 198;
// A block of 64 frames at 44100 Hz, in milliseconds.
constexpr double kBlockMs = 1.4512471655328798;
// How long the drain after a preview waits for the released voices to end (a release lasts about
// 50 ms): a device that no longer plays would keep them for ever.
constexpr DWORD kPreviewDrainMs = 250;

CTrk::EffectRunner g_effect_runner = nullptr;

// What the sound library says of a file: seconds, channels and rate; false when it cannot be opened
// or read as sound.
struct SoundFileFacts {
  double seconds = 0.0;
  int channels = 0;
  double rate = 0.0;
};

enum class OpenResult { kOk, kNotFound, kBadFormat };

OpenResult ProbeSoundFile(const CString& path, SoundFileFacts& facts) {
  std::string host;
  bool existed = false;
  std::error_code ec;
  if (!WindowsPathToLinux(path.c_str(), host, &existed) || !existed ||
      !std::filesystem::is_regular_file(host, ec))
    return OpenResult::kNotFound;
  AudioObject* object = AudioObjectOpenFile(path.c_str());
  if (!object) return OpenResult::kNotFound;
  const int32_t error = AudioObjectGetError(object);
  if (error != 0) {
    AudioObjectDestroy(object);
    return OpenResult::kBadFormat;
  }
  facts.seconds = AudioObjectGetDuration(object);
  facts.channels = AudioObjectGetChannels(object);
  facts.rate = AudioObjectGetRate(object);
  AudioObjectDestroy(object);
  return OpenResult::kOk;
}

// A new empty file in the user's temporary folder; its Windows name in `name`.
bool UniqueTemporaryName(const char* stem, CString& name) {
  std::string host;
  std::FILE* file = CreateUserTempFile(stem, ".wav", &host);
  if (!file) return false;
  std::fclose(file);
  name = CString(LinuxPathToWindows(host).c_str());
  return true;
}

// The sample answering (channel, note) as the synthesiser's key map would have it: the first loaded
// sample of that channel whose keys hold the note.
CSample* SampleForKey(const CObArray& samples, int channel, int note) {
  for (int i = 0; i < samples.GetSize(); ++i) {
    CSample* sample = dynamic_cast<CSample*>(samples.GetAt(i));
    if (!sample || !sample->IsLoaded()) continue;
    if (sample->GetChannel() == channel && sample->GetLowKey() <= note && note <= sample->GetHighKey())
      return sample;
  }
  return nullptr;
}

int FirstSampleChannel(const CTrk& track) {
  const CSample* first = track.GetSample(0);
  return first ? first->GetChannel() : 0;
}

// Bytes the part needs once each note-on up to `tick` has its own sample, and the notes counted;
// -1 when a note-on has no sample.
int64_t ExpandedSize(const CTrk& track, CTrack* part, DWORD tick, int& notes) {
  notes = 0;
  if (!part || !part->GetMidiFile()) return 0;
  if (track.IsImported()) return 0;
  CMemMidiFile& data = *part->GetMidiFile();
  int64_t size = part->GetMemorySize();
  if (data.Rewind() != 0) return size;
  const int channel = FirstSampleChannel(track);
  DWORD time = 0;
  BYTE bytes[3] = {};
  while (data.ReadShortEvent(time, bytes) == 0 && time <= tick) {
    if ((bytes[0] & 0xF0) != 0x90) continue;
    const CSample* sample = SampleForKey(track.GetSamples(), channel, bytes[1]);
    if (!sample) return -1;
    size += static_cast<int64_t>(sample->GetDataLength()) + CTrk::kSampleObjectBytes;
    ++notes;
  }
  return size;
}

// Writes into `out` the phrase of `source` up to `tick` whose note-ons play clones of their samples on
// keys from `key` on (appended to `clones`); false when a clone cannot be had or a key would pass 127.
// The new part owns `out`, made with it, so that its pool destroys them in the order they were made.
bool RebuildPart(const CTrk& track, CMemMidiFile& source, DWORD tick, CObArray& clones, int key,
                 CMemMidiFile* out) {
  if (!out) return false;
  out->Reset(0, 1, 480);
  const int channel = FirstSampleChannel(track);
  int offKey = key;
  if (source.Rewind() == 0) {
    CMidiEvent event;
    while (source.ReadEvent(event) == 0 && event.GetTime() <= tick) {
      if (event.GetCommand() == 0x90) {
        const CSample* sample = SampleForKey(track.GetSamples(), channel, event.GetData1());
        if (!sample) return false;
        if (key > 127) {
          ShowMessage(kTooManySamples);
          return false;
        }
        CSample* clone = sample->Clone(nullptr, 0, 0);
        if (!clone) return false;
        clone->SetLowKey(key);
        clone->SetHighKey(key);
        clones.Add(clone);
        event.SetData1(static_cast<BYTE>(key++));
      } else if (event.GetCommand() == 0x80) {
        if (offKey > 127) {
          ShowMessage(kTooManySamples);
          return false;
        }
        event.SetData1(static_cast<BYTE>(offKey++));
      }
      out->WriteEvent(event);
    }
  }
  out->FinishTrack();
  return true;
}

void DeleteClones(CObArray& clones) {
  for (int i = 0; i < clones.GetSize(); ++i) delete clones.GetAt(i);
  clones.RemoveAll();
}

// Reads one mono file through a WAV sample in `scratch` and clones it into the track's pool.
struct ImportedChannel {
  CSample* copy = nullptr;
  float tempo = 0.0f;
  int error = 0;
};

}  // namespace

void CTrk::SetEffectRunner(EffectRunner runner) { g_effect_runner = runner; }

CTrk::EffectRunner CTrk::GetEffectRunner() { return g_effect_runner; }

// ---- WAV import ----

namespace {

// The import shared by ImportWav and ImportWavAtTempo: `beats` above 0 fixes the loop in beats and
// computes the tempo, else `tempo` is given and the loop follows the sample.
int ImportSoundFile(CTrk& track, const CString& path, double beats, double givenTempo) {
  const int halve = track.GetBitsPerSample() == 16 ? 1 : 0;
  SoundFileFacts facts;
  const OpenResult opened = ProbeSoundFile(path, facts);
  CString errorText = path;
  errorText += " not found.\n";
  if (opened == OpenResult::kNotFound) {
    track.SetInfoText(errorText);
    ShowMessageText(errorText.c_str());
    return -2;
  }
  // A file without sound (or one claiming more channels than a pair) has no tempo to give.
  if (opened == OpenResult::kBadFormat || !(facts.seconds > 0.0) || !std::isfinite(facts.seconds) ||
      facts.channels < 1 || facts.channels > 2) {
    track.SetInfoText(errorText);
    ShowMessage(kUnrecognizedWav);
    return -2;
  }
  // The pool holds the samples as 16-bit audio at the rate they keep (44.1 kHz at least) with the
  // reader's padding, and the parts of the track.
  const double rate = std::max(facts.rate, 44100.0);
  const double estimate = facts.seconds * rate * 2.0 + CSample::kLoadPadding + CSample::kHeaderBytes;
  const double poolBytes = std::trunc(estimate) * facts.channels + 4096.0 +
                           2.0 * (sizeof(CSample) + sizeof(CWavSample) + 64 * kPoolChunkAlignment) +
                           sizeof(CTrack) + sizeof(CDirectionTrack) + 2 * sizeof(CMemMidiFile) +
                           64 * kPoolChunkAlignment;
  if (poolBytes > 0xFFFFFFF0u) {
    ShowMessage(kWavTooBig);
    return -1;
  }
  CVGlobal* const earlier = CurrentPool;
  CVGlobal* trackPool = nullptr;
  if (track.HasOwnPool()) {
    trackPool = new CVGlobal;
    if (!trackPool->ReserveMemoryPool(static_cast<DWORD>(poolBytes))) {
      delete trackPool;
      ShowMessage(kWavTooBig);
      return -1;
    }
    track.SetMemoryPool(trackPool);
  }
  CVGlobal* const home = trackPool ? trackPool : earlier;
  // Whatever happens below, the pool current before is current again.
  CPoolGuard restore(home);

  CVGlobal scratch;
  if (!scratch.GAllocMemoryPool(static_cast<DWORD>(poolBytes))) {
    ShowMessage(kWavTooBig);
    return -1;
  }

  const bool stereo = facts.channels == 2;
  // Each channel goes through a file of its own that no other import (or program) shares.
  CString leftName, rightName;
  if (stereo &&
      (!UniqueTemporaryName("plivex-left", leftName) || !UniqueTemporaryName("plivex-right", rightName))) {
    if (!leftName.IsEmpty()) DeleteFileA(leftName.c_str());
    ShowMessage(kTroubleStereo);
    return -2;
  }
  std::vector<CString> files;
  if (stereo) {
    if (CTrk::SplitStereoFile(path, leftName, rightName) != 0) {
      DeleteFileA(leftName.c_str());
      DeleteFileA(rightName.c_str());
      return -2;
    }
    files = {leftName, rightName};
  } else {
    files = {path};
  }
  auto removeTemporary = [&] {
    if (!stereo) return;
    DeleteFileA(leftName.c_str());
    DeleteFileA(rightName.c_str());
  };

  float tempo = static_cast<float>(givenTempo);
  std::vector<CSample*> copies;
  for (size_t i = 0; i < files.size(); ++i) {
    CurrentPool = &scratch;
    CWavSample* wav = new CWavSample;
    int error = wav ? wav->LoadWav(files[i].c_str()) : -1;
    if (error == 0 && !(wav->GetDurationSeconds() > 0.0)) error = -3;
    if (error != 0) {
      if (wav) track.SetInfoText(track.GetInfoText() + wav->GetErrorText());
      delete wav;
      CurrentPool = home;
      for (CSample* copy : copies) delete copy;
      removeTemporary();
      ShowMessage(stereo ? kTroubleStereo : kTroubleMono);
      return error;
    }
    if (beats > 0.0) tempo = static_cast<float>(std::trunc(beats * 60.0 / wav->GetDurationSeconds() + 0.5));
    track.SetTempo(tempo);
    track.SetFileTempo(tempo);
    track.SetLengthTempo(tempo);
    wav->SetTempo(tempo, 480, halve);
    wav->SetMarker(CSample::kCurrentLayout);
    CurrentPool = home;
    CSample* copy = wav->Clone(nullptr, 0, 0);
    CurrentPool = &scratch;
    delete wav;
    CurrentPool = home;
    if (!copy) {
      for (CSample* c : copies) delete c;
      removeTemporary();
      ShowMessage(kWavTooBig);
      return -1;
    }
    if (stereo) {
      const int key = i == 0 ? kLeftKey : kRightKey;
      copy->SetLowKey(key);
      copy->SetHighKey(key);
      copy->SetStoredPan(i == 0 ? 0 : kRightPan);
    }
    copies.push_back(copy);
  }
  CurrentPool = home;
  for (CSample* copy : copies) track.GetSamples().Add(copy);
  if (stereo) {
    copies[0]->SetStereo(1);
    copies[0]->SetPartner(copies[1]);
  }
  removeTemporary();

  try {
    CDirectionTrack* direction = new CDirectionTrack;
    if (!direction || !direction->GetMidiFile()) throw CMemoryException();
    delete track.GetDirectionTrack();
    track.SetDirectionTrack(direction);
    CMemMidiFile& phrase = *direction->GetMidiFile();
    direction->ClearMidi();
    phrase.WriteShortEvent(0, kNoteOn);
    const DWORD end =
        beats > 0.0 ? static_cast<DWORD>(beats * track.GetTicksPerBeat()) - 1 : copies[0]->GetCurrentLength();
    phrase.WriteShortEvent(end, kNoteOff);
    phrase.FinishTrack();
    direction->UpdateLoopLength();
    direction->SetTriggerMode(1);
    direction->SetHoldTime(0);
    direction->SetLoaded(1);
    phrase.SetLoaded(1);

    track.SetPitchRatio(1.0);
    track.SetStretchRatio(1.0);
    track.SetPitchToTempo(0);
    track.SetStretchToTempo(0);
    CTrack* slotPhrase = new CTrack;
    if (!slotPhrase) throw CMemoryException();
    delete track.GetTrack();
    track.SetTrack(slotPhrase);
  } catch (CMemoryException&) {
    ShowMessage(kWavTooBig);
    return -1;
  }
  track.SetPan(track.GetPan());
  track.SetVolume(75);
  track.SetLoaded(1);
  track.ClearState();
  track.SetHasContent();
  track.SetImported(1);
  track.SetPath(path);

  const DWORD loop = track.GetDirectionTrack()->GetLoopLength();
  for (int i = 0; i < track.GetSampleCount(); ++i) {
    if (CSample* sample = track.GetSample(i)) {
      sample->SetSyncTempo(track.GetTempo());
      sample->SetSyncLoop(loop);
    }
  }
  track.SetSampleTempoSync(1, track.GetTempo());
  track.GetDirectionTrack()->SetReleaseMarker(0);
  return 0;
}

void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A stereo pair goes back to one 16-bit stereo file, so that neither channel is lost; the audio without
// the reader's padding, the shorter channel padded with silence.
int WriteStereoWav(const CSample& left, const CSample& right, const CString& path) {
  auto frames = [](const CSample& s) -> uint32_t {
    const uint32_t length = s.GetData() ? s.GetDataLength() : 0;
    return (length - std::min(length, s.GetPadding())) / 2;
  };
  const uint32_t n = std::max(frames(left), frames(right));
  const uint32_t rate = left.GetRate() ? left.GetRate() : 44100;
  if (n > (0xFFFFFFF0u - 44) / 4) return -1;
  std::vector<uint8_t> bytes;
  bytes.reserve(44 + static_cast<size_t>(n) * 4);
  bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
  PutLE(bytes, 36 + n * 4, 4);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLE(bytes, 16, 4);
  PutLE(bytes, 1, 2);
  PutLE(bytes, 2, 2);
  PutLE(bytes, rate, 4);
  PutLE(bytes, rate * 4, 4);
  PutLE(bytes, 4, 2);
  PutLE(bytes, 16, 2);
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  PutLE(bytes, n * 4, 4);
  const uint32_t nl = frames(left);
  const uint32_t nr = frames(right);
  for (uint32_t i = 0; i < n; ++i) {
    PutLE(bytes, static_cast<uint16_t>(i < nl ? left.GetData()[i] : 0), 2);
    PutLE(bytes, static_cast<uint16_t>(i < nr ? right.GetData()[i] : 0), 2);
  }
  std::string host;
  if (!WindowsPathToLinux(path.c_str(), host)) return -1;
  CFile file;
  if (!file.Open(host.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return -1;
  try {
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Close();
  } catch (CException&) {
    file.Abort();
    return -1;
  }
  return 0;
}

}  // namespace

int CTrk::ImportWav(const CString& path, double beats) {
  if (!std::isfinite(beats) || beats <= 0.0 || beats > 65535.0) beats = 4.0;
  return ImportSoundFile(*this, path, beats, 0.0);
}

int CTrk::ImportWavAtTempo(const CString& path, double tempo) {
  if (!std::isfinite(tempo) || tempo <= 0.0) tempo = 120.0;
  return ImportSoundFile(*this, path, 0.0, tempo);
}

int CTrk::SplitStereoFile(const CString& source, const CString& left, const CString& right) {
  int code = 0;
  AudioObject* in = nullptr;
  AudioObject* outLeft = nullptr;
  AudioObject* outRight = nullptr;
  AudioFormat* format = nullptr;
  if (source.IsEmpty()) {
    code = 1;
  } else if (left.IsEmpty()) {
    code = 2;
  } else if (right.IsEmpty()) {
    code = 3;
  } else if (!(in = AudioObjectOpenFile(source.c_str()))) {
    code = 4;
  } else if (AudioObjectGetError(in) != 0) {
    code = 5;
  } else {
    format = AudioFormatCreate();
    AudioFormatSet(format, AudioObjectGetRate(in), AudioObjectGetSampleSize(in), kAudioEncodingUnset, 1);
    const int16_t kind = AudioObjectGetFileKind(in);
    if (!(outLeft = AudioObjectCreateFile(format, left.c_str(), kind))) {
      code = 6;
    } else if (AudioObjectGetError(outLeft) != 0) {
      code = 7;
    } else if (!(outRight = AudioObjectCreateFile(format, right.c_str(), kind))) {
      code = 8;
    } else if (AudioObjectGetError(outRight) != 0) {
      code = 9;
    }
  }
  int32_t status = code;
  if (code == 0) {
    status = AudioObjectSplitStereo(in, outLeft, outRight);
    const int32_t finishedLeft = AudioObjectFinish(outLeft);
    const int32_t finishedRight = AudioObjectFinish(outRight);
    if (status == 0) status = finishedLeft != 0 ? finishedLeft : finishedRight;
  }
  if (outRight) AudioObjectDestroy(outRight);
  if (outLeft) AudioObjectDestroy(outLeft);
  if (in) AudioObjectDestroy(in);
  if (format) AudioFormatDestroy(format);
  if (code != 0) {
    ShowMessageText(FormatStringId(kStereoSplitError, {code}).c_str());
    return 6;
  }
  if (status != 0) {
    ShowMessageText(FormatStringId(kStereoSplitError, {static_cast<int>(status)}).c_str());
    return 6;
  }
  return 0;
}

int CTrk::RetuneImportedSample() {
  CSample* first = GetSample(0);
  if (!first) return 0;
  first->SetTempo(GetTempo(), 480, GetBitsPerSample() == 16);
  CDirectionTrack* direction = GetDirectionTrack();
  if (!direction || !direction->GetMidiFile()) return 1;
  CMemMidiFile* phrase = direction->GetMidiFile();
  phrase->Reset(0, 1, 480);
  phrase->WriteShortEvent(0, kNoteOn);
  phrase->WriteShortEvent(first->GetCurrentLength(), kNoteOff);
  phrase->FinishTrack();
  direction->UpdateLoopLength();
  return 1;
}

// ---- Per-note samples ----

int CTrk::ExpandSamplesPerNote(DWORD tick) {
  if (!direction_) return 0;
  if (tick == 0) tick = direction_->GetLoopLength();
  if (imported_ || (expanded_ && expanded_tick_ == tick)) return 0;
  if (GetSampleCount() == 0) return -1;
  int x = 0;
  int y = 0;
  const int64_t b = ExpandedSize(*this, direction_, tick, x);
  const int64_t c = ExpandedSize(*this, track_, tick, y);
  // A note without a sample: nothing to copy, and no reason to speak of too many samples.
  if (b < 0 || c < 0) return -1;
  if (x + y > kMaxExpandedNotes) {
    ShowMessage(kTooManySamples);
    return -1;
  }
  if (x + y == 1) return 0;

  CVGlobal* pool = nullptr;
  if (private_pool_mode_) {
    const double bytes = std::trunc(static_cast<double>(b + c) * 1.1) + 2.0 * sizeof(CDirectionTrack) +
                         4.0 * sizeof(CMemMidiFile) +
                         (x + y + 8) * (sizeof(CSample) + 8.0 * kPoolChunkAlignment);
    pool = new CVGlobal;
    if (bytes > 0xFFFFFFF0u || !pool->ReserveMemoryPool(static_cast<DWORD>(bytes))) {
      delete pool;
      ShowMessage(kOutOfMemory);
      return -1;
    }
  }
  CObArray clones;
  CDirectionTrack* newDirection = nullptr;
  CTrack* newTrack = nullptr;
  bool built = false;
  {
    CPoolGuard guard(pool ? pool : CurrentPool);
    try {
      newDirection = new CDirectionTrack;
      if (!newDirection) throw CMemoryException();
      CMemMidiFile* directionData = newDirection->GetMidiFile();
      if (RebuildPart(*this, *direction_->GetMidiFile(), tick, clones, 0, directionData)) {
        newDirection->CopySettings(*direction_);
        newDirection->UpdateLoopLength();
        newDirection->SetLoaded(1);
        directionData->SetLoaded(1);
        newTrack = new CTrack;
        if (!newTrack) throw CMemoryException();
        built = true;
        if (track_ && track_->HasData()) {
          if (RebuildPart(*this, *track_->GetMidiFile(), tick, clones, x, newTrack->GetMidiFile())) {
            newTrack->CopySettings(*track_);
            newTrack->UpdateLoopLength();
          } else {
            built = false;
          }
        }
      }
    } catch (CMemoryException&) {
      built = false;
    }
    if (!built) {
      delete newDirection;
      delete newTrack;
      DeleteClones(clones);
    }
  }
  if (!built) {
    if (pool) {
      pool->FreeMemoryPool();
      delete pool;
    }
    ShowMessage(kOutOfMemory);
    return -1;
  }
  // The old parts and samples go with the old pool, or are deleted here without one.
  if (!pool) {
    delete direction_;
    delete track_;
    for (int i = 0; i < samples_.GetSize(); ++i) delete samples_.GetAt(i);
  } else if (!pool_) {
    CPoolGuard guard(CurrentPool);
    delete direction_;
    delete track_;
    for (int i = 0; i < samples_.GetSize(); ++i) delete samples_.GetAt(i);
  }
  direction_ = newDirection;
  track_ = newTrack;
  SetHasContent();
  samples_.RemoveAll();
  for (int i = 0; i < clones.GetSize(); ++i) samples_.Add(clones.GetAt(i));
  if (pool) SetMemoryPool(pool);
  expanded_ = 1;
  expanded_tick_ = tick;
  return 0;
}

// ---- WAV writing ----

int CTrk::WriteImportedAsWav(const CString& path, int index) {
  CSample* sample = GetSample(index);
  if (!sample) return -1;
  CString target = path;
  if (target.IsEmpty()) {
    const std::string own = path_.c_str();
    // Only a '.' in the file name cuts; without one the extension is appended.
    const size_t slash = own.find_last_of("\\/");
    const size_t dot = own.find('.', slash == std::string::npos ? 0 : slash + 1);
    target = CString((dot == std::string::npos ? own : own.substr(0, dot)).c_str());
    target += ".wav";
  }
  CSample* partner = sample->IsStereo() ? sample->GetPartner() : nullptr;
  if (!partner) return sample->SaveWav(target.c_str()) == 0 ? 0 : -1;
  return WriteStereoWav(*sample, *partner, target);
}

// ---- The effect chain ----

int CTrk::ApplyEffectChain(double tempo, const CString& prefix, int firstSlot) {
  CWaitCursor wait;
  const bool copies = firstSlot >= 0;
  int slot = copies ? std::min(firstSlot, kEffectSlotCount) : 0;
  param_cursor_ = slot * kChainSlotParams;
  const double budget = AudioBytes(*this) * kChainGrowth + kChainAllowanceBytes;
  for (; slot < kEffectSlotCount; ++slot) {
    slot_counter_ = slot;
    const uint16_t type = effect_words_[slot];
    // A slot whose block would pass the end of the table holds no effect.
    if (type == 0 || param_cursor_ + kChainSlotParams > kEffectParamCount) {
      param_cursor_ += kChainSlotParams;
      continue;
    }
    const double* block = effect_params_ + param_cursor_;
    param_cursor_ += kChainSlotParams;
    if (MostAfterOneEffect(*this) > budget) {
      ShowMessage(kChainTooLong);
      return 0;
    }
    if (!g_effect_runner || g_effect_runner(*this, type, block, tempo) != 1) return 0;
    effect_chain_value_ = 1;
    if (copies) {
      const CString kept = path_;
      CString name = "1.trk";
      name.SetAt(0, static_cast<char>('1' + slot));
      path_ = prefix + name;
      SaveTrackInPlace(this);
      path_ = kept;
    }
  }
  return 1;
}

// ---- The preview ----

void CTrk::BeginPreview(float tempo) {
  SetChannel(0);
  if (direction_) {
    direction_->Start(0);
    direction_->SetLockedCopy(0);
    direction_->SetRecapture(1);
    direction_->SetWaiting(0);
  }
  if (track_ && direction_) {
    track_->Start(0);
    track_->SetRemapChannel(direction_->GetRemapChannel());
    track_->SetVelocityOffset(direction_->GetVelocityOffset());
    track_->SetNoteOffMarker(direction_->GetNoteOffMarker());
    track_->SetReleaseMarker(direction_->GetReleaseMarker());
    track_->SetPlayMode(direction_->GetPhraseMode() != 0 ? 1 : 4);
  }
  preview_echo_.SetPlayMode(4);
  if (direction_) {
    preview_echo_.SetRemapOn(1);
    preview_echo_.SetRemapChannel(direction_->GetRemapChannel());
    preview_echo_.SetReleaseMarker(direction_->GetReleaseMarker());
    preview_echo_.SetNoteOffMarker(direction_->GetNoteOffMarker());
    preview_echo_.SetVelocityOffset(direction_->GetVelocityOffset());
    const WORD trigger = direction_->GetTriggerMode();
    preview_echo_.SetLoop(trigger == 7 || trigger == 8 ? 0 : 1);
  }
  preview_echo_.SetEnded(0);
  if (CMemMidiFile* echo = preview_echo_.GetMidiFile()) {
    CMemMidiFile* phrase = direction_ ? direction_->GetMidiFile() : nullptr;
    echo->Reset(phrase ? phrase->GetFormat() : 0, phrase ? phrase->GetTrackCount() : 1,
                phrase ? phrase->GetDivision() : 480);
  }
  if (!synth_) synth_ = Shell().synth;
  if (synth_) synth_->BuildKeyMap(samples_);
  SetTempo(tempo);
  UpdateSampleLengths();
  preview_start_ = timeGetTime();
  preview_filled_blocks_ = 0;
  if (synth_) {
    preview_max_blocks_ = synth_->GetMaxBlocks();
    preview_lead_blocks_ = synth_->GetLeadBlocks();
  }
  SetPreviewState(1);
  if (direction_) direction_->SetPlayMode(0);
}

int CTrk::PreviewPump() {
  if (GetPreviewState() == 0) {
    if (synth_) {
      synth_->StopAllSamples();
      // The releases end only as the device plays them: a fill that finds nothing to render waits for
      // the device (waveOut renders on its own thread).
      const DWORD began = timeGetTime();
      while (synth_->GetActiveVoices() > 0 && synth_->IsOutputOpen() &&
             timeGetTime() - began < kPreviewDrainMs) {
        if (synth_->Fill(preview_max_blocks_, preview_lead_blocks_) <= 0) Sleep(1);
      }
      if (!preview_shares_output_) synth_->Stop();
    }
    return 0;
  }
  const bool blockClock = synth_ && !synth_->IsAsioMode() && !synth_->IsWaveOutMode();
  // DirectSound output counts the blocks it has filled; the others are timed by the clock.
  const DWORD tick =
      blockClock
          ? static_cast<DWORD>((static_cast<uint64_t>(static_cast<DWORD>(preview_filled_blocks_ * kBlockMs)) *
                                preview_rate_) >>
                               8)
          : PreviewClock();
  PreviewPhraseStep(tick);
  PreviewEchoStep(tick);
  if (synth_) {
    if (blockClock) {
      const int filled = synth_->Fill(preview_max_blocks_, preview_lead_blocks_);
      if (filled > 0) preview_filled_blocks_ += static_cast<DWORD>(filled);
    } else if (synth_->IsAsioMode()) {
      synth_->Fill(preview_lead_blocks_, preview_lead_blocks_);
    }
  }
  return 1;
}

void CTrk::PreviewRelease() {
  if (direction_) direction_->SetLockedCopy(1);
}

void CTrk::EndPreview() { SetPreviewState(0); }
