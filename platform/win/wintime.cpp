/*
 * Serves the millisecond calls from one replaceable clock. timeGetTime, GetTickCount and Sleep
 * look the clock up on every call, so an installed clock takes effect at once for reading and
 * waiting alike. The pointer is atomic, with release on store and acquire on load, because other
 * threads may be reading it during an install.
 */
#include "platform/win/wintime.h"

#include <chrono>
#include <thread>

namespace {

class SystemClock : public MillisecondClock {
 public:
  DWORD NowMs() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Keeps the low 32 bits, so 4294967295 is followed by 0.
    return static_cast<DWORD>(static_cast<uint64_t>(ms.count()));
  }
  void SleepMs(DWORD ms) override {
    if (ms == 0) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }
};

SystemClock g_systemClock;
std::atomic<MillisecondClock*> g_clock{nullptr};

MillisecondClock& Current() {
  MillisecondClock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_systemClock;
}

}  // namespace

DWORD timeGetTime() { return Current().NowMs(); }
DWORD GetTickCount() { return Current().NowMs(); }
void Sleep(DWORD ms) { Current().SleepMs(ms); }

void SetMillisecondClock(MillisecondClock* clock) { g_clock.store(clock, std::memory_order_release); }
MillisecondClock* GetMillisecondClock() { return g_clock.load(std::memory_order_acquire); }

void ManualClock::SleepMs(DWORD ms) {
  slept_.fetch_add(ms);
  if (advanceOnSleep_.load()) Advance(ms);
  std::this_thread::yield();
}
