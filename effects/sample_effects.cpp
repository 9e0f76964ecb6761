// Chopper, Chopper Sweep, Reverse, the channel rules and the volume sweep over a track's samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "effects/dsp/channels.h"
#include "effects/dsp/chop_reverse.h"
#include "effects/processor.h"
#include "effects/strings.h"
#include "platform/win/temp_files.h"
#include "resources/format.h"
#include "services/messages.h"
#include "services/pools.h"
#include "services/progress.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/trk.h"

namespace {

constexpr UINT kStrInternalError = 238;

// The track's own pool counts only when it both claims one and has one; otherwise the current pool
// is used.
CVGlobal* TrackPool(const CTrk& track) {
  return track.HasOwnPool() && track.GetMemoryPool() ? track.GetMemoryPool() : CurrentPool;
}

// The chopper's phase at every note of a track with one sample per note: the direction part's notes
// belong to the first samples, the slot phrase's to those after them. False after the message (first
// part) or without one (second part) when the notes cannot be collected.
bool NoteOffsets(CTrk& track, double chunkSeconds, std::vector<double>& offsets) {
  // A beat has 480 ticks: at tempo 120 a tick is 1/960 s, so tick 480 falls at 0.5 s.
  const double tick = 1.0 / (8.0 * track.GetTempo());
  CTrack* parts[2] = {track.GetDirectionTrack(), track.GetTrack()};
  for (int p = 0; p < 2; ++p) {
    std::vector<DWORD> starts;
    CMemMidiFile* file = parts[p] ? parts[p]->GetMidiFile() : nullptr;
    if (!file || file->CollectNotes(starts, 0) != 0) {
      if (p == 0) ShowMessage(kStrInternalError);
      return false;
    }
    for (DWORD t : starts) {
      // Only the part of a chunk already run at the note matters: with chunks of 0.4 s a note at
      // 0.5 s is 1.25 chunks in, so 0.25 remains and the offset is 0.1 s. The caller must pass a
      // chunkSeconds above 0.
      const double h = t * tick / chunkSeconds;
      offsets.push_back((h - std::trunc(h)) * chunkSeconds);
    }
  }
  return true;
}

}  // namespace

// ---- Chopper ----

uint16_t CDSPProcessor::ChopperSample(CSample* sample, double ramp, double hold, double silence, double level,
                                      double offset, CSample** out) {
  return StandardWorker(
      sample,
      [&](AudioObject* in, AudioObject* o) {
        // The same ramp goes in on both sides of the hold, which is why Chopper counts it twice in
        // the chunk length.
        return AudioObjectChop(in, o, level, ramp, hold, ramp, silence, offset);
      },
      true, out);
}

uint16_t CDSPProcessor::Chopper(CTrk& track, double ramp, double hold, double silence, double level,
                                int32_t progress) {
  const bool perNote = track.IsExpanded() != 0;
  std::vector<double> offsets;
  const double chunk = 2.0 * ramp + hold + silence;
  // The tests run left to right, so NoteOffsets never divides by a zero chunk or tempo. When an
  // earlier test is false, offsets stays empty and the samples start at phase 0.
  if (perNote && chunk > 0.0 && track.GetTempo() > 0.0f && !NoteOffsets(track, chunk, offsets))
    return kEffectFailed;
  RebuildSpec spec;
  spec.statusText = kStrChopper;
  spec.poolBytes = PoolBytes(track, 0);
  spec.relinkStereo = !perNote;
  const int32_t shown = GetShowProgress();
  SetShowProgress(progress);
  // Counts the callback's runs, so the offsets fit only while Rebuild visits the samples once each
  // in list order. A sample past the collected notes gets offset 0.
  size_t index = 0;
  const uint16_t status = Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
    const size_t i = index++;
    return ChopperSample(sample, ramp, hold, silence, level, i < offsets.size() ? offsets[i] : 0.0, out);
  });
  // The status is held until here so that the earlier progress setting comes back on failure too.
  SetShowProgress(shown);
  return status;
}

uint16_t CDSPProcessor::ChopperSweepSample(CSample* sample, double startChunk, double endChunk,
                                           double rampShare, double silenceShare, double level,
                                           CSample** out) {
  return StandardWorker(
      sample,
      [&](AudioObject* in, AudioObject* o) {
        return AudioObjectChopSweep(in, o, level, startChunk, endChunk, rampShare, silenceShare);
      },
      true, out);
}

uint16_t CDSPProcessor::ChopperSweep(CTrk& track, double startChunk, double endChunk, double rampShare,
                                     double silenceShare, double level, int32_t progress) {
  RebuildSpec spec;
  spec.statusText = kStrChopperSweep;
  spec.poolBytes = PoolBytes(track, 0);
  const int32_t shown = GetShowProgress();
  SetShowProgress(progress);
  const uint16_t status = Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
    return ChopperSweepSample(sample, startChunk, endChunk, rampShare, silenceShare, level, out);
  });
  SetShowProgress(shown);
  return status;
}

// ---- Reverse ----

uint16_t CDSPProcessor::ReverseSample(CSample* sample, CSample** out) {
  return StandardWorker(
      sample, [](AudioObject* in, AudioObject* o) { return AudioObjectReverse(in, o); }, true, out);
}

// The samples are rebuilt and their lengths refreshed before the notes are touched, and both parts
// are mirrored before either is aligned. The first step that fails ends the run with its status;
// nothing here takes back what earlier steps changed.
uint16_t CDSPProcessor::Reverse(CTrk& track, bool slice, bool order, bool alignAttacks) {
  RebuildSpec spec;
  spec.statusText = kStrReverse;
  spec.poolBytes = PoolBytes(track, 0);
  spec.progressPerSample = slice;
  const uint16_t status = Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
    // Without slice the audio stays as it is, but the callback must still hand back a sample, so
    // it gives a plain copy; a null sample or a failed copy counts as failure.
    if (slice) return ReverseSample(sample, out);
    *out = sample ? sample->Clone(nullptr, 0, 0) : nullptr;
    return *out ? 0 : kEffectFailed;
  });
  if (status) return status;
  track.UpdateSampleLengths();
  CTrack* parts[2] = {track.GetDirectionTrack(), track.GetTrack()};
  if (order)
    for (CTrack* part : parts)
      if (const uint16_t st = MirrorNoteTimes(track, part)) return st;
  if (alignAttacks)
    for (CTrack* part : parts)
      if (const uint16_t st = AlignReversedAttacks(track, part)) return st;
  return 0;
}

// ---- channel rules ----

CSample* CDSPProcessor::MixChannels(CSample* sample, CSample* partner, int32_t rule) {
  // Builds a new mono sample from a pair and leaves both sources as they are. The result is as
  // long as the sample, so a longer partner is cut, and a missing partner is replaced by the
  // sample itself.
  if (!sample) return nullptr;
  const int16_t* left = sample->GetData();
  const uint32_t bytes = left ? sample->GetDataLength() : 0;
  const uint32_t n = bytes / 2;
  // A partner shorter than the sample gives silence where it has ended.
  std::vector<int16_t> right(n, 0);
  const CSample* other = partner ? partner : sample;
  if (other->GetData()) {
    const uint32_t m = std::min(n, other->GetDataLength() / 2);
    std::copy(other->GetData(), other->GetData() + m, right.begin());
  }
  std::vector<int16_t> mixed(n);
  if (n > 0) {
    if (rule == 5) {
      AnalyseTempo(left, static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFF)), 2205);
      DumpDifferences(left, static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFF)));
    }
    MixChannelValues(left, right.data(), mixed.data(), n, rule);
  }
  CSample* made = sample->Clone(mixed.data(), n * 2, 0);
  if (!made) return nullptr;
  // The copy comes from one half of a stereo pair, so its link and pan are reset to suit a mono
  // sample.
  made->SetStereo(0);
  made->SetPartner(nullptr);
  made->SetStoredPan(CSample::kStoredPanCentre);
  made->ApplyStoredPan();
  made->SetPan(64);
  return made;
}

uint16_t CDSPProcessor::ProcessChannels(CTrk& track, int32_t rule) {
  // The pairs from the first sample on, up to the first sample that is not stereo; every sample after
  // that is copied as it stands.
  const int count = track.GetSampleCount();
  std::vector<char> role(static_cast<size_t>(count), 0);  // 1 pair's first, 2 its partner
  for (int i = 0; i < count; i += 2) {
    // Only even positions are tested: with six samples where 0 and 2 are stereo and 4 is not, the
    // roles are 1 2 1 2 0 0. With five stereo samples the last has role 1 and no partner.
    CSample* s = track.GetSample(i);
    if (!s || !s->IsStereo()) break;
    role[static_cast<size_t>(i)] = 1;
    if (i + 1 < count) role[static_cast<size_t>(i + 1)] = 2;
  }
  RebuildSpec spec;
  spec.statusLiteral = "LR PROCESSING";  // a fixed text of its own
  spec.poolBytes = PoolBytes(track, 0);
  spec.relinkStereo = false;
  spec.progressPerSample = false;
  int index = 0;
  std::vector<CSample*> mixed;
  bool failed = false;
  const uint16_t status = Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
    const int i = index++;
    *out = nullptr;
    // After one failed mix no further pair is mixed, so mixed holds the results in pair order
    // without a gap. Partners are copied like plain samples here and removed after the rebuild.
    if (!failed && role[static_cast<size_t>(i)] == 1) {
      CSample* partner = i + 1 < count ? track.GetSample(i + 1) : nullptr;
      if (!(*out = MixChannels(sample, partner, rule))) {
        failed = true;
        return kEffectFailed;
      }
      mixed.push_back(*out);
      if (GetShowProgress()) ProgressStep();
      return 0;
    }
    *out = sample ? sample->Clone(nullptr, 0, 0) : nullptr;
    return *out ? 0 : kEffectFailed;
  });
  // The partners of the mixed pairs leave the list, from the last one back.
  {
    CPoolGuard guard(TrackPool(track));
    // Going backwards keeps the lower positions valid: with two pairs, 3 goes and then 1, leaving
    // 0 and 2.
    for (int i = count - 1; i >= 0; --i) {
      // Only where the pair's mono sample took its place (a frame that could not run changed nothing).
      const size_t pair = static_cast<size_t>(i / 2);
      // Role 2 sits only at odd positions, so i - 1 is never below 0, and i / 2 is the pair's
      // place in mixed: sample 3 belongs to mixed[1]. The pointers in mixed are compared, not
      // followed.
      if (role[static_cast<size_t>(i)] != 2 || pair >= mixed.size() || track.GetSample(i - 1) != mixed[pair])
        continue;
      delete track.GetSample(i);
      track.GetSamples().RemoveAt(i);
    }
  }
  return status;
}

// ---- volume sweep ----

void CDSPProcessor::VolumeSweepSample(CSample* sample, double startGain, double endGain, int32_t shape) {
  if (!sample || !sample->GetData()) return;
  VolumeSweepValues(sample->GetData(), sample->GetDataLength() / 2, startGain, endGain, shape);
}

uint16_t CDSPProcessor::VolumeSweep(CTrk& track, double startGain, double endGain, int32_t shape) {
  // Each sample gets the whole sweep, written into its own data without a rebuild. Samples without
  // data are passed over, so the result is always 0.
  for (int i = 0; i < track.GetSampleCount(); ++i)
    VolumeSweepSample(track.GetSample(i), startGain, endGain, shape);
  LinkStereoPairs(track, track.GetSampleCount());
  return 0;
}

// ---- diagnostics of channel rule 5 ----

std::array<double, 26> CDSPProcessor::AnalyseTempo(const int16_t* values, int32_t count, int32_t window) {
  const TempoAnalysis analysis = AnalyseTempoValues(values, count, window);
  std::string text = LoadResCString(kStrTempoPrefix).c_str();
  const CString each = LoadResCString(kStrTempoEach);
  for (double t : analysis.tempi) text += FormatText(each.c_str(), {t});
  ShowMessageText(text.c_str());
  WriteRawFile("amplitude", analysis.envelope.data(), static_cast<int32_t>(analysis.envelope.size()));
  return analysis.tempi;
}

void CDSPProcessor::DumpDifferences(const int16_t* values, int32_t count) {
  if (!values || count < 2) return;
  std::vector<int16_t> first(static_cast<size_t>(count - 1));
  // Each difference is cut to 16 bits and wraps: from -30000 to 30000 the step is 60000 and is
  // stored as -5536.
  for (int32_t i = 0; i + 1 < count; ++i)
    first[static_cast<size_t>(i)] = static_cast<int16_t>(values[i + 1] - values[i]);
  WriteRawFile("first", first.data(), count - 1);
  if (count < 3) return;
  // The last of the second differences reaches one past the first ones: that one counts as 0.
  std::vector<int16_t> second(static_cast<size_t>(count - 2));
  // Compares first differences two apart: values 1, 4, 9, 16 give 3, 5, 7, and from those 7 - 3 =
  // 4 and 0 - 5 = -5.
  for (int32_t i = 0; i + 2 < count; ++i) {
    const int16_t ahead = i + 2 < count - 1 ? first[static_cast<size_t>(i + 2)] : 0;
    second[static_cast<size_t>(i)] = static_cast<int16_t>(ahead - first[static_cast<size_t>(i)]);
  }
  WriteRawFile("second", second.data(), count - 2);
}

int32_t CDSPProcessor::WriteRawFile(const char* name, const int16_t* values, int32_t count,
                                    std::string* path) {
  std::string made;
  std::FILE* file =
      CreateUserTempFile((std::string("plivex-") + (name ? name : "dump")).c_str(), ".raw", &made);
  if (path) *path = made;
  if (!file) return 0;
  bool ok = true;
  for (int32_t i = 0; ok && i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(values[i]);
    // The low byte goes first whatever the machine's own order: -2 is 0xFFFE and is written as FE
    // FF.
    const unsigned char bytes[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
    ok = std::fwrite(bytes, 1, 2, file) == 2;
  }
  // fclose stands first so that the file is closed even after a failed write; it also reports
  // buffered bytes that could not be flushed.
  ok = std::fclose(file) == 0 && ok;
  return ok ? 1 : 0;
}
