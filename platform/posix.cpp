// POSIX implementation of the platform layer: pthreads, sched_yield, nanosleep, sched_getaffinity.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/float_state.h"
#include "platform/platform.h"

namespace vorn::platform {

// Shared by the creator and the new thread, so it must outlive the thread. A null body means the
// thread has already been joined.
struct Thread {
  pthread_t handle;
  ThreadBody body;
  void* argument;
};

namespace {

// The scope object lives until body returns, so it covers the whole run; the body's result is
// dropped.
void* runThread(void* raw) {
  const FloatStateScope floatState;
  auto* thread = static_cast<Thread*>(raw);
  thread->body(thread->argument);
  return nullptr;
}

}  // namespace

int processorCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 asks about the calling thread; a failed query counts as one processor.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

Thread* startThread(ThreadBody body, void* argument) noexcept {
  auto* thread = new (std::nothrow) Thread{pthread_t{}, body, argument};
  if (thread == nullptr) return nullptr;
  // The new thread may run before the handle is stored, so runThread reads only body and argument,
  // both set beforehand.
  if (pthread_create(&thread->handle, nullptr, runThread, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

bool waitForThread(Thread* thread, unsigned milliseconds) noexcept {
  timespec deadline{};
  // The timed join takes an absolute CLOCK_REALTIME time, not a duration.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // The nanoseconds must stay below one second or the join rejects the deadline: 1500 ms added to
  // 0.7 s gives 1 s and 1200000000 ns, carried to 2 s and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // A successful timed join also reaps the thread; mark it so closeThread does not join twice.
  if (pthread_timedjoin_np(thread->handle, nullptr, &deadline) == 0) {
    thread->body = nullptr;
    return true;
  }
  return false;
}

void closeThread(Thread* thread) noexcept {
  if (thread == nullptr) return;
  // Joining first keeps the record alive while the thread can still read it.
  if (thread->body != nullptr) pthread_join(thread->handle, nullptr);
  delete thread;
}

void yieldThread() noexcept { sched_yield(); }

NapTimer::NapTimer() noexcept = default;
NapTimer::~NapTimer() = default;

bool NapTimer::nap(unsigned microseconds) noexcept {
  // Splits into seconds and nanoseconds: 1500000 becomes 1 s and 500000000 ns.
  const timespec pause{static_cast<time_t>(microseconds / 1000000u),
                       static_cast<long>(microseconds % 1000000u) * 1000L};
  nanosleep(&pause, nullptr);
  return true;
}

}  // namespace vorn::platform
