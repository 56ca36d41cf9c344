// Cost of one wave table: a whole synthesize job (two forward and nine inverse transforms,
// 127 sine-cosine pairs, 256 interpolated lookups), at the construction defaults and with every
// control away from its resting value. Goal: at most 20 us per table.
#include <benchmark/benchmark.h>

#include <vector>

#include "wavegen/wave_generator.h"

namespace {

void runJobs(benchmark::State& state, int mode, int shape, int strength, int width, int shift,
             float lookupOffset) {
  vorn::RealFft fft;
  vorn::WaveGenerator generator(fft);
  vorn::WaveTable table{};
  generator.mode = mode;
  generator.shape = shape;
  generator.strength = strength;
  generator.width = width;
  generator.shift = shift;
  generator.lookupOffset = lookupOffset;
  generator.table = &table;
  for (auto _ : state) {
    generator.busy = true;
    generator.synthesize();
    benchmark::DoNotOptimize(table.samples);
    benchmark::ClobberMemory();
  }
}

void BM_SynthesizeDefault(benchmark::State& state) { runJobs(state, 0, 0, 0, 32767, 0, 0.0f); }
BENCHMARK(BM_SynthesizeDefault);

void BM_SynthesizeBusy(benchmark::State& state) {
  runJobs(state, 64, 24000, 30000, 20000, 12000, 5000.5f);
}
BENCHMARK(BM_SynthesizeBusy);

}  // namespace
