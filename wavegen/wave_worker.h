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

// Whether the worker yields or naps after a pass. While passes find work it only yields, so a
// burst of requests (a note start asks for tables of every player) is served back to back.
// After spinPasses passes in a row that found nothing it naps napMicroseconds between polls:
// an idle instance then wakes about 500 times a second instead of occupying a processor,
// and a request still meets its table within about two milliseconds, inside one host block
// (5.8 ms at 44100 Hz and 256 samples).
struct WorkerBackoff {
  static constexpr int spinPasses = 256;  // about half a millisecond of yields on an idle system
  static constexpr unsigned napMicroseconds = 2000;

  int idlePasses = 0;  // passes in a row that found nothing, up to spinPasses

  // After each pass: true when the worker should nap rather than yield.
  bool shouldNap(bool passFoundWork) noexcept {
    idlePasses = passFoundWork ? 0 : (idlePasses < spinPasses ? idlePasses + 1 : spinPasses);
    return idlePasses >= spinPasses;
  }
};

// The worker thread's body: passes of the job runner, yielding or napping between them as
// WorkerBackoff decides, until stopped. It never waits on anything the audio thread holds.
int workerLoop(void* jobs) noexcept;

// Test hook, null in the product: when set, every worker calls it at the start of each pass,
// before runJobs (tests hold a pass in it to prove that destruction waits for the worker). Only
// worker threads read it, so a job-runner pass inside Work never pays for it.
using WorkerPassHook = void (*)(JobContext& jobs) noexcept;
void setWorkerPassHook(WorkerPassHook hook) noexcept;

}  // namespace vorn
