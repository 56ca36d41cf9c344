// Low-frequency oscillator of a voice (pitch, amplitude or filter): a free-running 32-bit phase,
// three waveforms, rendered at control rate (one value held per group of 4 samples).
#pragma once

#include <cstdint>

#include "voice/synth_settings.h"

namespace vorn {

struct Lfo {
  // Entries of the per-voice sine table: one period in 256 steps plus a closing entry (sin 2 pi),
  // so the interpolation at the last step needs no wrap.
  static constexpr int sineTableSize = 257;

  const LfoSettings* settings;     // shared speed, depth and wave; not owned
  float sineTable[sineTableSize];  // sin(i * pi / 128), i = 0..256
  std::uint32_t phase;             // one period is 2^32; wraps, never reset by a note

  // Binds to s (which must outlive the LFO) and fills the sine table. The starting phase is the
  // owner's choice; the voice and its filter pass 0, so every voice's LFOs start in step and a
  // render never depends on which voice a note lands in.
  explicit Lfo(const LfoSettings& s, std::uint32_t startPhase = 0) noexcept;

  // Phase increment per sample: trunc(speed (Hz) * phaseScale), wrapping to 32 bits.
  std::uint32_t increment() const noexcept;

  // Waveform at phase p, -1..1, in 64-bit: 0 sine (table, linear interpolation), 1 falling ramp
  // (+1 at phase 0, 0 at half a period), 2 rising ramp (-1 at phase 0). Any other wave gives 0.
  // Callers multiply by the depth before rounding to float.
  double waveform(int wave, std::uint32_t p) const noexcept;

  // Writes count (0..32) values of depth * waveform to out and advances the phase by count
  // increments. Control rate: groups of 4 samples hold the value at the phase of their first
  // sample, and the last 1..4 samples share one value. A wave other than 0, 1, 2 writes nothing
  // and leaves the phase alone. Audio thread.
  void render(float* out, int count, int wave) noexcept;
  void render(float* out, int count) noexcept { render(out, count, settings->wave); }
};

}  // namespace vorn
