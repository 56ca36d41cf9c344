// What an idle instance costs with its worker thread, and how fast the worker still answers.
// The host calls Work every 5.8 ms (a block of 256 samples at 44100 Hz) on a machine that plays
// nothing. BM_IdleInstanceCpu reports the process's CPU time (both threads) as a percentage of
// one core; BM_RequestAfterIdle lets the worker sit idle between blocks, then posts one table
// request and waits for the table: the time per iteration is that latency, which must stay
// well under one block (5.8 ms).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "support/machine_rig.h"
#include "wavegen/lock_free_queue.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long blockNs = 5804988;  // 256 / 44100 s
constexpr int blockLength = 256;

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Calls Work once per block period for `blocks` periods, on an absolute schedule.
void playIdle(vorn::test::MachineRig& rig, int blocks) {
  float buffer[blockLength];
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int b = 0; b < blocks; ++b) {
    rig.machine->Work(buffer, blockLength, 0);
    next.tv_nsec += blockNs;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec += 1;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

void BM_IdleInstanceCpu(benchmark::State& state) {
  vorn::test::MachineRig rig(44100, 1, false);
  if (!rig.machine->worker.running) {
    state.SkipWithError("one processor only: no worker thread to measure");
    return;
  }
  playIdle(rig, 200);  // the first tables are made; afterwards nothing is asked for
  double percent = 0.0;
  for (auto _ : state) {
    const double cpuStart = processCpuSeconds();
    const auto start = Clock::now();
    playIdle(rig, 400);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    percent = 100.0 * (processCpuSeconds() - cpuStart) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent_of_one_core"] = percent;
}

void BM_RequestAfterIdle(benchmark::State& state) {
  vorn::test::MachineRig rig(44100, 1, false);
  if (!rig.machine->worker.running) {
    state.SkipWithError("one processor only: no worker thread to measure");
    return;
  }
  playIdle(rig, 200);
  vorn::WaveSupply& player = rig.machine->voices[0]->osc1.mainPlayer.supply;
  double longest = 0.0;
  for (auto _ : state) {
    playIdle(rig, 10);  // long enough for the worker to settle into its idle rhythm
    void* table = nullptr;
    // The table the idle player already holds in reserve goes back, so that the one awaited
    // below is the one this request makes.
    while (player.readyQueue->dequeue(table)) rig.machine->jobs.retireQueue->enqueue(table);
    const auto start = Clock::now();
    rig.machine->jobs.requestQueue->enqueue(&player);
    while (!player.readyQueue->dequeue(table)) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rig.machine->jobs.retireQueue->enqueue(table);  // the job runner frees it
    longest = std::max(longest, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["longest_ms"] = longest * 1e3;
  state.counters["block_ms"] = blockNs * 1e-6;
}

BENCHMARK(BM_IdleInstanceCpu)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestAfterIdle)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace
