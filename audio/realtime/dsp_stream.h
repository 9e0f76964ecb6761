// Whole-stream reads and writes of sound objects for the offline and the real-time kernels, kernels run
// on a memory source's stored values straight into a memory sink of the same layout, and the steps into
// and out of their 24-bit working range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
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

// ---- memory to memory in the stored layout ----

// The stored values of a memory source reach a memory sink of the same layout through a read and a
// write with no gate, companding or width change between them, so kernels may work on them as stored.
inline bool StoredAsRead(const AudioObject* in, const AudioObject* out) {
  if (!in || !out || in->kind != kAudioMemorySource || out->kind != kAudioMemorySink || !in->buffer ||
      !AudioObjectSameFormat(in, out) || in->gate_coefficient != -1.0f || in->byte_swap != out->byte_swap ||
      (in->full_scale != 0) != (out->full_scale != 0) || out->position > out->length)
    return false;
  const int32_t bytes = in->format->bytes_per_sample;
  const int32_t encoding = in->format->encoding;
  // The sink's storage may move as it grows, so it must not hold the source's values.
  const auto a = reinterpret_cast<uintptr_t>(in->buffer);
  const auto b = reinterpret_cast<uintptr_t>(out->buffer);
  if (b && a < b + static_cast<uintptr_t>(out->capacity) * bytes &&
      b < a + static_cast<uintptr_t>(in->length) * bytes)
    return false;
  if (bytes == 1) return encoding != kAudioEncodingUlaw && encoding != kAudioEncodingAlaw;
  if (bytes == 2) return true;
  return bytes == 4 && (encoding == kAudioEncodingSigned || encoding == kAudioEncodingUnset);
}

// Room for `count` more values at the sink's position; false where a caller's buffer lacks it, or
// memory. The storage grows to just what the values need (what lies past them is zeroed, as the sink
// keeps it): zeroing a doubled buffer would cost as much as the kernels themselves.
inline bool MakeRoom(AudioObject* sink, int64_t count, int32_t bytes) {
  const int64_t need = std::max<int64_t>(sink->length, sink->position + count);
  if (need <= sink->capacity) return true;
  if (!sink->owns_buffer || need > 0x7FFFFFFF) return false;
  auto* bigger = static_cast<uint8_t*>(AudioMalloc(static_cast<size_t>(need) * bytes));
  if (!bigger) return false;
  const int64_t kept = sink->buffer ? sink->capacity : 0;
  if (kept > 0) std::memcpy(bigger, sink->buffer, static_cast<size_t>(kept) * bytes);
  const int64_t written = sink->position + count;
  const int64_t zeroFrom = std::max(kept, written);
  if (need > zeroFrom)
    std::memset(bigger + zeroFrom * bytes, 0, static_cast<size_t>(need - zeroFrom) * bytes);
  AudioFree(sink->buffer);
  sink->buffer = bigger;
  sink->capacity = static_cast<int32_t>(need);
  return true;
}

// A memory object's conversions between its stored values and the 32-bit ones its reads give and its
// writes take (the memory handler's, for the layouts StoredAsRead lets through).
template <typename T, bool kSwap>
struct StoredCodec {
  T flip;     // the sign bit of unsigned storage
  int shift;  // left-justified (full scale) or not
  static T Swapped(T w) {
    if constexpr (kSwap && sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(w));
    if constexpr (kSwap && sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(w));
    return w;
  }
  int32_t Decode(T stored) const {
    const auto v = static_cast<std::make_signed_t<T>>(static_cast<T>(Swapped(stored) ^ flip));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << shift);
  }
  T Encode(int32_t value) const { return Swapped(static_cast<T>(static_cast<T>(value >> shift) ^ flip)); }
};

// Calls `f(values, codec)` with a memory object's stored values from its position and their codec.
template <typename F>
void WithStored(const AudioObject* object, F&& f) {
  const int32_t bytes = object->format->bytes_per_sample;
  const int32_t encoding = object->format->encoding;
  const int shift = object->full_scale != 0 ? 32 - 8 * bytes : 0;
  auto as = [&]<typename T>(T flip) {
    const T* at = static_cast<const T*>(object->buffer) + object->position;
    if constexpr (sizeof(T) > 1) {
      if (object->byte_swap) return f(at, StoredCodec<T, true>{flip, shift});
    }
    f(at, StoredCodec<T, false>{flip, shift});
  };
  if (bytes == 1)
    as(static_cast<uint8_t>(encoding == kAudioEncodingSigned ? 0 : 0x80));
  else if (bytes == 2)
    as(static_cast<uint16_t>(encoding == kAudioEncodingUnsigned ? 0x8000 : 0));
  else
    as(uint32_t{0});
}

// Calls `run(from, to, count, codec)` once, a generic callable, with the stored values left in a memory
// source from its position, the sink's storage at its position with room for as many, and their
// codec; then moves both positions on as reading and writing them would. The run stores every one of
// the `count` values. -1 (nothing done) where the objects are no such pair or the sink lacks the room.
template <typename Run>
int32_t RunStored(AudioObject* in, AudioObject* out, Run&& run) {
  if (!StoredAsRead(in, out)) return -1;
  const int32_t bytes = in->format->bytes_per_sample;
  const int64_t count = std::max<int64_t>(0, static_cast<int64_t>(in->length) - in->position);
  if (!MakeRoom(out, count, bytes)) return -1;
  if (count > 0) {
    WithStored(in, [&](const auto* from, auto codec) {
      using T = std::remove_cv_t<std::remove_pointer_t<decltype(from)>>;
      run(from, static_cast<T*>(out->buffer) + out->position, count, codec);
    });
  }
  in->position += static_cast<int32_t>(count);
  out->position += static_cast<int32_t>(count);
  if (out->position > out->length) out->length = out->position;
  return AudioObjectFinish(out);
}

// RunStored with `kernel(values, count)` over the values in 32-bit form, in blocks of whole frames
// counted from the source's position: reading it all, the kernel over it and writing it, in place of a
// whole-sound copy.
template <typename Kernel>
int32_t MapStored(AudioObject* in, AudioObject* out, Kernel&& kernel) {
  constexpr int32_t kBlock = 4096;  // values: a block stays in the first-level cache
  const int32_t channels = in && in->format ? std::max(1, in->format->channels) : 1;
  const int32_t step = kBlock - kBlock % channels;
  return RunStored(in, out, [&](const auto* from, auto* to, int64_t count, const auto& codec) {
    alignas(64) int32_t block[kBlock];
    for (int64_t at = 0; at < count; at += step) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(step, count - at));
      for (int32_t i = 0; i < n; ++i) block[i] = codec.Decode(from[at + i]);
      kernel(block, n);
      for (int32_t i = 0; i < n; ++i) to[at + i] = codec.Encode(block[i]);
    }
  });
}

// Into the 24-bit working range (arithmetic shift) and back.
inline int32_t ToWorking(int32_t value) { return value >> 8; }
inline int32_t FromWorking(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) << 8); }

}  // namespace dsp_internal
