// What a host waits for when it activates a plugin instance: a live session made and run idle
// until every wave player has its table (its worker thread makes them beside the idle run, as
// on a host's machine). Hosts activate instances one after another, so this adds up per track.
// Goal: at most 5 ms per instance on an idle machine.
#include <benchmark/benchmark.h>

#include <memory>

#include "session/live_session.h"

namespace {

// The idle run alone (the session is made and destroyed outside the timing).
void BM_SessionPreroll(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<vorn::LiveSession>(vorn::ParameterLayout::linked(), rate);
    state.ResumeTiming();
    session->preroll();
    state.PauseTiming();
    if (!session->playersHaveTables()) state.SkipWithError("a player has no table after the run");
    session.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SessionPreroll)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Made, run idle and destroyed: everything an activation and a later deactivation cost.
void BM_SessionLifetime(benchmark::State& state) {
  for (auto _ : state) {
    vorn::LiveSession session(vorn::ParameterLayout::linked(), 44100);
    session.preroll();
    benchmark::DoNotOptimize(session.playersHaveTables());
  }
}
BENCHMARK(BM_SessionLifetime)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
