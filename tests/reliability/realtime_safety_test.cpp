// Real-time safety of the host-thread operations: with the worker running, Tick, Work and
// DescribeValue make no allocation, take no lock and make no blocking call; without a worker the
// one job-runner pass inside Work may make its table and nothing else. The counting interposer
// (call_counter.cpp) sees every malloc, operator new, lock, sleep and I/O call of the thread
// under test; the canary below proves that it does.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "call_counter.h"
#include "host/parameter_table.h"
#include "host/synth_machine.h"
#include "platform/platform.h"
#include "random_patch.h"
#include "wavegen/wave_cache.h"
#include "wavegen/wave_table.h"

namespace vorn::test {
namespace {

void* volatile sink = nullptr;  // keeps the canary's allocations from being optimised away

TEST(RealtimeCanary, TheCounterSeesAllocationsLocksAndSleeps) {
  CallCounts counts;
  {
    CountingScope scope;
    sink = new int(7);
    delete static_cast<int*>(sink);
    sink = std::malloc(24);
    std::free(sink);
    std::vector<double> grown(100);
    sink = grown.data();
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    const timespec moment{0, 1000};
    nanosleep(&moment, nullptr);
    counts = scope.counts();
  }
  EXPECT_GE(counts.allocations, 3);
  EXPECT_GE(counts.releases, 2);
  EXPECT_GE(counts.largestAllocation, 100 * sizeof(double));
  EXPECT_GE(counts.locks, 1);
  EXPECT_GE(counts.blockingCalls, 1);
  // Another thread's allocations are not counted.
  std::atomic<int> step{0};
  std::thread other([&] {
    while (step.load() == 0) {
    }
    sink = std::malloc(8);
    std::free(sink);
    step = 2;
  });
  long seen = 0;
  {
    CountingScope quiet;
    step = 1;
    while (step.load() != 2) {
    }
    seen = quiet.counts().allocations;
  }
  other.join();
  EXPECT_EQ(seen, 0);
}

std::string describe(const CallCounts& c) {
  return "allocations " + std::to_string(c.allocations) + " (" +
         std::to_string(c.smallestAllocation) + ".." + std::to_string(c.largestAllocation) +
         " bytes), releases " + std::to_string(c.releases) + ", locks " + std::to_string(c.locks) +
         ", blocking calls " + std::to_string(c.blockingCalls);
}

// A 20-track machine after its tables have come in, with a random patch and notes.
struct Playing {
  std::mt19937 random{99};
  MachineRig rig;
  std::vector<float> buffer = std::vector<float>(2048);

  explicit Playing(bool pinned) : rig(44100, 20, pinned) {
    writeRandomPatch(rig, random);
    rig.machine->Tick();
    rig.unsetAll();
    rig.idle(200);
  }

  // Writes the next tick's values outside the counted scope, as the host does.
  void prepareTick() {
    for (int k = 0; k < 8; ++k) {
      const int index = std::uniform_int_distribution<int>(0, globalParameterCount - 1)(random);
      rig.set(index, randomValue(random, index));
    }
    writeRandomTracks(rig, random, 20);
  }
  int blockLength() { return std::uniform_int_distribution<int>(1, 2048)(random); }
};

constexpr int blocks = 400;

TEST(RealtimeSafety, WithTheWorkerTickWorkAndDescribeValueMakeNoCalls) {
  if (platform::processorCount() < 2) GTEST_SKIP() << "needs a worker thread: two processors";
  Playing p(false);
  ASSERT_TRUE(p.rig.machine->worker.running);
  CallCounts tick, work;
  int sounding = 0;
  for (int b = 0; b < blocks; ++b) {
    p.prepareTick();
    {
      CountingScope scope;
      p.rig.machine->Tick();
      const CallCounts c = scope.counts();
      tick.allocations += c.allocations;
      tick.releases += c.releases;
      tick.locks += c.locks;
      tick.blockingCalls += c.blockingCalls;
    }
    p.rig.unsetAll();
    const int n = p.blockLength();
    CountingScope scope;
    sounding += p.rig.machine->Work(p.buffer.data(), n, 0);
    const CallCounts c = scope.counts();
    work.allocations += c.allocations;
    work.releases += c.releases;
    work.locks += c.locks;
    work.blockingCalls += c.blockingCalls;
  }
  std::printf("with the worker, %d ticks: %s\n", blocks, describe(tick).c_str());
  std::printf("with the worker, %d blocks: %s\n", blocks, describe(work).c_str());
  EXPECT_GT(sounding, 0) << "the machine must play for the count to mean anything";
  for (const CallCounts* c : {&tick, &work}) {
    EXPECT_EQ(c->allocations, 0) << describe(*c);
    EXPECT_EQ(c->releases, 0) << describe(*c);
    EXPECT_EQ(c->locks, 0) << describe(*c);
    EXPECT_EQ(c->blockingCalls, 0) << describe(*c);
  }
}

TEST(RealtimeSafety, WithoutAWorkerWorkMakesAtMostItsOneTable) {
  Playing p(true);
  ASSERT_FALSE(p.rig.machine->worker.running);
  long tables = 0, released = 0;
  int sounding = 0;
  for (int b = 0; b < blocks; ++b) {
    p.prepareTick();
    {
      CountingScope scope;
      p.rig.machine->Tick();
      const CallCounts c = scope.counts();
      ASSERT_EQ(c.allocations + c.releases + c.locks + c.blockingCalls, 0)
          << "tick " << b << ": " << describe(c);
    }
    p.rig.unsetAll();
    const int n = p.blockLength();
    CountingScope scope;
    sounding += p.rig.machine->Work(p.buffer.data(), n, 0);
    const CallCounts c = scope.counts();
    // The job runner's pass: at most one table made (and given-back tables freed).
    ASSERT_LE(c.allocations, 1) << "block " << b << ": " << describe(c);
    if (c.allocations == 1) {
      ASSERT_EQ(c.largestAllocation, WaveCache::allocationSize())
          << "block " << b << ": " << describe(c);
    }
    ASSERT_EQ(c.locks + c.blockingCalls, 0) << "block " << b << ": " << describe(c);
    tables += c.allocations;
    released += c.releases;
  }
  std::printf(
      "without a worker, %d blocks: %ld table allocations of %zu bytes and %ld tables "
      "freed by the job runner, nothing else\n",
      blocks, tables, WaveCache::allocationSize(), released);
  EXPECT_GT(sounding, 0);
  EXPECT_GT(tables, 0) << "the job runner inside Work should still be making tables";
}

TEST(RealtimeSafety, DescribeValueOfAnyValueMakesNoCalls) {
  MachineRig rig;
  CMachineInterface& machine = *rig.machine;
  long calls = 0;
  CountingScope scope;
  for (int index = 0; index < parameterCount; ++index) {
    const CMachineParameter& p = parameter(index);
    for (int v = p.minValue; v <= p.maxValue; ++v, ++calls) machine.DescribeValue(index, v);
    machine.DescribeValue(index, p.noValue);
  }
  // And values and indices no host sends: the longest texts (times near DBL_MAX ms) too.
  for (int index = -2; index <= 80; ++index) {
    for (int v : {INT_MIN, -1, 7000, 65535, 1 << 20, INT_MAX}) machine.DescribeValue(index, v);
  }
  const CallCounts c = scope.counts();
  EXPECT_EQ(c.allocations + c.releases + c.locks + c.blockingCalls, 0)
      << calls << " texts: " << describe(c);
}

}  // namespace
}  // namespace vorn::test
