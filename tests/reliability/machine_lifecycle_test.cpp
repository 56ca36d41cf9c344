// Machines made and destroyed a thousand times, with and without the worker thread, and a
// destruction that meets a worker held inside a pass. The sanitizer builds turn any leak or use
// after free here into a failure; the node count and the timings are checked in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "host/synth_machine.h"
#include "platform/platform.h"
#include "random_patch.h"
#include "wavegen/aligned_alloc.h"
#include "wavegen/wave_worker.h"

namespace vorn::test {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int cycles = 1000;
constexpr int maxWorkCalls = 50;

// One cycle: a machine at a random rate, pinned (no worker) or not, some ticks and blocks, then
// its destruction, timed. Returns the destruction's duration in milliseconds.
double oneCycle(std::mt19937& random, bool pinned) {
  const int rate = std::uniform_int_distribution<int>(8000, 384000)(random);
  auto rig =
      std::make_unique<MachineRig>(rate, std::uniform_int_distribution<int>(1, 20)(random), pinned);
  const int workCalls = std::uniform_int_distribution<int>(0, maxWorkCalls)(random);
  for (int w = 0; w < workCalls; ++w) {
    if (w % 8 == 0) {
      writeRandomTracks(*rig, random, rig->machine->numTracks);
      rig->machine->Tick();
      rig->unsetAll();
    }
    rig->work(std::uniform_int_distribution<int>(0, 600)(random));
  }
  const Clock::time_point start = Clock::now();
  rig.reset();
  return millisecondsSince(start);
}

TEST(MachineLifecycle, AThousandMachinesComeAndGoWithoutATrace) {
  std::mt19937 random(20240611);
  const std::int64_t liveBlocks = alignedAllocLiveCount();
  const bool workers = platform::processorCount() > 1;
  std::vector<double> destruction;
  destruction.reserve(cycles);
  for (int c = 0; c < cycles; ++c) {
    // Every other machine runs its worker where the computer allows one.
    destruction.push_back(oneCycle(random, c % 2 == 0));
    ASSERT_EQ(alignedAllocLiveCount(), liveBlocks) << "queue records left after cycle " << c;
  }
  std::sort(destruction.begin(), destruction.end());
  const double worst = destruction.back();
  std::printf("destruction over %d cycles (%s): median %.3f ms, worst %.3f ms\n", cycles,
              workers ? "half with a worker" : "no worker", destruction[cycles / 2], worst);
  // The bounded wait for the worker is 250 ms: a destruction must never come near it.
  EXPECT_LT(worst, WaveWorker::stopWaitMs / 2.0);
}

// The held pass: the hook keeps the worker inside one pass well past the 250 ms bound of the
// destruction's wait, then lets the pass (which touches the job context, the queues and the
// table list) run. Destruction must wait for it rather than free under it.
namespace held {

constexpr auto holdFor = std::chrono::milliseconds(400);
std::atomic<bool> armed{false};
std::atomic<bool> entered{false};
std::atomic<std::int64_t> releasedAt{0};  // steady-clock ticks when the hook let the pass go

void holdOnePass(JobContext& jobs) noexcept {
  if (!armed.exchange(false)) return;
  entered.store(true);
  std::this_thread::sleep_for(holdFor);
  // Still the machine's own: the destroying thread must not have released these yet.
  if (jobs.requestQueue == nullptr || jobs.retireQueue == nullptr) std::abort();
  releasedAt.store(Clock::now().time_since_epoch().count());
}

}  // namespace held

TEST(MachineLifecycle, DestructionWaitsForAWorkerHeldInsideAPass) {
  if (platform::processorCount() < 2) GTEST_SKIP() << "needs a worker thread: two processors";
  auto rig = std::make_unique<MachineRig>(44100, 4, false);
  ASSERT_TRUE(rig->machine->worker.running);
  rig->tickNote(0, 0x45);
  rig->work(256);

  held::entered = false;
  held::releasedAt = 0;
  held::armed = true;
  setWorkerPassHook(held::holdOnePass);
  while (!held::entered.load()) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  rig.reset();
  const Clock::time_point end = Clock::now();
  setWorkerPassHook(nullptr);

  ASSERT_NE(held::releasedAt.load(), 0) << "the held pass never ended";
  EXPECT_GE(end.time_since_epoch().count(), held::releasedAt.load())
      << "destruction returned before the held pass was let go";
  const double waited = std::chrono::duration<double, std::milli>(end - start).count();
  EXPECT_GT(waited, static_cast<double>(WaveWorker::stopWaitMs))
      << "the held pass should have outlasted the bounded wait";
}

}  // namespace
}  // namespace vorn::test
