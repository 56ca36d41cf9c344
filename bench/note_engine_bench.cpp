// The machine's own share of one note render as the Python module's render_notes plays it: the
// machine made, its patch in the first tick, the 200-block idle pre-roll in which its voices make
// their wave tables, then 4 s of rows at 100 ticks per second (the note on in the first row,
// off after 3 s), Work in blocks of 256. Everything the module's render costs beyond this (song,
// session, threads, mixer strip, the array) is its overhead: python/bench_module.py subtracts
// this figure from the module's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "host/parameter_table.h"
#include "session/machine_instance.h"
#include "session/note_byte.h"
#include "session/parameter_layout.h"
#include "session/tick_clock.h"

namespace {

constexpr int ticksPerSecond = 100;
constexpr int prerollBlocks = 200;
constexpr int block = 256;

std::vector<int> defaults() {
  std::vector<int> values;
  for (const vorn::ParameterSlot& slot : vorn::ParameterLayout::linked().globals())
    values.push_back(slot.info->defaultValue);
  return values;
}

void renderNote(int rate, const std::vector<int>& values) {
  const vorn::TickDuration length{1, ticksPerSecond};
  vorn::TickClock clock(rate);
  vorn::TickTiming timing = clock.nextTiming(length, 4);
  vorn::MachineInstance machine(vorn::ParameterLayout::linked(), rate, 1, timing,
                                vorn::TableMaking::insideWork);
  machine.setAllGlobals(values);
  machine.tick(timing);
  std::vector<float> buffer(block);
  for (int b = 0; b < prerollBlocks; ++b) machine.work(buffer.data(), block);
  for (int row = 0; row < 4 * ticksPerSecond; ++row) {
    if (row > 0) timing = clock.nextTiming(length, 4);
    if (row == 0) machine.setNote(0, vorn::noteByteOfKey(69), vorn::velocityByteOf(100), 0);
    if (row == 3 * ticksPerSecond) machine.setNote(0, vorn::noteByteOff, 255, 0);
    machine.tick(timing);
    for (int done = 0; done < timing.samplesPerTick; done += block) {
      const int n = std::min(block, timing.samplesPerTick - done);
      benchmark::DoNotOptimize(machine.work(buffer.data(), n));
    }
  }
}

// A 4 s note of the machine's defaults ("Init"), at 48 kHz as render_notes' default.
void BM_NoteEngine(benchmark::State& state) {
  const std::vector<int> values = defaults();
  for (auto _ : state) renderNote(48000, values);
}
BENCHMARK(BM_NoteEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
