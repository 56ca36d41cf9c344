// The counting interposer behind CountingScope. The program that links this file gets its own
// malloc family (forwarding to glibc's __libc_ entry points, so every library in the process,
// libstdc++ included, allocates through it), its own global operator new and delete, and its own
// lock, wait, sleep and I/O functions (forwarding to the next definition, found with dlsym once).
// Each counts only while the calling thread is inside a CountingScope: the worker thread and the
// test framework run uncounted.
#include "call_counter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <new>

extern "C" {
// These entry points are called directly instead of being found with dlsym, because dlsym may
// itself allocate: a malloc that had to look up its successor could re-enter itself before the
// lookup finished.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace vorn::test {
namespace {

// Constant-initialised thread locals of the executable itself: reading them never allocates.
thread_local bool counting = false;
// Belongs to the thread, not to a CountingScope object, so the note functions need no atomics. It
// keeps its last values after a scope ends, until the next scope on the same thread clears it.
thread_local CallCounts counted;

// Takes the size the caller asked for, before the request is forwarded, so a request that then
// fails is counted too. Requests of 64, 16 and 100 bytes leave allocations at 3, largestAllocation
// at 100 and smallestAllocation at 16.
void noteAllocation(std::size_t size) noexcept {
  if (!counting) return;
  ++counted.allocations;
  if (size > counted.largestAllocation) counted.largestAllocation = size;
  // Zero stands for no size recorded yet. Without that test the initial 0 would be below any real
  // size and the minimum would never move.
  if (counted.smallestAllocation == 0 || size < counted.smallestAllocation)
    counted.smallestAllocation = size;
}

// Freeing null does nothing, so it is not counted as a release.
void noteRelease(const void* block) noexcept {
  if (counting && block != nullptr) ++counted.releases;
}

void noteLock() noexcept {
  if (counting) ++counted.locks;
}

void noteBlocking() noexcept {
  if (counting) ++counted.blockingCalls;
}

// The address of the next definition of a function this file replaces (glibc's), looked up at
// its first call and kept in cache.
void* nextAddress(std::atomic<void*>& cache, const char* name) noexcept {
  // Relaxed order is enough: the address refers to code that is already loaded, and no other data
  // is published with it. Threads that race here at worst each do the lookup and store the same
  // address.
  void* found = cache.load(std::memory_order_relaxed);
  if (found == nullptr) {
    // RTLD_NEXT starts the search after the object that holds this code. A plain lookup by name
    // could find the replacement in this file, which would then call itself without end.
    found = dlsym(RTLD_NEXT, name);
    cache.store(found, std::memory_order_relaxed);
  }
  return found;
}

// The next definition of the function `name`, cached in a constant-initialised static.
#define VORN_NEXT(name)                                                               \
  ([]() noexcept {                                                                    \
    static std::atomic<void*> real{nullptr};                                          \
    return reinterpret_cast<decltype(&::name)>(vorn::test::nextAddress(real, #name)); \
  }())

// Shared by the throwing forms of new. It goes straight to __libc_malloc rather than through the
// malloc below, which would count the same request a second time.
void* allocateForNew(std::size_t size) {
  noteAllocation(size);
  // A successful new must give a non-null pointer even for zero bytes, while malloc(0) may return
  // null, so one byte is requested. The count above still records the size as 0.
  if (void* block = __libc_malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* allocateAlignedForNew(std::size_t size, std::align_val_t alignment) {
  noteAllocation(size);
  if (void* block = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
    return block;
  throw std::bad_alloc();
}

// Serves both plain and aligned blocks, since glibc releases what __libc_malloc and
// __libc_memalign return in the same way. Calling __libc_free directly keeps a delete from being
// counted again by free.
void releaseForDelete(void* block) noexcept {
  noteRelease(block);
  __libc_free(block);
}

}  // namespace

// Clears the counters before switching counting on, so each scope starts from zero. This is also
// why scopes cannot nest: an inner one would wipe the outer one's counts, and its destructor would
// end counting for both.
CountingScope::CountingScope() noexcept {
  counted = CallCounts{};
  counting = true;
}

CountingScope::~CountingScope() { counting = false; }

// Returns a copy of the calling thread's counters. The object holds no state of its own, so it
// must be read and destroyed on the thread that made it.
CallCounts CountingScope::counts() const noexcept { return counted; }

}  // namespace vorn::test

using vorn::test::noteAllocation;
using vorn::test::noteBlocking;
using vorn::test::noteLock;
using vorn::test::noteRelease;

// ---- the malloc family -----------------------------------------------------------------------

extern "C" {

void* malloc(size_t size) noexcept {
  noteAllocation(size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  noteAllocation(count * size);
  return __libc_calloc(count, size);
}

// Counts as one allocation of the new size, whether the block grows in place or moves. Giving up
// the old block happens inside __libc_realloc and adds nothing to releases.
void* realloc(void* block, size_t size) noexcept {
  noteAllocation(size);
  return __libc_realloc(block, size);
}

void free(void* block) noexcept {
  noteRelease(block);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) noexcept {
  noteAllocation(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  noteAllocation(size);
  return __libc_memalign(alignment, size);
}

// Reports failure through the return value and leaves *result untouched in that case. A request
// refused for its alignment has already been counted.
int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  noteAllocation(size);
  // A power of two shares no bits with the number below it: 16 & 15 is 0, but 24 & 23 is 16, so 24
  // is refused. Zero would pass that test and is caught by the size comparison.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return 12;  // ENOMEM
  *result = block;
  return 0;
}

void* valloc(size_t size) noexcept {
  noteAllocation(size);
  return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

// ---- locks and waits -------------------------------------------------------------------------

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
  noteLock();
  // Each use of VORN_NEXT expands to its own lambda with its own static, so each wrapper caches
  // its own address.
  return VORN_NEXT(pthread_mutex_lock)(mutex);
}

// An attempt counts even when the mutex is busy and nothing is acquired.
int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
  noteLock();
  return VORN_NEXT(pthread_mutex_trylock)(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) noexcept {
  noteLock();
  return VORN_NEXT(pthread_mutex_timedlock)(mutex, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept {
  noteLock();
  return VORN_NEXT(pthread_rwlock_rdlock)(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept {
  noteLock();
  return VORN_NEXT(pthread_rwlock_wrlock)(lock);
}

int pthread_spin_lock(pthread_spinlock_t* lock) noexcept {
  noteLock();
  return VORN_NEXT(pthread_spin_lock)(lock);
}

// Not noexcept, unlike the mutex functions: this is a cancellation point, and glibc cancels a
// thread by unwinding its stack, which a noexcept function would turn into termination.
int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  noteLock();
  return VORN_NEXT(pthread_cond_wait)(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const struct timespec* until) {
  noteLock();
  return VORN_NEXT(pthread_cond_timedwait)(condition, mutex, until);
}

int sem_wait(sem_t* semaphore) {
  noteLock();
  return VORN_NEXT(sem_wait)(semaphore);
}

int sem_timedwait(sem_t* semaphore, const struct timespec* until) {
  noteLock();
  return VORN_NEXT(sem_timedwait)(semaphore, until);
}

// ---- sleeps, yields, joins and I/O -----------------------------------------------------------

int nanosleep(const struct timespec* duration, struct timespec* remaining) {
  noteBlocking();
  return VORN_NEXT(nanosleep)(duration, remaining);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration,
                    struct timespec* remaining) {
  noteBlocking();
  return VORN_NEXT(clock_nanosleep)(clock, flags, duration, remaining);
}

int usleep(useconds_t microseconds) {
  noteBlocking();
  return VORN_NEXT(usleep)(microseconds);
}

unsigned int sleep(unsigned int seconds) {
  noteBlocking();
  return VORN_NEXT(sleep)(seconds);
}

int sched_yield() noexcept {
  noteBlocking();
  return VORN_NEXT(sched_yield)();
}

int pthread_join(pthread_t thread, void** result) {
  noteBlocking();
  return VORN_NEXT(pthread_join)(thread, result);
}

int poll(struct pollfd* descriptors, nfds_t count, int timeout) {
  noteBlocking();
  return VORN_NEXT(poll)(descriptors, count, timeout);
}

ssize_t read(int descriptor, void* buffer, size_t size) {
  noteBlocking();
  return VORN_NEXT(read)(descriptor, buffer, size);
}

ssize_t write(int descriptor, const void* buffer, size_t size) {
  noteBlocking();
  return VORN_NEXT(write)(descriptor, buffer, size);
}

int open(const char* path, int flags, ...) {
  noteBlocking();
  mode_t mode = 0;
  // The caller passes a mode only with these flags, so reading the argument otherwise would be
  // undefined. O_TMPFILE is made of several bits, one shared with O_DIRECTORY, hence the
  // comparison with the whole mask. Without a mode, the 0 passed on is ignored.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return VORN_NEXT(open)(path, flags, mode);
}

int close(int descriptor) {
  noteBlocking();
  return VORN_NEXT(close)(descriptor);
}

// Counted by the call, even if the data only reaches the stream's buffer.
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  noteBlocking();
  return VORN_NEXT(fwrite)(data, size, count, stream);
}

int fputs(const char* text, FILE* stream) {
  noteBlocking();
  return VORN_NEXT(fputs)(text, stream);
}

int puts(const char* text) {
  noteBlocking();
  return VORN_NEXT(puts)(text);
}

}  // extern "C"

// ---- global operator new and delete ----------------------------------------------------------

void* operator new(std::size_t size) { return vorn::test::allocateForNew(size); }
void* operator new[](std::size_t size) { return vorn::test::allocateForNew(size); }
// The nothrow forms report failure by returning null, so they bypass allocateForNew, which would
// throw out of a noexcept function and end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  noteAllocation(size);
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  noteAllocation(size);
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return vorn::test::allocateAlignedForNew(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return vorn::test::allocateAlignedForNew(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  noteAllocation(size);
  return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  noteAllocation(size);
  return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept { vorn::test::releaseForDelete(block); }
void operator delete[](void* block) noexcept { vorn::test::releaseForDelete(block); }
// The size is not needed, because the allocator knows the extent of its own blocks.
void operator delete(void* block, std::size_t) noexcept { vorn::test::releaseForDelete(block); }
void operator delete[](void* block, std::size_t) noexcept { vorn::test::releaseForDelete(block); }
// Called by the language when a constructor throws inside a matching nothrow new expression.
void operator delete(void* block, const std::nothrow_t&) noexcept {
  vorn::test::releaseForDelete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  vorn::test::releaseForDelete(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  vorn::test::releaseForDelete(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  vorn::test::releaseForDelete(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  vorn::test::releaseForDelete(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  vorn::test::releaseForDelete(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  vorn::test::releaseForDelete(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  vorn::test::releaseForDelete(block);
}
