/*
 * Runs an effect over a track by making a processed copy of its samples and swapping the copies
 * in. The operations at the end fill a RebuildSpec and hand Rebuild a worker; Rebuild makes a pool
 * current, calls the worker for one sample after another and replaces the track's parts and
 * samples once the whole set exists. StandardWorker is the usual path: open streams over the
 * sample, run the kernel, clone the output. The streams, formats and scratch blocks are members
 * shared by these steps, so only one set is open at a time and the public Open methods close the
 * previous one first.
 */
#include "effects/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/dsp/dsp_operation.h"
#include "effects/dsp/phase_vocoder.h"
#include "effects/dsp/resample.h"
#include "effects/dsp/time_stretch.h"
#include "effects/strings.h"
#include "platform/framework/exceptions.h"
#include "platform/win/messages.h"
#include "services/messages.h"
#include "services/pools.h"
#include "services/progress.h"
#include "song/direction_track.h"
#include "song/mem_midi_file.h"
#include "song/sample.h"
#include "song/track.h"
#include "song/track_file.h"
#include "song/trk.h"

namespace {

// Longest stretched output a sample may get (frames): about 50 minutes at 44.1 kHz.
constexpr double kMaxOutputFrames = 134217728.0;

int32_t BytesPerSample(const CSample* sample) {
  // Only a header value of 8 gives one byte; any other value is handled as 16-bit.
  return sample->HeaderWord(CSample::kBitsOffset) == 8 ? 1 : 2;
}

// A sample's audio is one channel whatever its stereo flag: the partner holds the other one.
constexpr int32_t kSampleChannels = 1;

// Room for this system's object sizes and the pool's alignment, beyond the track's own estimate.
uint64_t ObjectHeadroom(int samples) {
  // The first part is a fixed cost per track, the second grows with the sample count. Both
  // PoolBytes and RatioPoolBytes add it, so a new object type made inside Rebuild needs its size
  // counted here too.
  return sizeof(CTrack) + sizeof(CDirectionTrack) + 2 * sizeof(CMemMidiFile) + 64 * kPoolChunkAlignment +
         static_cast<uint64_t>(samples) * (sizeof(CSample) + CSample::kHeaderBytes + 8 * kPoolChunkAlignment);
}

// A length ratio the effects take: what the track loader holds its fitting ratios to, so that no
// operation makes a sample more than 8 times as long, whoever asks.
bool UsableRatio(double r) { return r >= kMinStretchRatio && r <= kMaxStretchRatio; }

}  // namespace

CDSPProcessor::CDSPProcessor() = default;

CDSPProcessor::~CDSPProcessor() { CloseStreams(); }

void CDSPProcessor::ShowStatus(UINT stringId) { ShowStatusText(LoadResCString(stringId).c_str()); }

void CDSPProcessor::ShowStatusText(const char* text) {
  // A null text is taken as empty, which leaves just the three dots.
  CString line(text ? text : "");
  line += "...";
  ProgressBegin(line.c_str());
}

// ---- streams ----

uint16_t CDSPProcessor::OpenInput(CSample* sample) {
  // On failure this returns with whatever it has already made still in the members. Nothing leaks,
  // because the next CloseStreams, at the latest the one in the destructor, releases it.
  if (!sample || sample->GetRate() > kDSPMaxSampleRate) return kEffectFailed;
  input_format_ = AudioFormatCreate();
  output_format_ = AudioFormatCreate();
  if (!input_format_ || !output_format_) return kEffectFailed;
  AudioFormatSet(input_format_, static_cast<float>(sample->GetRate()), BytesPerSample(sample),
                 kAudioEncodingSigned, kSampleChannels);
  AudioFormatCopy(input_format_, output_format_);
  // The data length is in bytes, the stream's length in frames: 1000 bytes of 16-bit audio make
  // 500 frames. A sample without data opens as an empty stream instead of failing.
  const int32_t frames =
      sample->GetData()
          ? static_cast<int32_t>(sample->GetDataLength() / BytesPerSample(sample) / kSampleChannels)
          : 0;
  input_ = AudioObjectCreateFromBuffer(input_format_, sample->GetData(), frames);
  if (!input_ || AudioObjectGetError(input_) != kAudioOk) return kEffectFailed;
  return 0;
}

uint16_t CDSPProcessor::OpenInputStream(CSample* sample) {
  CloseStreams();
  return OpenInput(sample);
}

uint16_t CDSPProcessor::OpenStreams(CSample* sample, int32_t extraInputs, int32_t extraOutputs) {
  CloseStreams();
  if (OpenInput(sample) != 0) return kEffectFailed;
  // No buffer and zero frames are given because the output length is not known before the kernel
  // has run. This differs from the scratch and to-buffer variants, which write into a block of
  // fixed size.
  output_ = AudioObjectCreateBuffer(output_format_, nullptr, 0);
  output_owns_buffer_ = 1;
  if (!output_ || AudioObjectGetError(output_) != kAudioOk) return kEffectFailed;
  const int32_t frames = AudioObjectGetFrames(input_);
  if (extraInputs > 0) {
    if (!(extra_inputs_ = AudioObjectListCreate())) return kEffectFailed;
    for (int32_t i = 0; i < extraInputs; ++i) {
      AudioObject* source = AudioObjectCreateFromBuffer(input_format_, nullptr, frames);
      // The object is put in the list before its error state is checked. Once listed, CloseStreams
      // destroys it, so only a failed add needs the explicit destroy here.
      if (!source || AudioObjectListAdd(extra_inputs_, source) != kAudioOk) {
        AudioObjectDestroy(source);
        return kEffectFailed;
      }
      if (AudioObjectGetError(source) != kAudioOk) return kEffectFailed;
    }
  }
  if (extraOutputs > 0) {
    if (!(extra_outputs_ = AudioObjectListCreate())) return kEffectFailed;
    for (int32_t i = 0; i < extraOutputs; ++i) {
      AudioObject* sink = AudioObjectCreateBuffer(output_format_, nullptr, 0);
      if (!sink || AudioObjectListAdd(extra_outputs_, sink) != kAudioOk) {
        AudioObjectDestroy(sink);
        return kEffectFailed;
      }
      if (AudioObjectGetError(sink) != kAudioOk) return kEffectFailed;
    }
  }
  return 0;
}

uint16_t CDSPProcessor::OpenScratchStreams(CSample* sample, int32_t frames) {
  CloseStreams();
  // AllocScratch has to come after CloseStreams, which frees the scratch blocks, and before the
  // streams below, which are laid over them.
  if (!sample || frames <= 0 || AllocScratch(frames) != 0) return kEffectFailed;
  input_format_ = AudioFormatCreate();
  output_format_ = AudioFormatCreate();
  if (!input_format_ || !output_format_) return kEffectFailed;
  AudioFormatSet(input_format_, static_cast<float>(sample->GetRate()), BytesPerSample(sample),
                 kAudioEncodingSigned, kSampleChannels);
  AudioFormatCopy(input_format_, output_format_);
  // The scratch blocks hold 2 x frames bytes; the streams over them may not reach beyond.
  const int32_t fit = frames * 2 / (BytesPerSample(sample) * kSampleChannels);
  // With frames = 1000 each block has 2000 bytes, so fit is 1000 for 16-bit audio and 2000 for
  // 8-bit audio.
  input_ = AudioObjectCreateFromBuffer(input_format_, scratch_in_, fit);
  output_ = AudioObjectCreateBuffer(output_format_, scratch_out_, fit);
  output_owns_buffer_ = 0;
  if (!input_ || !output_ || AudioObjectGetError(input_) || AudioObjectGetError(output_))
    return kEffectFailed;
  return 0;
}

uint16_t CDSPProcessor::OpenStreamsToBuffer(CSample* sample, void** buffer, int32_t length) {
  CloseStreams();
  // Cleared before the checks, so that after an early failure the caller finds null and not a
  // stale pointer.
  if (buffer) *buffer = nullptr;
  if (!buffer || length < 0 || OpenInput(sample) != 0) return kEffectFailed;
  const int32_t width = BytesPerSample(sample);
  // A length of 0 still allocates one sample, so a null block can only mean that memory ran out.
  // The sink below is given the true length, 0.
  void* block = AudioCalloc(static_cast<size_t>(length > 0 ? length : 1), static_cast<size_t>(width));
  if (!block) return kEffectFailed;
  *buffer = block;
  // The caller already holds the block at this point, so it must free it even when creating the
  // sink fails. TimeStretchSpectral does so on its error path.
  output_ = AudioObjectCreateBuffer(output_format_, block, length / kSampleChannels);
  output_owns_buffer_ = 0;
  if (!output_ || AudioObjectGetError(output_) != kAudioOk) return kEffectFailed;
  return 0;
}

uint16_t CDSPProcessor::AllocScratch(int32_t frames) {
  FreeScratch();
  if (frames <= 0) return kEffectFailed;
  scratch_in_ = static_cast<int16_t*>(AudioCalloc(static_cast<size_t>(frames), 2));
  scratch_out_ = static_cast<int16_t*>(AudioCalloc(static_cast<size_t>(frames), 2));
  // Both blocks exist or neither does: if one allocation fails, the other is released as well.
  if (!scratch_in_ || !scratch_out_) {
    FreeScratch();
    return kEffectFailed;
  }
  return 0;
}

void CDSPProcessor::FreeScratch() {
  AudioFree(scratch_in_);
  AudioFree(scratch_out_);
  scratch_in_ = scratch_out_ = nullptr;
}

void CDSPProcessor::CloseStreams() {
  // The streams go first because they may lie over the scratch blocks freed further down. The
  // pointers are reset along the way, so calling this again, or with nothing open, does no harm.
  if (input_) AudioObjectDestroy(input_);
  if (output_) AudioObjectDestroy(output_);
  input_ = output_ = nullptr;
  AudioFormatDestroy(input_format_);
  AudioFormatDestroy(output_format_);
  input_format_ = output_format_ = nullptr;
  FreeScratch();
  for (AudioObjectList** list : {&extra_inputs_, &extra_outputs_}) {
    if (!*list) continue;
    for (int32_t i = 0; i < AudioObjectListCount(*list); ++i)
      AudioObjectDestroy(AudioObjectListGet(*list, i));
    AudioObjectListDestroy(*list);
    *list = nullptr;
  }
}

int32_t AudioObjectCreateCounterpart(AudioObject* stream, AudioObject** out) {
  if (out) *out = nullptr;
  if (!stream || !out || !stream->buffer || !stream->format) return kAudioCallerError;
  const int32_t channels = stream->format->channels > 0 ? stream->format->channels : 1;
  AudioObject* made;
  // The new object works on the same buffer as the given one and copies no audio, so the buffer
  // must outlive both. The stream's length counts samples over all channels and is divided to give
  // frames: 2000 samples in two channels are 1000 frames.
  if (stream->kind == kAudioMemorySink)
    made = AudioObjectCreateFromBuffer(stream->format, stream->buffer, stream->length / channels);
  else if (stream->kind == kAudioMemorySource)
    made = AudioObjectCreateBuffer(stream->format, stream->buffer, stream->length / channels);
  else
    return kAudioCallerError;
  if (!made || AudioObjectGetError(made) != kAudioOk) {
    if (made) AudioObjectDestroy(made);
    return kAudioOutOfMemory;
  }
  *out = made;
  return kAudioOk;
}

// ---- the frame ----

uint64_t CDSPProcessor::PoolBytes(const CTrk& track, uint64_t extra) {
  return static_cast<uint64_t>(track.GetMemorySize(1.0)) + extra + ObjectHeadroom(track.GetSampleCount());
}

uint64_t CDSPProcessor::RatioPoolBytes(const CTrk& track, double ratio) {
  // The estimate is taken at the changed length and then raised by a fifth: a track that needs
  // 10,000,000 bytes at this ratio asks for 12,000,000 plus the headroom.
  const double scaled = 1.2 * static_cast<double>(track.GetMemorySize(ratio));
  return static_cast<uint64_t>(scaled) + ObjectHeadroom(track.GetSampleCount());
}

uint16_t CDSPProcessor::Rebuild(CTrk& track, const RebuildSpec& spec, const Worker& worker) {
  CWaitCursor wait;
  const int count = track.GetSampleCount();
  if (show_progress_) {
    if (spec.statusText)
      ShowStatus(spec.statusText);
    else
      ShowStatusText(spec.statusLiteral);
  }
  CVGlobal* pool = nullptr;
  if (track.HasOwnPool()) {
    pool = new CVGlobal;
    // The size is checked in 64 bits before the cast. A request of 4 GiB plus 100 bytes would
    // otherwise shrink to 100. The track has not been touched yet, so returning here leaves it
    // unchanged.
    if (spec.poolBytes == 0 || spec.poolBytes > 0xFFFFFFFFu ||
        !pool->ReserveMemoryPool(static_cast<DWORD>(spec.poolBytes))) {
      delete pool;
      return kEffectFailed;
    }
  }
  // A track without a private pool is rebuilt in whichever pool is current, next to its old
  // objects.
  CVGlobal* const work = pool ? pool : CurrentPool;

  // Everything new is made first; the old parts and samples stay the track's until all of it exists,
  // so that a failure can leave the track as it was.
  CTrack* newTrack = nullptr;
  CDirectionTrack* newDirection = nullptr;
  std::vector<CSample*> made(static_cast<size_t>(count), nullptr);
  uint16_t status = 0;
  bool whole = true;
  {
    // The guard makes the work pool current for this block only. The parts, the workers' clones
    // and the fallback copies all have to be made inside it.
    CPoolGuard guard(work);
    newTrack = new CTrack;
    newDirection = new CDirectionTrack;
    whole = newTrack && newDirection && newTrack->GetMidiFile() && newDirection->GetMidiFile();
    if (whole) {
      try {
        if (CTrack* old = track.GetTrack()) {
          newTrack->CopySettings(*old);
          newTrack->CopyMidiData(*old);
        }
        if (CDirectionTrack* old = track.GetDirectionTrack()) {
          newDirection->CopySettings(*old);
          newDirection->CopyMidiData(*old);
        }
      } catch (CMemoryException&) {
        // Running out of memory while copying the MIDI data ends on the same path as a failed
        // sample copy: the new objects are dropped and the track keeps its old ones.
        whole = false;
      }
    }
    int i = 0;
    for (; whole && i < count; ++i) {
      CSample* out = nullptr;
      const uint16_t st = worker(track.GetSample(i), &out);
      // A worker that reports success but delivers no sample counts as failed. The index is not
      // advanced, so the loop below starts with the failed sample itself: if sample 2 of 5 fails,
      // 0 and 1 are processed and 2 to 4 are plain copies.
      if (st != 0 || !out) {
        status = st != 0 ? st : kEffectFailed;
        break;
      }
      made[static_cast<size_t>(i)] = out;
      if (show_progress_ && spec.progressPerSample) ProgressStep();
    }
    // The samples after a failed one stay as they were, as copies that outlive the old pool.
    for (; whole && i < count; ++i) {
      CSample* old = track.GetSample(i);
      if (!old) continue;
      if (!(made[static_cast<size_t>(i)] = old->Clone(nullptr, 0, 0))) whole = false;
    }
    // Without a pool of its own the new objects must be deleted one by one, while the guard still
    // holds their pool current. With a new pool they are released together with it below.
    if (!whole && !pool) {
      delete newTrack;
      delete newDirection;
      for (CSample* s : made) delete s;
    }
  }
  if (!whole) {
    if (pool) {
      pool->FreeMemoryPool();
      delete pool;
    }
    return kEffectFailed;
  }

  // In a pool of its own the old objects go with the old pool; anywhere else (the shared pool, or a
  // track that has no pool yet) they go now, while the pool they came from is current.
  if (!pool || !track.GetMemoryPool()) {
    delete track.GetTrack();
    delete track.GetDirectionTrack();
    for (int i = 0; i < count; ++i) delete track.GetSample(i);
  }
  track.SetTrack(newTrack);
  track.SetDirectionTrack(newDirection);
  for (int i = 0; i < count; ++i) track.GetSamples().SetAt(i, made[static_cast<size_t>(i)]);
  track.SetHasContent();
  // The partners are looked up in the track, so this must wait until the new samples are in place.
  if (spec.relinkStereo) LinkStereoPairs(track, count);
  if (pool) track.SetMemoryPool(pool);
  if (spec.finishRebuild) FinishRebuild(track);
  // A nonzero status does not mean the track is unchanged: after a worker failure it already holds
  // the new parts and a mix of processed and copied samples.
  return status;
}

uint16_t CDSPProcessor::StandardWorker(CSample* sample, const Kernel& kernel, bool fadeTail, CSample** out) {
  *out = nullptr;
  if (!sample) return kEffectFailed;
  if (OpenStreams(sample) != 0 || kernel(input_, output_) != kAudioOk) {
    CloseStreams();
    return kEffectFailed;
  }
  // The output length counts samples, so it is multiplied by the width to give bytes, in 64 bits
  // to avoid overflow. A negative length counts as 0.
  const uint64_t bytes = static_cast<uint64_t>(std::max(AudioObjectGetLength(output_), 0)) *
                         static_cast<uint64_t>(BytesPerSample(sample));
  CSample* clone = bytes <= 0xFFFFFFFFu - CSample::kHeaderBytes
                       ? sample->Clone(AudioObjectGetBuffer(output_), static_cast<uint32_t>(bytes), 0)
                       : nullptr;
  // Closed only after the clone has been made, because the clone is filled from the output
  // stream's buffer.
  CloseStreams();
  if (!clone) return kEffectFailed;
  if (fadeTail) clone->FadeTail(kTailFadeSamples);
  *out = clone;
  return 0;
}

void CDSPProcessor::LinkStereoPairs(CTrk& track, int count) {
  const int size = track.GetSampleCount();
  count = std::min(count, size);
  for (int i = 0; i < count; ++i) {
    CSample* sample = track.GetSample(i);
    if (!sample || !sample->IsStereo()) continue;
    // Pairs go by position: 0 with 1, 2 with 3. An even sample at the end of the track has no
    // neighbour and gets a null partner.
    if (i % 2 == 1)
      sample->SetPartner(track.GetSample(i - 1));
    else
      sample->SetPartner(i + 1 < size ? track.GetSample(i + 1) : nullptr);
  }
}

uint16_t CDSPProcessor::ScaleSampleLevels(CTrk& track, double gain) {
  for (int i = 0; i < track.GetSampleCount(); ++i) {
    CSample* sample = track.GetSample(i);
    if (!sample || !sample->GetData() || sample->GetDataLength() < 2) continue;
    int16_t* data = sample->GetData();
    const uint32_t n = sample->GetDataLength() / 2;
    for (uint32_t j = 0; j < n; ++j) {
      // The data is changed in place and read as 16-bit values. Results are cut toward zero and
      // held to the range: 20000 at gain 2 becomes 32767, and -3 at gain 0.5 becomes -1. NaN
      // becomes silence.
      const double v = std::trunc(data[j] * gain);
      data[j] = static_cast<int16_t>(std::isnan(v) ? 0.0 : std::clamp(v, -32768.0, 32767.0));
    }
  }
  return 0;
}

void CDSPProcessor::FinishRebuild(CTrk& track) {
  if (track.GetTrack()) track.GetTrack()->SetNoteOffMarker(1);
  if (track.GetDirectionTrack()) track.GetDirectionTrack()->SetNoteOffMarker(1);
  if (track.IsImported()) {
    // The phrase grows in the track's own pool.
    CPoolGuard guard(track.HasOwnPool() && track.GetMemoryPool() ? track.GetMemoryPool() : CurrentPool);
    track.RetuneImportedSample();
  }
}

uint16_t CDSPProcessor::CopyTrackToNewPool(CTrk& track, uint32_t extraBytes) {
  RebuildSpec spec;
  spec.statusText = kStrMidiProcessing;
  spec.poolBytes = PoolBytes(track, extraBytes);
  spec.relinkStereo = false;
  return Rebuild(track, spec, [](CSample* sample, CSample** out) -> uint16_t {
    *out = sample ? sample->Clone(nullptr, 0, 0) : nullptr;
    return *out ? 0 : kEffectFailed;
  });
}

// ---- operations ----

uint16_t CDSPProcessor::PitchShift(CTrk& track, double ratio) {
  // A NaN ratio fails both comparisons and is refused here too. finishRebuild stays off; when
  // PitchShiftOperation follows with a stretch by 1/r, that second rebuild does the finishing.
  if (!UsableRatio(ratio)) return kEffectFailed;
  RebuildSpec spec;
  spec.statusText = kStrPitchShift;
  spec.poolBytes = RatioPoolBytes(track, ratio);
  return Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
    return PitchShiftWorker(sample, ratio, out);
  });
}

uint16_t CDSPProcessor::PitchShiftWorker(CSample* sample, double ratio, CSample** out) {
  return StandardWorker(
      sample,
      [&](AudioObject* in, AudioObject* outStream) {
        // Ratio 0.5 turns 44100 into a target of 22050, which halves the frame count. The negated
        // test below also refuses NaN.
        const double rate = static_cast<double>(sample->GetRate()) * ratio;
        if (!(rate >= 1.0 && rate < 1e7)) return kAudioCallerError;
        return AudioObjectResample(in, outStream, static_cast<float>(rate));
      },
      false, out);
}

uint16_t CDSPProcessor::TimeStretchWorker(CSample* sample, double factor, int32_t searchMode, CSample** out) {
  return StandardWorker(
      sample,
      [&](AudioObject* in, AudioObject* outStream) {
        // Checked before the stretcher runs, so that an oversized output is never begun. At factor
        // 2 the longest input let through is 67108864 frames.
        if (static_cast<double>(AudioObjectGetFrames(in)) * factor > kMaxOutputFrames)
          return kAudioCallerError;
        return AudioObjectTimeStretch(in, outStream, factor, searchMode);
      },
      false, out);
}

uint16_t CDSPProcessor::TimeStretch(CTrk& track, double factor, int32_t searchMode) {
  if (!UsableRatio(factor)) return kEffectFailed;
  RebuildSpec spec;
  spec.statusText = kStrTimeStretch;
  spec.poolBytes = RatioPoolBytes(track, factor);
  spec.finishRebuild = true;
  return Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
    return TimeStretchWorker(sample, factor, searchMode, out);
  });
}

uint16_t CDSPProcessor::TimeStretchSpectral(CTrk& track, double time, double pitch, int32_t fftSize) {
  if (!UsableRatio(time) || !UsableRatio(pitch)) return kEffectFailed;
  RebuildSpec spec;
  spec.statusText = kStrTimeStretch;
  spec.poolBytes = RatioPoolBytes(track, time * pitch);
  spec.finishRebuild = true;
  return Rebuild(track, spec, [&](CSample* sample, CSample** out) -> uint16_t {
    *out = nullptr;
    if (!sample) return kEffectFailed;
    const int32_t width = BytesPerSample(sample);
    // The size in bytes is rounded to the nearest, then cut to whole samples: 1002 bytes of 16-bit
    // audio at time 1.5 give 1503, then 1502. The limit is in frames, hence the multiplication by
    // the width.
    const double size =
        std::trunc(time * pitch * static_cast<double>(sample->GetData() ? sample->GetDataLength() : 0) + 0.5);
    if (!(size <= kMaxOutputFrames * width)) return kEffectFailed;
    // Whole samples only, so the copy never reaches past the buffer.
    const uint32_t bytes =
        static_cast<uint32_t>(size) / static_cast<uint32_t>(width) * static_cast<uint32_t>(width);
    void* buffer = nullptr;
    if (OpenStreamsToBuffer(sample, &buffer, static_cast<int32_t>(bytes / static_cast<uint32_t>(width))) !=
        0) {
      CloseStreams();
      AudioFree(buffer);
      return kEffectFailed;
    }
    const int32_t st = AudioObjectPhaseVocoder(input_, output_, 1.0, time, fftSize, kVocoderWindowSingle);
    // Reaching the end of the input counts as success here. The clone must be made before the
    // buffer is freed on the next line.
    if (st == kAudioOk || st == kAudioEndOfFile) *out = sample->Clone(buffer, bytes, 0);
    AudioFree(buffer);
    CloseStreams();
    return *out ? 0 : kEffectFailed;
  });
}
