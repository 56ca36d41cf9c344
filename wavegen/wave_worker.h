// The background thread that runs the job runner on computers with more than one processor.
#pragma once

#include "platform/platform.h"
#include "wavegen/job_context.h"

namespace vorn {

// The worker's thread handle and whether it runs. Without a worker (one processor, or a thread
// that could not be made) Work runs one job-runner pass per block itself.
struct WaveWorker {
  static constexpr unsigned stopWaitMs = 250;

  platform::Thread* handle = nullptr;
  bool running = false;

  // Starts the worker when this process may run on more than one processor.
  void start(JobContext& jobs) noexcept;
  // Raises the stop flag and waits for the thread. The bounded wait is 250 ms; should it run
  // out the thread is still waited for, since it may be inside a pass that touches the tables
  // (a pass makes at most one table, so the wait ends soon after).
  void stop(JobContext& jobs) noexcept;
};

// The worker thread's body: passes of the job runner, yielding between them, until stopped.
int workerLoop(void* jobs) noexcept;

// Test hook, null in the product: when set, every worker calls it at the start of each pass,
// before runJobs (tests hold a pass in it to prove that destruction waits for the worker). Only
// worker threads read it, so a job-runner pass inside Work never pays for it.
using WorkerPassHook = void (*)(JobContext& jobs) noexcept;
void setWorkerPassHook(WorkerPassHook hook) noexcept;

}  // namespace vorn
