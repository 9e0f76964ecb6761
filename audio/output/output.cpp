// Choosing the back end and dispatching to it.
#include "audio/output/output.h"

#include <algorithm>
#include <thread>

#include "audio/mixer/mixer_backend.h"
#include "audio/output/output_internal.h"

namespace output_detail {

namespace {
// The back ends share this one state, so a device number or block count set for one type is what
// another type finds after a switch.
OutputState g_state;
alignas(64) uint8_t g_staging[kStagingBytes];
}  // namespace

OutputState& State() { return g_state; }
uint8_t* Staging() { return g_staging; }

// On true the busy word stays claimed, and the caller must store 0 in it on every way out. On
// false the caller must leave it alone, since it may belong to another fill.
bool EnterFill(std::atomic<int32_t>& busy) {
  if (busy.exchange(1, std::memory_order_seq_cst) != 0) return false;
  // Closing clears the open word before it waits for the busy words; seen in this order, a fill either
  // stops here or is waited for.
  if (g_state.outputOpen.load(std::memory_order_seq_cst) == 0) {
    // Without giving the claim back, a closing thread would wait on this word forever.
    busy.store(0, std::memory_order_release);
    return false;
  }
  return true;
}

// Once this returns, no fill that entered through EnterFill is still running, so the device can be
// released. Calling it from within a fill would hang, as that fill's own busy word never clears.
void CloseAndWaitForFills() {
  g_state.outputOpen.store(0, std::memory_order_seq_cst);
  bool waiting = false;
  // Both words are checked because the circular ASIO fill claims its own.
  while (g_state.busy.load(std::memory_order_seq_cst) != 0 ||
         g_state.circularBusy.load(std::memory_order_seq_cst) != 0) {
    if (!waiting) {
      waiting = true;
      if (void (*hook)() = g_state.closeWaitHook.load(std::memory_order_relaxed)) hook();
    }
    std::this_thread::yield();
  }
}

bool BeginOpen() {
  // The closer is registered before the open check, so it stays registered even when the open is
  // refused.
  MixerSetOutputCloser(&MixerCloseDS);
  if (MixerIsOpen()) return true;
  SetMixerError(MIXER_ERR_NOT_OPEN);
  return false;
}

}  // namespace output_detail

using output_detail::State;

extern "C" {

void SetMixerType(int16_t type) {
  // Unknown values fall back to DirectSound: 7 is stored as 0.
  State().mixerType.store(type == MIXER_TYPE_WAVEOUT ? MIXER_TYPE_WAVEOUT
                          : type == MIXER_TYPE_ASIO  ? MIXER_TYPE_ASIO
                                                     : MIXER_TYPE_DIRECTSOUND);
}

int16_t GetMixerType(void) { return State().mixerType.load(); }

void MixerOpenDS(HWND window) {
  switch (State().mixerType.load()) {
    case MIXER_TYPE_DIRECTSOUND:
      DS_MixerOpenDS(window);
      break;
    case MIXER_TYPE_WAVEOUT:
      WAVE_MixerOpenDS(window);
      break;
    case MIXER_TYPE_ASIO:
      ASIO_MixerOpenDS(window);
      break;
    default:
      SetMixerError(MIXER_ERR_BAD_TYPE);
      break;
  }
}

int32_t MixerFillDS(int16_t maxBlocks, int16_t leadBlocks) {
  switch (State().mixerType.load()) {
    case MIXER_TYPE_DIRECTSOUND:
      return DS_MixerFillDS(maxBlocks, leadBlocks);
    case MIXER_TYPE_WAVEOUT:
      return WAVE_MixerFillDS(maxBlocks, leadBlocks);
    case MIXER_TYPE_ASIO:
      return State().circular != 0 ? ASIO_MixerFillCircular(maxBlocks, leadBlocks)
                                   : ASIO_MixerFillDS(maxBlocks, leadBlocks);
    default:
      return 0;
  }
}

void MixerCloseDS(void) {
  // The close goes by the type set now, not the one that was opened, which is why the type may
  // change only while the output is closed.
  switch (State().mixerType.load()) {
    case MIXER_TYPE_DIRECTSOUND:
      DS_MixerCloseDS();
      break;
    case MIXER_TYPE_WAVEOUT:
      WAVE_MixerCloseDS();
      break;
    case MIXER_TYPE_ASIO:
      ASIO_MixerCloseDS();
      break;
    default:
      break;
  }
}

void WAVE_SetMixerParams(int16_t device, int16_t blocksPerBuffer, int16_t blocksPerNotification, int16_t) {
  State().device = device;
  // A count below 0 would make a negative buffer; above 1024 it would not fit the staging buffer.
  State().blocksPerBuffer = std::clamp<int16_t>(blocksPerBuffer, 0, 1024);
  State().blocksPerNotification = blocksPerNotification;
}

void ASIO_SetMixerParams(int16_t driver, int16_t blocksPerHalf, int16_t blocksPerSwitch, int32_t circular) {
  State().device = driver;
  // A negative count becomes 0, which the ASIO open raises to the driver's minimum: with 256-byte
  // blocks and a minimum of 512 frames, 512 * 4 / 256 gives 8 blocks.
  State().blocksPerBuffer = std::max<int16_t>(blocksPerHalf, 0);
  // At 0 or below, the buffer switch renders nothing and leaves filling to the polling caller.
  State().blocksPerNotification = blocksPerSwitch;
  State().circular = circular;
}

// The ASIO fills store the blocks rendered by their last call that rendered any, not a percentage.
int32_t MixerCPUUsage(void) { return State().load.load(); }
int32_t GetBogusBufferCount(void) { return State().underruns.load(); }

}  // extern "C"

bool MixerOutputOpen() { return State().outputOpen.load() != 0; }
int32_t MixerOutputTopUpBlocks() { return State().topUps.load(); }
int32_t MixerOutputBufferBytes() { return static_cast<int32_t>(State().bufferBytes); }
int16_t MixerOutputBlocksPerBuffer() { return State().blocksPerBuffer; }
uint32_t MixerOutputWritePosition() { return State().writePosition; }
uint32_t MixerOutputPlayPosition() {
  DWORD play = 0;
  // A missing buffer and a failed query both give 0, which is also a valid cursor position.
  if (!State().primary || State().primary->GetCurrentPosition(&play, nullptr) != DS_OK) return 0;
  return play;
}
double MixerOutputDeviceRate() { return State().deviceRate; }

void MixerOutputSetHalfStartHookForTests(void (*hook)()) { State().halfStartHook.store(hook); }
void MixerOutputSetCloseWaitHookForTests(void (*hook)()) { State().closeWaitHook.store(hook); }

void MixerOutputResetForTests() {
  // Closing comes first, while the type still selects the back end that was opened.
  MixerCloseDS();
  output_detail::OutputState& s = State();
  s.mixerType.store(MIXER_TYPE_DIRECTSOUND);
  s.outputOpen.store(0);
  s.firstFill.store(0);
  s.device = -1;
  s.blocksPerBuffer = 8;
  s.blocksPerNotification = 0;
  s.circular = 0;
  s.bufferBytes = 0;
  s.writePosition = 0;
  s.fillOffset = 0;
  // -1 means that no buffer switch has named a half yet; the circular fill renders nothing until
  // one does.
  s.asioBufferIndex.store(-1);
  s.carryFrames = 0;
  s.deviceRate = 0;
  s.busy.store(0);
  s.circularBusy.store(0);
  s.underruns.store(0);
  s.topUps.store(0);
  s.load.store(0);
  s.halfStartHook.store(nullptr);
  s.closeWaitHook.store(nullptr);
}
