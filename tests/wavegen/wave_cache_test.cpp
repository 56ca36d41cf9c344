// The table cache: found tables equal fresh synthesis, held tables are never reused, the idle
// bound and order, and the index against a plain model over a long run of operations.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <tuple>

#include "support/job_rig.h"
#include "wavegen/job_context.h"
#include "wavegen/lock_free_queue.h"
#include "wavegen/wave_cache.h"
#include "wavegen/wave_generator.h"
#include "wavegen/wave_supply.h"

namespace {

using namespace vorn;

// The written entries of two tables are the same (the rest of each level has no content).
bool sameWrittenEntries(const WaveTable& a, const WaveTable& b) {
  for (int L = 0; L < WaveTable::levels; ++L)
    if (std::memcmp(a.level(L), b.level(L), sizeof(std::int16_t) * (256 >> L)) != 0) return false;
  return true;
}

// One player's state before a request: every input that reaches synthesis, directly or through
// the sweeps and the touch phase.
struct Request {
  int mode = 0, shape = 3000, strength = 4000, width = 20000, shift = 2000;
  double shapeSlow = 0.0, strengthSlow = 0.0;  // sweep settings, -1..1
  std::uint32_t shapeTime = 0, strengthTime = 0;
  std::int32_t touchPhase = 0;
};

// Requests that differ from the first in exactly one input each. A key that left one out would
// hand that request the first one's table.
const Request requests[] = {
    {},
    {.mode = 64},
    {.shape = 3001},
    {.strength = 4001},
    {.width = 20001},
    {.shift = 2001},
    {.shapeSlow = 0.5, .shapeTime = 20000},
    {.strengthSlow = 0.5, .strengthTime = 20000},
    {.touchPhase = 1 << 20},
};

struct Served {
  test::JobRig rig;
  OscSettings osc;
  WaveSupply player{osc, rig.jobs};

  // Serves one request and returns the table the player got.
  WaveTable* serve(const Request& r) {
    osc.mode.current = r.mode;
    osc.shape.current = r.shape;
    osc.strength.current = r.strength;
    osc.width.current = r.width;
    osc.shift.current = r.shift;
    osc.shapeSlow.current = r.shapeSlow;
    osc.strengthSlow.current = r.strengthSlow;
    player.shapeSweepTime = r.shapeTime;
    player.strengthSweepTime = r.strengthTime;
    player.touchPhase = r.touchPhase;
    rig.jobs.requestQueue->enqueue(&player);
    runJobs(rig.jobs);
    void* table = nullptr;
    EXPECT_TRUE(player.readyQueue->dequeue(table));
    return static_cast<WaveTable*>(table);
  }

  // The same job made from scratch by a generator of its own.
  std::unique_ptr<WaveTable> fresh() {
    auto fft = std::make_unique<RealFft>();
    auto g = std::make_unique<WaveGenerator>(*fft);
    const WaveGenerator& loaded = rig.generator;  // holds the inputs of the last job
    std::tie(g->mode, g->shape, g->strength, g->width, g->shift, g->lookupOffset) =
        std::tie(loaded.mode, loaded.shape, loaded.strength, loaded.width, loaded.shift,
                 loaded.lookupOffset);
    auto table = std::make_unique<WaveTable>();
    g->table = table.get();
    g->busy = true;
    g->synthesize();
    return table;
  }
};

TEST(WaveCache, EveryTableServedEqualsAFreshSynthesisOfItsRequest) {
  Served s;
  WaveTable* firstRound[std::size(requests)];
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(requests); ++i) {
      WaveTable* t = s.serve(requests[i]);
      ASSERT_NE(t, nullptr);
      EXPECT_TRUE(sameWrittenEntries(*t, *s.fresh())) << "request " << i << " round " << round;
      if (round == 0)
        firstRound[i] = t;
      else
        EXPECT_EQ(t, firstRound[i]) << "request " << i << " is made once and found after";
    }
  }
  EXPECT_EQ(s.rig.cache.madeCount(), std::size(requests));
  EXPECT_EQ(s.rig.jobs.jobsServed, 2 * std::size(requests));
  EXPECT_EQ(s.rig.cache.holders(firstRound[0]), 2u);  // both hand-outs are counted
}

// A key for the n-th distinct table.
WaveKey keyNumber(int n) { return WaveKey{.shape = n}; }

TEST(WaveCache, KeepsTheMostRecentlyReleasedIdleTablesUpToItsBound) {
  auto cache = std::make_unique<WaveCache>();
  constexpr int count = WaveCache::idleRoom + 40;
  WaveTable* made[count];
  for (int n = 0; n < count; ++n) {
    made[n] = cache->make(keyNumber(n));
    cache->hold(made[n]);
  }
  EXPECT_EQ(cache->idleCount(), 0u);
  for (WaveTable* t : made) cache->release(t);  // released in order: 0 is the oldest
  EXPECT_EQ(cache->idleCount(), WaveCache::idleRoom);
  EXPECT_EQ(cache->tableCount(), WaveCache::idleRoom);
  for (int n = 0; n < count; ++n)
    EXPECT_EQ(cache->find(keyNumber(n)) != nullptr, n >= 40) << "table " << n;

  // Holding an idle table takes it out of the reuse order. Below the bound a new key gets a
  // table of its own; at the bound the next one reuses the idle table released longest ago
  // (41, since 40 is held again).
  cache->hold(made[40]);
  cache->make(keyNumber(count));
  EXPECT_EQ(cache->idleCount(), WaveCache::idleRoom);
  WaveTable* reused = cache->make(keyNumber(count + 1));
  EXPECT_EQ(reused, made[41]);
  EXPECT_EQ(cache->find(keyNumber(41)), nullptr);
  EXPECT_EQ(cache->find(keyNumber(40)), made[40]);
  EXPECT_EQ(cache->tableCount(), WaveCache::idleRoom + 1);
}

TEST(WaveCache, HeldTablesAreNeverReusedAndBoundEverything) {
  auto cache = std::make_unique<WaveCache>();
  std::uint32_t n = 0;
  for (; n < WaveCache::tableRoom; ++n) {
    WaveTable* t = cache->make(keyNumber(static_cast<int>(n)));
    ASSERT_NE(t, nullptr) << n;
    cache->hold(t);
    t->samples[0] = static_cast<std::int16_t>(n);
  }
  EXPECT_EQ(cache->make(keyNumber(-1)), nullptr) << "every table held: none to be had";
  // One let go: it is the one reused, and every held table is intact.
  WaveTable* freed = cache->find(keyNumber(7));
  cache->release(freed);
  EXPECT_EQ(cache->make(keyNumber(-1)), freed);
  for (std::uint32_t k = 0; k < WaveCache::tableRoom; ++k) {
    if (k == 7) continue;
    const WaveTable* t = cache->find(keyNumber(static_cast<int>(k)));
    ASSERT_NE(t, nullptr) << k;
    EXPECT_EQ(t->samples[0], static_cast<std::int16_t>(k));
  }
}

TEST(RunJobs, LeavesTheRequestPendingWhenNoTableCanBeHad) {
  Served s;
  for (std::uint32_t n = 0; n < WaveCache::tableRoom; ++n)
    s.rig.cache.hold(s.rig.cache.make(keyNumber(-1 - static_cast<int>(n))));
  s.rig.jobs.requestQueue->enqueue(&s.player);
  runJobs(s.rig.jobs);
  EXPECT_EQ(s.rig.jobs.pendingRequests.size(), 1u);
  EXPECT_EQ(s.rig.jobs.jobsServed, 0u);
}

TEST(RunJobs, CountsNoHolderForATableThePlayersFullReadyQueueRefused) {
  Served s;
  for (std::uint32_t n = 0; n < WaveSupply::readyRoom; ++n) {
    WaveTable* t = s.rig.cache.make(keyNumber(-1 - static_cast<int>(n)));
    s.rig.cache.hold(t);
    ASSERT_TRUE(s.player.readyQueue->enqueue(t));
  }
  s.rig.jobs.requestQueue->enqueue(&s.player);
  runJobs(s.rig.jobs);
  EXPECT_EQ(s.rig.jobs.jobsServed, 1u);
  EXPECT_EQ(s.rig.cache.idleCount(), 1u) << "the refused table is idle, free to be reused";
}

// A long random run of makes, holds and releases over a small key space, so that keys collide
// in the index and idle tables are reused and freed all the time, against a plain model: which
// keys are present, their holders, and the idle order.
TEST(WaveCache, AgreesWithAPlainModelOverALongRun) {
  auto cache = std::make_unique<WaveCache>();
  std::map<int, std::pair<WaveTable*, std::uint32_t>> present;  // key -> table, holders
  std::list<int> idle;                                          // oldest first
  std::uint64_t x = 0x2545F4914F6CDD1Du;
  auto next = [&x](std::uint32_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<std::uint32_t>(x % n);
  };
  constexpr int keySpace = 700;
  for (int step = 0; step < 200000; ++step) {
    const int k = static_cast<int>(next(keySpace));
    const WaveKey key{.mode = k % 3, .shape = k, .offsetBits = static_cast<std::uint32_t>(k) << 9};
    auto it = present.find(k);
    ASSERT_EQ(cache->find(key), it == present.end() ? nullptr : it->second.first) << step;
    if (it == present.end()) {
      WaveTable* t = cache->make(key);
      ASSERT_NE(t, nullptr);
      if (idle.size() == WaveCache::idleRoom) {  // the oldest idle table is reused
        present.erase(idle.front());
        idle.pop_front();
      }
      present[k] = {t, 0};
      idle.push_back(k);
      continue;
    }
    auto& [table, holders] = it->second;
    if (holders == 0 || next(2) == 0) {
      if (holders++ == 0) idle.remove(k);
      cache->hold(table);
    } else {
      cache->release(table);
      if (--holders == 0) {
        idle.push_back(k);
        if (idle.size() > WaveCache::idleRoom) {
          present.erase(idle.front());
          idle.pop_front();
        }
      }
    }
    ASSERT_EQ(cache->holders(table), holders);
  }
  EXPECT_EQ(cache->tableCount(), present.size());
  EXPECT_EQ(cache->idleCount(), idle.size());
  for (const auto& [k, entry] : present)
    EXPECT_EQ(cache->find(WaveKey{
                  .mode = k % 3, .shape = k, .offsetBits = static_cast<std::uint32_t>(k) << 9}),
              entry.first);
}

}  // namespace
