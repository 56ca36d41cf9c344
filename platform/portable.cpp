// The parts of the platform layer that standard C++ gives every system but Windows (POSIX and
// the one-processor WebAssembly build): the about box on standard error, and the
// compare-and-exchange of the {slot, counter} pair and the counter through std::atomic (on
// x86_64 the pair is packed into 64 bits, which g++ 12 exchanges without a lock; with one
// thread only the operations are plain loads and stores).
#include <atomic>
#include <cstdio>

#include "platform/platform.h"

namespace vorn::platform {

void showAboutBox(const char* text, const char* caption) noexcept {
  std::fprintf(stderr, "%s\n%s", caption, text);
}

bool casPair(std::atomic<std::uint64_t>& location, std::uint64_t& expected,
             std::uint64_t desired) noexcept {
  return location.compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                          std::memory_order_acquire);
}

std::uint32_t atomicIncrement(std::atomic<std::uint32_t>& counter) noexcept {
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace vorn::platform
