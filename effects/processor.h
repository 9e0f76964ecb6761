// The offline effect processor: rebuilds a track (CTrk) through a sample kernel in the rebuild frame
// (a fresh pool made current for the work, new MIDI parts, every sample replaced by a processed copy,
// stereo pairs re-linked, the track's pool handed over) and offers the stream set-up the kernels read
// and write through. One processor serves one Apply or one track load. Main thread only; the frame
// swaps the process-wide current pool and puts it back before it returns.
//
// Statuses are 16-bit: 0 success, anything else failure (0xFFFF for a pool, stream or kernel failure).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "audio/soundobj/audio_convert.h"
#include "audio/soundobj/audio_object.h"
#include "platform/framework/object.h"
#include "platform/win/win_types.h"

class CSample;
class CTrack;
class CTrk;

constexpr uint16_t kEffectFailed = 0xFFFF;

// What an effect operation gives the rebuild frame: its progress text (a string id, or a text of its
// own when the id is 0), the pool a private-pool track gets, and what happens after the samples.
struct RebuildSpec {
  UINT statusText = 0;
  const char* statusLiteral = nullptr;
  uint64_t poolBytes = 0;
  bool relinkStereo = true;
  bool finishRebuild = false;
  bool progressPerSample = true;  // a progress dot for every sample made
};

class CDSPProcessor : public CObject {
 public:
  static constexpr int32_t kBlockSize = 128;
  static constexpr int kTailFadeSamples = 220;

  // A kernel from the input stream into the output stream: a sound-object status.
  using Kernel = std::function<int32_t(AudioObject* input, AudioObject* output)>;
  // Makes the processed copy of one sample (in the current pool) or returns a failure status.
  using Worker = std::function<uint16_t(CSample* sample, CSample** out)>;

  CDSPProcessor();
  ~CDSPProcessor() override;
  CDSPProcessor(const CDSPProcessor&) = delete;
  CDSPProcessor& operator=(const CDSPProcessor&) = delete;
  void Serialize(CArchive&) override {}

  void SetShowProgress(int32_t flag) { show_progress_ = flag; }
  int32_t GetShowProgress() const { return show_progress_; }
  // The text of `stringId` and "..." become the progress text.
  void ShowStatus(UINT stringId);
  void ShowStatusText(const char* text);

  // ---- streams (one sample at a time) ----
  uint16_t OpenStreams(CSample* sample, int32_t extraInputs = 0, int32_t extraOutputs = 0);
  uint16_t OpenInputStream(CSample* sample);
  uint16_t OpenScratchStreams(CSample* sample, int32_t frames);
  // The output writes into a zeroed buffer of `length` samples made here and handed to the caller
  // (who frees it with AudioFree); writes beyond it are dropped.
  uint16_t OpenStreamsToBuffer(CSample* sample, void** buffer, int32_t length);
  uint16_t AllocScratch(int32_t frames);
  void FreeScratch();
  void CloseStreams();

  AudioObject* Input() const { return input_; }
  AudioObject* Output() const { return output_; }
  AudioFormat* InputFormat() const { return input_format_; }
  AudioFormat* OutputFormat() const { return output_format_; }
  AudioObjectList* ExtraInputs() const { return extra_inputs_; }
  AudioObjectList* ExtraOutputs() const { return extra_outputs_; }
  int16_t* ScratchIn() const { return scratch_in_; }
  int16_t* ScratchOut() const { return scratch_out_; }
  int32_t BlockSize() const { return block_size_; }
  int32_t OutputOwnsBuffer() const { return output_owns_buffer_; }

  // ---- the frame and its helpers ----
  // The rebuild frame. When a worker fails, the samples after it are kept as unchanged copies and the
  // status is returned; when even that cannot be done the track is left exactly as it was.
  uint16_t Rebuild(CTrk& track, const RebuildSpec& spec, const Worker& worker);
  // The standard worker: streams over the sample, the kernel, a clone with the output's audio, and
  // with `fadeTail` the 220-sample tail fade.
  uint16_t StandardWorker(CSample* sample, const Kernel& kernel, bool fadeTail, CSample** out);
  // Pool sizes: the track's own size plus `extra`, and 1.2 times its size at `ratio`; each with room
  // for this system's object sizes.
  static uint64_t PoolBytes(const CTrk& track, uint64_t extra);
  static uint64_t RatioPoolBytes(const CTrk& track, double ratio);

  static void LinkStereoPairs(CTrk& track, int count);
  static uint16_t ScaleSampleLevels(CTrk& track, double gain);
  static void FinishRebuild(CTrk& track);
  // The frame with a worker that copies every sample unchanged into a pool grown by `extraBytes`.
  uint16_t CopyTrackToNewPool(CTrk& track, uint32_t extraBytes);

  // ---- operations of this module's kernels ----
  // Every sample resampled by `ratio` at its nominal rate (shorter and higher below 1).
  uint16_t PitchShift(CTrk& track, double ratio);
  // Every sample stretched by `factor` with the overlap-add stretcher (search mode 0 or 1).
  uint16_t TimeStretch(CTrk& track, double factor, int32_t searchMode);
  // Every sample stretched by time x pitch with the phase vocoder at `fftSize` points.
  uint16_t TimeStretchSpectral(CTrk& track, double time, double pitch, int32_t fftSize);
  // The workers of the two above for one sample (the MIDI-rewriting effects run them sample by sample).
  uint16_t PitchShiftWorker(CSample* sample, double ratio, CSample** out);
  uint16_t TimeStretchWorker(CSample* sample, double factor, int32_t searchMode, CSample** out);

  // ---- MIDI-rewriting effects (midi_effects.cpp) ----
  // Echoes of every note, `triggers` of them (0: as many as the feedback leaves audible). Tail modes
  // 0 clip at the loop, 1 extend the loop, 2 wrap; volume modes 0 fade, 1 random, 2 no change; delay
  // mode 1 random distances.
  uint16_t MidiDelay(CTrk& track, int32_t delayTicks, double feedback, int32_t triggers, int32_t tailMode,
                     int32_t volumeMode, int32_t delayMode);
  static uint32_t EstimateMidiGrowth(CTrack* part, int32_t triggers);
  uint16_t MidiDelayPart(CTrk& track, CTrack* part, int32_t delayTicks, double feedback, int32_t triggers,
                         int32_t tailMode, int32_t volumeMode, int32_t delayMode);
  // The Reverse effect's rewrites: the slices' order mirrored in the loop, and each slice's notes moved
  // back by its length so that a reversed slice ends where it began.
  uint16_t MirrorNoteTimes(CTrk& track, CTrack* part);
  uint16_t AlignReversedAttacks(CTrk& track, CTrack* part);
  // Pitched Delay, Pitch Sweep, Compressor and Tape Delay: the samples copied unchanged into a pool with
  // room for a delay tail; the note frequencies are kept for the track's settings only.
  uint16_t PitchedDelay(CTrk& track, double delaySeconds, double feedback, int32_t noteCount,
                        const double* frequencies);
  // Extra pool bytes for the delay tail of `delay` seconds at `feedback` (limit in seconds): the Delay
  // effect's sizing, installed by its operations; until then no extra room (the copies need none).
  using TailGrowth = uint64_t (*)(CTrk& track, double delay, double feedback, double limit);
  static void SetDelayTailGrowth(TailGrowth growth);
  uint16_t BeatTwister(CTrk& track, bool shuffle, double randomTicks, int32_t pitchUp, int32_t pitchDown,
                       double minVolume, bool timeStretch);
  uint16_t BeatTwisterPart(CTrk& track, CTrack* part, bool shuffle, double randomTicks, double minVolume);
  // Event times scaled by `factor`; with pitch shift or time stretch on, the audio follows at `tempo`.
  uint16_t TimeAdapter(CTrk& track, double factor, int32_t pitchShift, int32_t timeStretch, double tempo);
  uint16_t TimeScalePart(CTrk& track, CTrack* part, double factor);

  // ---- chopper, reverse, channels and volume sweep (sample_effects.cpp) ----
  uint16_t Chopper(CTrk& track, double ramp, double hold, double silence, double level, int32_t progress);
  uint16_t ChopperSweep(CTrk& track, double startChunk, double endChunk, double rampShare,
                        double silenceShare, double level, int32_t progress);
  uint16_t ChopperSample(CSample* sample, double ramp, double hold, double silence, double level,
                         double offset, CSample** out);
  uint16_t ChopperSweepSample(CSample* sample, double startChunk, double endChunk, double rampShare,
                              double silenceShare, double level, CSample** out);
  uint16_t ReverseSample(CSample* sample, CSample** out);
  uint16_t Reverse(CTrk& track, bool slice, bool order, bool alignAttacks);
  // A stereo pair of samples into one mono sample by channel rule 1 to 5.
  uint16_t ProcessChannels(CTrk& track, int32_t rule);
  // The mono sample of `sample` and `partner` (its own data when null), in the current pool.
  static CSample* MixChannels(CSample* sample, CSample* partner, int32_t rule);
  static uint16_t VolumeSweep(CTrk& track, double startGain, double endGain, int32_t shape);
  static void VolumeSweepSample(CSample* sample, double startGain, double endGain, int32_t shape);

  // Diagnostics of channel rule 5: the tempo analysis (shown, its envelope dumped) and the first and
  // second differences, each dumped as raw 16-bit values into a file of its own in the user's
  // temporary folder.
  static std::array<double, 26> AnalyseTempo(const int16_t* values, int32_t count, int32_t window);
  static void DumpDifferences(const int16_t* values, int32_t count);
  // 1 when the dump was written (its file's name in `path` when given), 0 when it could not be.
  static int32_t WriteRawFile(const char* name, const int16_t* values, int32_t count,
                              std::string* path = nullptr);

 private:
  uint16_t OpenInput(CSample* sample);

  AudioObject* output_ = nullptr;
  AudioObject* input_ = nullptr;
  AudioFormat* input_format_ = nullptr;
  AudioFormat* output_format_ = nullptr;
  AudioObjectList* extra_inputs_ = nullptr;
  AudioObjectList* extra_outputs_ = nullptr;
  int32_t show_progress_ = 1;
  int32_t output_owns_buffer_ = 1;
  int32_t block_size_ = kBlockSize;
  int16_t* scratch_in_ = nullptr;
  int16_t* scratch_out_ = nullptr;
};

// For a memory sink, a memory source over the same buffer and length; for a memory source, a memory
// sink over its buffer. 4 for a null stream, one without buffer or format, or another kind; 2 when the
// creation fails.
int32_t AudioObjectCreateCounterpart(AudioObject* stream, AudioObject** out);
