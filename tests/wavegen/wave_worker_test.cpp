// The idle worker's back-off: when it yields, when it naps, and what a pass tells it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/job_rig.h"
#include "support/machine_rig.h"
#include "wavegen/job_context.h"
#include "wavegen/lock_free_queue.h"
#include "wavegen/wave_supply.h"
#include "wavegen/wave_worker.h"

namespace {

using namespace vorn;

constexpr int spin = WorkerBackoff::spinPasses;

// A run of passes with the same outcome, and what shouldNap must answer on its last pass.
struct Stretch {
  int passes;
  bool foundWork;
  bool napAtEnd;
};

struct BackoffCase {
  const char* name;
  std::vector<Stretch> stretches;
};

TEST(WorkerBackoff, SpinsWhileBusyAndNapsOnlyAfterALongIdleRun) {
  const BackoffCase cases[] = {
      {"busy passes never nap", {{1000, true, false}}},
      {"one idle pass short of the limit still yields", {{spin - 1, false, false}}},
      {"the limit-th idle pass naps", {{spin, false, true}}},
      {"idle stays napping however long", {{spin * 10, false, true}}},
      {"one pass with work wakes it fully", {{spin, false, true}, {1, true, false}}},
      {"after waking the count starts again",
       {{spin * 2, false, true}, {1, true, false}, {spin - 1, false, false}, {1, false, true}}},
      {"idle stretches broken by work never nap",
       {{spin - 1, false, false}, {1, true, false}, {spin - 1, false, false}}},
  };
  for (const BackoffCase& c : cases) {
    WorkerBackoff backoff;
    std::vector<bool> lastAnswers;
    for (const Stretch& s : c.stretches) {
      bool answer = false;
      for (int i = 0; i < s.passes; ++i) answer = backoff.shouldNap(s.foundWork);
      lastAnswers.push_back(answer);
    }
    for (std::size_t i = 0; i < c.stretches.size(); ++i)
      EXPECT_EQ(lastAnswers[i], c.stretches[i].napAtEnd) << c.name << ", stretch " << i;
  }
}

// The idle naps last half the host's block at the machine's rate, so that a request still
// meets its table inside its block, within bounds for rates and blocks far from the usual ones.
TEST(WorkerBackoff, NapsHalfTheHostsBlockAtTheMachinesRate) {
  struct NapCase {
    std::uint32_t rate, block;
    unsigned microseconds;
  };
  const NapCase cases[] = {
      {0, 256, 2000},    // before Init: the rate is not known yet
      {44100, 0, 2902},  // before the first Work: a block of 256, 5.805 ms
      {44100, 256, 2902}, {48000, 256, 2666},
      {96000, 256, 1333}, {44100, 128, 1451},   // 2.902 ms blocks
      {48000, 64, 666},   {44100, 32, 500},     // 0.726 ms, held at the shortest nap
      {44100, 400, 4535}, {44100, 4096, 5000},  // 92.9 ms, held at the longest
      {8000, 256, 5000},                        // 16 ms, held at the longest
      {384000, 256, 500},                       // 333 us, held at the shortest
  };
  for (const NapCase& c : cases)
    EXPECT_EQ(WorkerBackoff::napMicroseconds(c.rate, c.block), c.microseconds)
        << c.rate << " Hz, blocks of " << c.block;

  // The machine gives its worker the host's rate when the host starts it, and the length of
  // each Work call the host makes (a call of no samples leaves the last length).
  test::MachineRig rig(96000, 1, false);
  EXPECT_EQ(rig.machine->jobs.sampleRate.load(), 96000u);
  EXPECT_EQ(rig.machine->jobs.hostBlock.load(), 0u);
  float out[200];
  rig.machine->Work(out, 200, 0);
  EXPECT_EQ(rig.machine->jobs.hostBlock.load(), 200u);
  rig.machine->Work(out, 0, 0);
  EXPECT_EQ(rig.machine->jobs.hostBlock.load(), 200u);
}

// A pass reports work exactly when it took a table back or served a request: that is what keeps
// the worker spinning through a burst and lets it back off once the queues stay empty.
TEST(RunJobs, TellsWhetherThePassFoundWork) {
  test::JobRig rig;
  OscSettings osc;
  auto player = std::make_unique<WaveSupply>(osc, rig.jobs);
  EXPECT_FALSE(runJobs(rig.jobs)) << "empty queues";

  rig.jobs.requestQueue->enqueue(player.get());
  EXPECT_TRUE(runJobs(rig.jobs)) << "a request served";
  ASSERT_EQ(rig.jobs.jobsServed, 1u);
  EXPECT_FALSE(runJobs(rig.jobs)) << "nothing left after the request";

  void* table = nullptr;
  ASSERT_TRUE(player->readyQueue->dequeue(table));
  rig.jobs.retireQueue->enqueue(table);
  EXPECT_TRUE(runJobs(rig.jobs)) << "a table given back";
  EXPECT_EQ(rig.cache.holders(static_cast<WaveTable*>(table)), 0u);
  EXPECT_FALSE(runJobs(rig.jobs)) << "nothing left after freeing";
}

}  // namespace
