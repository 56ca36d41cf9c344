// Smoothed setting pairs and one oscillator's settings: written by the host thread, read by the
// voices and, for the wave-shape fields, by the wave worker thread.
#pragma once

#include <cstdint>

#include "wavegen/relaxed.h"

namespace vorn {

// {current, target}: Tick writes the target, the smoothing step moves current a fixed
// fraction (0.14) of the way once per Work call. Readers use current only.
struct SmoothedValue {
  Relaxed<double> current;
  double target;

  constexpr SmoothedValue(double c = 0.0, double t = 0.0) noexcept : current(c), target(t) {}
  void step() noexcept { current = current.load() + (target - current.load()) * 0.14; }
};

// {current, target} of 32-bit integers, moved by a shift-based step: d = target - current,
// step = (d >> 5) + (d >> 4) with arithmetic shifts; a zero step takes the whole difference.
struct SmoothedInt {
  Relaxed<std::int32_t> current;
  std::int32_t target;

  constexpr SmoothedInt(std::int32_t c = 0, std::int32_t t = 0) noexcept : current(c), target(t) {}
  void step() noexcept {
    const std::int32_t c = current.load();
    const std::int32_t d = static_cast<std::int32_t>(static_cast<std::uint32_t>(target) -
                                                     static_cast<std::uint32_t>(c));
    std::int32_t s = (d >> 5) + (d >> 4);
    if (s == 0) s = d;
    current =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(s));
  }
};

// One oscillator's settings (osc1 or osc2 of SynthSettings), in engine units.
struct OscSettings {
  SmoothedInt mode{0, 0};      // even-harmonic control, raw 0..128
  SmoothedInt shape{0, 0};     // phase scatter, raw 0..32767
  SmoothedInt strength{0, 0};  // self-lookup depth, raw 0..32767
  SmoothedInt width{32766,
                    32767};       // harmonic roll-off; starts one below so the first step moves it
  SmoothedInt shift{0, 0};        // spectrum shift, raw 0..32767 (0..15 harmonics)
  SmoothedValue pitch{0.5, 0.5};  // 0..1, 0.5 = no transposition
  SmoothedValue dbl{0.0, 0.0};    // level of the double player
  SmoothedValue dblPitch{0.5, 0.5};     // double player's pitch, 0..1
  SmoothedValue dblPitchLin{0.0, 0.0};  // double player's linear detune, Hz
  SmoothedValue mix{0.0, 0.0};          // oscillator level
  SmoothedValue shapeFast{0.0, 0.0};    // sweep settings, -1..1
  SmoothedValue shapeSlow{0.0, 0.0};
  SmoothedValue strengthFast{0.0, 0.0};
  SmoothedValue strengthSlow{0.0, 0.0};

  // One smoothing step: the integer fields, then the float fields, in a fixed order.
  void step() noexcept {
    shape.step();
    strength.step();
    width.step();
    shift.step();
    mode.step();
    pitch.step();
    dbl.step();
    dblPitch.step();
    dblPitchLin.step();
    mix.step();
    shapeFast.step();
    shapeSlow.step();
    strengthFast.step();
    strengthSlow.step();
  }
};

}  // namespace vorn
