// The real-time effect host: five effect slots run over 64-frame blocks of 16-bit stereo at 44100 Hz,
// with a routing of the slots, a send gain, a dry/wet mix, an eight-block fade on and off, and two taps
// (the data fork and the scratch rings). It keeps the effect states of twelve presets x five slots.
// Exported by name from the executable, like the rest of the mixer.
//
// The kernels and the sound objects they read and write are built after this module, so the host
// reaches them through RealTimeKernelTable, which the real-time kernels install at start-up
// (InstallRealTimeHost, audio/realtime/realtime_kernels.h). Until then every slot leaves its block as it
// is. The live output does not pass through the host: callers that want the effects heard run
// MixerProcessBuffer on their blocks themselves.
//
// Threads: settings are single words written by the caller's thread; a thread that processes blocks
// sees each from its next block on. Once a preset is primed (MixerInitPreset) and the sound objects
// exist, MixerProcessBuffer neither allocates, locks nor does I/O. No locks are kept.
#pragma once

#include <cstdint>

struct AudioObject;
struct AudioFormat;

constexpr int32_t kRealTimeBlockFrames = 64;
constexpr int32_t kRealTimeBlockSamples = 128;
constexpr int32_t kRealTimeHostSlots = 5;
constexpr int32_t kRealTimeHostPresets = 12;
constexpr int32_t kRealTimeRampBlocks = 8;

// The four kinds of state a slot may hold.
enum RealTimeStateKind : int32_t {
  kRealTimeFilterState = 0,
  kRealTimeFlangeState = 1,
  kRealTimeReverbState = 2,
  kRealTimeDelayState = 3,
  kRealTimeStateKinds = 4,
};

// What the host calls below it. States are opaque to the host; `work` is one block of 32-bit values.
struct RealTimeKernelTable {
  AudioFormat* (*format_create)(float rate, int32_t bytes_per_sample, int32_t channels);  // signed linear
  void (*format_destroy)(AudioFormat* format);
  AudioObject* (*source_create)(const AudioFormat* format, void* buffer, int32_t frames);
  AudioObject* (*sink_create)(const AudioFormat* format, void* buffer, int32_t frames);
  void (*object_destroy)(AudioObject* object);
  int32_t (*object_rewind)(AudioObject* object);  // back to frame 0, ready for the next block
  int32_t (*object_frames)(AudioObject* object);  // frames read or written so far

  int32_t (*filter)(AudioObject* input, AudioObject* output, int32_t mode, float frequency, float q,
                    float gain, void** state, int32_t* work, int32_t work_count);
  int32_t (*flange)(void** state, AudioObject* input, AudioObject* output, int32_t taps, float feedback,
                    float depth, float max_delay, float zero, float lfo_rate, float* phase, int32_t waveform,
                    int32_t zero2, int32_t* work, int32_t work_count);
  int32_t (*delay)(void** state, AudioObject* input, AudioObject* output, float wet_gain, float feedback,
                   int32_t tail, float floor, float limit, float delay, float greatest_delay, int32_t* work,
                   int32_t work_count);
  int32_t (*reverb)(void** state, AudioObject* input, AudioObject* output, float wet_mix, float feedback,
                    float gain_ratio, int32_t tail, float floor, float tail_seconds, float damping,
                    float first_length, float length_ratio, int32_t sections_used, int32_t sections,
                    float feedback_limit, int32_t* work, int32_t work_count);
  int32_t (*distort)(AudioObject* input, AudioObject* output, float drive, float gain, int32_t variant,
                     int32_t* work, int32_t work_count);

  // Per kind (RealTimeStateKind); a null entry does nothing (size: 0).
  void (*state_reset[kRealTimeStateKinds])(void* state);
  void (*state_destroy[kRealTimeStateKinds])(void* state);
  int32_t (*state_size[kRealTimeStateKinds])(const void* state);
};

// Installs the table (copied), or with null goes back to none. Call with no block being processed.
void SetRealTimeKernelTable(const RealTimeKernelTable* table);

// Called with (block count, context, buffer of count blocks) each time the data fork fills.
using MixerDataForkCallback = void (*)(int32_t count, void* context, int16_t* buffer);

extern "C" {

void MixerInitRealTimeDSP(void);
void MixerSetRealTimeDSPAlgorithm(int32_t slot, int32_t code);
void MixerSetRealTimeDSP(int32_t slot, float p1, float p2, float p3, float p4, float p5, float p6);
void MixerSetProcessingGeometry(int32_t geometry);
int32_t MixerGetProcessingGeometry(void);
void MixerSetFXGain(float gain);
float MixerGetFXGain(void);
void MixerSetFXMix(float mix);
float MixerGetFXMix(void);
void MixerSetDSPOn(void);
void MixerSetDSPOff(void);
void MixerDSPEnable(void);
void MixerDSPDisable(void);
int32_t MixerDSPEnabled(void);

// Presets outside 0..11 are refused: nothing is set, reset or freed, and priming reports 0.
void MixerSetPreset(int32_t preset);
uint32_t MixerInitPreset(int32_t preset);
void MixerInitPresetLocked(int32_t preset);
void MixerSetBufferLocked(int32_t preset, int32_t slot, int32_t code, void* state);

// `block`: 64 stereo frames, processed in place.
int32_t MixerProcessBuffer(int16_t* block);
int32_t ProcessOneEffect(int32_t slot, int16_t* block);
int32_t PrepareAudioObjects(void);
void DestroyAudioObjects(void);
void MixerDestroyAllLocked(void);
void MixerDestroyAll(void);
void MixerSetPeak(const int16_t* block);

int32_t MixerEngageDataFork(int32_t blocks, void* context, MixerDataForkCallback callback);
void MixerDisEngageDataFork(void);
void MixerCopyToDataFork(const int16_t* block);

int32_t MixerEnableScratchBuffer(int32_t blocks);
void MixerDisableScratchBuffer(void);
void MixerEngageScratchBuffer(void);
void MixerDisengageScratchBuffer(void);
void MixerCopyToLeftScratchBuffer(const int16_t* block);
void MixerCopyToRightScratchBuffer(const int16_t* block);
int32_t MixerGetLeftScratchBuffer(int16_t* destination);
int32_t MixerGetRightScratchBuffer(int16_t* destination);

void MixerSetLeftFader(double level);
void MixerSetRightFader(double level);

}  // extern "C"

// For tests: the state installed for (preset, slot, kind), or null.
void* MixerRealTimeState(int32_t preset, int32_t slot, int32_t kind);
