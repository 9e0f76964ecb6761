// The studio's millisecond time: 32-bit counters that wrap after about 49.7 days, so every difference is
// taken unsigned. One clock serves timeGetTime, GetTickCount and Sleep; tests put a manual clock in its
// place so that nothing they check depends on the machine's timing.
#pragma once

#include <atomic>

#include "platform/win/win_types.h"

// Where the time comes from. Implementations must be safe to read from any thread.
class MillisecondClock {
 public:
  virtual ~MillisecondClock() = default;
  virtual DWORD NowMs() = 0;
  // Called by Sleep in place of waiting.
  virtual void SleepMs(DWORD ms) = 0;
};

// Milliseconds from the monotonic clock (or the installed clock), wrapping.
DWORD timeGetTime();
DWORD GetTickCount();
// Waits `ms` milliseconds; Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD ms);

// Installs `clock` in place of the system clock; nullptr goes back to the system clock. The caller keeps
// the clock alive while it is installed.
void SetMillisecondClock(MillisecondClock* clock);
MillisecondClock* GetMillisecondClock();

// A clock that moves only when told. Sleep on it advances it by the time asked (unless switched off)
// and yields the processor so that a thread polling in a loop still lets others run.
class ManualClock : public MillisecondClock {
 public:
  explicit ManualClock(DWORD start = 0) : now_(start) {}
  DWORD NowMs() override { return now_.load(std::memory_order_acquire); }
  void SleepMs(DWORD ms) override;
  void Set(DWORD ms) { now_.store(ms, std::memory_order_release); }
  void Advance(DWORD ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }  // wraps like the real one
  void SetAdvanceOnSleep(bool on) { advanceOnSleep_.store(on); }
  // Total milliseconds asked of Sleep so far.
  uint64_t SleptMs() const { return slept_.load(); }

 private:
  std::atomic<DWORD> now_;
  std::atomic<bool> advanceOnSleep_{true};
  std::atomic<uint64_t> slept_{0};
};

// Installs a manual clock for the life of the object, then puts back what was there before.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(DWORD start = 0) : clock_(start), previous_(GetMillisecondClock()) {
    SetMillisecondClock(&clock_);
  }
  ~ScopedManualClock() { SetMillisecondClock(previous_); }
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;
  ManualClock& clock() { return clock_; }

 private:
  ManualClock clock_;
  MillisecondClock* previous_;
};
