// The queue and the loops: order across threads, sent messages, timers, idle, modal loops and quit.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "tests/platform/win/win_fixture.h"

using namespace plivex_test;

namespace {

class LoopTest : public WinTest {};

// Each message carries its worker in wParam and its place in that worker's run in lParam. The
// workers may interleave freely; what must hold is that each one's numbers arrive as 0, 1, 2 and
// so on.
TEST_F(LoopTest, PostedFromOtherThreadsArriveInEachThreadsOrder) {
  constexpr int kPerThread = 2000;
  constexpr UINT kMsg = WM_USER + 1;
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    // The worker number is captured by value, since the loop variable changes while the threads
    // run.
    workers.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(PostMessage(nullptr, kMsg, static_cast<WPARAM>(t), i));
    });
  }
  // The next number expected from each worker. A missing key starts at 0, which is the first
  // number each worker posts.
  std::map<WPARAM, LPARAM> next;
  int received = 0;
  MSG m;
  // Receiving starts before the workers are joined, as GetMessage waits when the queue is empty.
  // The loop ends after 3 * 2000 = 6000 messages.
  while (received < 3 * kPerThread) {
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    ASSERT_EQ(m.message, kMsg);
    ASSERT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam;
    ++next[m.wParam];
    ++received;
  }
  for (auto& w : workers) w.join();
  EXPECT_TRUE(Drain().empty());
}

TEST_F(LoopTest, SendFromWorkerRunsOnMainThreadAndReturnsTheAnswer) {
  // Static, because the window procedure must be a lambda without captures to convert to a plain
  // function pointer, and such a lambda can still reach statics.
  static std::thread::id seenOn;
  WNDCLASSA wc{};
  wc.lpszClassName = "Answer";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) {
      seenOn = std::this_thread::get_id();
      return static_cast<LRESULT>(w * 2);
    }
    return DefWindowProc(h, m, w, l);
  };
  RegisterClass(&wc);
  HWND h = CreateWindow("Answer", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  LRESULT answer = 0;
  std::thread worker([&] {
    // This blocks the worker until the main thread has run the window procedure, which happens
    // inside its GetMessage. The answer is 21 * 2 = 42, and only then does the post below give
    // GetMessage something to return.
    answer = SendMessage(h, WM_USER, 21, 0);
    PostMessage(nullptr, WM_USER + 9, 0, 0);
  });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));  // the send is handled while waiting
  EXPECT_EQ(m.message, WM_USER + 9u);
  // The join must come before answer is read: it makes the worker's write visible here.
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(seenOn, std::this_thread::get_id());
}

// The quit is asked for first but delivered last, after the posted message. GetMessage returns
// FALSE for it, with the exit code in wParam, and taking it uses it up, so the final peek finds
// nothing.
TEST_F(LoopTest, QuitComesAfterPostedMessagesAndCarriesTheCode) {
  PostQuitMessage(7);
  PostMessage(nullptr, WM_USER, 1, 0);
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(LoopTest, TimersFireOnTheClockAndFoldMissedPeriods) {
  RegisterRecordingClass("Timed");
  HWND h = CreateWindow("Timed", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The period is 80 ms on a clock that moves only through Advance, so 79 ms yields nothing and
  // the 80th makes the timer due.
  ASSERT_TRUE(SetTimer(h, 5, 80, nullptr));
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  Advance(79);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  Advance(1);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 5u);
  // 1000 / 80 is 12.5, so twelve whole periods pass, yet the first peek takes one message and the
  // second finds none.
  Advance(1000);  // twelve periods unseen: one message
  EXPECT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Setting the same id again restarts it; killing it stops it.
  Advance(50);
  SetTimer(h, 5, 80, nullptr);
  // 100 ms have passed since the last peek, enough for the old period, but only 50 since the
  // restart, so the timer is still 30 ms short.
  Advance(50);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_TRUE(KillTimer(h, 5));
  EXPECT_FALSE(KillTimer(h, 5));
  Advance(500);
  // The 0, 0 range lets through messages of every kind, so this also shows that the killed timer
  // left nothing else behind.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // Timers die with their window.
  SetTimer(h, 6, 10, nullptr);
  DestroyWindow(h);
  Advance(500);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(LoopTest, TimerWithoutWindowCallsItsProcedure) {
  static int calls = 0;
  static UINT_PTR seenId = 0;
  // Statics keep their values if the test is run again in the same process, so the count is reset
  // here.
  calls = 0;
  // Without a window the id passed in is not the one used: SetTimer returns an id of its own
  // choosing, and the procedure is handed that same id when the message is dispatched.
  UINT_PTR id = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR i, DWORD) {
    ++calls;
    seenId = i;
  });
  ASSERT_NE(id, 0u);
  // Both calls pass 0 and must still get different ids. This second timer comes due at 100 ms as
  // well, but its empty procedure leaves calls at 1.
  EXPECT_NE(SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {}), id);
  Advance(100);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenId, id);
}

TEST_F(LoopTest, PostedMessagesComeBeforePaintAndPaintBeforeTimers) {
  RegisterRecordingClass("Order");
  HWND h = CreateWindow("Order", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Clears what creating the visible window queued, so that the order below comes only from the
  // three sources set up next.
  Drain();
  // The sources are made ready in the reverse of the order expected: timer, then paint, then
  // posted message. Delivery in order of arrival would therefore fail the test.
  SetTimer(h, 1, 10, nullptr);
  Advance(10);
  InvalidateRect(h, nullptr, FALSE);
  PostMessage(h, WM_USER, 0, 0);
  MSG m;
  std::vector<UINT> order;
  for (int i = 0; i < 3 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    order.push_back(m.message);
    DispatchMessage(&m);  // the default procedure validates the paint
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(LoopTest, IdleRunsWhileItAsksAndRestartsAfterAMessage) {
  std::vector<LONG> counts;
  int phase = 0;
  // The count rises by one for as long as the callback returns TRUE. At 2 it returns FALSE, and
  // the message posted in the first round wakes the loop and starts the count at 0 again. The
  // second round ends with exit code 4, giving 0, 1, 2, 0, 1, 2.
  int exit = RunAppLoop([&](LONG count) -> BOOL {
    counts.push_back(count);
    if (count < 2) return TRUE;
    // Asked for no more: the loop now waits for a message.
    if (phase++ == 0) {
      PostMessage(nullptr, WM_USER, 0, 0);
    } else {
      PostQuitMessage(4);
    }
    return FALSE;
  });
  EXPECT_EQ(exit, 4);
  EXPECT_EQ(counts, (std::vector<LONG>{0, 1, 2, 0, 1, 2}));
}

TEST_F(LoopTest, PaintsAndStillMouseDoNotRestartIdle) {
  RegisterRecordingClass("Still");
  HWND h = CreateWindow("Still", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  std::vector<LONG> counts;
  RunAppLoop([&](LONG count) -> BOOL {
    counts.push_back(count);
    if (count == 0) InvalidateRect(h, nullptr, FALSE);  // a paint arrives: the count goes on
    // If the paint restarted the count, 0 would come round again and invalidate the window once
    // more, so 3 would not be reached.
    if (count == 3) PostQuitMessage(0);
    return TRUE;
  });
  EXPECT_EQ(counts, (std::vector<LONG>{0, 1, 2, 3}));
}

TEST_F(LoopTest, ModalLoopDispatchesTimersAndNeverCallsIdle) {
  static int ticks = 0;
  ticks = 0;
  static bool modalDone = false;
  modalDone = false;
  static bool inModal = false;
  WNDCLASSA wc{};
  wc.lpszClassName = "Modal";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) {
      // A dialog's loop: runs until three ticks of its timer, advancing the clock by hand.
      SetTimer(h, 1, 100, nullptr);
      // This first message moves the clock by 100 ms, which makes the timer due. Each tick then
      // moves it another 100 ms for the next one, up to three; without this start nothing would
      // move the clock inside the modal loop.
      PostMessage(h, WM_USER + 1, 0, 0);
      inModal = true;
      // The condition turns false at the third tick. The loop returns true when its condition ends
      // it, and false when a quit does, as the modal quit test shows.
      EXPECT_TRUE(RunModalLoop([] { return ticks < 3; }));
      inModal = false;
      KillTimer(h, 1);
      modalDone = true;
      return 0;
    }
    if (m == WM_USER + 1 || m == WM_TIMER) {
      if (m == WM_TIMER) ++ticks;
      FakeNow().Advance(100);
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  };
  RegisterClass(&wc);
  HWND h = CreateWindow("Modal", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  int idleDuringModal = 0;
  int idleCalls = 0;
  bool started = false;
  RunAppLoop([&](LONG) -> BOOL {
    ++idleCalls;
    // The first idle call starts the modal work and a later one, after modalDone is set, quits.
    // That is why at least two idle calls are expected.
    if (!started) {
      started = true;
      PostMessage(h, WM_USER, 0, 0);
    } else if (modalDone) {
      PostQuitMessage(0);
    }
    // Counts idle calls made while the window procedure is still inside RunModalLoop; it must stay
    // at 0.
    if (inModal) ++idleDuringModal;
    return TRUE;
  });
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(modalDone);
  EXPECT_EQ(idleDuringModal, 0);
  EXPECT_GE(idleCalls, 2);
}

TEST_F(LoopTest, QuitInsideNestedPumpIsKeptForTheOuterLoop) {
  static bool pumpSawQuit = false;
  static bool jobFinished = false;
  static int afterQuit = 0;
  pumpSawQuit = jobFinished = false;
  afterQuit = 0;
  WNDCLASSA wc{};
  wc.lpszClassName = "Job";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) {
      // A long job pumping between steps; the user quits half way.
      for (int step = 0; step < 10; ++step) {
        if (step == 4) PostQuitMessage(9);
        // The pump returns false once it meets the quit posted at step 4, but the job still goes
        // through steps 5 to 9. The quit must survive those further pumps, since RunAppLoop has to
        // return its code, 9.
        if (!PumpWaitingMessages()) pumpSawQuit = true;
      }
      jobFinished = true;
      return 0;
    }
    if (m == WM_USER + 1) ++afterQuit;
    return DefWindowProc(h, m, w, l);
  };
  RegisterClass(&wc);
  HWND h = CreateWindow("Job", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  PostMessage(h, WM_USER, 0, 0);
  int exit = RunAppLoop([](LONG) -> BOOL { return FALSE; });
  EXPECT_EQ(exit, 9);
  EXPECT_TRUE(pumpSawQuit);
  EXPECT_TRUE(jobFinished);
}

TEST_F(LoopTest, QuitInsideModalLoopEndsItAndTheOuterLoop) {
  // Starts as true so that the false checked at the end can only have come from RunModalLoop.
  static bool modalResult = true;
  WNDCLASSA wc{};
  wc.lpszClassName = "ModalQuit";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) {
      PostQuitMessage(2);
      // The condition never turns false, so only the quit can end this loop. It must then pass the
      // quit on, for RunAppLoop to return 2.
      modalResult = RunModalLoop([] { return true; });
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  };
  RegisterClass(&wc);
  HWND h = CreateWindow("ModalQuit", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  PostMessage(h, WM_USER, 0, 0);
  EXPECT_EQ(RunAppLoop([](LONG) -> BOOL { return FALSE; }), 2);
  EXPECT_FALSE(modalResult);
}

TEST_F(LoopTest, ClosingTheMainWindowDestroysItAndEndsTheLoop) {
  RegisterRecordingClass("Main");
  HWND main = CreateWindow("Main", "Plivex Studio Demo", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                           nullptr, nullptr, nullptr);
  // The child uses the same recording class, so its messages are logged as well and its own
  // WM_NCDESTROY can be checked.
  HWND child = CreateWindow("Main", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, nullptr, nullptr, nullptr);
  // This ties the window to the loop: nothing in the test posts a quit, yet destroying the main
  // window must end RunAppLoop with 0. Afterwards GetMainWindow is null, so no dead handle is left
  // behind.
  SetMainWindow(main);
  PostMessage(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(RunAppLoop([](LONG) -> BOOL { return FALSE; }), 0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(child));
  auto toMain = MessagesTo(main);
  auto close = std::find(toMain.begin(), toMain.end(), WM_CLOSE);
  auto destroy = std::find(toMain.begin(), toMain.end(), WM_DESTROY);
  ASSERT_NE(close, toMain.end());
  ASSERT_NE(destroy, toMain.end());
  EXPECT_LT(close, destroy);
  EXPECT_EQ(toMain.back(), WM_NCDESTROY);
  EXPECT_EQ(MessagesTo(child).back(), WM_NCDESTROY);
  EXPECT_EQ(GetMainWindow(), nullptr);
}

TEST_F(LoopTest, MessageFiltersTakeMessagesBeforeDispatch) {
  RegisterRecordingClass("Filtered");
  HWND h = CreateWindow("Filtered", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  int taken = 0;
  // A filter that returns true takes the message, and the window procedure does not see it. This
  // one holds a reference to the local taken, so it must be removed before the test returns.
  int id = AddMessageFilter([&](MSG& m) {
    if (m.message != WM_USER + 5) return false;
    ++taken;
    return true;
  });
  PostMessage(h, WM_USER + 5, 0, 0);
  PostMessage(h, WM_USER + 6, 0, 0);
  // Drops the messages logged while the window was created, so the log holds just what the pump
  // dispatches.
  Log().clear();
  PumpWaitingMessages();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(MessagesTo(h), (std::vector<UINT>{WM_USER + 6}));
  RemoveMessageFilter(id);
  PostMessage(h, WM_USER + 5, 0, 0);
  PumpWaitingMessages();
  EXPECT_EQ(taken, 1);
}

TEST_F(LoopTest, RegisteredMessagesAreSharedByNameFrom0xC000) {
  UINT a = RegisterWindowMessage("NewTrkInfo");
  UINT b = RegisterWindowMessage("PLIVEX_NEWMIX");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  // Names are compared without regard to case, so this spelling gets the id already given. An
  // empty or null name gets 0, which lies outside the valid range.
  EXPECT_EQ(RegisterWindowMessage("newtrkinfo"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(LoopTest, MessagesForADestroyedWindowAreDropped) {
  RegisterRecordingClass("Gone");
  HWND h = CreateWindow("Gone", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Accepted while the window lives, then discarded with it: the queue is empty afterwards, and a
  // later post to the same handle is refused.
  PostMessage(h, WM_USER, 0, 0);
  DestroyWindow(h);
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
  EXPECT_TRUE(Drain().empty());
}

}  // namespace
