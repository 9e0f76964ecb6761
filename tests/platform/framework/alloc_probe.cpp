/*
 * Replaces the program's plain, array and nothrow operator new and delete with malloc and free,
 * and notes the largest single request made while a probe is alive. The flag and the maximum are
 * shared globals, so probes must not overlap: a second one resets the first one's maximum, and its
 * end stops the recording.
 */
#include "tests/platform/framework/alloc_probe.h"

#include <cstdlib>
#include <new>

namespace {
bool g_probing = false;
size_t g_largest = 0;

void* Allocate(size_t n) {
  if (g_probing && n > g_largest) g_largest = n;
  // malloc(0) may return null, which would look like a failure, so zero bytes become one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

AllocProbe::AllocProbe() {
  g_largest = 0;
  g_probing = true;
}
AllocProbe::~AllocProbe() { g_probing = false; }
size_t AllocProbe::Largest() const { return g_largest; }

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
