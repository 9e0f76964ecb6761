// The ASIO back end: the driver plays the two halves of its double buffer in turn; its buffer switch only
// names the half to fill next, and the polling caller fills it.
#include <algorithm>
#include <cstring>

#include "audio/mixer/mixer_backend.h"
#include "audio/output/output_internal.h"

using namespace output_detail;

namespace {

void BufferSwitch(int32_t index, ASIOBool) {
  OutputState& s = State();
  s.asioBufferIndex.store(static_cast<int16_t>(index), std::memory_order_release);
  s.circularWriteHalf.store(index == 0 ? 1 : 0);
  if (s.fillState.exchange(kFillFree) != kFillComplete) s.underruns.fetch_add(1);
  if (s.blocksPerNotification > 0) ASIO_MixerFillDS(s.blocksPerNotification, 0);
}

void SampleRateDidChange(ASIOSampleRate) {}
int32_t AsioMessage(int32_t, int32_t, void*, double*) { return 0; }

ASIOCallbacks g_callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, nullptr};

// Sample size for the driver's type: 2 for the 16-bit types, 4 for the 32-bit integer ones; 0 refused.
int16_t SampleSizeOf(ASIOSampleType type) {
  switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
      return 2;
    case ASIOSTInt32MSB:
    case ASIOSTInt32LSB:
    case ASIOSTInt32MSB16:
    case ASIOSTInt32MSB18:
    case ASIOSTInt32MSB20:
    case ASIOSTInt32MSB24:
    case ASIOSTInt32LSB16:
    case ASIOSTInt32LSB18:
    case ASIOSTInt32LSB20:
    case ASIOSTInt32LSB24:
      return 4;
    default:
      return 0;
  }
}

bool BigEndian(ASIOSampleType type) { return type < ASIOSTInt16LSB; }

// A 16-bit value at full scale in the driver's format: the 32-bit types get it in their top 16 significant
// bits (those with 16-, 18-, 20- or 24-bit alignment in the matching low bits), MSB types in big-endian
// order.
void Store(ASIOSampleType type, uint8_t* at, int16_t value) {
  uint32_t v;
  int bytes = 4;
  switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
      v = static_cast<uint16_t>(value);
      bytes = 2;
      break;
    case ASIOSTInt32MSB:
    case ASIOSTInt32LSB:
      v = static_cast<uint32_t>(value) << 16;
      break;
    case ASIOSTInt32MSB18:
    case ASIOSTInt32LSB18:
      v = static_cast<uint32_t>(static_cast<int32_t>(value) * 4);
      break;
    case ASIOSTInt32MSB20:
    case ASIOSTInt32LSB20:
      v = static_cast<uint32_t>(static_cast<int32_t>(value) * 16);
      break;
    case ASIOSTInt32MSB24:
    case ASIOSTInt32LSB24:
      v = static_cast<uint32_t>(static_cast<int32_t>(value) * 256);
      break;
    default:  // the 16-bit-aligned 32-bit types
      v = static_cast<uint32_t>(static_cast<int32_t>(value));
      break;
  }
  for (int i = 0; i < bytes; ++i) {
    const int shift = BigEndian(type) ? 8 * (bytes - 1 - i) : 8 * i;
    at[i] = static_cast<uint8_t>(v >> shift);
  }
}

// Writes frames of an interleaved block at the two write pointers and advances them.
void WriteFrames(OutputState& s, const int16_t* frames, uint32_t count) {
  const uint32_t size = static_cast<uint32_t>(s.asioSampleSize);
  for (uint32_t i = 0; i < count; ++i) {
    Store(s.asioSampleType, s.asioWrite[0], frames[2 * i]);
    Store(s.asioSampleType, s.asioWrite[1], frames[2 * i + 1]);
    s.asioWrite[0] += size;
    s.asioWrite[1] += size;
  }
}

// The half being filled is complete once the fill offset reaches its size. A buffer switch that came
// meanwhile has taken this half already; it stays free.
void CompleteIfFull(OutputState& s) {
  if (s.fillOffset < s.bufferBytes) return;
  int32_t filling = kFillFilling;
  s.fillState.compare_exchange_strong(filling, kFillComplete, std::memory_order_release);
}

void ShutDriver(bool buffersMade) {
  if (buffersMade) ASIODisposeBuffers();
  ASIOExit();
  AsioCloseDriver();
}

// Frames per half and buffer bytes from the driver's minimum; false when the half cannot be staged.
bool SizeHalves(OutputState& s, int32_t minimum, int32_t* frames) {
  const int32_t b = MixerBlockBytes();
  int32_t f = s.blocksPerBuffer * b / 4;
  if (f < minimum) {
    f = minimum;
    s.blocksPerBuffer = static_cast<int16_t>(std::min<int32_t>(f * 4 / b, 0x7FFF));
  }
  if (f <= 0 || static_cast<int64_t>(f) * 4 > kStagingBytes) return false;
  *frames = f;
  s.bufferBytes = static_cast<uint32_t>(f) * 4;
  return true;
}

}  // namespace

extern "C" {

void ASIO_MixerOpenDS(HWND) {
  if (!BeginOpen()) return;
  OutputState& s = State();
  s.underruns.store(0);
  const AsioOpenResult opened = AsioOpenDriver(s.device);
  if (opened == ASIO_DRIVER_ALREADY_OPEN) {
    AsioCloseDriver();
    if (AsioOpenDriver(s.device) != ASIO_DRIVER_OPENED) {
      SetMixerError(MIXER_ERR_ASIO_RELOAD);
      return;
    }
  } else if (opened != ASIO_DRIVER_OPENED) {
    SetMixerError(MIXER_ERR_ASIO_LOAD);
    return;
  }
  ASIODriverInfo info{};
  info.asioVersion = 2;
  if (ASIOInit(&info) != ASE_OK) {
    AsioCloseDriver();
    SetMixerError(MIXER_ERR_ASIO_INIT);
    return;
  }
  int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  int32_t frames = 0;
  if (ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK ||
      !SizeHalves(s, minimum, &frames)) {
    ShutDriver(false);
    SetMixerError(MIXER_ERR_ASIO_BUFFER_SIZE);
    return;
  }
  std::memset(Staging(), 0, kStagingBytes);
  s.asioBuffers[0] = ASIOBufferInfo{ASIOFalse, 0, {nullptr, nullptr}};
  s.asioBuffers[1] = ASIOBufferInfo{ASIOFalse, 1, {nullptr, nullptr}};
  if (ASIOCreateBuffers(s.asioBuffers, 2, frames, &g_callbacks) != ASE_OK) {
    ShutDriver(false);
    SetMixerError(MIXER_ERR_ASIO_CREATE_BUFFERS);
    return;
  }
  ASIOChannelInfo channel{};
  channel.channel = 0;
  channel.isInput = ASIOFalse;
  if (ASIOGetChannelInfo(&channel) != ASE_OK) {
    ShutDriver(true);
    SetMixerError(MIXER_ERR_ASIO_CHANNEL_INFO);
    return;
  }
  s.asioSampleType = channel.type;
  s.asioSampleSize = SampleSizeOf(channel.type);
  if (s.asioSampleSize == 0) {
    ShutDriver(true);
    SetMixerError(MIXER_ERR_ASIO_SAMPLE_TYPE);
    return;
  }
  for (ASIOBufferInfo& b : s.asioBuffers) {
    for (void* half : b.buffers) std::memset(half, 0, static_cast<size_t>(frames) * s.asioSampleSize);
  }
  int32_t inputLatency = 0, outputLatency = 0;
  if (ASIOGetLatencies(&inputLatency, &outputLatency) != ASE_OK) {
    ShutDriver(true);
    SetMixerError(MIXER_ERR_ASIO_LATENCIES);
    return;
  }
  // The driver runs at the mixer's own rate. A 44100-Hz mixer falls back to 48000 Hz as before.
  const double own = MixerSampleRate();
  if (ASIOSetSampleRate(own) != ASE_OK && (own != 44100.0 || ASIOSetSampleRate(48000.0) != ASE_OK)) {
    ShutDriver(true);
    SetMixerError(MIXER_ERR_ASIO_SAMPLE_RATE);
    return;
  }
  double rate = 0;
  if (ASIOGetSampleRate(&rate) != ASE_OK) {
    ShutDriver(true);
    SetMixerError(MIXER_ERR_ASIO_GET_SAMPLE_RATE);
    return;
  }
  s.deviceRate = rate;
  s.firstFill.store(1);
  s.fillState.store(kFillFree);
  s.fillOffset = 0;
  s.carryFrames = 0;
  s.asioBufferIndex.store(-1);
  s.outputOpen.store(1, std::memory_order_seq_cst);
  SetMixerError(MIXER_OK);
  if (ASIOStart() != ASE_OK) {
    CloseAndWaitForFills();
    ShutDriver(true);
    SetMixerError(MIXER_ERR_ASIO_START);
  }
}

int32_t ASIO_MixerFillDS(int16_t maxBlocks, int16_t) {
  OutputState& s = State();
  if (s.outputOpen.load() == 0) {
    SetMixerError(MIXER_ERR_OUTPUT_CLOSED);
    return 0;
  }
  SetMixerError(MIXER_OK);
  int16_t expected = -1;
  s.asioBufferIndex.compare_exchange_strong(expected, 1);
  if (s.fillState.load(std::memory_order_acquire) == kFillComplete) return 0;
  if (!EnterFill(s.busy)) return 0;

  int32_t state = s.fillState.load(std::memory_order_acquire);
  int32_t rendered = 0;
  if (state != kFillComplete) {
    if (state == kFillFree) {
      // The state is claimed before the half is read: a switch after the claim finds the half filling
      // and counts the underrun; one before it has already named the half read here.
      int32_t free = kFillFree;
      s.fillState.compare_exchange_strong(free, kFillFilling, std::memory_order_seq_cst);
      if (void (*hook)() = s.halfStartHook.load(std::memory_order_relaxed)) {
        s.halfStartHook.store(nullptr);
        hook();
      }
      const int16_t half = s.asioBufferIndex.load(std::memory_order_acquire) == 0 ? 0 : 1;
      s.fillOffset = 0;
      s.asioWrite[0] = static_cast<uint8_t*>(s.asioBuffers[0].buffers[half]);
      s.asioWrite[1] = static_cast<uint8_t*>(s.asioBuffers[1].buffers[half]);
      // Frames left over from the block that ended the last half begin this one.
      const uint32_t carried = std::min(s.carryFrames, s.bufferBytes / 4);
      WriteFrames(s, s.carry, carried);
      std::memmove(s.carry, s.carry + 2 * carried, (s.carryFrames - carried) * 4);
      s.carryFrames -= carried;
      s.fillOffset = carried * 4;
      // A half shorter than one block can be filled by the carried frames alone.
      CompleteIfFull(s);
    }
    const uint32_t b = static_cast<uint32_t>(MixerBlockBytes());
    int16_t* block = reinterpret_cast<int16_t*>(Staging());
    while (rendered < maxBlocks && s.fillOffset < s.bufferBytes) {
      MixerRender(block, b, nullptr);
      ++rendered;
      const uint32_t fit = std::min(b, s.bufferBytes - s.fillOffset) / 4;
      WriteFrames(s, block, fit);
      s.fillOffset += fit * 4;
      const uint32_t rest = b / 4 - fit;
      std::memcpy(s.carry + 2 * s.carryFrames, block + 2 * fit, rest * 4);
      s.carryFrames += rest;
      CompleteIfFull(s);
    }
  }
  if (rendered > 0) s.load.store(rendered);
  s.busy.store(0, std::memory_order_release);
  return rendered;
}

int32_t ASIO_MixerFillCircular(int16_t maxBlocks, int16_t) {
  OutputState& s = State();
  if (s.outputOpen.load() == 0) {
    SetMixerError(MIXER_ERR_OUTPUT_CLOSED);
    return 0;
  }
  SetMixerError(MIXER_OK);
  if (!EnterFill(s.circularBusy)) return 0;
  struct Leave {
    ~Leave() { State().circularBusy.store(0, std::memory_order_release); }
  } leave;
  if (s.asioBufferIndex.load(std::memory_order_acquire) == -1) return 0;

  const uint32_t framesPerHalf = s.bufferBytes / 4;
  const uint32_t blockFrames = static_cast<uint32_t>(MixerFramesPerBlock());
  int16_t half = s.circularWriteHalf.load();
  if (s.firstFill.exchange(0) != 0) {
    s.circularWritePosition =
        static_cast<uint32_t>(std::max<int16_t>(maxBlocks, 0)) * blockFrames % framesPerHalf;
  }
  int16_t* block = reinterpret_cast<int16_t*>(Staging());
  const uint32_t size = static_cast<uint32_t>(s.asioSampleSize);
  int32_t rendered = 0;
  for (; rendered < maxBlocks; ++rendered) {
    MixerRender(block, static_cast<uint32_t>(MixerBlockBytes()), nullptr);
    for (uint32_t i = 0; i < blockFrames; ++i) {
      const uint32_t at = s.circularWritePosition * size;
      Store(s.asioSampleType, static_cast<uint8_t*>(s.asioBuffers[0].buffers[half]) + at, block[2 * i]);
      Store(s.asioSampleType, static_cast<uint8_t*>(s.asioBuffers[1].buffers[half]) + at, block[2 * i + 1]);
      if (++s.circularWritePosition >= framesPerHalf) {
        s.circularWritePosition = 0;
        half = half == 0 ? 1 : 0;
      }
    }
  }
  s.circularWriteHalf.store(half);
  if (rendered > 0) s.load.store(rendered);
  return rendered;
}

void ASIO_MixerCloseDS(void) {
  OutputState& s = State();
  if (s.outputOpen.load() == 0) return;
  CloseAndWaitForFills();
  SetMixerError(MIXER_OK);
  if (ASIOStop() != ASE_OK) SetMixerError(MIXER_ERR_ASIO_CLOSE);
  if (ASIODisposeBuffers() != ASE_OK) SetMixerError(MIXER_ERR_ASIO_CLOSE);
  if (ASIOExit() != ASE_OK) SetMixerError(MIXER_ERR_ASIO_CLOSE);
  AsioCloseDriver();
}

}  // extern "C"
