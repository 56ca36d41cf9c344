#include "wavegen/wave_worker.h"

namespace vorn {

int workerLoop(void* argument) noexcept {
  auto& jobs = *static_cast<JobContext*>(argument);
  while (!jobs.stopFlag.load(std::memory_order_acquire)) {
    runJobs(jobs);
    platform::yieldThread();
  }
  return 0;
}

void WaveWorker::start(JobContext& jobs) noexcept {
  running = false;
  if (platform::processorCount() <= 1) return;
  handle = platform::startThread(workerLoop, &jobs);
  running = handle != nullptr;
}

void WaveWorker::stop(JobContext& jobs) noexcept {
  if (!running) return;
  jobs.stopFlag.store(true, std::memory_order_release);
  platform::waitForThread(handle, stopWaitMs);
  platform::closeThread(handle);
  handle = nullptr;
  running = false;
}

}  // namespace vorn
