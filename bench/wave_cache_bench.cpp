// Cost of one job-runner pass for one player: a request whose table was made before (found in
// the cache), and one whose key is new every pass (the touch phase moves, so every table is
// synthesized, into an idle table reused once the cache holds its bound). Each pass also takes
// back the table the player had, as a playing player gives one back per table it takes.
#include <benchmark/benchmark.h>

#include "support/job_rig.h"
#include "wavegen/job_context.h"
#include "wavegen/lock_free_queue.h"
#include "wavegen/wave_supply.h"

namespace {

void runPasses(benchmark::State& state, std::int32_t touchStep) {
  vorn::test::JobRig rig;
  vorn::OscSettings osc;
  osc.shape = vorn::SmoothedInt{12000, 12000};
  osc.strength = vorn::SmoothedInt{20000, 20000};
  osc.width = vorn::SmoothedInt{24000, 24000};
  vorn::WaveSupply player(osc, rig.jobs);
  for (auto _ : state) {
    player.touchPhase = (player.touchPhase.load() + touchStep) & 0x7FFFFFFF;
    rig.jobs.requestQueue->enqueue(&player);
    vorn::runJobs(rig.jobs);
    void* table = nullptr;
    player.readyQueue->dequeue(table);
    rig.jobs.retireQueue->enqueue(table);
    benchmark::DoNotOptimize(table);
  }
  state.counters["made"] = static_cast<double>(rig.cache.madeCount());
}

void BM_PassFindsTable(benchmark::State& state) { runPasses(state, 0); }
BENCHMARK(BM_PassFindsTable);

void BM_PassMakesTable(benchmark::State& state) { runPasses(state, 3043 * 256); }
BENCHMARK(BM_PassMakesTable);

}  // namespace
