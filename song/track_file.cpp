/*
 * Reads and writes single track files and fits loaded tracks to a tempo. CTrk::Serialize holds the
 * file layout in both directions; WriteTrackFile, SaveTrackInPlace and ReadTrackFile put file
 * handling and messages around it, and LoadTrackFile adds the fitting on top of ReadTrackFile or
 * the WAV import hooks. A read collects its values in locals and a ReadObjects holder, and hands
 * them to the track after the last field has arrived. The hooks and the dialog-track state are
 * module globals, so the importer and rebuilder hooks must be installed before a load that needs
 * them can succeed.
 */
#include "song/track_file.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/state/shell_state.h"
#include "platform/framework/archive.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/file.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "resources/format.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "services/pools.h"
#include "services/progress.h"
#include "services/safe_save.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/trk.h"

namespace {

// String numbers of the messages shown here through ShowMessage or FormatStringId.
constexpr UINT kUnknownReadProblem = 20;
constexpr UINT kCannotOpenTrackForWriting = 34;
constexpr UINT kOutOfMemoryPitchShifting = 130;
constexpr UINT kOutOfMemoryTimeStretching = 131;
constexpr UINT kBadTrackData = 132;
constexpr UINT kOutOfMemoryLoadingTrack = 133;
constexpr UINT kCannotOpenFileForWriting = 156;

constexpr int kArchiveBufferBytes = 4096;
// Must stay nonzero: the version 8 reader takes the info text behind the samples only when the
// last effect word is not 0.
constexpr WORD kLastEffectWordWritten = 2;
constexpr int kTransposeLimit = 24;
constexpr int kSlotCount = 16;

// A sample in the array is at least a tag word and its fixed fields.
constexpr uint32_t kMinSampleBytes = 2 + 190;
// A stored memory size is what the objects of the file need in memory: its own bytes and the phrase
// buffers beyond their data. More than this cannot be an honest file's.
constexpr uint64_t kPhraseBufferSlack = 1u << 20;
// Objects here are larger than the sizes stored in files allow for, and a sample's block carries
// silence behind its audio once read.
constexpr uint64_t kPartsHeadroom =
    2 * (sizeof(CTrack) + sizeof(CDirectionTrack) + 2 * sizeof(CMemMidiFile)) + 16 * kPoolChunkAlignment;
constexpr uint64_t kSampleHeadroom = sizeof(CSample) + 2 * kPoolChunkAlignment + CSample::kLoadPadding;
// Caps the sample share of the pool headroom. A file with 1,048,576 bytes left could hold 5461
// samples of 192 bytes, but headroom is reserved for 1024 of them at most.
constexpr uint64_t kMaxSamplesWithHeadroom = 1024;

TrackFileHooks g_hooks;
TrackFileState g_state;

int ShowText(const std::string& text) {
  return MessageBoxA(Shell().mainWindowHandle, text.c_str(), Shell().productTitle,
                     MB_OK | MB_ICONINFORMATION);
}

// A ratio handed in from a dialog or a mix file: one that is not a finite positive number counts as 1.
double UsableRatio(double ratio) { return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0; }

// Whether the upper-cased extension (from the last '.' of the file name) contains ".WAV".
bool HasWavExtension(const CString& path) {
  // The test is "contains", so "loop.wave" counts as a WAV file too, while "loop.wav.trk" does
  // not, because only the part from the last dot is looked at.
  const CString name = FileNameFromPath(path);
  const int dot = name.ReverseFind('.');
  if (dot < 0) return false;
  std::string extension(name.Mid(dot).view());
  // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
  // above 127 can have.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension.find(".WAV") != std::string::npos;
}

bool FileIsThere(const CString& path) {
  std::string host;
  // A path that cannot be mapped to the host counts as not there, and the error_code overload
  // makes a failed lookup give false instead of throwing.
  if (!WindowsPathToLinux(path.view(), host)) return false;
  std::error_code ec;
  return std::filesystem::exists(host, ec);
}

// The objects a read makes before they belong to the track: deleted when the read fails.
struct ReadObjects {
  CTrack* track = nullptr;
  CDirectionTrack* direction = nullptr;
  CObArray samples;
  // Runs on success as well. By then Serialize has nulled both pointers and emptied the array, so
  // nothing the track took over is deleted.
  ~ReadObjects() {
    samples.DeleteAll();
    delete direction;
    delete track;
  }
};

// The track's own phrase part, read from the stream; a part whose phrase got no memory ends the read
// as out of memory.
template <class Part>
Part* ReadPart(CArchive& ar) {
  Part* part = new Part;
  if (!part) ThrowMemoryException();
  try {
    if (!part->GetMidiFile()) ThrowMemoryException();
    part->Serialize(ar);
    if (!part->IsLoaded()) ThrowMemoryException();
  } catch (...) {
    // The part is not in ReadObjects yet, so a throw from its own Serialize would leak it without
    // this delete.
    delete part;
    throw;
  }
  return part;
}

}  // namespace

TrackFileHooks& GetTrackFileHooks() { return g_hooks; }

TrackFileState& GetTrackFileState() { return g_state; }

void ResetTrackFileState() {
  g_state = TrackFileState{};
  g_hooks = TrackFileHooks{};
}

// Versions 8 and 9, like 4 to 7, add a fixed extra to the stored size: version 8 with 10000 stored
// gives 10000 + 4 + 24576 = 34580, version 6 gives 10000 + 2134 + 24576 = 36710. The sum is
// 64-bit, so a stored size near the 32-bit limit cannot wrap to a small pool.
uint64_t TrackPoolBytes(uint16_t version, uint32_t storedMemorySize) {
  uint64_t extra = 4;
  switch (version) {
    case 4:
      extra = 6;
      break;
    case 5:
      extra = 20;
      break;
    case 6:
      extra = 2134;
      break;
    case 7:
      extra = 2646;
      break;
    default:
      break;
  }
  return static_cast<uint64_t>(storedMemorySize) + extra + kTrackPoolHeadroom;
}

// ---- The file body ----

void CTrk::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Worked out afresh for each save, because a later read sizes its pool from this number.
    memory_size_ = GetMemorySize(1.0);
    // The file holds the track on channel 0; in memory it stays on its slot's channel, or a saved mix
    // would play its tracks on the first slot's channel.
    struct KeptChannels {
      CTrk& t;
      std::vector<std::pair<BOOL, BYTE>> parts;
      std::vector<int> samples;
      explicit KeptChannels(CTrk& track) : t(track) {
        for (CTrack* part : {t.track_, static_cast<CTrack*>(t.direction_)})
          if (part) parts.emplace_back(part->GetRemapOn(), part->GetRemapChannel());
        for (int i = 0; i < t.samples_.GetSize(); ++i)
          samples.push_back(t.GetSample(i) ? t.GetSample(i)->GetChannel() : 0);
      }
      // A destructor does the restoring so that the channels also come back when the archive
      // throws halfway. Null parts are skipped here just as in the constructor, which keeps p in
      // step with the saved pairs.
      ~KeptChannels() {
        size_t p = 0;
        for (CTrack* part : {t.track_, static_cast<CTrack*>(t.direction_)}) {
          if (!part || p >= parts.size()) continue;
          part->SetRemapOn(parts[p].first);
          part->SetRemapChannel(parts[p].second);
          ++p;
        }
        for (int i = 0; i < t.samples_.GetSize() && i < static_cast<int>(samples.size()); ++i)
          if (CSample* sample = t.GetSample(i)) sample->SetChannel(samples[static_cast<size_t>(i)]);
      }
    } kept(*this);
    // Must come after `kept` has recorded the channels, or 0 would be what gets restored.
    SetChannel(0);
    version_ = kTrackFileVersion;
    // The order and width of these fields are the file format, and the reading half below must
    // mirror them. A transpose of -3 goes out as the WORD 0xFFFD and is cast back to SHORT on
    // reading.
    ar << version_ << memory_size_ << from_audio_ << static_cast<double>(tempo_) << bits_per_sample_
       << sample_rate_ << volume_ << pan_ << stored_word_ << static_cast<WORD>(transpose_) << swing_
       << static_cast<DWORD>(time_offset_);
    ar << pitch_to_tempo_ << stretch_to_tempo_ << stored_dword_ << tempo_sync_;
    ar << stored_doubles_[0] << stored_doubles_[1] << pitch_ratio_ << stretch_ratio_;
    if (track_ && direction_) {
      track_->Serialize(ar);
      direction_->Serialize(ar);
    } else {
      // A track that never got its parts is stored with empty ones, so the file still reads.
      CTrack emptyTrack;
      CDirectionTrack emptyDirection;
      emptyTrack.Serialize(ar);
      emptyDirection.Serialize(ar);
    }
    // The table keeps its place in the file as zeros. The values in effect_params_ are not
    // written, so a track read back has 0.0 in every entry.
    for (int i = 0; i < kTrackFileEffectParams; ++i) ar << 0.0;
    ar << static_cast<double>(auto_pan_step_) << static_cast<double>(random_low_)
       << static_cast<double>(random_high_);
    effect_words_[kEffectWordCount - 1] = kLastEffectWordWritten;
    for (int i = 0; i < kEffectWordCount - 1; ++i) ar << WORD{0};
    ar << kLastEffectWordWritten;
    // The count goes before the objects, so null entries are left out of it first and skipped
    // again below: three entries with one null write a count of 2 and two objects. A mismatch
    // would shift everything behind the samples.
    uint32_t count = 0;
    for (int i = 0; i < samples_.GetSize(); ++i) count += samples_.GetAt(i) ? 1 : 0;
    ar.WriteCount(count);
    for (int i = 0; i < samples_.GetSize(); ++i) {
      if (CObject* sample = samples_.GetAt(i)) ar.WriteObject(sample);
    }
    ar << info_text_;
    SetSwing(swing_);
    SetTimeOffset(time_offset_);
    return;
  }

  // Everything is read before anything of the track changes, so a file that fails leaves it as it was.
  WORD version = 0;
  ar >> version;
  // Checked before anything else is read, since the version decides which of the following fields
  // exist.
  if (version < kOldestTrackFileVersion || version > kNewestTrackFileVersion)
    ThrowArchiveException(CArchiveException::badSchema);
  DWORD storedMemory = 0;
  ar >> storedMemory;
  const uint64_t poolBytes = TrackPoolBytes(version, storedMemory);
  const uint64_t bytesLeft = ar.GetBytesLeft();
  // Refuses an absurd memory size before any memory is reserved for it. With 100,000 bytes left
  // the limit is 200,000 + 1,048,576 = 1,248,576 bytes.
  if (poolBytes > 2 * bytesLeft + kPhraseBufferSlack) ThrowArchiveException(CArchiveException::generic);

  // The locals that start from the track's own members belong to fields some versions lack; when
  // the field is missing, the final assignment then leaves the member as it was.
  WORD fromAudio = 0, bits = 0, rate = sample_rate_, storedWord = 0, transpose = 0, swing = 0;
  double tempo = 0.0;
  BYTE volume = 0, pan = 0;
  DWORD timeOffset = 0;
  BOOL pitchToTempo = 0, stretchToTempo = 1, tempoSync = 0;
  int32_t storedDWord = stored_dword_;
  double storedDoubles[2] = {stored_doubles_[0], stored_doubles_[1]};
  double pitchRatio = 0.0, stretchRatio = 0.0;
  ar >> fromAudio >> tempo >> bits;
  if (version >= 5) ar >> rate;
  ar >> volume >> pan >> storedWord >> transpose >> swing >> timeOffset;
  if (version >= 6) {
    ar >> pitchToTempo >> stretchToTempo >> storedDWord >> tempoSync;
  } else {
    // Versions 4 and 5 have no switches, so they follow from the origin: fromAudio 0 turns
    // pitch-to-tempo on, which LoadTrackFile tries first, and any other value leaves only
    // stretch-to-tempo.
    pitchToTempo = fromAudio == 0 ? 1 : 0;
    stretchToTempo = 1;
  }
  if (version >= 7) ar >> storedDoubles[0] >> storedDoubles[1] >> pitchRatio >> stretchRatio;
  // The tempo becomes three 32-bit tempos, and the fitting divides it by the song tempo.
  if (!std::isfinite(tempo) || tempo < 0.0 || tempo > FLT_MAX)
    ThrowArchiveException(CArchiveException::generic);

  std::unique_ptr<CVGlobal> pool;
  if (private_pool_mode_) {
    const uint64_t headroom =
        kPartsHeadroom +
        std::min<uint64_t>(bytesLeft / kMinSampleBytes, kMaxSamplesWithHeadroom) * kSampleHeadroom;
    const uint64_t reserve = poolBytes + headroom;
    pool = std::make_unique<CVGlobal>();
    // The pool takes a 32-bit size, so a larger sum is refused here rather than cut down by the
    // cast.
    if (reserve > 0xFFFFFFFFu || !pool->ReserveMemoryPool(static_cast<DWORD>(reserve)))
      ThrowMemoryException();
  }
  // The objects go before the pool does, and while it is still current.
  CPoolGuard guard(pool ? pool.get() : CurrentPool);
  ReadObjects read;

  read.track = ReadPart<CTrack>(ar);
  read.direction = ReadPart<CDirectionTrack>(ar);
  // Kept in a local for now, because the rest of the file can still fail and level_factor_ must
  // not change before that is settled.
  const double levelFactor = read.direction->GetMidiFile()->GetVelocityScale();

  double params[kTrackFileEffectParams] = {};
  double autoPan = 0.0, randomLow = 0.0, randomHigh = 0.0;
  WORD words[kEffectWordCount] = {};
  CString infoText = info_text_;
  if (version >= 7) {
    for (double& p : params) ar >> p;
    ar >> autoPan >> randomLow >> randomHigh;
    for (WORD& w : words) ar >> w;
  }
  // The info text moves with the version: 9 has it before the samples, 8 behind them and only when
  // the last effect word is nonzero. Versions 4 to 7 have none and keep the track's present text.
  if (version == 9) ar >> infoText;

  const uint32_t count = ar.ReadCount(kMinSampleBytes);
  // Each sample joins the holder as soon as it is read, so a failure at a later one frees those
  // before it.
  for (uint32_t i = 0; i < count; ++i) read.samples.Add(ReadOwned<CSample>(ar));

  if (version == 8 && words[kEffectWordCount - 1] != 0) ar >> infoText;

  // ---- Everything read: the track takes it ----
  if (private_pool_mode_) {
    ReleaseObjects();
    // Ownership passes to the track here. The unique_ptr would otherwise destroy the pool under
    // the objects just read into it.
    pool_ = pool.release();
  } else {
    // Without a private pool the old objects are deleted one by one. track_ and direction_ dangle
    // until they are reassigned below, so nothing in between may use them.
    for (int i = 0; i < samples_.GetSize(); ++i) delete GetSample(i);
    samples_.RemoveAll();
    delete track_;
    delete direction_;
  }
  // Stays 0 while the members are being replaced and goes back to 1 once the parts and samples are
  // in place.
  loaded_ = 0;
  version_ = version;
  // Holds the enlarged pool size, not the number stored in the file, and is capped at what 32 bits
  // can hold.
  memory_size_ = static_cast<DWORD>(std::min<uint64_t>(poolBytes, 0xFFFFFFFFu));
  from_audio_ = fromAudio;
  tempo_ = file_tempo_ = length_tempo_ = static_cast<float>(tempo);
  bits_per_sample_ = bits;
  sample_rate_ = rate;
  stored_word_ = storedWord;
  // Transpositions index the pitch tables, which reach 24 semitones either way.
  transpose_ =
      static_cast<SHORT>(std::clamp<int>(static_cast<SHORT>(transpose), -kTransposeLimit, kTransposeLimit));
  swing_ = swing;
  time_offset_ = static_cast<int32_t>(timeOffset);
  pitch_to_tempo_ = pitchToTempo;
  stretch_to_tempo_ = stretchToTempo;
  stored_dword_ = storedDWord;
  // The stored value is read only to keep the stream in step; a loaded track starts with this
  // switch off.
  tempo_sync_ = 0;
  (void)tempoSync;
  stored_doubles_[0] = storedDoubles[0];
  stored_doubles_[1] = storedDoubles[1];
  if (version >= 7) {
    (void)pitchRatio;
    (void)stretchRatio;
    // The stored ratios are likewise read and dropped, so a track from version 7 or later starts
    // at 1.0. For older versions the members keep what they had.
    pitch_ratio_ = 1.0;
    stretch_ratio_ = 1.0;
  }

  track_ = read.track;
  direction_ = read.direction;
  // Nulling the pointers completes the handover; ReadObjects would delete the track's new parts
  // otherwise.
  read.track = nullptr;
  read.direction = nullptr;
  level_factor_ = levelFactor;

  if (version >= 7) {
    std::copy(std::begin(params), std::end(params), effect_params_);
    // A value outside the open range leaves the member alone, and so does NaN, which fails every
    // comparison. Fractions are cut toward zero: 127.9 becomes 127 and, for the random bounds,
    // -24.5 becomes -24.
    if (autoPan > 0.0 && autoPan < 128.0) auto_pan_step_ = static_cast<int32_t>(autoPan);
    if (randomLow > -25.0 && randomLow < 25.0) random_low_ = static_cast<int32_t>(randomLow);
    if (randomHigh > -25.0 && randomHigh < 25.0) random_high_ = static_cast<int32_t>(randomHigh);
    std::copy(std::begin(words), std::end(words), effect_words_);
  }
  info_text_ = infoText;

  samples_.RemoveAll();
  for (int i = 0; i < read.samples.GetSize(); ++i) samples_.Add(read.samples.GetAt(i));
  // Drops the pointers without deleting the samples, which samples_ now holds.
  read.samples.RemoveAll();

  SetPan(pan);
  SetVolume(volume);
  // Two samples form a stereo pair only when the first one's name contains ".left" in lower case.
  // Just that first sample gets the stereo mark and the link to the other.
  if (samples_.GetSize() == 2) {
    CSample* left = GetSample(0);
    if (std::string_view(left->GetFileName()).find(".left") != std::string_view::npos) {
      left->SetStereo(1);
      left->SetPartner(GetSample(1));
    }
  }
  loaded_ = 1;
  ClearState();
  SetHasContent();
  SetSwing(swing_);
  SetTimeOffset(time_offset_);
}

// ---- Writing ----

int WriteTrackFile(CTrk* track, const CString& path, double tempo) {
  if (!track) return -1;
  if (track->IsImported()) {
    // The file beside the mix may be the very WAV file the track came from, which its one-channel
    // copy must never replace.
    if (FileIsThere(path)) return 0;
    if (!g_hooks.writeImportedAsWav) return -1;
    return g_hooks.writeImportedAsWav(*track, path, 0) == 0 ? 0 : -1;
  }

  // The live track is altered for the write, so its own values are captured first and put back on
  // every way out, a thrown exception included.
  struct Kept {
    CTrk& t;
    BOOL pitchToTempo, stretchToTempo;
    float tempo;
    double pitchRatio, stretchRatio;
    ~Kept() {
      t.SetPitchToTempo(pitchToTempo);
      t.SetStretchToTempo(stretchToTempo);
      t.SetTempo(tempo);
      t.SetPitchRatio(pitchRatio);
      t.SetStretchRatio(stretchRatio);
    }
  } kept{*track,
         track->GetPitchToTempo(),
         track->GetStretchToTempo(),
         track->GetTempo(),
         track->GetPitchRatio(),
         track->GetStretchRatio()};
  track->SetPitchToTempo(0);
  track->SetStretchToTempo(0);
  track->SetPitchRatio(1.0);
  track->SetStretchRatio(1.0);
  track->SetTempo(static_cast<float>(tempo));

  SaveOutcome outcome;
  {
    CWaitCursor wait;
    outcome = SaveFileSafely(path, [track](CFile& file) {
      CArchive ar(&file, CArchive::store, kArchiveBufferBytes);
      track->Serialize(ar);
      // Closing inside the callback flushes the buffered bytes while the file is still open, so a
      // failure of that last write surfaces here, where SaveFileSafely is still running.
      ar.Close();
    });
  }
  if (outcome.result == SaveResult::kNotOpened) {
    ShowText(FormatStringId(kCannotOpenFileForWriting, {path.c_str()}));
    return -1;
  }
  if (outcome.result == SaveResult::kFailed) {
    ShowSaveError(outcome.cause);
    return -1;
  }
  return 0;
}

int SaveTrackInPlace(CTrk* track) {
  // Puts the previous dialog track back on every return, including the early 1 and both failures.
  // The flag beside it is only read.
  struct RestoreDialogTrack {
    CTrk* previous;
    ~RestoreDialogTrack() { g_state.DialogTrack = previous; }
  } restore{g_state.DialogTrack};
  g_state.DialogTrack = track;
  if (!track || g_state.dialogTrackFlag != 1 || track->IsEmpty()) return 1;

  SaveOutcome outcome;
  {
    CWaitCursor wait;
    outcome = SaveFileSafely(track->GetPath(), [track](CFile& file) {
      CArchive ar(&file, CArchive::store, kArchiveBufferBytes);
      track->Serialize(ar);
      ar.Close();
    });
  }
  if (outcome.result == SaveResult::kNotOpened) {
    ShowMessage(kCannotOpenTrackForWriting);
    return -1;
  }
  if (outcome.result == SaveResult::kFailed) {
    ShowSaveError(outcome.cause);
    return -1;
  }
  return 0;
}

// ---- Reading ----

CTrk* ReadTrackFile(const CString& path) {
  if (HasExtension(path, "wav")) {
    CTrk* track = new CTrk;
    if (!track) {
      ShowMessage(kOutOfMemoryLoadingTrack);
      return nullptr;
    }
    // A missing importer ends the same way as a failed import: the new track is deleted and null
    // returned.
    if (g_hooks.importWav && g_hooks.importWav(*track, path, 4) == 0) return track;
    delete track;
    return nullptr;
  }

  std::string host;
  if (path.IsEmpty() || !WindowsPathToLinux(path.view(), host)) return nullptr;
  CFile file;
  if (!file.Open(host.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return nullptr;
  CTrk* track = new CTrk;
  if (!track) {
    ShowMessage(kOutOfMemoryLoadingTrack);
    return nullptr;
  }
  if (g_hooks.clearBubbleHelpPending) g_hooks.clearBubbleHelpPending();

  // The handlers only note which message is due, so clean-up happens in one place. The archive is
  // local to the try block and is gone before the file is aborted or closed.
  UINT problem = 0;
  try {
    CArchive ar(&file, CArchive::load, kArchiveBufferBytes);
    track->Serialize(ar);
    ar.Close();
  } catch (CArchiveException&) {
    problem = kBadTrackData;
  } catch (CMemoryException&) {
    problem = kOutOfMemoryLoadingTrack;
  } catch (...) {
    problem = kUnknownReadProblem;
  }
  if (problem != 0) {
    file.Abort();
    ShowMessage(problem);
    track->ReleaseObjects();
    delete track;
    return nullptr;
  }
  // Set only after a complete read; SaveTrackInPlace later writes to this path.
  track->SetPath(path);
  track->SetCopiedText(path);
  file.Close();
  return track;
}

CTrk* LoadTrackFile(const CString& path, BOOL clearBubbleHelp, double pitchRatio, double stretchRatio,
                    BOOL pitchToTempo, BOOL stretchToTempo, BOOL useGivenSettings, BOOL runEffectChain,
                    HWND progressWindow, double songTempo, double importTempo) {
  CWaitCursor wait;
  // 0 means "no song tempo" from here on. A negative import tempo is kept, because its sign marks
  // a number of beats.
  if (!std::isfinite(songTempo) || songTempo < 0.0) songTempo = 0.0;
  if (!std::isfinite(importTempo)) importTempo = 0.0;

  CTrk* track = nullptr;
  if (HasWavExtension(path)) {
    track = new CTrk;
    if (!track) {
      ShowMessage(kOutOfMemoryLoadingTrack);
      return nullptr;
    }
    if (clearBubbleHelp && g_hooks.clearBubbleHelpPending) g_hooks.clearBubbleHelpPending();
    // Starts as a failure, so a hook that is not installed counts as an import that failed.
    int result = -1;
    {
      // Puts the current pool back after the import, whichever pool the hook leaves current.
      CPoolGuard keep(CurrentPool);
      if (importTempo < 0.0) {
        if (g_hooks.importWav) result = g_hooks.importWav(*track, path, -importTempo);
      } else if (g_hooks.importWavAtTempo) {
        result = g_hooks.importWavAtTempo(
            *track, path, importTempo > 0.0 ? importTempo : (songTempo != 0.0 ? songTempo : 120.0));
      }
    }
    if (result != 0) {
      delete track;
      return nullptr;
    }
  } else {
    track = ReadTrackFile(path);
    if (!track) return nullptr;
  }

  track->SetSynth(Shell().synth);
  std::unique_ptr<TrackRebuilder> rebuilder;
  // May stay null. That fails the load only if a ratio other than 1.0 has to be applied below.
  if (g_hooks.makeRebuilder) rebuilder = g_hooks.makeRebuilder(progressWindow);

  if (useGivenSettings == 1) {
    track->SetPitchToTempo(pitchToTempo);
    track->SetStretchToTempo(stretchToTempo);
    track->SetStretchRatio(stretchRatio);
    track->SetPitchRatio(pitchRatio);
  }
  // Applies to the track's own ratios as well as the given ones. The fitting divides by them, so a
  // zero, negative or non-finite ratio has to become 1.0 first.
  track->SetPitchRatio(UsableRatio(track->GetPitchRatio()));
  track->SetStretchRatio(UsableRatio(track->GetStretchRatio()));

  const double trackTempo = track->GetTempo();
  const double target = songTempo > 0.0 ? songTempo : trackTempo;
  bool pitched = false;
  // A track at 120 in a song at 100 gets the ratio 120 / 100 = 1.2. With stretch-to-tempo off, its
  // own stretch ratio counts as well: at 1.5 the effective tempo is 120 / 1.5 = 80 and the ratio
  // 0.8.
  if (track->GetPitchToTempo() == 1) {
    double f = trackTempo;
    if (track->GetStretchToTempo() == 0) f /= track->GetStretchRatio();
    if (f != target && f > 0.0 && target > 0.0) {
      track->SetPitchRatio(f / target);
      pitched = true;
    }
  }
  // Only one ratio is fitted to the tempo: once the pitch ratio has been set above, this is
  // skipped. With pitch-to-tempo off, a track at 90 with pitch ratio 0.75 counts as 120, which
  // gives a stretch of 1.2 against 100.
  if (!pitched && track->GetStretchToTempo() == 1) {
    double f = trackTempo;
    if (track->GetPitchToTempo() == 0) f /= track->GetPitchRatio();
    if (f != target && f > 0.0 && target > 0.0) track->SetStretchRatio(f / target);
  }
  // Only this local is limited, not the ratio kept in the track: 120 against a song tempo of 10
  // leaves 12 in the track but stretches by 8.
  const double stretch = std::clamp(track->GetStretchRatio(), kMinStretchRatio, kMaxStretchRatio);

  // Deletes the track, so a caller must return its result at once and not touch the track again.
  auto fail = [&](UINT message) -> CTrk* {
    ShowMessage(message);
    delete track;
    if (progressWindow) CloseProgressBar();
    return nullptr;
  };
  // The test for exactly 1.0 lets a track that needs no fitting load without a rebuilder.
  if (track->GetPitchRatio() != 1.0) {
    if (!rebuilder || rebuilder->PitchShift(*track, track->GetPitchRatio()) != 0)
      return fail(kOutOfMemoryPitchShifting);
  }
  if (stretch != 1.0) {
    if (!rebuilder || rebuilder->TimeStretch(*track, stretch, 1) != 0)
      return fail(kOutOfMemoryTimeStretching);
  }
  rebuilder.reset();

  if (track->IsImported() && stretch != 1.0) {
    // The stretched sample sets the phrase's length: one note over the whole of it.
    CDirectionTrack* direction = track->GetDirectionTrack();
    CSample* first = track->GetSample(0);
    if (direction && direction->GetMidiFile() && first) {
      CMemMidiFile& phrase = *direction->GetMidiFile();
      direction->ClearMidi();
      // MIDI note-on and note-off for note 60 on the first channel, velocity 127.
      const BYTE on[3] = {0x90, 60, 127};
      const BYTE off[3] = {0x80, 60, 127};
      try {
        phrase.WriteShortEvent(0, on);
        // The sample gets the target tempo before its length is read for the note-off; keep that
        // order.
        first->SetTempo(static_cast<float>(target), 480, 1);
        phrase.WriteShortEvent(first->GetCurrentLength(), off);
        phrase.FinishTrack();
      } catch (CMemoryException&) {
        return fail(kOutOfMemoryTimeStretching);
      }
      direction->UpdateLoopLength();
      direction->SetLoaded(1);
      phrase.SetLoaded(1);
    }
  }

  // The chain's result is not looked at, so the track is returned even when an effect did not run.
  if (runEffectChain == 1 && g_hooks.applyEffectChain) g_hooks.applyEffectChain(*track, target);
  if (progressWindow) CloseProgressBar();
  return track;
}

CTrk* LoadTrackFileSimple(const CString& path, BOOL clearBubbleHelp, HWND progressWindow) {
  // With both switches 0 and both ratios 1.0 nothing needs rebuilding, so this works without a
  // rebuilder. A WAV file comes in at 120, since neither tempo is given.
  return LoadTrackFile(path, clearBubbleHelp, 1.0, 1.0, 0, 0, 1, 0, progressWindow, 0.0, 0.0);
}

CTrk* LoadTrackFileInSlot(const CString& path, BOOL clearBubbleHelp, HWND progressWindow, double songTempo) {
  // The ratios and switches passed here are ignored because useGivenSettings is 0; the track's own
  // switches decide how it is fitted.
  return LoadTrackFile(path, clearBubbleHelp, 1.0, 1.0, 0, 0, 0, 1, progressWindow, songTempo, 0.0);
}

void ClearTrackSlot(int slot) {
  // The upper bound is inclusive: 16 reaches the hook, while -1 and 17 return here.
  if (slot < 0 || slot > kSlotCount) return;
  if (g_hooks.clearSlotLoadOptions) g_hooks.clearSlotLoadOptions(slot);
}
