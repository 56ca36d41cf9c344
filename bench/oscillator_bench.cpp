// Speed of the oscillator inner loop: one wave player, and an oscillator with its double player,
// rendering 32-sample segments. Items are output samples.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "voice/oscillator.h"
#include "voice/synth_settings.h"
#include "voice/wave_player.h"
#include "wavegen/job_context.h"

namespace {

constexpr int segment = 32;
constexpr std::uint32_t unity = 1u << 28;

vorn::WaveTable sawtooth() {
  vorn::WaveTable t{};
  for (int l = 0; l < vorn::WaveTable::levels; ++l) {
    const int n = 256 >> l;
    for (int j = 0; j < n; ++j) t.level(l)[j] = static_cast<std::int16_t>(-30000 + j * 60000 / n);
  }
  return t;
}

// A gently moving pitch, as from an LFO: factors around 1.0 so the level stays put.
void fillFactors(std::uint32_t* f) {
  for (int i = 0; i < segment; ++i) f[i] = unity + static_cast<std::uint32_t>(i) * 4096u;
}

// Frequency in Hz as the argument: 440 Hz changes the table index on about 64% of the samples,
// 170 Hz (the top of level 0) on about 99%, 40 Hz on about 23%.
void BM_WavePlayer(benchmark::State& state) {
  vorn::phaseScale = 4294967296.0 / 44100.0;
  vorn::OscSettings settings;
  vorn::JobContext jobs;
  vorn::WaveTable a = sawtooth(), b = sawtooth();
  vorn::WavePlayer player(settings, jobs);
  player.supply.currentTable = &a;
  player.supply.nextTable = &b;
  player.supply.frequency = static_cast<double>(state.range(0));
  std::uint32_t factors[segment];
  fillFactors(factors);
  float out[segment];
  for (auto _ : state) {
    player.supply.fadeStep = 0;  // a crossfade in every segment, as after a table arrives
    player.render(out, segment, factors);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * segment);
}
BENCHMARK(BM_WavePlayer)->Arg(40)->Arg(170)->Arg(440)->Arg(5000);

// A steady pitch with the crossfade complete, as most segments of a sounding voice are.
void BM_WavePlayerSteady(benchmark::State& state) {
  vorn::phaseScale = 4294967296.0 / 44100.0;
  vorn::OscSettings settings;
  vorn::JobContext jobs;
  vorn::WaveTable a = sawtooth(), b = sawtooth();
  vorn::WavePlayer player(settings, jobs);
  player.supply.currentTable = &a;
  player.supply.nextTable = &b;
  player.supply.frequency = static_cast<double>(state.range(0));
  std::uint32_t factors[segment];
  for (std::uint32_t& f : factors) f = unity;
  float out[segment];
  for (auto _ : state) {
    player.render(out, segment, factors);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * segment);
}
BENCHMARK(BM_WavePlayerSteady)->Arg(65)->Arg(170)->Arg(440)->Arg(2000);

void BM_OscillatorWithDouble(benchmark::State& state) {
  vorn::phaseScale = 4294967296.0 / 44100.0;
  vorn::OscSettings settings;
  settings.dbl.current = 0.5;
  vorn::JobContext jobs;
  vorn::WaveTable a = sawtooth(), b = sawtooth();
  vorn::Oscillator osc(settings, jobs);
  for (vorn::WavePlayer* p : {&osc.mainPlayer, &osc.dblPlayer}) {
    p->supply.currentTable = &a;
    p->supply.nextTable = &b;
  }
  osc.mainPlayer.supply.frequency = 440.0;
  osc.dblPlayer.supply.frequency = 443.0;
  std::uint32_t factors[segment];
  fillFactors(factors);
  float out[segment];
  for (auto _ : state) {
    osc.render(out, segment, factors);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * segment);
}
BENCHMARK(BM_OscillatorWithDouble);

}  // namespace
