// Pinned render threads and the per-period hand-over.
#include "cli/play/render_threads.h"

#include <algorithm>

#include "cli/play/processor_pin.h"

namespace vorn {

RenderThreads::RenderThreads(int count, const std::vector<int>& processors) {
  const int n = std::max(1, count);
  threads_.reserve(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t) {
    const int processor =
        processors.empty() ? 0 : processors[static_cast<std::size_t>(t) % processors.size()];
    threads_.emplace_back([this, t, processor] { loop(t, processor); });
  }
  // Every thread pins itself first; a refusal comes back here before any machine is made.
  try {
    run([](int) {});
  } catch (...) {
    stop();  // no destructor runs after a throwing constructor: end the threads here
    throw;
  }
}

RenderThreads::~RenderThreads() { stop(); }

void RenderThreads::stop() noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void RenderThreads::run(const std::function<void(int)>& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = &job;
  busy_ = size();
  error_ = nullptr;
  ++generation_;
  start_.notify_all();
  done_.wait(lock, [this] { return busy_ == 0; });
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void RenderThreads::loop(int index, int processor) {
  std::exception_ptr pinError;
  try {
    pinThisThread(processor);
  } catch (...) {
    pinError = std::current_exception();
  }
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    start_.wait(lock, [&] { return quit_ || generation_ != seen; });
    if (quit_) return;
    seen = generation_;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    std::exception_ptr error = pinError;
    if (!error) {
      try {
        (*job)(index);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace vorn
