// Cost of one voice's render pipeline per voice-sample: oscillator 1 alone, and every stage.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "support/job_rig.h"
#include "voice/avx2_copy.h"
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

// retrigger: renders between note starts (0: the note is held), so that the envelopes keep
// moving through attack and decay instead of resting at their sustain levels.
void renderSegments(benchmark::State& state, bool everyStage, int retrigger = 0) {
  Rig rig(everyStage);
  float out[32];
  int renders = 0;
  for (auto _ : state) {
    if (retrigger > 0 && ++renders == retrigger) {
      renders = 0;
      rig.voice->noteEvent(0x45, 128, 0, 0, 44100);
    }
    rig.voice->render(out, 32);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 32);  // voice-samples
}

void BM_RenderOscillatorOneOnly(benchmark::State& state) { renderSegments(state, false); }
void BM_RenderEveryStage(benchmark::State& state) { renderSegments(state, true); }
// The same with the plain copies of the hot loops, as on a processor without AVX2.
void BM_RenderEveryStagePlainCopies(benchmark::State& state) {
  const bool copies = avx2Copies.load();
  avx2Copies = false;
  renderSegments(state, true);
  avx2Copies = copies;
}
// A new note every 4096 samples: the filter and pitch envelopes never reach their sustain.
void BM_RenderEveryStageMoving(benchmark::State& state) { renderSegments(state, true, 128); }

BENCHMARK(BM_RenderOscillatorOneOnly);
BENCHMARK(BM_RenderEveryStage);
BENCHMARK(BM_RenderEveryStageMoving);
BENCHMARK(BM_RenderEveryStagePlainCopies);

}  // namespace
