/*
 * Polls for table jobs on a background thread: start hands workerLoop the JobContext, which must
 * outlive the thread, and stop raises the flag in it that ends the loop between passes.
 */
#include "wavegen/wave_worker.h"

#include <atomic>

namespace vorn {

namespace {

std::atomic<WorkerPassHook> passHook{nullptr};

}  // namespace

void setWorkerPassHook(WorkerPassHook hook) noexcept {
  passHook.store(hook, std::memory_order_release);
}

int workerLoop(void* argument) noexcept {
  auto& jobs = *static_cast<JobContext*>(argument);
  WorkerBackoff backoff;
  platform::NapTimer timer;
  while (!jobs.stopFlag.load(std::memory_order_acquire)) {
    if (const WorkerPassHook hook = passHook.load(std::memory_order_acquire)) hook(jobs);
    const bool foundWork = runJobs(jobs);
    // When nap returns false the loop yields instead, so an idle pass still gives up its turn.
    if (!backoff.shouldNap(foundWork) ||
        !timer.nap(WorkerBackoff::napMicroseconds(jobs.sampleRate.load(std::memory_order_relaxed),
                                                  jobs.hostBlock.load(std::memory_order_relaxed))))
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
  // The flag must be up before the wait, since the loop ends only once it reads it.
  jobs.stopFlag.store(true, std::memory_order_release);
  platform::waitForThread(handle, stopWaitMs);
  platform::closeThread(handle);
  handle = nullptr;
  running = false;
}

}  // namespace vorn
