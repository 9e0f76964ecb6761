// Internal to effects/dsp: reading a whole stream into memory and writing a buffer out, for the
// kernels that need all of a sound at once.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "audio/soundobj/audio_object.h"

namespace dsp_internal {

// Everything from the source's position on; 0, 2 when the buffer cannot grow, or the read status.
inline int32_t ReadWhole(AudioObject* source, std::vector<int32_t>& out) {
  out.clear();
  if (!source) return kAudioCallerError;
  constexpr int32_t kChunk = 65536;
  try {
    // What the source says it holds comes in one read; anything beyond it in chunks.
    const int64_t known = static_cast<int64_t>(source->length) - source->position;
    int32_t ask = known > 0 && known < 0x40000000 ? static_cast<int32_t>(known) : kChunk;
    for (;;) {
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(ask));
      int32_t got = 0;
      const int32_t st = AudioObjectRead(source, out.data() + at, ask, &got);
      out.resize(at + static_cast<size_t>(got > 0 ? got : 0));
      if (st != kAudioOk && st != kAudioEndOfFile) return st;
      if (got < ask || st == kAudioEndOfFile) return kAudioOk;
      ask = kChunk;
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return kAudioOutOfMemory;
  }
}

// Writes `count` values; the write status.
inline int32_t WriteWhole(AudioObject* target, const int32_t* values, size_t count) {
  if (!target) return kAudioCallerError;
  if (count == 0) return kAudioOk;
  if (count > 0x7FFFFFFF) return kAudioCallerError;
  int32_t written = 0;
  return AudioObjectWrite(target, values, static_cast<int32_t>(count), &written);
}

inline bool SameFormat(const AudioObject* a, const AudioObject* b) {
  const AudioFormat* x = a ? a->format : nullptr;
  const AudioFormat* y = b ? b->format : nullptr;
  return x && y && x->rate == y->rate && x->bytes_per_sample == y->bytes_per_sample &&
         x->encoding == y->encoding && x->channels == y->channels;
}

inline int32_t Channels(const AudioObject* object) {
  const int32_t c = AudioObjectGetChannels(object);
  return c > 0 ? c : 1;
}

}  // namespace dsp_internal
