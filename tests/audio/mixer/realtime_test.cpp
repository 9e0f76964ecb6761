// The render path never allocates or releases memory, locks, waits or reads and writes files; opening
// reports memory shortage; voices started, stopped and stolen on one thread while another renders are
// never rewritten under the renderer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "tests/audio/mixer/alloc_guard.h"
#include "tests/audio/mixer/mixer_test_util.h"

namespace {

using mixer_test::Block;

class Realtime : public ::testing::Test {
 protected:
  mixer_test::MixerReset reset_;
};

TEST_F(Realtime, SynthesisNeverAllocates) {
  for (const bool interpolate : {false, true}) {
    for (const int32_t rate : {44100, 22050}) {
      MixerClose();
      MixerOpen(32, rate);
      if (interpolate) MixerEnableMMX();
      std::vector<int16_t> data(5000 + kMixerReadAhead, 1234);
      for (int i = 0; i < 32; ++i) {
        MixerSample s = Block(data, 5000, 0x8000 + i * 0x1800);
        s.loopFlag = static_cast<uint16_t>(i % 3);
        s.loopStart = 100;
        s.envelopeStart = static_cast<int16_t>(0xC000);
        s.rate1 = 0x2000;
        // Some start inside a block: the shifted render is under the same rules.
        MixerSetStartFrame(i % 2 ? MixerStreamFrames() + static_cast<uint64_t>(i) * 7 : 0);
        MixerPlaySample(&s, static_cast<uint16_t>(1 + i % 16));
      }
      std::vector<int16_t> out(128);
      std::vector<int16_t> tracks(64 * 16);
      alloc_guard::Armed armed;
      for (int b = 0; b < 200; ++b) {
        MixerSynthesizeBlock(out.data());
        if (b % 10 == 0) MixerSynthesize16Tracks(tracks.data(), 64);
        if (b == 100) MixerStopSample(0, 0);
      }
      EXPECT_EQ(armed.Violations(), 0) << interpolate << " " << rate;
    }
  }
}

// What the guard of these tests counts: each of these, done once while it is armed, is a violation.
TEST_F(Realtime, GuardSeesAllocationLocksAndFileAccess) {
  std::mutex mutex;
  std::shared_mutex shared;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  void* volatile kept = nullptr;  // so that no allocation is elided
  struct Row {
    const char* name;
    std::function<void()> action;
  };
  const Row rows[] = {
      {"operator new",
       [&] {
         kept = new int(1);
         delete static_cast<int*>(kept);
       }},
      {"malloc",
       [&] {
         kept = std::malloc(16);
         std::free(kept);
       }},
      {"mutex", [&] { std::lock_guard<std::mutex> lock(mutex); }},
      {"try lock",
       [&] {
         if (mutex.try_lock()) mutex.unlock();
       }},
      {"shared mutex", [&] { std::unique_lock<std::shared_mutex> lock(shared); }},
      {"shared lock", [&] { std::shared_lock<std::shared_mutex> lock(shared); }},
      {"file write", [&] { std::fwrite("x", 1, 1, file); }},
      {"file text", [&] { std::fputs("text", file); }},
      {"file character", [&] { std::fputc('x', file); }},
      {"file read",
       [&] {
         char c = 0;
         std::fread(&c, 1, 1, file);
       }},
      {"file open",
       [] {
         if (std::FILE* f = std::fopen("/dev/null", "rb")) std::fclose(f);
       }},
  };
  for (const Row& r : rows) {
    alloc_guard::Armed armed;
    r.action();
    EXPECT_GT(armed.Violations(), 0) << r.name;
  }
  std::fclose(file);
}

TEST_F(Realtime, OpenReportsMemoryShortage) {
  alloc_guard::FailAllocations(true);
  MixerOpen(48, 44100);
  alloc_guard::FailAllocations(false);
  EXPECT_EQ(MixerError(), MIXER_ERR_NO_MEMORY);
  EXPECT_FALSE(MixerIsOpen());
  MixerOpen(48, 44100);
  EXPECT_EQ(MixerError(), 0);
}

// Samples of different lengths in exact-size heap blocks: a voice rewritten while the other thread
// renders it (old position or limit with new data) reads outside its block, which the sanitizer build
// reports. A stop that the renderer overwrote would leave a voice back in attack or decay.
TEST_F(Realtime, VoicesChangedWhileAnotherThreadRenders) {
  MixerOpen(8, 44100);
  std::vector<std::unique_ptr<int16_t[]>> samples;
  std::vector<uint32_t> lengths;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t length = 40 + i * 700;
    samples.emplace_back(new int16_t[length + kMixerReadAhead]());
    lengths.push_back(length);
  }
  std::atomic<bool> done{false};
  std::thread renderer([&] {
    std::vector<int16_t> out(128);
    while (!done.load()) MixerSynthesizeBlock(out.data());
  });
  uint32_t lcg = 7;
  auto next = [&] {
    lcg = lcg * 214013u + 2531011u;
    return (lcg >> 16) & 0x7FFF;
  };
  for (int op = 0; op < 20000; ++op) {
    const uint32_t which = next() % 6;
    MixerSample s{};
    s.data = samples[which].get();
    s.format = 1;
    s.end = lengths[which];
    s.loopFlag = static_cast<uint16_t>(next() % 3);
    s.loopStart = lengths[which] / 3;
    s.loopEnd = lengths[which];
    s.pitch = 0x4000 + next() * 8;
    s.envelopeStart = static_cast<int16_t>(0xE000);
    s.rate1 = 0x8000;
    s.rate2 = 0x100;
    s.target2 = -1000;
    s.rate3 = 0x10;
    s.target3 = static_cast<int16_t>(0x8000);
    switch (next() % 4) {
      case 0:
      case 1:
        MixerPlaySample(&s, static_cast<uint16_t>(1 + next() % 3));
        break;
      case 2:
        MixerStopSample(0, static_cast<uint16_t>(1 + next() % 3));
        break;
      default:
        MixerKillSample(0, static_cast<uint16_t>(1 + next() % 3));
        break;
    }
  }
  MixerStopSample(0, 0);
  for (int i = 0; i < 200; ++i) {
    MixerUpdateSamplePitch(0, 0, 0x20000);  // keep the renderer busy with the same voices
  }
  done.store(true);
  renderer.join();
  int32_t count = 0;
  MixerVoice* voices = MixerVoiceTable(&count);
  for (int32_t i = 0; i < count; ++i) {
    if (voices[i].key.load() == 0) continue;
    const int32_t stage = voices[i].stage.load();
    EXPECT_TRUE(stage == MIXER_STAGE_RELEASE || stage == MIXER_STAGE_FINISHED) << i << " " << stage;
  }
}

std::atomic<int> g_inKernel{0};  // kernels running now, on any thread
std::atomic<int> g_kernelCalls{0};

// Lingers in each block, so that closes land inside blocks often.
void CountingKernel(const MixJob& job, int32_t* acc) {
  g_inKernel.fetch_add(1);
  g_kernelCalls.fetch_add(1);
  for (int i = 0; i < 4; ++i) std::this_thread::yield();
  MixPlainScalar(job, acc);
  g_inKernel.fetch_sub(1);
}

// Many opens and closes against a renderer that never stops: no block is still reading voices when a
// close returns (the sanitizer build sees any read of the freed table).
TEST_F(Realtime, CloseWaitsForARenderOnAnotherThread) {
  std::atomic<bool> done{false};
  std::vector<int16_t> data(3000 + kMixerReadAhead, 500);
  MixerSetKernelForTests(CountingKernel);
  std::thread renderer([&] {
    std::vector<int16_t> out(128);
    while (!done.load()) MixerSynthesizeBlock(out.data());
  });
  int renderingAfterClose = 0;
  for (int round = 0; round < 300; ++round) {
    MixerOpen(64, 44100);
    for (int i = 0; i < 64; ++i) {
      MixerSample s = Block(data, 3000, 0x10000 + i * 100);
      MixerPlaySample(&s, 1);
    }
    // Closes while the renderer is at these voices.
    const int seen = g_kernelCalls.load();
    while (g_kernelCalls.load() == seen) std::this_thread::yield();
    MixerClose();
    if (g_inKernel.load() != 0) ++renderingAfterClose;
  }
  done.store(true);
  renderer.join();
  MixerSetKernelForTests(nullptr);
  EXPECT_EQ(renderingAfterClose, 0);
  EXPECT_FALSE(MixerIsOpen());
}

}  // namespace

namespace {

std::atomic<int> g_kernelState{0};  // 1 inside the kernel, 2 released
std::atomic<bool> g_renderWaited{false};

void NoteRenderWait() { g_renderWaited.store(true); }

// Releases the held block once the other thread waits for it, or once that thread's call has returned
// without waiting: no pause decides the order, so a call that does not wait is always caught.
void ReleaseWhenWaitedFor(const std::atomic<bool>& returned) {
  while (!g_renderWaited.load() && !returned.load()) std::this_thread::yield();
  g_kernelState.store(2);
}

void HoldingKernel(const MixJob& job, int32_t* acc) {
  g_kernelState.store(1);
  while (g_kernelState.load() != 2) std::this_thread::yield();
  MixPlainScalar(job, acc);
}

// Starts a block on another thread and holds it inside the kernel; the caller joins the thread.
std::thread HoldABlock() {
  g_kernelState.store(0);
  MixerSetKernelForTests(HoldingKernel);
  std::thread renderer([] {
    std::vector<int16_t> out(128);
    MixerSynthesizeBlock(out.data());
  });
  while (g_kernelState.load() != 1) std::this_thread::yield();
  g_renderWaited.store(false);
  MixerSetRenderWaitHookForTests(NoteRenderWait);
  return renderer;
}

// Runs `call` on a thread of its own and ends the held block once the call waits for it: true when the
// call returned only after the block had ended.
bool ReturnsAfterTheHeldBlock(const std::function<void()>& call) {
  std::atomic<bool> releasedFirst{false};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    call();
    releasedFirst.store(g_kernelState.load() == 2);
    returned.store(true);
  });
  ReleaseWhenWaitedFor(returned);
  caller.join();
  return releasedFirst.load();
}

// A steal returns only after the block that the other thread is rendering has ended.
TEST_F(Realtime, StealWaitsForTheBlockInProgress) {
  MixerOpen(1, 44100);
  std::vector<int16_t> data(3000 + kMixerReadAhead, 500);
  MixerSample s = Block(data, 3000);
  MixerPlaySample(&s, 1);
  std::thread renderer = HoldABlock();
  // The only voice is being rendered: the new one steals it.
  EXPECT_TRUE(ReturnsAfterTheHeldBlock([&] { MixerPlaySample(&s, 2); }));
  renderer.join();
  MixerSetKernelForTests(nullptr);
  EXPECT_EQ(mixer_test::Voice(0).key.load(), 2);
  EXPECT_EQ(mixer_test::Voice(0).position.load(), 0u);  // the renderer's write-back came before the restart
}

// Memory about to go back is left to its owner only after the block that the other thread is rendering
// (and that may be reading it) has ended; memory no voice reads is given back at once.
TEST_F(Realtime, ReleasedMemoryWaitsForTheBlockInProgress) {
  MixerOpen(2, 44100);
  std::vector<int16_t> data(3000 + kMixerReadAhead, 500);
  std::vector<int16_t> unread(3000 + kMixerReadAhead, 500);
  MixerSample s = Block(data, 3000);
  MixerPlaySample(&s, 1);
  std::thread renderer = HoldABlock();
  MixerReleaseMemory(unread.data(), unread.size() * 2);
  EXPECT_FALSE(g_renderWaited.load());
  EXPECT_EQ(mixer_test::Voice(0).key.load(), 1);
  EXPECT_TRUE(ReturnsAfterTheHeldBlock([&] { MixerReleaseMemory(data.data(), data.size() * 2); }));
  renderer.join();
  MixerSetKernelForTests(nullptr);
  EXPECT_EQ(MixerActiveVoices(), 0);
}

// Closing frees the voice table only after the block that the other thread is rendering has ended.
TEST_F(Realtime, CloseWaitsForTheBlockInProgress) {
  MixerOpen(1, 44100);
  std::vector<int16_t> data(3000 + kMixerReadAhead, 500);
  MixerSample s = Block(data, 3000);
  MixerPlaySample(&s, 1);
  std::thread renderer = HoldABlock();
  EXPECT_TRUE(ReturnsAfterTheHeldBlock([] { MixerClose(); }));
  renderer.join();
  MixerSetKernelForTests(nullptr);
  EXPECT_FALSE(MixerIsOpen());
}

}  // namespace
