// The background thread that runs the job runner on computers with more than one processor.
#pragma once

#include <algorithm>
#include <cstdint>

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

// Whether the worker yields or naps after a pass, and for how long. While passes find work it
// only yields, so a burst of requests (a note start asks for tables of every player) is served
// back to back. After spinPasses passes in a row that found nothing it naps between polls for
// half the host's block at the machine's rate (the length of the host's last Work call; 2.9 ms
// for 256 samples at 44100 Hz, 1.3 ms at 96000 Hz): a request then still meets its table inside
// the block it was made in, and an idle instance wakes about 350 times a second at 44100 Hz
// instead of occupying a processor. Each wake costs the most where the system's timers are slow
// to arm (tens of microseconds under wine), so the naps are as long as that bound allows.
struct WorkerBackoff {
  static constexpr int spinPasses = 256;  // about half a millisecond of yields on an idle system
  static constexpr std::uint64_t usualHostBlock = 256;  // samples, before the host's first Work
  // Microseconds: before the rate is known, and the bounds for rates and blocks far from the
  // usual ones.
  static constexpr std::uint64_t unknownRateNap = 2000, shortestNap = 500, longestNap = 5000;

  // The nap at a sample rate in Hz (0: not known yet) for host blocks of hostBlock samples (0:
  // not known yet), in microseconds.
  static constexpr unsigned napMicroseconds(std::uint32_t sampleRate,
                                            std::uint32_t hostBlock) noexcept {
    if (sampleRate == 0) return unknownRateNap;
    const std::uint64_t block = hostBlock != 0 ? hostBlock : usualHostBlock;
    const std::uint64_t half = block * 500000 / sampleRate;
    return static_cast<unsigned>(std::clamp(half, shortestNap, longestNap));
  }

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
