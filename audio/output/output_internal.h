// Back-end state shared by the three back ends (one instance; one back end is open at a time).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/output/output.h"
#include "platform/sound/asio.h"
#include "platform/sound/dsound.h"
#include "platform/sound/waveout.h"

namespace output_detail {

constexpr uint32_t kStagingBytes = 262144;  // 1024 blocks of 256 bytes, or an ASIO half of 65536 frames

enum : int32_t { kFillFree = 0, kFillComplete = 1, kFillFilling = 2 };

// The waveOut fill state and the ready header travel in one word, so that the notification and a fill
// never see one changed without the other.
constexpr int32_t WaveWord(int32_t state, int32_t ready) { return state | (ready << 4); }
constexpr int32_t WaveState(int32_t word) { return word & 0xF; }
constexpr int32_t WaveReady(int32_t word) { return word >> 4; }

struct OutputState {
  std::atomic<int16_t> mixerType{MIXER_TYPE_DIRECTSOUND};
  std::atomic<int32_t> outputOpen{0};
  std::atomic<int32_t> firstFill{0};
  int16_t device = -1;
  int16_t blocksPerBuffer = 8;
  int16_t blocksPerNotification = 0;
  int32_t circular = 0;
  std::atomic<int16_t> circularWriteHalf{0};
  uint32_t circularWritePosition = 0;  // frames into the write half
  uint32_t bufferBytes = 0;
  uint32_t writePosition = 0;
  std::atomic<int32_t> fillState{kFillFree};  // ASIO; waveOut keeps waveWord
  std::atomic<int32_t> waveWord{WaveWord(kFillFree, 0)};
  uint32_t fillOffset = 0;
  std::atomic<int16_t> asioBufferIndex{-1};
  int16_t asioSampleSize = 2;
  ASIOSampleType asioSampleType = ASIOSTInt16LSB;
  ASIOBufferInfo asioBuffers[2] = {};
  uint8_t* asioWrite[2] = {};  // the write pointers into the half being filled
  // Frames of the last block that did not fit into the half just completed; they start the next one.
  int16_t carry[2 * 64] = {};
  uint32_t carryFrames = 0;
  double deviceRate = 0;
  std::atomic<int32_t> busy{0};
  std::atomic<int32_t> circularBusy{0};
  std::atomic<int32_t> underruns{0};
  std::atomic<int32_t> topUps{0};  // DirectSound: blocks the device's thread rendered for a late fill
  std::atomic<int32_t> load{0};
  std::atomic<void (*)()> halfStartHook{nullptr};
  std::atomic<void (*)()> closeWaitHook{nullptr};

  IDirectSound* directSound = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  HWAVEOUT wave = nullptr;
  WAVEHDR headers[2] = {};
  std::unique_ptr<uint8_t[]> headerData[2];
};

OutputState& State();
// Interleaved 16-bit stereo blocks are assembled here (waveOut, ASIO).
uint8_t* Staging();

// Claims the busy word; false (and nothing changed) when a fill is under way or the output closed meanwhile.
bool EnterFill(std::atomic<int32_t>& busy);
// Sets the output closed and waits until no fill holds a busy word.
void CloseAndWaitForFills();
// The first step of every back end's open: MixerClose is told to close the output through this
// module; false, with the error word saying so, when the mixer is not open.
bool BeginOpen();

}  // namespace output_detail
