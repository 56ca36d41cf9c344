// The threads a render runs its machine instances on. They run wherever the system puts them:
// the players ask their machines to make wave tables inside Work, so the samples are the same on
// every run whichever thread and processor each instance landed on.
//
// Design: the render thread (the caller) hands every pool thread the same job for one period, runs
// its own share as thread 0 and waits for all of them; the pool threads never talk to each other.
// One mutex and two condition variables guard the generation counter (a new job), the count of
// threads still busy and the first error. This is an offline render's hand-over once per period of
// thousands of samples, not an audio callback: the machines' own audio path stays free of locks.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn {

class RenderThreads {
 public:
  // count threads (at least 1).
  explicit RenderThreads(int count);
  RenderThreads(const RenderThreads&) = delete;
  RenderThreads& operator=(const RenderThreads&) = delete;
  ~RenderThreads();

  int size() const noexcept { return count_; }

  // Runs job(t) on every thread t and returns when all are done; rethrows the first exception a
  // job threw (the others still ran to their end). Thread 0 is the caller itself, so one thread
  // means no thread is started and no job handed over. Call from one thread at a time.
  void run(const std::function<void(int thread)>& job);

 private:
  void loop(int index);
  void stop() noexcept;

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  unsigned long generation_ = 0;
  int busy_ = 0;
  bool quit_ = false;
  std::exception_ptr error_;
  int count_;
  std::vector<std::thread> threads_;  // threads 1 .. count_ - 1
};

}  // namespace vorn
