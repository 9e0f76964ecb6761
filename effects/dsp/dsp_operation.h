// The small shared vocabulary between the effect processor and the kernel operations of this folder:
// the status an operation returns, the rebuild it asks of the track, and the track as the operations
// see it (the song's track and the processor implement it; this folder is built before the song).
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AudioObject;

// 0 success; any other value failure (0xFFFF for a failed pool, stream set-up or kernel).
using DSPStatus = uint16_t;
constexpr DSPStatus kDSPOk = 0;
constexpr DSPStatus kDSPFailed = 0xFFFF;

// The highest sample rate the effects take: every delay, tail and stretch is sized in seconds, so a
// stored rate of any size would size them without bound.
constexpr float kDSPMaxSampleRate = 384000.0f;

// A sample's audio as the track holds it.
struct DSPSampleAudio {
  const void* data;  // 8-bit or 16-bit values, channels interleaved
  int32_t bytes;
  bool eight_bit;
  int32_t channels;
  float rate;
};

// One sample's kernel: reads `input` (a memory source over the sample's audio) and writes `output` (a
// growing memory sink of the same format). 0 or a sound-object status.
using DSPKernel = std::function<int32_t(int32_t sample_index, AudioObject* input, AudioObject* output)>;

// What the rebuild frame runs: status text, the pool's extra bytes beyond the track's own size, the
// standard worker around `kernel`, and what happens after the loop.
struct DSPRebuild {
  uint32_t status_text = 0;  // string id of the progress text
  int64_t extra_bytes = 0;
  bool relink_stereo = true;
  bool relink_after_handover = false;  // re-link once the new pool is the track's (Chordinator)
  bool finish_rebuild = false;
  bool fade_tail = true;  // CSample::FadeTail (220) on each new sample
  DSPKernel kernel;
};

// A note of a part's MIDI data.
struct DSPNoteStart {
  uint32_t tick;
};

constexpr int kDSPDirectionPart = 0;
constexpr int kDSPTrackPart = 1;

// The track an operation works on. The song's track implements it; the operations never see CTrk.
class DSPTrackHost {
 public:
  virtual ~DSPTrackHost() = default;
  // The rebuild frame with the standard per-sample worker.
  virtual DSPStatus Rebuild(const DSPRebuild& rebuild) = 0;
  virtual int32_t SampleCount() const = 0;
  // False for a missing sample.
  virtual bool GetSampleAudio(int32_t index, DSPSampleAudio* audio) const = 0;
  // The 16-bit values of a sample to change in place; null for a missing or 8-bit sample.
  virtual int16_t* MutableSampleValues(int32_t index, int32_t* count) = 0;
  virtual void LinkStereoPairs() = 0;
  // Every 16-bit value times `gain`, truncated and clamped.
  virtual void ScaleSampleLevels(double gain) = 0;
  // CTrk::ExpandSamplesPerNote (0); false on failure.
  virtual bool ExpandSamplesPerNote() = 0;
  virtual bool NoteSynchronised() const = 0;
  virtual float Tempo() const = 0;
  // The notes of a part (kDSPDirectionPart or kDSPTrackPart) in order, and the time of its last event.
  virtual bool CollectNotes(int part, std::vector<DSPNoteStart>* notes, uint32_t* last_event_time) = 0;
  // A full copy of the track (CTrk::Clone); null when it cannot be made.
  virtual std::unique_ptr<DSPTrackHost> Clone() = 0;
  // ShowMessage (id).
  virtual void ShowMessage(uint32_t id) = 0;
};
