// Inside platform/sound only: the queue of wave headers shared by the waveOut and waveIn devices.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sound/waveout.h"

namespace sound_detail {

// Headers handed to a device and not yet done: a bounded queue that any thread may push to and the
// device side pops from, without locks (a ring of cells, each with a sequence number).
class HeaderQueue {
 public:
  HeaderQueue() {
    for (size_t i = 0; i < kSize; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }

  bool Push(WAVEHDR* header) {
    size_t pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos % kSize];
      const size_t seq = cell.sequence.load(std::memory_order_acquire);
      const intptr_t diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos);
      if (diff == 0) {
        if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.header = header;
          cell.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;  // full
      } else {
        pos = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  WAVEHDR* Pop() {
    size_t pos = head_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos % kSize];
      const size_t seq = cell.sequence.load(std::memory_order_acquire);
      const intptr_t diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos + 1);
      if (diff == 0) {
        if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          WAVEHDR* header = cell.header;
          cell.sequence.store(pos + kSize, std::memory_order_release);
          return header;
        }
      } else if (diff < 0) {
        return nullptr;  // empty
      } else {
        pos = head_.load(std::memory_order_relaxed);
      }
    }
  }

 private:
  static constexpr size_t kSize = 64;
  struct Cell {
    std::atomic<size_t> sequence;
    WAVEHDR* header = nullptr;
  };
  Cell cells_[kSize];
  std::atomic<size_t> tail_{0};
  std::atomic<size_t> head_{0};
};

inline std::atomic_ref<DWORD> HeaderFlags(WAVEHDR* h) { return std::atomic_ref<DWORD>(h->dwFlags); }

}  // namespace sound_detail
