// One oscillator of a voice: the main wave player plus the detunable double player, mixed by the
// oscillator's dbl setting.
#pragma once

#include <cstdint>

#include "voice/pitch_curve.h"
#include "voice/wave_player.h"
#include "wavegen/job_context.h"
#include "wavegen/osc_settings.h"

namespace vorn {

struct Oscillator {
  static constexpr int maxSegment = 32;  // samples per render call

  OscSettings* settings;  // osc1 or osc2 of the machine's settings
  WavePlayer mainPlayer;
  WavePlayer dblPlayer;              // sounds only while dbl is not 0 (oscillator 2's Osc2Double)
  double baseFrequency = 8.1758;     // Hz, the note's frequency, set at note start
  std::int32_t touchIncrement = 0;   // set per block by the voice and copied into both players
  float dblBuffer[maxSegment] = {};  // the double player's output for the current segment
  PitchCurve pitchCurve;             // pitchFactor of settings->pitch
  PitchCurve dblPitchCurve;          // pitchFactor of settings->dblPitch

  Oscillator(OscSettings& s, JobContext& jobs) noexcept;
  bool ok() const noexcept { return mainPlayer.ok() && dblPlayer.ok(); }

  // Audio thread. Writes count samples (full scale +-32768) into out: the main player, plus the
  // double player scaled by the current dbl value when that is not 0 (also when the main player
  // has no table yet and wrote zeros). One pitch factor per sample, 28 fraction bits, shared by
  // both players. count 0..32 in the voice pipeline; longer calls are rendered in pieces.
  void render(float* out, int count, const std::uint32_t* pitchFactors) noexcept;
};

}  // namespace vorn
