// Voice filter cost per sample: one 32-sample segment filtered the way the voice does it (blocks
// of 8 with the filter envelope), and single blocks of 8 and 32 to separate the per-block
// coefficient cost (tan, pow, exp) from the per-sample recurrence.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "voice/avx2_copy.h"
#include "voice/filter_group.h"
#include "voice/noise_source.h"
#include "voice/voice_filter.h"

namespace {

using vorn::FilterSettings;
using vorn::SmoothedValue;
using vorn::VoiceFilter;

constexpr int segment = 32;

struct Setup {
  FilterSettings settings;
  VoiceFilter filter{settings};
  std::vector<float> input = std::vector<float>(segment);
  std::vector<float> envelope = std::vector<float>(segment, 0.6f);

  // modulated: key tracking, envelope and LFO all active (every pow and exp is computed);
  // otherwise only the cutoff and damping are set, the common unmodulated case.
  Setup(int mode, bool modulated) {
    vorn::phaseScale = 4294967296.0 / 44100.0;
    settings.cutoff = SmoothedValue{0.05, 0.05};
    settings.damping = SmoothedValue{0.3, 0.3};
    if (modulated) {
      settings.envelopeAmount = SmoothedValue{1.5, 1.5};
      settings.keyTrack = SmoothedValue{0.5, 0.5};
      settings.lfo.depth = SmoothedValue{0.5, 0.5};
    }
    settings.mode = mode;
    filter.noteFrequency = 261.6;
    filter.cutoffCeiling = 19000.0 / 44100.0;
    vorn::NoiseSource noise;
    noise.render(input.data(), segment);
  }
};

// 32 samples as four blocks of 8 through process, as the voices of a group are run. Reports samples
// per second.
void BM_FilterSegment(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::vector<float> buffer(segment);
  for (auto _ : state) {
    buffer = s.input;
    for (int at = 0; at < segment; at += 8)
      s.filter.process(buffer.data() + at, 8, s.envelope.data() + at);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * segment);
}
BENCHMARK(BM_FilterSegment)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "modulated"});

// A voice filtered alone: the whole segment in one call, each block's coefficients made while
// the block before it runs, only the selected output written.
void BM_FilterChunk(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::vector<float> buffer(segment);
  for (auto _ : state) {
    buffer = s.input;
    s.filter.processChunk(buffer.data(), segment, s.envelope.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * segment);
}
BENCHMARK(BM_FilterChunk)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "modulated"});

// One block of the given length: the per-block setup spread over fewer or more samples.
void BM_FilterBlock(benchmark::State& state) {
  Setup s(0, true);
  const int count = static_cast<int>(state.range(0));
  std::vector<float> buffer(segment);
  for (auto _ : state) {
    buffer = s.input;
    s.filter.process(buffer.data(), count, s.envelope.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FilterBlock)->Arg(1)->Arg(8)->Arg(32)->ArgName("count");

// The filters of several voices side by side, as the machine runs its sounding voices, with the
// AVX2 copies or the plain ones: samples per second counts every voice's samples.
//
// Two quads of voices in AVX registers per pass, against two pairs in SSE2 registers before,
// medians of 11 alternating rounds pinned to one processor of a shared, loaded machine
// (bench/compare-benchmarks BEFORE AFTER --filter BM_FilterSideBySide --rounds 11), x86-64,
// ns per voice-sample: 8 voices 4.72 -> 4.12 (0.87x), 20 voices 4.82 -> 4.27 (0.89x) with the
// AVX2 copies; 4 voices (one pass of pairs) and the plain copies unchanged (0.99x).
void BM_FilterSideBySide(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const bool wide = vorn::avx2Copies.load();
  vorn::avx2Copies = wide && state.range(1) != 0;
  std::vector<std::unique_ptr<Setup>> setups;
  std::vector<std::vector<float>> buffers(voices, std::vector<float>(segment));
  std::vector<vorn::FilterTask> tasks;
  for (int v = 0; v < voices; ++v) {
    setups.push_back(std::make_unique<Setup>(0, false));
    setups.back()->filter.noteFrequency = 261.6 * (1 + v);
    tasks.push_back({&setups.back()->filter, buffers[v].data(), setups.back()->envelope.data()});
  }
  for (auto _ : state) {
    for (int v = 0; v < voices; ++v) buffers[v] = setups[v]->input;
    vorn::filterSideBySide(tasks.data(), voices, segment);
    benchmark::DoNotOptimize(buffers.data());
    benchmark::ClobberMemory();
  }
  vorn::avx2Copies = wide;
  state.SetItemsProcessed(state.iterations() * segment * voices);
}
BENCHMARK(BM_FilterSideBySide)->ArgsProduct({{4, 8, 20}, {0, 1}})->ArgNames({"voices", "avx2"});

}  // namespace
