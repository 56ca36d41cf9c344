// Construction values and the smoothing step of the shared settings.
#include "voice/synth_settings.h"

#include <initializer_list>

namespace vorn {

namespace {

// The envelope records start from the parameter defaults, so a note can never meet
// uninitialised coefficients. The filter, pitch and amplitude envelopes default to
// attack 6, decay 30, sustain 50, release 20; the oscillator and noise envelopes to 0, 0, 128, 128.
constexpr double defaultRate = 44100.0;

}  // namespace

SynthSettings::SynthSettings() noexcept {
  ampEnv.update(6, 30, 50, 20, defaultRate);
  osc1Env.update(0, 0, 128, 128, defaultRate);
  osc2Env.update(0, 0, 128, 128, defaultRate);
  noiseEnv.update(0, 0, 128, 128, defaultRate);
  filterEnv.update(6, 30, 50, 20, defaultRate);
  pitchEnv.update(6, 30, 50, 20, defaultRate);
}

void SynthSettings::retimeEnvelopes(double sampleRate) noexcept {
  for (EnvelopeSettings* e : {&ampEnv, &osc1Env, &osc2Env, &noiseEnv, &filterEnv, &pitchEnv})
    e->retime(sampleRate);
}

void SynthSettings::smoothingStep() noexcept {
  touch.step();
  osc1.step();
  osc2.step();
  noiseLevel.step();
  filter.step();
  pitchLfo.step();
  ampLfo.step();
  pitchEnvAmount.step();
  glide.step();
}

}  // namespace vorn
