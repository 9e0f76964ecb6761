// The voice mixer: up to 255 voices of 16-bit mono sample data, each with a three-segment envelope and a
// left/right gain in the base-2 log gain unit, summed into blocks of 16-bit stereo (64 frames at 44100 Hz,
// 32 at 22050 Hz). A plain C interface over one module state, exported by name from the executable.
//
// Gain unit: a signed 16-bit word counts 1/2048 octave; the mixer shifts it left by 5 into a 16.16 log2
// value (0 full scale, -65536 one octave down). Envelope rates are added unshifted once per sub-block.
//
// Every call except MixerError and MixerSetMasterGain stores a last-error word (MIXER_ERR_*).
//
// Sharing with the render thread: voices are started, stopped and changed from one thread (the
// user-interface thread) while another may render. Every voice field is an atomic; a voice becomes live
// when its key, written last with release order, turns non-zero. Starting a voice waits for a block that
// another thread is rendering at that moment, so a stolen or killed voice is never rewritten under the
// renderer, and so does freeing the voices of memory about to go back (MixerReleaseMemory); the
// renderer itself never waits, allocates or locks.
//
// The song's samples and the synthesiser call this header; the output back ends (audio/output) call
// mixer_backend.h (the render call, its geometry, the close hand-shake, the test hooks);
// mixer_kernels.h holds the per-frame kernels and their plain and AVX2 forms; realtime_host.h is the
// real-time effect host (effect slots over blocks, their routing and taps).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Error words (MixerError).
enum : int32_t {
  MIXER_OK = 0,
  MIXER_ERR_NO_MATCH = 1,
  MIXER_ERR_NO_MMX = 2,
  MIXER_ERR_DS_EMULATION_STEP = 256,  // returned, not stored, by MixerIsDSSoftwareEmulation
  MIXER_ERR_ALREADY_OPEN = 257,
  MIXER_ERR_NOT_OPEN = 258,
  MIXER_ERR_BAD_RATE = 259,
  MIXER_ERR_NO_VOICES = 260,
  MIXER_ERR_NO_MEMORY = 261,
  MIXER_ERR_ODD_ADDRESS = 262,
  MIXER_ERR_DS_OPEN = 263,
  MIXER_ERR_OUTPUT_CLOSED = 264,
  MIXER_ERR_DS_CREATE = 265,
  MIXER_ERR_DS_LOCK = 266,
  MIXER_ERR_DS_UNLOCK = 267,
  MIXER_ERR_WAVE_RESET = 268,
  MIXER_ERR_WAVE_UNPREPARE = 269,
  MIXER_ERR_WAVE_CLOSE = 270,
  MIXER_ERR_WAVE_OPEN = 271,
  MIXER_ERR_WAVE_PREPARE = 272,
  MIXER_ERR_WAVE_WRITE = 273,
  MIXER_ERR_BAD_TYPE = 274,
  MIXER_ERR_ASIO_CLOSE = 276,
  MIXER_ERR_ASIO_LOAD = 277,
  MIXER_ERR_ASIO_SAMPLE_TYPE = 278,
  MIXER_ERR_ASIO_RELOAD = 279,
  MIXER_ERR_ASIO_INIT = 280,
  MIXER_ERR_ASIO_BUFFER_SIZE = 281,
  MIXER_ERR_ASIO_CREATE_BUFFERS = 282,
  MIXER_ERR_ASIO_CHANNEL_INFO = 283,
  MIXER_ERR_ASIO_LATENCIES = 284,
  MIXER_ERR_ASIO_SAMPLE_RATE = 285,
  MIXER_ERR_ASIO_GET_SAMPLE_RATE = 286,
  MIXER_ERR_ASIO_START = 287,
  MIXER_ERR_REALTIME_DSP = 288,
  MIXER_ERR_REALTIME_EFFECT = 289,  // a real-time effect kernel failed on a block
};

constexpr int kMixerMaxVoices = 255;
constexpr int kMixerSubBlocks = 4;
// Samples the caller keeps readable behind the larger of end and loop end. A voice reads past its end
// for up to one sub-block before the end test frees or wraps it; whatever its pitch, it never fetches
// beyond this margin (the fetch holds at the margin's last pair instead).
constexpr uint32_t kMixerReadAhead = 64;

// The play block handed to MixerPlaySample. The mixer copies what it needs and keeps no pointer to the
// block. The 32-bit layout is 52 bytes; here the data pointer is pointer-sized, so the block is 56.
struct MixerSample {
  const int16_t* data;  // first 16-bit signed mono sample; 2-byte aligned when format is 1
  uint32_t format;      // 1 = 16-bit mono (every voice is read as 16-bit mono)
  uint16_t loopFlag;    // non-zero loops between loop start and loop end; 1 plays out when stopped
  uint32_t start;       // samples from data
  uint32_t loopStart;
  uint32_t loopEnd;
  uint32_t end;
  uint32_t pitch;  // 16.16 samples per output frame at 44100 Hz
  int16_t channelGain;
  int16_t sampleGain;
  int16_t pan;  // negative lowers the left side by its size, positive the right
  int16_t envelopeStart;
  uint16_t rate1;  // attack
  int16_t target1;
  uint16_t rate2;   // decay
  int16_t target2;  // sustain level
  uint16_t rate3;   // release
  int16_t target3;  // level at which the voice ends
};
static_assert(sizeof(MixerSample) == 48 + sizeof(void*), "52 bytes with a 32-bit data pointer");
static_assert(offsetof(MixerSample, format) == sizeof(void*));
static_assert(offsetof(MixerSample, start) == sizeof(void*) + 8);

// Envelope stages.
enum : int32_t {
  MIXER_STAGE_ATTACK = 0,
  MIXER_STAGE_DECAY = 2,
  MIXER_STAGE_SUSTAIN = 4,
  MIXER_STAGE_RELEASE = 5,
  MIXER_STAGE_FINISHED = 7,
};

// One voice of the voice table (mixer-owned). Positions are 32-bit indices from data.
struct MixerVoice {
  std::atomic<uint16_t> key;  // 0 = free; written last when a voice starts
  std::atomic<uint16_t> serial;
  // Counts the changes of the fields a held block reads (pitch, sides, stage, ends, a new start), each
  // counted after its stores: the renderer keeps what it works out from them while the count stands.
  // Next to the key and the position, so that a held voice's block reads one line of the voice.
  std::atomic<uint32_t> settings;
  std::atomic<const int16_t*> data;
  std::atomic<int32_t> loopFlag;
  std::atomic<uint32_t> loopLength;  // loop end - loop start
  std::atomic<uint32_t> loopEnd;
  std::atomic<uint32_t> end;
  std::atomic<uint32_t> currentEnd;  // loop end while looping, else end
  std::atomic<int32_t> oneShot;      // 1: freed at the current end; 0: wraps back by the loop length
  std::atomic<uint32_t> position;
  std::atomic<uint32_t> positionFraction;  // 0.32
  std::atomic<int32_t> step;
  std::atomic<uint32_t> stepFraction;  // 0.32
  std::atomic<int32_t> channelGain;    // words << 5
  std::atomic<int32_t> sampleGain;
  std::atomic<int32_t> pan;
  std::atomic<int32_t> leftSide;  // fixed log2 gain per side
  std::atomic<int32_t> rightSide;
  std::atomic<int32_t> envelope[8];  // rate 1, target 1, rate 2, target 2, 0, rate 3, target 3, 0
  std::atomic<int32_t> stage;
  std::atomic<int32_t> level;     // 16.16 log2
  std::atomic<int16_t> leftGain;  // linear gains at the end of the last sub-block
  std::atomic<int16_t> rightGain;
  std::atomic<uint32_t> fetchLimit;   // largest index of the first tap: max(end, loop end) + 62
  std::atomic<int32_t> leftGainLog;   // the 16.16 log2 values (level + side) that leftGain and rightGain
  std::atomic<int32_t> rightGainLog;  // were made from
  std::atomic<uint32_t> startDelay;   // frames of silence before the voice's first frame, still to render
  std::atomic<int32_t> shift;         // frames by which the voice's blocks lie behind the block grid
};

// The linear gain of a 16.16 log2 value: a piecewise-linear power of two, 32767 at full scale, halving
// per octave, 0 from 15 octaves down.
constexpr int32_t MixerLinearGain(int32_t h) {
  if (h > -1) h = -1;
  const int32_t m = h & 0xFFFF;
  const int32_t shift = 1 - (h >> 16);
  return shift >= 17 ? 0 : (m + 65536) >> shift;
}

extern "C" {

void MixerOpen(uint32_t voices, int32_t rate);
void MixerClose(void);
void MixerEnableMMX(void);
void MixerDisableMMX(void);
int32_t MixerError(void);
int32_t MixerActiveVoices(void);
uint32_t MixerLeftPeak(void);
uint32_t MixerRightPeak(void);

// Starts a voice; returns its serial, 0 on failure.
uint16_t MixerPlaySample(const MixerSample* block, uint16_t key);
// In these, a serial or key of 0 matches anything.
int32_t MixerStopSample(uint16_t serial, uint16_t key);
int32_t MixerKillSample(uint16_t serial, uint16_t key);
int32_t MixerGetSamplePosition(uint16_t serial, uint16_t key);
void MixerUpdateSamplePitch(uint16_t serial, uint16_t key, uint32_t pitch);
void MixerUpdateSampleGainExt(uint16_t serial, uint16_t key, int16_t gain);
void MixerUpdateChannelGainExt(uint16_t serial, uint16_t key, int16_t gain);
void MixerUpdateSamplePanExt(uint16_t serial, uint16_t key, int16_t pan);
void MixerUpdateGainExtRatio(uint16_t serial, uint16_t key, double ratio);
void MixerSetMasterGain(double gain);
// Memory that is about to be given back: every voice that may read any of the `bytes` bytes from
// `first` is freed at once, and the call returns only when no block that may still read them is
// rendering on another thread. Never call it from inside a render.
void MixerReleaseMemory(const void* first, size_t bytes);

// Renders one block (frames per block x 2 samples) of every voice.
int32_t MixerSynthesizeBlock(int16_t* buffer);
// Renders the voices of keys 1..16 as 16 mono tracks of `frames` samples each (track k - 1 at sample
// offset (k - 1) x frames); each call advances those voices by 64 frames and fills at most 64 frames
// of each track.
int32_t MixerSynthesize16Tracks(int16_t* buffer, uint16_t frames);

void MixerSetScratchMinMax(int32_t minimum, int32_t maximum);
void MixerSetScratchPitch(int32_t pitch, int32_t deck);
void MixerSetScratchPitchTarget(int32_t pitch, int32_t deck);
void MixerSetScratchPitchIncrement(int32_t increment, int32_t deck);
int32_t MixerGetScratchPitch(int32_t deck);
void MixerIncrementPitch(void);

}  // extern "C"

// Sample-accurate starts. The stream is every frame rendered since MixerOpen; voices started from now on
// begin at `frame` of it instead of at the next block's first frame (a frame already rendered, or 0, is
// the next block's first frame; at most a second ahead). A voice that starts inside a block renders
// exactly as from the block's start, only that many frames later.
void MixerSetStartFrame(uint64_t frame);
uint64_t MixerStreamFrames();

// Read-only views for the output back ends and tests.
double MixerMasterGain();
bool MixerMmxSelected();
