// Work with 20 sounding voices (both oscillators, the double player, noise, filter): pinned to one
// processor (one table made inside every Work) and with the worker thread.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/machine_interface.h"
#include "host/synth_machine.h"
#include "voice/avx2_copy.h"

namespace {

using vorn::SynthMachine;

constexpr int blockLength = 256;

struct Session {
  CMasterInfo master{120, 4, 44100, 5512, 0, 8.0f};
  std::unique_ptr<SynthMachine> machine;
  float buffer[blockLength];

  explicit Session(bool pinned) {
    cpu_set_t saved, one;
    sched_getaffinity(0, sizeof saved, &saved);
    if (pinned) {
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    machine.reset(static_cast<SynthMachine*>(CreateMachine()));
    machine->masterInfo = &master;
    machine->Init(nullptr);
    machine->SetNumTracks(20);
    writeDefaults();
    set(33, 20000);  // Osc2Mix
    set(26, 16000);  // Osc2Double
    set(34, 6000);   // NoiseMix
    set(39, 12000);  // Filter1Cut
    set(40, 12000);  // Filter1Emph
    machine->Tick();
    std::memset(machine->globalValues, 0xFF, sizeof(vorn::GlobalValues));
    for (int b = 0; b < 400; ++b) machine->Work(buffer, blockLength, 0);
    auto* tracks = static_cast<vorn::TrackValues*>(machine->trackValues);
    for (int t = 0; t < 20; ++t)
      tracks->tracks[t] = {std::uint8_t(((2 + t % 5) << 4) | (1 + (t * 7) % 12)), 128, 0};
    machine->Tick();
    for (int t = 0; t < 20; ++t) tracks->tracks[t] = {0, 255, 0};
    if (pinned) sched_setaffinity(0, sizeof saved, &saved);
  }

  void set(int index, int value) {
    const CMachineInfo* info = GetInfo();
    int position = 0;
    for (int i = 0; i < index; ++i) position += info->parameters[i]->type == pt_word ? 2 : 1;
    auto* g = static_cast<unsigned char*>(machine->globalValues);
    g[position] = static_cast<unsigned char>(value & 0xFF);
    if (info->parameters[index]->type == pt_word)
      g[position + 1] = static_cast<unsigned char>(value >> 8);
  }
  void writeDefaults() {
    for (int i = 0; i < 70; ++i) set(i, GetInfo()->parameters[i]->defaultValue);
  }
};

void runWork(benchmark::State& state, bool pinned) {
  Session session(pinned);
  for (auto _ : state) {
    const bool sounded = session.machine->Work(session.buffer, blockLength, 0);
    benchmark::DoNotOptimize(sounded);
    benchmark::DoNotOptimize(session.buffer);
  }
  const double seconds = double(state.iterations()) * blockLength / 44100.0;
  state.counters["audio_s"] = seconds;
  state.counters["voice_samples"] = benchmark::Counter(
      double(state.iterations()) * blockLength * 20, benchmark::Counter::kIsRate);
  state.counters["realtime_factor"] = benchmark::Counter(
      double(blockLength) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
  // The figure scripts/bench-peers compares with amsynth's: time per voice and sample.
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(double(state.iterations()) * blockLength * 20 * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WorkTwentyVoicesOneProcessor(benchmark::State& state) { runWork(state, true); }
// The same with the plain copies of the voice's hot loops, as on a processor without AVX2.
void BM_WorkTwentyVoicesPlainCopies(benchmark::State& state) {
  const bool copies = vorn::avx2Copies.load();
  vorn::avx2Copies = false;
  runWork(state, true);
  vorn::avx2Copies = copies;
}
void BM_WorkTwentyVoicesWithWorker(benchmark::State& state) { runWork(state, false); }

// Pinned: the whole cost lies on this thread, so CPU time is the figure (and immune to waits
// for a processor shared with other work). With the worker, wall time counts its help too.
BENCHMARK(BM_WorkTwentyVoicesOneProcessor);
BENCHMARK(BM_WorkTwentyVoicesPlainCopies);
BENCHMARK(BM_WorkTwentyVoicesWithWorker)->UseRealTime();

}  // namespace
