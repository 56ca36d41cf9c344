// Counts, on one thread, the calls that real-time audio code must never make: heap allocations
// and releases (malloc and its family, and every global operator new and delete), locks and
// waits, sleeps, yields and file or console I/O. call_counter.cpp replaces those functions for
// the whole program that links it, so only the real-time test program does; sanitizer builds,
// which interpose the same functions, leave it out.
#pragma once

#include <cstddef>

namespace vorn::test {

struct CallCounts {
  long allocations = 0;                // malloc, calloc, realloc, aligned forms, operator new
  long releases = 0;                   // free and operator delete of a non-null block
  long locks = 0;                      // mutex, rwlock, spin lock and semaphore acquisitions, waits
  long blockingCalls = 0;              // sleeps, yields, joins, reads, writes, opens, closes, polls
  std::size_t largestAllocation = 0;   // bytes
  std::size_t smallestAllocation = 0;  // bytes; 0 when there was none
};

// Counts the calls of the calling thread while it lives. Scopes do not nest.
class CountingScope {
 public:
  CountingScope() noexcept;
  ~CountingScope();
  CountingScope(const CountingScope&) = delete;
  CountingScope& operator=(const CountingScope&) = delete;

  // What was counted so far in this scope.
  CallCounts counts() const noexcept;
};

}  // namespace vorn::test
