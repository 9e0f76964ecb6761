#include "tests/audio/mixer/alloc_guard.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<bool> g_fail{false};
std::atomic<int> g_violations{0};

void* Allocate(std::size_t size, bool nothrow) {
  if (g_armed.load(std::memory_order_relaxed)) g_violations.fetch_add(1, std::memory_order_relaxed);
  if (g_fail.load(std::memory_order_relaxed)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size ? size : 1);
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}

void Release(void* p) {
  if (!p) return;
  if (g_armed.load(std::memory_order_relaxed)) g_violations.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace alloc_guard {

void Arm() {
  g_violations.store(0);
  g_armed.store(true);
}

int Disarm() {
  g_armed.store(false);
  return g_violations.load();
}

void FailAllocations(bool fail) { g_fail.store(fail); }

}  // namespace alloc_guard

void* operator new(std::size_t size) { return Allocate(size, false); }
void* operator new[](std::size_t size) { return Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
