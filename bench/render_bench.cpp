// A whole render of the demo song (five instances) through the session: on one render thread,
// and with the instances side by side on threads of their own. Both give the same bits; the second
// should take about as long as the busiest instance alone.
#include <benchmark/benchmark.h>

#include "cli/play/host_session.h"
#include "cli/song/demo_song.h"
#include "cli/song/song_format.h"

namespace {

void renderDemo(benchmark::State& state) {
  const vorn::Song song = vorn::parseSong(vorn::demoSongText(), vorn::demoSongName);
  vorn::SessionOptions options;
  options.threads = static_cast<int>(state.range(0));
  std::int64_t frames = 0;
  for (auto _ : state) {
    vorn::HostSession session(song, options);
    const vorn::RenderReport report = session.render(
        [](std::span<const float> samples) { benchmark::DoNotOptimize(samples.data()); });
    frames += report.frames;
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(
      static_cast<double>(frames) / options.sampleRate, benchmark::Counter::kIsRate);
}

}  // namespace

// 1: one render thread for all instances; 0: one thread per instance.
BENCHMARK(renderDemo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
