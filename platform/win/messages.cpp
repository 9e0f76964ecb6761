// The main thread's message queue: posted messages in order, messages sent from other threads, the
// quit flag, and the generated paint and timer messages.
#include "platform/win/messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/window_internal.h"

namespace plivex_win {
namespace {

// Static initialisation runs on the process's main thread.
const std::thread::id g_mainThread = std::this_thread::get_id();

// fromInput is set only by PostInputMessage. It lets mouse moves fold together and gives input its
// extra steps when it is taken out.
struct Posted {
  MSG msg;
  bool fromInput;
};

// Lives on the stack of the sending thread, which stays blocked in SendMessage until done is set;
// the queue holds only a pointer to it.
struct Sent {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

// One lock guards all the fields. The main thread and blocked senders wait on the same condition
// variable, so wakes use notify_all and each waiter checks its own condition.
struct Queue {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Posted> posted;
  std::deque<Sent*> sent;
  bool quit = false;
  int quitCode = 0;
  bool wakeRequested = false;
};

Queue& Q() {
  static Queue q;
  return q;
}

// Follows removed messages only; a peek that leaves the message in place does not change it.
DWORD g_lastMessageTime = 0;

// Both bounds are inclusive, and 0, 0 means no filter.
bool InRange(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  return msg >= lo && msg <= hi;
}

// Climbs only through WS_CHILD windows: the parent reported for a top-level window is not
// followed. A null hwnd gives false, so a window filter skips thread messages.
bool IsSelfOrDescendant(HWND hwnd, HWND ancestor) {
  for (HWND h = hwnd; h; h = GetParent(h)) {
    if (h == ancestor) return true;
    Window* w = FindWindowRecord(h);
    if (!w || !(w->style & WS_CHILD)) break;
  }
  return false;
}

bool MatchesWindow(HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;  // thread messages only
  return IsSelfOrDescendant(msgHwnd, filter);
}

void HandleSentMessages() {
  Queue& q = Q();
  for (;;) {
    Sent* s = nullptr;
    {
      std::lock_guard<std::mutex> g(q.lock);
      if (q.sent.empty()) return;
      s = q.sent.front();
      q.sent.pop_front();
    }
    // The procedure runs without the lock, since it may post messages itself and the mutex is not
    // recursive. A window gone in the meantime answers 0.
    LRESULT r = IsLiveWindow(s->hwnd) ? SendMessage(s->hwnd, s->msg, s->wParam, s->lParam) : 0;
    {
      std::lock_guard<std::mutex> g(q.lock);
      s->result = r;
      // Once done is set and the lock released, the sender may return and its record vanish, so s
      // must not be touched after this block.
      s->done = true;
    }
    q.wake.notify_all();
  }
}

// Finds the next message without waiting; fills *out and removes it when asked.
bool FindMessage(MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
  // Sent messages run first and whatever the filter, even for a peek; input is polled before the
  // search so that new events can be found in this same call.
  HandleSentMessages();
  PollInputEvents();
  Queue& q = Q();
  bool fromInput = false;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(q.lock);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!InRange(it->msg.message, lo, hi)) continue;
      if (!MatchesWindow(it->msg.hwnd, filter)) continue;
      *out = it->msg;
      fromInput = it->fromInput;
      if (remove) q.posted.erase(it);
      found = true;
      break;
    }
    // Quit is a flag and not a queue entry, so it comes up only when no posted message matches the
    // filter. A peek without removal leaves it set.
    if (!found && q.quit && InRange(WM_QUIT, lo, hi)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, MessageClockNow(), {}};
      GetCursorPos(&out->pt);
      if (remove) q.quit = false;
      found = true;
    }
  }
  if (found) {
    if (remove) {
      g_lastMessageTime = out->time;
      NoteRetrievedMessage(*out, fromInput);
      if (fromInput) SendSetCursorFor(*out);
    }
    return true;
  }
  // Paint messages are made on demand and never queued: removing one does not mark the window
  // painted, and it comes up again while the window still needs painting.
  if (filter != reinterpret_cast<HWND>(-1) && InRange(WM_PAINT, lo, hi)) {
    if (HWND h = FindWindowNeedingPaint(filter)) {
      *out = MSG{h, WM_PAINT, 0, 0, MessageClockNow(), {}};
      GetCursorPos(&out->pt);
      if (remove) g_lastMessageTime = out->time;
      return true;
    }
  }
  // Timers come last, so a window that needs painting goes before a timer that is due.
  if (TakeDueTimer(filter, lo, hi, remove, out)) {
    if (remove) g_lastMessageTime = out->time;
    return true;
  }
  return false;
}

void WaitForSomething() {
  Queue& q = Q();
  std::unique_lock<std::mutex> g(q.lock);
  // Checked under the lock, so a message or wake that arrived after the last search ends the wait
  // at once instead of being slept through.
  if (!q.posted.empty() || !q.sent.empty() || q.quit || q.wakeRequested) {
    q.wakeRequested = false;
    return;
  }
  // Timers run on the injectable clock and input arrives through SDL's own queue, so neither can
  // wake us; look again shortly while either may bring something.
  if (AnyTimers() || InputEventsActive()) {
    q.wake.wait_for(g, std::chrono::milliseconds(2));
  } else {
    q.wake.wait(g, [&] { return !q.posted.empty() || !q.sent.empty() || q.quit || q.wakeRequested; });
  }
  q.wakeRequested = false;
}

}  // namespace

// Only a move at the very end of the queue for the same window is replaced. Moves A and B, a
// button press, then move C leave B, the press and C, so the press keeps its place in the path.
void PostInputMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  MSG m{hwnd, msg, wParam, lParam, MessageClockNow(), {}};
  GetCursorPos(&m.pt);
  {
    std::lock_guard<std::mutex> g(q.lock);
    // Moves not yet taken fold into the latest, as on Win32.
    if (msg == WM_MOUSEMOVE && !q.posted.empty() && q.posted.back().fromInput &&
        q.posted.back().msg.message == WM_MOUSEMOVE && q.posted.back().msg.hwnd == hwnd) {
      q.posted.back().msg = m;
    } else {
      q.posted.push_back(Posted{m, true});
    }
  }
  q.wake.notify_all();
}

// Goes ahead of everything already posted, so two calls in a row come out in reverse order.
void PostToFront(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  MSG m{hwnd, msg, wParam, lParam, MessageClockNow(), {}};
  GetCursorPos(&m.pt);
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.posted.push_front(Posted{m, false});
  }
  q.wake.notify_all();
}

// The flag outlasts the notify: a wake asked for while nobody is waiting makes the next wait
// return at once, which uses it up.
void WakeMessageWait() {
  Queue& q = Q();
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.wakeRequested = true;
  }
  q.wake.notify_all();
}

// Drops posted messages only. Sent ones stay, since their senders need an answer;
// HandleSentMessages gives them 0 if the window has gone.
void PurgeMessagesFor(HWND hwnd) {
  Queue& q = Q();
  std::lock_guard<std::mutex> g(q.lock);
  q.posted.erase(
      std::remove_if(q.posted.begin(), q.posted.end(), [&](const Posted& p) { return p.msg.hwnd == hwnd; }),
      q.posted.end());
}

void ResetQueue() {
  Queue& q = Q();
  std::lock_guard<std::mutex> g(q.lock);
  q.posted.clear();
  // Blocked senders must be released before their pointers are dropped, or they would wait for
  // ever; they get the result 0. The lock held here keeps their records alive during the loop.
  for (Sent* s : q.sent) s->done = true;
  q.sent.clear();
  q.quit = false;
  q.quitCode = 0;
  q.wakeRequested = false;
  q.wake.notify_all();
}

}  // namespace plivex_win

using namespace plivex_win;

bool IsMainThread() { return std::this_thread::get_id() == g_mainThread; }

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !IsLiveWindow(hwnd)) return FALSE;
  Queue& q = Q();
  MSG m{hwnd, msg, wParam, lParam, MessageClockNow(), {}};
  GetCursorPos(&m.pt);
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.posted.push_back(Posted{m, false});
  }
  q.wake.notify_all();
  return TRUE;
}

// On the main thread this is a direct call, ahead of anything posted. Another thread blocks until
// the main thread next searches for messages, so the main thread must not wait for that thread in
// the meantime.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsMainThread()) {
    if (!IsLiveWindow(hwnd)) return 0;
    Queue& q = Q();
    Sent s{hwnd, msg, wParam, lParam};
    std::unique_lock<std::mutex> g(q.lock);
    q.sent.push_back(&s);
    q.wake.notify_all();
    q.wake.wait(g, [&] { return s.done; });
    return s.result;
  }
  Window* w = FindWindowRecord(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wParam, lParam);
}

// Messages already posted are still delivered first. A second call before the quit is taken
// replaces the exit code.
void PostQuitMessage(int exitCode) {
  Queue& q = Q();
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.quit = true;
    q.quitCode = exitCode;
  }
  q.wake.notify_all();
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  for (;;) {
    if (FindMessage(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // The hooks run only when nothing was found. The second search picks up what they caused; a
    // window they left needing paint, for one, would not end the wait below.
    RunWaitHooks();
    if (FindMessage(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitForSomething();
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return FindMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  MSG m;
  while (!FindMessage(&m, nullptr, 0, 0, false)) {
    RunWaitHooks();
    if (FindMessage(&m, nullptr, 0, 0, false)) break;
    WaitForSomething();
  }
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // Tested before the window check, so a timer with a callback works without a window, and the
  // window procedure does not see it.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  Window* w = FindWindowRecord(msg->hwnd);
  if (!w || !w->proc) return 0;
  // Taken before the call for the WM_PAINT check below: 5 before and 5 after clears hasUpdate,
  // while 6 after leaves the window due for another paint.
  const uint32_t before = w->invalidations;
  LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_QUERYENDSESSION) {
    // The end of the session, posted by the input layer: the window's answer decides it.
    SendMessage(msg->hwnd, WM_ENDSESSION, r ? TRUE : FALSE, msg->lParam);
    // Destroyed only after WM_ENDSESSION, so the window is still there to receive it.
    if (r) DestroyWindow(msg->hwnd);
    return r;
  }
  if (msg->message == WM_PAINT) {
    // A procedure that answers WM_PAINT without painting would be asked again for ever (Win32 spins
    // there); what nobody invalidated again during the call counts as painted.
    Window* again = FindWindowRecord(msg->hwnd);
    // The record is looked up afresh because the procedure may have destroyed the window, leaving
    // w unusable.
    if (again && again->invalidations == before) again->hasUpdate = false;
  }
  return r;
}

DWORD GetMessageTime() { return g_lastMessageTime; }

// Names are compared without regard to case, and the same name gives the same number for the whole
// run. If "Foo" comes first it gets WM_REGISTERED_FIRST, "FOO" gets that again, and the next new
// name gets one more. Returns 0 for a null or empty name, or when the numbers up to 0xFFFF run
// out.
UINT RegisterWindowMessage(LPCSTR name) {
  if (!name || !*name) return 0;
  static std::mutex lock;
  static std::map<std::string, UINT> table;
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::lock_guard<std::mutex> g(lock);
  auto it = table.find(key);
  if (it != table.end()) return it->second;
  // Entries are never removed, so the table's size is the next unused offset.
  UINT next = WM_REGISTERED_FIRST + static_cast<UINT>(table.size());
  if (next > 0xFFFF) return 0;
  table.emplace(key, next);
  return next;
}
