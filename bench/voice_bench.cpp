// Cost of one voice's render pipeline per voice-sample: oscillator 1 alone, and every stage.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "support/job_rig.h"
#include "voice/voice.h"

namespace {

using namespace vorn;

struct Rig : test::JobRig {
  SynthSettings settings;
  std::unique_ptr<Voice> voice;

  explicit Rig(bool everyStage) {
    phaseScale = 4294967296.0 / 44100.0;
    voice = std::make_unique<Voice>(settings, jobs);
    for (int i = 0; i < 20; ++i) {
      voice->blockUpdate(1);
      for (int pass = 0; pass < 4; ++pass) runJobs(jobs);
    }
    voice->blockUpdate(1);
    settings.ampEnv.update(0, 0, 128, 64, 44100.0);
    settings.osc1.mix.current = 0.8;
    if (everyStage) {
      settings.osc2.mix.current = 0.6;
      settings.osc2.dbl.current = 0.5;
      settings.osc2.dblPitchLin.current = 1.5;
      settings.noiseLevel.current = 0.01;
      settings.filter.cutoff.current = 0.1;
      settings.filter.damping.current = 0.4;
      settings.filter.envelopeAmount.current = 1.0;
      settings.filter.lfo.depth.current = 0.3;
      settings.pitchLfo.depth.current = 0.1;
      settings.ampLfo.depth.current = 0.2;
      settings.pitchEnvAmount.current = 0.1;
    }
    voice->noteEvent(0x45, 128, 0, 0, 44100);
  }
};

void renderSegments(benchmark::State& state, bool everyStage) {
  Rig rig(everyStage);
  float out[32];
  for (auto _ : state) {
    rig.voice->render(out, 32);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 32);  // voice-samples
}

void BM_RenderOscillatorOneOnly(benchmark::State& state) { renderSegments(state, false); }
void BM_RenderEveryStage(benchmark::State& state) { renderSegments(state, true); }

BENCHMARK(BM_RenderOscillatorOneOnly);
BENCHMARK(BM_RenderEveryStage);

}  // namespace
