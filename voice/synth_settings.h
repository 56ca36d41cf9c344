// Everything a user can set, once per machine: written by Tick (targets) and the smoothing step
// (current values), read by every voice and, for the oscillator shape fields, by the wave worker.
#pragma once

#include <cstdint>

#include "voice/envelope.h"
#include "wavegen/osc_settings.h"
#include "wavegen/relaxed.h"

namespace vorn {

// 2^32 / sample rate: turns Hz into a 32-bit phase increment per sample. Process-wide, written by
// every machine's Init, read by the audio code of every instance.
inline Relaxed<double> phaseScale{4294967296.0 / 44100.0};

struct LfoSettings {
  SmoothedValue speed{2.0, 2.0};  // Hz, 0.01 .. 15
  SmoothedValue depth{0.0, 0.0};  // 0..0.5 (pitch, amplitude), 0..1 (filter)
  std::int32_t wave = 0;          // 0 sine, 1 falling ramp, 2 rising ramp; not smoothed

  void step() noexcept {
    speed.step();
    depth.step();
  }
};

struct FilterSettings {
  SmoothedValue cutoff{0.5, 0.5};       // base cutoff, fraction of the sample rate
  SmoothedValue damping{1.414, 1.414};  // damping k (exactly 1.414 until set)
  SmoothedValue envelopeAmount{0.0,
                               0.0};  // natural-exponential modulation per unit envelope, -4..4
  SmoothedValue keyTrack{0.0, 0.0};   // exponent on the note frequency ratio, -2..2
  LfoSettings lfo;
  std::int32_t mode = 0;  // 0 lowpass, 1 bandpass, 2 highpass; not smoothed

  void step() noexcept {
    cutoff.step();
    damping.step();
    envelopeAmount.step();
    keyTrack.step();
    lfo.step();
  }
};

struct SynthSettings {
  OscSettings osc1;
  OscSettings osc2;
  SmoothedValue noiseLevel{0.0, 0.0};
  FilterSettings filter;
  EnvelopeSettings ampEnv;
  EnvelopeSettings osc1Env;
  EnvelopeSettings osc2Env;
  EnvelopeSettings noiseEnv;
  EnvelopeSettings filterEnv;
  EnvelopeSettings pitchEnv;
  LfoSettings ampLfo;
  LfoSettings pitchLfo;
  SmoothedValue pitchEnvAmount{0.0, 0.0};  // -1..1
  SmoothedValue glide{1.0, 1.0};           // fraction of the glide offset removed per sample
  SmoothedValue touch{0.0, 0.0};           // -1..1

  SynthSettings() noexcept;

  // One smoothing step over every smoothed pair, in a fixed order. Once per Init and per Work.
  void smoothingStep() noexcept;
  // Times the six envelope records again, from the bytes they last took, at sampleRate (Hz).
  void retimeEnvelopes(double sampleRate) noexcept;
};

}  // namespace vorn
