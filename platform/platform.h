// The little the engine asks of the operating system. One implementation per system:
// platform/posix.cpp and platform/win32.cpp, chosen at build time.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn::platform {

// Number of processors this process may run on (its affinity), at least 1. A process pinned to
// one processor takes the single-processor path of the machine.
int processorCount() noexcept;

// A worker thread running body(argument) until it returns.
using ThreadBody = int (*)(void* argument);
struct Thread;

// Starts a thread at once with default security and stack size; null when it cannot be made.
Thread* startThread(ThreadBody body, void* argument) noexcept;
// Waits at most milliseconds for the thread to end; true when it has ended.
bool waitForThread(Thread* thread, unsigned milliseconds) noexcept;
// Waits for the thread to end, however long that takes, then releases the handle.
void closeThread(Thread* thread) noexcept;
// Gives up the rest of this thread's time slice.
void yieldThread() noexcept;
// Short sleeps for one thread (an idle worker between polls). Made and used on that thread.
class NapTimer {
 public:
  NapTimer() noexcept;
  ~NapTimer();
  NapTimer(const NapTimer&) = delete;
  NapTimer& operator=(const NapTimer&) = delete;
  // Sleeps about `microseconds` (timer slack adds at most a few hundred). False, at once, when
  // the system offers no sleep that fine (a coarse timer could oversleep by 15 ms); the caller
  // then yields instead.
  bool nap(unsigned microseconds) noexcept;

 private:
  [[maybe_unused]] void* timer_ =
      nullptr;  // the system's timer object where it needs one (Windows)
};

// Shows the about box and returns when the user has closed it (standard error where there is no
// window system).
void showAboutBox(const char* text, const char* caption) noexcept;

// One atomic compare-and-exchange of a 64-bit {reference, counter} pair with acquire and release
// ordering. On failure `expected` receives the value found.
bool casPair(std::atomic<std::uint64_t>& location, std::uint64_t& expected,
             std::uint64_t desired) noexcept;
// Atomic increment; returns the new value.
std::uint32_t atomicIncrement(std::atomic<std::uint32_t>& counter) noexcept;

}  // namespace vorn::platform
