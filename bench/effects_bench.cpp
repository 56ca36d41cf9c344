// Speed of the send effects: one second of audio through the reverb, the chorus and both
// buses together, at 44.1 and 96 kHz. The time per iteration is the CPU per second of audio.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "session/chorus.h"
#include "session/reverb.h"
#include "session/send_effects.h"

namespace {

constexpr int block = 256;

std::vector<float> noise(std::size_t n) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
  std::vector<float> out(n);
  for (float& v : out) v = sample(random);
  return out;
}

template <class Effect>
void runEffect(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  Effect effect(rate, typename Effect::Settings{});
  const std::vector<float> in = noise(static_cast<std::size_t>(rate));
  std::vector<float> left(block), right(block);
  for (auto _ : state) {
    for (int at = 0; at + block <= rate; at += block)
      effect.process(in.data() + at, block, left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
}

void BM_Reverb(benchmark::State& state) { runEffect<vorn::Reverb>(state); }
void BM_Chorus(benchmark::State& state) { runEffect<vorn::Chorus>(state); }
BENCHMARK(BM_Reverb)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chorus)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

// Both buses into an interleaved stereo mix, as a MIDI render adds them.
void BM_SendEffects(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  vorn::SendEffects effects(rate);
  const std::vector<float> reverb = noise(static_cast<std::size_t>(rate));
  const std::vector<float> chorus = noise(static_cast<std::size_t>(rate));
  std::vector<float> mix(2 * block);
  for (auto _ : state) {
    for (int at = 0; at + block <= rate; at += block)
      effects.process(reverb.data() + at, chorus.data() + at, block, 2, mix.data());
    benchmark::DoNotOptimize(mix.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SendEffects)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
