// The framework's message loop with its idle calls, modal loops, and the pump long jobs call.
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/window_internal.h"

namespace plivex_win {
namespace {

struct Loops {
  std::mutex lock;
  std::map<int, MessageFilter> filters;
  std::map<int, std::function<void()>> waitHooks;
  int nextId = 1;
};

Loops& L() {
  static Loops l;
  return l;
}

// Whether a message counts as activity that restarts the idle count: a repeated mouse move at the
// same place, a paint and the caret's timer do not.
struct IdleTracker {
  POINT lastPt{-1, -1};
  UINT lastMsg = 0;
  bool IsIdleMessage(const MSG& m) {
    if (m.message == WM_MOUSEMOVE) {
      if (m.pt.x == lastPt.x && m.pt.y == lastPt.y && m.message == lastMsg) return false;
      lastPt = m.pt;
      lastMsg = m.message;
      return true;
    }
    return m.message != WM_PAINT && m.message != WM_SYSTIMER;
  }
};

}  // namespace

void RunWaitHooks() {
  std::vector<std::function<void()>> hooks;
  {
    auto& l = L();
    std::lock_guard<std::mutex> g(l.lock);
    for (auto& [id, h] : l.waitHooks) hooks.push_back(h);
  }
  for (auto& h : hooks) h();
}

void ResetLoops() {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  l.filters.clear();
}

}  // namespace plivex_win

using namespace plivex_win;

int AddMessageFilter(MessageFilter filter) {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  int id = l.nextId++;
  l.filters[id] = std::move(filter);
  return id;
}

void RemoveMessageFilter(int id) {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  l.filters.erase(id);
}

int AddWaitHook(std::function<void()> hook) {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  int id = l.nextId++;
  l.waitHooks[id] = std::move(hook);
  return id;
}

void RemoveWaitHook(int id) {
  auto& l = L();
  std::lock_guard<std::mutex> g(l.lock);
  l.waitHooks.erase(id);
}

void ProcessMessage(MSG& msg) {
  std::vector<MessageFilter> filters;
  {
    auto& l = L();
    std::lock_guard<std::mutex> g(l.lock);
    for (auto it = l.filters.rbegin(); it != l.filters.rend(); ++it) filters.push_back(it->second);
  }
  for (auto& f : filters)
    if (f(msg)) return;
  TranslateMessage(&msg);
  DispatchMessage(&msg);
}

int RunAppLoop(const std::function<BOOL(LONG)>& onIdle) {
  IdleTracker tracker;
  bool idle = true;
  LONG count = 0;
  MSG msg{};
  for (;;) {
    while (idle && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      RunWaitHooks();
      if (!onIdle || !onIdle(count++)) idle = false;
    }
    do {
      if (!GetMessage(&msg, nullptr, 0, 0)) return static_cast<int>(msg.wParam);
      ProcessMessage(msg);
      if (tracker.IsIdleMessage(msg)) {
        idle = true;
        count = 0;
      }
    } while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  }
}

bool RunModalLoop(const std::function<bool()>& keepRunning) {
  MSG msg{};
  while (keepRunning()) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends too
      return false;
    }
    ProcessMessage(msg);
  }
  return true;
}

bool PumpWaitingMessages() {
  MSG msg{};
  while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // Keep the quit for the loop that is waiting for it once the job is done.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    ProcessMessage(msg);
  }
  RunWaitHooks();
  return true;
}

void ResetWindowSystem() {
  ResetWindows();
  ResetQueue();
  ResetTimers();
  ResetInput();
  ResetSdlInput();
  ResetLoops();
}
