// Table supply between wave players and the job runner, the sweeps, and the worker thread.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/job_rig.h"
#include "wavegen/job_context.h"
#include "wavegen/lock_free_queue.h"
#include "wavegen/wave_supply.h"
#include "wavegen/wave_sweep.h"
#include "wavegen/wave_worker.h"

namespace {

using namespace vorn;

// A job runner with its generator and queues, and a few players, as a machine has them.
struct Jobs : test::JobRig {
  JobContext& context = jobs;
  OscSettings osc;

  std::unique_ptr<WaveSupply> player() { return std::make_unique<WaveSupply>(osc, context); }
  // A table as the job runner hands it out (a key of its own, one holder), for tests that feed
  // ready queues by hand.
  WaveTable* heldTable() {
    WaveTable* t = cache.make(WaveKey{.shape = ++madeByHand});
    cache.hold(t);
    return t;
  }
  int madeByHand = 0;
  std::vector<void*> drain(LockFreeQueue* q) {
    std::vector<void*> values;
    void* v = nullptr;
    while (q->dequeue(v)) values.push_back(v);
    return values;
  }
};

TEST(UpdatePlayer, NeedsTwoTablesBeforeItSoundsThenKeepsOneRequestOutstanding) {
  Jobs jobs;
  auto p = jobs.player();
  updatePlayer(*p, 1);
  EXPECT_TRUE(p->requestPending);
  runJobs(jobs.context);  // serves the request: one table in the ready queue
  ASSERT_EQ(jobs.context.jobsServed, 1u);

  updatePlayer(*p, 1);  // first table becomes next; still silent, asks again at once
  EXPECT_EQ(p->currentTable, nullptr);
  WaveTable* const first = p->nextTable;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(p->fadeStep, 0);
  jobs.osc.shape.current = 1000;  // a new setting, so the second table differs from the first
  runJobs(jobs.context);
  updatePlayer(*p, 1);  // the second makes the first current and fades toward the second
  EXPECT_EQ(p->currentTable, first);
  WaveTable* const second = p->nextTable;
  EXPECT_NE(second, first);
  EXPECT_EQ(p->fadeStep, 0);
  EXPECT_TRUE(p->requestPending);

  // Mid-fade nothing is taken and nothing is posted.
  runJobs(jobs.context);
  p->fadeStep = 31;
  updatePlayer(*p, 1);
  EXPECT_EQ(p->nextTable, second);
  EXPECT_TRUE(jobs.drain(jobs.context.requestQueue).empty());
}

TEST(UpdatePlayer, TakesTheNewestReadyTableAndRetiresTheRestInOrder) {
  Jobs jobs;
  auto p = jobs.player();
  WaveTable* current = jobs.heldTable();
  WaveTable* next = jobs.heldTable();
  p->currentTable = current;
  p->nextTable = next;
  p->fadeStep = 32;
  p->requestPending = true;
  WaveTable* ready[3] = {jobs.heldTable(), jobs.heldTable(), jobs.heldTable()};
  for (WaveTable* t : ready) ASSERT_TRUE(p->readyQueue->enqueue(t));

  updatePlayer(*p, 64);
  EXPECT_EQ(p->currentTable, next);
  EXPECT_EQ(p->nextTable, ready[2]);
  EXPECT_EQ(p->fadeStep, 0);
  EXPECT_EQ(jobs.drain(jobs.context.retireQueue),
            (std::vector<void*>{current, ready[0], ready[1]}));
  // Taking a table posts the next request.
  EXPECT_EQ(jobs.drain(jobs.context.requestQueue), (std::vector<void*>{p.get()}));
}

TEST(RunJobs, AbsorbsRepeatedRequestsAndServesOldestFirst) {
  Jobs jobs;
  auto a = jobs.player();
  auto b = jobs.player();
  for (int block = 0; block < 3; ++block) {  // table-less players ask every block
    updatePlayer(*a, 32);
    updatePlayer(*b, 32);
  }
  runJobs(jobs.context);
  EXPECT_EQ(jobs.context.pendingRequests, (std::vector<WaveSupply*>{b.get()}));
  void* served = nullptr;
  EXPECT_TRUE(a->readyQueue->dequeue(served));
  EXPECT_NE(served, nullptr);
  EXPECT_FALSE(b->readyQueue->dequeue(served));
  runJobs(jobs.context);
  EXPECT_TRUE(jobs.context.pendingRequests.empty());
  EXPECT_EQ(jobs.context.jobsServed, 2u);
  runJobs(jobs.context);  // nothing pending: no table
  EXPECT_EQ(jobs.context.jobsServed, 2u);
}

TEST(RunJobs, CountsRetiredTablesBackAndLeavesTheOthersHeld) {
  Jobs jobs;
  WaveTable* t[3] = {jobs.heldTable(), jobs.heldTable(), jobs.heldTable()};
  ASSERT_TRUE(jobs.context.retireQueue->enqueue(t[1]));
  ASSERT_TRUE(jobs.context.retireQueue->enqueue(nullptr));  // a none value is ignored
  runJobs(jobs.context);
  EXPECT_EQ(jobs.cache.holders(t[0]), 1u);
  EXPECT_EQ(jobs.cache.holders(t[1]), 0u);
  EXPECT_EQ(jobs.cache.holders(t[2]), 1u);
  EXPECT_EQ(jobs.cache.idleCount(), 1u);
}

// Shape and Strength each take their own sweep (fast and slow settings) over their own sweep
// time, clamped to 0..32767; mode and shift come from the settings as they are. Every case gives
// the two sweeps different settings and times, so that one read in place of the other shows.
// Sweep amounts: (0.5, 0.5) gives 6177 at 5000 samples and 15773 at 20000; (0.5, -0.5) gives
// 5577 and 3718.
TEST(RunJobs, LoadsTheGeneratorFromThePlayersSettingsSweepsAndTouch) {
  struct Sweep {
    int base, fastRaw, slowRaw;
    std::uint32_t time;
    int expected;
  };
  struct Case {
    Sweep shape, strength;
    int mode, shift;
  };
  const Case cases[] = {
      {{1000, 24576, 24576, 0, 1000}, {2000, 24576, 8192, 5000, 7577}, 77, 12345},
      {{1000, 24576, 24576, 5000, 7177}, {2000, 24576, 24576, 20000, 17773}, 128, 0},
      {{30000, 32767, 16384, 1000000, 32767}, {100, 24576, 8192, 20000, 3818}, 0, 32767},
      {{3000, 0, 16384, 1000000, 0}, {5000, 24576, 24576, 0, 5000}, 1, 7},
  };
  auto centred = [](int raw) { return (raw - 16384) / 16384.0; };
  for (const Case& c : cases) {
    Jobs jobs;
    auto p = jobs.player();
    jobs.osc.shape.current = c.shape.base;
    jobs.osc.shapeFast.current = centred(c.shape.fastRaw);
    jobs.osc.shapeSlow.current = centred(c.shape.slowRaw);
    jobs.osc.strength.current = c.strength.base;
    jobs.osc.strengthFast.current = centred(c.strength.fastRaw);
    jobs.osc.strengthSlow.current = centred(c.strength.slowRaw);
    jobs.osc.mode.current = c.mode;
    jobs.osc.shift.current = c.shift;
    jobs.osc.width.current = 40000;  // out of range: clamped
    updatePlayer(*p, 1);
    p->shapeSweepTime = c.shape.time;
    p->strengthSweepTime = c.strength.time;
    p->touchPhase = 1 << 24;
    runJobs(jobs.context);
    EXPECT_EQ(jobs.generator.shape, c.shape.expected) << c.shape.base << " " << c.shape.time;
    EXPECT_EQ(jobs.generator.strength, c.strength.expected)
        << c.strength.base << " " << c.strength.time;
    EXPECT_EQ(jobs.generator.mode, c.mode);
    EXPECT_EQ(jobs.generator.shift, c.shift);
    EXPECT_EQ(jobs.generator.width, 32767);
    EXPECT_EQ(jobs.generator.lookupOffset, 128.0f);
  }
}

TEST(SweepAmount, FastAndSlowSweepsOverTime) {
  struct Case {
    double fast, slow;
    std::uint32_t t;
    int amount;
  };
  const Case cases[] = {
      {0.5, 0.5, 5000, 6177},  {0.5, 0.5, 20000, 15773}, {0.5, 0.5, 1000000, 24331},
      {0.5, -0.5, 5000, 5577}, {0.5, -0.5, 20000, 3718}, {0.5, -0.5, 1000000, -7786},
      {0.5, 0.5, 0, 0},        {0.0, 0.0, 20000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sweepAmount(c.fast, c.slow, c.t), c.amount) << c.fast << " " << c.slow << " " << c.t;
}

TEST(UpdatePlayer, TouchPhaseAdvancesByTheIncrementAndKeeps31Bits) {
  Jobs jobs;
  auto p = jobs.player();
  // 3043 per sample is what the voice gives for touch 32768 at 44100 Hz (tested with the voice).
  p->touchIncrement = 3043;
  p->touchPhase = 0x7FFFFF00;
  updatePlayer(*p, 1);
  EXPECT_EQ(p->touchPhase, std::int32_t((0x7FFFFF00u + 3043u) & 0x7FFFFFFFu));
  const std::int32_t before = p->touchPhase;
  p->touchIncrement = 0;
  updatePlayer(*p, 4096);
  EXPECT_EQ(p->touchPhase, before);
  EXPECT_EQ(p->shapeSweepTime, 4097u);
  EXPECT_EQ(p->strengthSweepTime, 4097u);
}

TEST(WaveWorker, StartsAndStopsRepeatedlyAndServesRequests) {
  if (platform::processorCount() < 2) GTEST_SKIP() << "needs two processors";
  for (int round = 0; round < 20; ++round) {
    Jobs jobs;
    auto p = jobs.player();
    WaveWorker worker;
    worker.start(jobs.context);
    ASSERT_TRUE(worker.running);
    updatePlayer(*p, 1);
    if (round == 0) {
      void* table = nullptr;
      for (int spin = 0; spin < 100000 && !p->readyQueue->dequeue(table); ++spin)
        platform::yieldThread();
      EXPECT_NE(table, nullptr);
    }
    worker.stop(jobs.context);
    EXPECT_FALSE(worker.running);
  }
}

}  // namespace
