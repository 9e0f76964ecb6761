// Whole-stream reads and writes of sound objects for the offline and the real-time kernels, and the
// steps into and out of their 24-bit working range.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "audio/soundobj/audio_object.h"

namespace dsp_internal {

// Reads what is left of `source` into `out` (which it replaces). Status 0, 2 when memory runs out, or
// the read's status.
inline int32_t ReadAll(AudioObject* source, std::vector<int32_t>& out) {
  if (!source) return kAudioCallerError;
  try {
    out.clear();
    int32_t hint = AudioObjectGetLength(source) - AudioObjectTell(source) * AudioObjectGetChannels(source);
    if (hint > 0) out.reserve(static_cast<size_t>(hint));
    // One read of what the stream says it holds, then chunks for whatever may follow.
    int32_t chunk = hint > 0 ? hint : 65536;
    for (;;) {
      size_t at = out.size();
      out.resize(at + static_cast<size_t>(chunk));
      const int32_t kChunk = chunk;
      chunk = 65536;
      int32_t got = 0;
      int32_t status = AudioObjectRead(source, out.data() + at, kChunk, &got);
      if (got < 0) got = 0;
      out.resize(at + static_cast<size_t>(got));
      if (status == kAudioEndOfFile) break;
      if (status != kAudioOk) return status;
      if (got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return kAudioOutOfMemory;
  }
  return kAudioOk;
}

// Reads up to `capacity` values of `source` into `values` (a block buffer of the caller's), with no
// allocation; `*count` receives how many. Status 0 or the read's status.
inline int32_t ReadInto(AudioObject* source, int32_t* values, int32_t capacity, int32_t* count) {
  *count = 0;
  if (!source || !values) return kAudioCallerError;
  while (*count < capacity) {
    int32_t got = 0;
    int32_t status = AudioObjectRead(source, values + *count, capacity - *count, &got);
    if (got > 0) *count += got;
    if (status == kAudioEndOfFile) break;
    if (status != kAudioOk) return status;
    if (got <= 0) break;
  }
  return kAudioOk;
}

// A kernel's block: the caller's work memory when it is given, else a buffer of its own.
struct KernelBlock {
  std::vector<int32_t> own;
  int32_t* values = nullptr;
  int32_t count = 0;
};

inline int32_t ReadBlock(AudioObject* source, int32_t* work, int32_t work_count, KernelBlock& block) {
  if (work && work_count > 0) {
    block.values = work;
    return ReadInto(source, work, work_count, &block.count);
  }
  int32_t status = ReadAll(source, block.own);
  block.values = block.own.data();
  block.count = static_cast<int32_t>(block.own.size());
  return status;
}

inline int32_t WriteAll(AudioObject* target, const int32_t* values, size_t count) {
  if (!target) return kAudioCallerError;
  size_t done = 0;
  while (done < count) {
    size_t part = count - done;
    if (part > 0x40000000u) part = 0x40000000u;
    int32_t written = 0;
    int32_t status = AudioObjectWrite(target, values + done, static_cast<int32_t>(part), &written);
    if (status != kAudioOk) return status;
    if (written <= 0) break;  // a caller's fixed buffer is full: the rest is dropped, as the sink does
    done += static_cast<size_t>(written);
  }
  return AudioObjectFinish(target);
}

// Into the 24-bit working range (arithmetic shift) and back.
inline int32_t ToWorking(int32_t value) { return value >> 8; }
inline int32_t FromWorking(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) << 8); }

}  // namespace dsp_internal
