// Turns the host's raw global values into engine units: targets of the smoothed settings, the
// envelope coefficients, the LFO waves and the filter mode. A value equal to its no-value
// sentinel leaves its setting as it was.
#pragma once

#include "host/value_blocks.h"
#include "voice/synth_settings.h"

namespace vorn {

// sampleRate in Hz (the host's current rate).
void applyGlobalValues(const GlobalValues& values, double sampleRate,
                       SynthSettings& settings) noexcept;

// The single conversions, exposed for the display and for tests.
double cutoffFraction(int v, double sampleRate) noexcept;      // Filter1Cut
double dampingOf(int v) noexcept;                              // Filter1Emph
double glideCoefficientOf(int v, double sampleRate) noexcept;  // PitchGlide

}  // namespace vorn
