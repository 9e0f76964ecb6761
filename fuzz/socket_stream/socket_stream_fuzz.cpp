// Bytes as what a peer sends a socket receiver: a listening receiver takes one loopback connection that
// carries the bytes and then closes, and is read to the end of its stream in blocks of a size the
// first byte picks, so the header check, partial samples and the close all see the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/soundobj/audio_object.h"
#include "platform/net/loopback.h"

namespace {

// Well inside what a loopback connection buffers, so the peer never waits on the reader.
constexpr size_t kMaxInput = 32768;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  LoopbackSetTimeoutMs(200);
  AudioFormat f{};
  AudioFormatSet(&f, 22050.0f, 4, kAudioEncodingSigned, (data[0] & 1) ? 2 : 1);
  const int32_t block = 1 + (data[0] >> 1);
  int32_t* cell = nullptr;
  AudioObject* receiver = AudioObjectOpenSocketReceiver(&cell, &f);
  if (!receiver || AudioObjectGetError(receiver) != kAudioOk || !cell) {
    AudioObjectDestroy(receiver);
    return 0;
  }
  LoopbackResult result;
  int peer = LoopbackConnect(static_cast<uint16_t>(*cell), &result);
  if (peer >= 0) {
    size_t sent = 0;
    LoopbackSend(peer, data + 1, size - 1, &sent);
    LoopbackClose(peer);
    std::vector<int32_t> samples(static_cast<size_t>(block));
    for (int guard = 0; guard < 100000; ++guard) {
      int32_t n = 0;
      if (AudioObjectRead(receiver, samples.data(), block, &n) != kAudioOk) break;
    }
  }
  AudioObjectDestroy(receiver);
  return 0;
}
