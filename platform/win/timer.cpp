// Timers: due timers become WM_TIMER when the queue has nothing else, one per timer at most, as on
// Win32; periods that pass unseen are folded into one message.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/window_internal.h"
#include "platform/win/wintime.h"

namespace plivex_win {
namespace {

constexpr UINT kMinimumInterval = 10;  // USER_TIMER_MINIMUM

// One SetTimer registration. `last` is the tick the current period is counted from.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  TIMERPROC proc;
  DWORD last;
};

struct Timers {
  std::mutex lock;
  std::vector<Timer> list;
  UINT_PTR nextThreadId = 0x7FF0;
};

Timers& T() {
  static Timers t;
  return t;
}

// A null filter takes every timer and -1 only those without a window. Otherwise the timer's window
// must be the filter or a descendant. GetParent also returns owners, so the walk stops at the
// first window that is not a child.
bool Matches(const Timer& t, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return t.hwnd == nullptr;
  for (HWND h = t.hwnd; h; h = GetParent(h)) {
    if (h == filter) return true;
    Window* w = FindWindowRecord(h);
    if (!w || !(w->style & WS_CHILD)) break;
  }
  return false;
}

}  // namespace

DWORD MessageClockNow() { return timeGetTime(); }

bool TakeDueTimer(HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* out) {
  if (!(filterMin == 0 && filterMax == 0) && (WM_TIMER < filterMin || WM_TIMER > filterMax)) return false;
  const DWORD now = MessageClockNow();
  auto& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  for (Timer& timer : t.list) {
    if (!Matches(timer, filter)) continue;
    // Unsigned subtraction stays right when the clock wraps: last 0xFFFFFFF0 and now 0x10 give 32
    // ms elapsed.
    if (static_cast<DWORD>(now - timer.last) < timer.interval) continue;
    *out = MSG{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), now, {}};
    // The new period starts now and not at last + interval. With interval 10, last 100 and now
    // 135, one message goes out and the next is due at 145.
    if (remove) timer.last = now;
    return true;
  }
  return false;
}

void KillTimersFor(HWND hwnd) {
  auto& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  t.list.erase(std::remove_if(t.list.begin(), t.list.end(), [&](const Timer& x) { return x.hwnd == hwnd; }),
               t.list.end());
}

bool AnyTimers() {
  auto& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  return !t.list.empty();
}

void ResetTimers() {
  auto& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  t.list.clear();
  t.nextThreadId = 0x7FF0;
}

}  // namespace plivex_win

using namespace plivex_win;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (hwnd && !IsLiveWindow(hwnd)) return 0;
  const UINT interval = std::max(elapseMs, kMinimumInterval);
  const DWORD now = MessageClockNow();
  auto& t = T();
  {
    std::lock_guard<std::mutex> g(t.lock);
    for (Timer& timer : t.list) {
      // Setting an existing timer again restarts its period in place. A windowless request with id
      // 0 matches nothing, since it asks for a new timer.
      if (timer.hwnd == hwnd && timer.id == id && (hwnd || id != 0)) {
        timer.interval = interval;
        timer.proc = proc;
        timer.last = now;
        // A window timer with id 0 is stored under 0 but reported as 1, because 0 means failure to
        // the caller.
        return hwnd ? (id ? id : 1) : id;
      }
    }
    if (!hwnd) {
      auto used = [&](UINT_PTR candidate) {
        return std::any_of(t.list.begin(), t.list.end(),
                           [&](const Timer& x) { return !x.hwnd && x.id == candidate; });
      };
      // A windowless timer that matched nothing gets a generated id, whatever id was passed. Ids
      // still in use are skipped, and so is 0.
      do {
        id = t.nextThreadId++;
        if (t.nextThreadId == 0) t.nextThreadId = 0x7FF0;
      } while (id == 0 || used(id));
    }
    t.list.push_back(Timer{hwnd, id, interval, proc, now});
  }
  WakeMessageWait();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = std::find_if(t.list.begin(), t.list.end(),
                         [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
  if (it == t.list.end()) return FALSE;
  t.list.erase(it);
  return TRUE;
}
