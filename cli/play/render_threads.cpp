// Render threads and the per-period hand-over.
#include "cli/play/render_threads.h"

#include <algorithm>

namespace vorn {

RenderThreads::RenderThreads(int count) : count_(std::max(1, count)) {
  threads_.reserve(static_cast<std::size_t>(count_ - 1));
  try {
    for (int t = 1; t < count_; ++t) threads_.emplace_back([this, t] { loop(t); });
  } catch (...) {
    stop();  // no destructor runs after a throwing constructor: end the threads made so far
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
  busy_ = size() - 1;
  error_ = nullptr;
  ++generation_;
  lock.unlock();
  start_.notify_all();
  // The caller is thread 0: a render on one thread never hands over at all.
  std::exception_ptr own;
  try {
    job(0);
  } catch (...) {
    own = std::current_exception();
  }
  lock.lock();
  if (own && !error_) error_ = own;
  done_.wait(lock, [this] { return busy_ == 0; });
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void RenderThreads::loop(int index) {
  unsigned long seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    start_.wait(lock, [&] { return quit_ || generation_ != seen; });
    if (quit_) return;
    seen = generation_;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*job)(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace vorn
