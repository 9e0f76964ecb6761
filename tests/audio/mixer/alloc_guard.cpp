/*
 * The replaced operators and the wrapped C functions report to Count, which adds to one shared
 * counter while the armed flag is set, and then do their ordinary work, so a guarded stretch runs
 * to its end and is judged afterwards. Flags and counter are process-wide atomics, so calls from
 * other threads count too. Arm goes before the guarded code and Disarm after it; the failure
 * switch is independent of both.
 */
#include "tests/audio/mixer/alloc_guard.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

namespace {

// Constant-initialised, so an operator new that runs during another file's static initialisation
// already finds them valid.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_fail{false};
std::atomic<int> g_violations{0};

// Must not allocate, lock or print itself, or it would come back here through the wrappers.
// Relaxed order loses no increment, but a call racing with Arm or Disarm on another thread may
// fall on either side.
void Count() {
  if (g_armed.load(std::memory_order_relaxed)) g_violations.fetch_add(1, std::memory_order_relaxed);
}

// Counting comes first, so a request that is then refused still counts.
void* Allocate(std::size_t size, bool nothrow) {
  Count();
  if (g_fail.load(std::memory_order_relaxed)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like a failure, so a size of 0 asks for 1 byte.
  // Where the linker wraps malloc, this call is counted again there, so the total shows whether
  // anything happened rather than how many allocations there were.
  void* p = std::malloc(size ? size : 1);
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}

// Deleting null releases nothing, so it is no violation; __wrap_free makes the same exception.
void Release(void* p) {
  if (!p) return;
  Count();
  std::free(p);
}

}  // namespace

namespace alloc_guard {

// The counter is cleared before the flag goes up, so a violation seen right after arming is not
// wiped. Arming does not nest: a second Arm discards the count so far.
void Arm() {
  g_violations.store(0);
  g_armed.store(true);
}

// The count stays until the next Arm, so calling this twice gives the same number again.
int Disarm() {
  g_armed.store(false);
  return g_violations.load();
}

// Stays set until called with false. Only Allocate looks at it, so a direct malloc is not made to
// fail.
void FailAllocations(bool fail) { g_fail.store(fail); }

}  // namespace alloc_guard

void* operator new(std::size_t size) { return Allocate(size, false); }
void* operator new[](std::size_t size) { return Allocate(size, false); }
// Passing true keeps Allocate from throwing, which in a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

// The program's own calls of these reach the wrappers (the linker's --wrap); each counts, then does the
// real work. The locks and semaphores are passed on untouched, so they are plain pointers here.
extern "C" {

// Under --wrap the linker binds each __real_ name to the original function. A wrapper has to call
// that name, as the plain one would lead back to itself.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
int __real_pthread_mutex_lock(void* m);
int __real_pthread_mutex_trylock(void* m);
int __real_pthread_mutex_timedlock(void* m, const std::timespec* until);
int __real_pthread_rwlock_rdlock(void* l);
int __real_pthread_rwlock_wrlock(void* l);
int __real_pthread_cond_wait(void* c, void* m);
int __real_pthread_cond_timedwait(void* c, void* m, const std::timespec* until);
int __real_pthread_spin_lock(void* l);
int __real_sem_wait(void* s);
std::ptrdiff_t __real_read(int fd, void* buffer, size_t bytes);
std::ptrdiff_t __real_write(int fd, const void* buffer, size_t bytes);
FILE* __real_fopen(const char* path, const char* mode);
size_t __real_fread(void* buffer, size_t size, size_t count, FILE* f);
size_t __real_fwrite(const void* buffer, size_t size, size_t count, FILE* f);
int __real_fputs(const char* s, FILE* f);
int __real_puts(const char* s);
int __real_fputc(int c, FILE* f);
int __real_putchar(int c);

void* __wrap_malloc(size_t size) {
  Count();
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  Count();
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size) {
  Count();
  return __real_realloc(p, size);
}
void __wrap_free(void* p) {
  if (p) Count();
  __real_free(p);
}
int __wrap_pthread_mutex_lock(void* m) {
  Count();
  return __real_pthread_mutex_lock(m);
}
// The attempt is what counts, even if the lock is busy and the call returns at once.
int __wrap_pthread_mutex_trylock(void* m) {
  Count();
  return __real_pthread_mutex_trylock(m);
}
int __wrap_pthread_mutex_timedlock(void* m, const std::timespec* until) {
  Count();
  return __real_pthread_mutex_timedlock(m, until);
}
int __wrap_pthread_rwlock_rdlock(void* l) {
  Count();
  return __real_pthread_rwlock_rdlock(l);
}
int __wrap_pthread_rwlock_wrlock(void* l) {
  Count();
  return __real_pthread_rwlock_wrlock(l);
}
int __wrap_pthread_cond_wait(void* c, void* m) {
  Count();
  return __real_pthread_cond_wait(c, m);
}
int __wrap_pthread_cond_timedwait(void* c, void* m, const std::timespec* until) {
  Count();
  return __real_pthread_cond_timedwait(c, m, until);
}
int __wrap_pthread_spin_lock(void* l) {
  Count();
  return __real_pthread_spin_lock(l);
}
int __wrap_sem_wait(void* s) {
  Count();
  return __real_sem_wait(s);
}
std::ptrdiff_t __wrap_read(int fd, void* buffer, size_t bytes) {
  Count();
  return __real_read(fd, buffer, bytes);
}
std::ptrdiff_t __wrap_write(int fd, const void* buffer, size_t bytes) {
  Count();
  return __real_write(fd, buffer, bytes);
}
FILE* __wrap_fopen(const char* path, const char* mode) {
  Count();
  return __real_fopen(path, mode);
}
size_t __wrap_fread(void* buffer, size_t size, size_t count, FILE* f) {
  Count();
  return __real_fread(buffer, size, count, f);
}
size_t __wrap_fwrite(const void* buffer, size_t size, size_t count, FILE* f) {
  Count();
  return __real_fwrite(buffer, size, count, f);
}
int __wrap_fputs(const char* s, FILE* f) {
  Count();
  return __real_fputs(s, f);
}
int __wrap_puts(const char* s) {
  Count();
  return __real_puts(s);
}
int __wrap_fputc(int c, FILE* f) {
  Count();
  return __real_fputc(c, f);
}
int __wrap_putchar(int c) {
  Count();
  return __real_putchar(c);
}

}  // extern "C"
